/*
 * Implements intrusive doubly linked lists: the caller owns every node, and the list links nodes
 * through prev and next while keeping head, tail and a count. CsList and QelList share the
 * lst_insert and lst_delete templates. CsList adds a comparator, which find, remove and concat
 * use. No function here allocates or frees a node.
 */
#include "osal/list.h"

// One engine for both list kinds: the node and head layouts match.
namespace {

template <class List, class Node>
void lst_insert(List* list, Node* after, Node* e) {
    // A null after inserts at the head: n becomes the old head, and when the list is empty the new
    // node also becomes the tail.
    Node* n = after ? after->next : list->head;
    if (after) after->next = e; else list->head = e;
    if (n) n->prev = e; else list->tail = e;
    e->prev = after;
    e->next = n;
    list->count++;
}

template <class List, class Node>
void lst_delete(List* list, Node* e) {
    // e must be in this list; its own prev and next are left as they were.
    if (e->prev) e->prev->next = e->next; else list->head = e->next;
    if (e->next) e->next->prev = e->prev; else list->tail = e->prev;
    list->count--;
}

}  // namespace

void cs_lst_init(CsList* list, CsListCompare compare) {
    list->head = list->tail = nullptr;
    list->count = 0;
    list->compare = compare;
}

void cs_lst_insert(CsList* list, CsListNode* after, CsListNode* e) { lst_insert(list, after, e); }
void cs_lst_add(CsList* list, CsListNode* e) { lst_insert(list, list->tail, e); }
void cs_lst_delete(CsList* list, CsListNode* e) { lst_delete(list, e); }

CsListNode* cs_lst_get(CsList* list) {
    CsListNode* e = list->head;
    if (e) lst_delete(list, e);
    return e;
}

CsListNode* cs_lst_find(CsList* list, void* key) {
    // Without a comparator nothing can match; a match is a compare result of 0, and the first
    // match from the head is returned.
    if (!list->compare) return nullptr;
    for (CsListNode* e = list->head; e; e = e->next)
        if (list->compare(e, key) == 0) return e;
    return nullptr;
}

CsListNode* cs_lst_remove(CsList* list, void* key) {
    CsListNode* e = cs_lst_find(list, key);
    if (e) lst_delete(list, e);
    return e;
}

CsListNode* cs_lst_nth(CsList* list, std::int32_t n) {
    // Positions count from 1: n = 1 is the head and n = count is the tail.
    if (n <= 0 || std::uint32_t(n) > list->count) return nullptr;
    CsListNode* e;
    // Walks from the nearer end: with count 5, (5 + 1) / 2 = 3, so n = 1 or 2 walks from the head
    // and n = 3 walks back two steps from the tail.
    if (std::uint32_t(n) < (list->count + 1) / 2) {
        e = list->head;
        for (std::int32_t i = 1; i < n; ++i) e = e->next;
    } else {
        e = list->tail;
        for (std::uint32_t i = list->count; i > std::uint32_t(n); --i) e = e->prev;
    }
    return e;
}

CsListNode* cs_lst_first(CsList* list) { return list->head; }
CsListNode* cs_lst_last(CsList* list) { return list->tail; }
CsListNode* cs_lst_next(CsListNode* e) { return e->next; }
CsListNode* cs_lst_prev(CsListNode* e) { return e->prev; }
std::uint32_t cs_lst_count(CsList* list) { return list->count; }

CsList* cs_lst_concat(CsList* first, CsList* second) {
    // Lists with different comparators are not joined, and null is returned.
    if (!first || !second || first->compare != second->compare) return nullptr;
    if (second->count == 0) return first;
    if (first->count == 0) {
        first->head = second->head;
        first->tail = second->tail;
        first->count = second->count;
    } else {
        first->tail->next = second->head;
        second->head->prev = first->tail;
        first->tail = second->tail;
        first->count += second->count;
    }
    // second is reset to empty, so its nodes now belong only to first.
    cs_lst_init(second, second->compare);
    return first;
}

void qel_lst_init(QelList* list) {
    list->head = list->tail = nullptr;
    list->count = 0;
}
void qel_lst_insert(QelList* list, QelListNode* after, QelListNode* e) { lst_insert(list, after, e); }
void qel_lst_add(QelList* list, QelListNode* e) { lst_insert(list, list->tail, e); }
void qel_lst_delete(QelList* list, QelListNode* e) { lst_delete(list, e); }
QelListNode* qel_lst_first(QelList* list) { return list->head; }
QelListNode* qel_lst_last(QelList* list) { return list->tail; }
QelListNode* qel_lst_next(QelListNode* e) { return e->next; }
QelListNode* qel_lst_prev(QelListNode* e) { return e->prev; }
std::uint32_t qel_lst_count(QelList* list) { return list->count; }

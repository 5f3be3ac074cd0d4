// Intrusive doubly linked lists: CsList (chip-side layer, with an optional
// compare function) and QelList. Nothing here allocates or locks: each
// element begins with the list's node and its owner guards the list.
#pragma once

#include <cstdint>

struct CsListNode {
    CsListNode* prev;
    CsListNode* next;
};

// Returns 0 when the element matches the key.
using CsListCompare = int (*)(CsListNode* element, void* key);

struct CsList {
    CsListNode* tail;
    CsListNode* head;
    std::uint32_t count;
    CsListCompare compare;
};

void cs_lst_init(CsList* list, CsListCompare compare);
void cs_lst_insert(CsList* list, CsListNode* after, CsListNode* element);  // after null: front
void cs_lst_add(CsList* list, CsListNode* element);
void cs_lst_delete(CsList* list, CsListNode* element);
CsListNode* cs_lst_get(CsList* list);
CsListNode* cs_lst_find(CsList* list, void* key);
CsListNode* cs_lst_remove(CsList* list, void* key);
CsListNode* cs_lst_nth(CsList* list, std::int32_t n);  // 1-based
CsListNode* cs_lst_first(CsList* list);
CsListNode* cs_lst_last(CsList* list);
CsListNode* cs_lst_next(CsListNode* element);
CsListNode* cs_lst_prev(CsListNode* element);
std::uint32_t cs_lst_count(CsList* list);
CsList* cs_lst_concat(CsList* first, CsList* second);

struct QelListNode {
    QelListNode* prev;
    QelListNode* next;
};

struct QelList {
    QelListNode* tail;
    QelListNode* head;
    std::uint32_t count;
};

void qel_lst_init(QelList* list);
void qel_lst_insert(QelList* list, QelListNode* after, QelListNode* element);
void qel_lst_add(QelList* list, QelListNode* element);
void qel_lst_delete(QelList* list, QelListNode* element);
QelListNode* qel_lst_first(QelList* list);
QelListNode* qel_lst_last(QelList* list);
QelListNode* qel_lst_next(QelListNode* element);
QelListNode* qel_lst_prev(QelListNode* element);
std::uint32_t qel_lst_count(QelList* list);

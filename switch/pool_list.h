// A doubly linked list threaded through the records of a fixed pool (each
// record carries next and prev): the free lists and hash buckets of the DHCP
// binding and IGMP group tables.
#pragma once

template <class T>
struct PoolList {
    T* head = nullptr;
    T* tail = nullptr;
};

template <class T>
void pool_list_append(PoolList<T>& l, T* e) {
    e->next = nullptr;
    e->prev = l.tail;
    if (l.tail) l.tail->next = e;
    else l.head = e;
    l.tail = e;
}

template <class T>
void pool_list_unlink(PoolList<T>& l, T* e) {
    if (e->prev) e->prev->next = e->next;
    else l.head = e->next;
    if (e->next) e->next->prev = e->prev;
    else l.tail = e->prev;
    e->next = e->prev = nullptr;
}

// The first record, taken off the list; null when it is empty.
template <class T>
T* pool_list_pop(PoolList<T>& l) {
    T* e = l.head;
    if (e) pool_list_unlink(l, e);
    return e;
}

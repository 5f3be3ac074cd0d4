// Index lists of the service layer: mutex-guarded lists of records, each
// carrying an index the list hands out (the lowest free one of a range the
// caller gives), and lists of chip devices each owning one such list.
// Records are copied in and out whole; nobody outside holds a stored one.
// Walks follow the order records were added in.
//
// Results: 0; 2 a missing argument or an inverted range (assertion line);
// -1 no free index, no memory or the device already there; 3 not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "osal/list.h"

// The head of every stored record; the caller's payload follows it.
struct EssIndexEntry {
    CsListNode node;
    std::uint32_t index;
};

struct EssIndexList {
    CsList list;
    std::uint32_t mutex = 0;
    bool usable = false;
    // Taken indexes as merged runs (first -> last) and each record by index,
    // so that neither the lowest free index nor a lookup walks the list.
    std::map<std::uint32_t, std::uint32_t> runs;
    std::unordered_map<std::uint32_t, EssIndexEntry*> by_index;
};

struct EssDevIndexNode {
    CsListNode node;
    std::uint16_t device;
    EssIndexList list;
};

constexpr std::size_t ESS_LIST_NAME_LEN = 32;

struct EssDevIndexList {
    CsList list;
    std::uint32_t mutex = 0;
    bool usable = false;
    char name[ESS_LIST_NAME_LEN];  // the mutex name, "%s_mtx" of the list's name
};

constexpr std::uint32_t ESS_INDEX_FIRST = 0xFFFFFFFFu;  // get next: the first record

void ess_index_list_init(EssIndexList* list, const char* name);
// No lock: the caller holds the list's mutex.
int ess_index_list_avail_index_get(EssIndexList* list, std::uint32_t lower, std::uint32_t upper,
                                   std::uint32_t* out);
int ess_index_list_add(EssIndexList* list, std::uint32_t lower, std::uint32_t upper, void* record,
                       std::size_t size);
int ess_index_list_get(EssIndexList* list, void* dest, std::size_t len, std::uint32_t index);
int ess_index_list_get_next(EssIndexList* list, void* dest, std::size_t len, std::uint32_t index);
int ess_index_list_del(EssIndexList* list, std::uint32_t index);
int ess_index_list_range_del(EssIndexList* list, std::uint32_t lower, std::uint32_t upper);
void ess_index_list_free(EssIndexList* list);
int ess_index_list_dump(EssIndexList* list);

void ess_dev_index_list_init(EssDevIndexList* list, const char* name);
int ess_dev_index_list_add_device(EssDevIndexList* list, std::uint16_t device);
int ess_dev_index_list_remove_device(EssDevIndexList* list, std::uint16_t device);
// No lock: the caller holds the device list's mutex.
int ess_dev_index_list_get_list_by_device(EssDevIndexList* list, std::uint16_t device,
                                          EssIndexList** out);
int ess_dev_index_list_add(EssDevIndexList* list, std::uint16_t device, std::uint32_t lower,
                           std::uint32_t upper, void* record, std::size_t size);
int ess_dev_index_list_get(EssDevIndexList* list, std::uint16_t device, void* dest,
                           std::size_t len, std::uint32_t index);
int ess_dev_index_list_get_next(EssDevIndexList* list, std::uint16_t device, void* dest,
                                std::size_t len, std::uint32_t index);
int ess_dev_index_list_del(EssDevIndexList* list, std::uint16_t device, std::uint32_t index);
int ess_dev_index_list_range_del(EssDevIndexList* list, std::uint16_t device,
                                 std::uint32_t lower, std::uint32_t upper);
int ess_dev_index_list_dump(EssDevIndexList* list);

// A record of a typed list: the head, then the payload.
template <class T>
struct EssIndexRecord {
    EssIndexEntry head;
    T data;
};

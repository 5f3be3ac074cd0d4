// Index lists: records in the order they were added, their indexes as merged
// runs for the lowest free index, and a map from index to record.
#include "olt/ess_index_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "olt/ess_check.h"
#include "osal/modlog.h"
#include "osal/osal.h"

namespace {

using Held = EssHeld;
constexpr int kUnusable = -1;  // a list whose mutex could not be made

// runs maps the first index of each run of taken indexes to its last. take marks i taken and
// merges it with a run ending at i-1 and one starting at i+1, so runs stay maximal. For example,
// {101:101, 103:104} after taking 102 becomes {101:104}. The 0xFFFFFFFF tests stop +1 from
// wrapping to 0.
void take(EssIndexList& l, std::uint32_t i) {
    auto next = l.runs.upper_bound(i);
    std::uint32_t first = i, last = i;
    if (next != l.runs.begin()) {
        auto prev = std::prev(next);
        if (prev->second != 0xFFFFFFFFu && prev->second + 1 == i) {
            first = prev->first;
            l.runs.erase(prev);
        }
    }
    if (next != l.runs.end() && i != 0xFFFFFFFFu && next->first == i + 1) {
        last = next->second;
        l.runs.erase(next);
    }
    l.runs[first] = last;
}

// Splits the run holding i: {101:104} after giving back 102 becomes {101:101, 103:104}; giving
// back 101 gives {102:104}. An index in no run is ignored.
void give_back(EssIndexList& l, std::uint32_t i) {
    auto it = l.runs.upper_bound(i);
    if (it == l.runs.begin()) return;
    --it;
    const std::uint32_t first = it->first, last = it->second;
    if (last < i) return;
    l.runs.erase(it);
    if (first < i) l.runs[first] = i - 1;
    if (i < last) l.runs[i + 1] = last;
}

// Removes the record from the list, the index map and the runs, then frees it. The caller holds
// the list's mutex and must read the next node first, because e is gone afterwards.
void unlink_free(EssIndexList& l, EssIndexEntry* e) {
    cs_lst_delete(&l.list, &e->node);
    l.by_index.erase(e->index);
    give_back(l, e->index);
    std::free(e);
}

EssIndexEntry* entry_of(CsListNode* n) { return reinterpret_cast<EssIndexEntry*>(n); }

EssIndexEntry* find(EssIndexList& l, std::uint32_t index) {
    auto it = l.by_index.find(index);
    return it == l.by_index.end() ? nullptr : it->second;
}

// Callers hold the device list's mutex, except ess_dev_index_list_get_list_by_device.
EssDevIndexNode* find_device(EssDevIndexList& l, std::uint16_t device) {
    for (CsListNode* n = cs_lst_first(&l.list); n; n = cs_lst_next(n)) {
        auto* d = reinterpret_cast<EssDevIndexNode*>(n);
        if (d->device == device) return d;
    }
    return nullptr;
}

// Runs `op` on the device's list under the device list's mutex; `fail` is
// the line a non-zero result of `op` logs.
template <class Op>
int on_device(EssDevIndexList* l, std::uint16_t device, const char* fn, const char* fail, Op op) {
    // Locks the device list and then, inside op, the device's own list.
    // ess_dev_index_list_remove_device uses the same order. Returns -1 when the device list is
    // unusable, ESS_NOT_FOUND for an unknown device, and otherwise op's result.
    Held h(l->mutex, l->usable);
    if (!h.ok) return kUnusable;
    EssDevIndexNode* d = find_device(*l, device);
    if (!d) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): not found the device %d in the dev list \n", fn, device);
        return ESS_NOT_FOUND;
    }
    const int rc = op(&d->list);
    if (rc != 0) cs_log_msg(6, CS_MOD_ESS, fail, fn);
    return rc;
}

// ess_dev_index_list_del and ess_dev_index_list_range_del log this get-next text too.
constexpr char kGetNextFailed[] = "%s(): getnext the data failed the list failed \n";

}  // namespace

void ess_index_list_init(EssIndexList* list, const char* name) {
    static constexpr char fn[] = "ess_index_list_init";
    // Bad arguments or a name of ESS_LIST_NAME_LEN characters or more leave the list untouched.
    if (!list || !name || std::strlen(name) >= ESS_LIST_NAME_LEN) {
        ess_assert_fail(fn, __LINE__);
        return;
    }
    // Cleared before the mutex is made, so a failed init leaves a list that answers every call
    // with -1.
    list->usable = false;
    if (cs_mutex_init(&list->mutex, name, 0) != 0) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): init the mutex failed \n", fn);
        return;
    }
    cs_lst_init(&list->list, nullptr);
    list->runs.clear();
    list->by_index.clear();
    list->usable = true;
}

int ess_index_list_avail_index_get(EssIndexList* list, std::uint32_t lower, std::uint32_t upper,
                                   std::uint32_t* out) {
    if (!list || !out || upper < lower)
        return ess_assert_fail("ess_index_list_avail_index_get", __LINE__);
    // Finds the lowest free index at or above lower. Because runs are maximal, only the run
    // starting at or before lower can cover it, and the index just past that run is free. With
    // runs {101:104}: lower 101 gives 105, and lower 100 gives 100; with upper 104, lower 101
    // returns ESS_FULL. The 64-bit candidate keeps 0xFFFFFFFF + 1 from wrapping. No mutex is taken
    // here, and ess_index_list_add calls it while holding one.
    std::uint64_t cand = lower;
    auto it = list->runs.upper_bound(lower);
    if (it != list->runs.begin()) {
        auto prev = std::prev(it);
        if (prev->second >= lower) cand = std::uint64_t(prev->second) + 1;
    }
    if (cand > upper) return ESS_FULL;
    *out = std::uint32_t(cand);
    return 0;
}

int ess_index_list_add(EssIndexList* list, std::uint32_t lower, std::uint32_t upper, void* record,
                       std::size_t size) {
    static constexpr char fn[] = "ess_index_list_add";
    if (!list || !record || size < sizeof(EssIndexEntry) || upper < lower)
        return ess_assert_fail(fn, __LINE__);
    // size is the whole record, which must begin with an EssIndexEntry. The copy is made before
    // the mutex is taken.
    auto* copy = static_cast<EssIndexEntry*>(std::malloc(size));
    if (!copy) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): not enough memory \n", fn);
        return ESS_FULL;
    }
    std::memcpy(copy, record, size);
    Held h(list->mutex, list->usable);
    if (!h.ok) {
        std::free(copy);
        return kUnusable;
    }
    std::uint32_t index = 0;
    if (ess_index_list_avail_index_get(list, lower, upper, &index) != 0) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): No index available \n", fn);
        std::free(copy);
        return ESS_FULL;
    }
    copy->index = index;
    // The index is written into both the stored copy and the caller's record. by_index and runs
    // change together, so lookup and free-index search agree.
    static_cast<EssIndexEntry*>(record)->index = index;
    cs_lst_add(&list->list, &copy->node);
    list->by_index[index] = copy;
    take(*list, index);
    return 0;
}

int ess_index_list_get(EssIndexList* list, void* dest, std::size_t len, std::uint32_t index) {
    if (!list || !dest) return ess_assert_fail("ess_index_list_get", __LINE__);
    Held h(list->mutex, list->usable);
    if (!h.ok) return kUnusable;
    EssIndexEntry* e = find(*list, index);
    if (!e) return ESS_FULL;
    // Copies len bytes of the stored record; a missing index returns ESS_FULL.
    std::memcpy(dest, e, len);
    return 0;
}

int ess_index_list_get_next(EssIndexList* list, void* dest, std::size_t len, std::uint32_t index) {
    if (!list || !dest) return ess_assert_fail("ess_index_list_get_next", __LINE__);
    Held h(list->mutex, list->usable);
    if (!h.ok) return kUnusable;
    CsListNode* n = nullptr;
    // Follows list order, not index order: ESS_INDEX_FIRST gives the first record, while an
    // unknown index or the last record gives ESS_NOT_FOUND.
    if (index == ESS_INDEX_FIRST) {
        n = cs_lst_first(&list->list);
    } else if (EssIndexEntry* e = find(*list, index)) {
        n = cs_lst_next(&e->node);
    }
    if (!n) return ESS_NOT_FOUND;
    std::memcpy(dest, entry_of(n), len);
    return 0;
}

int ess_index_list_del(EssIndexList* list, std::uint32_t index) {
    if (!list) return ess_assert_fail("ess_index_list_del", __LINE__);
    Held h(list->mutex, list->usable);
    if (!h.ok) return kUnusable;
    // A missing index also returns 0.
    if (EssIndexEntry* e = find(*list, index)) unlink_free(*list, e);
    return 0;
}

int ess_index_list_range_del(EssIndexList* list, std::uint32_t lower, std::uint32_t upper) {
    if (!list || upper < lower) return ess_assert_fail("ess_index_list_range_del", __LINE__);
    Held h(list->mutex, list->usable);
    if (!h.ok) return kUnusable;
    for (CsListNode* n = cs_lst_first(&list->list); n;) {
        // next is read before unlink_free frees n; both bounds are inclusive.
        CsListNode* next = cs_lst_next(n);
        EssIndexEntry* e = entry_of(n);
        if (e->index >= lower && e->index <= upper) unlink_free(*list, e);
        n = next;
    }
    return 0;
}

void ess_index_list_free(EssIndexList* list) {
    if (!list) {
        ess_assert_fail("ess_index_list_free", __LINE__);
        return;
    }
    {
        Held h(list->mutex, list->usable);
        if (!h.ok) return;
        while (CsListNode* n = cs_lst_first(&list->list)) unlink_free(*list, entry_of(n));
    }
    // The inner block ends first, so Held has let go of the mutex before it is destroyed. usable
    // is then false, and later calls return -1 until the list is initialised again.
    cs_mutex_destroy(list->mutex);
    list->usable = false;
}

int ess_index_list_dump(EssIndexList* list) {
    if (!list) return ess_assert_fail("ess_index_list_dump", __LINE__);
    Held h(list->mutex, list->usable);
    if (!h.ok) return kUnusable;
    for (CsListNode* n = cs_lst_first(&list->list); n; n = cs_lst_next(n))
        cs_printf("Node index = %d \n", int(entry_of(n)->index));
    return 0;
}

void ess_dev_index_list_init(EssDevIndexList* list, const char* name) {
    static constexpr char fn[] = "ess_dev_index_list_init";
    // The mutex name "%s_mtx" must fit the name field.
    if (!list || !name || std::strlen(name) + 4 >= ESS_LIST_NAME_LEN) {
        ess_assert_fail(fn, __LINE__);
        return;
    }
    // The devices of an earlier init go with their records (their mutexes
    // may have gone with an earlier start of the OS layer: none is taken).
    if (list->usable) {
        while (CsListNode* n = cs_lst_first(&list->list)) {
            auto* d = reinterpret_cast<EssDevIndexNode*>(n);
            while (CsListNode* e = cs_lst_first(&d->list.list)) unlink_free(d->list, entry_of(e));
            cs_lst_delete(&list->list, n);
            delete d;
        }
    }
    list->usable = false;
    std::memset(list->name, 0, sizeof list->name);
    std::snprintf(list->name, sizeof list->name, "%s_mtx", name);
    if (cs_mutex_init(&list->mutex, list->name, 0) != 0) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): init the mutex failed \n", fn);
        return;
    }
    cs_lst_init(&list->list, nullptr);
    list->usable = true;
}

int ess_dev_index_list_add_device(EssDevIndexList* list, std::uint16_t device) {
    static constexpr char fn[] = "ess_dev_index_list_add_device";
    if (!list) return ess_assert_fail(fn, __LINE__);
    char name[64];
    // Each device's list gets its own mutex, named from this list's name and the device id; a
    // device already listed returns ESS_FULL.
    std::snprintf(name, sizeof name, "%s_d%u", list->name, unsigned(device));
    Held h(list->mutex, list->usable);
    if (!h.ok) return kUnusable;
    if (find_device(*list, device)) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): the device is already exist \n", fn);
        return ESS_FULL;
    }
    auto* d = new (std::nothrow) EssDevIndexNode{};
    if (!d) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): not enough memory \n", fn);
        return ESS_FULL;
    }
    d->device = device;
    ess_index_list_init(&d->list, name);
    cs_lst_add(&list->list, &d->node);
    return 0;
}

int ess_dev_index_list_remove_device(EssDevIndexList* list, std::uint16_t device) {
    static constexpr char fn[] = "ess_dev_index_list_remove_device";
    if (!list) return ess_assert_fail(fn, __LINE__);
    Held h(list->mutex, list->usable);
    if (!h.ok) return kUnusable;
    EssDevIndexNode* d = find_device(*list, device);
    if (!d) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): the device %d not exit \n", fn, device);
        return ESS_NOT_FOUND;
    }
    cs_lst_delete(&list->list, &d->node);
    // The device's own list is freed while the device list's mutex is held, in the same order that
    // on_device locks them.
    ess_index_list_free(&d->list);
    delete d;
    return 0;
}

int ess_dev_index_list_get_list_by_device(EssDevIndexList* list, std::uint16_t device,
                                          EssIndexList** out) {
    static constexpr char fn[] = "ess_dev_index_list_get_list_by_device";
    if (!list || !out) return ess_assert_fail(fn, __LINE__);
    // No mutex is taken here. The returned list stays valid until the device is removed or the
    // device list is initialised again.
    EssDevIndexNode* d = find_device(*list, device);
    if (!d) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): the device %d not exit \n", fn, device);
        return ESS_NOT_FOUND;
    }
    *out = &d->list;
    return 0;
}

int ess_dev_index_list_add(EssDevIndexList* list, std::uint16_t device, std::uint32_t lower,
                           std::uint32_t upper, void* record, std::size_t size) {
    static constexpr char fn[] = "ess_dev_index_list_add";
    if (!list || !record) return ess_assert_fail(fn, __LINE__);
    // Returns -1 when either list is unusable, ESS_NOT_FOUND for an unknown device, and otherwise
    // the result of ess_index_list_add.
    return on_device(list, device, fn, "%s(): add to the list failed \n", [&](EssIndexList* l) {
        return ess_index_list_add(l, lower, upper, record, size);
    });
}

int ess_dev_index_list_get(EssDevIndexList* list, std::uint16_t device, void* dest,
                           std::size_t len, std::uint32_t index) {
    static constexpr char fn[] = "ess_dev_index_list_get";
    if (!list || !dest) return ess_assert_fail(fn, __LINE__);
    return on_device(list, device, fn, "%s(): get the data failed the list failed \n",
                     [&](EssIndexList* l) { return ess_index_list_get(l, dest, len, index); });
}

int ess_dev_index_list_get_next(EssDevIndexList* list, std::uint16_t device, void* dest,
                                std::size_t len, std::uint32_t index) {
    static constexpr char fn[] = "ess_dev_index_list_get_next";
    if (!list || !dest) return ess_assert_fail(fn, __LINE__);
    return on_device(list, device, fn, kGetNextFailed, [&](EssIndexList* l) {
        return ess_index_list_get_next(l, dest, len, index);
    });
}

int ess_dev_index_list_del(EssDevIndexList* list, std::uint16_t device, std::uint32_t index) {
    static constexpr char fn[] = "ess_dev_index_list_del";
    if (!list) return ess_assert_fail(fn, __LINE__);
    return on_device(list, device, fn, kGetNextFailed,
                     [&](EssIndexList* l) { return ess_index_list_del(l, index); });
}

int ess_dev_index_list_range_del(EssDevIndexList* list, std::uint16_t device,
                                 std::uint32_t lower, std::uint32_t upper) {
    static constexpr char fn[] = "ess_dev_index_list_range_del";
    if (!list) return ess_assert_fail(fn, __LINE__);
    return on_device(list, device, fn, kGetNextFailed,
                     [&](EssIndexList* l) { return ess_index_list_range_del(l, lower, upper); });
}

int ess_dev_index_list_dump(EssDevIndexList* list) {
    if (!list) return ess_assert_fail("ess_dev_index_list_dump", __LINE__);
    Held h(list->mutex, list->usable);
    if (!h.ok) return kUnusable;
    // Holds the device list's mutex throughout and takes each device's own mutex inside
    // ess_index_list_dump.
    for (CsListNode* n = cs_lst_first(&list->list); n; n = cs_lst_next(n)) {
        auto* d = reinterpret_cast<EssDevIndexNode*>(n);
        cs_printf("device id  = %d \n", d->device);
        ess_index_list_dump(&d->list);
    }
    return 0;
}

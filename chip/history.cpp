/*
 * Keeps a bounded history of API set requests and prints it as overview or detail dumps. A mutex
 * guards the shared list, and entries come from a fixed pool of API_HISTORY_MAX blocks; once the
 * list is full, the node cs_lst_get hands back is cleared and reused. cs_api_history_init must
 * succeed before anything is recorded. Each dump numbers entries from 1 starting at cs_lst_first
 * and walks only as far as the last position it needs.
 */
#include "chip/history.h"

#include "chip/sc.h"

#include <algorithm>
#include <cstring>

#include "chip/api_ids.h"
#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/osal.h"
#include "platform/host/bytes.h"

CsList api_history_list;
std::uint32_t api_history_mutex = CS_OSAL_MAX_MUTEX;
// Handle filled in by cs_mempool_create, whose blocks are each one ApiHistoryEntry in size.
int api_history_pool = 0;

namespace {

// Set only after both the mutex and the pool exist. Until then, cs_api_history_add records
// nothing.
bool g_ready = false;

// Key material never reaches the history: only the key words are kept.
bool holds_key_material(std::uint16_t api) {
    // For these two APIs only the first key_len bytes are copied, so data bytes never reach the
    // copy.
    return api == API_olt_crypto_llid_key_get || api == API_olt_crypto_llid_key_set;
}

// This cast is valid only while node stays the first field of ApiHistoryEntry.
const ApiHistoryEntry* entry_of(CsListNode* n) {
    return reinterpret_cast<const ApiHistoryEntry*>(n);  // the node is the first field
}

void header_line() { cs_printf("%-5s %-4s %s\r\n", "No.", "Ret", "Call-Func"); }

void overview(std::uint32_t pos, const ApiHistoryEntry* e) {
    cs_printf("%-5d %-4d", int(pos), e->result);
    cs_api_history_entry_overview(e);
}

void detail(std::uint32_t pos, const ApiHistoryEntry* e) {
    cs_printf("No. = %d\r\n", int(pos));
    cs_api_history_entry_detail(e);
}

// Positions a..b (1-based, inclusive), each printed by fn; the caller holds
// the mutex.
template <class F> void each(std::uint32_t a, std::uint32_t b, F fn) {
    // Positions are 1-based. The loop stops once it passes b or reaches the end of the list, so a
    // position beyond the list prints nothing.
    std::uint32_t pos = 1;
    for (CsListNode* n = cs_lst_first(&api_history_list); n && pos <= b;
         n = cs_lst_next(n), ++pos)
        if (pos >= a) fn(pos, entry_of(n));
}

// Number of request bytes the copy can hold: key plus data, capped at API_HISTORY_COPY.
std::uint32_t held(const ApiHistoryEntry* e) {
    return std::min<std::uint32_t>(e->key_len + e->data_len, API_HISTORY_COPY);
}

}  // namespace

int cs_api_history_init() {
    cs_lst_init(&api_history_list, nullptr);
    if (cs_mutex_init(&api_history_mutex, "api history mutex", 0) != 0) {
        cs_printf("\r\n Create api history mutex failed.");
        return -1;
    }
    if (cs_mempool_create(&api_history_pool, "api history pool", sizeof(ApiHistoryEntry),
                          API_HISTORY_MAX) != 0) {
        cs_printf("\r\n Create api history pool failed.");
        // The mutex is destroyed on pool failure, so a failed init leaves neither resource behind.
        cs_mutex_destroy(api_history_mutex);
        return -1;
    }
    g_ready = true;
    return 0;
}

ApiHistoryEntry* cs_api_history_add(const char* name, std::uint32_t device, std::uint16_t set,
                                    std::uint16_t api, std::uint32_t key_len,
                                    std::uint32_t data_len, const void* buf) {
    // Only set == 1 requests are recorded. Callers receive null for gets, before init, or when no
    // entry could be found.
    if (set != 1 || !g_ready) return nullptr;
    CsMutexGuard lk(api_history_mutex);
    ApiHistoryEntry* e;
    // Below the limit a new block comes from the pool; at the limit an entry already in the list
    // is taken back.
    if (cs_lst_count(&api_history_list) < API_HISTORY_MAX) {
        e = static_cast<ApiHistoryEntry*>(cs_mem_malloc_imp(unsigned(api_history_pool),
                                                            __func__, __LINE__));
    } else {
        e = reinterpret_cast<ApiHistoryEntry*>(cs_lst_get(&api_history_list));
    }
    if (!e) return nullptr;
    // Clearing matters most for a reused entry: it drops the old copy and resets result to 0.
    std::memset(e, 0, sizeof *e);
    e->name = name;
    e->device = device;
    e->set = set;
    e->api = api;
    e->key_len = key_len;
    e->data_len = data_len;
    // The length is summed in 64 bits so it cannot wrap. For example, key_len 8 and data_len 600
    // give n = 512.
    std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(key_len) + data_len, API_HISTORY_COPY);
    // For example, with key_len 8 and data_len 32 on a key API, n drops from 40 to 8.
    if (holds_key_material(api)) n = std::min<std::uint64_t>(n, key_len);
    if (buf && n) std::memcpy(e->copy, buf, n);
    // The entry is linked only after it is fully written, and still under the mutex.
    cs_lst_add(&api_history_list, &e->node);
    return e;
}

void cs_api_history_entry_overview(const ApiHistoryEntry* e) {
    if (!e) return;
    cs_printf(" %s(%d", e->name ? e->name : "", int(e->device));
    // Only whole 4-byte key words are printed. For example, key_len 6 gives one word, and the last
    // 2 bytes are not shown.
    std::uint32_t words = std::min(e->key_len, API_HISTORY_COPY) / 4;
    for (std::uint32_t i = 0; i < words; ++i) {
        std::int32_t w;
        std::memcpy(&w, e->copy + 4 * i, 4);
        cs_printf(" , %d", w);
    }
    if (e->data_len) {
        cs_printf(" , 0x");
        std::uint32_t h = held(e);
        // Prints at most 8 data bytes and stops at the end of the copy. For example, key_len 508
        // and data_len 20 give h = 512, so 4 bytes are printed, then "...".
        for (std::uint32_t i = 0; i < 8 && i < e->data_len && e->key_len + i < h; ++i)
            cs_printf("%02x", e->copy[e->key_len + i]);
        if (e->data_len > 8) cs_printf("...");
    }
    cs_printf(")\r\n");
}

void cs_api_history_entry_detail(const ApiHistoryEntry* e) {
    if (!e) return;
    cs_printf("===============================================================\r\n");
    cs_printf("%-14s: %s\r\n", "call function", e->name ? e->name : "");
    std::uint32_t words = std::min(e->key_len, API_HISTORY_COPY) / 4;
    for (std::uint32_t i = 0; i < words; ++i) {
        std::int32_t w;
        std::memcpy(&w, e->copy + 4 * i, 4);
        char label[16];
        std::snprintf(label, sizeof label, "key[%u]", i);
        cs_printf("%-14s: %d\r\n", label, w);
    }
    cs_printf("%-14s: %d\r\n", "cfg size", int(e->data_len));
    if (e->data_len) {
        cs_printf("%-14s: ", "cfg data");
        std::uint32_t h = held(e);
        // Dumps every held data byte, 16 per line. For key-material APIs these are the zeros left
        // by the memset.
        for (std::uint32_t i = 0; i < e->data_len && e->key_len + i < h; ++i) {
            if (i % 16 == 0) cs_printf("\r\n%-16s", " ");
            cs_printf("%02x ", e->copy[e->key_len + i]);
        }
        cs_printf("\r\n");
    }
    cs_printf("%-14s: %d\r\n\r\n", "return value", e->result);
}

void cs_api_history_dump_all(std::uint32_t, std::uint32_t) {
    // The count is read before the mutex is taken. Either way, each stops at the end of the list.
    std::uint32_t count = cs_lst_count(&api_history_list);
    CsMutexGuard lk(api_history_mutex);
    header_line();
    each(1, count, overview);
}

void cs_api_history_dump_all_detail(std::uint32_t, std::uint32_t) {
    std::uint32_t count = cs_lst_count(&api_history_list);
    CsMutexGuard lk(api_history_mutex);
    each(1, count, detail);
}

void cs_api_history_dump_latest(std::uint32_t n, std::uint32_t) {
    std::uint32_t count = cs_lst_count(&api_history_list);
    // Asking for at least as many entries as are held prints all of them. With count 10 and n 3,
    // positions 8 to 10 are printed.
    if (n >= count) return cs_api_history_dump_all(0, 0);
    CsMutexGuard lk(api_history_mutex);
    header_line();
    each(count - n + 1, count, overview);
}

void cs_api_history_dump_latest_detail(std::uint32_t n, std::uint32_t) {
    std::uint32_t count = cs_lst_count(&api_history_list);
    if (n >= count) return cs_api_history_dump_all_detail(0, 0);
    CsMutexGuard lk(api_history_mutex);
    header_line();
    each(count - n + 1, count, detail);
}

void cs_api_history_dump_range(std::uint32_t a, std::uint32_t n) {
    std::uint32_t count = cs_lst_count(&api_history_list);
    // A start past the end prints nothing, not even the header.
    if (a > count) return;
    // A range that runs past the end is cut back to the tail. With count 10, a 8 and n 5, this
    // becomes dump_latest(3), which prints positions 8 to 10.
    if (std::uint64_t(a) + n - 1 >= count) return cs_api_history_dump_latest(count - a + 1, 0);
    CsMutexGuard lk(api_history_mutex);
    header_line();
    each(a, a + n - 1, overview);
}

void cs_api_history_dump_range_detail(std::uint32_t a, std::uint32_t n) {
    std::uint32_t count = cs_lst_count(&api_history_list);
    if (a > count) return;
    if (std::uint64_t(a) + n - 1 >= count)
        return cs_api_history_dump_latest_detail(count - a + 1, 0);
    CsMutexGuard lk(api_history_mutex);
    each(a, a + n - 1, detail);
}

// Prints the single entry at position a. If a is 0 or beyond the list, nothing is printed.
void cs_api_history_dump_entry(std::uint32_t a) {
    CsMutexGuard lk(api_history_mutex);
    each(a, a, [](std::uint32_t, const ApiHistoryEntry* e) { cs_api_history_entry_detail(e); });
}

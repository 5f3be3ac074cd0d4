/*
 * Manages the message queues of the OS layer in one fixed slot table shared by two kinds: System V
 * message queues whose key comes from the slot number, and priority queues built from a memory
 * pool, a counting semaphore and one mutex-guarded list per level. Slots are claimed and released
 * under osal_queue_table_mut, while statistics are bumped with relaxed atomics and no guard. A
 * System V put raises cur_count and notifies timed getters, which poll with IPC_NOWAIT between
 * waits on the put generation. A process stop sets a flag, runs registered hooks newest first and
 * removes every System V queue; blocking gets that then find their queue gone park until exit.
 * CsQueueRetry gives callers a growing pause and rate-limited failure lines.
 */
#include "osal/queue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/msg.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "osal/cs_time.h"
#include "osal/osal_guard.h"
#include "osal/mempool.h"
#include "osal/sysv_wait.h"
#include "platform/host/host.h"

// The slot index is the queue id for both kinds, and free == 1 marks an unused slot. Priority
// queues use only the first CS_PRI_QUEUE_MAX slots.
OsalQueueSlot osal_queue_table[CS_OSAL_MAX_QUEUE];

namespace {

// Statistics are updated without the table guard.
std::uint32_t bump(std::uint32_t& c) { return __atomic_add_fetch(&c, 1u, __ATOMIC_RELAXED); }
std::uint32_t load(const std::uint32_t& c) { return __atomic_load_n(&c, __ATOMIC_RELAXED); }
// Compare-exchange loop: a failed exchange reloads cur, so the loop ends once peak is at least
// value. Peak 3 with value 5 becomes 5; with value 2 it stays 3.
void raise_peak(std::uint32_t& peak, std::uint32_t value) {
    std::uint32_t cur = load(peak);
    while (cur < value &&
           !__atomic_compare_exchange_n(&peak, &cur, value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

bool valid_sysv(std::uint32_t id) {
    return id < CS_OSAL_MAX_QUEUE && osal_queue_table[id].free == 0 &&
           osal_queue_table[id].kind == CS_QUEUE_KIND_SYSV;
}

// Takes the table guard itself, so callers here call it without holding the guard.
void free_slot(std::uint32_t i) {
    OsalGuard g(osal_queue_table_mut);
    osal_queue_table[i].free = 1;
    osal_queue_table[i].name[0] = '\0';
    osal_queue_table[i].creator = 0;
    osal_queue_table[i].handle = 0;
}

// Opens (creating) the System V queue of a key; the process ends (status 1,
// through its end path) when that fails.
int open_or_exit(key_t key, const char* name) {
    // IPC_CREAT also opens a queue that already exists under the key.
    int q = msgget(key, IPC_CREAT | 0600);
    if (q < 0) {
        cs_printf("%s msgget failed\n", name);
        cs_printf("msgget\n");
        host_end_process(1);
    }
    return q;
}

// Takes the message off the queue and delivers it (step 6 of a get).
std::int32_t deliver(OsalQueueSlot& q, ssize_t n, std::uint32_t* len_out) {
    *len_out = std::uint32_t(n);
    // Decrements cur_count only while it is above zero, so the count cannot wrap below 0.
    std::uint32_t cur = load(q.cur_count);
    while (cur > 0 && !__atomic_compare_exchange_n(&q.cur_count, &cur, cur - 1, true,
                                                   __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
    return CS_E_OSAL_OK;
}

// One receive. A message longer than the buffer is taken off and dropped
// (-1, errno E2BIG) so that it cannot block the queue's head for ever; a
// message that another receiver took meanwhile counts as an interruption.
ssize_t receive(const OsalQueueSlot& q, void* buf, std::uint32_t len, int flags) {
    // Without MSG_NOERROR, an E2BIG failure leaves the message at the head of the queue.
    ssize_t n = msgrcv(q.handle, buf, len, 0, flags);
    if (n >= 0 || errno != E2BIG) return n;
    // The buffer is laid out like the caller's: a long type, then up to data_size body bytes.
    std::vector<unsigned char> big(sizeof(long) + q.data_size);
    // IPC_NOWAIT because the oversized message may already be gone. MSG_NOERROR truncates at
    // data_size instead of failing.
    n = msgrcv(q.handle, big.data(), q.data_size, 0, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
        errno = EINTR;
        return -1;
    }
    // The message taken may be a different, shorter one that now fits. In that case it is handed
    // over like a normal receive.
    if (std::size_t(n) > len) {
        errno = E2BIG;
        return -1;
    }
    // Copies the long type field as well as the n body bytes.
    std::memcpy(buf, big.data(), sizeof(long) + std::size_t(n));
    return n;
}

}  // namespace

// Claims a slot, derives a key from it, removes and recreates the kernel queue so it starts empty,
// and sets its byte limit. Only then does it fill the slot. A failure after the claim releases the
// slot.
std::int32_t cs_queue_create(std::uint32_t* id, const char* name, std::uint32_t depth,
                             std::uint32_t data_size) {
    if (!id || !name) {
        osal_debug_print("\r\n Create queue failed cause some parameter is NULL");
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (depth == 0 || data_size == 0) {
        if (osal_debug)
            cs_printf("\r\n Create queue with queue_depth %d and data_size %d", int(depth),
                      int(data_size));
        return CS_E_OSAL_ERR;
    }
    // A name of exactly CS_OSAL_MAX_API_NAME characters passes; it is terminated at that index
    // further down.
    if (std::strlen(name) > CS_OSAL_MAX_API_NAME) {
        osal_debug_print("\r\n queue name is too long");
        return CS_E_OSAL_ERR_NAME_TOO_LONG;
    }
    int slot = -1;
    {
        // The slot is marked used and of System V kind under the guard, so concurrent creators
        // skip it before its fields are set.
        OsalGuard g(osal_queue_table_mut);
        for (std::uint32_t i = 0; i < CS_OSAL_MAX_QUEUE; ++i) {
            if (osal_queue_table[i].free == 1) {
                osal_queue_table[i].free = 0;
                osal_queue_table[i].kind = CS_QUEUE_KIND_SYSV;
                slot = int(i);
                break;
            }
        }
    }
    if (slot < 0) {
        osal_debug_print("\r\n no free queue slot");
        return CS_E_OSAL_ERR_NO_FREE_IDS;
    }
    key_t key = host_ftok("/tmp/", slot);
    int q = open_or_exit(key, name);
    // A queue left by an earlier run goes with its messages.
    if (msgctl(q, IPC_RMID, nullptr) != 0) {
        cs_printf("cs_queue_delete failed\n");
        free_slot(slot);
        return CS_E_OSAL_ERR;
    }
    q = open_or_exit(key, name);
    msqid_ds ds{};
    bool ok = msgctl(q, IPC_STAT, &ds) == 0;
    if (ok) {
        // msg_qbytes limits bytes, not messages. Depth 16 with data_size 64 allows 1024 body
        // bytes, so shorter messages can exceed depth in number.
        ds.msg_qbytes = msglen_t(std::uint64_t(depth) * data_size);
        ok = msgctl(q, IPC_SET, &ds) == 0;
    }
    if (!ok) {
        cs_printf("cs_queue_create set msgq size failed\n");
        free_slot(slot);
        return CS_E_OSAL_ERR;
    }
    *id = std::uint32_t(slot);
    // The guard is held from here to the return while the slot's fields are written.
    OsalGuard g(osal_queue_table_mut);
    auto& s = osal_queue_table[slot];
    s.handle = q;
    std::strncpy(s.name, name, CS_OSAL_MAX_API_NAME);
    s.name[CS_OSAL_MAX_API_NAME] = '\0';
    s.creator = cs_creator_find();
    s.data_size = data_size;
    s.depth = depth;
    s.kind = CS_QUEUE_KIND_SYSV;
    return CS_E_OSAL_OK;
}

// The slot is freed only after the kernel queue is removed; if removal fails, the id stays valid.
std::int32_t cs_queue_delete(std::uint32_t id) {
    if (!valid_sysv(id)) {
        osal_debug_print("\r\n can not delete an invalid queue");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    if (msgctl(osal_queue_table[id].handle, IPC_RMID, nullptr) != 0) {
        cs_printf("cs_queue_delete failed\n");
        return CS_E_OSAL_ERR;
    }
    free_slot(id);
    return CS_E_OSAL_OK;
}

namespace {

std::atomic<bool> g_stopping{false};
std::mutex g_stop_hooks_mutex;
std::vector<void (*)()> g_stop_hooks;

// A blocking get whose queue went away during the process stop: the thread
// waits for the exit instead of reporting and retrying.
void park_if_stopping() {
    // pause() returns after each handled signal, so the loop keeps the thread here until the
    // process ends.
    if (!g_stopping.load()) return;
    for (;;) pause();
}

}  // namespace

// Null hooks and hooks already registered are ignored.
void cs_queue_stop_hook_add(void (*hook)()) {
    if (!hook) return;
    std::lock_guard<std::mutex> lock(g_stop_hooks_mutex);
    if (std::find(g_stop_hooks.begin(), g_stop_hooks.end(), hook) == g_stop_hooks.end())
        g_stop_hooks.push_back(hook);
}

void cs_queue_process_stop(void) {
    // The flag is set before any queue is removed, so a get that fails from the removal parks
    // instead of reporting an error.
    g_stopping.store(true);
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> lock(g_stop_hooks_mutex);
        // The hooks run on a copy outside the lock, so a hook may register further hooks without
        // blocking on the mutex. The last one registered runs first.
        hooks = g_stop_hooks;
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    cs_queue_sysv_release_all();
}

// Only the flag is cleared; registered hooks remain.
void cs_queue_layer_reset(void) { g_stopping.store(false); }

// Runs without the guard and ignores failures. Slots stay marked used, so later calls on those ids
// reach the kernel and fail there.
void cs_queue_sysv_release_all(void) {
    for (auto& q : osal_queue_table)
        if (q.free == 0 && q.kind == CS_QUEUE_KIND_SYSV) msgctl(q.handle, IPC_RMID, nullptr);
}

// msg must begin with the long type field that msgsnd reads, and len counts only the bytes after
// it. A nonzero wait blocks and retries on EINTR; zero returns at once when the queue is full.
std::int32_t cs_queue_put(std::uint32_t id, const void* msg, std::uint32_t len,
                          std::uint32_t wait) {
    if (!valid_sysv(id)) {
        osal_debug_print("\r\n can not put msg into an invalid queue");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    auto& q = osal_queue_table[id];
    if (!msg) {
        osal_debug_print("\r\n can not put NULL msg into the queue");
        bump(q.put_fail);
        bump(q.put_null);
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (len > q.data_size) {
        osal_debug_print("\r\n data size is greater than the queue's size");
        bump(q.put_fail);
        bump(q.put_too_long);
        return CS_E_OSAL_ERR;
    }
    int rc;
    do {
        rc = msgsnd(q.handle, msg, len, wait ? 0 : IPC_NOWAIT);
    } while (rc != 0 && errno == EINTR && wait);
    if (rc != 0) {
        int err = errno;
        // bump returns the new count, so only the first five failures print. Every send failure,
        // whatever its errno, counts as full.
        if (bump(q.put_fail) <= 5) cs_printf("%s msgsnd failed, errno=%d\n", q.name, err);
        bump(q.put_full);
        return CS_E_OSAL_QUEUE_FULL;
    }
    // The peak is raised to the count after this message; sysv_put_notify then wakes getters
    // waiting with a timeout.
    raise_peak(q.peak_count, bump(q.cur_count));
    sysv_put_notify();
    return CS_E_OSAL_OK;
}

// timeout_ms -1 blocks, 0 polls, a positive value waits up to that many milliseconds, and any
// value below -1 times out at once. Errors other than these fall through to the common failure at
// the end.
std::int32_t cs_queue_get(std::uint32_t id, void* buf, std::uint32_t len,
                          std::uint32_t* len_out, std::int32_t timeout_ms) {
    if (!valid_sysv(id)) {
        osal_debug_print("\r\n can not get msg from an invalid queue");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    auto& q = osal_queue_table[id];
    if (!buf || !len_out) {
        osal_debug_print("\r\n get msg failed cause some parameter is NULL");
        bump(q.get_fail);
        bump(q.get_null);
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (timeout_ms == -1) {
        for (;;) {
            ssize_t n = receive(q, buf, len, 0);
            if (n >= 0) return deliver(q, n, len_out);
            // EINTR covers signals and a message taken by another receiver. Other errors leave the
            // loop and reach the end of the function, because no later branch matches -1.
            if (errno != EINTR) break;
        }
    }
    if (timeout_ms == 0) {
        ssize_t n = receive(q, buf, len, IPC_NOWAIT);
        if (n >= 0) return deliver(q, n, len_out);
        if (errno == ENOMSG) {
            *len_out = 0;
            return CS_E_OSAL_QUEUE_EMPTY;
        }
    }
    if (timeout_ms > 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // The generation is read before the attempt, so a put arriving after a failed attempt
            // is seen by the wait. A false result from sysv_put_wait is treated as the deadline
            // passing.
            std::uint64_t seen = sysv_put_generation();
            ssize_t n = receive(q, buf, len, IPC_NOWAIT);
            if (n >= 0) return deliver(q, n, len_out);
            if (errno != ENOMSG && errno != EINTR) break;
            if (!sysv_put_wait(seen, deadline)) {
                bump(q.get_fail);
                bump(q.get_timeout);
                return CS_E_OSAL_QUEUE_TIMEOUT;
            }
        }
    } else if (timeout_ms < -1) {
        bump(q.get_fail);
        bump(q.get_timeout);
        return CS_E_OSAL_QUEUE_TIMEOUT;
    }
    // The receive failed otherwise (a message longer than the buffer, a
    // removed queue): no message, length untouched.
    if (errno == EIDRM || errno == EINVAL) park_if_stopping();
    bump(q.get_fail);
    return CS_E_OSAL_ERR;
}

// The pause doubles from 10 ms per earlier failure and is capped at 1000 ms: 0 failures give 10, 6
// give 640, 7 or more give 1000. The test at 7 also keeps the shift small.
std::uint32_t CsQueueRetry::pause_ms() const {
    constexpr std::uint32_t kFirst = 10, kMost = 1000;
    return failures_ >= 7 ? kMost : std::min(kMost, kFirst << failures_);
}

// The pause uses the count before this failure, so the first failure sleeps 10 ms. At most one
// line prints per minute; failures in between are counted in held_ and reported with the next
// line. The calling thread sleeps before returning.
void CsQueueRetry::failed(std::int32_t rc) {
    constexpr std::uint64_t kLineEveryMs = 60 * 1000;
    const std::uint32_t pause = pause_ms();
    ++failures_;
    const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    if (!printed_any_ || now - printed_ms_ >= kLineEveryMs) {
        if (held_) cs_printf("%s failed, 0x%x (%u more since the last line)\n", what_, unsigned(rc), held_);
        else cs_printf("%s failed, 0x%x\n", what_, unsigned(rc));
        printed_any_ = true;
        printed_ms_ = now;
        held_ = 0;
    } else {
        ++held_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

// The pointer travels in the long type field, and CS_QUEUE_ADDR_BODY body bytes follow. A null
// addr goes to cs_queue_put as a null message, so it fails there and is counted as a null put.
std::int32_t cs_queue_put_addr(std::uint32_t id, void* addr, std::uint32_t wait) {
    if (!addr) return cs_queue_put(id, nullptr, CS_QUEUE_ADDR_BODY, wait);
    CsQueueMsg m{};
    m.type = long(reinterpret_cast<std::intptr_t>(addr));
    return cs_queue_put(id, &m, CS_QUEUE_ADDR_BODY, wait);
}

std::int32_t cs_queue_get_addr(std::uint32_t id, void** addr, std::int32_t timeout_ms) {
    if (!addr) return CS_E_OSAL_INVALID_POINTER;
    *addr = nullptr;
    CsQueueMsg m{};
    std::uint32_t len = 0;
    std::int32_t rc = cs_queue_get(id, &m, sizeof m.body, &len, timeout_ms);
    if (rc == CS_E_OSAL_OK && len == CS_QUEUE_ADDR_BODY)
        *addr = reinterpret_cast<void*>(std::intptr_t(m.type));
    return rc;
}

std::uint32_t cs_queue_number() {
    OsalGuard g(osal_queue_table_mut);
    std::uint32_t n = 0;
    for (auto& s : osal_queue_table) n += s.free == 0 && s.kind == CS_QUEUE_KIND_SYSV;
    return n;
}

// Returns the count kept by this layer, not the kernel's, or -1 for an invalid id.
std::int32_t cs_queue_count(std::uint32_t id) {
    if (!valid_sysv(id)) return -1;
    return std::int32_t(load(osal_queue_table[id].cur_count));
}

// Returns 0 for an id out of range or a free slot, otherwise the slot's kind.
std::int32_t cs_queue_type_get(std::uint32_t id) {
    if (id >= CS_OSAL_MAX_QUEUE || osal_queue_table[id].free) return 0;
    return osal_queue_table[id].kind;
}

void cs_queue_show_specific(std::uint32_t id) {
    if (!valid_sysv(id)) return;
    auto& q = osal_queue_table[id];
    msqid_ds ds{};
    // NumInQ is the kernel's message count and reads 0 when IPC_STAT fails; Used is cur_count.
    long in_q = msgctl(q.handle, IPC_STAT, &ds) == 0 ? long(ds.msg_qnum) : 0;
    cs_printf("\r\n%-3d %-16s %-5d %-4d %-5d %-6d %-5d %-8d", int(id), q.name, int(q.depth),
              int(q.data_size), int(load(q.cur_count)), int(in_q), int(load(q.peak_count)),
              int(load(q.put_fail)));
}

// -1 lists every System V queue. A valid id adds its detail counters. Any other id prints only the
// header.
void cs_queue_show(std::int32_t id) {
    const char* rule = "\r\n==========================================================";
    cs_printf("%s", rule);
    cs_printf("\r\n%-3s %-16s %-5s %-4s %-5s %-6s %-5s %-8s", "Id", "Name", "Depth", "Size",
              "Used", "NumInQ", "Peek", "PutFail");
    cs_printf("\r\n----------------------------------------------------------");
    if (id == -1) {
        for (std::uint32_t i = 0; i < CS_OSAL_MAX_QUEUE; ++i) cs_queue_show_specific(i);
        cs_printf("%s", rule);
    } else if (id >= 0 && valid_sysv(std::uint32_t(id))) {
        auto& q = osal_queue_table[id];
        cs_queue_show_specific(std::uint32_t(id));
        cs_printf("\r\n====================================================");
        cs_printf("\r\n>Details:");
        cs_printf("\r\n Put Error       : %d", int(load(q.put_fail)));
        cs_printf("\r\n   Full          : %d", int(load(q.put_full)));
        cs_printf("\r\n   Timeout       : %d", int(load(q.put_timeout)));
        cs_printf("\r\n   Data-is-NULL  : %d", int(load(q.put_null)));
        cs_printf("\r\n   Size-too-long : %d", int(load(q.put_too_long)));
        cs_printf("\r\n Get Error       : %d", int(load(q.get_fail)));
        cs_printf("\r\n   Timeout       : %d", int(load(q.get_timeout)));
        cs_printf("\r\n   Data-is-NULL  : %d", int(load(q.get_null)));
        cs_printf("\r\n   Size-too-long : %d", int(load(q.get_too_long)));
    }
    cs_printf("\r\n");
}

// ---- priority queues (kind 1)

namespace {

// A message block of a priority queue: links, body length, body.
struct PriMsg {
    // Links come first, so the list node pointer from cs_lst_get is the start of the block.
    CsListNode node;
    std::uint32_t len;
    std::uint32_t pad;
    unsigned char body[1];
};
// Bytes before the body; each pool block holds this header plus data_size.
constexpr std::uint32_t kPriHeader = offsetof(PriMsg, body);

bool valid_pri(std::uint32_t id) {
    return id < CS_PRI_QUEUE_MAX && osal_queue_table[id].free == 0 &&
           osal_queue_table[id].kind == CS_QUEUE_KIND_PRI;
}

// A sum of relaxed reads taken without the level mutexes, so concurrent puts and gets can change
// it during the sum.
std::uint32_t pri_total(const OsalQueueSlot& q) {
    std::uint32_t n = 0;
    for (std::uint32_t l = 0; l < q.levels && l < CS_PRI_QUEUE_LEVELS; ++l)
        n += __atomic_load_n(&q.lists[l].count, __ATOMIC_RELAXED);
    return n;
}

// Destroys the first made level mutexes, then the semaphore unless it holds the
// CS_OSAL_MAX_COUNT_SEM marker, then the pool.
void pri_undo(int pool, std::uint32_t sem, const std::uint32_t* mutexes, std::uint32_t made) {
    for (std::uint32_t l = 0; l < made; ++l) cs_mutex_destroy(mutexes[l]);
    if (sem != CS_OSAL_MAX_COUNT_SEM) cs_semaphore_destroy(sem);
    cs_mempool_destroy(unsigned(pool));
}

}  // namespace

// The table guard is held for the whole creation, so the free slot found stays unclaimed by others
// until it is filled. The pool holds depth * levels blocks, one for each message that can be
// queued.
std::int32_t cs_pri_queue_create(std::uint32_t* id, const char* name, std::uint32_t depth,
                                 std::uint32_t data_size, std::uint32_t levels) {
    if (!id || !name) {
        osal_debug_print("\r\n Create pri queue failed cause some parameter is NULL");
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (depth == 0 || data_size == 0) {
        if (osal_debug)
            cs_printf("\r\n Create pri queue with queue_depth %d and data_size %d", int(depth),
                      int(data_size));
        return CS_E_OSAL_ERR;
    }
    if (levels < 1 || levels > CS_PRI_QUEUE_LEVELS) {
        osal_debug_print("\r\n priority is out of range");
        return CS_E_OSAL_ERR;
    }
    // Unlike a System V name, a priority queue name must be shorter than CS_OSAL_MAX_API_NAME.
    if (std::strlen(name) >= CS_OSAL_MAX_API_NAME) {
        osal_debug_print("\r\n pri queue name is too long");
        return CS_E_OSAL_ERR_NAME_TOO_LONG;
    }
    // The block size must stay a positive int, and depth * levels must stay within 65535 blocks,
    // as in depth 1000 with 65 levels failing.
    if (std::uint64_t(data_size) + kPriHeader > 0x7FFFFFFFu ||
        std::uint64_t(depth) * levels > 0xFFFFu) {
        osal_debug_print("\r\n create queue memory pool failed");
        return CS_E_OSAL_ERR;
    }
    OsalGuard g(osal_queue_table_mut);
    std::uint32_t slot = CS_PRI_QUEUE_MAX;
    for (std::uint32_t i = 0; i < CS_PRI_QUEUE_MAX; ++i) {
        if (osal_queue_table[i].free == 1) {
            slot = i;
            break;
        }
    }
    if (slot == CS_PRI_QUEUE_MAX) {
        osal_debug_print("\r\n no free queue slot");
        return CS_E_OSAL_ERR_NO_FREE_IDS;
    }
    char text[CS_OSAL_MAX_API_NAME + 1];
    std::snprintf(text, sizeof text, "pq_%s", name);
    int pool = 0;
    if (cs_mempool_create(&pool, text, data_size + kPriHeader, int(depth * levels)) != 0) {
        osal_debug_print("\r\n create queue memory pool failed");
        return CS_E_OSAL_ERR;
    }
    std::snprintf(text, sizeof text, "pq_sem_%d", int(slot));
    std::uint32_t sem = CS_OSAL_MAX_COUNT_SEM;
    // The semaphore starts at 0 and gains one post per queued message.
    if (cs_semaphore_init(&sem, text, 0, 0) != 0) {
        pri_undo(pool, CS_OSAL_MAX_COUNT_SEM, nullptr, 0);
        return CS_E_OSAL_ERR;
    }
    auto& q = osal_queue_table[slot];
    std::uint32_t mutexes[CS_PRI_QUEUE_LEVELS] = {};
    for (std::uint32_t l = 0; l < levels; ++l) {
        std::snprintf(text, sizeof text, "mx_%s_%d", name, int(l));
        // Without its mutex a level's list would be unguarded: give up.
        if (cs_mutex_init(&mutexes[l], text, 0) != 0) {
            pri_undo(pool, sem, mutexes, l);
            return CS_E_OSAL_ERR;
        }
    }
    // Clearing the whole slot also resets the statistics left by its previous queue.
    std::memset(&q, 0, sizeof q);
    // Every level's list is set up, including levels above levels.
    for (std::uint32_t l = 0; l < CS_PRI_QUEUE_LEVELS; ++l) cs_lst_init(&q.lists[l], nullptr);
    std::memcpy(q.level_mutex, mutexes, sizeof mutexes);
    q.free = 0;
    q.kind = CS_QUEUE_KIND_PRI;
    q.handle = std::int32_t(slot);
    q.levels = levels;
    q.pool = std::uint32_t(pool);
    q.sem = sem;
    std::strncpy(q.name, name, CS_OSAL_MAX_API_NAME);
    q.creator = cs_creator_find();
    q.data_size = data_size;
    q.depth = depth;
    *id = slot;
    return CS_E_OSAL_OK;
}

// The unnamed parameter is ignored, so a put never waits: a full level fails at once. level must
// be below the queue's level count.
std::int32_t cs_pri_queue_put(std::uint32_t id, const void* msg, std::uint32_t len,
                              std::uint32_t, std::int32_t level) {
    if (!valid_pri(id)) {
        osal_debug_print("\r\n can not put msg into an invalid queue");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    auto& q = osal_queue_table[id];
    if (!msg) {
        osal_debug_print("\r\n can not put NULL msg into the queue");
        bump(q.put_null);
        bump(q.put_fail);
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (len > q.data_size) {
        osal_debug_print("\r\n data size is greater than the queue's size");
        bump(q.put_too_long);
        bump(q.put_fail);
        return CS_E_OSAL_ERR;
    }
    if (level < 0 || std::uint32_t(level) >= q.levels) {
        bump(q.put_fail);
        return CS_E_OSAL_ERR;
    }
    CsList& list = q.lists[level];
    auto full = [&] {
        bump(q.put_full);
        bump(q.put_fail);
        return CS_E_OSAL_ERR;
    };
    // A lockless check first avoids taking a block when the level is already full. The check
    // repeats under the level's mutex.
    if (__atomic_load_n(&list.count, __ATOMIC_RELAXED) >= q.depth) return full();
    auto* m = static_cast<PriMsg*>(cs_mem_malloc_imp(q.pool, "cs_pri_queue_put", 1798));
    if (!m) {
        bump(q.put_fail);
        return CS_E_OSAL_ERR;
    }
    m->len = len;
    // The body is copied before the lock is taken, to keep the critical section short.
    std::memcpy(m->body, msg, len);
    cs_mutex_lock(q.level_mutex[level]);
    if (list.count >= q.depth) {  // filled meanwhile by another sender
        cs_mutex_unlock(q.level_mutex[level]);
        cs_mem_free_imp(m, "cs_pri_queue_put", 1798);
        return full();
    }
    cs_lst_add(&list, &m->node);
    raise_peak(q.level_peak[level], list.count);
    cs_mutex_unlock(q.level_mutex[level]);
    raise_peak(q.peak_count, pri_total(q));
    // The post happens after the unlock, so a woken getter can take the level's mutex.
    cs_semaphore_post(q.sem);
    return CS_E_OSAL_OK;
}

// One semaphore unit is taken per message; levels are then scanned from the highest down, so with
// 3 levels the order is 2, 1, 0.
std::int32_t cs_pri_queue_get(std::uint32_t id, void* buf, std::uint32_t buf_len,
                              std::uint32_t* len_out, std::int32_t timeout_ms) {
    if (!valid_pri(id)) {
        osal_debug_print("\r\n can not get msg from an invalid queue");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    auto& q = osal_queue_table[id];
    if (!buf || !len_out) {
        osal_debug_print("\r\n get msg failed cause some parameter is NULL");
        bump(q.get_null);
        bump(q.get_fail);
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (cs_semaphore_wait(q.sem, timeout_ms) != CS_E_OSAL_OK) {
        bump(q.get_fail);
        return CS_E_OSAL_ERR;
    }
    for (std::int32_t l = std::int32_t(q.levels) - 1; l >= 0; --l) {
        cs_mutex_lock(q.level_mutex[l]);
        auto* m = reinterpret_cast<PriMsg*>(cs_lst_get(&q.lists[l]));
        cs_mutex_unlock(q.level_mutex[l]);
        if (!m) continue;
        *len_out = m->len;
        // An oversized message is still taken and freed; *len_out shows its length so the caller
        // can see how large a buffer it needed.
        if (m->len > buf_len) {
            bump(q.get_too_long);
            bump(q.get_fail);
            cs_mem_free_imp(m, "cs_pri_queue_get", 1877);
            return CS_E_OSAL_ERR;
        }
        std::memcpy(buf, m->body, m->len);
        cs_mem_free_imp(m, "cs_pri_queue_get", 1877);
        return CS_E_OSAL_OK;
    }
    // Reached when the semaphore was taken but every level was empty.
    bump(q.get_fail);
    return CS_E_OSAL_ERR;
}

std::uint32_t cs_pri_queue_count(std::uint32_t id) {
    // An invalid id gives 4294967295.
    if (!valid_pri(id)) return std::uint32_t(-1);
    return pri_total(osal_queue_table[id]);
}

// Returns levels - 1, or 0 for an id that is not a priority queue, which matches a valid queue
// with one level.
std::uint32_t cs_pri_queue_max_priority(std::uint32_t id) {
    if (id >= CS_OSAL_MAX_QUEUE || osal_queue_table[id].free ||
        osal_queue_table[id].kind != CS_QUEUE_KIND_PRI)
        return 0;
    return osal_queue_table[id].levels - 1;
}

std::uint32_t cs_pri_queue_number() {
    OsalGuard g(osal_queue_table_mut);
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < CS_PRI_QUEUE_MAX; ++i)
        n += osal_queue_table[i].free == 0 && osal_queue_table[i].kind == CS_QUEUE_KIND_PRI;
    return n;
}

namespace {

void pri_queue_line(std::uint32_t id) {
    const auto& q = osal_queue_table[id];
    cs_printf("\r\n%-3d %-16s %-5d %-4d %-7d %-7d %-5d %-10d", int(id), q.name, int(q.depth),
              int(q.data_size), int(q.levels), int(pri_total(q)), int(load(q.peak_count)),
              int(load(q.put_fail)));
}

}  // namespace

void cs_pri_queue_show(std::int32_t id) {
    const char* rule = "\r\n=============================================================";
    cs_printf("%s", rule);
    cs_printf("\r\n%-3s %-16s %-5s %-4s %-7s %-7s %-5s %-10s", "Id", "Name", "Depth", "Size",
              "Pri-Cnt", "Current", "Peek", "PutFail");
    cs_printf("\r\n-------------------------------------------------------------");
    if (id == -1) {
        for (std::uint32_t i = 0; i < CS_PRI_QUEUE_MAX; ++i)
            if (valid_pri(i)) pri_queue_line(i);
    } else if (id >= 0 && valid_pri(std::uint32_t(id))) {
        const auto& q = osal_queue_table[id];
        pri_queue_line(std::uint32_t(id));
        // One line per level follows, with its current count and its own peak.
        for (std::uint32_t l = 0; l < q.levels; ++l)
            cs_printf("\r\n%-3s %-16s %-5s %-4s :%-6d %-7d %-5d %-10s", "", "", "", "", int(l),
                      int(__atomic_load_n(&q.lists[l].count, __ATOMIC_RELAXED)),
                      int(load(q.level_peak[l])), "");
    }
    cs_printf("%s\r\n", rule);
}

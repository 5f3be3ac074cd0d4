// Chip-side message queues: one table of ten slots holding System V queues
// (kind 0) and in-process priority queues (kind 1, slots 0 and 1 only).
#pragma once

#include <cstdint>

#include "osal/list.h"
#include "osal/osal.h"

constexpr std::uint32_t CS_PRI_QUEUE_MAX = 2;     // slots that may hold kind 1
constexpr std::uint32_t CS_PRI_QUEUE_LEVELS = 8;  // most priority levels

enum : std::int32_t { CS_QUEUE_KIND_SYSV = 0, CS_QUEUE_KIND_PRI = 1 };

// A kind-0 message in memory: a positive type word, then the body. The type
// word is pointer-sized (the System V message type), so a queue that hands
// over a buffer carries the buffer's address in it, with a 4-byte body that
// the receiver does not read. Lengths given to put and get count the body.
struct CsQueueMsg {
    long type;
    std::uint8_t body[4];
};
constexpr std::uint32_t CS_QUEUE_ADDR_BODY = 4;

struct OsalQueueSlot {
    std::uint32_t free;   // 1 free, 0 in use
    std::int32_t handle;  // System V id (kind 0), slot index (kind 1)
    char name[CS_OSAL_MAX_API_NAME + 1];
    std::uint32_t creator;
    std::uint32_t pool;       // kind 1: memory pool of the messages
    std::uint32_t data_size;  // largest body
    std::uint32_t depth;
    std::int32_t kind;
    std::uint32_t levels;     // kind 1
    std::uint32_t sem;        // kind 1: counts the messages held
    CsList lists[CS_PRI_QUEUE_LEVELS];
    std::uint32_t level_mutex[CS_PRI_QUEUE_LEVELS];
    std::uint32_t level_peak[CS_PRI_QUEUE_LEVELS];
    std::uint32_t cur_count;  // kind 0
    std::uint32_t peak_count;
    std::uint32_t put_fail;
    std::uint32_t put_full;
    std::uint32_t put_timeout;
    std::uint32_t put_null;
    std::uint32_t put_too_long;
    std::uint32_t get_fail;
    std::uint32_t get_timeout;
    std::uint32_t get_null;
    std::uint32_t get_too_long;
};
extern OsalQueueSlot osal_queue_table[CS_OSAL_MAX_QUEUE];

// Kind 0. Create: 0, 1, -1, 12, 13 (exits 1 when the queue cannot be opened).
std::int32_t cs_queue_create(std::uint32_t* id, const char* name, std::uint32_t depth,
                             std::uint32_t data_size);
std::int32_t cs_queue_delete(std::uint32_t id);  // 0, 15, -1
// Removes every System V queue of the table from the kernel, as the process
// ends (they outlive it otherwise). Async-signal-safe: no lock, no allocation.
void cs_queue_sysv_release_all(void);
// The process stop, outside any signal handler: the stop hooks run (newest
// first; each subsystem stops the threads that wait on its queues), then
// every System V queue goes. A thread still waiting on a queue that goes is
// parked silently instead of reporting the failure.
void cs_queue_stop_hook_add(void (*hook)());
void cs_queue_process_stop(void);
// A new start of the OS layer after a stop (cs_osal_core_init): blocking
// gets report their failures again.
void cs_queue_layer_reset(void);
// msg points to the type word; len is the body length; wait 0 fails at once
// when full. 0, 1, -1, 8, 15.
std::int32_t cs_queue_put(std::uint32_t id, const void* msg, std::uint32_t len,
                          std::uint32_t wait);
// buf receives the type word and up to len body bytes; *len_out the body
// length. timeout_ms -1 for ever, 0 no wait. 0, 1, 7, 9, 15, -1 (a receive
// failure such as a message longer than the buffer; *len_out untouched).
std::int32_t cs_queue_get(std::uint32_t id, void* buf, std::uint32_t len,
                          std::uint32_t* len_out, std::int32_t timeout_ms);
std::uint32_t cs_queue_number();
std::int32_t cs_queue_count(std::uint32_t id);
std::int32_t cs_queue_type_get(std::uint32_t id);
void cs_queue_show_specific(std::uint32_t id);
void cs_queue_show(std::int32_t id);

// Buffer hand-over on a kind-0 queue: the address travels in the type word.
// put: results of cs_queue_put (1 for a null address). get: results of
// cs_queue_get; *addr is null unless a message with a 4-byte body came.
std::int32_t cs_queue_put_addr(std::uint32_t id, void* addr, std::uint32_t wait);
std::int32_t cs_queue_get_addr(std::uint32_t id, void** addr, std::int32_t timeout_ms);

// The pause of a thread whose get failed (a queue another process removed, a
// message that does not fit): 10 ms after the first failure, doubling to 1 s
// while the failures go on, so the thread never spins on a failing queue. Its
// line ("<what> failed, 0x<rc>") is printed at the first failure and then at
// most once in 60 s, with the number held back. A message taken starts over.
class CsQueueRetry {
public:
    explicit CsQueueRetry(const char* what) : what_(what) {}
    void failed(std::int32_t rc);
    void ok() { failures_ = 0; }
    std::uint32_t pause_ms() const;  // of the next failure

private:
    const char* what_;
    std::uint32_t failures_ = 0;
    std::uint32_t held_ = 0;           // lines not printed since the last
    std::uint64_t printed_ms_ = 0;     // when the last line was printed (steady clock)
    bool printed_any_ = false;
};

// Kind 1. Create: 0, 1, -1, 12, 13.
std::int32_t cs_pri_queue_create(std::uint32_t* id, const char* name, std::uint32_t depth,
                                 std::uint32_t data_size, std::uint32_t levels);
// Copies len bytes at the level; never blocks. 0, 1, -1, 15.
std::int32_t cs_pri_queue_put(std::uint32_t id, const void* msg, std::uint32_t len,
                              std::uint32_t wait, std::int32_t level);
// Oldest message of the highest non-empty level; timeout as cs_semaphore_wait.
// 0, 1, -1, 15.
std::int32_t cs_pri_queue_get(std::uint32_t id, void* buf, std::uint32_t buf_len,
                              std::uint32_t* len_out, std::int32_t timeout_ms);
std::uint32_t cs_pri_queue_count(std::uint32_t id);
std::uint32_t cs_pri_queue_max_priority(std::uint32_t id);
std::uint32_t cs_pri_queue_number();
void cs_pri_queue_show(std::int32_t id);

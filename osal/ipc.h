// Thin wrappers over System V message queues, shared memory and semaphores
// used by the switch side. Every key path goes through the file root.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int QEL_QUEUE_SLOTS = 5;

// Where the wrappers' failure messages go: the system log registers itself
// when it starts (printf-style, level first); until then they are dropped.
using QelIpcLogFn = int (*)(int level, const char* format, ...);
void qelIpcLogSinkSet(QelIpcLogFn fn);

// A message: the type word first (the System V message type, pointer-sized),
// then the body. Sizes given to put and get count the body only.
struct QelQueueMsg {
    long type;
    std::uint8_t body[1];
};

// Creates the queue of slot 0-4 (key of "/dev/" and the slot) afresh, byte
// limit `limit`. 0 with *qid set, or 1. The queue is removed when the
// process stops (cs_queue_process_stop).
int qelQueueCreate(int* qid, int slot, std::uint32_t limit);
// Removes the queues made and frees their slots (process stop, new start).
void qelQueueReleaseAll();
// Removes the queue *qid made here, frees its slot and sets *qid to -1; a
// receiver blocked on it returns. Nothing when *qid is not one of them.
void qelQueueRelease(int* qid);
// wait 0: fail at once when full. 0, or 1.
int qelQueuePut(int qid, const void* msg, int size, int wait);
// Receives the first message of `type` (0 any). wait -1 blocks, 0 one try,
// n > 0 up to n ms for a message whose body is exactly `size` bytes.
// 0 with *len set, or 1.
int qelQueueGet(int qid, long type, void* buf, int size, int* len, int wait);

// Shared memory of ftok(path, 1). Returns the attached address or null.
void* ipc_init_shmem(const char* path, std::size_t size, int flags, int* id);
int ipc_del_shmem(const void* addr);
int ipc_rm_shmem(int id);
// A set of one semaphore of ftok(path, 1), value set to 1. 0, or -1.
int ipc_init_sem(const char* path, int flags, int* id);
// Attaches to the existing set of ftok(path, 1) without changing its value.
// 0, or -1.
int ipc_attach_sem(const char* path, int flags, int* id);
int ipc_rmv_sem(int id);
// Removes the shared memory, or the semaphore set, of ftok(path, 1) when
// there is one (left by a process that ended before removing it). 0 when
// none is left, -1.
int ipc_rm_shmem_stale(const char* path);
int ipc_rmv_sem_stale(const char* path);
int ipc_sem_down(int id);
int ipc_sem_up(int id);

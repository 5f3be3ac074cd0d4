/*
 * Wraps System V message queues, shared memory and semaphores, and reports failures through a log
 * sink that the system log registers. Queues are claimed by slot: qelQueueCreate marks the slot
 * used and records the queue id in g_queue_made. Once per process it also registers a stop hook
 * that removes every recorded queue, and qelQueueRelease and qelQueueReleaseAll clear the same
 * records. qelQueuePut calls sysv_put_notify after each send, so a timed qelQueueGet in this
 * process wakes at once.
 */
#include "osal/ipc.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include "osal/queue.h"
#include "osal/sysv_wait.h"
#include "platform/host/host.h"

namespace {

// The first create of a slot sets its flag; another create of that slot fails until a release
// clears it.
std::atomic<bool> g_queue_slot_used[QEL_QUEUE_SLOTS];
// The queues made, removed when the process stops: each root has keys of
// its own, and the kernel keeps a queue after its process has gone.
std::atomic<int> g_queue_made[QEL_QUEUE_SLOTS] = {-1, -1, -1, -1, -1};
// Keeps the stop hook from being added more than once, however many queues are made.
std::once_flag g_release_hook;

void release_made_queues() { qelQueueReleaseAll(); }
std::atomic<QelIpcLogFn> g_log_sink{nullptr};

// Passes a failure message to the registered log.
__attribute__((format(printf, 2, 3))) void ipc_log(int level, const char* format, ...) {
    QelIpcLogFn sink = g_log_sink.load();
    if (!sink) return;
    // The message is formatted here and passed on as a single %s argument, so the sink never reads
    // its text as a format.
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    sink(level, "%s", text);
}

int create_fail(int level, const char* text) {
    // text carries one %s, which receives the caller's name; the result is always 1.
    ipc_log(level, text, "qelQueueCreate");
    return 1;
}

}  // namespace

void qelIpcLogSinkSet(QelIpcLogFn fn) { g_log_sink.store(fn); }

void qelQueueReleaseAll() {
    for (int slot = 0; slot < QEL_QUEUE_SLOTS; ++slot) {
        // exchange hands out each id only once, so a queue already removed by qelQueueRelease is
        // not removed again.
        if (int id = g_queue_made[slot].exchange(-1); id >= 0) msgctl(id, IPC_RMID, nullptr);
        g_queue_slot_used[slot] = false;
    }
}

void qelQueueRelease(int* qid) {
    if (!qid || *qid < 0) return;
    for (int slot = 0; slot < QEL_QUEUE_SLOTS; ++slot) {
        // id is reloaded for every slot because a failed compare_exchange_strong overwrites it
        // with that slot's value.
        int id = *qid;
        if (!g_queue_made[slot].compare_exchange_strong(id, -1)) continue;
        msgctl(id, IPC_RMID, nullptr);
        g_queue_slot_used[slot] = false;
        *qid = -1;
        return;
    }
}

int qelQueueCreate(int* qid, int slot, std::uint32_t limit) {
    if (!qid) return create_fail(2, "(%s) Create queue failed cause some parameter is NULL.\r\n");
    // A zero limit fails before the slot is claimed, so the slot stays free.
    if (limit == 0) {
        ipc_log(2, "(%s) Create queue with queue_size %d.\r\n", "qelQueueCreate", 0);
        return 1;
    }
    if (slot < 0 || slot >= QEL_QUEUE_SLOTS || g_queue_slot_used[slot].exchange(true))
        return create_fail(2, "(%s) Create queue failed cause wrong key or no free queue.\r\n");
    key_t key = host_ftok("/dev/", slot);
    int q = msgget(key, IPC_CREAT | 0600);
    if (q < 0) return create_fail(7, "(%s) msgget.\r\n");
    // Messages left by an earlier run go with the old queue.
    if (msgctl(q, IPC_RMID, nullptr) != 0) return create_fail(2, "(%s) queue delete failed.\r\n");
    q = msgget(key, IPC_CREAT | 0600);
    if (q < 0) return create_fail(2, "(%s) msgget.\r\n");
    msqid_ds ds{};
    if (msgctl(q, IPC_STAT, &ds) != 0) return create_fail(2, "(%s) set msgq size failed.\r\n");
    // The old limit is kept so that, if IPC_SET is refused, the code can tell whether the request
    // went past it.
    msglen_t system_limit = ds.msg_qbytes;
    ds.msg_qbytes = limit;
    if (msgctl(q, IPC_SET, &ds) != 0) {
        // Without the privilege to pass the system's queue limit the queue
        // keeps that limit rather than leaving the switch without a queue.
        if (!(errno == EPERM && limit > system_limit))
            return create_fail(2, "(%s) set msgq size failed.\r\n");
    }
    *qid = q;
    g_queue_made[slot] = q;
    std::call_once(g_release_hook, [] { cs_queue_stop_hook_add(release_made_queues); });
    return 0;
}

int qelQueuePut(int qid, const void* msg, int size, int wait) {
    if (!msg) {
        ipc_log(2, "(%s) can not put NULL msg into the queue. \r\n", "qelQueuePut");
        return 1;
    }
    int rc;
    do {
        // A negative size sends an empty body; without wait, IPC_NOWAIT makes a full queue fail at
        // once instead of blocking.
        rc = msgsnd(qid, msg, std::size_t(size < 0 ? 0 : size), wait ? 0 : IPC_NOWAIT);
    } while (rc != 0 && errno == EINTR && wait);
    if (rc != 0) {
        ipc_log(2, "(%s) msgsnd failed.\r\n", "qelQueuePut");
        return 1;
    }
    sysv_put_notify();
    return 0;
}

int qelQueueGet(int qid, long type, void* buf, int size, int* len, int wait) {
    if (!buf || !len) {
        ipc_log(2, "(%s) get msg failed cause some parameter is NULL.\r\n", "qelQueueGet");
        return 1;
    }
    std::size_t cap = std::size_t(size < 0 ? 0 : size);
    // wait -1 blocks inside msgrcv and 0 makes a single try; on failure *len is set to 0.
    if (wait == -1 || wait == 0) {
        ssize_t n = msgrcv(qid, buf, cap, type, wait == 0 ? IPC_NOWAIT : 0);
        if (n < 0) {
            *len = 0;
            return 1;
        }
        *len = int(n);
        return 0;
    }
    // Negative waits other than -1 are refused.
    if (wait < 0) return 1;
    // Up to `wait` ms for a message whose body fills exactly `size` bytes;
    // a put in this process wakes the wait at once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    for (;;) {
        // The generation is read before the try, so a put that lands between a failed try and the
        // wait still ends the wait.
        std::uint64_t seen = sysv_put_generation();
        ssize_t n = msgrcv(qid, buf, cap, type, IPC_NOWAIT);
        if (n >= 0) {
            if (std::size_t(n) == cap) {
                *len = size;
                return 0;
            }
            continue;  // another length: dropped, try again at once
        }
        // The queue is gone, for example removed by qelQueueRelease, so the call fails now instead
        // of waiting out the deadline.
        if (errno == EIDRM || errno == EINVAL) return 1;
        if (!sysv_put_wait(seen, deadline)) return 1;
    }
}

void* ipc_init_shmem(const char* path, std::size_t size, int flags, int* id) {
    // A null path gives the failure key, so it takes the same error path as a failed ftok.
    key_t key = path ? host_ftok(path, 1) : key_t(-1);
    if (key == key_t(-1)) {
        std::printf("ftok error:%s\n", std::strerror(errno));
        return nullptr;
    }
    int shm = shmget(key, size, flags);
    // *id is written before the check, so on failure it holds the negative shmget result.
    if (id) *id = shm;
    if (shm < 0) {
        std::printf("shmget error:%s\n", std::strerror(errno));
        return nullptr;
    }
    void* addr = shmat(shm, nullptr, 0);
    // shmat reports failure as (void*)-1, not as null.
    if (addr == reinterpret_cast<void*>(-1)) {
        std::printf("shmat error:%s\n", std::strerror(errno));
        return nullptr;
    }
    return addr;
}

int ipc_del_shmem(const void* addr) { return shmdt(addr); }

int ipc_rm_shmem(int id) { return shmctl(id, IPC_RMID, nullptr); }

int ipc_init_sem(const char* path, int flags, int* id) {
    key_t key = path ? host_ftok(path, 1) : key_t(-1);
    if (key == key_t(-1)) {
        std::printf("ftok error:%s\n", std::strerror(errno));
        return -1;
    }
    int sem = semget(key, 1, flags);
    if (sem < 0) {
        std::printf("couldn't create semaphore");
        return -1;
    }
    if (id) *id = sem;
    // SETVAL runs after every successful semget, so a set that already existed is also reset to 1.
    semctl(sem, 0, SETVAL, 1);
    return 0;
}

int ipc_attach_sem(const char* path, int flags, int* id) {
    key_t key = path ? host_ftok(path, 1) : key_t(-1);
    // IPC_CREAT and IPC_EXCL are cleared, so this only finds an existing set and never creates
    // one.
    int sem = key == key_t(-1) ? -1 : semget(key, 1, flags & ~(IPC_CREAT | IPC_EXCL));
    if (sem < 0) return -1;
    if (id) *id = sem;
    return 0;
}

int ipc_rmv_sem(int id) {
    if (semctl(id, 0, IPC_RMID) != 0) {
        std::printf("semctl\n: %s\n", std::strerror(errno));
        return -1;
    }
    return 0;
}

int ipc_rm_shmem_stale(const char* path) {
    key_t key = path ? host_ftok(path, 1) : key_t(-1);
    if (key == key_t(-1)) return -1;
    // Size 0 with no flags only looks up an existing segment; ENOENT means there is none, which
    // counts as success.
    int shm = shmget(key, 0, 0);
    if (shm < 0) return errno == ENOENT ? 0 : -1;
    return shmctl(shm, IPC_RMID, nullptr) == 0 ? 0 : -1;
}

int ipc_rmv_sem_stale(const char* path) {
    key_t key = path ? host_ftok(path, 1) : key_t(-1);
    if (key == key_t(-1)) return -1;
    int sem = semget(key, 0, 0);
    if (sem < 0) return errno == ENOENT ? 0 : -1;
    return semctl(sem, 0, IPC_RMID) == 0 ? 0 : -1;
}

namespace {
int sem_op(int id, short op) {
    sembuf b{};
    b.sem_num = 0;
    b.sem_op = op;
    // With no flags, a down blocks until the value is positive, and the change is not undone when
    // the process exits.
    b.sem_flg = 0;
    return semop(id, &b, 1);
}
}  // namespace

int ipc_sem_down(int id) { return sem_op(id, -1); }
int ipc_sem_up(int id) { return sem_op(id, 1); }

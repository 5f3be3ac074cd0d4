/*
 * Keeps threads, counting semaphores and mutexes in fixed tables whose slot index is the id handed
 * to callers; each table has its own pthread mutex. Creation claims a free slot under that lock,
 * builds the OS object, releases the slot if that fails, and records name and creating thread on
 * success. Destroy releases the slot. The other calls first check that the id is below the table
 * size and marked in use. The tables start zeroed, so free reads 0 and no slot can be claimed
 * until cs_osal_core_init marks them all free.
 */
#include "osal/osal.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/osal_guard.h"
#include "osal/module.h"
#include "osal/queue.h"
#include "osal/timer.h"

std::atomic<std::uint32_t> osal_debug{0};

OsalThreadSlot osal_thread_table[CS_OSAL_MAX_THREAD];
OsalSemSlot osal_count_sem_table[CS_OSAL_MAX_COUNT_SEM];
OsalMutexSlot osal_mut_table[CS_OSAL_MAX_MUTEX];
// Each one guards one table's free flags, names and creators; cs_osal_core_init initialises them
// again at every start.
pthread_mutex_t osal_thread_table_mut = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t osal_count_sem_table_mut = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t osal_mut_table_mut = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t osal_queue_table_mut = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Slot bookkeeping shared by the three tables.
template <class Slot, std::size_t N>
int slot_claim(Slot (&table)[N], pthread_mutex_t& guard) {
    // Takes the lowest free slot, so released ids are reused lowest first; returns -1 when every
    // slot is taken.
    OsalGuard g(guard);
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].free == 1) {
            table[i].free = 0;
            return int(i);
        }
    }
    return -1;
}

template <class Slot, std::size_t N>
void slot_release(Slot (&table)[N], pthread_mutex_t& guard, std::uint32_t i) {
    // No range check here: callers pass an index they have just claimed or have checked with
    // slot_valid.
    OsalGuard g(guard);
    table[i].free = 1;
    table[i].name[0] = '\0';
    table[i].creator = 0;
}

template <class Slot, std::size_t N>
void slot_record(Slot (&table)[N], pthread_mutex_t& guard, std::uint32_t i, const char* name) {
    OsalGuard g(guard);
    // Names of up to 32 characters fit whole. The explicit terminator at index 32 is needed
    // because strncpy writes none for a 32-character name.
    std::strncpy(table[i].name, name, CS_OSAL_MAX_API_NAME);
    table[i].name[CS_OSAL_MAX_API_NAME] = '\0';
    // creator is the calling thread's table index, or 20 for a thread this layer did not start.
    table[i].creator = cs_creator_find();
}

template <class Slot, std::size_t N>
std::uint32_t slot_count(Slot (&table)[N], pthread_mutex_t& guard) {
    OsalGuard g(guard);
    std::uint32_t n = 0;
    for (auto& s : table) n += s.free == 0;
    return n;
}

template <class Slot, std::size_t N>
bool slot_valid(Slot (&table)[N], std::uint32_t id) {
    // Reads the free flag without the table lock.
    return id < N && table[id].free == 0;
}

// Exactly 32 characters is allowed; 33 is rejected.
bool name_too_long(const char* name) {
    return std::strlen(name) > CS_OSAL_MAX_API_NAME;
}

// What a new thread runs, handed over by value: the thread never reads its
// table slot, which a later cs_osal_core_init may clear.
struct ThreadLaunch {
    CsThreadEntry entry;
    void* arg;
};

void* thread_start(void* p) {
    // Copies the launch data, then deletes the heap block, so the new thread frees what
    // cs_thread_create allocated.
    ThreadLaunch launch = *static_cast<ThreadLaunch*>(p);
    delete static_cast<ThreadLaunch*>(p);
    launch.entry(launch.arg);
    return nullptr;
}

// Adds ms to the monotonic time with one carry. 1500 ms at 700,000,000 ns gives 1,200,000,000 ns,
// carried to 200,000,000 ns and two seconds more. One carry is enough because both nanosecond
// parts stay under a second.
timespec monotonic_deadline(std::int32_t ms) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += long(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        t.tv_sec += 1;
    }
    return t;
}

// Indexed by code + 1, so -1 maps to the first name and 18 to the last.
constexpr std::array<const char*, 20> kErrNames = {
    "CS_E_OSAL_ERR",
    "CS_E_OSAL_OK",
    "CS_E_OSAL_INVALID_POINTER",
    "OSAL_ADDRESS_MISALIGNED",
    "CS_E_OSAL_ERR_TIMEOUT",
    "CS_E_OSAL_INVALID_INT_NUM",
    "CS_E_OSAL_SEM_FAILURE",
    "CS_E_OSAL_SEM_TIMEOUT",
    "CS_E_OSAL_QUEUE_EMPTY",
    "CS_E_OSAL_QUEUE_FULL",
    "CS_E_OSAL_QUEUE_TIMEOUT",
    "CS_E_OSAL_QUEUE_INVALID_SIZE",
    "CS_E_OSAL_QUEUE_ID_ERROR",
    "CS_E_OSAL_ERR_NAME_TOO_LONG",
    "CS_E_OSAL_ERR_NO_FREE_IDS",
    "CS_E_OSAL_ERR_NAME_TAKEN",
    "CS_E_OSAL_ERR_INVALID_ID",
    "CS_E_OSAL_ERR_NAME_NOT_FOUND",
    "CS_E_OSAL_ERR_SEM_NOT_FULL",
    "CS_E_OSAL_ERR_INVALID_PRIORITY",
};

}  // namespace

namespace {
// Counts calls to cs_osal_core_init.
std::atomic<std::uint32_t> g_starts{0};
}  // namespace

std::uint32_t cs_osal_start_count() { return g_starts.load(); }

// The timer, pools and queue layer stop before the tables are wiped. The table locks are set up
// after the wipe, and the module table comes last; its result is returned.
std::int32_t cs_osal_core_init() {
    ++g_starts;
    // A second start (each test of a process) begins afresh: the pools and
    // the queue layer's stop go with the tables they use.
    cs_timer_exit();
    cs_mempool_exit();
    cs_queue_layer_reset();
    for (auto& s : osal_thread_table) {
        s = OsalThreadSlot{};
        s.free = 1;
    }
    for (auto& s : osal_count_sem_table) {
        std::memset(&s.sem, 0, sizeof s.sem);
        s.free = 1;
        s.name[0] = '\0';
        s.creator = 0;
    }
    for (auto& s : osal_mut_table) {
        std::memset(&s.mutex, 0, sizeof s.mutex);
        s.free = 1;
        s.name[0] = '\0';
        s.creator = 0;
    }
    for (auto& s : osal_queue_table) {
        std::memset(&s, 0, sizeof s);
        s.free = 1;
    }
    pthread_mutex_init(&osal_thread_table_mut, nullptr);
    pthread_mutex_init(&osal_count_sem_table_mut, nullptr);
    pthread_mutex_init(&osal_mut_table_mut, nullptr);
    pthread_mutex_init(&osal_queue_table_mut, nullptr);
    return cs_sys_mod_init();
}

// ---- threads

std::int32_t cs_thread_create(std::uint32_t* id, const char* name, CsThreadEntry entry,
                              void* arg, std::uint32_t stack_size, std::uint32_t priority) {
    // The checks run in this order, so a null name reports 1 even when the priority is also bad.
    if (!id || !name || !entry) {
        osal_debug_print("\r\n thread create failed , cause some parameter is NULL");
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (name_too_long(name)) {
        osal_debug_print("\r\n thread name is too long");
        return CS_E_OSAL_ERR_NAME_TOO_LONG;
    }
    if (priority >= 32) {
        osal_debug_print("\r\n thread priority is out of range");
        return CS_E_OSAL_ERR_INVALID_PRIORITY;
    }
    int i = slot_claim(osal_thread_table, osal_thread_table_mut);
    if (i < 0) {
        osal_debug_print("\r\n no free thread can be allocate");
        return CS_E_OSAL_ERR_NO_FREE_IDS;
    }
    auto& slot = osal_thread_table[i];
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        slot_release(osal_thread_table, osal_thread_table_mut, i);
        cs_printf("pthread_attr_init error in cs_thread_create, Task ID = %d\n", i);
        return CS_E_OSAL_ERR;
    }
    sched_param sp{};
    // Inverts the priority: 0 asked gives scheduler priority 31, and 31 gives 0. The set call's
    // result is ignored, so a refused priority still lets the thread be created.
    sp.sched_priority = int(31 - priority);
    (void)pthread_attr_setschedparam(&attr, &sp);  // policy and inheritance stay default
    {
        // entry and arg are kept for reports; the thread itself runs from its own copy in launch.
        OsalGuard g(osal_thread_table_mut);
        slot.entry = entry;
        slot.arg = arg;
    }
    auto* launch = new ThreadLaunch{entry, arg};
    // pthread_create writes the handle into the slot outside the lock.
    int rc = pthread_create(&slot.thread, &attr, thread_start, launch);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The thread never started, so launch is still owned here.
        delete launch;
        slot_release(osal_thread_table, osal_thread_table_mut, i);
        cs_printf("pthread_create error in cs_thread_create, Task ID = %d\n", i);
        return CS_E_OSAL_ERR;
    }
    *id = std::uint32_t(i);
    // Name, creator and sizes are filled only after the thread exists, so a report taken in
    // between sees the slot in use with no name yet.
    OsalGuard g(osal_thread_table_mut);
    std::strncpy(slot.name, name, CS_OSAL_MAX_API_NAME);
    slot.name[CS_OSAL_MAX_API_NAME] = '\0';
    slot.creator = cs_creator_find();
    slot.stack_size = stack_size;
    slot.priority = std::int32_t(31 - priority);
    return CS_E_OSAL_OK;
}

std::int32_t cs_thread_delay(std::uint32_t ms) {
    // 3 ms sleeps 10 ms; 2500 ms becomes 2 s and 500,000,000 ns.
    if (ms < 10) ms = 10;
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // On EINTR, nanosleep writes the time left into t, so the loop sleeps only the remainder.
    while (nanosleep(&t, &t) != 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

std::uint32_t cs_thread_number() { return slot_count(osal_thread_table, osal_thread_table_mut); }

std::uint32_t cs_creator_find() {
    pthread_t self = pthread_self();
    // Scans the table without its lock.
    for (std::uint32_t i = 0; i < CS_OSAL_MAX_THREAD; ++i)
        if (osal_thread_table[i].free == 0 && pthread_equal(osal_thread_table[i].thread, self))
            return i;
    return CS_OSAL_MAX_THREAD;
}

// ---- counting semaphores

std::int32_t cs_semaphore_init(std::uint32_t* id, const char* name, std::uint32_t initial,
                               std::uint32_t) {
    if (!id || !name) {
        osal_debug_print("\r\n semaphore create failed cause some NULL parameter");
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (name_too_long(name)) {
        osal_debug_print("\r\n semaphore name is too long");
        return CS_E_OSAL_ERR_NAME_TOO_LONG;
    }
    int i = slot_claim(osal_count_sem_table, osal_count_sem_table_mut);
    if (i < 0) {
        osal_debug_print("\r\n no free semaphore slot");
        return CS_E_OSAL_ERR_NO_FREE_IDS;
    }
    // errno is cleared beforehand and saved before slot_release, whose calls could change it.
    errno = 0;
    // pshared 0 shares the semaphore only between threads of this process; the options argument is
    // unused.
    if (sem_init(&osal_count_sem_table[i].sem, 0, initial) != 0) {
        int err = errno;
        slot_release(osal_count_sem_table, osal_count_sem_table_mut, i);
        cs_printf("Error Creating semaphore in cs_semaphore_init! errno = %d\n", err);
        return CS_E_OSAL_ERR;
    }
    *id = std::uint32_t(i);
    slot_record(osal_count_sem_table, osal_count_sem_table_mut, i, name);
    return CS_E_OSAL_OK;
}

std::int32_t cs_semaphore_destroy(std::uint32_t id) {
    if (!slot_valid(osal_count_sem_table, id)) {
        osal_debug_print("\r\n can not destroy an invalid semaphore");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    // On failure the slot stays in use, so the id remains valid.
    if (sem_destroy(&osal_count_sem_table[id].sem) != 0) {
        if (osal_debug) cs_printf("\r\n Destroy semaphore(%d) failed", int(id));
        return CS_E_OSAL_SEM_FAILURE;
    }
    slot_release(osal_count_sem_table, osal_count_sem_table_mut, id);
    return CS_E_OSAL_OK;
}

std::int32_t cs_semaphore_post(std::uint32_t id) {
    if (!slot_valid(osal_count_sem_table, id)) {
        osal_debug_print("\r\n can not post an invalid semaphore");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    return sem_post(&osal_count_sem_table[id].sem) == 0 ? CS_E_OSAL_OK : CS_E_OSAL_SEM_FAILURE;
}

std::int32_t cs_semaphore_wait(std::uint32_t id, std::int32_t timeout_ms) {
    if (!slot_valid(osal_count_sem_table, id)) {
        osal_debug_print("\r\n wait an invalid semaphore");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    sem_t* s = &osal_count_sem_table[id].sem;
    // Returns -1 at once when the count is zero.
    if (timeout_ms == 0) return sem_trywait(s) == 0 ? CS_E_OSAL_OK : CS_E_OSAL_ERR;
    if (timeout_ms == -1) {
        for (;;) {
            if (sem_wait(s) == 0) return CS_E_OSAL_OK;
            if (errno != EINTR) return CS_E_OSAL_ERR;
        }
    }
    // Any negative timeout other than -1 fails at once without touching the semaphore.
    if (timeout_ms < 0) return CS_E_OSAL_SEM_TIMEOUT;
    timespec deadline = monotonic_deadline(timeout_ms);
    // The deadline is absolute, so retrying after EINTR does not lengthen the total wait. Any
    // other error, the timeout included, reports 6.
    for (;;) {
        if (sem_clockwait(s, CLOCK_MONOTONIC, &deadline) == 0) return CS_E_OSAL_OK;
        if (errno != EINTR) return CS_E_OSAL_SEM_TIMEOUT;
    }
}

std::uint32_t cs_semaphore_number() {
    return slot_count(osal_count_sem_table, osal_count_sem_table_mut);
}

// ---- mutexes

std::int32_t cs_mutex_init(std::uint32_t* id, const char* name, std::uint32_t) {
    if (!id || !name) {
        osal_debug_print("\r\n Create mutex failed cause some parameter is NULL");
        return CS_E_OSAL_INVALID_POINTER;
    }
    if (name_too_long(name)) {
        osal_debug_print("\r\n Mutex name is too long");
        return CS_E_OSAL_ERR_NAME_TOO_LONG;
    }
    int i = slot_claim(osal_mut_table, osal_mut_table_mut);
    if (i < 0) {
        osal_debug_print("\r\n no free mutex slot");
        return CS_E_OSAL_ERR_NO_FREE_IDS;
    }
    pthread_mutexattr_t attr;
    // Default attributes give a plain, non-recursive mutex.
    pthread_mutexattr_init(&attr);
    int rc = pthread_mutex_init(&osal_mut_table[i].mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        slot_release(osal_mut_table, osal_mut_table_mut, i);
        cs_printf("Error: Mutex could not be created. ID = %d\n", i);
        return CS_E_OSAL_ERR;
    }
    *id = std::uint32_t(i);
    slot_record(osal_mut_table, osal_mut_table_mut, i, name);
    return CS_E_OSAL_OK;
}

std::int32_t cs_mutex_destroy(std::uint32_t id) {
    if (!slot_valid(osal_mut_table, id)) {
        osal_debug_print("\r\n can not destroy an invalid mutex");
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    if (pthread_mutex_destroy(&osal_mut_table[id].mutex) != 0) {
        osal_debug_print("\r\n delete mutex failed");
        return CS_E_OSAL_SEM_FAILURE;
    }
    slot_release(osal_mut_table, osal_mut_table_mut, id);
    return CS_E_OSAL_OK;
}

namespace {

// Shared by lock, unlock and trylock. Any non-zero pthread result, including trylock's busy
// result, becomes 5.
std::int32_t mutex_call(std::uint32_t id, int (*call)(pthread_mutex_t*), const char* invalid) {
    if (!slot_valid(osal_mut_table, id)) {
        osal_debug_print(invalid);
        return CS_E_OSAL_ERR_INVALID_ID;
    }
    return call(&osal_mut_table[id].mutex) == 0 ? CS_E_OSAL_OK : CS_E_OSAL_SEM_FAILURE;
}

}  // namespace

std::int32_t cs_mutex_lock(std::uint32_t id) {
    return mutex_call(id, pthread_mutex_lock, "\r\n lock an invalid mutex");
}
std::int32_t cs_mutex_unlock(std::uint32_t id) {
    return mutex_call(id, pthread_mutex_unlock, "\r\n unlock an invalid mutex");
}
std::int32_t cs_mutex_trylock(std::uint32_t id) {
    return mutex_call(id, pthread_mutex_trylock, "\r\n trylock an invalid mutex");
}

std::uint32_t cs_mutex_number() { return slot_count(osal_mut_table, osal_mut_table_mut); }

std::int32_t cs_osal_err_name(std::int32_t code, char* buf) {
    if (!buf) return -1;
    // Codes outside -1..18 have no entry in kErrNames.
    if (code < -1 || code > 18) {
        std::strcpy(buf, "ERROR_UNKNOWN");
        return -1;
    }
    // Copies at most 30 characters. The longest name, "CS_E_OSAL_ERR_INVALID_PRIORITY", is exactly
    // 30 and fits whole.
    std::strncpy(buf, kErrNames[std::size_t(code + 1)], CS_OSAL_ERR_NAME_SIZE - 1);
    buf[CS_OSAL_ERR_NAME_SIZE - 1] = '\0';
    return 0;
}

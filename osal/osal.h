// Chip-side OS layer: threads, counting semaphores and mutexes kept in fixed
// slot tables, named by slot index, answering with small result codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <semaphore.h>

// Result codes of the chip-side OS layer.
enum : std::int32_t {
    CS_E_OSAL_OK = 0,
    CS_E_OSAL_INVALID_POINTER = 1,
    OSAL_ADDRESS_MISALIGNED = 2,
    CS_E_OSAL_ERR_TIMEOUT = 3,
    CS_E_OSAL_INVALID_INT_NUM = 4,
    CS_E_OSAL_SEM_FAILURE = 5,
    CS_E_OSAL_SEM_TIMEOUT = 6,
    CS_E_OSAL_QUEUE_EMPTY = 7,
    CS_E_OSAL_QUEUE_FULL = 8,
    CS_E_OSAL_QUEUE_TIMEOUT = 9,
    CS_E_OSAL_QUEUE_INVALID_SIZE = 10,
    CS_E_OSAL_QUEUE_ID_ERROR = 11,
    CS_E_OSAL_ERR_NAME_TOO_LONG = 12,
    CS_E_OSAL_ERR_NO_FREE_IDS = 13,
    CS_E_OSAL_ERR_NAME_TAKEN = 14,
    CS_E_OSAL_ERR_INVALID_ID = 15,
    CS_E_OSAL_ERR_NAME_NOT_FOUND = 16,
    CS_E_OSAL_ERR_SEM_NOT_FULL = 17,
    CS_E_OSAL_ERR_INVALID_PRIORITY = 18,
    CS_E_OSAL_ERR = -1,
};

constexpr std::uint32_t CS_OSAL_MAX_THREAD = 20;
constexpr std::uint32_t CS_OSAL_MAX_COUNT_SEM = 50;
constexpr std::uint32_t CS_OSAL_MAX_MUTEX = 60;
constexpr std::uint32_t CS_OSAL_MAX_QUEUE = 10;
constexpr std::uint32_t CS_OSAL_MAX_API_NAME = 32;   // longest object name
constexpr std::uint32_t CS_OSAL_ERR_NAME_SIZE = 31;  // buffer of cs_osal_err_name

// Diagnostic switch: while non-zero the layer prints its diagnostic messages.
extern std::atomic<std::uint32_t> osal_debug;

using CsThreadEntry = void (*)(void* arg);

// Resets the thread, semaphore, mutex and queue tables, then the module table
// (after stopping the timer thread and freeing the pools of a start before).
std::int32_t cs_osal_core_init();
// Counts the starts of the layer: a subsystem that sets itself up once per
// start keeps the count it set up at.
std::uint32_t cs_osal_start_count();

// Threads: priority 0 (most urgent) to 31; the stack size is only recorded.
// Results 0, 1, 12, 18, 13, -1.
std::int32_t cs_thread_create(std::uint32_t* id, const char* name, CsThreadEntry entry,
                              void* arg, std::uint32_t stack_size, std::uint32_t priority);
// Sleeps at least 10 ms. 0, or -1 when the sleep fails.
std::int32_t cs_thread_delay(std::uint32_t ms);
std::uint32_t cs_thread_number();
// Thread-table index of the calling thread, 20 when it is not a layer thread.
std::uint32_t cs_creator_find();

// Counting semaphores. Results 0, 1, 12, 13, -1.
std::int32_t cs_semaphore_init(std::uint32_t* id, const char* name, std::uint32_t initial,
                               std::uint32_t options);
std::int32_t cs_semaphore_destroy(std::uint32_t id);  // 0, 15, 5
std::int32_t cs_semaphore_post(std::uint32_t id);     // 0, 15, 5
// timeout_ms: 0 try once (-1 when not taken), -1 wait for ever, other values
// wait up to that long (6 when it runs out; negative: 6 at once). 15 bad id.
std::int32_t cs_semaphore_wait(std::uint32_t id, std::int32_t timeout_ms);
std::uint32_t cs_semaphore_number();

// Mutexes (default kind: not recursive). Results 0, 1, 12, 13, -1.
std::int32_t cs_mutex_init(std::uint32_t* id, const char* name, std::uint32_t options);
std::int32_t cs_mutex_destroy(std::uint32_t id);  // 0, 15, 5
std::int32_t cs_mutex_lock(std::uint32_t id);     // 0, 15, 5
std::int32_t cs_mutex_unlock(std::uint32_t id);   // 0, 15, 5
std::int32_t cs_mutex_trylock(std::uint32_t id);  // 0, 15, 5 (also when held)
std::uint32_t cs_mutex_number();

// Copies the name of a result code into buf (at least 31 bytes). 0, or -1
// with "ERROR_UNKNOWN" for a code outside -1..18.
std::int32_t cs_osal_err_name(std::int32_t code, char* buf);

// The slot tables (read by reports and tests; written only by this layer).
struct OsalThreadSlot {
    std::uint32_t free;  // 1 free, 0 in use
    pthread_t thread;
    char name[CS_OSAL_MAX_API_NAME + 1];
    std::uint32_t creator;
    std::uint32_t stack_size;
    std::int32_t priority;  // 31 - the priority asked for
    CsThreadEntry entry;
    void* arg;
};
struct OsalSemSlot {
    std::uint32_t free;
    sem_t sem;
    char name[CS_OSAL_MAX_API_NAME + 1];
    std::uint32_t creator;
};
struct OsalMutexSlot {
    std::uint32_t free;
    pthread_mutex_t mutex;
    char name[CS_OSAL_MAX_API_NAME + 1];
    std::uint32_t creator;
};
extern OsalThreadSlot osal_thread_table[CS_OSAL_MAX_THREAD];
extern OsalSemSlot osal_count_sem_table[CS_OSAL_MAX_COUNT_SEM];
extern OsalMutexSlot osal_mut_table[CS_OSAL_MAX_MUTEX];
extern pthread_mutex_t osal_thread_table_mut;
extern pthread_mutex_t osal_count_sem_table_mut;
extern pthread_mutex_t osal_mut_table_mut;
extern pthread_mutex_t osal_queue_table_mut;

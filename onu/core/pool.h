// The per-PON worker pool: a few workers run the LLID life cycle's slow
// steps, steps of different PON ports side by side, never two steps of the
// same PON port at once, in the order they were added.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// A job's key: device << 16 | port << 8 | LLID; its PON key drops the LLID.
constexpr std::uint32_t PON_POOL_KEY_PON_MASK = 0x00FFFF00;
constexpr std::uint32_t PON_POOL_IDLE_INIT = 0xFFFFFFFF;
constexpr std::uint32_t PON_POOL_IDLE = 0xFFFF;

inline std::uint32_t pon_pool_key(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    return (std::uint32_t(dev & 0xFF) << 16) | (std::uint32_t(port & 0xFF) << 8) | (llid & 0xFF);
}

// A caller waiting for its job: done once the job ran or was dropped.
struct PonPoolWait {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
};

struct PonPoolJob {
    PonPoolJob* next;
    int (*function)(std::uint32_t key);
    std::uint32_t key;
    std::uint8_t cancelled;
    std::function<void()> task;  // run instead of function when set
    PonPoolWait* wait = nullptr;
};

struct PonThreadPool {
    PonPoolJob* queue = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    std::uint16_t workers = 0;
    pthread_t* threads = nullptr;
    std::uint32_t* busy = nullptr;
    std::uint8_t shutdown = 0;
    std::uint16_t running = 0;  // workers not yet ended, for the stop
    std::condition_variable ended;
};

extern PonThreadPool ponThreadPool;

int qel_pon_thread_pool_init(PonThreadPool* pool, std::uint16_t count);
int qel_pon_thread_pool_add_worker(PonThreadPool* pool, int (*function)(std::uint32_t),
                                   std::uint32_t key);
int qel_pon_thread_pool_clear_worker(PonThreadPool* pool, std::uint32_t key);
int qel_pon_thread_pool_destroy(PonThreadPool* pool);
// Runs `task` as a job of a PON port (device, port): after the steps of that
// PON queued before it and never beside one of them; returns once it ran. It
// runs in place when the pool is not running or the caller is one of the
// pool's workers. 0 ran, 1 the pool stopped before it could run.
int qel_pon_thread_pool_run(PonThreadPool* pool, std::uint16_t dev, std::uint16_t port,
                            const std::function<void()>& task);
// Runs `job` as a job of PON 0-3 and waits for it, after the link-ups of the
// identifications queued before it: they write the binding file and the
// online state the job works on.
void qelOnuPonJob(std::uint8_t pon, const std::function<void()>& job);
// Makes the calling thread run the tasks it hands to qel_pon_thread_pool_run
// in place, as a worker does: for threads that run a PON's work beside its
// pool (the link-ups), which a queued task could wait on.
void qel_pon_thread_pool_in_place_here();

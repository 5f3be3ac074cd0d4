// The per-PON worker pool.
#include "onu/core/pool.h"

#include <sched.h>

#include <cstdio>
#include <new>
#include <string>

#include "onu/core/llid.h"

// The pool qelOnuPonJob queues to.
PonThreadPool ponThreadPool;

namespace {

// Set in the pool's workers: a job they queued for their own PON would wait
// for ever.
thread_local bool tPoolWorker = false;

// A job's LLID byte that no life-cycle step uses, so that clearing an LLID's
// steps never drops a waited-for job.
constexpr std::uint16_t kJobLlid = 0xFF;

// Signals the waiter under its own lock before the job is deleted; the PonPoolWait belongs to the
// waiting caller, not to the job.
void job_finish(PonPoolJob* job, bool ran) {
    if (PonPoolWait* w = job->wait) {
        std::lock_guard lk(w->lock);
        w->ran = ran;
        w->done = true;
        w->cv.notify_all();
    }
    delete job;
}

// Allocated for each thread and deleted by the worker once it has copied it.
struct WorkerArg {
    PonThreadPool* pool;
    std::uint16_t index;
};

// Compares only the PON part of the key with each worker's busy entry.
bool pon_busy(const PonThreadPool& p, std::uint32_t pon_key) {
    for (std::uint16_t i = 0; i < p.workers; ++i)
        if (p.busy[i] == pon_key) return true;
    return false;
}

// Unlinks and returns the first job whose PON no worker is busy with.
PonPoolJob* take_job(PonThreadPool& p) {
    // Walking through the link pointer allows a middle job to be unlinked. Jobs of a busy PON are
    // skipped, so one PON's jobs run one at a time in queue order while other PONs' jobs may
    // overtake them.
    for (PonPoolJob** at = &p.queue; *at; at = &(*at)->next) {
        PonPoolJob* j = *at;
        if (pon_busy(p, j->key & PON_POOL_KEY_PON_MASK)) continue;
        *at = j->next;
        j->next = nullptr;
        return j;
    }
    return nullptr;
}

void* worker(void* argp) {
    // The index is handed over at creation, so no lookup can miss it.
    const WorkerArg arg = *static_cast<WorkerArg*>(argp);
    delete static_cast<WorkerArg*>(argp);
    PonThreadPool& p = *arg.pool;
    const std::string name = "thread_pool_" + std::to_string(arg.index);
    pthread_setname_np(pthread_self(), name.c_str());
    tPoolWorker = true;
    // The pool lock is held except while a job runs.
    std::unique_lock lk(p.lock);
    for (;;) {
        // Checked before a job is taken, so queued jobs stay for destroy to finish.
        if (p.shutdown) break;
        PonPoolJob* job = take_job(p);
        if (!job) {
            p.wake.wait(lk);
            continue;
        }
        // Set before unlocking so the other workers skip this PON's jobs.
        p.busy[arg.index] = job->key & PON_POOL_KEY_PON_MASK;
        lk.unlock();
        // A taken job is no longer in the queue, so clear_worker can cancel only jobs still
        // queued.
        const bool run = !job->cancelled;
        // A task from qel_pon_thread_pool_run takes precedence over the function.
        if (run && job->task) job->task();
        else if (run) job->function(job->key);
        job_finish(job, run);
        lk.lock();
        p.busy[arg.index] = PON_POOL_IDLE;
    }
    // Decremented under the lock; destroy waits for it to reach 0.
    --p.running;
    p.ended.notify_all();
    return nullptr;
}

}  // namespace

// Returns -1 for bad arguments and 1 for a repeated init. Otherwise it returns 0 even if some
// threads failed, and running counts only those created.
int qel_pon_thread_pool_init(PonThreadPool* pool, std::uint16_t count) {
    if (!pool || count == 0) return -1;
    std::lock_guard lk(pool->lock);
    if (pool->workers != 0) {
        std::printf("Error: init worker pool repeatedly.");
        std::fflush(stdout);
        return 1;
    }
    pool->queue = nullptr;
    pool->shutdown = 0;
    pool->workers = count;
    pool->threads = new pthread_t[count]();
    pool->busy = new std::uint32_t[count];
    for (std::uint16_t i = 0; i < count; ++i) pool->busy[i] = PON_POOL_IDLE_INIT;
    pool->running = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // The threads are detached, so destroy waits on running instead of joining.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setschedpolicy(&attr, SCHED_RR);
        auto* arg = new WorkerArg{pool, i};
        if (pthread_create(&pool->threads[i], &attr, worker, arg) == 0) ++pool->running;
        else delete arg;
        pthread_attr_destroy(&attr);
    }
    return 0;
}

int qel_pon_thread_pool_add_worker(PonThreadPool* pool, int (*function)(std::uint32_t),
                                   std::uint32_t key) {
    // nothrow, so an allocation failure is reported as -1 instead of thrown.
    auto* job = new (std::nothrow) PonPoolJob{nullptr, function, key, 0, {}, nullptr};
    if (!pool || !job) {
        std::printf("Malloc worker memory for ONU %u failed.", key);
        std::fflush(stdout);
        delete job;
        return -1;
    }
    {
        std::lock_guard lk(pool->lock);
        PonPoolJob** at = &pool->queue;
        while (*at) at = &(*at)->next;
        *at = job;
    }
    pool->wake.notify_one();
    return 0;
}

// Only jobs whose key equals key exactly are marked. They are still dequeued and finished with ran
// false, without their function being called. Always returns 0.
int qel_pon_thread_pool_clear_worker(PonThreadPool* pool, std::uint32_t key) {
    if (!pool) return 0;
    std::lock_guard lk(pool->lock);
    for (PonPoolJob* j = pool->queue; j; j = j->next)
        if (j->key == key) j->cancelled = 1;
    return 0;
}

int qel_pon_thread_pool_destroy(PonThreadPool* pool) {
    if (!pool) return -1;
    std::unique_lock lk(pool->lock);
    // -1 while a shutdown is already set, 0 for a pool that was never initialized.
    if (pool->shutdown) return -1;
    if (!pool->threads) return 0;
    pool->shutdown = 1;
    pool->wake.notify_all();
    pool->ended.wait(lk, [&] { return pool->running == 0; });
    delete[] pool->threads;
    delete[] pool->busy;
    pool->threads = nullptr;
    pool->busy = nullptr;
    // Jobs left in the queue never run; their waiters are released with ran false.
    while (PonPoolJob* j = pool->queue) {
        pool->queue = j->next;
        job_finish(j, false);
    }
    // Resetting the fields lets the pool be initialized again.
    pool->workers = 0;
    pool->shutdown = 0;
    return 0;
}

int qel_pon_thread_pool_run(PonThreadPool* pool, std::uint16_t dev, std::uint16_t port,
                            const std::function<void()>& task) {
    if (!pool || !task) return 1;
    PonPoolWait wait;
    bool in_place;
    {
        std::lock_guard lk(pool->lock);
        // Runs the task on the calling thread when there are no workers, a shutdown is under way,
        // or the caller is itself a worker, where waiting on its own PON could block for ever.
        in_place = pool->workers == 0 || pool->shutdown || tPoolWorker;
        if (!in_place) {
            // kJobLlid keeps the job out of reach of clear_worker calls for an LLID's steps.
            auto* job = new PonPoolJob{nullptr, nullptr, pon_pool_key(dev, port, kJobLlid), 0,
                                       task, &wait};
            PonPoolJob** at = &pool->queue;
            while (*at) at = &(*at)->next;
            *at = job;
        }
    }
    if (in_place) {
        task();
        return 0;
    }
    pool->wake.notify_all();
    std::unique_lock lk(wait.lock);
    wait.cv.wait(lk, [&] { return wait.done; });
    // 1 when the job was cancelled or discarded by destroy before it ran.
    return wait.ran ? 0 : 1;
}

// Makes later qel_pon_thread_pool_run calls from this thread run in place.
void qel_pon_thread_pool_in_place_here() { tPoolWorker = true; }

void qelOnuPonJob(std::uint8_t pon, const std::function<void()>& job) {
    // Four ports per device: pon 6 gives dev 1, port 2.
    const std::uint16_t dev = std::uint16_t(pon / 4), port = std::uint16_t(pon % 4);
    // job is captured by reference; qel_pon_thread_pool_run returns only after the lambda has run
    // or been discarded.
    qel_pon_thread_pool_run(&ponThreadPool, dev, port, [&] {
        // Each job waits for its PON link to come up before it runs.
        epon_drv_pon_linkup_wait(dev, port);
        job();
    });
}

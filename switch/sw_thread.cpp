/*
 * Starts the switch layer's threads and stops them together, using one mutex, the list of started
 * threads, a stopping flag and one condition variable that every sleep waits on.
 * sw_threads_stop_begin sets the flag and wakes all sleepers, so each thread's loop can see
 * sw_thread_stopping and return. sw_threads_join then takes the list out under the lock, joins
 * each thread and clears the flag, so a later start begins as in a fresh process.
 */
#include "switch/sw_thread.h"

#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <vector>

namespace {

// Never destroyed: threads may still be sleeping as the process ends.
std::mutex& g_mu = *new std::mutex;
std::condition_variable& g_cv = *new std::condition_variable;
std::vector<pthread_t>& g_threads = *new std::vector<pthread_t>;
bool g_stopping = false;

int start(void* (*fn)(void*), const sched_param* sp, pthread_t* out) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (sp) {
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, SCHED_RR);
        pthread_attr_setschedparam(&attr, sp);
    }
    int rc = pthread_create(out, &attr, fn, nullptr);
    pthread_attr_destroy(&attr);
    return rc;
}

}  // namespace

bool sw_rx_readers_start = true;

int sw_thread_start(void* (*fn)(void*), int priority, pthread_t* handle) {
    std::lock_guard g(g_mu);
    pthread_t t;
    int rc = -1;
    // rc starts at -1, so priority 0 takes only the default-policy start; a failed SCHED_RR start,
    // for example one the system refuses, falls back to it as well.
    if (priority > 0) {
        sched_param sp{};
        sp.sched_priority = priority;
        rc = start(fn, &sp, &t);
    }
    if (rc != 0) rc = start(fn, nullptr, &t);
    if (rc != 0) return rc;
    g_threads.push_back(t);
    if (handle) *handle = t;
    return 0;
}

bool sw_thread_stopping() {
    std::lock_guard g(g_mu);
    return g_stopping;
}

bool sw_thread_sleep(std::chrono::nanoseconds d) {
    std::unique_lock g(g_mu);
    return !g_cv.wait_for(g, d, [] { return g_stopping; });
}

bool sw_thread_sleep_until(std::chrono::system_clock::time_point t) {
    std::unique_lock g(g_mu);
    return !g_cv.wait_until(g, t, [] { return g_stopping; });
}

void sw_threads_stop_begin() {
    {
        std::lock_guard g(g_mu);
        g_stopping = true;
    }
    g_cv.notify_all();
}

void sw_threads_join() {
    std::vector<pthread_t> threads;
    {
        std::lock_guard g(g_mu);
        threads.swap(g_threads);
    }
    // Joining happens with the lock released, because the exiting threads still take g_mu in
    // sw_thread_stopping and the sleeps.
    for (pthread_t t : threads) pthread_join(t, nullptr);
    std::lock_guard g(g_mu);
    g_stopping = false;
}

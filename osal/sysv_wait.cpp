/*
 * Counts puts in a generation under one mutex: a receiver that reads it before its receive try and
 * waits on that value returns at once for a put landing in between; notify broadcasts only while
 * someone waits.
 */
#include "osal/sysv_wait.h"

#include <condition_variable>
#include <mutex>

namespace {
std::mutex g_mu;
std::condition_variable g_cv;
std::uint64_t g_gen = 0;
int g_waiters = 0;
}  // namespace

std::uint64_t sysv_put_generation() {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_gen;
}

void sysv_put_notify() {
    bool wake;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        ++g_gen;
        wake = g_waiters > 0;
    }
    if (wake) g_cv.notify_all();
}

bool sysv_put_wait(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lk(g_mu);
    ++g_waiters;
    bool changed = g_cv.wait_until(lk, deadline, [&] { return g_gen != seen; });
    --g_waiters;
    return changed;
}

// How soon a timed wait blocked on an event (post, put) ends once the event
// comes. The wait gets a 5 s deadline and is woken 20 ms after it starts.
// A wait that sleeps to its deadline ends seconds after the wake-up; one
// that polls every 100 ms ends tens of ms after it in most rounds. The same
// rounds time a plain condition variable, so a loaded machine slows both
// alike and only the difference counts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct WakeDelays {
    long worst_ms = 0;
    long median_ms = 0;
    long reference_median_ms = 0;
};

// Milliseconds from wake() to the end of wait() in a thread blocked on it.
template <class Wait, class Wake>
long wake_delay_ms(Wait& wait, Wake& wake) {
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> started{false};
    Clock::time_point woke{}, done{};
    std::thread waiter([&] {
        started = true;
        EXPECT_TRUE(wait());
        done = Clock::now();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    woke = Clock::now();
    wake();
    waiter.join();
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(done - woke).count());
}

template <class Wait, class Wake>
WakeDelays wake_delays(Wait wait, Wake wake, int rounds = 15) {
    std::mutex mu;
    std::condition_variable cv;
    bool flag = false;
    auto ref_wait = [&] {
        std::unique_lock lk(mu);
        bool got = cv.wait_for(lk, std::chrono::seconds(5), [&] { return flag; });
        flag = false;
        return got;
    };
    auto ref_wake = [&] {
        {
            std::lock_guard lk(mu);
            flag = true;
        }
        cv.notify_one();
    };
    std::vector<long> ms, ref;
    WakeDelays d;
    for (int r = 0; r < rounds; ++r) {
        ref.push_back(wake_delay_ms(ref_wait, ref_wake));
        ms.push_back(wake_delay_ms(wait, wake));
        d.worst_ms = std::max(d.worst_ms, ms.back());
        if (d.worst_ms >= 1000) return d;
    }
    auto median = [](std::vector<long>& v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    d.median_ms = median(ms);
    d.reference_median_ms = median(ref);
    return d;
}

// No round waits anywhere near the deadline, and the typical round is not
// a poll period slower than the plain condition variable.
inline void expect_prompt_wake(const WakeDelays& d) {
    EXPECT_LT(d.worst_ms, 1000);
    EXPECT_LT(d.median_ms, d.reference_median_ms + 25)
        << "reference median " << d.reference_median_ms << " ms";
}

// Smallest delay, over a few rounds, from a wake-up call (post, put) to the
// end of a timed wait blocked on it. A 100 ms polling wait shows tens of ms
// in every round; a wait on the event shows well under one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

template <class Wait, class Wake>
long min_wake_ms(Wait wait, Wake wake, int rounds = 5) {
    using Clock = std::chrono::steady_clock;
    long best = 1000000;
    for (int r = 0; r < rounds; ++r) {
        std::atomic<Clock::time_point> woke{};
        Clock::time_point done{};
        std::thread waiter([&] {
            EXPECT_TRUE(wait());
            done = Clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        woke = Clock::now();
        wake();
        waiter.join();
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(done - woke.load()).count();
        best = std::min(best, long(us / 1000));
    }
    return best;
}

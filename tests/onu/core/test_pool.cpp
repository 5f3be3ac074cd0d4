// The per-PON worker pool: one PON's steps in order and never at once,
// other PONs alongside, cancelled steps never run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "onu/core/pool.h"

namespace {

using namespace std::chrono_literals;

// What the jobs did: "+key" when one started, "-key" when it returned.
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<std::string> g_trace;
bool g_gate_open = true;

void note(char what, std::uint32_t key) {
    std::lock_guard lk(g_mu);
    char b[16];
    std::snprintf(b, sizeof b, "%c%04x", what, key);
    g_trace.emplace_back(b);
    g_cv.notify_all();
}

int step(std::uint32_t key) {
    note('+', key);
    {
        std::unique_lock lk(g_mu);
        g_cv.wait(lk, [] { return g_gate_open; });
    }
    std::this_thread::sleep_for(30ms);
    note('-', key);
    return 0;
}

bool wait_trace(std::size_t n) {
    std::unique_lock lk(g_mu);
    return g_cv.wait_for(lk, 5s, [&] { return g_trace.size() >= n; });
}

int pos(const std::string& what) {
    std::lock_guard lk(g_mu);
    for (std::size_t i = 0; i < g_trace.size(); ++i)
        if (g_trace[i] == what) return int(i);
    return -1;
}

class PonPoolTest : public testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        g_gate_open = true;
        ASSERT_EQ(qel_pon_thread_pool_init(&pool, 4), 0);
    }
    void TearDown() override { EXPECT_EQ(qel_pon_thread_pool_destroy(&pool), 0); }
    PonThreadPool pool;
};

TEST_F(PonPoolTest, StepsOfOnePonRunInTurnWhileAnotherPonRunsAlongside) {
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0100), 0);
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0101), 0);
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0200), 0);
    ASSERT_TRUE(wait_trace(6));
    // PON 2 started while PON 1's first step ran; PON 1's second waited.
    EXPECT_LT(pos("+0200"), pos("-0100"));
    EXPECT_GT(pos("+0101"), pos("-0100"));
    EXPECT_LT(pos("+0100"), pos("+0101"));
}

TEST_F(PonPoolTest, ACancelledStepNeverRunsAndOnlyItsExactKeyIsCancelled) {
    {
        std::lock_guard lk(g_mu);
        g_gate_open = false;
    }
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0104), 0);
    ASSERT_TRUE(wait_trace(1));  // running, holds PON 1
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0105), 0);
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0106), 0);
    EXPECT_EQ(qel_pon_thread_pool_clear_worker(&pool, 0x0105), 0);
    EXPECT_EQ(qel_pon_thread_pool_clear_worker(&pool, 0x0104), 0);  // already running
    {
        std::lock_guard lk(g_mu);
        g_gate_open = true;
        g_cv.notify_all();
    }
    ASSERT_TRUE(wait_trace(4));
    std::this_thread::sleep_for(100ms);
    EXPECT_GE(pos("-0104"), 0);
    EXPECT_GE(pos("-0106"), 0);
    EXPECT_EQ(pos("+0105"), -1);
}

TEST_F(PonPoolTest, ASecondInitIsRefusedAndLeavesTheWorkersRunning) {
    testing::internal::CaptureStdout();
    EXPECT_NE(qel_pon_thread_pool_init(&pool, 4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: init worker pool repeatedly.");
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0300), 0);
    EXPECT_TRUE(wait_trace(2));
}

// A job run by a command: after the PON's steps queued before it, never
// beside them, and the caller gets control back only once it ran.
TEST_F(PonPoolTest, ARunJobWaitsForItsPonsStepsAndReturnsOnceItRan) {
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0100), 0);
    ASSERT_EQ(qel_pon_thread_pool_add_worker(&pool, step, 0x0101), 0);
    ASSERT_EQ(qel_pon_thread_pool_run(&pool, 0, 1, [] { note('*', 0x01FF); }), 0);
    EXPECT_GT(pos("*01ff"), pos("-0101"));
    EXPECT_GT(pos("-0101"), pos("+0100"));
    // A step that runs a job of its own PON runs it in place, not for ever
    // behind itself.
    static PonThreadPool* self;
    self = &pool;
    ASSERT_EQ(qel_pon_thread_pool_add_worker(
                  &pool,
                  [](std::uint32_t key) {
                      note('+', key);
                      qel_pon_thread_pool_run(self, 0, 2, [] { note('*', 0x02FF); });
                      note('-', key);
                      return 0;
                  },
                  0x0200),
              0);
    ASSERT_TRUE(wait_trace(8));
    EXPECT_EQ(pos("*02ff"), pos("+0200") + 1);
}

TEST(PonPoolRun, RunsInPlaceWithoutWorkers) {
    PonThreadPool idle;
    int ran = 0;
    EXPECT_EQ(qel_pon_thread_pool_run(&idle, 0, 0, [&] { ++ran; }), 0);
    EXPECT_EQ(ran, 1);
}

TEST(PonPoolKey, KeysAndPonKeys) {
    EXPECT_EQ(pon_pool_key(0, 1, 5), 0x0105u);
    EXPECT_EQ(pon_pool_key(1, 3, 63), 0x01033Fu);
    EXPECT_EQ(pon_pool_key(0, 2, 9) & PON_POOL_KEY_PON_MASK, 0x0200u);
}

}  // namespace

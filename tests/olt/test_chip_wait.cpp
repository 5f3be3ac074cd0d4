// The start-up's wait for the chip, with a short check period: a dot per
// check, the number of checks when the slot registers, -1 after 60.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "olt/ess_queues.h"
#include "olt/olt.h"
#include "olt_fixture.h"

namespace {

// The chip is up on its channel, but its slot has not registered: that
// waits for the chip's link-up event (event 0, state 1).
class ChipWaitTest : public EssUpTest {
protected:
    void SetUp() override {
        EssUpTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(qelSlotStateGet(0), 0);
    }
};

TEST_P(ChipWaitTest, SilentSlotEndsTheWaitAfterSixtyChecks) {
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qelOltChipWait(5), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(60, '.'));
    // Sixty checks of the period each, not one more.
    EXPECT_GE(took, std::chrono::milliseconds(60 * 5));
}

TEST_P(ChipWaitTest, SlotRegisteringAfterAFewChecksEndsTheWait) {
    constexpr int kPeriodMs = 100;
    testing::internal::CaptureStdout();
    std::thread link_up([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kPeriodMs + kPeriodMs / 2));
        EXPECT_EQ(cmd("event 0 00000001"), "ok");
    });
    const int checks = qelOltChipWait(kPeriodMs);
    link_up.join();
    const std::string dots = testing::internal::GetCapturedStdout();
    EXPECT_EQ(qelSlotStateGet(0), 1);
    // At least the checks before the event; the chip's defaults that come
    // with its link-up may take a few more.
    EXPECT_GE(checks, 4);
    EXPECT_LT(checks, 60);
    EXPECT_EQ(dots, std::string(std::size_t(std::max(checks, 0)), '.'));
    // Registered already: no check, no dot.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qelOltChipWait(kPeriodMs), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Unix, ChipWaitTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace

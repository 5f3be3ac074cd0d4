// Frames the chip channel drops for a reason: counted per reason, logged
// rate-limited; the link never delivers the host's internal classes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "channel_fixture.h"
#include "chip/drop.h"
#include "chip/ess.h"
#include "chip/pkt.h"
#include "chip/sc.h"

namespace {

class DropTest : public ChannelTest {
protected:
    // Waits until `reason` has been counted `n` times.
    bool counted(ChipDrop reason, std::uint64_t n, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (chip_drop_count(reason) < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return chip_drop_count(reason) == n;
    }
    std::uint64_t hellos() {
        unsigned long long n = 0;
        std::sscanf(cmd("last-hello").c_str(), "ok count=%llu", &n);
        return n;
    }
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

}  // namespace

// 50 frames of the hello tick's class from the wire make no hello.
TEST_P(DropTest, InternalClassFromTheLinkIsRefused) {
    const std::uint64_t before = hellos();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(cmd("send 6 00"), "ok");
    ASSERT_TRUE(counted(ChipDrop::FrameInternalClass, 50));
    EXPECT_LE(hellos() - before, 3u);  // the one-second tick's own
    // The channel still works.
    EXPECT_EQ(cs_ess_sdk_request_ex("olt_app_cfg_get", 0, 0, API_olt_app_cfg_get, 0, 4,
                                    std::array<std::uint8_t, 4>{}.data()),
              0);
}

TEST_P(DropTest, UnmatchedResponsesAreCountedAndLoggedRateLimited) {
    testing::internal::CaptureStdout();
    // Responses to request ids nobody waits for (header only).
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(cmd("send 3 04000002" + std::string(8, 'f') + std::string(56, '0')), "ok");
    const bool all = counted(ChipDrop::RspUnmatched, 20);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(all) << chip_drop_count(ChipDrop::RspUnmatched);
    EXPECT_EQ(occurrences(out, "found no req record!"), 1u) << out;
}

TEST_P(DropTest, EachReasonIsCountedAndDumped) {
    EXPECT_EQ(cmd("send 9 00"), "ok");                      // no such class
    EXPECT_EQ(cmd("send 3 0400"), "ok");                    // no message type
    EXPECT_EQ(cmd("send 3 04000002000000"), "ok");          // response without its header
    EXPECT_EQ(cmd("send 3 0400000300000000"), "ok");        // event without its header
    EXPECT_EQ(cmd("send 3 000000010000000000"), "ok");      // control message without its MAC
    EXPECT_EQ(cmd("send 5 00"), "ok");                      // port packet without its header
    EXPECT_EQ(cmd("send 5 000000020005000400aabbccdd"), "ok");  // nobody takes it
    EXPECT_EQ(cmd("send 2 0004"), "ok");                    // transfer frame without its header
    EXPECT_EQ(cmd("send 2 00090000000000000077"), "ok");    // an opcode the host does not take
    EXPECT_TRUE(counted(ChipDrop::FrameUnknownClass, 1));
    EXPECT_TRUE(counted(ChipDrop::EssShort, 2));
    EXPECT_TRUE(counted(ChipDrop::EventShort, 1));
    EXPECT_TRUE(counted(ChipDrop::ControlShort, 1));
    EXPECT_TRUE(counted(ChipDrop::PortPktShort, 1));
    EXPECT_TRUE(counted(ChipDrop::PortPktUnclaimed, 1));
    EXPECT_TRUE(counted(ChipDrop::L2ftpShort, 1));
    EXPECT_TRUE(counted(ChipDrop::L2ftpUnexpected, 1));
    testing::internal::CaptureStdout();
    chip_drop_dump();
    std::fflush(stdout);
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_NE(dump.find("ess-short              2\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("frame-internal-class   0\n"), std::string::npos) << dump;
}

// The core thread held on one frame: of 200 more from the link, the
// receive queue's 128 places take what they can and the rest are counted.
std::atomic<bool> g_hold_core{false};
void held_core(std::uint8_t* frame) {
    while (g_hold_core.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cs_ess_frame_proc(frame);
}

TEST_P(DropTest, FramesTheReceiveQueueHasNoRoomForAreCounted) {
    testing::internal::CaptureStdout();
    const std::uint64_t before = chip_drop_count(ChipDrop::RxQueueFull);
    const std::uint64_t unknown = chip_drop_count(ChipDrop::FrameUnknownClass);
    g_hold_core = true;
    cs_pkt_frame_hdl_reg(held_core);
    for (int i = 0; i < 201; ++i) ASSERT_EQ(cmd("send 9 00"), "ok");
    const auto full = [&] { return chip_drop_count(ChipDrop::RxQueueFull) - before; };
    const auto wait_for = [](auto pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    wait_for([&] { return full() >= 72; });
    g_hold_core = false;
    cs_pkt_frame_hdl_reg(cs_ess_frame_proc);
    // Every frame is then either handled (the queued ones once the core
    // thread goes on) or counted as refused: the receive thread may still
    // be reading frames from the link when the core thread is let go.
    const auto handled = [&] { return chip_drop_count(ChipDrop::FrameUnknownClass) - unknown; };
    wait_for([&] { return handled() + full() >= 201; });
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // One frame held, 128 queued, the rest refused; a hello tick the
    // channel queues itself may take a place, and a frame of the channel's
    // own (a hello answer) may be refused beside them.
    EXPECT_GE(handled() + full(), 201u);
    EXPECT_LE(handled() + full(), 204u) << "handled " << handled() << ", refused " << full();
    EXPECT_GE(full(), 72u);
    EXPECT_LE(full(), 75u);
    EXPECT_EQ(occurrences(out, "rx pkt put to queue failed, 0x"), 1u) << out;
}

INSTANTIATE_TEST_SUITE_P(Unix, DropTest, testing::Values(LinkKind::Unix), link_name);

// Management operations of their own shape against olt-sim's chip.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "channel_fixture.h"
#include "chip/ess.h"
#include "chip/event.h"
#include "chip/mgmt.h"
#include "chip/olt_req.h"
#include "platform/host/bytes.h"

namespace {

// Fixture that reads the simulated chip's last request, where the API id, key length and data
// length are big-endian words at offsets 24, 28 and 32, and the key starts at 36.
class MgmtTest : public ChannelTest {
protected:
    // API id, key length and data length of the last request the chip got.
    std::array<std::uint32_t, 3> last_sent() {
        auto req = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
        // A request too short to hold those three words gives an all-zero triple, so comparisons
        // against real ids fail instead of reading past the end.
        if (req.size() < 36) return {};
        return {get_be32(req.data() + 24), get_be32(req.data() + 28), get_be32(req.data() + 32)};
    }
    // Polls device 0's record up to 500 times, 10 ms apart (about five seconds), because the lock
    // is released by the event after the call has returned; false if inusing never clears.
    bool soon_unlocked() {
        for (int i = 0; i < 500; ++i) {
            OltRecord* r = epon_olt_record_find_by_device_id(0);
            if (r && !r->inusing) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    sim::Bytes last_key() {
        auto req = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
        // The key length comes from the word at 28; unlike last_sent, nothing checks that the
        // request is long enough.
        return sim::Bytes(req.begin() + 36, req.begin() + 36 + get_be32(req.data() + 28));
    }
};

// A value of 2 is refused with a printed message before any request goes out; 0 and 1 are sent as
// API 293 with a 4-byte big-endian key holding the value and no data.
TEST_P(MgmtTest, SyslogEnableTakesZeroOrOne) {
    const auto before = sim_requests();
    testing::internal::CaptureStdout();
    EXPECT_EQ(olt_mgmt_syslog_enable(0, 2), -1);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "enable should be 0 or 1 \n");
    EXPECT_EQ(sim_requests(), before);
    for (std::uint32_t on : {0u, 1u}) {
        EXPECT_EQ(olt_mgmt_syslog_enable(0, on), 0);
        EXPECT_EQ(last_sent(), (std::array<std::uint32_t, 3>{293, 4, 0}));
        EXPECT_EQ(last_key(), (sim::Bytes{0, 0, 0, std::uint8_t(on)}));
    }
}

// The four arguments travel as a 16-byte key of big-endian words; the 16-byte answer is split as 4
// + 2 + 10. With bytes 0x10..0x1F, w is 0x10111213, h is 0x1415 and n starts at 0x16.
TEST_P(MgmtTest, RawConfigAnswerIsSplit) {
    // The chip's answer for key {1, 2, 10, 7}: 4 + 2 + 10 bytes.
    sim::Bytes key = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 7};
    sim::Bytes rec(16);
    for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = std::uint8_t(0x10 + i);
    sim_.with_chip([&](sim::Chip& c) {
        c.store().put(API_olt_mgmt_cfg_raw_get, key, rec);
        return 0;
    });
    std::uint32_t w = 0;
    std::uint16_t h = 0;
    std::array<std::uint8_t, 12> n{};
    // Filled with 0xEE so that a write past the ten asked bytes shows up at n[10].
    n.fill(0xEE);
    EXPECT_EQ(olt_mgmt_cfg_raw_get(0, 1, 2, 10, 7, &w, &h, n.data()), 0);
    EXPECT_EQ(last_sent(), (std::array<std::uint32_t, 3>{251, 16, 0}));
    EXPECT_EQ(last_key(), key);
    EXPECT_EQ(w, 0x10111213u);  // host order after conversion
    EXPECT_EQ(h, 0x1415);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(n[i], 0x16 + i);
    EXPECT_EQ(n[10], 0xEE);  // nothing beyond the asked length
    const auto before = sim_requests();
    // One null out pointer is refused with OLT_OP_NULL_POINTER, and the request count shows
    // nothing was sent.
    EXPECT_EQ(olt_mgmt_cfg_raw_get(0, 1, 2, 10, 7, &w, nullptr, n.data()), OLT_OP_NULL_POINTER);
    EXPECT_EQ(sim_requests(), before);
}

TEST_P(MgmtTest, ChipTestsLockTheChannelUntilTheirEvent) {
    struct Case {
        std::uint32_t api, event;
        std::function<std::int32_t()> start;
    } cases[] = {
        {API_olt_mgmt_frame_ddr_test, EVT_FRAME_DDR_TEST,
         [] { return olt_mgmt_frame_ddr_test(0, 1, 2); }},
        {API_olt_mgmt_flash_test, EVT_FLASH_TEST, [] { return olt_mgmt_flash_test(0); }},
    };
    // Shared by both cases; each one must read back state 1 after its lock is released.
    std::uint32_t state = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.api);
        EXPECT_EQ(c.start(), 0);
        EXPECT_EQ(last_sent()[0], c.api);
        // Every other request to the chip, and a download, finds it locked.
        EXPECT_EQ(olt_mgmt_sys_enable(0), ESS_REQ_LOCKED);
        EXPECT_EQ(olt_mgmt_download(0, nullptr, 0), ESS_REQ_LOCKED);
        // The command's argument is the event id followed by 32 hex digits of payload.
        EXPECT_EQ(cmd("event " + std::to_string(c.event) + " 00000000000000000000000000000000"), "ok");
        EXPECT_TRUE(soon_unlocked());
        EXPECT_EQ(olt_mgmt_sys_enable(0), 0);
        EXPECT_EQ(olt_mgmt_run_state_get(0, &state), 0);
        EXPECT_EQ(state, 1u);  // a registered chip
    }
    // An error answer releases the lock at once.
    EXPECT_EQ(cmd("result 9 olt_mgmt_frame_ddr_test"), "ok");
    // The "result 9" command above makes the chip answer 9 to this operation; sys_disable
    // succeeding right after shows the lock was never held.
    EXPECT_EQ(olt_mgmt_frame_ddr_test(0, 1, 2), 9);
    EXPECT_EQ(olt_mgmt_sys_disable(0), 0);
}

// Of the stored 32-byte record, the word at 12 arrives converted to host order, while the word at
// 28 stays as big-endian bytes. sys_reset is then checked to send API 225 with a 4-byte key.
TEST_P(MgmtTest, PersistentInformation) {
    sim::Bytes rec(32);
    put_be32(&rec[12], 0x04020703);
    put_be32(&rec[24], 0x01000002);
    put_be32(&rec[28], 0xABCD0123);
    sim_.with_chip([&](sim::Chip& c) {
        c.store().put(API_olt_mgmt_pers_get, {}, rec);
        return 0;
    });
    std::array<std::uint8_t, 32> out{};
    EXPECT_EQ(olt_mgmt_pers_get(0, out.data()), 0);
    std::uint32_t fw;
    std::memcpy(&fw, &out[12], 4);
    EXPECT_EQ(fw, 0x04020703u);
    EXPECT_EQ(get_be32(&out[28]), 0xABCD0123u);  // bytes, as the record layout has them
    EXPECT_EQ(olt_mgmt_sys_reset(0, 0), 0);
    EXPECT_EQ(last_sent(), (std::array<std::uint32_t, 3>{225, 4, 0}));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Unix, MgmtTest, testing::Values(LinkKind::Unix), link_name);

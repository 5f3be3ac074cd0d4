// The chip-event application threads against olt-sim: ONU registration,
// chip link changes, ONU answers through "oam_hdl_thread", a full "ESSMsgQ",
// and a burst of OAM frames that must leave every pool block free again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/api_ids.h"
#include "chip/olt_ops.h"
#include "olt/ess_queues.h"
#include "olt_fixture.h"
#include "onu/core/ctc_oam.h"
#include "osal/mempool.h"
#include "osal/queue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes held by every module's blocks (pools and heap fallback).
std::uint64_t bytes_in_use() {
    std::uint64_t n = 0;
    for (const auto& m : sys_module_cfg) n += m.bytes;
    return n;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class EssAppTest : public EssUpTest {
protected:
    std::size_t logged(const std::string& part) {
        std::lock_guard lk(log.mu);
        return occurrences(log.text, part);
    }
};

// The ONU registration record in wire order: port, MAC, LLID, round-trip
// time, 4 bytes, registered flag, 4 bytes.
std::string reg_event(int port, int llid, int rtt, int registered) {
    char hex[64];
    std::snprintf(hex, sizeof hex, "event 6 %04x001122334455%04x%04x00000000%08x00000000", port,
                  llid, rtt, registered);
    return hex;
}

TEST_P(EssAppTest, OnuRegistrationMarksTheLlidAndStoresItsDistance) {
    ASSERT_EQ(cmd(reg_event(1, 5, 1000, 1)), "ok");
    EXPECT_TRUE(eventually([] { return qelLlidEssInitGet(0, 1, 5) == 2; }));
    EXPECT_EQ(qelLlidDistGet(0, 1, 5), 1482);
    // Deregistration leaves the service-initialisation state alone.
    ASSERT_EQ(cmd(reg_event(1, 5, 1000, 0)), "ok");
    ASSERT_EQ(cmd(reg_event(2, 7, 50, 1)), "ok");
    EXPECT_TRUE(eventually([] { return qelLlidEssInitGet(0, 2, 7) == 2; }));
    EXPECT_EQ(qelLlidEssInitGet(0, 1, 5), 2);
    EXPECT_EQ(qelLlidDistGet(0, 2, 7), 6);
}

TEST_P(EssAppTest, ChipLinkUpConfiguresEventsOnceAndFollowsTheLinkState) {
    // The chip registered before the handlers were in place.
    EXPECT_EQ(qelSlotStateGet(0), 0);
    ASSERT_EQ(cmd("event 0 00000001"), "ok");
    // The device's service defaults go first: some 150 chip requests.
    ASSERT_TRUE(eventually([] { return qelSlotStateGet(0) == 1; }, 30000));
    ChipRequest r = last_request();
    EXPECT_EQ(r.api, API_olt_evt_cfg_set);  // field 1, all zero
    EXPECT_EQ(r.key_word(0), 1u);
    EXPECT_EQ(r.record, Bytes(36, 0));
    // The state changes before its line is logged.
    EXPECT_TRUE(eventually([&] { return logged("Slot 1 olt 1~4 registered.") == 1; }));

    const std::uint64_t before = requests();
    ASSERT_EQ(cmd("event 0 00000001"), "ok");
    ASSERT_TRUE(eventually([&] { return logged("Slot 1 olt 1~4 registered.") == 2; }));
    EXPECT_EQ(requests(), before);

    // The chip's loader announcing itself takes the registration away.
    ASSERT_EQ(cmd("event 0 00000002"), "ok");
    EXPECT_TRUE(eventually([] { return qelSlotStateGet(0) == 0; }));
    EXPECT_TRUE(eventually([&] { return logged("Slot 1 olt 1~4 deregistered.") == 1; }));
}

TEST_P(EssAppTest, OnuAnswersReachTheResponseProcessing) {
    ASSERT_EQ(cmd("onu add 0 3"), "ok");
    const sim::Mac mac = sim::OnuSet::default_mac(0, 3);
    onu_put_online(0, 1, 3, CTC_VER_30, mac.data());
    ASSERT_EQ(cmd("onu var 0 3 0xC7 0x0003 0a0b0c0d"), "ok");
    std::uint8_t out[4] = {};
    std::uint32_t len = sizeof out;
    ASSERT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 0x0003, out, &len), ONU_RSP_OK);
    EXPECT_EQ(Bytes(out, out + len), Bytes({0x0a, 0x0b, 0x0c, 0x0d}));
}

TEST_P(EssAppTest, OamBurstLeavesNothingBehind) {
    // An extended OAM get answer that no request waits for.
    Bytes frame = {0x00, 0x0A, 0x5E, 0x10, 0xFF, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                   0x88, 0x09, 0x03, 0x00, 0x50, 0xFE, 0x11, 0x11, 0x11, 0x02,
                   0xC7, 0x00, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04};
    frame.resize(64);
    const std::uint64_t start = bytes_in_use();
    for (int i = 0; i < 1000; ++i) {
        std::string err;
        ASSERT_TRUE(sim_.with_chip([&](sim::Chip& c) {
            return c.inject_packet(std::uint16_t(i % 4), 3, frame, -1, err);
        })) << err;
    }
    // A request's answer comes after every frame sent before it.
    std::uint8_t p2p[10];
    ASSERT_EQ(olt_p2p_cfg_get(0, p2p), 0);
    // Hellos come and go meanwhile: what the burst took must be back.
    EXPECT_TRUE(eventually([&] { return bytes_in_use() <= start; }))
        << bytes_in_use() << " bytes held, " << start << " at the start";
}

TEST_P(EssAppTest, PortLinkEventsAreQueuedAndDropped) {
    const std::uint64_t start = bytes_in_use();
    ASSERT_EQ(cmd("event 1 0002000000000000"), "ok");
    std::uint8_t p2p[10];
    ASSERT_EQ(olt_p2p_cfg_get(0, p2p), 0);
    EXPECT_TRUE(eventually([&] { return bytes_in_use() <= start; }));
    EXPECT_EQ(qelSlotStateGet(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Unix, EssAppTest, testing::Values(LinkKind::Unix), link_name);

// "ESSMsgQ" with nobody reading it.
class EssQueueFullTest : public OltTest {};

TEST_P(EssQueueFullTest, FailedRegistrationPutsArePrintedFiveTimes) {
    ASSERT_EQ(cs_queue_create(&ess_msg_q, "ESSMsgQ", ESS_QUEUE_DEPTH, ESS_QUEUE_ELEM), 0);
    auto app_bytes = [] { return sys_module_cfg[CS_MOD_APP].bytes; };
    const std::uint32_t start = app_bytes();
    constexpr int kPuts = 1000;  // beyond what the queue holds
    std::uint8_t reg[24] = {}, link[4] = {};
    testing::internal::CaptureStdout();
    for (int i = 0; i < kPuts; ++i) ess_onu_reg_evt_handler(0, 6, reg, nullptr);
    ess_olt_reg_evt_handler(0, 0, link, nullptr);
    ess_olt_reg_evt_handler(0, 0, link, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();

    // What was queued is there to read; what was refused was freed.
    int queued = 0;
    for (void* m = nullptr; cs_queue_get_addr(ess_msg_q, &m, 0) == 0 && m; ++queued) {
        EXPECT_EQ(static_cast<EssQueueMsg*>(m)->kind, ESS_MSG_KIND_ONU_REG);
        cs_sys_pool_free(m, "test", __LINE__, 1);
    }
    EXPECT_GE(queued, int(ESS_QUEUE_DEPTH));
    EXPECT_GT(kPuts - queued, 5);
    EXPECT_EQ(occurrences(out, "ess_onu_reg_evt_handler cs_queue_put failed"), 5u) << out;
    EXPECT_EQ(occurrences(out, "ess_olt_reg_evt_handler cs_queue_put failed"), 2u) << out;
    EXPECT_EQ(app_bytes(), start);
}

INSTANTIATE_TEST_SUITE_P(Unix, EssQueueFullTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace

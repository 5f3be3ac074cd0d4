// Frames, records and port packets of the channel core, without a link.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip/pkt.h"
#include "chip/port_pkt.h"
#include "chip/sc.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/timer.h"
#include "platform/host/bytes.h"

namespace {

class FrameTest : public testing::Test {
protected:
    // Order matters: the OS layer, memory pool and timers come up before the core, and port 0's
    // MAC is set before cs_sdk_core_init(2, 6), whose two values later read back as interval 2 and
    // budget 6.
    void SetUp() override {
        cs_osal_core_init();
        ASSERT_EQ(cs_mempool_init(30), 0);
        ASSERT_EQ(cs_timer_init(), 0);
        cs_log_init(0);
        mport[0].mac = {0x02, 0, 0, 0, 0, 0x10};
        cs_sdk_core_init(2, 6);
        ASSERT_EQ(sc_node.initialised, 1);
    }
    // Clears the global callback list so that nodes living on one test's stack are not still
    // reachable in the next test.
    void TearDown() override { olt_sc_rx_callback_header = {}; }
    // Allocates the only chip record the core holds (a second allocation returns nullptr) and
    // marks it device 0 and registered, which cs_internal_pkt_build needs before it builds.
    OltRecord* chip() {
        OltRecord* r = epon_olt_record_alloc();
        r->device_id = 0;
        r->status = OLT_STATUS_REGISTERED;
        r->mac = {0x02, 0, 0, 0, 0, 0x20};
        return r;
    }
};

int g_taken;
PortPacketDesc g_seen;
// take copies the descriptor for later checks, releases buffer 0 through its own release hook,
// frees the descriptor and returns 1. pass returns 0 and keeps nothing, and PortPacketReceive
// expects take to be reached after it.
int take(std::uint16_t, PortPacketDesc* d, std::uint32_t) {
    ++g_taken;
    g_seen = *d;
    d->buf[0].release(d->buf[0].data);
    cs_sys_pool_free(d, "take", __LINE__, 1);
    return 1;
}
int pass(std::uint16_t, PortPacketDesc*, std::uint32_t) { return 0; }

}  // namespace

TEST_F(FrameTest, AllocationAndCoreInit) {
    EXPECT_EQ(epon_frame_alloc(epon_macaddr_all_olt, epon_macaddr_all_olt, 1, 1, 0), nullptr);
    EXPECT_EQ(epon_frame_alloc(epon_macaddr_all_olt, epon_macaddr_all_olt, 1, 0, 3), nullptr);
    // Class 6 and priority 2 are accepted; the class comes back big-endian in bytes 26 and 27,
    // where PortPacketBuild reads the class, and the payload starts at byte 28.
    std::uint8_t* f = epon_frame_alloc(epon_macaddr_all_olt, cs_macaddr_all_sc, 6, 0, 2);
    ASSERT_NE(f, nullptr);
    std::vector<std::uint8_t> head(f, f + 28);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{1, 0x13, 0x25, 0, 0, 1, 2, 0, 0, 0, 0, 0x10,
                                               0xFF, 0xFF, 1, 0x13, 0x25, 0, 0, 2, 2, 0, 0, 0,
                                               0, 0x10, 0, 6}));
    EXPECT_EQ(frame_block_of(f)->priority, 2);
    epon_frame_free(f);
    epon_frame_free(nullptr);
    // A second initialisation changes nothing.
    cs_sdk_core_init(9, 9);
    std::uint16_t interval, budget;
    cs_mgmt_para_get(&interval, &budget);
    EXPECT_EQ(interval, 2);
    EXPECT_EQ(budget, 6);
    // The interval is 16 bits: 0x10005 keeps only its low half, 5.
    cs_mgmt_para_set(0x10005, 3);
    cs_mgmt_para_get(&interval, &budget);
    EXPECT_EQ(interval, 5);
    EXPECT_EQ(budget, 3);
}

TEST_F(FrameTest, RecordsAndAcknowledgement) {
    std::vector<ReqRecord*> recs;
    for (std::size_t i = 0; i < SC_REQ_RECORDS; ++i) {
        recs.push_back(epon_req_record_alloc(ESS_MSG_REQUEST, 0, {std::uint32_t(i), 0}));
        ASSERT_NE(recs.back(), nullptr);
    }
    EXPECT_EQ(epon_req_record_alloc(ESS_MSG_REQUEST, 0, {}), nullptr);
    // Request ids start at 1, so the seventh record has id 7; after it is freed, the next
    // allocation gets SC_REQ_RECORDS + 1 rather than reusing 7.
    EXPECT_EQ(epon_req_record_find(7), recs[6]);
    epon_req_record_free(recs[6]);
    EXPECT_EQ(epon_req_record_find(7), nullptr);
    EXPECT_EQ(epon_req_record_alloc(ESS_MSG_REQUEST, 0, {})->req_id, SC_REQ_RECORDS + 1);

    // With no chip record yet, the check returns 0.
    EXPECT_EQ(epon_olt_seq_num_check(0, 0), 0);
    OltRecord* r = chip();
    EXPECT_EQ(epon_olt_record_alloc(), nullptr);  // one chip record
    EXPECT_EQ(epon_olt_record_find_by_macaddr(r->mac.data()), r);
    // The expectation flips when the bit matches it, once per repeat pair.
    EXPECT_EQ(epon_olt_seq_num_check(0, 0), 1);
    EXPECT_EQ(r->evt_expected_bit, 1u);
    EXPECT_EQ(epon_olt_seq_num_check(0, 0), 1);
    EXPECT_EQ(r->evt_expected_bit, 1u);
    EXPECT_EQ(epon_olt_seq_num_check(0, 0xFFFFFFFFu), 1);
    EXPECT_EQ(r->evt_expected_bit, 1u);
    epon_olt_record_free(r);
    EXPECT_EQ(epon_olt_record_find_by_device_id(0), nullptr);
}

TEST_F(FrameTest, PortPacketBuild) {
    PortPacketDesc d{};
    std::vector<std::uint8_t> data(1481, 0xAB);
    d.buf_num = 2;
    d.buf[0] = {data.data(), 1000, 0, nullptr, 0};
    d.buf[1] = {data.data() + 1000, 481, 0, nullptr, 0};
    d.flag = 1;
    d.pkt_type = 4;
    d.port = 2;
    d.llid = 9;
    d.cos = 7;
    std::uint8_t* f = nullptr;
    std::uint32_t len = 0;
    EXPECT_EQ(cs_internal_pkt_build(0, &d, &f, &len), 3);  // no chip record
    chip();
    ASSERT_EQ(cs_internal_pkt_build(0, &d, &f, &len), 0);
    // 1518 = 28 frame header + 9 port header + 1481 data bytes; the port header holds flag, type,
    // port 2, llid 9, length 0x05C9 = 1481 and cos 7, in the layout PortPacketReceive writes.
    EXPECT_EQ(len, 1518u);
    EXPECT_EQ(get_be16(f + 26), SC_CLASS_PORT_PKT);
    EXPECT_EQ(std::vector<std::uint8_t>(f + 28, f + 37),
              (std::vector<std::uint8_t>{1, 4, 0, 2, 0, 9, 0x05, 0xC9, 7}));
    // Byte 37 + 1480 is the last of the 1481 data bytes, so both buffers were copied.
    EXPECT_EQ(f[37 + 1480], 0xAB);
    epon_frame_free(f);
    // One byte more, a 1519-byte frame, is refused.
    d.buf[1].len = 482;
    EXPECT_EQ(cs_internal_pkt_build(0, &d, &f, &len), -1);
}

TEST_F(FrameTest, PortPacketReceive) {
    RxCallbackNode n1{pass, 90, 0, nullptr, nullptr}, n2{take, 85, 0, &n1, nullptr};
    n1.next = &n2;
    auto frame = [](std::uint16_t claimed, std::uint32_t sent) {
        std::uint8_t* f = epon_frame_alloc(cs_macaddr_all_sc, cs_macaddr_all_sc, 5, 0, 0);
        std::uint8_t* p = f + 28;
        p[1] = 3;
        put_be16(p + 2, 1);
        put_be16(p + 4, 5);
        put_be16(p + 6, claimed);
        p[8] = 2;
        // The length counts the 28-byte frame header and 9-byte port header before the data; the
        // port header holds type 3, port 1, llid 5, the claimed length and 2.
        frame_block_of(f)->length = 37 + sent;
        return f;
    };
    g_taken = 0;
    EXPECT_EQ(cs_port_packet_receive(0, frame(60, 60)), -1);  // no callback: dropped
    olt_sc_rx_callback_header = {&n1, 2};
    RxCallbackNode* found = nullptr;
    // Nodes are found by priority and function together: priority 86 with the same function is not
    // found.
    EXPECT_EQ(cs_pkt_reg_node_find(0, 85, take, &found), 0);
    EXPECT_EQ(found, &n2);
    EXPECT_EQ(cs_pkt_reg_node_find(0, 86, take, &found), -1);
    EXPECT_EQ(cs_port_packet_receive(0, frame(60, 60)), 0);
    EXPECT_EQ(g_taken, 1);
    EXPECT_EQ(g_seen.port, 1);
    EXPECT_EQ(g_seen.llid, 5);
    EXPECT_EQ(g_seen.length, 60);
    EXPECT_EQ(g_seen.buf[0].len, 60);
    // A length field beyond what arrived is cut to the bytes received.
    EXPECT_EQ(cs_port_packet_receive(0, frame(1400, 64)), 0);
    EXPECT_EQ(g_seen.length, 64);
    olt_sc_rx_callback_header = {};  // the nodes are this test's
}

// PON-side packets: port packets injected by olt-sim reach their queues with
// the records the receive callbacks build; the callback list; transmit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "channel_fixture.h"
#include "chip/drop.h"
#include "chip/pon_pkt.h"
#include "olt/ess_queues.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/tables.h"
#include "osal/ipc.h"
#include "osal/mempool.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "platform/host/bytes.h"
#include "switch/dhcp.h"
#include "switch/pon_rx.h"
#include "switch/sw_thread.h"

namespace {

using sim::Bytes;

Bytes eth_frame(const std::uint8_t dst[6], std::uint16_t type, std::size_t len) {
    Bytes f(len, 0);
    std::memcpy(f.data(), dst, 6);
    const std::uint8_t src[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    std::memcpy(f.data() + 6, src, 6);
    put_be16(f.data() + 12, type);
    for (std::size_t i = 14; i < len; ++i) f[i] = std::uint8_t(i);
    return f;
}

// A DHCP request (UDP 68 -> 67), optionally with one VLAN tag.
Bytes dhcp_frame(const std::uint8_t dst[6], std::size_t len, int vlan) {
    Bytes f = eth_frame(dst, 0x0800, len);
    std::size_t ip = 14;
    if (vlan >= 0) {
        put_be16(f.data() + 12, 0x8100);
        put_be16(f.data() + 14, std::uint16_t(vlan));
        put_be16(f.data() + 16, 0x0800);
        ip = 18;
    }
    f[ip] = 0x45;
    f[ip + 9] = 17;
    put_be16(f.data() + ip + 20, 68);
    put_be16(f.data() + ip + 22, 67);
    return f;
}

const std::uint8_t kUnicast[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::uint8_t kMcast[6] = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};

class PktTest : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(cs_queue_create(&qel_onu_oam_msg_q, "OnuOamMsgQ", 200, 8), 0);
        ASSERT_EQ(cs_queue_create(&ess_msg_q, "ESSMsgQ", 400, 8), 0);
        ASSERT_EQ(qelQueueCreate(&qelSwitchRxQueueG, 0, 48420), 0);
        ASSERT_EQ(qelQueueCreate(&qelDhcpRxQueueG, 2, 48420), 0);
        dhcpPktCount = 0;
        dhcp_pkt_onu_reset();
        ctcOamVersion = 0x30;  // as at process start
        onu_core_chip_register();
        switch_dhcp_check_register();
        oam_ess_init();
    }
    void TearDown() override {
        ChannelTest::TearDown();
        // Drops held back within their second: their writer ends with the test.
        dhcp_drop_stop();
    }

    void inject(std::uint16_t port, std::uint16_t llid, const Bytes& frame, int claimed = -1) {
        std::string err;
        bool ok = sim_.with_chip([&](sim::Chip& c) {
            return c.inject_packet(port, llid, frame, claimed, err);
        });
        ASSERT_TRUE(ok) << err;
    }

    // A descriptor from a chip-side queue, or null after the wait.
    PortPacketDesc* take(std::uint32_t queue, int ms = 3000) {
        void* addr = nullptr;
        if (cs_queue_get_addr(queue, &addr, ms) != 0) return nullptr;
        return static_cast<PortPacketDesc*>(addr);
    }

    static void done(PortPacketDesc* d) {
        d->buf[0].release(d->buf[0].data);
        cs_sys_pool_free(d, "test", __LINE__, 1);
    }

    // A switch-side record of `type` whose body is `size` bytes (any size
    // when not waiting), or an empty one after the wait.
    Bytes record(int qid, long type, int size = SWITCH_RX_BODY_MAX, int ms = 3000) {
        SwitchRxMsg m{};
        int len = 0;
        if (qelQueueGet(qid, type, &m, size, &len, ms) != 0) return {};
        Bytes r(4 + std::size_t(len));
        put_be32(r.data(), std::uint32_t(m.type));
        std::memcpy(r.data() + 4, m.body, std::size_t(len));
        return r;
    }

    // Whether the DHCP records queued are all taken within a generous bound.
    static bool drained() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (dhcpPktCount.load() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return dhcpPktCount.load() == 0;
    }

    // The switch's DHCP thread, taking the DHCP records for the scope's life.
    struct DhcpThread {
        DhcpThread() { EXPECT_EQ(sw_thread_start(qelDhcpThread, 0), 0); }
        ~DhcpThread() {
            sw_threads_stop_begin();
            qelQueueRelease(&qelDhcpRxQueueG);  // ends its wait for a record
            sw_threads_join();
        }
    };

    // The core thread handles frames in order: once a chip frame sent after
    // `frame` has reached "ESSMsgQ", `frame` has been handled.
    void flush() {
        inject(0, 1, eth_frame(kUnicast, 0xFFFF, 60));
        auto* d = take(ess_msg_q);
        ASSERT_NE(d, nullptr);
        done(d);
    }
};

}  // namespace

TEST_P(PktTest, CallbacksInPrecedenceOrderAndIdempotent) {
    std::vector<int> order;
    for (auto* n = olt_sc_rx_callback_header.first; n; n = n->next) order.push_back(n->precedence);
    EXPECT_EQ(order, (std::vector<int>{90, 87, 86, 85}));
    EXPECT_EQ(olt_sc_rx_callback_header.count, 4);
    EXPECT_EQ(olt_pkt_rx_reg(0, 90, oam_packet_rx_handler, 0), 0);
    EXPECT_EQ(olt_sc_rx_callback_header.count, 4);
    EXPECT_EQ(olt_pkt_rx_reg(0, 88, oam_packet_rx_handler, 0), 0);
    EXPECT_EQ(olt_sc_rx_callback_header.count, 5);
    EXPECT_EQ(olt_sc_rx_callback_header.first->next->precedence, 88);
    EXPECT_EQ(olt_pkt_rx_unreg(0, 50, oam_packet_rx_handler), 0);
    EXPECT_EQ(olt_sc_rx_callback_header.count, 5);
    EXPECT_EQ(olt_pkt_rx_unreg(0, 88, oam_packet_rx_handler), 0);
    EXPECT_EQ(olt_sc_rx_callback_header.count, 4);

    EXPECT_EQ(qelCtcOamVersionGet(), 0x30);
    EXPECT_EQ(qelCtcOamVersionSet(0x31), 1);
    EXPECT_EQ(qelCtcOamVersionGet(), 0x30);
    EXPECT_EQ(qelCtcOamVersionSet(0x21), 0);
    EXPECT_EQ(qelCtcOamVersionGet(), 0x21);
    EXPECT_EQ(cs_ctc_oam_get_handler(7, 5), nullptr);
}

TEST_P(PktTest, OamFrameReachesOamQueueAsKind6) {
    Bytes f = eth_frame(kUnicast, 0x8809, 64);
    f[14] = 3;     // slow protocol subtype OAM
    f[17] = 0xFE;  // organisation specific
    inject(2, 5, f);
    PortPacketDesc* d = take(qel_onu_oam_msg_q);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, ESS_MSG_KIND_OAM);
    EXPECT_EQ(d->flag, 0);
    EXPECT_EQ(d->port, 2);
    EXPECT_EQ(d->llid, 5);
    EXPECT_EQ(d->length, 64);
    EXPECT_EQ(d->buf[0].word, 0);
    ASSERT_EQ(d->buf[0].len, 64);
    EXPECT_EQ(std::memcmp(d->buf[0].data, f.data(), 64), 0);
    EXPECT_EQ(oam_proc_all_oam(d), 0);  // another OUI: nothing
    done(d);
    EXPECT_EQ(take(ess_msg_q, 0), nullptr);
}

TEST_P(PktTest, ChipFrameReachesEssQueueAsKind12) {
    inject(1, 9, eth_frame(kUnicast, 0xFFFF, 80));
    PortPacketDesc* d = take(ess_msg_q);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, ESS_MSG_KIND_CHIP_FRAME);
    EXPECT_EQ(d->port, 1);
    EXPECT_EQ(d->llid, 9);
    done(d);
}

TEST_P(PktTest, MulticastFrameBecomesIgmpRecord) {
    // A DHCP frame to a multicast MAC is the IGMP queue's, not the DHCP queue's.
    Bytes f = dhcp_frame(kMcast, 1000, -1);
    inject(2, 5, f);
    Bytes r = record(qelSwitchRxQueueG, SW_RX_IGMP, 1000 + 16);
    ASSERT_EQ(r.size(), 1000u + 16 + 4);  // body: copy + 16, behind the type word
    EXPECT_EQ(get_be32(r.data()), 3u);
    EXPECT_EQ(r[4], 19);  // 17 + device 0 x 4 + PON 2
    EXPECT_EQ(r[5], 0);
    EXPECT_EQ(get_be16(r.data() + 6), 1000);
    EXPECT_EQ(get_be16(r.data() + 8), 5);
    EXPECT_EQ(get_be16(r.data() + 10), 0);
    EXPECT_EQ(std::memcmp(r.data() + 16, f.data(), 1000), 0);
    flush();
    EXPECT_TRUE(record(qelDhcpRxQueueG, SW_RX_DHCP, SWITCH_RX_BODY_MAX, 0).empty());
    EXPECT_EQ(dhcpPktCount.load(), 0);
}

TEST_P(PktTest, IgmpDebugCountsPrintsAndDumps) {
    igmp_debug = 1;
    igmp_dump = 1;
    oltchip_igmp_stat = 0;
    Bytes f = eth_frame(kMcast, 0x0800, 64);
    const std::uint8_t group[4] = {224, 1, 2, 3};
    std::memcpy(f.data() + 30, group, 4);
    testing::internal::CaptureStdout();
    inject(1, 4, f);
    Bytes r = record(qelSwitchRxQueueG, SW_RX_IGMP, 64 + 16);
    flush();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.empty());
    EXPECT_EQ(oltchip_igmp_stat, 1u);
    EXPECT_NE(out.find("[chip] dstmac:01:00:5e:01:02:03  ip:224.1.2.3  vlan:"), std::string::npos) << out;
    EXPECT_NE(out.find("recv:1\r\n"), std::string::npos);
    EXPECT_NE(out.find("=============== Recv IGMP Packet Dump ================="), std::string::npos);
    EXPECT_NE(out.find("0000: 01 00 5e 01 02 03 00 0a - "), std::string::npos) << out;
    EXPECT_NE(out.find("Recv IGMP Packet Dump End"), std::string::npos);
    igmp_debug = 0;
    igmp_dump = 0;
}

TEST_P(PktTest, DhcpFrameBecomesDhcpRecord) {
    struct Case { int vlan; std::uint16_t ip_off; std::uint32_t flags; };
    llidCfg[2][5].state = ONU_ID_NONE;  // registered, no ONU bound
    for (Case c : {Case{-1, 14, 4}, Case{100, 18, 0}}) {
        SCOPED_TRACE(c.vlan);
        Bytes f = dhcp_frame(kUnicast, 1000, c.vlan);
        inject(2, 5, f);
        Bytes r = record(qelDhcpRxQueueG, SW_RX_DHCP);
        ASSERT_EQ(r.size(), 1584u);
        EXPECT_EQ(get_be32(r.data()), 2u);
        EXPECT_EQ(r[4], 19);
        EXPECT_EQ(r[5], 2);
        EXPECT_EQ(r[6], 255);  // no ONU bound
        EXPECT_EQ(r[7], 5);
        EXPECT_EQ(r[8], 0);
        EXPECT_EQ(r[9], 0);
        EXPECT_EQ(r[16], 1);  // request
        EXPECT_EQ(r[17], 0);
        EXPECT_EQ(get_be32(r.data() + 18), 1004u);
        EXPECT_EQ(get_be16(r.data() + 22), c.ip_off);
        EXPECT_EQ(get_be16(r.data() + 24), std::uint16_t(c.vlan < 0 ? 0 : c.vlan));
        EXPECT_EQ(get_be32(r.data() + 26), c.ip_off + 28u);
        EXPECT_EQ(std::memcmp(r.data() + 30, f.data(), 1000), 0);
        EXPECT_EQ(r[30 + 1000], 0);
        EXPECT_EQ(get_be32(r.data() + 1580), c.flags);
        EXPECT_EQ(dhcpPktCount.load(), 1);
        dhcpPktCount = 0;
    }
}

TEST_P(PktTest, DhcpBackPressureAtTenPending) {
    // The eleventh is taken and counted as a DHCP drop, not left unclaimed.
    const auto full = dhcpDropCount(DhcpDrop::QueueFull);
    const auto unclaimed = chip_drop_count(ChipDrop::PortPktUnclaimed);
    dhcpPktCount = 10;
    inject(0, 3, dhcp_frame(kUnicast, 400, -1));
    flush();
    EXPECT_TRUE(record(qelDhcpRxQueueG, SW_RX_DHCP, SWITCH_RX_BODY_MAX, 0).empty());
    EXPECT_EQ(dhcpPktCount.load(), 10);
    EXPECT_EQ(dhcpDropCount(DhcpDrop::QueueFull), full + 1);
    EXPECT_EQ(chip_drop_count(ChipDrop::PortPktUnclaimed), unclaimed);
    dhcpPktCount = 9;
    inject(0, 3, dhcp_frame(kUnicast, 400, -1));
    EXPECT_FALSE(record(qelDhcpRxQueueG, SW_RX_DHCP).empty());
    EXPECT_EQ(dhcpPktCount.load(), 10);
}

TEST_P(PktTest, AnOnuHoldsFiveOfTheDhcpRecordsAtATime) {
    // LLIDs 3 and 4 of PON 1 are ONUs 7 and 8.
    llidCfg[1][3].state = 7;
    llidCfg[1][4].state = 8;
    const auto share = dhcpDropCount(DhcpDrop::ShareExceeded), full = dhcpDropCount(DhcpDrop::QueueFull);
    for (int i = 0; i < 6; ++i) inject(1, 3, dhcp_frame(kUnicast, 400, -1));
    inject(1, 4, dhcp_frame(kUnicast, 400, -1));
    flush();
    EXPECT_EQ(dhcpPktCount.load(), 6) << "ONU 7's five and ONU 8's one";
    EXPECT_EQ(dhcpDropCount(DhcpDrop::ShareExceeded), share + 1);
    EXPECT_EQ(dhcpDropCount(DhcpDrop::QueueFull), full);
    // The DHCP thread's taking of them gives ONU 7 its five places again.
    DhcpThread thread;
    ASSERT_TRUE(drained()) << dhcpPktCount.load() << " records left";
    for (int i = 0; i < 5; ++i) inject(1, 3, dhcp_frame(kUnicast, 400, -1));
    flush();
    EXPECT_EQ(dhcpDropCount(DhcpDrop::ShareExceeded), share + 1);
    EXPECT_EQ(dhcpDropCount(DhcpDrop::QueueFull), full);
    EXPECT_TRUE(drained());
    llidCfg[1][3].state = 0;
    llidCfg[1][4].state = 0;
}

TEST_P(PktTest, TwoOnusHoldingRecordsLeaveFourPlacesForOnusHoldingNone) {
    // LLIDs 1-7 of PON 1 are ONUs 1-7. ONUs 1 and 2 send six each, ONUs
    // 3-7 one each, while the DHCP thread takes none.
    for (int llid = 1; llid <= 7; ++llid) llidCfg[1][llid].state = std::uint8_t(llid);
    const auto share = dhcpDropCount(DhcpDrop::ShareExceeded), full = dhcpDropCount(DhcpDrop::QueueFull);
    for (int llid : {1, 2})
        for (int i = 0; i < 6; ++i) inject(1, llid, dhcp_frame(kUnicast, 400, -1));
    for (int llid = 3; llid <= 7; ++llid) inject(1, llid, dhcp_frame(kUnicast, 400, -1));
    flush();
    std::vector<int> onus;
    for (Bytes r; !(r = record(qelDhcpRxQueueG, SW_RX_DHCP, SWITCH_RX_BODY_MAX, 0)).empty();) onus.push_back(r[6]);
    // ONU 1 its five, ONU 2 one (the sixth place), ONUs 3-6 the last four;
    // ONU 7 finds the ten taken.
    EXPECT_EQ(onus, (std::vector<int>{1, 1, 1, 1, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dhcpDropCount(DhcpDrop::ShareExceeded), share + 1);
    EXPECT_EQ(dhcpDropCount(DhcpDrop::QueueFull), full + 5 + 1);
    for (int llid = 1; llid <= 7; ++llid) llidCfg[1][llid].state = 0;
}

TEST_P(PktTest, PacketLengthBoundedByBytesReceived) {
    // The chip claims 1400 bytes but sends 60: nothing past the 60 is read.
    inject(1, 2, eth_frame(kUnicast, 0x8809, 60), 1400);
    inject(1, 2, eth_frame(kUnicast, 0x8809, 60));
    PortPacketDesc* d = take(qel_onu_oam_msg_q);
    ASSERT_NE(d, nullptr);
    EXPECT_LE(d->length, 60);
    EXPECT_LE(d->buf[0].len, 60);
    done(d);
    while ((d = take(qel_onu_oam_msg_q, 0))) {
        EXPECT_LE(d->length, 60);
        done(d);
    }
}

TEST_P(PktTest, TransmitBuildsClassFivePacket) {
    Bytes f = eth_frame(kUnicast, 0x8809, 64);
    auto* copy = static_cast<std::uint8_t*>(std::malloc(f.size()));
    std::memcpy(copy, f.data(), f.size());
    PortPacketDesc d{};
    d.port = 3;
    d.llid = 7;
    d.length = 64;
    d.cos = 7;
    d.buf_num = 1;
    d.buf[0] = {copy, 64, 0, [](void* p) { std::free(p); }, 0};
    EXPECT_EQ(olt_pkt_tx(0, &d), 0);
    EXPECT_EQ(d.buf[0].release, nullptr);  // handed over when the frame was built
    Bytes got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        got = sim_.with_chip([](sim::Chip& c) { return c.last_port_packet(); });
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(got.size(), 9u + 64);
    EXPECT_EQ(got[0], 0);  // flag
    EXPECT_EQ(get_be16(got.data() + 2), 3);
    EXPECT_EQ(get_be16(got.data() + 4), 7);
    EXPECT_EQ(get_be16(got.data() + 6), 64);
    EXPECT_EQ(got[8], 7);
    EXPECT_EQ(std::memcmp(got.data() + 9, f.data(), 64), 0);

    EXPECT_EQ(olt_pkt_tx(0, nullptr), 2);
    PortPacketDesc none{};
    none.buf_num = 1;
    EXPECT_EQ(olt_pkt_tx(3, &none), 3);
}

INSTANTIATE_TEST_SUITE_P(Unix, PktTest, testing::Values(LinkKind::Unix), link_name);

// Frames of every short length, in buffers of exactly their size: no handler
// and no classification reads past the packet.
TEST(PktShort, HandlersNeverReadPastThePacket) {
    cs_osal_core_init();
    ASSERT_EQ(cs_mempool_init(30), 0);
    const std::uint8_t oam_head[21] = {0x01, 0x80, 0xC2, 0, 0, 0x02, 0, 1, 2, 3, 4, 5,
                                       0x88, 0x09, 0x03, 0x00, 0x50, 0xFE, 0x11, 0x11, 0x11};
    const std::uint8_t mc_head[14] = {0x01, 0x00, 0x5E, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0x81, 0x00};
    const std::vector<std::vector<std::uint8_t>> heads = {
        {std::begin(oam_head), std::end(oam_head)}, {std::begin(mc_head), std::end(mc_head)}};
    for (const auto& head : heads) {
        for (std::uint16_t len = 0; len <= 40; ++len) {
            std::vector<std::uint8_t> frame(len, 0);
            std::copy_n(head.begin(), std::min<std::size_t>(len, head.size()), frame.begin());
            PortPacketDesc d{};
            d.length = len;
            d.buf_num = 1;
            d.buf[0] = {frame.data(), len, 0, nullptr, 0};
            igmp_debug = 1;
            // The queues do not exist here: every hand-over fails and the
            // handler leaves the packet.
            EXPECT_EQ(igmp_packet_rx_handler(0, &d, 0), 0);
            EXPECT_EQ(special_packet_rx_handler(0, &d, 0), 0);
            EXPECT_EQ(oam_packet_rx_handler(0, &d, 0), 0);
            EXPECT_EQ(onu_host_packet_rx_handler(0, &d, 0), 0);
            EXPECT_EQ(oam_proc_all_oam(&d), 0);
            igmp_debug = 0;
        }
    }
}

// The simulated switch unit 0: the SDK calls' results and read-backs, and
// the frames its forwarding function lets through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Everything the model's sinks and callbacks write from its own threads, guarded by `mu`. `cv`
// wakes wait_cap.
struct Capture {
    std::mutex mu;
    std::condition_variable cv;
    std::map<int, std::vector<Bytes>> port;   // frames that left each port
    std::vector<Bytes> kernel;
    std::vector<bcm_pkt_t> rx;                // packets the callback saw
    // Copies of the first data block's bytes, so the checks never follow pkt's pointers after the
    // callback has returned.
    std::vector<Bytes> rx_data;
    std::vector<std::pair<int, int>> links;   // (port, linkstatus) told to the handler
};
// Never destroyed: the model's receive and link-scan threads may still call
// back while the process exits.
Capture& cap() {
    static Capture& c = *new Capture;
    return c;
}

// Does not notify: tests read port output straight after `send`.
void port_sink(int port, const std::uint8_t* f, std::size_t n) {
    std::lock_guard g(cap().mu);
    cap().port[port].emplace_back(f, f + n);
}
void kernel_sink(const std::uint8_t* f, std::size_t n) {
    std::lock_guard g(cap().mu);
    cap().kernel.emplace_back(f, f + n);
    cap().cv.notify_all();
}
// Reports the packet as handled when registered with a non-null cookie. Tests pass 1 or nullptr to
// choose.
bcm_rx_t rx_cb(int, bcm_pkt_t* pkt, void* cookie) {
    std::lock_guard g(cap().mu);
    cap().rx.push_back(*pkt);
    cap().rx_data.emplace_back(pkt->pkt_data[0].data, pkt->pkt_data[0].data + pkt->pkt_data[0].len);
    cap().cv.notify_all();
    return cookie ? BCM_RX_HANDLED : BCM_RX_NOT_HANDLED;
}
void link_cb(int, bcm_port_t port, bcm_port_info_t* info) {
    // Only port 24 is recorded, so link changes on other ports never enter `links`.
    if (port != 24) return;
    std::lock_guard g(cap().mu);
    cap().links.emplace_back(port, info->linkstatus);
    cap().cv.notify_all();
}

template <class Pred>
bool wait_cap(Pred p) {
    std::unique_lock g(cap().mu);
    // Waits at most 3 s. The predicate runs under cap().mu, so it may read cap() directly.
    return cap().cv.wait_for(g, std::chrono::seconds(3), p);
}

struct Mac {
    std::uint8_t b[6];
};
constexpr Mac kBcast{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Mac kBpdu{{0x01, 0x80, 0xC2, 0x00, 0x00, 0x00}};
// A locally administered unicast address with n in its last two bytes, which gives up to 65536
// distinct hosts.
Mac host(int n) { return Mac{{0x02, 0x00, 0x00, 0x00, std::uint8_t(n >> 8), std::uint8_t(n)}}; }

// Cache entry index: frames to mac go to the CPU only.
int trap_to_cpu(int index, Mac mac) {
    bcm_l2_cache_addr_t c;
    bcm_l2_cache_addr_t_init(&c);
    std::memcpy(c.mac, mac.b, 6);
    // An all-ones mask makes the entry match `mac` exactly.
    std::memset(c.mac_mask, 0xFF, 6);
    c.flags = BCM_L2_CACHE_CPU | BCM_L2_CACHE_BPDU;
    return bcm_l2_cache_set(0, index, &c, nullptr);
}

// An Ethernet frame: tagged when vid is not 0; payload zeros to 46 bytes.
Bytes eth(Mac dst, Mac src, int vid, std::uint16_t etype, Bytes payload = {}) {
    Bytes f(dst.b, dst.b + 6);
    f.insert(f.end(), src.b, src.b + 6);
    if (vid) f.insert(f.end(), {0x81, 0x00, std::uint8_t(vid >> 8), std::uint8_t(vid)});
    f.push_back(std::uint8_t(etype >> 8));
    f.push_back(std::uint8_t(etype));
    f.insert(f.end(), payload.begin(), payload.end());
    // Pads to 60 bytes, the minimum frame without FCS: 14 header bytes plus 46 zeros untagged, or
    // 18 plus 42 tagged.
    if (f.size() < 60) f.resize(60, 0);
    return f;
}

// An IPv4 UDP frame from sport to dport.
Bytes udp(Mac dst, Mac src, int sport, int dport) {
    // A 20-byte IPv4 header (0x45: version 4, 5 words) with TTL 64 and protocol 17, then the UDP
    // ports at offsets 20 and 22. Checksums stay zero.
    Bytes ip(28, 0);
    ip[0] = 0x45;
    ip[8] = 64;
    ip[9] = 17;
    put_be16(&ip[20], std::uint16_t(sport));
    put_be16(&ip[22], std::uint16_t(dport));
    return eth(dst, src, 0, 0x0800, ip);
}

class SwitchModel : public ::testing::Test {
protected:
    void SetUp() override {
        soc_sim_power_on();
        ASSERT_EQ(soc_sim_reset(0), 0);
        // The capture is cleared after the reset, so output from before the reset cannot leak into
        // this test.
        clear();
        soc_sim_port_sink_set(port_sink);
        soc_sim_kernel_sink_set(kernel_sink);
        for (int p : {17, 21, 22, 23}) soc_sim_link_set(p, true);
        // Takes ports 0–3 out of VLAN 1. A broadcast from 21 then floods only to 17, 22 and 23,
        // which is why several tests expect three ports.
        ASSERT_EQ(bcm_vlan_port_remove(0, 1, bcm_pbmp(0xF)), 0);   // as the system does
    }
    std::vector<Bytes> out(int port) {
        std::lock_guard g(cap().mu);
        return cap().port[port];
    }
    // Only ports that received frames appear, so maps can be compared whole.
    std::map<int, std::size_t> counts() {
        std::lock_guard g(cap().mu);
        std::map<int, std::size_t> c;
        for (auto& [p, v] : cap().port)
            if (!v.empty()) c[p] = v.size();
        return c;
    }
    void clear() {
        std::lock_guard g(cap().mu);
        cap().port.clear();
        cap().kernel.clear();
        cap().rx.clear();
        cap().rx_data.clear();
        cap().links.clear();
    }
    void send(int port, const Bytes& f) { soc_sim_ingress(port, f.data(), f.size()); }
};

TEST_F(SwitchModel, TableCallsReadBackAndAnswerWithTheSdkCodes) {
    EXPECT_EQ(bcm_vlan_create(0, 100), SOC_E_NONE);
    EXPECT_EQ(bcm_vlan_create(0, 100), SOC_E_EXISTS);
    bcm_pbmp_t p, u;
    EXPECT_EQ(bcm_vlan_port_get(0, 200, &p, &u), SOC_E_NOT_FOUND);
    // 0x600000 is ports 21 and 22 as members; 0x200000 is port 21 untagged.
    EXPECT_EQ(bcm_vlan_port_add(0, 100, bcm_pbmp(0x600000), bcm_pbmp(0x200000)), 0);
    ASSERT_EQ(bcm_vlan_port_get(0, 100, &p, &u), 0);
    EXPECT_EQ(p.pbits[0], 0x600000u);
    EXPECT_EQ(u.pbits[0], 0x200000u);
    // VLAN 0, port 29 and unit 1 are each rejected with their own code.
    EXPECT_EQ(bcm_vlan_create(0, 0), SOC_E_PARAM);
    EXPECT_EQ(bcm_port_stp_set(0, 29, 4), SOC_E_PORT);
    EXPECT_EQ(bcm_port_speed_get(1, 21, nullptr), SOC_E_UNIT);

    // Storm control: get reports the kind's flag only.
    ASSERT_EQ(bcm_rate_bcast_set(0, 500, BCM_RATE_BCAST, 21), 0);
    int pps = 0, flags = 0;
    ASSERT_EQ(bcm_rate_bcast_get(0, &pps, &flags, 21), 0);
    EXPECT_EQ(pps, 500);
    EXPECT_EQ(flags, BCM_RATE_BCAST);
    // Setting multicast storm control with the broadcast flag reads back flags 0, because get
    // reports only its own kind's flag.
    ASSERT_EQ(bcm_rate_mcast_set(0, 100, BCM_RATE_BCAST, 21), 0);
    ASSERT_EQ(bcm_rate_mcast_get(0, &pps, &flags, 21), 0);
    EXPECT_EQ(flags, 0);

    // Medium record: the preferred flag is the second word.
    bcm_phy_config_t cfg{};
    ASSERT_EQ(bcm_port_medium_config_get(0, 21, BCM_PORT_MEDIUM_FIBER, &cfg), 0);
    cfg.preferred = 1;
    ASSERT_EQ(bcm_port_medium_config_set(0, 21, BCM_PORT_MEDIUM_FIBER, &cfg), 0);
    bcm_phy_config_t back{};
    ASSERT_EQ(bcm_port_medium_config_get(0, 21, BCM_PORT_MEDIUM_FIBER, &back), 0);
    EXPECT_EQ(back.preferred, 1);

    // Trunks: ids from the chip info, create twice, get of an absent one.
    bcm_trunk_chip_info_t ci;
    bcm_trunk_chip_info_t_init(&ci);
    ASSERT_EQ(bcm_trunk_chip_info_get(0, &ci), 0);
    EXPECT_LE(ci.trunk_id_min, 0);
    EXPECT_GE(ci.trunk_id_max, 1);
    EXPECT_EQ(bcm_trunk_create_id(0, 1), 0);
    EXPECT_EQ(bcm_trunk_create_id(0, 1), SOC_E_EXISTS);
    bcm_trunk_add_info_t ti;
    bcm_trunk_add_info_t_init(&ti);
    // Trunk 0 was never created.
    EXPECT_EQ(bcm_trunk_get(0, 0, &ti), SOC_E_NOT_FOUND);
    EXPECT_EQ(bcm_trunk_get(0, 1, &ti), 0);
}

TEST_F(SwitchModel, McastJoinCreatesWithTheRoutersThenAddsAndTheLastPortLeaves) {
    const std::uint8_t routers[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02};
    const std::uint8_t group[6] = {0x01, 0x00, 0x5E, 0x01, 0x01, 0x01};
    bcm_pbmp_t all;
    // The first join creates the routers' entry with no other ports.
    EXPECT_EQ(bcm_mcast_join(0, routers, 1, 21, nullptr, &all), BCM_MCAST_JOIN_ADDED);
    EXPECT_EQ(all.pbits[0], 0u);
    EXPECT_EQ(bcm_mcast_join(0, group, 1, 17, nullptr, &all), BCM_MCAST_JOIN_ADDED);
    // A join to a new group returns the router ports, here bit 21, in `all`.
    EXPECT_EQ(all.pbits[0], 1u << 21);
    bcm_mcast_addr_t got;
    EXPECT_EQ(bcm_mcast_join(0, group, 1, 18, &got, nullptr), BCM_MCAST_JOIN_UPDATED);
    // A second port joining the group reports UPDATED, and the group holds 17, 18 and the router
    // port 21.
    EXPECT_EQ(got.pbmp.pbits[0], (1u << 17) | (1u << 18) | (1u << 21));
    bcm_mcast_addr_t rm;
    bcm_mcast_addr_t_init(&rm, group, 1);
    rm.pbmp = bcm_pbmp(1u << 17);
    ASSERT_EQ(bcm_mcast_port_remove(0, &rm), 0);
    ASSERT_EQ(bcm_mcast_port_get(0, group, 1, &got), 0);
    EXPECT_EQ(got.pbmp.pbits[0], (1u << 18) | (1u << 21));
    EXPECT_EQ(bcm_mcast_addr_remove(0, group, 1), 0);
    EXPECT_EQ(bcm_mcast_addr_remove(0, group, 1), SOC_E_NOT_FOUND);
    EXPECT_EQ(bcm_mcast_port_get(0, group, 1, &got), SOC_E_NOT_FOUND);
}

// Counts callback calls. The callback returns −5 on the second call and the entry's static flag,
// which is positive, otherwise. Only the negative value stops the walk.
int g_walked = 0;
int stop_at_second(int, bcm_l2_addr_t* a, void*) {
    ++g_walked;
    return g_walked == 2 ? -5 : int(a->flags & BCM_L2_STATIC);
}
// Deletes each entry from inside the walk. The walk must still finish with 0.
int delete_each(int unit, bcm_l2_addr_t* a, void*) { return bcm_l2_addr_delete(unit, a->mac, a->vid); }

TEST_F(SwitchModel, TraverseStopsAtANegativeCallbackAndAllowsDeletes) {
    g_walked = 0;
    for (int i = 0; i < 3; ++i) {
        bcm_l2_addr_t a;
        Mac m = host(i);
        bcm_l2_addr_t_init(&a, m.b, 1);
        a.port = 21;
        a.flags = BCM_L2_STATIC;
        ASSERT_EQ(bcm_l2_addr_add(0, &a), 0);
    }
    EXPECT_EQ(bcm_l2_traverse(0, stop_at_second, nullptr), -5);
    EXPECT_EQ(g_walked, 2);
    EXPECT_EQ(bcm_l2_traverse(0, delete_each, nullptr), 0);
    bcm_l2_addr_t a;
    Mac m = host(1);
    EXPECT_EQ(bcm_l2_addr_get(0, m.b, 1, &a), SOC_E_NOT_FOUND);
}

TEST_F(SwitchModel, FailHitsExactlyTheNthCallAndCallsAreCounted) {
    std::uint64_t before = soc_sim_calls("bcm_vlan_port_add");
    // The failure is armed for exactly the third call. The call count shows all four calls were
    // made.
    soc_sim_fail("bcm_vlan_port_add", SOC_E_PARAM, 3);
    ASSERT_EQ(bcm_vlan_create(0, 10), 0);
    EXPECT_EQ(bcm_vlan_port_add(0, 10, bcm_pbmp(2), bcm_pbmp(0)), 0);
    EXPECT_EQ(bcm_vlan_port_add(0, 10, bcm_pbmp(2), bcm_pbmp(0)), 0);
    EXPECT_EQ(bcm_vlan_port_add(0, 10, bcm_pbmp(2), bcm_pbmp(0)), SOC_E_PARAM);
    EXPECT_EQ(bcm_vlan_port_add(0, 10, bcm_pbmp(2), bcm_pbmp(0)), 0);
    EXPECT_EQ(soc_sim_calls("bcm_vlan_port_add") - before, 4u);
    // Without a count, the failure hits only the next call, as the second sal_alloc shows.
    soc_sim_fail("bcm_field_qualify_DstIp", SOC_E_RESOURCE);
    EXPECT_EQ(bcm_field_qualify_DstIp(0, 1, 0, 0), SOC_E_RESOURCE);
    soc_sim_fail("sal_alloc", SOC_E_MEMORY);
    EXPECT_EQ(sal_alloc(64, "args_t"), nullptr);
    void* p = sal_alloc(64, "args_t");
    EXPECT_NE(p, nullptr);
    sal_free(p);
}

TEST_F(SwitchModel, FloodsLearnsAndAgesWithinTheVlanAndItsTags) {
    // Freezes the model clock, so learning ages only when the test advances it.
    soc_sim_clock_freeze();
    // Mask 0x1F also takes port 4 out of VLAN 1.
    ASSERT_EQ(bcm_vlan_port_remove(0, 1, bcm_pbmp(0x1F)), 0);   // CPU and 1-4 out of VLAN 1
    ASSERT_EQ(bcm_vlan_create(0, 100), 0);
    ASSERT_EQ(bcm_vlan_port_add(0, 100, bcm_pbmp((1u << 21) | (1u << 22) | (1u << 23)), bcm_pbmp(1u << 22)), 0);
    send(21, eth(kBcast, host(1), 0, 0x0806));
    // Untagged, so the frame floods in VLAN 1 to 17, 22 and 23, and host(1) is learned on 21.
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{17, 1}, {22, 1}, {23, 1}}));
    clear();
    // The reply goes to the learned port only.
    send(22, eth(host(1), host(2), 0, 0x0800));
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{21, 1}}));
    clear();
    // VLAN 100 tagged in: untagged out of 22, tagged out of 23, nowhere else.
    send(21, eth(kBcast, host(3), 100, 0x0806));
    ASSERT_EQ(out(22).size(), 1u);
    // Out of 22 the tag is stripped, leaving the ether type at offset 12. Out of 23 the tag and
    // VLAN 100 remain. Port 17 is not in VLAN 100.
    EXPECT_EQ(get_be16(&out(22)[0][12]), 0x0806);
    ASSERT_EQ(out(23).size(), 1u);
    EXPECT_EQ(get_be16(&out(23)[0][12]), 0x8100);
    EXPECT_EQ(get_be16(&out(23)[0][14]) & 0x0FFF, 100);
    EXPECT_TRUE(out(17).empty());
    clear();
    // After the ageing time the learned entry is gone and the reply floods.
    soc_sim_clock_advance(301);
    send(22, eth(host(1), host(2), 0, 0x0800));
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{17, 1}, {21, 1}, {23, 1}}));
    // Down links and disabled ports send nothing.
    clear();
    soc_sim_link_set(23, false);
    ASSERT_EQ(bcm_port_enable_set(0, 17, 0), 0);
    send(22, eth(kBcast, host(2), 0, 0x0806));
    // With 23's link down and 17 disabled, only 21 gets the broadcast.
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{21, 1}}));
}

TEST_F(SwitchModel, EgressMaskDiscardAndIngressMembershipFilter) {
    // Port 21 may send only to 22, whatever the VLAN allows.
    ASSERT_EQ(bcm_port_egress_set(0, 21, 0, bcm_pbmp(1u << 22)), 0);
    send(21, eth(kBcast, host(1), 0, 0x0806));
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{22, 1}}));
    clear();
    // Port 22 discards untagged frames, so its untagged broadcast goes nowhere.
    ASSERT_EQ(bcm_port_discard_set(0, 22, BCM_PORT_DISCARD_UNTAG), 0);
    send(22, eth(kBcast, host(2), 0, 0x0806));
    EXPECT_TRUE(counts().empty());
    ASSERT_EQ(bcm_vlan_create(0, 5), 0);
    ASSERT_EQ(bcm_port_vlan_member_set(0, 22, BCM_PORT_VLAN_MEMBER_INGRESS), 0);
    // The ingress membership filter drops a VLAN 5 frame on a port outside VLAN 5.
    send(22, eth(kBcast, host(2), 5, 0x0806));    // 22 is no member of VLAN 5
    EXPECT_TRUE(counts().empty());
}

TEST_F(SwitchModel, BlockingPortSwitchesNothingYetSendsDirectedTxAndTrapsBpdus) {
    ASSERT_EQ(bcm_rx_start(0, nullptr), 0);
    ASSERT_EQ(bcm_rx_register(0, "test", rx_cb, 100, reinterpret_cast<void*>(1), BCM_RCO_F_ALL_COS), 0);
    // A blocking port neither forwards what it receives nor is sent what others flood.
    ASSERT_EQ(bcm_port_stp_set(0, 21, BCM_STG_STP_BLOCK), 0);
    send(21, eth(kBcast, host(1), 0, 0x0806));
    send(22, eth(kBcast, host(2), 0, 0x0806));
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{17, 1}, {23, 1}}));   // nothing to or from 21
    clear();

    // Without a group the reserved address goes nowhere; cache entry 1 traps it.
    Bytes bpdu = eth(kBpdu, host(9), 0, 0x0026, Bytes{0x42, 0x42, 0x03});
    send(21, bpdu);
    EXPECT_TRUE(counts().empty());
    ASSERT_EQ(trap_to_cpu(1, kBpdu), 0);
    send(21, bpdu);
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 1; }));
    EXPECT_TRUE(counts().empty());
    {
        std::lock_guard g(cap().mu);
        const bcm_pkt_t& k = cap().rx[0];
        EXPECT_EQ(k.rx_port, 21);
        EXPECT_EQ(k.vlan, 1);
        EXPECT_EQ(k.rx_untagged, 1);
        // The CPU copy gets 4 tag bytes and 4 FCS bytes: 60 + 4 + 4 = 68.
        EXPECT_EQ(k.pkt_len, 60 + 4 + 4);   // tag added, FCS appended
        EXPECT_EQ(get_be16(&cap().rx_data[0][12]), 0x8100);
    }

    // A directed transmit leaves the blocking port, untagged as asked, padded.
    bcm_pkt_t* pkt = nullptr;
    ASSERT_EQ(bcm_pkt_alloc(0, 24, BCM_TX_CRC_APPEND, &pkt), 0);
    Bytes loop = eth(kBcast, host(5), 7, 0x8400);
    // Only the first 24 bytes of the tagged frame are copied in: addresses, tag, ether type and 6
    // payload bytes.
    std::memcpy(pkt->pkt_data[0].data, loop.data(), 24);
    pkt->tx_pbmp = bcm_pbmp((1u << 21) | (1u << 22));
    pkt->tx_upbmp = bcm_pbmp(1u << 22);
    ASSERT_EQ(bcm_tx(0, pkt, nullptr), 0);
    ASSERT_EQ(bcm_pkt_free(0, pkt), 0);
    ASSERT_EQ(out(21).size(), 1u);
    // A directed transmit ignores the blocking state. Out of 21 the frame keeps its tag and is
    // padded to 60. Out of 22 it goes untagged, as tx_upbmp asks, so 0x8400 sits at offset 12.
    EXPECT_EQ(out(21)[0].size(), 60u);
    EXPECT_EQ(get_be16(&out(21)[0][12]), 0x8100);
    ASSERT_EQ(out(22).size(), 1u);
    EXPECT_EQ(get_be16(&out(22)[0][12]), 0x8400);
}

TEST_F(SwitchModel, TransmitWithoutPortsSwitchesAsFromTheCpuAndInsertsTheTag) {
    ASSERT_EQ(bcm_vlan_create(0, 30), 0);
    ASSERT_EQ(bcm_vlan_port_add(0, 30, bcm_pbmp((1u << 21) | (1u << 22)), bcm_pbmp(1u << 21)), 0);
    bcm_pkt_t* pkt = nullptr;
    ASSERT_EQ(bcm_pkt_alloc(0, 46, BCM_TX_CRC_ALLOC, &pkt), 0);
    Bytes f = eth(kBcast, host(1), 0, 0x0800);
    std::memcpy(pkt->pkt_data[0].data, f.data(), 46);
    // NO_VTAG tells the model the data has no tag. The tag to insert is taken from _vtag, here
    // VLAN 30.
    pkt->flags |= BCM_PKT_F_NO_VTAG;
    put_be16(pkt->_vtag, 0x8100);
    put_be16(pkt->_vtag + 2, 30);
    ASSERT_EQ(bcm_tx(0, pkt, nullptr), 0);
    bcm_pkt_free(0, pkt);
    // No ports are given, so the frame is switched in VLAN 30: untagged out of 21 and tagged 30
    // out of 22.
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{21, 1}, {22, 1}}));
    EXPECT_EQ(get_be16(&out(21)[0][12]), 0x0800);
    EXPECT_EQ(get_be16(&out(22)[0][12]), 0x8100);
    EXPECT_EQ(get_be16(&out(22)[0][14]), 30);
}

TEST_F(SwitchModel, FieldEntriesFirstMatchPerGroupByPriorityThenCreation) {
    ASSERT_EQ(bcm_field_init(0), 0);
    bcm_field_qset_t q;
    bcm_field_qset_t_init(&q);
    BCM_FIELD_QSET_ADD(q, bcmFieldQualifyEtherType);
    bcm_field_group_t g1, g2;
    ASSERT_EQ(bcm_field_group_create(0, q, 0, &g1), 0);
    ASSERT_EQ(bcm_field_group_create(0, q, 0, &g2), 0);
    auto entry = [&](bcm_field_group_t g, int prio, bcm_field_action_t act) {
        bcm_field_entry_t e;
        EXPECT_EQ(bcm_field_entry_create(0, g, &e), 0);
        EXPECT_EQ(bcm_field_qualify_EtherType(0, e, 0x8400, 0xFFFF), 0);
        EXPECT_EQ(bcm_field_action_add(0, e, act, 0, 0), 0);
        EXPECT_EQ(bcm_field_entry_prio_set(0, e, prio), 0);
        EXPECT_EQ(bcm_field_entry_install(0, e), 0);
        return e;
    };
    // Group 1: the first entry of priority 2 wins over a later one of the same
    // priority (a copy) and an earlier one of lower priority.
    entry(g1, 1, bcmFieldActionCopyToCpu);
    // In group 1 this first priority-2 entry wins over the later one of equal priority and the
    // earlier one of priority 1, so frames are dropped.
    bcm_field_entry_t drop = entry(g1, 2, bcmFieldActionDrop);
    entry(g1, 2, bcmFieldActionCopyToCpu);
    ASSERT_EQ(bcm_rx_start(0, nullptr), 0);
    ASSERT_EQ(bcm_rx_register(0, "test", rx_cb, 100, nullptr, 0), 0);
    send(21, eth(kBcast, host(1), 0, 0x8400));
    EXPECT_TRUE(counts().empty());
    // Group 2 acts too: its copy reaches the CPU while group 1 drops.
    entry(g2, 0, bcmFieldActionCopyToCpu);
    send(21, eth(kBcast, host(1), 0, 0x8400));
    // Group 2's copy acts beside group 1's drop. The frame reaches the CPU but no port.
    EXPECT_TRUE(counts().empty());
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 1; }));
    ASSERT_EQ(bcm_field_entry_destroy(0, drop), 0);
    send(21, eth(kBcast, host(1), 0, 0x8400));
    // With the drop gone, the later priority-2 copy wins: the frame switches and is also copied.
    EXPECT_FALSE(counts().empty());
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 2; }));
    // Other ether types pass.
    clear();
    send(21, eth(kBcast, host(1), 0, 0x0806));
    EXPECT_EQ(counts().size(), 3u);
}

TEST_F(SwitchModel, InPortsMatchesTheReceivePortAmongTheMask) {
    ASSERT_EQ(bcm_field_init(0), 0);
    bcm_field_qset_t q;
    bcm_field_qset_t_init(&q);
    bcm_field_group_t g;
    ASSERT_EQ(bcm_field_group_create(0, q, 0, &g), 0);
    bcm_field_entry_t e;
    ASSERT_EQ(bcm_field_entry_create(0, g, &e), 0);
    // The data bits are ports 21 and 22. The mask covers ports 0–24.
    ASSERT_EQ(bcm_field_qualify_InPorts(0, e, bcm_pbmp((1u << 21) | (1u << 22)), bcm_pbmp(0x1FFFFFF)), 0);
    ASSERT_EQ(bcm_field_action_add(0, e, bcmFieldActionDrop, 0, 0), 0);
    ASSERT_EQ(bcm_field_entry_install(0, e), 0);
    send(21, eth(kBcast, host(1), 0, 0x0806));
    send(22, eth(kBcast, host(2), 0, 0x0806));
    EXPECT_TRUE(counts().empty());
    send(23, eth(kBcast, host(3), 0, 0x0806));
    // From 23 the rule does not match, so the broadcast reaches 17, 21 and 22.
    EXPECT_EQ(counts().size(), 3u);
}

TEST_F(SwitchModel, DhcpControlsTrapToTheCpuAndStopSwitching) {
    ASSERT_EQ(bcm_rx_start(0, nullptr), 0);
    ASSERT_EQ(bcm_rx_register(0, "test", rx_cb, 100, reinterpret_cast<void*>(1), 0), 0);
    send(21, udp(kBcast, host(1), 68, 67));
    EXPECT_EQ(counts().size(), 3u);
    clear();
    // Both controls together send DHCP to the CPU and stop it being switched.
    ASSERT_EQ(bcm_switch_control_set(0, bcmSwitchDhcpPktToCpu, 1), 0);
    ASSERT_EQ(bcm_switch_control_set(0, bcmSwitchDhcpPktDrop, 1), 0);
    send(21, udp(kBcast, host(1), 68, 67));
    EXPECT_TRUE(counts().empty());
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 1; }));
    // Other UDP still switches.
    send(21, udp(kBcast, host(1), 1000, 53));
    EXPECT_EQ(counts().size(), 3u);
}

// A callback still running when the unit powers on (its thread kept from a
// CPU past any time bound) ends before the power-on returns, so nothing of
// the earlier run reaches what the next one captures.
std::atomic<bool> g_slow_started{false}, g_slow_done{false};
bcm_rx_t slow_cb(int, bcm_pkt_t*, void*) {
    g_slow_started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    g_slow_done = true;
    return BCM_RX_HANDLED;
}

TEST_F(SwitchModel, PowerOnWaitsForTheCallbackAPacketIsIn) {
    ASSERT_EQ(bcm_rx_start(0, nullptr), 0);
    ASSERT_EQ(bcm_rx_register(0, "slow", slow_cb, 100, nullptr, 0), 0);
    ASSERT_EQ(bcm_switch_control_set(0, bcmSwitchDhcpPktToCpu, 1), 0);
    send(21, udp(kBcast, host(1), 68, 67));
    while (!g_slow_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    soc_sim_power_on();
    // Must already be true: power-on returned only after the 2.5 s callback ended.
    EXPECT_TRUE(g_slow_done);
}

TEST_F(SwitchModel, KernelFiltersPickKernelUserOrBothInPriorityOrder) {
    bcm_knet_netif_t n;
    bcm_knet_netif_t_init(&n);
    // The netif that gets kernel-bound frames, found later through n.id.
    n.type = BCM_KNET_NETIF_T_TX_CPU_INGRESS;
    std::strcpy(n.name, "eth1");
    ASSERT_EQ(bcm_knet_netif_create(0, &n), 0);
    auto filter = [&](int prio, int off, std::uint8_t v, int dest, int mirror) {
        bcm_knet_filter_t f;
        bcm_knet_filter_t_init(&f);
        f.type = BCM_KNET_FILTER_T_RX_PKT;
        f.priority = prio;
        f.dest_type = dest;
        f.dest_id = dest == BCM_KNET_DEST_T_NETIF ? n.id : 0;
        f.mirror_type = mirror;
        f.match_flags = BCM_KNET_FILTER_M_RAW;
        // Matches one raw byte at `off`: raw_size reaches it, and a 0xFF mask compares it exactly.
        f.raw_size = off + 1;
        f.m_raw_data[off] = v;
        f.m_raw_mask[off] = 0xFF;
        EXPECT_EQ(bcm_knet_filter_create(0, &f), 0);
        return f.id;
    };
    // Byte 17 is the low ether-type byte behind the tag.
    filter(1, 17, 0x06, BCM_KNET_DEST_T_BCM_RX_API, 0);        // ARP to user, tried second
    // Priority 0 is tried before priority 1, so ARP goes to the kernel rather than to the user
    // callback.
    int first = filter(0, 17, 0x06, BCM_KNET_DEST_T_NETIF, 0);  // ARP to the kernel, tried first
    filter(1, 17, 0x00, BCM_KNET_DEST_T_NETIF, BCM_KNET_DEST_T_BCM_RX_API);   // IPv4 to both
    ASSERT_EQ(bcm_rx_start(0, nullptr), 0);
    ASSERT_EQ(bcm_rx_register(0, "test", rx_cb, 100, reinterpret_cast<void*>(1), 0), 0);
    Mac sys = host(100);
    ASSERT_EQ(trap_to_cpu(0, sys), 0);

    send(21, eth(sys, host(1), 0, 0x0806));
    ASSERT_TRUE(wait_cap([] { return cap().kernel.size() == 1; }));
    // The kernel gets the frame tagged with port 21's VLAN 1 and without FCS: 60 + 4 = 64 bytes.
    EXPECT_EQ(get_be16(&cap().kernel[0][14]), 1);   // tagged with the port's VLAN, no FCS
    EXPECT_EQ(cap().kernel[0].size(), 64u);
    ASSERT_EQ(bcm_knet_filter_destroy(0, first), 0);
    send(21, eth(sys, host(1), 0, 0x0806));
    // With the kernel filter destroyed, ARP falls through to the priority-1 filter and reaches the
    // callback.
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 1; }));
    send(21, eth(sys, host(1), 0, 0x0800));
    // The IPv4 filter mirrors to the user API, so the frame reaches both the kernel and the
    // callback.
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 2 && cap().kernel.size() == 2; }));
    EXPECT_TRUE(counts().empty());
}

TEST_F(SwitchModel, ReceiveRateOfRxStartOnTheModelClock) {
    soc_sim_clock_freeze();
    bcm_rx_cfg_t cfg;
    bcm_rx_cfg_init(&cfg);
    cfg.global_pps = 1000;
    cfg.max_burst = 100;
    cfg.chan_cfg[1].chains = 4;
    ASSERT_EQ(bcm_rx_start(0, &cfg), 0);
    // Starting again while receive runs is refused with BUSY.
    EXPECT_EQ(bcm_rx_start(0, &cfg), SOC_E_BUSY);
    std::uint32_t chans = 0;
    ASSERT_EQ(bcm_rx_channels_running(0, &chans), 0);
    EXPECT_EQ(chans, 2u);
    ASSERT_EQ(bcm_rx_register(0, "test", rx_cb, 100, reinterpret_cast<void*>(1), 0), 0);
    ASSERT_EQ(bcm_switch_control_set(0, bcmSwitchDhcpPktToCpu, 1), 0);
    for (int i = 0; i < 150; ++i) send(21, udp(kBcast, host(i), 68, 67));
    // The 100-packet burst passes. The other 50 are dropped while the clock is frozen.
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 100; }));
    // At 1000 pps, 0.0505 s adds 50.5 tokens, so exactly 50 more pass.
    soc_sim_clock_advance(0.0505);   // 50 more (a little over: the clock is a double)
    for (int i = 0; i < 150; ++i) send(21, udp(kBcast, host(i), 68, 67));
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 150; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Real time does not refill a frozen clock, so nothing more arrives in 50 ms.
    EXPECT_EQ(cap().rx.size(), 150u);
}

// Each CPU queue has its own rate: a flood in queue 0 leaves queue 7 (named
// by the cache entry or a rule) its own share. A frame's priority tag picks
// no queue.
TEST_F(SwitchModel, CpuQueuesHaveTheirOwnRates) {
    soc_sim_clock_freeze();
    ASSERT_EQ(bcm_rx_start(0, nullptr), 0);   // no all-queue rate
    ASSERT_EQ(bcm_rx_register(0, "test", rx_cb, 100, reinterpret_cast<void*>(1), 0), 0);
    ASSERT_EQ(bcm_switch_control_set(0, bcmSwitchDhcpPktToCpu, 1), 0);
    // One rate for every queue. Queue 0 gets a burst of 10 and queue 7 a burst of 8.
    ASSERT_EQ(bcm_rx_cos_rate_set(0, BCM_RX_COS_ALL, 1000), 0);
    ASSERT_EQ(bcm_rx_cos_burst_set(0, 0, 10), 0);
    ASSERT_EQ(bcm_rx_cos_burst_set(0, 7, 8), 0);
    int v = -1;
    EXPECT_EQ(bcm_rx_cos_rate_get(0, 3, &v), 0);
    EXPECT_EQ(v, 1000);
    EXPECT_EQ(bcm_rx_cos_burst_get(0, 7, &v), 0);
    EXPECT_EQ(v, 8);
    // Queues −2 and 8 are out of range, and so is a negative rate.
    for (int bad : {-2, 8}) EXPECT_EQ(bcm_rx_cos_rate_set(0, bad, 1), SOC_E_PARAM) << bad;
    EXPECT_EQ(bcm_rx_cos_rate_set(0, 0, -1), SOC_E_PARAM);
    EXPECT_EQ(bcm_rx_cos_burst_get(0, 8, &v), SOC_E_PARAM);

    bcm_l2_cache_addr_t c;
    bcm_l2_cache_addr_t_init(&c);
    std::memcpy(c.mac, kBpdu.b, 6);
    std::memset(c.mac_mask, 0xFF, 6);
    c.flags = BCM_L2_CACHE_CPU | BCM_L2_CACHE_BPDU | BCM_L2_CACHE_SETPRI;
    c.prio = 7;
    ASSERT_EQ(bcm_l2_cache_set(0, 1, &c, nullptr), 0);
    ASSERT_EQ(bcm_field_init(0), 0);
    bcm_field_qset_t q;
    bcm_field_qset_t_init(&q);
    BCM_FIELD_QSET_ADD(q, bcmFieldQualifyEtherType);
    bcm_field_group_t g;
    ASSERT_EQ(bcm_field_group_create(0, q, 0, &g), 0);
    bcm_field_entry_t e;
    ASSERT_EQ(bcm_field_entry_create(0, g, &e), 0);
    ASSERT_EQ(bcm_field_qualify_EtherType(0, e, 0x8400, 0xFFFF), 0);
    ASSERT_EQ(bcm_field_action_add(0, e, bcmFieldActionCopyToCpu, 0, 0), 0);
    ASSERT_EQ(bcm_field_action_add(0, e, bcmFieldActionCosQCpuNew, 7, 0), 0);
    ASSERT_EQ(bcm_field_entry_install(0, e), 0);

    for (int i = 0; i < 50; ++i) {
        send(21, udp(kBcast, host(i), 68, 67));
        Bytes tagged = udp(kBcast, host(i), 68, 67);   // priority 7, VLAN 1
        // TCI 0xE001 is priority 7, VLAN 1. The priority still leaves the frame in queue 0.
        tagged.insert(tagged.begin() + 12, {0x81, 0x00, 0xE0, 0x01});
        send(21, tagged);
    }
    for (int i = 0; i < 4; ++i) {
        send(21, eth(kBpdu, host(i), 0, 0x0027));
        send(21, eth(kBcast, host(i), 0, 0x8400));
    }
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 18; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard l(cap().mu);
    EXPECT_EQ(cap().rx.size(), 18u);
    int by_cos[BCM_RX_COS] = {};
    // 100 DHCP frames fall in queue 0, and its burst passes 10. The 4 BPDUs (cache priority) and 4
    // frames of type 0x8400 (rule) fall in queue 7, and its burst passes all 8.
    for (const bcm_pkt_t& p : cap().rx) ++by_cos[p.cos % BCM_RX_COS];
    EXPECT_EQ(by_cos[0], 10);
    // 100 − 10 = 90 frames were dropped, all received on port 21.
    EXPECT_EQ(by_cos[7], 8);
    // The dropped ones are counted by the port they came in on.
    EXPECT_NE(soc_sim_dump("rx").find("rx dropped 21=90\n"), std::string::npos) << soc_sim_dump("rx");
}

TEST_F(SwitchModel, TrunkMembersCarryFlowsByTheCriterionAndReportTheTrunk) {
    ASSERT_EQ(bcm_trunk_create_id(0, 0), 0);
    bcm_trunk_add_info_t t;
    bcm_trunk_add_info_t_init(&t);
    t.num_ports = 2;
    t.tp[0] = 21;
    t.tp[1] = 22;
    // The member is chosen by source and destination MAC, so distinct sources spread across 21 and
    // 22.
    t.psc = BCM_TRUNK_PSC_SRCDSTMAC;
    ASSERT_EQ(bcm_trunk_set(0, 0, &t), 0);
    for (int i = 0; i < 1000; ++i) send(17, eth(kBcast, host(i), 0, 0x0806));
    auto c = counts();
    // Each broadcast leaves by exactly one member, and both members carry a fair share. Port 23,
    // outside the trunk, gets every frame.
    EXPECT_EQ(c[21] + c[22], 1000u);
    EXPECT_GT(c[21], 300u);
    EXPECT_GT(c[22], 300u);
    EXPECT_EQ(c[23], 1000u);
    // Nothing goes back into the trunk a frame came from.
    clear();
    send(21, eth(kBcast, host(5000), 0, 0x0806));
    // From member 21 the flood skips 22, the other member, and reaches 17 and 23.
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{17, 1}, {23, 1}}));
    // A port of another trunk is refused.
    ASSERT_EQ(bcm_trunk_create_id(0, 1), 0);
    // Trunk 1 may not take ports already in trunk 0.
    EXPECT_EQ(bcm_trunk_set(0, 1, &t), SOC_E_CONFIG);
    // Received on a member: the port's top bit and the trunk id.
    ASSERT_EQ(bcm_rx_start(0, nullptr), 0);
    ASSERT_EQ(bcm_rx_register(0, "test", rx_cb, 100, reinterpret_cast<void*>(1), 0), 0);
    ASSERT_EQ(trap_to_cpu(1, kBpdu), 0);
    send(22, eth(kBpdu, host(1), 0, 0x0026));
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 1; }));
    // A frame received on a member reports the port with 0x80 added, the source trunk id and the
    // trunk flag.
    EXPECT_EQ(cap().rx[0].rx_port, 22 | 0x80);
    EXPECT_EQ(cap().rx[0].src_trunk, 0);
    EXPECT_TRUE(cap().rx[0].flags & BCM_PKT_F_TRUNK);
}

TEST_F(SwitchModel, StormControlLimitsBroadcastOnTheModelClock) {
    soc_sim_clock_freeze();
    ASSERT_EQ(bcm_rate_bcast_set(0, 10, BCM_RATE_BCAST, 21), 0);
    for (int i = 0; i < 30; ++i) send(21, eth(kBcast, host(1), 0, 0x0806));
    // At 10 broadcasts per second on port 21, 10 of 30 pass. One model second later, 10 more pass.
    EXPECT_EQ(out(22).size(), 10u);
    soc_sim_clock_advance(1);
    for (int i = 0; i < 30; ++i) send(21, eth(kBcast, host(1), 0, 0x0806));
    EXPECT_EQ(out(22).size(), 20u);
    // Unicast to a known port is not storm traffic.
    send(22, eth(kBcast, host(2), 0, 0x0806));
    for (int i = 0; i < 30; ++i) send(21, eth(host(2), host(1), 0, 0x0800));
    // Known unicast is not limited: all 30 pass, 20 + 30 = 50.
    EXPECT_EQ(out(22).size(), 50u);
}

TEST_F(SwitchModel, IgmpSnoopingTrapsReportsAndReservedGroupsByControl) {
    ASSERT_EQ(bcm_rx_start(0, nullptr), 0);
    ASSERT_EQ(bcm_rx_register(0, "test", rx_cb, 100, reinterpret_cast<void*>(1), 0), 0);
    auto igmp = [](std::uint8_t type, std::uint32_t dip) {
        Bytes ip(28, 0);
        ip[0] = 0x45;
        // Protocol 2, the destination IP at offset 16 and the IGMP type at 20. The MAC carries the
        // group's low 23 bits.
        ip[9] = 2;
        put_be32(&ip[16], dip);
        ip[20] = type;
        Mac dst{{0x01, 0x00, 0x5E, std::uint8_t(dip >> 16 & 0x7F), std::uint8_t(dip >> 8), std::uint8_t(dip)}};
        return eth(dst, host(1), 0, 0x0800, ip);
    };
    ASSERT_EQ(bcm_igmp_snooping_enable_set(0, 1), 0);
    ASSERT_EQ(bcm_switch_control_set(0, bcmSwitchIgmpReportLeaveDrop, 1), 0);
    ASSERT_EQ(bcm_switch_control_set(0, bcmSwitchV4ResvdMcPktDrop, 1), 0);
    send(17, igmp(0x16, 0xEF010101));   // report: to the CPU only
    send(21, igmp(0x11, 0xE0000001));   // query to 224.0.0.1: to the CPU only
    ASSERT_TRUE(wait_cap([] { return cap().rx.size() == 2; }));
    EXPECT_TRUE(counts().empty());
    // Unknown groups flood unless the VLAN drops them; known groups go to members.
    Bytes data = eth(Mac{{0x01, 0x00, 0x5E, 0x01, 0x01, 0x01}}, host(2), 0, 0x0800);
    send(21, data);
    // A group with no entry floods to the three VLAN 1 ports.
    EXPECT_EQ(counts().size(), 3u);
    clear();
    ASSERT_EQ(bcm_vlan_mcast_flood_set(0, 1, BCM_VLAN_MCAST_FLOOD_NONE), 0);
    send(21, data);
    EXPECT_TRUE(counts().empty());
    const std::uint8_t g[6] = {0x01, 0x00, 0x5E, 0x01, 0x01, 0x01};
    ASSERT_EQ(bcm_mcast_join(0, g, 1, 17, nullptr, nullptr), BCM_MCAST_JOIN_ADDED);
    send(21, data);
    // After the join, only member 17 gets the group's traffic.
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{17, 1}}));
}

TEST_F(SwitchModel, LinkScanTellsTheHandlerOutsideTheLockAndStopsWhenDisabled) {
    ASSERT_EQ(bcm_linkscan_register(0, link_cb), 0);
    // A second registration of the same handler is refused with EXISTS.
    EXPECT_EQ(bcm_linkscan_register(0, link_cb), SOC_E_EXISTS);
    soc_sim_link_set(24, true);
    ASSERT_TRUE(wait_cap([] { return !cap().links.empty(); }));
    EXPECT_EQ(cap().links.back(), std::make_pair(24, 1));
    int up = 0;
    ASSERT_EQ(bcm_port_link_status_get(0, 24, &up), 0);
    EXPECT_EQ(up, 1);
    // With scanning off, the link going down is not reported within 300 ms. Once scanning is on
    // again, it is.
    ASSERT_EQ(bcm_linkscan_enable_set(0, 0), 0);
    soc_sim_link_set(24, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(cap().links.size(), 1u);
    ASSERT_EQ(bcm_linkscan_enable_set(0, 250000), 0);
    ASSERT_TRUE(wait_cap([] { return cap().links.size() == 2; }));
    EXPECT_EQ(cap().links.back(), std::make_pair(24, 0));
}

TEST_F(SwitchModel, CountersByIdAndTheShellReportWithRates) {
    soc_sim_clock_freeze();
    for (int i = 0; i < 3; ++i) send(21, eth(kBcast, host(1), 0, 0x0806));
    std::uint64_t v = 0;
    ASSERT_EQ(bcm_stat_get(0, 21, snmpIfInOctets, &v), 0);
    // Three 60-byte frames count as 64 bytes each with FCS: 3 × 64 = 192 octets.
    EXPECT_EQ(v, 3u * 64);
    ASSERT_EQ(bcm_stat_get(0, 21, snmpEtherStatsBroadcastPkts, &v), 0);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(bcm_stat_get(0, 22, snmpIfOutBroadcastPkts, &v), 0);
    EXPECT_EQ(v, 3u);
    // The first report sets the base from which the next one computes rates.
    soc_sim_counter_report(21);
    ASSERT_EQ(soc_sim_counter_set(21, snmpIfInOctets, 3u * 64 + 1500), 0);
    soc_sim_clock_advance(1);
    std::string r = soc_sim_counter_report(21);
    EXPECT_NE(r.find("GRBYT.ge20"), std::string::npos) << r;
    // 1500 octets added over one model second show as 1,500/s.
    EXPECT_NE(r.find("1,500/s\n"), std::string::npos) << r;
    EXPECT_EQ(r.rfind("GRPKT", 0), 0u);
    // Clearing zeros the port's counters.
    ASSERT_EQ(bcm_stat_clear(0, 21), 0);
    ASSERT_EQ(bcm_stat_get(0, 21, snmpIfInOctets, &v), 0);
    EXPECT_EQ(v, 0u);
}

TEST_F(SwitchModel, MirrorsToTheDestinationAndRateLimitsOnTheModelClock) {
    soc_sim_clock_freeze();
    ASSERT_EQ(bcm_mirror_mode_set(0, BCM_MIRROR_L2), 0);
    // Port 23 is the destination for both directions. It is not mirrored itself; port 21 is
    // mirrored on ingress.
    ASSERT_EQ(bcm_mirror_port_set(0, 23, -1, 23, BCM_MIRROR_PORT_INGRESS | BCM_MIRROR_PORT_EGRESS), 0);
    ASSERT_EQ(bcm_mirror_ingress_set(0, 23, 0), 0);
    ASSERT_EQ(bcm_mirror_egress_set(0, 23, 0), 0);
    ASSERT_EQ(bcm_mirror_ingress_set(0, 21, 1), 0);
    ASSERT_EQ(bcm_port_egress_set(0, 21, 0, bcm_pbmp(1u << 22)), 0);
    send(21, eth(kBcast, host(1), 0, 0x0806));
    // The egress mask limits 21 to 22, yet the mirror copy still reaches 23.
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{22, 1}, {23, 1}}));
    // mirror_init turns mirroring off again.
    ASSERT_EQ(bcm_mirror_init(0), 0);
    clear();
    send(21, eth(kBcast, host(1), 0, 0x0806));
    EXPECT_EQ(counts(), (std::map<int, std::size_t>{{22, 1}}));
    // Ingress limit 64 kbit/s with an 8 kbit burst: 15 frames of 64 bytes pass, then
    // 125 more per model second.
    ASSERT_EQ(bcm_port_rate_ingress_set(0, 21, 64, 8), 0);
    std::uint32_t kbps = 0, burst = 0;
    ASSERT_EQ(bcm_port_rate_ingress_get(0, 21, &kbps, &burst), 0);
    EXPECT_EQ(std::make_pair(kbps, burst), std::make_pair(64u, 8u));
    clear();
    for (int i = 0; i < 40; ++i) send(21, eth(kBcast, host(1), 0, 0x0806));
    // Each 64-byte frame is 512 bits. An 8000-bit burst passes 15 frames, and 64000 bits per
    // second is 125 frames per second.
    EXPECT_EQ(out(22).size(), 15u);
    soc_sim_clock_advance(0.08);
    for (int i = 0; i < 40; ++i) send(21, eth(kBcast, host(1), 0, 0x0806));
    // 0.08 model seconds × 125 = 10 more frames.
    EXPECT_EQ(out(22).size(), 15u + 10u);
}

TEST_F(SwitchModel, CablesReflectAndPatch) {
    // 23 and 24 form VLAN 200 of their own; a cable joins 22 and 23.
    soc_sim_link_set(24, true);
    ASSERT_EQ(bcm_vlan_port_remove(0, 1, bcm_pbmp((1u << 23) | (1u << 24))), 0);
    ASSERT_EQ(bcm_vlan_create(0, 200), 0);
    ASSERT_EQ(bcm_vlan_port_add(0, 200, bcm_pbmp((1u << 23) | (1u << 24)), bcm_pbmp((1u << 23) | (1u << 24))), 0);
    ASSERT_EQ(bcm_port_untagged_vlan_set(0, 23, 200), 0);
    ASSERT_EQ(bcm_port_untagged_vlan_set(0, 24, 200), 0);
    // A cable from 22 to 23: what leaves one port enters the other.
    ASSERT_EQ(soc_sim_patch(22, 23), 0);
    EXPECT_NE(soc_sim_dump("cable").find("patch 22 23"), std::string::npos);
    send(21, eth(kBcast, host(1), 0, 0x0806));
    ASSERT_TRUE(wait_cap([] { return cap().port[24].size() == 1; }));
    // From 21 the broadcast leaves 22, enters 23 through the cable and floods in VLAN 200 to 24.
    EXPECT_EQ(out(22).size(), 1u);
    // Reflected at 24, the frame comes back through 23, the cable and 22 to 21.
    ASSERT_EQ(soc_sim_reflect(24, true), 0);
    send(17, eth(kBcast, host(2), 0, 0x0806));
    // Port 17's broadcast leaves 21 directly. Through 22, the cable, 23 and the reflection at 24,
    // it comes back into 22 and reaches 21 a second time.
    ASSERT_TRUE(wait_cap([] { return cap().port[21].size() == 2; }));
    ASSERT_EQ(soc_sim_patch(22, -1), 0);
    // Patching to −1 removes the cable, and the dump lists no patch.
    EXPECT_EQ(soc_sim_dump("cable").find("patch"), std::string::npos);
}

}  // namespace

// ---- The kernel side on TAP devices, in a network namespace of its own ----

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/switchsdk/wire.h"

namespace {

bool if_up(const char* name) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name);
    // Reads the current flags and adds UP. Returns false if either ioctl fails.
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    ::close(s);
    return ok;
}

int packet_socket(const char* name) {
    int s = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    sockaddr_ll a{};
    a.sll_family = AF_PACKET;
    a.sll_protocol = htons(ETH_P_ALL);
    a.sll_ifindex = int(if_nametoindex(name));
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    // A 2 s receive timeout keeps the reading loop from blocking forever.
    timeval tv{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
}

TEST_F(SwitchModel, AsRootEth1IsATapAndVconfigMakesVlanTaps) {
    // Runs only as root in a new network namespace, so the taps it makes are private to it.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "needs root and a network namespace";
    soc_kernel_start(false);
    ASSERT_NE(if_nametoindex("eth1"), 0u);
    std::string out;
    // VLAN 5000 is above 4095 and is refused.
    EXPECT_NE(host_run_netcfg({"vconfig", "add", "eth1", "5000"}, &out), 0);
    ASSERT_EQ(host_run_netcfg({"vconfig", "add", "eth1", "100", "2>/dev/null"}, &out), 0) << out;
    ASSERT_NE(if_nametoindex("eth1.100"), 0u);
    ASSERT_TRUE(if_up("eth1.100"));
    int ps = packet_socket("eth1.100");
    ASSERT_GE(ps, 0);

    // VLAN 100 frames for the kernel arrive on eth1.100 without their tag.
    ASSERT_EQ(bcm_vlan_create(0, 100), 0);
    ASSERT_EQ(bcm_vlan_port_add(0, 100, bcm_pbmp((1u << 21) | (1u << 22)), bcm_pbmp(0)), 0);
    bcm_knet_netif_t n;
    bcm_knet_netif_t_init(&n);
    n.type = BCM_KNET_NETIF_T_TX_CPU_INGRESS;
    ASSERT_EQ(bcm_knet_netif_create(0, &n), 0);
    bcm_knet_filter_t f;
    bcm_knet_filter_t_init(&f);
    f.type = BCM_KNET_FILTER_T_RX_PKT;
    f.dest_type = BCM_KNET_DEST_T_NETIF;
    f.dest_id = n.id;
    // With no match fields, this filter sends every CPU-bound frame to the kernel.
    ASSERT_EQ(bcm_knet_filter_create(0, &f), 0);   // everything for the CPU to the kernel
    Mac sys = host(100);
    ASSERT_EQ(trap_to_cpu(0, sys), 0);
    send(21, eth(sys, host(1), 100, 0x0806));
    bool arp = false;
    for (int i = 0; i < 20 && !arp; ++i) {   // the kernel's own frames pass too
        std::uint8_t b[2048];
        sockaddr_ll from{};
        socklen_t len = sizeof from;
        ssize_t got = ::recvfrom(ps, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (got <= 0) break;
        // Skips the kernel's own outgoing frames and anything that is not ARP. The tag is gone, so
        // the type sits at offset 12.
        arp = got > 14 && from.sll_pkttype != PACKET_OUTGOING && get_be16(b + 12) == 0x0806;
    }
    EXPECT_TRUE(arp);

    // What the kernel sends on eth1.100 enters from the CPU tagged 100.
    Bytes reply = eth(host(1), sys, 0, 0x0806);
    ASSERT_EQ(::send(ps, reply.data(), reply.size(), 0), ssize_t(reply.size()));
    ASSERT_TRUE(wait_cap([] {
        for (const auto& f : cap().port[21])
            if (get_be16(&f[16]) == 0x0806 && (get_be16(&f[14]) & 0x0FFF) == 100) return true;
        return false;
    }));
    EXPECT_EQ(host_run_netcfg({"vconfig", "rem", "eth1.100"}, &out), 0);
    ::close(ps);
    // Polls for up to 1 s. The interface goes only after its reader closes.
    for (int i = 0; i < 100 && if_nametoindex("eth1.100"); ++i)   // gone once the reader lets it go
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(if_nametoindex("eth1.100"), 0u);
}

}  // namespace

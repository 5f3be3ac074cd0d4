// RSTP over the simulated switch, with the one-second tick and the timer
// task's work stepped by the test: setters, timers, BPDU parsing and
// building, role selection with peers played as received BPDU records, port
// states in the switch and flooding while RSTP is off.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <sys/msg.h>
#include <tuple>
#include <vector>

#include "chip/pon_pkt.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "switch/cpu_path.h"
#include "switch/init_steps.h"
#include "switch/rstp.h"
#include "switch/rstp_bpdu.h"
#include "switch/rstp_internal.h"
#include "switch/swcfg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::mutex g_lock;
std::vector<std::pair<int, Bytes>> g_sent;

void sink(int port, const std::uint8_t* f, std::size_t n) {
    std::lock_guard l(g_lock);
    g_sent.push_back({port, Bytes(f, f + n)});
}

// BPDU frames that left a port (untagged, as on the wire).
std::vector<Bytes> sent(int port) {
    std::lock_guard l(g_lock);
    std::vector<Bytes> out;
    for (auto& [p, f] : g_sent)
        if (p == port && f.size() > 20 && f[0] == 0x01 && f[1] == 0x80 && f[2] == 0xC2) out.push_back(f);
    return out;
}

void clear_sent() {
    std::lock_guard l(g_lock);
    g_sent.clear();
}

const std::uint8_t kPeerMac[6] = {0x02, 0, 0, 0, 0, 0x01};

struct Peer {
    std::uint8_t type = RSTP_BPDU_RST, version = 2, flags = 0x0C;   // designated
    std::uint16_t rootPrio = 0x1000;
    std::uint8_t rootMac = 0x01;                                    // the MAC's last byte
    std::uint32_t cost = 0;
    std::uint16_t bridgePrio = 0x1000;
    std::uint8_t bridgeMac = 0x01;
    std::uint16_t portId = 0x8001;
    std::uint16_t msgAge = 0, maxAge = 20, hello = 2, fwd = 15;   // seconds
};

// An untagged BPDU frame as a peer sends it (times in 1/256 s).
Bytes frame(const Peer& p) {
    Bytes f(60, 0);
    const std::uint8_t dst[6] = {0x01, 0x80, 0xC2, 0, 0, 0};
    std::memcpy(&f[0], dst, 6);
    std::memcpy(&f[6], kPeerMac, 6);
    f[11] = p.bridgeMac;
    bool tcn = p.type == RSTP_BPDU_TCN;
    put_be16(&f[12], tcn ? 7 : p.version >= 2 ? 39 : 38);
    f[14] = f[15] = 0x42;
    f[16] = 0x03;
    f[19] = p.version;
    f[20] = p.type;
    if (tcn) return f;
    f[21] = p.flags;
    put_be16(&f[22], p.rootPrio);
    std::memcpy(&f[24], kPeerMac, 6);
    f[29] = p.rootMac;
    put_be32(&f[30], p.cost);
    put_be16(&f[34], p.bridgePrio);
    std::memcpy(&f[36], kPeerMac, 6);
    f[41] = p.bridgeMac;
    put_be16(&f[42], p.portId);
    put_be16(&f[44], std::uint16_t(p.msgAge << 8));
    put_be16(&f[46], std::uint16_t(p.maxAge << 8));
    put_be16(&f[48], std::uint16_t(p.hello << 8));
    put_be16(&f[50], std::uint16_t(p.fwd << 8));
    return f;
}

// Hands a frame to the BPDU task's work as the receive path queues it.
void receive(int port, const Bytes& f, int trunk = 0) {
    SwitchRxMsg m{};
    m.type = SW_RX_BPDU;
    m.body[0] = std::uint8_t(port);
    m.body[1] = std::uint8_t(trunk);
    put_be16(&m.body[4], 1);
    put_be16(&m.body[6], std::uint16_t(f.size()));
    std::memcpy(&m.body[8], f.data(), f.size());
    rstpBpduMsgHandle(&m, int(f.size()) + 12);
}

int stp(int port) {
    int s = -1;
    bcm_port_stp_get(0, port, &s);
    return s;
}

RstpPort& port(int i) { return rstpTable.port[i]; }

class Rstp : public ::testing::Test {
protected:
    void SetUp() override {
        soc_sim_power_on();
        ASSERT_EQ(soc_sim_reset(0), 0);
        std::memset(&swCfg, 0, sizeof swCfg);
        testing::internal::CaptureStdout();
        kpx_fp_init();   // the uplinks' BPDU rules
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(rstp_table_init(), 0);
        rstp_flood_group_create();
        clear_sent();
        soc_sim_port_sink_set(sink);
    }
    void TearDown() override {
        soc_sim_port_sink_set(nullptr);
        msgctl(rstpTable.bridge.timerQueueId, IPC_RMID, nullptr);
    }
    // The timer messages posted so far, without acting on them.
    static std::vector<std::pair<int, std::uint32_t>> posted() {
        std::vector<std::pair<int, std::uint32_t>> out;
        struct {
            long type;
            std::uint8_t text[8];
        } m;
        while (msgrcv(rstpTable.bridge.timerQueueId, &m, sizeof m.text, 0, IPC_NOWAIT) >= 0) {
            std::uint32_t index;
            std::memcpy(&index, m.text, 4);
            out.push_back({int(m.type), index});
        }
        return out;
    }
    // n seconds: the tick, then the timer task's work on what it posted.
    static void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            rstpTimerTickHdl();
            rstp_timer_queue_run();
        }
    }
    static void up(std::initializer_list<int> ports) {
        for (int p : ports) soc_sim_link_set(p, true);
    }
};

TEST_F(Rstp, SettersKeepTheirRanges) {
    EXPECT_EQ(rstpMakePortID(&port(0)), 0x8001);
    struct {
        int prio, ok;
        std::uint16_t id;
    } port_prio[] = {{240, 0, 0xF001}, {1, 0, 0x0001}, {16, 0, 0x1001}, {24, 1, 0x1001}, {256, 1, 0x1001}};
    for (auto c : port_prio) {
        EXPECT_EQ(rstpSetPortPriHdl(0, c.prio), c.ok) << c.prio;
        EXPECT_EQ(port(0).portId, c.id) << c.prio;
    }
    for (int p : {4096, 1, 61440, 0}) EXPECT_EQ(rstpSetBrgPriHdl(p), 0) << p;
    for (int p : {4095, 100, 0x10000}) EXPECT_EQ(rstpSetBrgPriHdl(p), 1) << p;
    EXPECT_EQ(rstpGetBrgPriHdl(), 0);
    EXPECT_EQ(rstpSetBrgMaxAgeHdl(6), 0);
    EXPECT_EQ(rstpSetBrgMaxAgeHdl(28), 0);
    EXPECT_EQ(rstpSetBrgMaxAgeHdl(29), 1);
    EXPECT_EQ(rstpSetBrgMaxAgeHdl(5), 1);
    EXPECT_EQ(rstpSetBrgMaxAgeHdl(20), 0);
    EXPECT_EQ(rstpSetBrgFDelayHdl(10), 1);
    EXPECT_EQ(rstpSetBrgFDelayHdl(11), 0);
    EXPECT_EQ(rstpSetBrgFDelayHdl(31), 1);
    EXPECT_EQ(rstpSetBrgHelloTimeHdl(2), 0);
    for (int s : {0, 3, 5}) EXPECT_EQ(rstpSetBrgHelloTimeHdl(s), 1) << s;
    EXPECT_EQ(rstpGetBrgHelloTimeHdl(), 2);
    EXPECT_EQ(rstpSetTranHoldCountHdl(0), 1);
    EXPECT_EQ(rstpSetTranHoldCountHdl(10), 0);
    EXPECT_EQ(rstpSetPortPathCostHdl(1, 0), 1);
    EXPECT_EQ(rstpSetPortPathCostHdl(1, 200000000), 0);
    EXPECT_EQ(rstpGetPortPathCostHdl(1), 200000000u);
    EXPECT_EQ(rstpSetPortPathCostHdl(4, 5), 1);
    port(2).operEdge = true;
    EXPECT_EQ(rstpSetPortAdminEdgeHdl(2, RSTP_ADMIN_AUTO), 0);
    EXPECT_TRUE(port(2).operEdge);
    EXPECT_EQ(rstpSetPortAdminEdgeHdl(2, RSTP_ADMIN_OFF), 0);
    EXPECT_FALSE(port(2).operEdge);
    EXPECT_EQ(rstpGetPortAdminEdgeHdl(2), 0);
    EXPECT_EQ(rstpSetPortAdminMacHdl(3, 3), 1);
    EXPECT_EQ(rstpGetPortAdminMacHdl(7), 1);
    EXPECT_EQ(rstpSetPortMCheckHdl(1, 1), 0);
    EXPECT_EQ(rstpGetPortMCheckHdl(1), 1);
}

TEST_F(Rstp, TimersExpireOnTheirTickAndAStartDoesNotRestart) {
    up({21});
    ASSERT_EQ(rstpEnableHdl(), 0);
    posted();
    RstpPort& p = port(0);
    for (int id = RSTP_HELLO_WHEN; id <= RSTP_RB_WHILE; ++id) rstpStopTimer(&p, id);
    rstpStartTimer(&p, RSTP_RR_WHILE, 1);
    rstpStartTimer(&p, RSTP_RB_WHILE, 0);
    rstpStartTimer(&p, RSTP_FD_WHILE, 3);
    rstpStartTimer(&p, RSTP_FD_WHILE, 10);   // running: unchanged
    EXPECT_EQ(rstpTable.bridge.rrPortMap, 1);
    rstpTimerTickHdl();
    using Posts = std::vector<std::pair<int, std::uint32_t>>;
    EXPECT_EQ(posted(), (Posts{{RSTP_RR_WHILE, 0}, {RSTP_RB_WHILE, 0}, {RSTP_LINK_SCAN, 0}}));
    EXPECT_EQ(rstpTable.bridge.rrPortMap, 1);   // until its message is handled
    rstpTimerTickHdl();
    EXPECT_EQ(posted(), (Posts{{RSTP_LINK_SCAN, 0}}));
    rstpTimerTickHdl();
    EXPECT_EQ(posted(), (Posts{{RSTP_FD_WHILE, 0}, {RSTP_LINK_SCAN, 0}}));

    // The information's age: max age 20 and hello 2, then max age 40.
    struct {
        std::uint16_t maxAge, age, left, after;
    } cases[] = {{20, 0, 6, 1}, {20, 18, 1, 19}, {20, 19, 0, 20}, {40, 0, 6, 2}, {40, 36, 2, 38}};
    for (auto c : cases) {
        rstpTable.bridge.rootTimes = {c.maxAge, 0, 2, 15};
        p.times.messageAge = c.age;
        EXPECT_EQ(rstpGetInfoWhileValue(&p), c.left) << c.maxAge << "/" << c.age;
        EXPECT_EQ(p.times.messageAge, c.after);
    }
    rstpTable.bridge.rootTimes = {20, 0, 2, 15};
    p.sendRstp = p.operP2pMac = true;
    EXPECT_EQ(rstpGetFdWhileValue(&p), 2u);
    EXPECT_EQ(rstpGetTcWhileValue(&p), 3u);
    p.operP2pMac = false;
    EXPECT_EQ(rstpGetFdWhileValue(&p), 15u);
    EXPECT_EQ(rstpGetTcWhileValue(&p), 35u);
    ASSERT_EQ(rstpDisableHdl(), 0);
    rstpTimerTickHdl();
    EXPECT_TRUE(posted().empty());   // off: nothing counts, no link scan
}

// A configured link type takes effect at once; the link scan derives the
// operational one from the duplex while the port's admin copy says auto,
// which only a trunk join refreshes from the settings.
TEST_F(Rstp, LinkScanFollowsTheDuplexUntilATrunkJoinTakesTheConfiguredLinkType) {
    ASSERT_EQ(rstpEnableHdl(), 0);   // GE1's link is down
    ASSERT_EQ(rstpSetPortAdminMacHdl(0, 0), 0);
    EXPECT_EQ(rstpGetPortOperMacHdl(0), 0);
    tick();
    EXPECT_EQ(rstpGetPortOperMacHdl(0), 1);   // full duplex
    ASSERT_EQ(bcm_port_duplex_set(0, 21, BCM_PORT_DUPLEX_HALF), 0);
    tick();
    EXPECT_EQ(rstpGetPortOperMacHdl(0), 0);
    ASSERT_EQ(bcm_port_duplex_set(0, 21, BCM_PORT_DUPLEX_FULL), 0);
    tick();
    EXPECT_EQ(rstpGetPortOperMacHdl(0), 1);

    const std::uint8_t before = 0, added = 1;   // GE1 joins an empty trunk
    ASSERT_EQ(rstpTrunkNotificationCallBack(0, &before, &added), 0);
    EXPECT_EQ(rstpGetPortOperMacHdl(0), 0);
    tick(2);
    EXPECT_EQ(rstpGetPortOperMacHdl(0), 0);
    ASSERT_EQ(rstpSetPortAdminMacHdl(0, 1), 0);   // the copy stays shared
    EXPECT_EQ(rstpGetPortOperMacHdl(0), 1);
    tick();
    EXPECT_EQ(rstpGetPortOperMacHdl(0), 1);
}

TEST_F(Rstp, ParserTakesUpToThreeTagsAndWholeSeconds) {
    Peer peer;
    peer.maxAge = 20;
    Bytes f = frame(peer);
    f[49] = 0x80;                                   // hello 2.5 s: the fraction is ignored
    RstpBpdu b{};
    ASSERT_EQ(rstpParseBpdu(f.data(), f.size(), &b), 0);
    EXPECT_EQ(b.maxAge, 20);
    EXPECT_EQ(b.helloTime, 2);
    EXPECT_EQ(b.portId, 0x8001);
    EXPECT_EQ(rstpBpduRole(b), 3u);
    Bytes tagged = f;
    const auto dropped = rstpBpduDropCount(RstpDrop::TooManyTags);
    for (int n = 1; n <= 4; ++n) {
        tagged.insert(tagged.begin() + 12, {0x81, 0x00, 0x00, 0x01});
        int want = n <= 3 ? 0 : -1;
        EXPECT_EQ(rstpParseBpdu(tagged.data(), tagged.size(), &b), want) << n;
    }
    EXPECT_EQ(rstpBpduDropCount(RstpDrop::TooManyTags), dropped + 1);
    Bytes long_len = f;
    put_be16(&long_len[12], 1501);
    Bytes ssap = f;
    ssap[15] = 0x43;
    Bytes short_len = f;
    put_be16(&short_len[12], 37);
    Bytes cut(f.begin(), f.begin() + 40);
    for (const Bytes* bad : {&long_len, &ssap, &short_len, &cut}) EXPECT_EQ(rstpParseBpdu(bad->data(), bad->size(), &b), -1);
    Peer tcn;
    tcn.type = RSTP_BPDU_TCN;
    Bytes t = frame(tcn);
    ASSERT_EQ(rstpParseBpdu(t.data(), 21, &b), 0);
    EXPECT_EQ(b.type, RSTP_BPDU_TCN);
    // A version 0 BPDU carries no proposal or role bits.
    Peer config;
    config.version = 0;
    config.type = RSTP_BPDU_CONFIG;
    config.flags = 0xFF;
    Bytes c = frame(config);
    ASSERT_EQ(rstpParseBpdu(c.data(), c.size(), &b), 0);
    EXPECT_EQ(b.flags, RSTP_BPDU_F_TC | RSTP_BPDU_F_TCA);
}

TEST_F(Rstp, LonePointToPointPortProposesThenBecomesAnEdgePort) {
    up({21});
    ASSERT_EQ(rstpEnableHdl(), 0);
    bcm_l2_cache_addr_t c{};
    ASSERT_EQ(bcm_l2_cache_get(0, 1, &c), 0);
    EXPECT_EQ(c.flags, 0x14u);   // BPDU, own priority; the uplinks' rules copy to the CPU
    EXPECT_EQ(c.prio, SW_RX_COS_PROTO);
    EXPECT_EQ(c.mac[0], 0x01);
    EXPECT_EQ(c.mac[2], 0xC2);
    bcm_mcast_addr_t mc{};
    const std::uint8_t bpdu_mac[6] = {0x01, 0x80, 0xC2, 0, 0, 0};
    EXPECT_NE(bcm_mcast_port_get(0, bpdu_mac, 1, &mc), 0);   // no flood group
    EXPECT_EQ(port(0).role, RSTP_ROLE_DESIGNATED);
    EXPECT_EQ(stp(21), RSTP_DISCARDING);
    EXPECT_FALSE(port(1).portEnabled);
    auto f = sent(21);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(get_be16(&f[0][12]), 0x27);
    EXPECT_EQ(f[0][19], 2);
    EXPECT_EQ(f[0][20], RSTP_BPDU_RST);
    EXPECT_EQ(f[0][21], 0x0E);                      // proposal, designated
    EXPECT_EQ(get_be16(&f[0][42]), 0x8001);
    EXPECT_EQ(get_be16(&f[0][46]), 20 << 8);
    tick(2);
    EXPECT_EQ(sent(21).size(), 2u);                 // hello every 2 s
    EXPECT_EQ(stp(21), RSTP_DISCARDING);
    tick(1);
    EXPECT_EQ(stp(21), RSTP_FORWARDING);
    EXPECT_TRUE(port(0).operEdge);
    tick(1);
    f = sent(21);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[2][21], 0x3C);                      // designated, learning, forwarding
    // The link goes: out of the protocol within a second; back: in again.
    soc_sim_link_set(21, false);
    tick(1);
    EXPECT_EQ(stp(21), RSTP_DISABLED);
    EXPECT_FALSE(port(0).portEnabled);
    soc_sim_link_set(21, true);
    tick(1);
    EXPECT_TRUE(port(0).portEnabled);
    EXPECT_EQ(stp(21), RSTP_DISCARDING);
}

TEST_F(Rstp, WithoutTheUplinksRulesTheCacheEntryCopiesBpdusToTheCpu) {
    up({21});
    soc_sim_fail("bcm_field_entry_reinstall", SOC_E_PARAM);
    ASSERT_EQ(rstpEnableHdl(), 0);
    bcm_l2_cache_addr_t c{};
    ASSERT_EQ(bcm_l2_cache_get(0, 1, &c), 0);
    EXPECT_EQ(c.flags, 0x15u);   // CPU, BPDU, own priority
    EXPECT_EQ(soc_sim_dump("field").find("a139(0,0) a2(7,0)"), std::string::npos);
}

TEST_F(Rstp, BetterPeerMakesRootAndAlternatePortsAndGetsItsAgreement) {
    up({21, 22});
    ASSERT_EQ(rstpEnableHdl(), 0);
    clear_sent();
    Peer p1;
    p1.flags = 0x0E;                                // proposal, designated
    Peer p2 = p1;
    p2.portId = 0x8002;
    receive(22, frame(p2));
    receive(21, frame(p1));
    EXPECT_EQ(port(0).role, RSTP_ROLE_ROOTPORT);
    EXPECT_EQ(stp(21), RSTP_FORWARDING);
    EXPECT_EQ(port(1).role, RSTP_ROLE_ALTERNATE);
    EXPECT_EQ(stp(22), RSTP_DISCARDING);
    EXPECT_EQ(rstpTable.bridge.rootPort, 0u);
    EXPECT_EQ(rstpGetRootBrgPriHdl(), 0x1000);
    EXPECT_EQ(rstpGetRootPathCostHdl(), 20000u);
    auto f = sent(21);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back()[21] & 0x4C, 0x48);           // agreement, root port role
    EXPECT_EQ(get_be32(&f.back()[30]), 20000u);
    // The root's information ages out after 6 s without BPDUs: this bridge
    // is root again and GE1 designated.
    tick(6);
    EXPECT_EQ(rstpTable.bridge.rootPort, 0xFFFFu);
    EXPECT_EQ(port(0).role, RSTP_ROLE_DESIGNATED);
}

TEST_F(Rstp, WorsePeerAgreeingToOurProposalForwardsAtOnce) {
    up({21});
    ASSERT_EQ(rstpEnableHdl(), 0);
    Peer worse;
    worse.rootPrio = worse.bridgePrio = 0xF000;
    receive(21, frame(worse));
    EXPECT_EQ(port(0).role, RSTP_ROLE_DESIGNATED);
    EXPECT_TRUE(port(0).proposing);
    EXPECT_EQ(stp(21), RSTP_DISCARDING);
    Peer agree = worse;
    agree.flags = 0x48;                             // agreement, root port
    receive(21, frame(agree));
    EXPECT_EQ(stp(21), RSTP_FORWARDING);
    EXPECT_FALSE(port(0).proposing);
}

TEST_F(Rstp, StpPeerMovesThePortToConfigBpdus) {
    up({21});
    ASSERT_EQ(rstpEnableHdl(), 0);
    Peer stp_peer;
    stp_peer.version = 0;
    stp_peer.type = RSTP_BPDU_CONFIG;
    stp_peer.flags = 0;
    stp_peer.rootPrio = stp_peer.bridgePrio = 0xF000;
    receive(21, frame(stp_peer));                   // within mdelayWhile: no migration yet
    EXPECT_TRUE(port(0).sendRstp);
    tick(3);
    EXPECT_TRUE(port(0).sendRstp);
    receive(21, frame(stp_peer));                   // mdelayWhile has run out
    EXPECT_FALSE(port(0).sendRstp);
    clear_sent();
    tick(2);
    auto f = sent(21);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(get_be16(&f.back()[12]), 0x26);
    EXPECT_EQ(f.back()[19], 0);
    EXPECT_EQ(f.back()[20], RSTP_BPDU_CONFIG);
}

TEST_F(Rstp, TcnOnTheRootPortStartsTcWhileOnTheOthers) {
    up({21, 22, 23});
    ASSERT_EQ(rstpEnableHdl(), 0);
    receive(21, frame(Peer{}));
    ASSERT_EQ(port(0).role, RSTP_ROLE_ROOTPORT);
    for (int i : {1, 2}) rstpStopTimer(&port(i), RSTP_TC_WHILE);
    Peer tcn;
    tcn.type = RSTP_BPDU_TCN;
    tcn.version = 0;
    RstpPriorityVector before = port(0).vector;
    receive(21, frame(tcn));
    EXPECT_TRUE(port(0).tcAck);
    EXPECT_FALSE(rstpTimerRunning(&port(0), RSTP_TC_WHILE));
    EXPECT_TRUE(rstpTimerRunning(&port(1), RSTP_TC_WHILE));
    EXPECT_TRUE(rstpTimerRunning(&port(2), RSTP_TC_WHILE));
    EXPECT_EQ(port(0).vector.rootId, before.rootId);
}

// ---- One BPDU against what the receiving port holds ----
//
// The unit (priority 0x8000) before it: GE1 root port from bridge D (0x3000,
// one hop from the root R 0x1000), GE3 alternate from bridge V (0x2000, at
// the unit's cost with a smaller id), GE2 designated with no peer.

enum class Effect {
    None,        // nothing changes on any port: not even the port's information age
    Refreshed,   // the receiving port's information age starts again, nothing else
    Recorded,    // the receiving port takes it and the roles are selected again
};

struct ReceiveCase {
    const char* name;
    int port;            // GE index the BPDU arrives on
    Peer bpdu;
    Effect effect;
    std::uint32_t roles[3];   // of GE1-3 afterwards
    std::uint16_t rootPrio;
    std::uint32_t rootCost;
};

constexpr Peer kD{.flags = 0x3C, .cost = 20000, .bridgePrio = 0x3000, .bridgeMac = 0x05};
constexpr Peer kV{.flags = 0x3C, .cost = 40000, .bridgePrio = 0x2000, .bridgeMac = 0x03};
constexpr Peer kWorseRoot{.flags = 0x3C, .rootPrio = 0xF000, .rootMac = 0x0F, .bridgePrio = 0xF000, .bridgeMac = 0x0F};
constexpr std::uint32_t kRoot = RSTP_ROLE_ROOTPORT, kAlt = RSTP_ROLE_ALTERNATE, kDes = RSTP_ROLE_DESIGNATED;
constexpr std::uint32_t kBefore[3] = {kRoot, kDes, kAlt};

Peer with(Peer p, std::uint32_t cost, std::uint16_t msgAge = 0, std::uint16_t portId = 0x8001, std::uint8_t flags = 0x3C) {
    p.cost = cost;
    p.msgAge = msgAge;
    p.portId = portId;
    p.flags = flags;
    return p;
}

const ReceiveCase kReceiveCases[] = {
    // Superior: a better root, a better bridge at the same cost, a shorter path.
    {"BetterRootOnTheDesignatedPort", 1, {.flags = 0x3C, .rootPrio = 0, .rootMac = 0x0A, .bridgePrio = 0, .bridgeMac = 0x0A},
     Effect::Recorded, {kDes, kRoot, kDes}, 0, 20000},
    {"BetterBridgeAtTheSameCostOnTheDesignatedPort", 1,
     {.flags = 0x3C, .cost = 40000, .bridgePrio = 0x0100, .bridgeMac = 0x0B}, Effect::Recorded, {kRoot, kAlt, kAlt},
     0x1000, 40000},
    {"ShorterPathOnTheAlternatePort", 2, with(kV, 10000), Effect::Recorded, {kAlt, kDes, kRoot}, 0x1000, 30000},
    {"NewTimesFromTheDesignatedPort", 0, with(kD, 20000, 3), Effect::Recorded, {kRoot, kDes, kAlt}, 0x1000, 40000},
    // Repeated: the information and times recorded (the age has grown by one).
    {"Repeated", 0, with(kD, 20000, 1), Effect::Refreshed, {kRoot, kDes, kAlt}, 0x1000, 40000},
    // Worse, from the recorded designated bridge and port: it replaces what it sent.
    {"LongerPathFromTheDesignatedPort", 0, with(kD, 60000), Effect::Recorded, {kAlt, kDes, kRoot}, 0x1000, 60000},
    {"WorseRootFromTheDesignatedPort", 0, {.flags = 0x3C, .rootPrio = 0x3000, .rootMac = 0x05, .bridgePrio = 0x3000,
     .bridgeMac = 0x05}, Effect::Recorded, {kDes, kDes, kRoot}, 0x1000, 60000},
    {"LongerPathFromTheAlternatesDesignatedPort", 2, with(kV, 60000), Effect::Recorded, {kRoot, kDes, kDes}, 0x1000,
     40000},
    // The recorded sender is its bridge address and port number: a new
    // bridge or port priority alone, worse or not, replaces what it sent.
    {"WorseBridgePriorityFromTheDesignatedPort", 0, {.flags = 0x3C, .cost = 20000, .bridgePrio = 0x4000, .bridgeMac = 0x05},
     Effect::Recorded, {kRoot, kDes, kAlt}, 0x1000, 40000},
    {"WorsePortPriorityFromTheDesignatedPort", 0, with(kD, 20000, 0, 0x9001), Effect::Recorded, {kRoot, kDes, kAlt},
     0x1000, 40000},
    {"DesignatedBridgeAtAWorsePriorityNamesItselfRoot", 0, {.flags = 0x3C, .rootPrio = 0x4000, .rootMac = 0x05,
     .bridgePrio = 0x4000, .bridgeMac = 0x05}, Effect::Recorded, {kDes, kDes, kRoot}, 0x1000, 60000},
    {"AlternatesDesignatedBridgeNowWorseThanTheUnit", 2, {.flags = 0x3C, .cost = 40000, .bridgePrio = 0x9000,
     .bridgeMac = 0x03}, Effect::Recorded, {kRoot, kDes, kDes}, 0x1000, 40000},
    {"SystemIdExtensionOfTheAlternatesDesignatedBridge", 2, {.flags = 0x3C, .cost = 40000, .bridgePrio = 0x2001,
     .bridgeMac = 0x03}, Effect::Recorded, {kRoot, kDes, kAlt}, 0x1000, 40000},
    // Worse, from another bridge or port: on a port of any role, nothing.
    {"SamePortNumberOfAWorseBridge", 0, {.flags = 0x3C, .cost = 20000, .bridgePrio = 0x3000, .bridgeMac = 0x06},
     Effect::None, {kRoot, kDes, kAlt}, 0x1000, 40000},
    {"WorseRootOnTheRootPort", 0, kWorseRoot, Effect::None, {kRoot, kDes, kAlt}, 0x1000, 40000},
    {"WorseRootOnTheDesignatedPort", 1, kWorseRoot, Effect::None, {kRoot, kDes, kAlt}, 0x1000, 40000},
    {"WorseRootOnTheAlternatePort", 2, kWorseRoot, Effect::None, {kRoot, kDes, kAlt}, 0x1000, 40000},
    {"LongerPathFromABetterBridge", 0, {.flags = 0x3C, .cost = 30000, .bridgePrio = 0x0100, .bridgeMac = 0x0B},
     Effect::None, {kRoot, kDes, kAlt}, 0x1000, 40000},
    {"LongerPathFromAnotherPortOfTheDesignatedBridge", 0, with(kD, 60000, 0, 0x8002), Effect::None,
     {kRoot, kDes, kAlt}, 0x1000, 40000},
    // Not a designated port's: a root port role without an agreement is no information.
    {"RootPortRoleFromTheDesignatedBridge", 0, with(kD, 60000, 0, 0x8001, 0x38), Effect::None, {kRoot, kDes, kAlt},
     0x1000, 40000},
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class RstpReceive : public Rstp, public ::testing::WithParamInterface<ReceiveCase> {};

RstpBridgeId peer_id(std::uint16_t priority, std::uint8_t mac_last) {
    std::uint8_t mac[6];
    std::memcpy(mac, kPeerMac, 6);
    mac[5] = mac_last;
    return rstpBridgeId(priority, mac);
}

auto vector_of(const RstpPort& p) {
    const RstpPriorityVector& v = p.vector;
    return std::tuple(v.rootId, v.rootPathCost, v.designatedBridgeId, v.designatedPortId);
}

auto times_of(const RstpPort& p) {
    const RstpTimes& t = p.times;
    return std::tuple(t.maxAge, t.messageAge, t.helloTime, t.forwardDelay);
}

TEST_P(RstpReceive, TakesTheBpduAsItsClassCalls) {
    const ReceiveCase& c = GetParam();
    up({21, 22, 23});
    ASSERT_EQ(rstpEnableHdl(), 0);
    receive(23, frame(kV));
    receive(21, frame(kD));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(port(i).role, kBefore[i]) << i;
    tick(1);   // the information ages by a second
    const std::vector<RstpPort> before(rstpTable.port, rstpTable.port + RSTP_PORTS);
    const std::uint32_t root_port = rstpTable.bridge.rootPort;
    const std::uint32_t age = before[c.port].timer[RSTP_RCVD_INFO_WHILE].count;

    receive(21 + c.port, frame(c.bpdu));

    RstpPort& p = port(c.port);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(rstpRoleName(port(i).role), rstpRoleName(c.roles[i])) << "GE" << i + 1;
    EXPECT_EQ(rstpGetRootBrgPriHdl(), c.rootPrio);
    EXPECT_EQ(rstpGetRootPathCostHdl(), c.rootCost);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(port(i).role != kRoot || port(i).state == RSTP_FORWARDING) << i;
    if (c.effect == Effect::Recorded) {
        EXPECT_EQ(p.infoType, TYPE_RECEIVED);
        EXPECT_EQ(p.timer[RSTP_RCVD_INFO_WHILE].count, 6u);
        const Peer& b = c.bpdu;
        if (p.role != kDes) {
            EXPECT_EQ(vector_of(p), std::tuple(peer_id(b.rootPrio, b.rootMac), b.cost, peer_id(b.bridgePrio, b.bridgeMac),
                                               b.portId));
        }
        // The others' received information stays where they keep their role.
        for (int i = 0; i < 3; ++i)
            if (i != c.port && port(i).role != kDes) {
                EXPECT_EQ(vector_of(port(i)), vector_of(before[i])) << i;
            }
    } else {
        for (int i = 0; i < 3; ++i) {
            const RstpPort& q = port(i);
            const RstpPort& was = before[i];
            EXPECT_EQ(vector_of(q), vector_of(was)) << i;
            EXPECT_EQ(q.infoType, was.infoType) << i;
            EXPECT_EQ(q.state, was.state) << i;
            if (i == c.port && c.effect == Effect::Refreshed) continue;
            EXPECT_EQ(times_of(q), times_of(was)) << i;
            EXPECT_EQ(q.timer[RSTP_RCVD_INFO_WHILE].count, was.timer[RSTP_RCVD_INFO_WHILE].count) << i;
        }
        EXPECT_EQ(p.timer[RSTP_RCVD_INFO_WHILE].count, c.effect == Effect::Refreshed ? 6u : age);
        EXPECT_EQ(rstpTable.bridge.rootPort, root_port);
    }
    // Each designated port names the root at its next hello.
    clear_sent();
    tick(2);
    for (int i = 0; i < 3; ++i) {
        if (port(i).role != kDes) continue;
        auto f = sent(21 + i);
        ASSERT_FALSE(f.empty()) << i;
        EXPECT_EQ(get_be16(&f.back()[22]), c.rootPrio) << i;
        EXPECT_EQ(get_be32(&f.back()[30]), c.rootCost) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RstpReceive, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rstp, HoldCountLimitsEachSecondsTransmissions) {
    up({21});
    ASSERT_EQ(rstpSetTranHoldCountHdl(1), 0);
    ASSERT_EQ(rstpEnableHdl(), 0);
    clear_sent();
    std::lock_guard lock(rstpTable.bridge.sem);
    for (int i = 0; i < 5; ++i) {
        port(0).newInfo = 1;
        rstpSendBpduPacket(&port(0), 1);
    }
    EXPECT_EQ(sent(21).size(), 1u);   // the enable's proposal counted too: two in this second
}

TEST_F(Rstp, OffTheSwitchFloodsAndTheCpuFloodsReceivedBpdusOncePerPort) {
    up({21, 22, 23});
    Bytes f = frame(Peer{});
    soc_sim_ingress(21, f.data(), f.size());
    EXPECT_EQ(sent(22).size(), 1u);
    EXPECT_EQ(sent(23).size(), 1u);
    EXPECT_EQ(sent(24).size(), 0u);
    clear_sent();
    receive(21, f);                                  // reached the CPU while RSTP is off
    EXPECT_EQ(sent(22).size(), 1u);
    EXPECT_EQ(sent(23).size(), 1u);
    EXPECT_EQ(sent(21).size(), 0u);
    // On and off again: every uplink forwards, the cache entry is gone and
    // the flood group is back.
    ASSERT_EQ(rstpEnableHdl(), 0);
    clear_sent();
    soc_sim_ingress(21, f.data(), f.size());
    EXPECT_EQ(sent(22).size(), 0u);
    ASSERT_EQ(rstpDisableHdl(), 0);
    for (int p = 21; p <= 24; ++p) EXPECT_EQ(stp(p), RSTP_FORWARDING) << p;
    bcm_l2_cache_addr_t c{};
    EXPECT_NE(bcm_l2_cache_get(0, 1, &c), 0);
    soc_sim_ingress(21, f.data(), f.size());
    EXPECT_EQ(sent(22).size(), 1u);
}

}  // namespace

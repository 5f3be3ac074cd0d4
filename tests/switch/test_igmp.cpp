// IGMP snooping settings, the group table on the switch's multicast
// entries with its aging, and the IGMP thread's work in snooping and proxy
// mode, driven with frames as ONUs and routers send them.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "igmp_fixture.h"
#include "support/limit_lines.h"

namespace {

// Two groups whose low 23 bits differ, so under the standard IPv4-to-MAC mapping each has its own
// 01:00:5E address and so its own switch entry.
constexpr std::uint32_t kG1 = ip4(239, 1, 1, 1);
constexpr std::uint32_t kG2 = ip4(239, 1, 1, 2);

// An IGMPv2 membership report (type 0x16) addressed to the group itself, tagged with VLAN 100
// unless another is given, as an ONU sends it.
Bytes report(std::uint32_t g, std::uint16_t vlan = 100) { return igmp_frame(igmp_v2(0x16, g), g, vlan); }
// An IGMPv2 leave (type 0x17) goes to the all-routers address rather than to the group.
Bytes leave_of(std::uint32_t g, std::uint16_t vlan = 100) {
    return igmp_frame(igmp_v2(0x17, g), IGMP_ALL_ROUTERS, vlan);
}

// An IGMP frame the system built: Ethernet, IPv4 and IGMP, checked whole.
struct Own {
    // vlan is the 12-bit VID of the single tag, type and maxRsp the first two IGMP bytes, dst the
    // IPv4 destination and group the IGMP group address.
    std::uint16_t vlan;
    std::uint8_t type, maxRsp;
    std::uint32_t dst, group;
};
// The layout is 14 Ethernet bytes, a 4-byte tag, a 20-byte IPv4 header and an 8-byte IGMP message,
// 46 in all; a shorter frame fails here and yields a zeroed Own, so the caller's field checks fail
// too instead of reading past the end.
Own own(const Bytes& f) {
    EXPECT_GE(f.size(), 46u);
    if (f.size() < 46) return {};
    // TPID 0x8100 at offset 12 means one 802.1Q tag, which is why the IPv4 header is taken at
    // offset 18.
    EXPECT_EQ(get_be16(&f[12]), 0x8100);
    const std::uint8_t* ip = &f[18];
    // 0x45 is IPv4 with a 20-byte header and no options; the total length 28 is that header plus
    // the 8-byte message.
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(get_be16(ip + 2), 28);
    EXPECT_EQ(ip[8], 1);   // TTL
    EXPECT_EQ(ip[9], 2);
    // Both the IPv4 header and the IGMP message must fold to 0 under the checksum, as a correct
    // stored checksum makes them.
    EXPECT_EQ(igmpChecksum(ip, 20), 0);
    EXPECT_EQ(igmpChecksum(ip + 20, 8), 0);
    EXPECT_EQ(get_be32(ip + 12), IGMP_QUERY_SRC_DEFAULT);
    std::uint8_t sys[6];
    qelSysMacGet(sys);
    // The Ethernet source must be the system MAC.
    EXPECT_EQ(0, std::memcmp(&f[6], sys, 6));
    // Masking with 0xFFF drops the tag's priority bits, leaving the VID.
    return {std::uint16_t(get_be16(&f[14]) & 0xFFF), ip[20], ip[21], get_be32(ip + 16), get_be32(ip + 24)};
}

// ---- Settings ----

TEST_F(IgmpTest, StartUpLeavesTheDefaults) {
    // Brace-initialized so a field the getter leaves alone reads 0.
    IgmpCfg c{};
    ASSERT_EQ(qelIgmpCfgGet(&c), 0);
    EXPECT_EQ(c.mode, IGMP_MODE_DISABLE);
    EXPECT_EQ(c.enable, 0);
    EXPECT_EQ(c.previewEnable, 1);
    EXPECT_EQ(c.robustness, 2);
    // Router aging of 130 s matches the 130 passes after which a dynamic member expires in
    // MemberPortsAgeOutAtTheMembershipInterval; igmp_gmi_ms gives the same interval in
    // milliseconds.
    EXPECT_EQ(c.routerAging, 130u);
    EXPECT_EQ(c.hostAging, 260u);
    EXPECT_EQ(c.programWatch, 270u);
    EXPECT_EQ(c.querySrcIp, IGMP_QUERY_SRC_DEFAULT);
    // The preview reset time is seconds since midnight: 14400 is 4 h, the encoding
    // qelIptvPreviwTimeSet produces (7 h 5 min 9 s gives 7*3600+5*60+9).
    EXPECT_EQ(qelIptvPreviwTimeGet(), 14400u);
    EXPECT_EQ(igmp_gmi_ms(), 130000u);
    // Both getters return 1 for a null out pointer.
    EXPECT_EQ(qelIgmpCfgGet(nullptr), 1);
    EXPECT_EQ(kpx_igmpsnooping_get(nullptr), 1);
}

TEST_F(IgmpTest, SnoopingOnTouchesTheChipOnceAndOffEmptiesTheTables) {
    // The chip call is counted before and after so the second set with an unchanged value is shown
    // not to reach the chip.
    const auto calls = soc_sim_calls("bcm_igmp_snooping_enable_set");
    ASSERT_EQ(kpx_igmpsnooping_set(1), 0);
    ASSERT_EQ(kpx_igmpsnooping_set(1), 0);
    EXPECT_EQ(soc_sim_calls("bcm_igmp_snooping_enable_set"), calls + 1);
    for (auto c : {bcmSwitchIgmpReportLeaveDrop, bcmSwitchV4ResvdMcPktToCpu, bcmSwitchV4ResvdMcPktDrop}) {
        int v = 0;
        bcm_switch_control_get(0, c, &v);
        EXPECT_EQ(v, 1) << c;
    }
    // State a disable must clear: a dynamic group, a router port, an IPTV user and a non-default
    // robustness.
    ASSERT_EQ(igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_NEW);
    ASSERT_EQ(qelIgmpRouterPort(1, 100, 21), 0);
    ASSERT_EQ(qelIptvUserList(17, 1, 35, 1, 1, 4, IPTV_OP_ADD), 0);
    qelIgmpRobustnessSet(5);
    // Disabling takes the group out of the chip, frees the IPTV user list and resets robustness to
    // 2, while the record holding the router ports survives.
    ASSERT_EQ(kpx_igmpsnooping_set(0), 0);
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    EXPECT_EQ(igmpGroupTable.used, 1);    // the router ports' entry stays
    EXPECT_EQ(gIptvUserList, nullptr);
    EXPECT_EQ(qelIgmpRobustnessGet(), 2);
}

TEST_F(IgmpTest, AFailedSwitchControlPutsTheSnoopingEnableBack) {
    soc_sim_fail("bcm_switch_control_set", SOC_E_FAIL, 2);   // control 99
    EXPECT_EQ(kpx_igmpsnooping_set(1), 1);
    // en and chip start at 9 so the checks prove each getter wrote 0 rather than left the variable
    // alone.
    std::uint8_t en = 9;
    kpx_igmpsnooping_get(&en);
    EXPECT_EQ(en, 0);
    int chip = 9;
    bcm_igmp_snooping_enable_get(0, &chip);
    EXPECT_EQ(chip, 0);
    EXPECT_TRUE(log.has("(kpx_igmpsnooping_set) set igmp admin status error..... ret: -11"));
}

TEST_F(IgmpTest, SettersKeepTheirRanges) {
    struct {
        std::uint16_t secs;
        int rc;
        std::uint32_t kept;
    } cases[] = {{0, 1, 260}, {3000, 1, 260}, {2999, 0, 2999}, {1, 0, 1}};
    for (auto c : cases) {
        EXPECT_EQ(qelIgmpSnoopingHostAgingSet(c.secs), c.rc) << c.secs;
        EXPECT_EQ(swCfg.igmp.hostAging, c.kept) << c.secs;
    }
    EXPECT_EQ(qelIgmpSnoopingRouterAgingSet(3000), 1);
    EXPECT_EQ(swCfg.igmp.routerAging, 130u);
    // Out-of-range flag values read back as 1: 7 for fast leave and 9 for policy, and 3 below for
    // debug and dump.
    qelIgmpSnoopingFastLeaveSet(7);
    qelIgmpPolicySet(9);
    EXPECT_EQ(qelIgmpSnoopingFastLeaveGet(), 1);
    EXPECT_EQ(swCfg.igmp.policy, 1);
    qelIgmpDebugSet(3);
    qelIgmpDumpSet(3);
    EXPECT_EQ(igmp_debug, 1);
    EXPECT_EQ(igmp_dump, 1);
    bcm_igmp_stat = oltchip_igmp_stat = 5;
    qelIgmpStatClear();
    EXPECT_EQ(bcm_igmp_stat + oltchip_igmp_stat, 0u);
    // Debug and dump go off again so they do not stay on after this test.
    qelIgmpDebugSet(0);
    qelIgmpDumpSet(0);
}

TEST_F(IgmpTest, UnknownMulticastPerVlan) {
    // The getter's values are checked as returned: 25 for VLAN 200, and for VLAN 100 a value that
    // moves from 1 to 2 once dropping is set.
    EXPECT_EQ(qelIgmpSnoopingDropUnknownGet(200), 25);
    const auto calls = soc_sim_calls("bcm_vlan_mcast_flood_set");
    EXPECT_EQ(qelIgmpSnoopingDropUnknownSet(1, 200), 0);
    EXPECT_EQ(soc_sim_calls("bcm_vlan_mcast_flood_set"), calls);
    EXPECT_EQ(qelIgmpSnoopingDropUnknownGet(100), 1);
    EXPECT_EQ(qelIgmpSnoopingDropUnknownSet(1, 100), 0);
    EXPECT_EQ(qelIgmpSnoopingDropUnknownGet(100), 2);
    // With the next flood call failing, the setter still returns 0 but logs the VLAN and return
    // code, and the getter keeps its earlier value.
    soc_sim_fail("bcm_vlan_mcast_flood_set", SOC_E_FAIL, 1);
    EXPECT_EQ(qelIgmpSnoopingDropUnknownSet(0, 100), 0);
    EXPECT_TRUE(log.has("(qelIgmpSnoopingDropUnknownSet) set vlan 100 igmp drop unknown status error... ret: -11"));
    EXPECT_EQ(qelIgmpSnoopingDropUnknownGet(100), 2);
}

TEST_F(IgmpTest, ModeChangeIsStoredOnce) {
    EXPECT_EQ(qelIgmpModeSet(IGMP_MODE_PROXY), 0);
    EXPECT_EQ(qelIgmpModeGet(), IGMP_MODE_PROXY);
    EXPECT_EQ(qelIgmpModeSet(IGMP_MODE_PROXY), 0);
}

// ---- Group table ----

TEST_F(IgmpTest, JoinsMirrorTheSwitchEntries) {
    // A group's first port creates the entry, another port joins it, and the same port again only
    // refreshes it.
    EXPECT_EQ(igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_NEW);
    EXPECT_EQ(igmpEntryAdd(kG1, 100, 18, IGMP_KIND_DYNAMIC), IGMP_ADD_PORT);
    IgmpGroupEntry* e = igmp_entry_find(kG1, 100);
    ASSERT_NE(e, nullptr);
    // members and age slots go by port minus 17, so age[0] is port 17's; it is forced up so the
    // refresh can be seen to reset it.
    e->age[0] = 5000;
    EXPECT_EQ(igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_REFRESH);
    EXPECT_EQ(e->age[0], 0u);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 18}));
    // Only ports 17 to 24 can join: 16 and 25 just outside the range, and 1, are refused.
    for (int bad : {16, 25, 1}) EXPECT_EQ(igmpEntryAdd(kG1, 100, bad, IGMP_KIND_DYNAMIC), IGMP_ADD_FAIL) << bad;
    EXPECT_EQ(igmpEntryDel(kG1, 100, 18), 0);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17}));
    // Deleting a non-member returns 0 and changes nothing; only an absent entry returns 1.
    EXPECT_EQ(igmpEntryDel(kG1, 100, 19), 0);   // not a member
    EXPECT_EQ(igmpEntryDel(kG2, 100, 17), 1);   // no entry
    EXPECT_EQ(igmpEntryDel(kG1, 100, 17), 0);
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    EXPECT_EQ(igmpGroupTable.used, 0);
}

TEST_F(IgmpTest, TheTwoHundredFiftyFirstGroupIsRefusedWithNothingInTheSwitch) {
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(igmpEntryAdd(ip4(239, 2, i / 200, i % 200 + 1), 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_NEW) << i;
    EXPECT_EQ(igmpEntryAdd(ip4(239, 3, 0, 1), 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_FAIL);
    EXPECT_EQ(igmpGroupTable.used, 250);
    EXPECT_EQ(sdk_ports(ip4(239, 3, 0, 1), 100), 0u);
    // The second port of a full table's group still goes in.
    EXPECT_EQ(igmpEntryAdd(ip4(239, 2, 0, 1), 100, 18, IGMP_KIND_DYNAMIC), IGMP_ADD_PORT);
}

// 239.1.1.1 and 239.129.1.1 (and 224.1.1.1) share the switch entry of
// 01:00:5E:01:01:01: it holds the ports of all of them, and goes with the last.
TEST_F(IgmpTest, GroupsOfOneMacShareTheSwitchEntry) {
    constexpr std::uint32_t kTwin = ip4(239, 129, 1, 1), kThird = ip4(224, 1, 1, 1);
    ASSERT_EQ(qelIgmpRouterPort(1, 100, 21), 0);
    EXPECT_EQ(igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_NEW);
    EXPECT_EQ(igmpEntryAdd(kTwin, 100, 18, IGMP_KIND_DYNAMIC), IGMP_ADD_NEW);
    EXPECT_EQ(igmpEntryAdd(kTwin, 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_PORT);
    EXPECT_EQ(igmpEntryAdd(kThird, 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_NEW);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 18, 21}));
    // routers is a bitmap with bit n for port 17+n, so 0x10 is router port 21, carried by kTwin's
    // record too.
    EXPECT_EQ(igmp_entry_find(kTwin, 100)->routers, 0x10);
    // Leaves: a port another group still has stays in the switch.
    EXPECT_EQ(igmpEntryDel(kG1, 100, 17), 0);
    EXPECT_EQ(igmp_entry_find(kG1, 100), nullptr);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 18, 21}));
    EXPECT_EQ(igmpEntryDel(kThird, 100, 17), 0);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 18, 21}));
    EXPECT_EQ(igmpEntryDel(kTwin, 100, 17), 0);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({18, 21}));
    EXPECT_EQ(igmpEntryDel(kTwin, 100, 18), 0);
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    EXPECT_EQ(igmpGroupTable.used, 1);   // 224.0.0.2
    // Aging: one group's port expires while the other renews it.
    igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC);
    igmpEntryAdd(kTwin, 100, 17, IGMP_KIND_DYNAMIC);
    passes(100);
    igmpEntryAdd(kTwin, 100, 17, IGMP_KIND_DYNAMIC);
    passes(30);
    EXPECT_EQ(igmp_entry_find(kG1, 100), nullptr);
    EXPECT_EQ(sdk_ports(kTwin, 100), bits({17, 21}));
    // A flush keeps what a static group needs.
    igmpEntryAdd(kG1, 100, 19, IGMP_KIND_STATIC);
    igmpEntryAdd(kThird, 100, 20, IGMP_KIND_DYNAMIC);
    {
        // The flush runs with qelIgmpMutex held, as the IGMP functions are called under it.
        std::lock_guard g(qelIgmpMutex);
        igmpEntryFlush();
    }
    // The flush drops the dynamic groups but keeps kG1 with static port 19 and router port 21.
    EXPECT_EQ(igmp_entry_find(kTwin, 100), nullptr);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({19, 21}));
    // Router port removal, then the last group goes.
    EXPECT_EQ(qelIgmpRouterPort(2, 100, 21), 0);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({19}));
    // Port 19 is made unstatic before the delete; with no router ports left the table ends empty,
    // not even the router record remaining.
    igmpEntryAdd(kG1, 100, 19, IGMP_KIND_UNSTATIC);
    igmpEntryDel(kG1, 100, 19);
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    EXPECT_EQ(igmpGroupTable.used, 0);
}

// A group on the all-routers MAC (225.0.0.2) would turn its members into
// router ports of the VLAN.
TEST_F(IgmpTest, AGroupOnTheAllRoutersMacIsRefused) {
    ASSERT_EQ(qelIgmpRouterPort(1, 100, 21), 0);
    EXPECT_EQ(igmpEntryAdd(ip4(225, 0, 0, 2), 100, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_FAIL);
    EXPECT_EQ(igmpEntryAdd(ip4(225, 128, 0, 2), 200, 17, IGMP_KIND_DYNAMIC), IGMP_ADD_FAIL);
    EXPECT_EQ(igmpRouterPortsGet(100), bits({21}));
    EXPECT_EQ(igmpRouterPortsGet(200), 0u);
}

TEST_F(IgmpTest, RouterPortsJoinEveryGroupOfTheVlanAndLeaveAgain) {
    igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC);
    igmpEntryAdd(kG2, 100, 18, IGMP_KIND_DYNAMIC);
    ASSERT_EQ(qelIgmpRouterPort(1, 100, 21), 0);
    EXPECT_EQ(igmpRouterPortsGet(100), bits({21}));
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 21}));
    EXPECT_EQ(sdk_ports(kG2, 100), bits({18, 21}));
    EXPECT_EQ(igmp_entry_find(kG1, 100)->routers, 0x10);
    // A group joined later starts with the router port.
    igmpEntryAdd(ip4(239, 1, 1, 3), 100, 19, IGMP_KIND_DYNAMIC);
    // 0x14 has bits 2 and 4: member port 19 and router port 21.
    EXPECT_EQ(igmp_entry_find(ip4(239, 1, 1, 3), 100)->members, 0x14);
    // Router ports never age.
    passes(200);
    EXPECT_EQ(igmpRouterPortsGet(100), bits({21}));
    // An entry left with router ports only goes within one pass.
    igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC);
    igmpEntryDel(kG1, 100, 17);
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    igmpEntryAdd(kG2, 100, 18, IGMP_KIND_DYNAMIC);
    // Removing the last router port takes it out of kG2 and drops the record that held the VLAN's
    // router ports, keyed by the all-routers group.
    EXPECT_EQ(qelIgmpRouterPort(2, 100, 21), 0);
    EXPECT_EQ(sdk_ports(kG2, 100), bits({18}));
    EXPECT_EQ(igmpRouterPortsGet(100), 0u);
    EXPECT_EQ(igmp_entry_find(IGMP_ALL_ROUTERS, 100), nullptr);
}

TEST_F(IgmpTest, MemberPortsAgeOutAtTheMembershipInterval) {
    igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC);
    igmpEntryAdd(kG1, 100, 18, IGMP_KIND_STATIC);
    // At 129 passes the dynamic port is still in; the 130th removes it.
    passes(129);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 18}));
    passes(1);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({18}));   // the static port stays
    // Unstatic makes port 18 age from now, so 130 more passes remove it and the record.
    igmpEntryAdd(kG1, 100, 18, IGMP_KIND_UNSTATIC);
    passes(130);
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    EXPECT_EQ(igmpGroupTable.used, 0);
}

TEST_F(IgmpTest, SnapshotOfTheTable) {
    // A router port alone makes a record the snapshot does not count, so n is 0; n starts at -1 to
    // prove it is written.
    qelIgmpRouterPort(1, 100, 21);
    IgmpEntryRec recs[4];
    int n = -1;
    EXPECT_EQ(copyIgmpEntry(recs, 4, &n, 1, 0), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(kpx_vlan_create(200, 1), 0);
    ASSERT_EQ(kpx_vlan_member_add(200, 17, 1), 0);
    igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC);
    igmpEntryAdd(kG1, 200, 17, IGMP_KIND_DYNAMIC);
    igmpEntryAdd(kG2, 100, 18, IGMP_KIND_DYNAMIC);
    // Mode 3 selects by group (kG1 on VLANs 100 and 200), mode 2 by VLAN (kG1 and kG2 on 100).
    EXPECT_EQ(copyIgmpEntry(recs, 4, &n, 3, kG1), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(copyIgmpEntry(recs, 4, &n, 2, 100), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(copyIgmpEntry(recs, 1, &n, 1, 0), 0);   // the total, one copied
    EXPECT_EQ(n, 3);
    // The router record stays hidden even when asked for by its own group; an unknown mode gives 0
    // records with a 0 return, and a null buffer returns 1.
    EXPECT_EQ(copyIgmpEntry(recs, 4, &n, 3, IGMP_ALL_ROUTERS), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(copyIgmpEntry(recs, 4, &n, 9, 0), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(copyIgmpEntry(nullptr, 4, &n, 1, 0), 1);
}

// ---- The IGMP thread's work ----

TEST_F(IgmpTest, TheTimerPassesEverySecondOnlyWhileAPortAges) {
    EXPECT_EQ(igmp_timer_next(), 0u);   // nothing to do: it waits to be woken
    ASSERT_EQ(qelIgmpRouterPort(1, 100, 21), 0);
    igmpEntryAdd(kG1, 100, 18, IGMP_KIND_STATIC);
    EXPECT_EQ(igmp_timer_next(), 0u);   // router and static ports never expire
    igmpEntryAdd(kG1, 100, 17, IGMP_KIND_DYNAMIC);
    // A dynamic port makes the timer run every second; once it expires only router and static
    // ports remain and the timer stops.
    EXPECT_EQ(igmp_timer_next(), 1u);
    passes(130);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({18, 21}));
    EXPECT_EQ(igmp_timer_next(), 0u);
    igmpEntryAdd(kG1, 100, 18, IGMP_KIND_UNSTATIC);   // ages from now on
    EXPECT_EQ(igmp_timer_next(), 1u);
}

// The daily preview reset against the unit's clock, in UTC and on the day
// daylight saving starts.
TEST(IgmpPreviewReset, DueAtTheFirstPassFromItsTimeOnce) {
    // Sets TZ for a scope and calls tzset so local-time conversion follows it, then restores the
    // earlier value, or unsets TZ if it had none.
    struct Tz {
        std::string old;
        bool had;
        explicit Tz(const char* tz) : had(std::getenv("TZ") != nullptr) {
            // The old value is copied into a std::string because getenv's pointer may not stay
            // valid after setenv.
            if (had) old = std::getenv("TZ");
            setenv("TZ", tz, 1);
            tzset();
        }
        ~Tz() {
            if (had) setenv("TZ", old.c_str(), 1);
            else unsetenv("TZ");
            tzset();
        }
    };
    constexpr std::time_t kDay = 1797292800;   // 2026-12-15 00:00:00 UTC
    // The reset is 4 h after local midnight; r is that instant on kDay's day.
    constexpr std::uint32_t kAt = 4 * 3600;
    constexpr std::time_t r = kDay + kAt;
    {
        Tz tz("UTC0");
        struct Case {
            std::time_t last, now;
            std::uint32_t at;
            bool due;
        } cases[] = {
            {r - 1, r, kAt, true},
            {r - 1, r + 2, kAt, true},   // a late pass
            {r - 30, r + 90, kAt, true},
            {r, r + 1, kAt, false},      // once
            {r - 2, r - 1, kAt, false},
            {0, r, kAt, false},          // the first pass
            {r - 1, r + 3600, kAt, false},   // the clock set forward over it
            {r + 60, r - 10, kAt, false},    // the clock set back before it
            {r - 10, r, kAt, true},          // ... and reaching it again
            {kDay - 1, kDay, 0, true},       // midnight
        };
        // A pass is due when last is before the reset instant and now at or after it: 2 s and 120
        // s late still count, a 3601 s jump does not, last of 0 never counts, and after the clock
        // goes back the instant counts again when reached.
        for (const Case& c : cases)
            EXPECT_EQ(igmp_preview_reset_due(c.last, c.now, c.at), c.due) << c.last - r << ", " << c.now - r;
        // Seconds to the next reset: 1 from one second before, a full 86400 from the instant
        // itself, 14400 from midnight.
        EXPECT_EQ(igmp_preview_reset_in(r - 1, kAt), 1u);
        EXPECT_EQ(igmp_preview_reset_in(r, kAt), 86400u);
        EXPECT_EQ(igmp_preview_reset_in(kDay, kAt), 14400u);
    }
    // Central European time with daylight saving from the last Sunday of March in POSIX TZ form;
    // on that day the clock skips an hour.
    Tz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    constexpr std::time_t kMidnight = 1774738800;   // 2026-03-29 00:00 CET
    constexpr std::time_t kFour = 1774749600;       // 04:00 CEST, three hours later
    // From local midnight to 04:00 CEST is only 3 real hours, so the reset follows the wall clock,
    // not a fixed offset from midnight.
    EXPECT_EQ(igmp_preview_reset_in(kMidnight, kAt), 3u * 3600);
    EXPECT_TRUE(igmp_preview_reset_due(kFour - 1, kFour, kAt));
    // An hour before kFour the wall clock reads 03:00, before the reset, so nothing is due.
    EXPECT_FALSE(igmp_preview_reset_due(kFour - 3601, kFour - 3600, kAt));
}

class IgmpSnooping : public IgmpTest {
protected:
    void SetUp() override {
        // Each snooping test starts with snooping on, snooping mode, router port 21 on VLAN 100
        // and empty send captures.
        IgmpTest::SetUp();
        ASSERT_EQ(kpx_igmpsnooping_set(1), 0);
        ASSERT_EQ(qelIgmpModeSet(IGMP_MODE_SNOOPING), 0);
        ASSERT_EQ(qelIgmpRouterPort(1, 100, 21), 0);
        clear_sent();
    }
};

TEST_F(IgmpSnooping, AReportFromAnOnuJoinsAndGoesToTheRouterPort) {
    from_pon(17, 1, report(kG1));
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 21}));
    ASSERT_EQ(sent(21).size(), 1u);
    const Bytes want = report(kG1), got = sent(21)[0];
    // Only the first want.size() bytes are compared: the relayed frame may be longer but must
    // start with the report unchanged.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + long(want.size())), want);
    EXPECT_TRUE(sent(18).empty());
}

// A join the full table refuses is counted, logged once a second at most,
// and goes no further: not relayed in snooping mode, not reported in proxy.
TEST_F(IgmpSnooping, AJoinTheFullTableRefusesGoesNoFurther) {
    // 249 groups on port 18 plus the router ports' record fill the 250 records, leaving port 17
    // for the later join.
    for (int i = 1; i < 250; ++i)   // 224.0.0.2 holds one record
        ASSERT_EQ(igmpEntryAdd(ip4(239, 2, i / 200, i % 200 + 1), 100, 18, IGMP_KIND_DYNAMIC), IGMP_ADD_NEW) << i;
    const std::uint64_t full = igmp_group_full_count();
    const auto started = std::chrono::steady_clock::now();
    from_pon(17, 1, report(kG1));
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    EXPECT_TRUE(sent(21).empty());
    EXPECT_EQ(igmp_group_full_dropped_count(), 0u);   // the VLAN floods unknown multicast
    // With unknown multicast dropped on VLAN 100, each refused join counts as dropped, here 20 in
    // proxy mode.
    ASSERT_EQ(qelIgmpSnoopingDropUnknownSet(1, 100), 0);
    ASSERT_EQ(qelIgmpModeSet(IGMP_MODE_PROXY), 0);
    for (int i = 0; i < 20; ++i) from_pon(17, 1, report(kG2));
    EXPECT_EQ(igmp_group_full_dropped_count(), 20u);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(sent(21).empty());
    // 21 refusals in all: one for kG1, twenty for kG2.
    EXPECT_EQ(igmp_group_full_count(), full + 21);
    const std::string log = read("/mnt/log.txt");
    EXPECT_NE(log.find("(igmpEntryAdd) IGMP group table is full, group 239.1.1.1 vid 100 port 17 not joined, its stream "
                       "flooded\r\n"),
              std::string::npos);
    std::size_t lines = 0;
    // The log lines counted must stay within what the rate limit allows for the time the loop
    // took.
    for (std::size_t at = 0; (at = log.find("IGMP group table is full", at)) != std::string::npos; ++at) ++lines;
    EXPECT_LE(lines, limited_lines_allowed(took));
    // A group of the table still takes a new port, and is relayed.
    ASSERT_EQ(qelIgmpModeSet(IGMP_MODE_SNOOPING), 0);
    from_pon(17, 1, report(ip4(239, 2, 0, 2)));
    EXPECT_EQ(sdk_ports(ip4(239, 2, 0, 2), 100), bits({17, 18, 21}));
    EXPECT_EQ(sent(21).size(), 1u);
}

TEST_F(IgmpSnooping, ReportsThatChangeNothing) {
    const auto before = igmpDropCount(IgmpDrop::OnuMode);
    // Each frame must raise its own drop counter by one; the ONU-mode count is read beforehand
    // since two refusals add to it.
    struct {
        const char* what;
        int port;
        std::uint16_t llid;
        Bytes frame;
        IgmpDrop reason;
    } cases[] = {
        {"link-local group", 17, 1, report(ip4(224, 0, 0, 22)), IgmpDrop::BadGroup},
        {"not multicast", 17, 1, report(ip4(10, 1, 1, 1)), IgmpDrop::BadGroup},
        {"from an uplink", 21, 0, report(kG1), IgmpDrop::NotPon},
        {"no ONU on the LLID", 17, 9, report(kG1), IgmpDrop::OnuMode},
        {"three tags", 17, 1, [] {
             // The report already has a tag at 12..15; two more inserted after it make three.
             Bytes f = report(kG1);
             Bytes tags = {0x81, 0x00, 0x00, 0x64, 0x81, 0x00, 0x00, 0x64};
             f.insert(f.begin() + 16, tags.begin(), tags.end());
             return f;
         }(), IgmpDrop::NotIgmp},
        {"UDP, not IGMP", 17, 1, [] { Bytes f = report(kG1); f[18 + 9] = 17; return f; }(), IgmpDrop::NotIgmp},
        {"IP length past the frame", 17, 1, [] { Bytes f = report(kG1); put_be16(&f[20], 200); return f; }(),
         IgmpDrop::Short},
        {"header length 4", 17, 1, [] { Bytes f = report(kG1); f[18] = 0x44; return f; }(), IgmpDrop::Short},
    };
    for (auto& c : cases) {
        const auto n = igmpDropCount(c.reason);
        from_pon(c.port, c.llid, c.frame);
        EXPECT_EQ(igmpDropCount(c.reason), n + 1) << c.what;
    }
    // After this change to the ONU's IGMP mode the same report is refused under OnuMode; mode 127
    // below lets reports through again.
    onu_igmp_mode(0, 0, 1);
    from_pon(17, 1, report(kG1));
    EXPECT_EQ(igmpDropCount(IgmpDrop::OnuMode), before + 2);
    EXPECT_EQ(igmpGroupTable.used, 1);   // the router ports' entry only
    EXPECT_TRUE(sent(21).empty());
    // 239.255.255.250 is a group like any other.
    onu_igmp_mode(0, 0, 127);
    from_pon(17, 1, report(ip4(239, 255, 255, 250)));
    EXPECT_EQ(sdk_ports(ip4(239, 255, 255, 250), 100), bits({17, 21}));
}

TEST_F(IgmpSnooping, AQueryGoesToTheVlansPortsButTheRouterPorts) {
    from_uplink(21, 100, igmp_frame(igmp_v2(0x11, 0, 100), IGMP_ALL_HOSTS, 100));
    // Every port 17 to 24 gets one copy, tagged VLAN 100, except 21, where the query came in.
    for (int p = 17; p <= 24; ++p) EXPECT_EQ(sent(p).size(), p == 21 ? 0u : 1u) << p;
    EXPECT_EQ(get_be16(&sent(17)[0][14]) & 0xFFF, 100);
}

TEST_F(IgmpSnooping, ALeaveAgesThePortForTheMaxResponseTimeOrGoesAtOnce) {
    from_pon(17, 1, report(kG1));
    // Without fast leave the port stays 9 passes and goes on the 10th; with fast leave it goes at
    // the leave.
    from_pon(17, 1, leave_of(kG1));
    EXPECT_EQ(sent(21).size(), 2u);   // the leave is relayed too
    passes(9);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 21}));
    passes(1);
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    qelIgmpSnoopingFastLeaveSet(1);
    from_pon(17, 1, report(kG1));
    from_pon(17, 1, leave_of(kG1));
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
}

TEST_F(IgmpSnooping, IgmpV3RecordsJoinAndLeaveAndStopAtTheMessageEnd) {
    from_pon(17, 1, report(kG2));
    const auto g3 = ip4(239, 1, 1, 3);
    // IGMPv3 records as type, group, source count: type 4 with no sources joins kG1, type 3 with
    // none leaves kG2.
    from_pon(17, 1, igmp_frame(igmp_v3({{4, kG1, 0}, {3, kG2, 0}, {2, g3, 1}}), ip4(224, 0, 0, 22), 100));
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 21}));
    passes(10);
    EXPECT_EQ(sdk_ports(kG2, 100), 0u);   // aged out after the leave
    EXPECT_EQ(sdk_ports(g3, 100), 0u);    // EXCLUDE with sources: ignored
    // Records claimed beyond the message are not read.
    const auto n = igmpDropCount(IgmpDrop::Short);
    // The count argument claims 40 records where one is built; that one is applied and the overrun
    // counted once as Short.
    from_pon(17, 1, igmp_frame(igmp_v3({{4, g3, 0}}, 40), ip4(224, 0, 0, 22), 100));
    EXPECT_EQ(sdk_ports(g3, 100), bits({17, 21}));
    EXPECT_EQ(igmpDropCount(IgmpDrop::Short), n + 1);
}

TEST_F(IgmpSnooping, ProgramsChooseTheVlanAndPolicyDiscardDropsTheRest) {
    ASSERT_EQ(kpx_vlan_create(35, 1), 0);
    ASSERT_EQ(kpx_vlan_member_add(35, 17, 1), 0);
    ASSERT_EQ(qelProgramList(ip4(239, 5, 0, 0), ip4(239, 5, 0, 255), 3, IPTV_OP_ADD, 100), 0);
    // The report on VLAN 35 for a group in program 3 is joined on the program's VLAN 100, not on
    // 35.
    from_pon(17, 1, report(ip4(239, 5, 0, 7), 35));
    EXPECT_EQ(sdk_ports(ip4(239, 5, 0, 7), 100), bits({17, 21}));
    EXPECT_EQ(sdk_ports(ip4(239, 5, 0, 7), 35), 0u);
    // Policy 1 refuses kG1, which lies in no program: nothing joins on VLAN 35 and nothing past
    // the first report reaches the router port.
    qelIgmpPolicySet(1);
    from_pon(17, 1, report(kG1, 35));
    EXPECT_EQ(sdk_ports(kG1, 35), 0u);
    EXPECT_EQ(sent(21).size(), 1u);
}

class IgmpProxy : public IgmpSnooping {
protected:
    void SetUp() override {
        IgmpSnooping::SetUp();
        ASSERT_EQ(qelIgmpModeSet(IGMP_MODE_PROXY), 0);
        const std::uint8_t mac[6] = {0x00, 0x13, 0x25, 0, 1, 1};
        onu_put_online(1, 0, 1, CTC_VER_30, mac);
        onu_igmp_mode(1, 0, 0);
    }
};

TEST_F(IgmpProxy, TheFirstReportGivesRobustnessReportsOfTheSystemsOwn) {
    // In proxy the report is not relayed; the system sends robustness (2 by default) reports of
    // its own instead.
    from_pon(17, 1, report(kG1));
    auto up = sent(21);
    ASSERT_EQ(up.size(), 2u);
    for (const Bytes& f : up) {
        Own o = own(f);
        EXPECT_EQ(o.vlan, 100);
        EXPECT_EQ(o.type, 0x16);
        EXPECT_EQ(o.maxRsp, 100);
        EXPECT_EQ(o.dst, kG1);
        EXPECT_EQ(o.group, kG1);
    }
    // A second port on the same group only adds a port and sends nothing up.
    from_pon(18, 1, report(kG1));
    EXPECT_EQ(sent(21).size(), 2u);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 18, 21}));
    // A leave queries the leaving port specific-query-count times.
    from_pon(18, 1, leave_of(kG1));
    auto q = sent(18);
    ASSERT_EQ(q.size(), 2u);
    Own o = own(q[0]);
    EXPECT_EQ(o.type, 0x11);
    EXPECT_EQ(o.maxRsp, 8);
    EXPECT_EQ(o.group, kG1);
    passes(2);   // 2 x 1000 + 800 ms
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 18, 21}));
    passes(1);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 21}));
}

TEST_F(IgmpProxy, ASilentMemberGoesAndTheLeaveGoesUp) {
    // With robustness 1, max response 1 and a 2 s query interval, a member that never answers
    // lasts two passes and goes on the third, sending one own leave up.
    qelIgmpRobustnessSet(1);
    qelIgmpQueryMaxRspTimeSet(1);
    qelIgmpQueryIntervalSet(2);
    from_pon(17, 1, report(kG1));
    clear_sent();
    passes(2);
    EXPECT_EQ(sdk_ports(kG1, 100), bits({17, 21}));
    passes(1);
    EXPECT_EQ(sdk_ports(kG1, 100), 0u);
    auto up = sent(21);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(own(up[0]).type, 0x17);
}

TEST_F(IgmpProxy, QueriesAreAnsweredFromTheTable) {
    from_pon(17, 1, report(kG1));
    from_pon(17, 1, report(kG2));
    clear_sent();
    // A general query gets one own report per joined group and is not passed down to port 17.
    from_uplink(21, 100, igmp_frame(igmp_v2(0x11, 0, 100), IGMP_ALL_HOSTS, 100));
    EXPECT_EQ(sent(21).size(), 2u);
    EXPECT_TRUE(sent(17).empty());
    clear_sent();
    // A group-specific query for a group not in the table gets no answer; one for kG2 gets one
    // report.
    from_uplink(21, 100, igmp_frame(igmp_v2(0x11, ip4(239, 9, 9, 9), 100), ip4(239, 9, 9, 9), 100));
    EXPECT_TRUE(sent(21).empty());
    from_uplink(21, 100, igmp_frame(igmp_v2(0x11, kG2, 100), kG2, 100));
    ASSERT_EQ(sent(21).size(), 1u);
    EXPECT_EQ(own(sent(21)[0]).group, kG2);
}

TEST_F(IgmpProxy, GeneralQueriesEveryIntervalToTheMulticastVlans) {
    qelIgmpQueryIntervalSet(3);
    // qelMulvlanAdd makes VLAN 100 a multicast VLAN, where the general query goes; with a 3 s
    // interval the third pass is due.
    ASSERT_EQ(qelMulvlanAdd(100), 0);
    EXPECT_FALSE(igmp_timer_pass());
    EXPECT_FALSE(igmp_timer_pass());
    EXPECT_TRUE(igmp_timer_pass());
    igmp_general_query_send();
    EXPECT_TRUE(sent(21).empty());
    auto q = sent(17);
    ASSERT_EQ(q.size(), 2u);
    Own o = own(q[0]);
    EXPECT_EQ(o.dst, IGMP_ALL_HOSTS);
    EXPECT_EQ(o.group, 0u);
    EXPECT_EQ(o.maxRsp, 100);
}

// With no port ageing the timer thread sleeps until the query: the seconds
// it skips count, and the query comes on the same second.
TEST_F(IgmpProxy, TheGeneralQueryKeepsItsIntervalAcrossSkippedSeconds) {
    qelIgmpQueryIntervalSet(3);
    EXPECT_EQ(igmp_timer_next(), 3u);
    // The two skipped seconds count toward the interval, so the next pass completes it.
    igmp_timer_skip(2);
    EXPECT_TRUE(igmp_timer_pass());
    EXPECT_FALSE(igmp_timer_pass());
    // The next query is 3 s away and one has passed, leaving 2.
    EXPECT_EQ(igmp_timer_next(), 2u);
    igmp_timer_skip(1);
    EXPECT_TRUE(igmp_timer_pass());
    from_pon(17, 1, report(kG1));   // a member ages: every second again
    EXPECT_EQ(igmp_timer_next(), 1u);
    ASSERT_EQ(qelIgmpModeSet(IGMP_MODE_SNOOPING), 0);
    // 200 passes age the member out; snooping mode has no query timer, so nothing remains to wake
    // for.
    passes(200);
    EXPECT_EQ(igmp_timer_next(), 0u);   // no query timer in snooping mode
}

}  // namespace

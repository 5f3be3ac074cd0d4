// The switch layer over the simulated switch: start-up defaults and console
// lines, port attributes, work modes, VLANs, MAC table and mirroring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "switch/knet.h"
#include "switch/mac.h"
#include "switch/port.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "system/sysinfo.h"

namespace {

// Builds a mask with bits first through last set, both ends included. For example, ports(4, 8) is
// 0x1F0 and ports(17, 24) is 0x1FE0000; a first past last gives 0.
std::uint32_t ports(int first, int last) {
    std::uint32_t m = 0;
    for (int p = first; p <= last; ++p) m |= 1u << p;
    return m;
}

// Keeps only the first word of the bitmap, which holds every port these tests use. A failed read
// is recorded by EXPECT_EQ, and the zeroed mask is still returned.
std::uint32_t egress(int port) {
    bcm_pbmp_t p{};
    EXPECT_EQ(bcm_port_egress_get(0, port, -1, &p), 0);
    return p.pbits[0];
}

// A failed read gives 0xDEAD for both masks, a value no real mask here equals. This tells a VLAN
// the switch does not hold apart from one with no ports.
std::pair<std::uint32_t, std::uint32_t> vlan_ports(int vid) {
    bcm_pbmp_t p{}, u{};
    if (bcm_vlan_port_get(0, bcm_vlan_t(vid), &p, &u) != 0) return {0xDEAD, 0xDEAD};
    return {p.pbits[0], u.pbits[0]};
}

class Switch : public ::testing::Test {
protected:
    // Each test starts from a freshly reset unit and an all-zero stored configuration, so every
    // stored value it reads was written by its own calls.
    void SetUp() override {
        soc_sim_power_on();
        ASSERT_EQ(soc_sim_reset(0), 0);
        std::memset(&swCfg, 0, sizeof swCfg);
    }
    void TearDown() override { qelSwitchStop(); }
    // Runs the start-up and returns its console output.
    static std::string init() {
        testing::internal::CaptureStdout();
        qelSwitchInit();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Switch, StartUpPrintsItsLinesInOrderAndWritesTheDefaults) {
    // Every step prints its name padded with dots, then OK and CRLF, in this fixed order.
    EXPECT_EQ(init(),
              "init switch dhcpSnooping .............................OK\r\n"
              "init switch IP .......................................OK\r\n"
              "init switch port .....................................OK\r\n"
              "init switch field processor ..........................OK\r\n"
              "init switch cos ......................................OK\r\n"
              "init switch storm-control ............................OK\r\n"
              "init switch vlan .....................................OK\r\n"
              "init switch macAddrTable .............................OK\r\n"
              "init switch igmpSnooping .............................OK\r\n"
              "init switch mirror ...................................OK\r\n"
              "init switch rmon .....................................OK\r\n"
              "init switch trunking .................................OK\r\n"
              "init switch rstp .....................................OK\r\n");
    EXPECT_EQ(swCfg.workMode, 0);
    // Ports 5 to 24 each get the same start-up defaults, both in the store and in the switch.
    for (int p = 5; p <= 24; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(swCfg.port[p].enable, 1);
        EXPECT_EQ(swCfg.port[p].autoneg, 1);
        EXPECT_EQ(swCfg.port[p].learning, 1);
        EXPECT_EQ(swCfg.vlan.pvid[p], 1);
        int max = 0;
        EXPECT_EQ(bcm_port_frame_max_get(0, p, &max), 0);
        EXPECT_EQ(max, 1518);
        bcm_vlan_t pvid = 0;
        EXPECT_EQ(bcm_port_untagged_vlan_get(0, p, &pvid), 0);
        EXPECT_EQ(pvid, 1);
    }
    EXPECT_EQ(swCfg.macAging, 300u);
    EXPECT_EQ(swCfg.vlan.mode, 0);
    EXPECT_EQ(swCfg.vlan.priority[1], 7);
    EXPECT_EQ(swCfg.mirror.enable, 0);
    EXPECT_EQ(swCfg.inbandIp, 0xC0A80864u);
    EXPECT_EQ(swCfg.gateway, 0xC0A80801u);
    // The stored VLAN 1 holds ports 4-8 and 17-24, which is 0x1FE01F0, while the switch's VLAN 1
    // spans 4-24. Stored entries are indexed by VLAN id minus one.
    std::uint32_t vlan1 = ports(4, 8) | ports(17, 24);
    EXPECT_EQ(swCfg.vlan.entry[0].state, 1u);
    EXPECT_EQ(swCfg.vlan.entry[0].member, vlan1);
    EXPECT_EQ(swCfg.vlan.entry[0].untagged, vlan1);
    // Transparent mode in the switch: 1 untagged, 2-4092 tagged on 4-24.
    EXPECT_EQ(vlan_ports(1), std::pair(ports(4, 24), ports(4, 24)));
    EXPECT_EQ(vlan_ports(2), std::pair(ports(4, 24), 0u));
    EXPECT_EQ(vlan_ports(4092), std::pair(ports(4, 24), 0u));
    // VLANs 4093 and 4094 each hold only port 1 or only port 2, untagged.
    EXPECT_EQ(vlan_ports(4093), std::pair(ports(1, 1), ports(1, 1)));
    EXPECT_EQ(vlan_ports(4094), std::pair(ports(2, 2), ports(2, 2)));
    // An egress mask of 1 lets ports 1 and 2 forward only to port 0.
    EXPECT_EQ(egress(1), 1u);
    EXPECT_EQ(egress(2), 1u);
}

TEST_F(Switch, AFailingStepPrintsItsFailureAndTheLaterStepsRun) {
    // The simulator makes the cos step's SDK call fail with SOC_E_PARAM.
    soc_sim_fail("bcm_cosq_config_set", SOC_E_PARAM);
    std::string out = init();
    auto cos = out.find("init switch cos .....................................ERR\r\n");
    ASSERT_NE(cos, std::string::npos) << out;
    // The later lines are searched from the cos line onward, so they must come after it.
    EXPECT_NE(out.find("init switch vlan ....", cos), std::string::npos);
    EXPECT_NE(out.find("init switch mirror ....", cos), std::string::npos);
}

// The AUX port (2) follows its stored admin state, the fronts theirs.
TEST_F(Switch, PortReInitRestoresTheAuxPortAndTheFrontsToTheirStoredStates) {
    init();
    // SetUp does not reset sysCfg, so the AUX flag is saved here and put back at the end.
    const std::uint8_t saved = sysCfg.auxEnable;
    swCfg.port[7].enable = 0;
    // Before each re-init, port 2 is driven to the opposite of the stored flag, so reading back
    // the flag proves that re-init wrote it. Port 7 stays disabled both times because its stored
    // enable is 0.
    for (int aux : {1, 0}) {
        sysCfg.auxEnable = std::uint8_t(aux);
        ASSERT_EQ(bcm_port_enable_set(0, 2, !aux), 0);
        qelSwPortReInit();
        int on = -1;
        EXPECT_EQ(bcm_port_enable_get(0, 2, &on), 0);
        EXPECT_EQ(on, aux);
        EXPECT_EQ(bcm_port_enable_get(0, 7, &on), 0);
        EXPECT_EQ(on, 0);
    }
    sysCfg.auxEnable = saved;
}

TEST_F(Switch, SpeedAutonegotiationAndRates) {
    init();
    // A fixed 100 stores speed code 1 and clears the stored autonegotiation.
    ASSERT_EQ(kpx_port_ctrl_set(21, SW_PORT_SPEED, 100), 0);
    EXPECT_EQ(swCfg.port[21].speed, 1u);
    EXPECT_EQ(swCfg.port[21].autoneg, 0);
    ASSERT_EQ(kpx_port_ctrl_set(21, SW_PORT_SPEED, 1000), 0);
    EXPECT_EQ(swCfg.port[21].speed, 2u);
    EXPECT_EQ(swCfg.port[21].duplex, 1u);
    EXPECT_EQ(swCfg.port[21].autoneg, 0);
    bcm_port_abil_t abil = 0;
    // At 1000 the switch still autonegotiates but advertises none of the four lowest ability bits,
    // while the store keeps autonegotiation off.
    EXPECT_EQ(bcm_port_advert_get(0, 21, &abil), 0);
    EXPECT_EQ(abil & 0xF, 0u);
    int an = 0;
    EXPECT_EQ(bcm_port_autoneg_get(0, 21, &an), 0);
    EXPECT_EQ(an, 1);
    // Gigabit with a failing SDK call reports the failure.
    soc_sim_fail("bcm_port_autoneg_set", SOC_E_INTERNAL);
    EXPECT_EQ(kpx_port_ctrl_set(22, SW_PORT_SPEED, 1000), 1);

    // Each row pairs a rate with the burst expected in both directions: 20000 gives 8000, 5000
    // gives 5000 and 0 gives 0. Only the burst is compared.
    struct { std::uint32_t rate, burst; } rates[] = {{20000, 8000}, {5000, 5000}, {0, 0}};
    for (auto r : rates) {
        ASSERT_EQ(kpx_port_ctrl_set(9, SW_PORT_EGRESS_RATE, r.rate), 0);
        ASSERT_EQ(kpx_port_ctrl_set(9, SW_PORT_INGRESS_RATE, r.rate), 0);
        std::uint32_t k = 0, b = 0;
        EXPECT_EQ(bcm_port_rate_egress_get(0, 9, &k, &b), 0);
        EXPECT_EQ(b, r.burst);
        EXPECT_EQ(bcm_port_rate_ingress_get(0, 9, &k, &b), 0);
        EXPECT_EQ(b, r.burst);
    }
}

TEST_F(Switch, AttributeReadsAndRefusals) {
    init();
    std::uint32_t v = 77;
    // Attribute 12 is not handled by the getter: it returns 0 and leaves the output at 77.
    EXPECT_EQ(kpx_port_ctrl_get(5, 12, &v), 0);
    EXPECT_EQ(v, 77u);
    soc_sim_fail("bcm_port_speed_get", SOC_E_INTERNAL);
    // A failing SDK read returns 1 and zeroes the output.
    EXPECT_EQ(kpx_port_ctrl_get(5, SW_PORT_SPEED_ACTUAL, &v), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(kpx_port_ctrl_get(25, SW_PORT_ENABLE, &v), 1);
    // The actual speed is read-only, and attribute 11 is refused on set.
    EXPECT_EQ(kpx_port_ctrl_set(5, SW_PORT_SPEED_ACTUAL, 100), 1);
    EXPECT_EQ(kpx_port_ctrl_set(5, 11, 1), 1);
    soc_sim_fail("bcm_port_duplex_set", SOC_E_INTERNAL);
    EXPECT_EQ(kpx_port_ctrl_set(5, SW_PORT_DUPLEX, 0), 1);
    EXPECT_EQ(swCfg.port[5].duplex, 0u);
    // The copper medium is refused on port 20 and accepted and stored on port 21.
    EXPECT_EQ(kpx_ge_medium_copper_set(20, 1), 1);
    EXPECT_EQ(kpx_ge_medium_copper_set(21, 1), 0);
    EXPECT_EQ(swCfg.port[21].medium, 1u);
    EXPECT_EQ(qelSwPortMtuSet(1500), 0);
}

TEST_F(Switch, WorkModesProgramTheEgressMasks) {
    init();
    const std::uint32_t m48 = ports(4, 8), pon = ports(17, 20), ge = ports(21, 24);
    // For each work mode 0-4, a row gives the expected egress of PON port 17 and gigabit port 21.
    // Ports 4-8 are in every mask, and no port forwards to itself.
    struct { int mode; std::uint32_t pon17, ge21; } rows[] = {
        {0, m48 | ge, (m48 | pon | ge) & ~ports(21, 21)},
        {1, (m48 | pon | ge) & ~ports(17, 17), (m48 | pon | ge) & ~ports(21, 21)},
        {2, m48 | ports(21, 21), m48 | ports(17, 17)},
        {3, ports(4, 24) & ~ports(17, 17), m48 | pon},
        {4, m48 | ge, m48 | pon},
    };
    for (auto r : rows) {
        SCOPED_TRACE(r.mode);
        ASSERT_EQ(kpx_olt_work_mode(r.mode), 0);
        EXPECT_EQ(egress(17), r.pon17);
        EXPECT_EQ(egress(21), r.ge21);
        // Learning on PON port 18 is off only in mode 2.
        EXPECT_EQ(swCfg.port[18].learning, r.mode == 2 ? 0 : 1);
    }
    // Mode 5 is refused here, and the stored mode stays 4, the last row applied.
    EXPECT_EQ(kpx_olt_work_mode(5), 1);
    EXPECT_EQ(swCfg.workMode, 4);
}

// Onebyone switches learning off as it is entered and on as it is left; applied again (the
// restore after the OLT start-up) it keeps what was set since, as a trunk member's learning.
TEST_F(Switch, OnebyoneAppliedAgainKeepsTheLearningSetSince) {
    init();
    ASSERT_EQ(kpx_olt_work_mode(2), 0);
    EXPECT_EQ(swCfg.port[23].learning, 0);
    // Learning turned on by hand for port 23 while in mode 2 survives mode 2 being applied again.
    // Port 18 stays off until mode 0.
    ASSERT_EQ(kpx_port_ctrl_set(23, SW_PORT_LEARNING, 1), 0);
    ASSERT_EQ(kpx_olt_work_mode(2), 0);
    EXPECT_EQ(swCfg.port[23].learning, 1);
    EXPECT_EQ(swCfg.port[18].learning, 0);
    ASSERT_EQ(kpx_olt_work_mode(0), 0);
    EXPECT_EQ(swCfg.port[18].learning, 1);
}

TEST_F(Switch, UserGroupsForwardWithinEachGroupAndKeepPorts4To8) {
    init();
    const std::uint32_t m48 = ports(4, 8);
    // ge1 is port 21, so group 1 takes 21 and 22 and group 2 takes 22 and 23. The mode becomes 5,
    // and each group's mask includes ports 4-8.
    ASSERT_EQ(kpx_olt_work_mode_diy(1, "ge1,ge2", 0), 0);
    ASSERT_EQ(kpx_olt_work_mode_diy(2, "ge2,ge3", 0), 0);
    EXPECT_EQ(swCfg.workMode, 5);
    EXPECT_EQ(swCfg.diyMask[0], m48 | ports(21, 22));
    EXPECT_EQ(egress(21), m48 | ports(22, 22));
    // Port 22 is in both groups and reaches 21 and 23. Port 24, in no group, and PON port 17 reach
    // only 4-8.
    EXPECT_EQ(egress(22), m48 | ports(21, 21) | ports(23, 23));
    EXPECT_EQ(egress(23), m48 | ports(22, 22));
    EXPECT_EQ(egress(24), m48);
    EXPECT_EQ(egress(17), m48);
    EXPECT_STREQ(swCfg.diyText[1], "ge2,ge3");
    // A null text with the last argument 1 deletes group 2; the mode stays 5 while group 1
    // remains.
    ASSERT_EQ(kpx_olt_work_mode_diy(2, nullptr, 1), 0);
    EXPECT_EQ(egress(22), m48 | ports(21, 21));
    EXPECT_EQ(egress(23), m48);
    EXPECT_EQ(swCfg.workMode, 5);
    EXPECT_EQ(kpx_olt_work_mode_diy(3, "ge9", 0), 1);
    // Deleting the last group returns to mode 0, where 21 reaches 4-8 and 17-24 except itself.
    ASSERT_EQ(kpx_olt_work_mode_diy(1, nullptr, 1), 0);
    EXPECT_EQ(swCfg.workMode, 0);
    EXPECT_EQ(egress(21), (m48 | ports(17, 24)) & ~ports(21, 21));
}

TEST_F(Switch, VlanCreateMembersAndModes) {
    init();
    // Transparent mode: only recorded.
    EXPECT_EQ(kpx_vlan_member_add(200, 21, 1), 0);
    EXPECT_EQ(swCfg.vlan.entry[199].member, ports(21, 21));
    EXPECT_EQ(kpx_port_untagged_pvid_set(21, 100), 0);
    bcm_vlan_t pvid = 0;
    EXPECT_EQ(bcm_port_untagged_vlan_get(0, 21, &pvid), 0);
    // In transparent mode the stored PVID 100 does not reach the switch, which keeps 1.
    EXPECT_EQ(pvid, 1);

    ASSERT_EQ(kpx_8021Q_vlan_set(1), 0);
    EXPECT_EQ(bcm_port_untagged_vlan_get(0, 21, &pvid), 0);
    EXPECT_EQ(pvid, 100);
    EXPECT_EQ(vlan_ports(200).first, 0xDEADu);   // recorded but not configured
    // A VLAN only recorded in transparent mode is not created on entering 802.1Q, so adding a
    // member to it now fails.
    EXPECT_EQ(kpx_vlan_member_add(200, 21, 1), 1);

    auto before = soc_sim_calls("bcm_vlan_create");
    EXPECT_EQ(kpx_vlan_create(100, 1), 0);
    EXPECT_EQ(kpx_vlan_create(100, 1), 0);
    // A second create of the same VLAN returns 0 without another SDK call.
    EXPECT_EQ(soc_sim_calls("bcm_vlan_create"), before + 1);
    EXPECT_EQ(kpx_vlan_member_add(100, 21, 1), 0);
    // Mode 1 adds the port tagged and mode 2 adds it untagged.
    EXPECT_EQ(kpx_vlan_member_add(100, 22, 2), 0);
    EXPECT_EQ(vlan_ports(100), std::pair(ports(21, 22), ports(22, 22)));
    // Deleting 22 clears it from both masks and from entry 99's stored untagged mask.
    EXPECT_EQ(kpx_vlan_member_del(100, 22), 0);
    EXPECT_EQ(vlan_ports(100), std::pair(ports(21, 21), 0u));
    EXPECT_EQ(swCfg.vlan.entry[99].untagged, 0u);

    // Back to transparent and again to 802.1Q: the records come back.
    ASSERT_EQ(kpx_8021Q_vlan_set(0), 0);
    // Transparent mode puts VLAN 100 back to tagged on 4-24, as VLAN 2 is at start-up. 802.1Q mode
    // then rebuilds it from the stored entry.
    EXPECT_EQ(vlan_ports(100), std::pair(ports(4, 24), 0u));
    ASSERT_EQ(kpx_8021Q_vlan_set(1), 0);
    EXPECT_EQ(vlan_ports(100), std::pair(ports(21, 21), 0u));
    EXPECT_EQ(kpx_8021Q_vlan_set(2), 1);

    // Destroying 4094 returns 0 but leaves the VLAN on port 2.
    EXPECT_EQ(kpx_vlan_destroy(4094), 0);
    EXPECT_EQ(vlan_ports(4094), std::pair(ports(2, 2), ports(2, 2)));
    // Destroying VLAN 1 returns 0. Afterwards kpx_vlan_exist(1) returns 1, and the stored entry
    // keeps only ports 0-3.
    EXPECT_EQ(kpx_vlan_destroy(1), 0);
    EXPECT_EQ(kpx_vlan_exist(1), 1);
    EXPECT_EQ(swCfg.vlan.entry[0].member, ports(0, 3));
    EXPECT_EQ(kpx_vlan_destroy(100), 0);
    EXPECT_EQ(vlan_ports(100).first, 0xDEADu);
    EXPECT_EQ(kpx_vlan_destroy(0), 1);
    EXPECT_EQ(kpx_vlan_destroy(4095), 1);
}

TEST_F(Switch, PortVlanSettingsAndManagementVlan) {
    EXPECT_EQ(kpx_mng_vlan_get(), 1);
    init();
    // Value 3 is refused; 1 makes the port discard untagged frames.
    EXPECT_EQ(kpx_port_admit_frame_set(21, 3), 1);
    EXPECT_EQ(kpx_port_admit_frame_set(21, 1), 0);
    int mode = -1;
    EXPECT_EQ(bcm_port_discard_get(0, 21, &mode), 0);
    EXPECT_EQ(mode, BCM_PORT_DISCARD_UNTAG);
    // Priorities run 0-7, so 8 is refused.
    EXPECT_EQ(kpx_port_untagged_pri_set(21, 8), 1);
    EXPECT_EQ(kpx_port_untagged_pri_set(21, 5), 0);
    std::uint8_t pri = 0;
    EXPECT_EQ(kpx_port_untagged_pri_get(21, &pri), 0);
    EXPECT_EQ(pri, 5);
    // 4093, the VLAN held by port 1, and 0 are refused. After 300 is saved, kpx_vlan_exist(300)
    // returns 0.
    EXPECT_EQ(kpx_mng_vlan_save(4093), 1);
    EXPECT_EQ(kpx_mng_vlan_save(0), 1);
    EXPECT_EQ(kpx_mng_vlan_save(300), 0);
    EXPECT_EQ(kpx_mng_vlan_get(), 300);
    EXPECT_EQ(kpx_vlan_exist(300), 0);
}

TEST_F(Switch, MirrorDestinationAndSources) {
    init();
    testing::internal::CaptureStdout();
    // While mirroring is off, a source port is refused with a console line and no stored
    // direction.
    EXPECT_EQ(kpx_mirror_port_set(9, 3), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "        switch mirror is not enable!\r\n");
    EXPECT_EQ(swCfg.mirror.direction[9], 0u);

    ASSERT_EQ(kpx_mirror_set(1), 0);
    EXPECT_EQ(kpx_mirror_dest_port_set(20), 1);
    ASSERT_EQ(kpx_mirror_port_set(21, 3), 0);
    ASSERT_EQ(kpx_mirror_port_set(9, 2), 0);
    // Making port 21 the destination, after it was a source in both directions (3), clears its
    // stored direction and both of its mirror flags. Port 9, set with direction 2, reads ingress
    // 1.
    ASSERT_EQ(kpx_mirror_dest_port_set(21), 0);
    EXPECT_EQ(swCfg.mirror.direction[21], 0u);
    int in = -1, eg = -1;
    EXPECT_EQ(bcm_mirror_ingress_get(0, 21, &in), 0);
    EXPECT_EQ(bcm_mirror_egress_get(0, 21, &eg), 0);
    EXPECT_EQ(in | eg, 0);
    EXPECT_EQ(bcm_mirror_ingress_get(0, 9, &in), 0);
    EXPECT_EQ(in, 1);

    testing::internal::CaptureStdout();
    // The destination cannot be made a source again; the message names it by its GE name.
    EXPECT_EQ(kpx_mirror_port_set(21, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "        mirror source port set error! the port ge1 is using for dest port!\r\n");

    // Turning mirroring off and on resets the destination to 0 and clears port 9's direction.
    ASSERT_EQ(kpx_mirror_set(0), 0);
    ASSERT_EQ(kpx_mirror_set(1), 0);
    std::uint8_t dest = 9;
    EXPECT_EQ(kpx_mirror_dest_port_get(&dest), 0);
    EXPECT_EQ(dest, 0);
    EXPECT_EQ(swCfg.mirror.direction[9], 0u);
}

TEST_F(Switch, MacTableWalkKeepsStaticDiscardAndLowPorts) {
    init();
    // Adds MAC 02:00:00:00:00:n on VLAN 1 at the given port with the given flags.
    auto add = [](int n, int port, std::uint32_t flags) {
        bcm_mac_t mac = {0x02, 0, 0, 0, 0, std::uint8_t(n)};
        bcm_l2_addr_t a;
        bcm_l2_addr_t_init(&a, mac, 1);
        a.port = port;
        a.flags = flags;
        ASSERT_EQ(bcm_l2_addr_add(0, &a), 0);
    };
    add(1, 21, 0);
    add(2, 21, BCM_L2_STATIC);
    add(3, 22, BCM_L2_DISCARD_DST);
    add(4, 5, 0);
    add(5, 9, 0);
    // The walk deletes the dynamic entries on ports 21 and 9. It keeps the static entry, the
    // discard entry and the entry on port 5, leaving 3.
    EXPECT_EQ(kpx_l2_addr_get(kpx_unicast_dynamic_del, nullptr), 0);
    int left = 0;
    // Unicast entries only: the start-up's BPDU flood group is in the walk too.
    kpx_l2_addr_get([](int, bcm_l2_addr_t* a, void* n) { *static_cast<int*>(n) += !(a->flags & BCM_L2_MCAST); return 0; },
                    &left);
    EXPECT_EQ(left, 3);

    bcm_mac_t mac = {0x02, 0, 0, 0, 1, 0};
    // The first add returns 0, and a repeat returns 21, the port already holding the address.
    // Adding it on 22 returns 0 and moves the entry there.
    EXPECT_EQ(kpx_unicast_static_addr_add(21, mac, 10), 0);
    EXPECT_EQ(kpx_unicast_static_addr_add(21, mac, 10), 21);
    EXPECT_EQ(kpx_unicast_static_addr_add(22, mac, 10), 0);
    bcm_l2_addr_t got;
    ASSERT_EQ(bcm_l2_addr_get(0, mac, 10, &got), 0);
    EXPECT_EQ(got.port, 22);

    std::uint32_t age = 0;
    EXPECT_EQ(kpx_l2_dynamic_aging_timer_set(600), 0);
    EXPECT_EQ(kpx_l2_dynamic_aging_timer_get(&age), 0);
    EXPECT_EQ(age, 600u);
}

}  // namespace

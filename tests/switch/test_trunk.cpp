// Storm control and the uplink trunks over the simulated switch: stored
// words and the SDK calls they make, members and their settings, the group
// the switch gets, the link-change callback and its notification.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/switch/cli_sys.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "switch/storm.h"
#include "switch/receivers.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"
#include "system/board.h"

namespace {

// The port and status arguments of one link-change notification.
struct Trap {
    int port, status;
};
// Guards the record, which the link-scan thread appends to while the test reads it.
std::mutex g_trap_mu;
std::vector<Trap>& traps() {
    static auto& t = *new std::vector<Trap>;   // the link-scan thread may still call at exit
    return t;
}
// Matches the receiver's signature; the first and last arguments are ignored.
int record_trap(int, int port, int status, int) {
    std::lock_guard g(g_trap_mu);
    traps().push_back({port, status});
    return 0;
}
// Returns a copy taken under the lock, so the test can index it while the scan thread keeps
// appending.
std::vector<Trap> traps_now() {
    std::lock_guard g(g_trap_mu);
    return traps();
}
void clear_traps() {
    std::lock_guard g(g_trap_mu);
    traps().clear();
}

// The switch's group of trunk index t as its member ports; {-1} when absent.
std::vector<int> group(int t) {
    bcm_trunk_add_info_t info;
    bcm_trunk_add_info_t_init(&info);
    if (bcm_trunk_get(0, t, &info) != 0) return {-1};
    return std::vector<int>(info.tp, info.tp + info.num_ports);
}

template <class Pred>
bool eventually(Pred p) {
    // Polls up to 300 times, 10 ms apart (about three seconds), and returns as soon as the
    // predicate holds. It then checks once more.
    for (int i = 0; i < 300; ++i) {
        if (p()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p();
}

struct Rate {
    // Both fields start at -1, so a failed read leaves values no check expects.
    int pps = -1, flags = -1;
};
Rate bcast(int port) {
    Rate r;
    EXPECT_EQ(bcm_rate_bcast_get(0, &r.pps, &r.flags, port), 0);
    return r;
}

// One flag per GE port, with ge1 to ge4 being ports 21 to 24: kGe1Ge2 selects 21 and 22, and kGe3
// selects 23.
const std::uint8_t kGe1Ge2[4] = {1, 1, 0, 0};
const std::uint8_t kGe3[4] = {0, 0, 1, 0};

class Trunks : public ::testing::Test {
protected:
    void SetUp() override {
        soc_sim_power_on();
        clear_traps();   // the traps of a run before
        ASSERT_EQ(soc_sim_reset(0), 0);
        std::memset(&swCfg, 0, sizeof swCfg);
        testing::internal::CaptureStdout();
        // Every test here starts after a full start-up; the console is kept for the first test.
        qelSwitchInit();
        console = testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        qelSwitchStop();
        // The receiver is unhooked and the reboot flag cleared, so no later test inherits them.
        switch_receivers.sniPortLinkChange = nullptr;
        gIsReboot = 0;
    }
    std::string console;
};

TEST_F(Trunks, StartUpLimitsBroadcastOnPorts9To24AndSetsTheTrunkDefaults) {
    EXPECT_NE(console.find("init switch cos ......................................OK\r\n"
                           "init switch storm-control ............................OK\r\n"
                           "init switch vlan ....."),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("init switch trunking .................................OK\r\n"), std::string::npos)
        << console;
    std::uint32_t rate = 9, on = 9;
    // Kind 1 reads the port's word 0, here rate 500 and on. Kind 2 reads word 1, here zero and
    // off.
    ASSERT_EQ(kpx_storm_control_get(21, 1, &rate, &on), 0);
    EXPECT_EQ(rate, 500u);
    EXPECT_EQ(on, 1u);
    ASSERT_EQ(kpx_storm_control_get(21, 2, &rate, &on), 0);
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(on, 0u);
    // A word packs the enable flag, the rate shifted left by 6 and the saved flag. Port 8 is below
    // the limited range and keeps a zero word.
    EXPECT_EQ(swCfg.storm.word[9][0], SW_STORM_ENABLE | 500u << 6 | SW_STORM_SAVED);
    EXPECT_EQ(swCfg.storm.word[8][0], 0u);
    EXPECT_EQ(bcast(24).pps, 500);
    EXPECT_EQ(bcast(24).flags, BCM_RATE_BCAST);
    EXPECT_EQ(bcast(8).flags, 0);
    // Port 25, kind 0 and a null output are each refused.
    EXPECT_EQ(kpx_storm_control_get(25, 1, &rate, &on), 1);
    EXPECT_EQ(kpx_storm_control_get(21, 0, &rate, &on), 1);
    EXPECT_EQ(kpx_storm_control_get(21, 1, nullptr, &on), 1);
    // Both trunks start with load balance 1, PVID 1, word 0 at rate 500 enabled and word 2 at rate
    // 100 not enabled, neither saved.
    for (int t = 0; t < 2; ++t) {
        const SwTrunkCfg& c = swCfg.trunk.cfg[t];
        EXPECT_EQ(c.loadBalance, 1);
        EXPECT_EQ(c.pvid, 1);
        EXPECT_EQ(c.storm[0], SW_STORM_ENABLE | 500u << 6);
        EXPECT_EQ(c.storm[2], 100u << 6);
    }
    EXPECT_EQ(kpx_trunk_exist(1), 1);
}

TEST_F(Trunks, StormCallsOnlyWhatTheSwitchDoesNotHold) {
    // Sums the rate-set calls of all three kinds, so a difference counts the calls a step made.
    auto calls = [] {
        return soc_sim_calls("bcm_rate_bcast_set") + soc_sim_calls("bcm_rate_mcast_set") +
               soc_sim_calls("bcm_rate_dlfbc_set");
    };
    auto before = calls();
    // Asking for what the switch already holds makes no call.
    EXPECT_EQ(kpx_storm_control_admin(21, 1, 1, 0), 0);   // already on: saved bit stays too
    EXPECT_EQ(kpx_storm_control_set(21, 1, 500, 1), 0);  // held
    EXPECT_EQ(calls(), before);
    EXPECT_TRUE(swCfg.storm.word[21][0] & SW_STORM_SAVED);
    // Multicast holds rate 0: the broadcast rate 0 still needs a call.
    EXPECT_EQ(kpx_storm_control_set(21, 1, 0, 0), 0);
    EXPECT_EQ(calls(), before + 1);
    EXPECT_EQ(bcast(21).pps, 0);
    // The word keeps only the enable flag: its rate field is 0 and the saved bit is gone.
    EXPECT_EQ(swCfg.storm.word[21][0], SW_STORM_ENABLE);
    // All three kinds on: every kind is re-applied.
    EXPECT_EQ(kpx_storm_control_admin(21, 0, 1, 1), 0);
    EXPECT_EQ(calls(), before + 4);
    // A failed multicast call leaves its word and goes on; DLF stops at once.
    soc_sim_fail("bcm_rate_mcast_set", SOC_E_INTERNAL);
    // The step returns 1. Word 1 stays 0 while word 2 is still written, enabled and saved.
    EXPECT_EQ(kpx_storm_control_admin(22, 0, 1, 1), 1);
    EXPECT_EQ(swCfg.storm.word[22][1], 0u);
    EXPECT_EQ(swCfg.storm.word[22][2], SW_STORM_ENABLE | SW_STORM_SAVED);
    soc_sim_fail("bcm_rate_dlfbc_set", SOC_E_INTERNAL);
    // Kind 5 stores 800 in word 0 before the failing DLF call ends it, leaving word 2 at rate 0.
    EXPECT_EQ(kpx_storm_control_set(23, 5, 800, 1), 1);
    EXPECT_EQ(sw_storm_rate(swCfg.storm.word[23][0]), 800u);
    EXPECT_EQ(sw_storm_rate(swCfg.storm.word[23][2]), 0u);
    EXPECT_EQ(kpx_storm_control_set(23, 7, 800, 1), 1);
    EXPECT_EQ(kpx_storm_control_admin(25, 1, 1, 1), 1);
}

TEST_F(Trunks, AFailingStormStepStopsThereAndTheLaterStepsRun) {
    // SetUp's start-up already filled the words, so they are cleared before the start-up is run
    // again.
    std::memset(&swCfg, 0, sizeof swCfg);
    soc_sim_fail("bcm_rate_bcast_set", SOC_E_INTERNAL, 5);   // port 11's admin
    testing::internal::CaptureStdout();
    qelSwitchInit();
    std::string out = testing::internal::GetCapturedStdout();
    auto at = out.find("init switch storm-control error.......................\r\n");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("init switch trunking ....", at), std::string::npos);
    // Port 10, before the failure, keeps rate 500. Port 11 and every later port keep zero words,
    // yet the trunking step still runs.
    EXPECT_EQ(sw_storm_rate(swCfg.storm.word[10][0]), 500u);
    EXPECT_EQ(swCfg.storm.word[11][0], 0u);
    EXPECT_EQ(swCfg.storm.word[24][0], 0u);
}

TEST_F(Trunks, GroupFollowsTheLinksAndUplinkChangesAreNotified) {
    switch_receivers.sniPortLinkChange = record_trap;
    soc_sim_link_set(22, true);
    // A second create and trunk 0 are refused; the existence check then returns 0.
    ASSERT_EQ(kpx_trunk_create(1), 0);
    EXPECT_EQ(kpx_trunk_create(1), 1);
    EXPECT_EQ(kpx_trunk_create(0), 1);
    EXPECT_EQ(kpx_trunk_exist(1), 0);
    ASSERT_EQ(kpx_trunk_member_add(1, kGe1Ge2), 0);
    // Only linked members enter the group, so it holds just 22. The master is the zero-based GE
    // index of the first linked member: 1 here and 0 once port 21 is up.
    EXPECT_EQ(group(0), std::vector<int>{22});
    EXPECT_EQ(trunkGetMasterPort(0), 1);

    // Starting the scan reports 22's earlier change; that report is cleared so only the next
    // change is counted.
    ASSERT_EQ(bcm_linkscan_enable_set(0, 250000), 0);
    ASSERT_TRUE(eventually([] { return !traps_now().empty(); }));   // 22's change while scanning was off
    clear_traps();
    soc_sim_link_set(21, true);
    ASSERT_TRUE(eventually([] { return group(0) == std::vector<int>{21, 22}; })) << group(0).size();
    ASSERT_TRUE(eventually([] { return traps_now().size() == 1; }));
    // The single notification carries port 0, not 21, and status 1.
    EXPECT_EQ(traps_now()[0].port, 0);
    EXPECT_EQ(traps_now()[0].status, 1);
    EXPECT_GT(portChangeInfo[21], 0u);
    EXPECT_EQ(trunkGetMasterPort(0), 0);

    // While a reboot is under way: no notification, the group still follows.
    gIsReboot = 1;
    soc_sim_link_set(21, false);
    ASSERT_TRUE(eventually([] { return group(0) == std::vector<int>{22}; }));
    gIsReboot = 0;
    EXPECT_EQ(traps_now().size(), 1u);

    // A port the record has no entry for is ignored: no notification, no
    // change time in the words past the 25 switch ports, the group as it was.
    const std::vector<std::uint32_t> past(portChangeInfo + 25, portChangeInfo + 32);
    for (int linkstatus : {0, 1}) {
        bcm_port_info_t info{linkstatus, 1000, 1, 1, 1};
        // Ports 25, 30 and -1 are fed straight to the link-scan callback, both as down and as up.
        for (int port : {25, 30, -1}) qel_trunk_patch_linkscan(0, port, &info);
        EXPECT_EQ(traps_now().size(), 1u) << linkstatus;
        EXPECT_EQ(std::vector<std::uint32_t>(portChangeInfo + 25, portChangeInfo + 32), past) << linkstatus;
    }
    EXPECT_EQ(group(0), std::vector<int>{22});
}

TEST_F(Trunks, NewMembersTakeTheTrunkSettingsAndLeaveWithStandAloneDefaults) {
    ASSERT_EQ(kpx_trunk_create(2), 0);
    // These settings are made before the trunk has members, so the member added below must take
    // them from the trunk.
    kpx_trunk_pvid_set(2, 100);
    kpx_trunk_def_pri_set(2, 5);
    kpx_trunk_speed_duplex_set(2, 2, 1);
    kpx_trunk_storm_ctrl_set(2, 2, 1, 200);
    ASSERT_EQ(kpx_trunk_vlan_add(2, 100, 1), 0);
    ASSERT_EQ(kpx_trunk_max_vlan_set(2, 100), 0);
    ASSERT_EQ(kpx_trunk_member_add(2, kGe3), 0);
    EXPECT_EQ(group(1), std::vector<int>{});   // created, no member up: not written
    // Members are a mask over ge1 to ge4, so ge3 alone is 4 and ge1 with ge2 is 3.
    EXPECT_EQ(swCfg.trunk.member[1], 4);
    EXPECT_EQ(swCfg.vlan.pvid[23], 100);
    EXPECT_EQ(swCfg.vlan.priority[23], 5);
    EXPECT_EQ(swCfg.port[23].speed, 2u);
    EXPECT_TRUE(swCfg.vlan.entry[99].member & 1u << 23);
    EXPECT_EQ(swCfg.storm.word[23][1], SW_STORM_ENABLE | 200u << 6);   // not saved
    // isTrunkPort takes switch port 23 and returns trunk 2; trunkGetPortTrunkId takes GE index 2
    // and returns trunk index 1.
    EXPECT_EQ(isTrunkPort(23), 2);
    EXPECT_EQ(trunkGetPortTrunkId(2), 1);
    EXPECT_EQ(isTrunkVlan(100), 1);
    EXPECT_EQ(trunkGetMasterPort(1), -1);   // link down

    // Setters reach the members.
    kpx_trunk_learning_set(2, 0);
    EXPECT_EQ(swCfg.port[23].learning, 0);
    kpx_trunk_in_rate_set(2, 2000);
    EXPECT_EQ(swCfg.port[23].ingressRate, 2000u);

    // On leaving, port 23 gets PVID 1, learning on, no ingress rate, no VLAN 100 and the start-up
    // storm words.
    ASSERT_EQ(kpx_trunk_member_del(2, kGe3), 0);
    EXPECT_EQ(swCfg.trunk.member[1], 0);
    EXPECT_EQ(swCfg.vlan.pvid[23], 1);
    EXPECT_EQ(swCfg.port[23].learning, 1);
    EXPECT_EQ(swCfg.port[23].ingressRate, 0u);
    EXPECT_FALSE(swCfg.vlan.entry[99].member & 1u << 23);
    EXPECT_EQ(swCfg.storm.word[23][1], 100u << 6);
    EXPECT_EQ(swCfg.storm.word[23][0] & ~SW_STORM_SAVED, SW_STORM_ENABLE | 500u << 6);
    EXPECT_EQ(isTrunkPort(23), 0);
    EXPECT_EQ(kpx_trunk_exist(2), 0);   // the switch still knows the group
    // Destroy clears the trunk's own settings and VLAN table; destroying it again is refused.
    ASSERT_EQ(kpx_trunk_destroy(2), 0);
    EXPECT_EQ(kpx_trunk_exist(2), 1);
    EXPECT_EQ(swCfg.trunk.cfg[1].pvid, 1);
    EXPECT_EQ(swCfg.trunk.cfg[1].vlan[99], 0);
    EXPECT_EQ(kpx_trunk_destroy(2), 1);
}

TEST_F(Trunks, AFailedGroupWriteRestoresTheMembers) {
    soc_sim_link_set(21, true);
    ASSERT_EQ(kpx_trunk_create(1), 0);
    // The injected failure hits one call: the add returns 1 and leaves the mask at 0, and the next
    // add succeeds.
    soc_sim_fail("bcm_trunk_set", SOC_E_INTERNAL);
    EXPECT_EQ(kpx_trunk_member_add(1, kGe1Ge2), 1);
    EXPECT_EQ(swCfg.trunk.member[0], 0);
    ASSERT_EQ(kpx_trunk_member_add(1, kGe1Ge2), 0);
    soc_sim_fail("bcm_trunk_set", SOC_E_INTERNAL);
    const std::uint8_t ge2[4] = {0, 1, 0, 0};
    // A failed write on delete returns 1 and restores the mask to 3.
    EXPECT_EQ(kpx_trunk_member_del(1, ge2), 1);
    EXPECT_EQ(swCfg.trunk.member[0], 3);
    soc_sim_fail("bcm_trunk_destroy", SOC_E_INTERNAL);
    EXPECT_EQ(kpx_trunk_destroy(1), 1);
    EXPECT_EQ(swCfg.trunk.member[0], 3);
}

TEST_F(Trunks, VlanTableAndLookupBounds) {
    // Deleting a VLAN the trunk does not hold, VLAN 4095 and a maximum of 0 are each refused.
    EXPECT_EQ(kpx_trunk_vlan_del(1, 100), 1);
    EXPECT_EQ(kpx_trunk_vlan_add(1, 4095, 1), 1);
    EXPECT_EQ(kpx_trunk_max_vlan_set(1, 0), 1);
    kpx_trunk_vlan_add(1, 10, 1);
    kpx_trunk_vlan_add(1, 20, 2);
    kpx_trunk_max_vlan_set(1, 200);
    // Updating with 100 keeps the maximum of 200. Once the maximum is forced to 100, the same
    // update drops it to 20, the highest of the trunk's VLANs 10 and 20.
    EXPECT_EQ(kpx_trunk_max_vlan_update(1, 100), 0);
    EXPECT_EQ(swCfg.trunk.cfg[0].maxVlan, 200);
    swCfg.trunk.cfg[0].maxVlan = 100;
    EXPECT_EQ(kpx_trunk_max_vlan_update(1, 100), 0);
    EXPECT_EQ(swCfg.trunk.cfg[0].maxVlan, 20);
    // Trunk index 2, GE index 4, PON port 20 and VLAN 0 each report no trunk.
    EXPECT_EQ(isTrunkGroup(2, 0), 0);
    EXPECT_EQ(isTrunkGroup(0, 4), 0);
    EXPECT_EQ(trunkGetPortTrunkId(4), -1);
    EXPECT_EQ(trunkGetMasterPort(2), -1);
    EXPECT_EQ(isTrunkPort(20), 0);
    EXPECT_EQ(isTrunkVlan(0), 0);
    // Storm kind 4 is refused for a trunk.
    EXPECT_EQ(kpx_trunk_storm_ctrl_set(1, 4, 1, 10), 1);
}

}  // namespace

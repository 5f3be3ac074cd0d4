// The switch's state rules: in each state the command refuses with its text and the SNMP check
// answers inconsistentValue, and neither changes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/cli_cfg.h"
#include "snmp/agent/harness.h"
#include "support/cfg_check.h"
#include "support/cli_script.h"
#include "switch/iptv.h"
#include "switch/knet.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"
#include "system/sysinfo.h"

using namespace qeltest;

namespace {

const std::string PORT_CFG = ".1.3.6.1.4.1.47163.1.3.2.3.2.1.";
const std::string QVLAN = ".1.3.6.1.4.1.47163.1.3.2.4.3.1.";
const std::string NET_IF = ".1.3.6.1.4.1.47163.1.3.2.2.1.1.";
const std::string VLAN_MODE = ".1.3.6.1.4.1.47163.1.3.2.4.4.1.0";
const std::string RSTP = ".1.3.6.1.4.1.47163.1.3.2.6.1.";
const std::string TRUNK = ".1.3.6.1.4.1.47163.1.3.2.5.2.1.";

struct SwitchRules : ::testing::Test {
    InProcessAgent agent;
    void SetUp() override {
        sysCfg.users[0] = SysUser{"admin", "vetch", 3};
        cfg_switch_start();
        ASSERT_TRUE(agent.start(test_conf(), false));
    }
    void TearDown() override {
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }

    static std::string cli(const std::string& lines) { return cli_script(lines); }
    std::string set(const std::string& oid, const char* type, const std::string& value) {
        return agent.set("lantern", {oid, type, value});
    }
};

// The commands' refusals of a port the setting does not reach.
constexpr char kNotHere[] = "Current Switch Port can't be configured!";
constexpr char kInTrunk[] = "Current port is in trunk, can't be configured here.";

bool inconsistent(const std::string& out) {
    return out.find("inconsistentValue") != std::string::npos;
}

}  // namespace

// The VLAN mode off: a GE port's PVID, a VLAN's members and a new VLAN row, and a trunk's VLAN.
TEST_F(SwitchRules, VlanModeOff) {
    ASSERT_EQ(kpx_8021Q_vlan_set(0), 0);
    constexpr char kOff[] = "Can not do VLAN configuration while swmode vlan is disable.";
    EXPECT_NE(cli("swport ge1\rpvid 100\rexit").find(kOff), std::string::npos);
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "9.1", "i", "100")));
    EXPECT_EQ(swCfg.vlan.pvid[21], 1);
    EXPECT_NE(cli("vlan 300\rmember add ge1\rexit").find(kOff), std::string::npos);
    EXPECT_TRUE(inconsistent(set(QVLAN + "2.301", "x", "80000000")));
    EXPECT_TRUE(inconsistent(set(QVLAN + "4.302", "i", "4")));
    EXPECT_NE(kpx_vlan_exist(302), 0);
    EXPECT_NE(cli("trunk 1\rvlan add 300 tag\rexit").find(kOff), std::string::npos);
    EXPECT_NE(kpx_trunk_exist(1), 0) << "the refusal comes before the trunk is made";
    EXPECT_EQ(swCfg.trunk.cfg[0].vlan[299], 0);
    // One SET that switches the mode on and sets the PVID: the check sees the mode before it.
    EXPECT_TRUE(
        inconsistent(agent.set("lantern", {VLAN_MODE, "i", "1", PORT_CFG + "9.1", "i", "100"})));
    // With the mode on both take it.
    ASSERT_EQ(kpx_8021Q_vlan_set(1), 0);
    EXPECT_FALSE(inconsistent(set(PORT_CFG + "9.1", "i", "100")));
    EXPECT_EQ(swCfg.vlan.pvid[21], 100);
    EXPECT_EQ(kpx_vlan_exist(100), 0) << "the PVID's VLAN is made, as the command makes it";
}

// A VLAN the multicast VLAN list names stays: `delete` (alone or in a list whose other VLANs go),
// a qVlanTable row destroyed or taken out of service, and a move off a management VLAN without
// member ports (which destroys it) are refused; once `no multicast-vlan` removes it from the list
// both take them.
TEST_F(SwitchRules, AMulticastVlansVlanStays) {
    ASSERT_EQ(kpx_8021Q_vlan_set(1), 0);
    cli("vlan 100\rmember add ge1 tag\rexit\rvlan 101\rmember add ge2 tag\rexit\rmulticast-vlan 100\rexit\r"
        "system ipconfig mgmt-vlan 300\rmulticast-vlan 300\rexit");
    ASSERT_EQ(kpx_vlan_exist(101), 0);
    ASSERT_EQ(kpx_mng_vlan_get(), 300);
    const std::string kNamed = "Vlan 100 is in use as a multicast VLAN, remove it by no multicast-vlan first.";
    const std::string kMgmt = "The MGMT VLAN in use is a multicast VLAN, remove it by no multicast-vlan first.";
    struct Case {
        const char* what;
        std::string line, oid, value, text;
        std::uint16_t vlan;
    };
    const Case cases[] = {
        {"delete", "vlan 100\rdelete 100\rexit", QVLAN + "4.100", "6", kNamed, 100},
        {"delete a list", "vlan 101\rdelete 99-101\rexit", QVLAN + "4.100", "2", kNamed, 100},
        {"move the management VLAN", "system ipconfig mgmt-vlan 400", NET_IF + "6.1", "400", kMgmt, 300},
    };
    for (const Case& c : cases) {
        const std::string out = cli(c.line);
        EXPECT_NE(out.find(c.text), std::string::npos) << c.what << "\n" << out;
        EXPECT_TRUE(inconsistent(set(c.oid, "i", c.value))) << c.what;
        EXPECT_EQ(kpx_vlan_exist(c.vlan), 0) << c.what;
    }
    EXPECT_NE(kpx_vlan_exist(101), 0) << "the list's other VLANs are deleted";
    EXPECT_EQ(swCfg.vlan.entry[99].member, 1u << 21) << "ge1 stays a member";
    EXPECT_EQ(kpx_mng_vlan_get(), 300);

    // It keeps a member port too; VLAN 1 and the management VLAN need none. Over SNMP a VLAN row
    // is made with no port (refused as a multicast VLAN then), and a port list that leaves out
    // the last port is refused.
    const std::string kLast = "Vlan 100 is in use as a multicast VLAN, its last member port can't be deleted.";
    const std::string kEmpty = "Error: VLAN has no member port, add one by member add first!";
    EXPECT_FALSE(inconsistent(set(QVLAN + "4.150", "i", "4"))) << "a row with no port";
    ASSERT_EQ(kpx_vlan_exist(150), 0);
    EXPECT_TRUE(inconsistent(set(QVLAN + "2.100", "x", "00000000")));
    struct MemberCase {
        std::string line, text;
        std::uint32_t members;  // VLAN 100's afterwards
    };
    const MemberCase members[] = {
        {"vlan 100\rmember del ge1\rexit", kLast, 1u << 21},
        {"swport ge1\rvlan del 100\rexit", kLast, 1u << 21},
        {"vlan 100\rmember add ge3 tag\rmember del ge1,ge3\rexit", kLast, 1u << 21 | 1u << 23},
        {"vlan 100\rmember del ge1\rexit", "", 1u << 23},
        {"swport ge3\rvlan del 100\rexit", kLast, 1u << 23},
        {"trunk 1\rmember add ge4\rvlan add 100 tag\rexit\rvlan 100\rmember del ge3\rexit", "", 1u << 24},
        {"trunk 1\rvlan del 100\rexit", kLast, 1u << 24},
        {"vlan 100\rmember add ge3 tag\rexit\rtrunk 1\rvlan del 100\rexit", "", 1u << 23},
        {"trunk 1\rvlan add 100 tag\rexit\rvlan 100\rmember del ge3\rexit\rtrunk 1\rmember del ge4\rexit", kLast,
         1u << 24},
        {"vlan 151\rmember add ge2\rmember del ge2\rexit\rmulticast-vlan 151\rexit", kEmpty, 1u << 24},
        {"multicast-vlan 150\rexit", kEmpty, 1u << 24},
        {"multicast-vlan 1\rexit\rmulticast-vlan 300\rexit", "", 1u << 24},
    };
    for (const MemberCase& c : members) {
        const std::string out = cli(c.line);
        if (c.text.empty())
            EXPECT_EQ(out.find("rror"), std::string::npos) << c.line << "\n" << out;
        else
            EXPECT_NE(out.find(c.text), std::string::npos) << c.line << "\n" << out;
        EXPECT_EQ(swCfg.vlan.entry[99].member, c.members) << c.line;
    }
    EXPECT_FALSE(qelMulvlanListed(150));
    EXPECT_FALSE(qelMulvlanListed(151));
    EXPECT_TRUE(qelMulvlanListed(1));
    cli("no multicast-vlan 1");

    // A management VLAN with a member port stays when the move leaves it.
    cli("vlan 300\rmember add ge3\rexit");
    EXPECT_FALSE(inconsistent(set(NET_IF + "6.1", "i", "400")));
    EXPECT_EQ(kpx_mng_vlan_get(), 400);
    EXPECT_EQ(kpx_vlan_exist(300), 0);
    EXPECT_EQ(cli("no multicast-vlan 100").find("ERROR"), std::string::npos);
    EXPECT_FALSE(inconsistent(set(QVLAN + "4.100", "i", "6")));
    EXPECT_NE(kpx_vlan_exist(100), 0);
    cli("no multicast-vlan 300");
}

// A port list written makes the VLAN's ports the list, or is refused and changes nothing; a row
// is created only when it does not exist. Each case starts from VLAN 620 with ge1 tagged and ge2
// untagged (first octet: bit 7 ge1, bit 6 ge2, ...); ge4 is in trunk 1.
TEST_F(SwitchRules, QVlanPortListsAreWhatIsWritten) {
    ASSERT_EQ(kpx_8021Q_vlan_set(1), 0);
    cli("trunk 1\rmember add ge4\rexit");
    ASSERT_TRUE(isTrunkPort(24));
    constexpr std::uint32_t ge1 = 1u << 21, ge2 = 1u << 22, ge3 = 1u << 23, ge4 = 1u << 24;
    struct Case {
        const char* what;
        std::vector<std::string> binds;
        const char* answer;  // "" when taken
        std::uint32_t members, untagged;
        const char *egress = "", *untaggedList = "";  // read back after a taken SET
    };
    auto egress = [](const char* v) { return std::vector<std::string>{QVLAN + "2.620", "x", v}; };
    auto untagged = [](const char* v) { return std::vector<std::string>{QVLAN + "3.620", "x", v}; };
    auto both = [](const char* e, const char* u) {
        return std::vector<std::string>{QVLAN + "2.620", "x", e, QVLAN + "3.620", "x", u};
    };
    const Case cases[] = {
        {"egress alone removes ge2", egress("80"), "", ge1, 0, "80 00 00 00", "00 00 00 00"},
        {"egress alone adds ge3 tagged", egress("E0000000"), "", ge1 | ge2 | ge3, ge2, "E0 00 00 00", "40 00 00 00"},
        {"untagged emptied: ge2 stays tagged", untagged("00"), "", ge1 | ge2, 0, "C0 00 00 00", "00 00 00 00"},
        {"untagged moved to ge1", untagged("80"), "", ge1 | ge2, ge1, "C0 00 00 00", "80 00 00 00"},
        {"both lists", both("20", "20"), "", ge3, ge3, "20 00 00 00", "20 00 00 00"},
        {"untagged port not a member", untagged("20"), "inconsistentValue", ge1 | ge2, ge2},
        {"untagged port not in the egress list", both("80", "40"), "inconsistentValue", ge1 | ge2, ge2},
        {"a trunk member added", egress("D0"), "inconsistentValue", ge1 | ge2, ge2},
        {"a port the list has no room for", egress("80000001"), "wrongValue", ge1 | ge2, ge2},
        {"createAndGo on the row", {QVLAN + "2.620", "x", "20", QVLAN + "4.620", "i", "4"}, "inconsistentValue",
         ge1 | ge2, ge2},
        {"createAndWait on the row", {QVLAN + "4.620", "i", "5"}, "inconsistentValue", ge1 | ge2, ge2},
    };
    for (const Case& c : cases) {
        kpx_vlan_destroy(620);
        cli("vlan 620\rmember add ge1 tag\rmember add ge2\rexit");
        const std::string out = agent.set("lantern", c.binds);
        if (*c.answer)
            EXPECT_NE(out.find(c.answer), std::string::npos) << c.what << "\n" << out;
        else
            EXPECT_EQ(out.find("Error"), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(kpx_vlan_exist(620), 0) << c.what;
        EXPECT_EQ(swCfg.vlan.entry[619].member & (ge1 | ge2 | ge3 | ge4), c.members) << c.what;
        EXPECT_EQ(swCfg.vlan.entry[619].untagged & (ge1 | ge2 | ge3 | ge4), c.untagged) << c.what;
        if (*c.answer) continue;
        EXPECT_NE(agent.get("lantern", QVLAN + "2.620").find(c.egress), std::string::npos) << c.what;
        EXPECT_NE(agent.get("lantern", QVLAN + "3.620").find(c.untaggedList), std::string::npos) << c.what;
    }

    // A new row: made by createAndGo or createAndWait alone, and its untagged ports are members.
    EXPECT_TRUE(inconsistent(set(QVLAN + "4.630", "i", "1")));
    EXPECT_TRUE(inconsistent(agent.set("lantern", {QVLAN + "3.630", "x", "40", QVLAN + "4.630", "i", "4"})));
    EXPECT_NE(kpx_vlan_exist(630), 0);
    EXPECT_FALSE(inconsistent(
        agent.set("lantern", {QVLAN + "2.630", "x", "40", QVLAN + "3.630", "x", "40", QVLAN + "4.630", "i", "4"})));
    EXPECT_EQ(swCfg.vlan.entry[629].member & (ge1 | ge2 | ge3 | ge4), ge2);
    EXPECT_EQ(swCfg.vlan.entry[629].untagged & (ge1 | ge2 | ge3 | ge4), ge2);
}

// The PON-side GE ports take neither admin nor flow control, a trunk member no flow control.
TEST_F(SwitchRules, PonSidePortsAndTrunkMembers) {
    EXPECT_NE(cli("swport ge5\radmin disable\rexit").find(kNotHere), std::string::npos);
    EXPECT_NE(cli("swport ge6\rflow-ctrl enable\rexit").find(kNotHere), std::string::npos);
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "11.5", "i", "2")));
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "7.6", "i", "1")));
    EXPECT_EQ(swCfg.port[17].enable, 1);
    EXPECT_EQ(swCfg.port[18].flowCtrl, 0);

    cli("trunk 1\rmember add ge2\rexit");
    ASSERT_TRUE(isTrunkPort(22));
    EXPECT_NE(cli("swport ge2\rflow-ctrl enable\rexit").find(kInTrunk), std::string::npos);
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "7.2", "i", "1")));
    EXPECT_NE(cli("swport ge2\rdef-pri 3\rexit").find(kInTrunk), std::string::npos);
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "8.2", "i", "3")));
    // A member's admin state is its own: both take it.
    EXPECT_EQ(cli("swport ge2\radmin disable\rexit").find("configured"), std::string::npos);
    EXPECT_EQ(swCfg.port[22].enable, 0);
    EXPECT_FALSE(inconsistent(set(PORT_CFG + "11.2", "i", "1")));
    EXPECT_EQ(swCfg.port[22].enable, 1);
    // A port of the other trunk, or of the PON side, is refused to this one.
    EXPECT_NE(cli("trunk 2\rmember add ge2\rexit").find("was exist in trunk 1"), std::string::npos);
    cli("trunk 2\rmember add ge3\rexit");
    ASSERT_TRUE(isTrunkPort(23));
    EXPECT_TRUE(inconsistent(set(TRUNK + "2.1", "x", "60")));
    EXPECT_NE(cli("trunk 1\rmember add ge5\rexit").find(kNotHere), std::string::npos);
    EXPECT_TRUE(inconsistent(set(TRUNK + "2.1", "x", "48")));
    EXPECT_EQ(swCfg.trunk.member[0], 0x2);
}

// The bridge times against one another: max age at most 2 * (forward delay - 1).
TEST_F(SwitchRules, RstpTimes) {
    ASSERT_EQ(swCfg.rstp.forwardDelay, 15);
    EXPECT_NE(cli("rstp bridge maxage 40").find("Configure RSTP max age failed!"),
              std::string::npos);
    EXPECT_TRUE(inconsistent(set(RSTP + "3.0", "i", "40")));
    EXPECT_NE(cli("rstp bridge fdelay 4").find("Configure RSTP forward delay failed!"),
              std::string::npos);
    EXPECT_TRUE(inconsistent(set(RSTP + "4.0", "i", "4")));
    EXPECT_EQ(swCfg.rstp.maxAge, 20);
    EXPECT_EQ(swCfg.rstp.forwardDelay, 15);
}

// The speed and duplex: 1000 Mbit/s is a fixed speed, saved as one; a fixed speed is refused on
// ge5-ge8, auto-negotiation on a trunk member, and a duplex without a fixed speed (over SNMP:
// the command sets the two together). 10 Gbit/s is no choice.
TEST_F(SwitchRules, SpeedAndDuplex) {
    auto saved = [](const char* block) {
        const std::string text = qelSwCfgText();
        const std::size_t at = text.find(block);
        return at == std::string::npos ? std::string() : text.substr(at, text.find("exit", at) - at);
    };
    cli("swport ge1\rspeed 1000m duplex half\rexit");
    EXPECT_EQ(swCfg.port[21].autoneg, 0);
    EXPECT_NE(saved("swport ge1\r\n").find("speed 1000m duplex full"), std::string::npos);
    EXPECT_FALSE(inconsistent(set(PORT_CFG + "4.2", "i", "3")));
    EXPECT_NE(saved("swport ge2\r\n").find("speed 1000m duplex full"), std::string::npos);
    EXPECT_FALSE(inconsistent(set(PORT_CFG + "6.2", "i", "1")));
    EXPECT_EQ(saved("swport ge2\r\n").find("speed"), std::string::npos) << "auto-negotiation has no line";
    EXPECT_NE(set(PORT_CFG + "4.2", "i", "4").find("wrongValue"), std::string::npos);

    EXPECT_NE(cli("swport ge5\rspeed 100m duplex full\rexit").find(kNotHere), std::string::npos);
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "4.5", "i", "2")));
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "5.5", "i", "2")));
    EXPECT_EQ(swCfg.port[17].autoneg, 1);
    cli("trunk 1\rmember add ge3\rexit");
    ASSERT_TRUE(isTrunkPort(23));
    EXPECT_NE(cli("swport ge3\rauto-nego\rexit").find(kInTrunk), std::string::npos);
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "6.3", "i", "1")));
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "4.3", "i", "5")));

    // ge4 negotiates: a duplex alone is refused, one set with a fixed speed taken.
    EXPECT_TRUE(inconsistent(set(PORT_CFG + "5.4", "i", "2")));
    EXPECT_TRUE(inconsistent(agent.set("lantern", {PORT_CFG + "4.4", "i", "5", PORT_CFG + "5.4", "i", "2"})));
    EXPECT_EQ(swCfg.port[24].autoneg, 1);
    EXPECT_FALSE(inconsistent(agent.set("lantern", {PORT_CFG + "4.4", "i", "2", PORT_CFG + "5.4", "i", "2"})));
    EXPECT_NE(saved("swport ge4\r\n").find("speed 100m duplex half"), std::string::npos);
}

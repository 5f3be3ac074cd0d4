// The management network's and the agent's rules: an interface on the other interface's
// network or on the gateway, a system VLAN, a bad mask, two equal communities are refused by
// the command with its text and by SNMP (inconsistentValue for the state, wrongValue or
// wrongLength for the value), and neither changes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/cli_cfg.h"
#include "snmp/agent/agent.h"
#include "snmp/agent/harness.h"
#include "support/cfg_check.h"
#include "support/cli_script.h"
#include "switch/knet.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"

using namespace qeltest;

namespace {

const std::string SYS = ".1.3.6.1.4.1.47163.1.3.1.2.";
const std::string NET_IF = ".1.3.6.1.4.1.47163.1.3.2.2.1.1.";

constexpr std::uint32_t ip4(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

struct SystemRules : ::testing::Test {
    InProcessAgent agent;
    void SetUp() override {
        sysCfg.users[0] = SysUser{"admin", "vetch", 3};
        cfg_switch_start();
        // Out-band 192.168.1.100/24, in-band 192.168.8.100/24 on VLAN 1, gateway 192.168.8.1.
        swCfg.outbandIp = ip4(192, 168, 1, 100);
        swCfg.outbandMask = swCfg.inbandMask = ip4(255, 255, 255, 0);
        swCfg.inbandIp = ip4(192, 168, 8, 100);
        swCfg.gateway = ip4(192, 168, 8, 1);
        ASSERT_TRUE(agent.start(test_conf(), false));
    }
    void TearDown() override {
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }
    std::string set(const std::string& oid, const char* type, const std::string& value) {
        return agent.set("lantern", {oid, type, value});
    }
    void addresses_unchanged() {
        EXPECT_EQ(swCfg.inbandIp, ip4(192, 168, 8, 100));
        EXPECT_EQ(swCfg.inbandMask, ip4(255, 255, 255, 0));
        EXPECT_EQ(swCfg.outbandIp, ip4(192, 168, 1, 100));
        EXPECT_EQ(swCfg.outbandMask, ip4(255, 255, 255, 0));
    }
};

bool has(const std::string& out, const std::string& what) { return out.find(what) != std::string::npos; }

}  // namespace

// Each interface's network against the other's address, and its address against the gateway:
// the in-band address (scalar, table row 1, and a mask that widens the network onto the
// out-band one) and the out-band address (scalar, table row 2).
TEST_F(SystemRules, AnInterfaceOffTheOthersNetworkAndTheGateway) {
    constexpr char kOutband[] = "Error: IP address is in conflict with outband IP.";
    constexpr char kInband[] = "Error: IP address is in conflict with inband IP.";
    constexpr char kGateway[] = "Error: IP address can't be same as gateway.";
    EXPECT_TRUE(has(cli_script("system ipconfig inband 192.168.1.7 255.255.255.0"), kOutband));
    EXPECT_TRUE(has(set(SYS + "2.0", "a", "192.168.1.7"), "inconsistentValue"));
    EXPECT_TRUE(has(set(NET_IF + "3.1", "a", "192.168.1.7"), "inconsistentValue"));
    swCfg.outbandMask = ip4(255, 255, 0, 0);
    EXPECT_TRUE(has(cli_script("system ipconfig inband 192.168.8.100 255.255.0.0"), kOutband));
    EXPECT_TRUE(has(set(SYS + "3.0", "a", "255.255.0.0"), "inconsistentValue"));
    swCfg.outbandMask = ip4(255, 255, 255, 0);
    EXPECT_TRUE(has(cli_script("system ipconfig outband 192.168.8.7"), kInband));
    EXPECT_TRUE(has(set(SYS + "13.0", "a", "192.168.8.7"), "inconsistentValue"));
    EXPECT_TRUE(has(set(NET_IF + "3.2", "a", "192.168.8.7"), "inconsistentValue"));
    swCfg.gateway = ip4(10, 0, 0, 1);
    EXPECT_TRUE(has(cli_script("system ipconfig inband 10.0.0.1 255.255.255.0"), kGateway));
    EXPECT_TRUE(has(set(SYS + "2.0", "a", "10.0.0.1"), "inconsistentValue"));
    EXPECT_TRUE(has(set(SYS + "13.0", "a", "10.0.0.1"), "inconsistentValue"));
    addresses_unchanged();

    // Off both, both take it; the table's row takes address and mask together.
    EXPECT_FALSE(has(set(SYS + "2.0", "a", "10.20.0.5"), "Error"));
    EXPECT_EQ(kpx_vlan_ip_get(), ip4(10, 20, 0, 5));
    EXPECT_FALSE(has(agent.set("lantern", {NET_IF + "3.2", "a", "172.16.0.9", NET_IF + "4.2", "a", "255.255.0.0"}),
                     "Error"));
    EXPECT_EQ(kpx_ip_get(), ip4(172, 16, 0, 9));
    EXPECT_EQ(kpx_netmask_get(), ip4(255, 255, 0, 0));
    EXPECT_EQ(cli_script("system ipconfig inband 192.168.1.7 255.255.255.0").find("Error"), std::string::npos);
    EXPECT_EQ(kpx_vlan_ip_get(), ip4(192, 168, 1, 7));
}

// Values no state makes good: a system VLAN, a mask with a gap, the address 0.0.0.0.
TEST_F(SystemRules, ValuesOutsideTheRules) {
    EXPECT_TRUE(has(cli_script("system ipconfig mgmt-vlan 4093"), "VLAN 4093 has been used for system"));
    EXPECT_TRUE(has(set(NET_IF + "6.1", "i", "4093"), "wrongValue"));
    EXPECT_TRUE(has(set(NET_IF + "6.1", "i", "4094"), "wrongValue"));
    EXPECT_EQ(kpx_mng_vlan_get(), 1);
    EXPECT_TRUE(has(cli_script("system ipconfig outband 10.9.0.1 255.0.255.0"), "Bad value..."));
    EXPECT_TRUE(has(set(SYS + "14.0", "a", "255.0.255.0"), "wrongValue"));
    EXPECT_TRUE(has(set(NET_IF + "4.1", "a", "255.255.255.255"), "wrongValue"));
    // The gateway command answers nothing to 0.0.0.0 and changes nothing.
    EXPECT_EQ(cli_script("system ipconfig gateway 0.0.0.0").find("Error"), std::string::npos);
    EXPECT_TRUE(has(set(SYS + "4.0", "a", "0.0.0.0"), "wrongValue"));
    addresses_unchanged();
    EXPECT_EQ(swCfg.gateway, ip4(192, 168, 8, 1));
}

// An address no host can hold, refused as either interface's address and as the gateway by both
// front ends: the command says "Bad value...", SNMP wrongValue, and nothing changes.
TEST_F(SystemRules, AddressesNoHostCanHold) {
    const char* inband[] = {"0.0.0.0", "255.255.255.255", "224.0.0.1", "239.255.255.250", "127.0.0.1",
                            "192.168.8.255"};
    for (const char* a : inband) {
        EXPECT_TRUE(has(cli_script(std::string("system ipconfig inband ") + a + " 255.255.255.0"), "Bad value..."))
            << a;
        EXPECT_TRUE(has(set(SYS + "2.0", "a", a), "wrongValue")) << a;
        EXPECT_TRUE(has(set(NET_IF + "3.1", "a", a), "wrongValue")) << a;
        const std::string outband = std::string(a) == "192.168.8.255" ? "192.168.1.255" : a;
        EXPECT_TRUE(has(cli_script("system ipconfig outband " + outband), "Bad value...")) << outband;
        EXPECT_TRUE(has(set(SYS + "13.0", "a", outband), "wrongValue")) << outband;
    }
    // The gateway: none of those, nor the broadcast of either network (a /31 has none).
    for (const char* a : {"255.255.255.255", "224.0.0.1", "127.0.0.1", "192.168.8.255", "192.168.1.255"}) {
        EXPECT_TRUE(has(cli_script(std::string("system ipconfig gateway ") + a), "Bad value...")) << a;
        EXPECT_TRUE(has(set(SYS + "4.0", "a", a), "wrongValue")) << a;
        EXPECT_TRUE(has(set(NET_IF + "5.1", "a", a), "wrongValue")) << a;
    }
    // A mask that makes the address its network's broadcast.
    swCfg.inbandIp = ip4(192, 168, 9, 255);
    swCfg.inbandMask = ip4(255, 255, 0, 0);
    EXPECT_TRUE(has(set(SYS + "3.0", "a", "255.255.255.0"), "wrongValue"));
    EXPECT_TRUE(has(cli_script("system ipconfig inband 192.168.9.255 255.255.255.0"), "Bad value..."));
    EXPECT_EQ(swCfg.inbandMask, ip4(255, 255, 0, 0));
    swCfg.inbandIp = ip4(192, 168, 8, 100);
    swCfg.inbandMask = ip4(255, 255, 255, 0);
    addresses_unchanged();
    EXPECT_EQ(swCfg.gateway, ip4(192, 168, 8, 1));

    // Hosts are still taken: the top of a /16 short of its broadcast, either end of a /31, and a
    // gateway at the in-band network's top host.
    EXPECT_EQ(cli_script("system ipconfig inband 10.20.255.254 255.255.0.0").find("Error"), std::string::npos);
    EXPECT_EQ(kpx_vlan_ip_get(), ip4(10, 20, 255, 254));
    // (The host here refuses the route: the gateway is stored, and the SET answers commitFailed.)
    EXPECT_FALSE(has(set(SYS + "4.0", "a", "10.20.255.253"), "wrongValue"));
    EXPECT_EQ(swCfg.gateway, ip4(10, 20, 255, 253));
    EXPECT_FALSE(has(agent.set("lantern", {SYS + "2.0", "a", "10.30.0.1", SYS + "3.0", "a", "255.255.255.254"}),
                     "Error"));
    EXPECT_EQ(kpx_vlan_ip_get(), ip4(10, 30, 0, 1));
    EXPECT_EQ(cli_script("system ipconfig gateway 10.30.0.0").find("Bad value"), std::string::npos);
    EXPECT_EQ(swCfg.gateway, ip4(10, 30, 0, 0));
}

// The two communities differ; a community's length is the rule's over both front ends.
TEST_F(SystemRules, Communities) {
    EXPECT_TRUE(has(cli_script("system snmp community read-only lantern"),
                    "Set snmp community failed: the read-only and the read-write community differ!"));
    EXPECT_TRUE(has(set(SYS + "5.0", "s", "lantern"), "inconsistentValue"));
    EXPECT_TRUE(has(set(SYS + "5.0", "s", std::string(65, 'c')), "wrongLength"));
    EXPECT_TRUE(has(cli_script("system snmp community read-only " + std::string(65, 'c')),
                    "a community has at most 64 characters"));
    EXPECT_TRUE(has(set(SYS + "6.0", "s", "#w8"), "wrongValue"));
    EXPECT_TRUE(has(cli_script("system snmp community read-write \"#w\""),
                    "Set snmp community failed: a community cannot begin with \"#\"!"));
    for (const std::string index : {"5.0", "6.0"}) EXPECT_TRUE(has(set(SYS + index, "s", "-v"), "wrongValue")) << index;
    for (const char* line : {"system snmp community read-only -v", "system snmp community read-write \"-v\""})
        EXPECT_TRUE(has(cli_script(line), "Set snmp community failed: a community cannot be \"-v\"!")) << line;
    char kept[129] = {};
    ASSERT_EQ(__qelSnmpCommunityGet(0, kept, sizeof kept), 0);
    EXPECT_STREQ(kept, "garnet");
    EXPECT_FALSE(has(set(SYS + "5.0", "s", std::string(64, 'c')), "Error"));
    ASSERT_EQ(__qelSnmpCommunityGet(0, kept, sizeof kept), 0);
    EXPECT_EQ(std::string(kept), std::string(64, 'c'));
}

// The saved address lines come back on a unit that starts at its defaults, whatever order the
// addresses were set in: each line checked against the addresses the replay has reached. When
// the interfaces swap networks, one steps first to a network the other does not use; no other
// file gets a line more than the addresses that differ from the start's.
TEST_F(SystemRules, TheAddressLinesReplayAtTheStart) {
    struct Case {
        const char* what;
        MgmtAddresses want;
        std::size_t lines;  // address lines written
    };
    const std::uint32_t m16 = ip4(255, 255, 0, 0), m24 = ip4(255, 255, 255, 0),
                        m28 = ip4(255, 255, 255, 240);
    const Case cases[] = {
        {"out-band on the in-band's start network",
         {ip4(10, 20, 0, 5), m16, ip4(192, 168, 8, 50), m24, ip4(10, 20, 0, 1), 20}, 4},
        {"in-band on the out-band's start network",
         {ip4(192, 168, 1, 7), m24, ip4(10, 30, 0, 9), m24, ip4(192, 168, 8, 1), 1}, 2},
        {"in-band on the start's gateway", {ip4(192, 168, 8, 1), m24, ip4(192, 168, 1, 100), m24, ip4(192, 168, 8, 254), 1}, 2},
        {"the two swap networks",
         {ip4(192, 168, 1, 5), m24, ip4(192, 168, 8, 50), m24, ip4(192, 168, 1, 1), 1}, 4},
        {"the two swap addresses, the gateway kept",
         {ip4(192, 168, 1, 100), m24, ip4(192, 168, 8, 100), m24, ip4(192, 168, 8, 1), 30}, 4},
        {"the two swap, the out-band on the start's gateway",
         {ip4(192, 168, 1, 1), m24, ip4(192, 168, 8, 1), m24, ip4(192, 168, 1, 254), 1}, 4},
        // Every neighbour of the out-band's /28 lies in the in-band's start network: the in-band steps.
        {"the two swap, the out-band on a narrow network",
         {ip4(192, 168, 1, 5), m24, ip4(192, 168, 8, 5), m28, ip4(192, 168, 1, 1), 1}, 4},
    };
    for (const Case& c : cases) {
        swCfg.inbandIp = c.want.inbandIp;
        swCfg.inbandMask = c.want.inbandMask;
        swCfg.outbandIp = c.want.outbandIp;
        swCfg.outbandMask = c.want.outbandMask;
        swCfg.gateway = c.want.gateway;
        swCfg.vlan.mngVlan = std::uint16_t(c.want.vlan);
        std::FILE* f = std::tmpfile();
        qelCliSwKnetSave(f);
        std::string text(1024, '\0');
        std::rewind(f);
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        cfg_switch_start();
        ASSERT_EQ(kpx_vlan_ip_get(), kMgmtDefaults.inbandIp);
        EXPECT_EQ(cfg_lines_refused(text, kCfgSwitchCommands), std::vector<std::string>{}) << c.what;
        cfg_replay(text, kCfgSwitchCommands);
        const MgmtAddresses got = qelMgmtAddressesGet();
        EXPECT_EQ(got.inbandIp, c.want.inbandIp) << c.what << "\n" << text;
        EXPECT_EQ(got.inbandMask, c.want.inbandMask) << c.what;
        EXPECT_EQ(got.outbandIp, c.want.outbandIp) << c.what << "\n" << text;
        EXPECT_EQ(got.outbandMask, c.want.outbandMask) << c.what;
        EXPECT_EQ(got.gateway, c.want.gateway) << c.what;
        EXPECT_EQ(got.vlan, c.want.vlan) << c.what;
        EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')), c.lines) << c.what << "\n" << text;
    }
}

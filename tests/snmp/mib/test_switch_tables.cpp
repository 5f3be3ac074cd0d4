// The switch tables against the switch layer when a host command or the
// RSTP layer refuses what the table applies.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/host/host.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "snmp/agent/harness.h"
#include "snmp/agent/scalar.h"
#include "switch/knet.h"
#include "switch/swcfg.h"

using namespace qeltest;

namespace {

const std::string NET = ".1.3.6.1.4.1.47163.1.3.2.2.1.1";

int route_refuses_add(const std::vector<std::string>& argv, std::string*) {
    return argv.size() > 1 && argv[1] == "add" ? 1 : 0;
}
int route_accepts(const std::vector<std::string>&, std::string*) { return 0; }

struct SwitchTablesTest : ::testing::Test {
    InProcessAgent agent;
    void SetUp() override { ASSERT_TRUE(agent.start(test_conf(), false)); }
    void TearDown() override {
        agent.stop();
        host_netcfg_register("route", route_accepts);
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }
};

} // namespace

// A default route that cannot be added fails the request; the gateway stays
// stored.
TEST_F(SwitchTablesTest, GatewayStoredWhenTheRouteFails) {
    host_netcfg_register("route", route_refuses_add);
    std::string out = agent.set("lantern", {NET + ".5.1", "a", "10.0.0.9"});
    EXPECT_NE(out.find("genError"), std::string::npos) << out;
    EXPECT_EQ(kpx_gateway_get(), 0x0A000009u);
    host_netcfg_register("route", route_accepts);
    out = agent.set("lantern", {NET + ".5.1", "a", "10.0.0.10"});
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(kpx_gateway_get(), 0x0A00000Au);
}

// sourceIngressPorts and sourceEgressPorts with every first octet over every
// stored direction of each source port (rotated over the eight ports): a set
// bit adds the object's direction (1 egress, 2 ingress, 3 both), a clear one
// takes it away; a direction the switch does not take (4) stays; one beyond
// (5) fails the set at its port, the ports before it in the order (PON 4 to
// 1, then GE 4 to 1) already changed. The read gives the ports that mirror
// that direction.
TEST_F(SwitchTablesTest, MirrorSourcesOverEveryFirstOctetAndStoredDirection) {
    soc_sim_power_on();
    ASSERT_EQ(soc_sim_reset(0), 0);
    const MibScalar* ingress = nullptr;
    const MibScalar* egress = nullptr;
    for (const MibScalarGroup& g : mib_scalar_groups_registered())
        if (std::string_view(g.name) == "mirror")
            for (const MibScalar& o : g.objects) {
                if (std::string_view(o.name) == "sourceIngressPorts") ingress = &o;
                if (std::string_view(o.name) == "sourceEgressPorts") egress = &o;
            }
    ASSERT_TRUE(ingress && egress);
    swCfg.mirror.enable = 1;
    swCfg.mirror.destPort = 0;
    // Bit 7 down to bit 0 of the first octet: GE 1-4, PON 1-4.
    const int port_of_bit[8] = {21, 22, 23, 24, 17, 18, 19, 20};
    const int order[8] = {20, 19, 18, 17, 24, 23, 22, 21};
    struct Obj {
        const MibScalar* o;
        std::uint32_t dir;
    };
    for (const Obj& obj : {Obj{ingress, 2}, Obj{egress, 1}})
        for (int turn = 0; turn < 6; ++turn)
            for (int octet = 0; octet < 256; ++octet) {
                std::map<int, std::uint32_t> stored, want;
                for (int i = 0; i < 8; ++i) stored[port_of_bit[i]] = std::uint32_t((i + turn) % 6);
                for (auto [port, d] : stored) swCfg.mirror.direction[port] = d;
                bool failed = false;
                for (int port : order) {
                    const std::uint32_t d = stored[port];
                    const int bit = port >= 21 ? port - 21 : port - 13;
                    if (failed || d >= 4) {
                        failed = failed || d > 4;
                        want[port] = d;
                    } else {
                        want[port] = (octet & (0x80 >> bit)) ? (d | obj.dir) : (d & ~obj.dir);
                    }
                }
                const int rc = obj.o->set(mib_str(std::string{char(octet), 0, 0, 0}));
                const std::string at = std::string(obj.o->name) + " octet " + std::to_string(octet) +
                                       " turn " + std::to_string(turn);
                ASSERT_EQ(rc, failed ? SNMP_ERR_COMMITFAILED : 0) << at;
                std::uint8_t bits = 0;
                for (int i = 0; i < 8; ++i) {
                    const int port = port_of_bit[i];
                    ASSERT_EQ(swCfg.mirror.direction[port], want[port]) << at << " port " << port;
                    if (want[port] <= 3 && (want[port] & obj.dir)) bits |= std::uint8_t(0x80 >> i);
                }
                MibValue v;
                ASSERT_EQ(obj.o->get(v), 0);
                ASSERT_EQ(v.str, (std::string{char(bits), 0, 0, 0})) << at;
            }
}

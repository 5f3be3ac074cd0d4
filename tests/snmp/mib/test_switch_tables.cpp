// The switch tables against the switch layer when a host command or the
// RSTP layer refuses what the table applies.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/host.h"
#include "snmp/agent/harness.h"
#include "switch/knet.h"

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

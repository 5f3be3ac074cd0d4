// The PON ports' state rules: in each state the command refuses with its text and the SNMP check
// answers inconsistentValue, and neither changes anything.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "olt/olt_db.h"
#include "snmp/agent/harness.h"
#include "support/cli_script.h"
#include "system/sysinfo.h"

using namespace qeltest;

namespace {

const std::string QINQ_PON1 = ".1.3.6.1.4.1.47163.1.3.3.15.1.2.1.1.";

struct OltRules : ::testing::Test {
    InProcessAgent agent;
    void SetUp() override {
        sysCfg.users[0] = SysUser{"admin", "vetch", 3};
        ASSERT_TRUE(agent.start(test_conf(), false));
    }
    void TearDown() override {
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }

    bool inconsistent(const std::string& oid, const std::string& hex) {
        return agent.set("lantern", {oid, "x", hex}).find("inconsistentValue") != std::string::npos;
    }
};

// Whether the lines typed in PON 1's mode answer with the text.
bool says(const std::string& lines, const char* text) {
    return cli_script("olt 1\r" + lines + "\rexit").find(text) != std::string::npos;
}

void put_entry(OltQinqRule& q, std::uint16_t svlan) {
    q.outerVlan = svlan;
    std::strcpy(q.param1, "200");
    std::strcpy(q.param2, "ge1");
}

}  // namespace

// A PON's QinQ entries: an S-VLAN of the system's, one the PON holds already, one it does not
// hold, and no entry free.
TEST_F(OltRules, QinqEntries) {
    OltPonCfg& pon = oltCfg[0].pon[0];
    EXPECT_TRUE(says("qinq enable 4094 raw-vlan-id-inbound 300", "used by system"));
    EXPECT_TRUE(inconsistent(QINQ_PON1 + "2", "020FFE012C000088"));
    EXPECT_EQ(pon.qinq[0].outerVlan, 0);
    put_entry(pon.qinq[0], 100);
    EXPECT_TRUE(says("qinq enable 100 raw-vlan-id-inbound 300\rn", "Current qinq vid was exist."));
    EXPECT_TRUE(inconsistent(QINQ_PON1 + "2", "020064012C000088"));
    EXPECT_TRUE(says("qinq disable 201", "qinq vid was not exist."));
    EXPECT_TRUE(inconsistent(QINQ_PON1 + "2", "0100C9"));

    for (int i = 1; i < OLT_QINQ_RULES; ++i) put_entry(pon.qinq[i], std::uint16_t(100 + i));
    EXPECT_TRUE(says("qinq enable 300 raw-vlan-id-inbound 10", "Enable QinQ fail."));
    EXPECT_TRUE(inconsistent(QINQ_PON1 + "2", "02012C000A000088"));
    for (int i = 0; i < OLT_QINQ_RULES; ++i) {
        EXPECT_EQ(pon.qinq[i].outerVlan, 100 + i);
        EXPECT_STREQ(pon.qinq[i].param1, "200");
    }
}

// The ONU-wide settings' rules over both front ends: in the state a rule refuses, the ONU mode's
// command prints its text and the SNMP check answers inconsistentValue, before anything reaches
// the ONU (no olt-sim here: a request sent would answer "No response..." or fail the commit); the
// values past a rule are refused by the checks both call.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "onu/core/oam_frame.h"
#include "onu/core/tables.h"
#include "onu/feature/onu_rules.h"
#include "snmp/agent/harness.h"
#include "system/sysinfo.h"
#include "term.h"

using namespace qeltest;

namespace {

const std::string ADV = ".1.3.6.1.4.1.47163.1.3.4.2.2.1.";   // onuAdvancedConfigTable, then column
const std::string BASE = ".1.3.6.1.4.1.47163.1.3.4.1.1.";    // onuBaseManageTable
const std::string ONU = ".1.1.1";                            // slot 1, PON 1, ONU 1

struct OnuRules : ::testing::Test {
    InProcessAgent agent;
    std::unique_ptr<Term> term;
    void SetUp() override {
        sysCfg.users[0] = SysUser{"admin", "vetch", 3};
        qelOnuCfgInit();
        qelOnuSemInit();
        // ONU 1-1-1 online: a CTC ONU with four UNIs and no CATV output.
        OnuCfgEntry& e = onuCfg[0][0];
        e.flags = std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT;
        e.linkStatus = (1u << ONU_LS_ONLINE_SHIFT) | (4u << ONU_LS_UNI_SHIFT) | CTC_VER_30;
        e.firstLink = qelOnuLinkAlloc(0, 0);
        ASSERT_NE(e.firstLink, nullptr);
        ASSERT_TRUE(agent.start(test_conf(), false));
        term = std::make_unique<Term>(false);
        ASSERT_EQ(term->run("olt 1"), "");
        ASSERT_EQ(term->run("onu 1"), "");
    }
    void TearDown() override {
        term.reset();
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }
    std::string run(const std::string& line) {
        std::string out = term->run(line);
        const std::string silent = "Error: Bad command\r\n";
        if (out.ends_with(silent)) out.erase(out.size() - silent.size());
        return out;
    }
    std::string set(std::vector<std::string> binds) { return agent.set("lantern", std::move(binds)); }
};

bool says(const std::string& out, const char* error) { return out.find(error) != std::string::npos; }

}  // namespace

// An ONU without a CATV output: both front ends refuse either state.
TEST_F(OnuRules, CatvNeedsTheOutput) {
    EXPECT_EQ(run("catv enable"), "Not support...\r\n");
    EXPECT_EQ(run("catv disable"), "Not support...\r\n");
    EXPECT_TRUE(says(set({ADV + "4" + ONU, "i", "1"}), "inconsistentValue"));
    EXPECT_TRUE(says(set({ADV + "4" + ONU, "i", "2"}), "inconsistentValue"));
    // With the output the check takes both, and only the rule's values.
    onuCfg[0][0].linkStatus |= ONU_LS_CATV;
    EXPECT_TRUE(qelOnuCatvCheck(0, 0, 0, 0).taken());
    EXPECT_TRUE(qelOnuCatvCheck(0, 0, 0, 1).taken());
    EXPECT_EQ(qelOnuCatvCheck(0, 0, 0, 2).verdict, RuleVerdict::Range);
}

// The `rstp` command is a vendor-extension ONU's; onuRstpEnable is a CTC ONU's loop detection.
TEST_F(OnuRules, RstpCommandNeedsTheVendorExtension) {
    EXPECT_EQ(run("rstp enable"), "Not support...\r\n");
    EXPECT_EQ(qelOnuRstpCheck(0, 0, 0, 2).verdict, RuleVerdict::State);
    onuCfg[0][0].flags |= ONU_FLAG_TK;
    EXPECT_TRUE(qelOnuRstpCheck(0, 0, 0, 2).taken());
    EXPECT_EQ(qelOnuRstpCheck(0, 0, 0, 1).verdict, RuleVerdict::Range);
}

// The management address goes whole, with its IP address, as its saved line carries it.
TEST_F(OnuRules, ManagementAddressGoesWhole) {
    EXPECT_TRUE(says(set({ADV + "9" + ONU, "i", "100"}), "inconsistentValue")) << "a C-VLAN alone";
    EXPECT_TRUE(says(set({ADV + "7" + ONU, "a", "255.255.0.0", ADV + "11" + ONU, "i", "3"}), "inconsistentValue"));
    EXPECT_TRUE(says(set({ADV + "6" + ONU, "a", "0.0.0.0"}), "wrongValue")) << "no address is `no ctc mng-ip`";
    EXPECT_TRUE(says(set({ADV + "6" + ONU, "a", "10.1.2.3", ADV + "9" + ONU, "i", "0"}), "wrongValue"))
        << "SNMP's VLANs are 1-4094";
    EXPECT_EQ(run("ctc mng-ip 0.0.0.0 255.255.255.0 10.1.2.1 100 200 3"), "Bad value...\r\n");
}

// The description is the text its quoted line carries back.
TEST_F(OnuRules, DescriptionIsWhatItsLineCarries) {
    EXPECT_EQ(run("description " + std::string(64, 'd')), "Bad value...\r\n");
    EXPECT_EQ(run("description a\"b"), "Bad value...\r\n");
    const std::string longer = set({BASE + "4" + ONU, "s", std::string(64, 'd')});
    EXPECT_TRUE(says(longer, "wrongLength")) << longer;
    const std::string quoted = set({BASE + "4" + ONU, "s", "a\"b"});
    EXPECT_TRUE(says(quoted, "wrongValue")) << quoted;
}

// Each check's edges: the rule's lowest and highest values taken, one past each refused.
TEST(OnuRuleChecks, Edges) {
    const OnuMngAddr addr{0x0A010203, 0xFFFFFF00, 0x0A010201, 0, 4094, 7};
    EXPECT_TRUE(qelOnuMngAddrCheck(addr).taken());
    for (OnuMngAddr bad : {OnuMngAddr{0, 0xFFFFFF00, 0x0A010201, 0, 4094, 7},
                           OnuMngAddr{0x0A010203, 0xFFFFFF00, 0x0A010201, 4095, 1, 7},
                           OnuMngAddr{0x0A010203, 0xFFFFFF00, 0x0A010201, 1, 4095, 7},
                           OnuMngAddr{0x0A010203, 0xFFFFFF00, 0x0A010201, 1, 1, 8}})
        EXPECT_EQ(qelOnuMngAddrCheck(bad).verdict, RuleVerdict::Range) << bad.cvlan << " " << bad.svlan;
    struct Case {
        const char* what;
        RuleResult result;
        bool taken;
    } const cases[] = {
        {"description 63", qelOnuDescriptionCheck(std::string(63, 'd').c_str()), true},
        {"description 64", qelOnuDescriptionCheck(std::string(64, 'd').c_str()), false},
        {"description empty", qelOnuDescriptionCheck(""), true},
        {"description tab", qelOnuDescriptionCheck("a\tb"), false},
        {"isolation 0", qelOnuIsolateCheck(0), true},
        {"isolation 1", qelOnuIsolateCheck(1), true},
        {"isolation 2", qelOnuIsolateCheck(2), false},
        {"SNMP ports 1 65535", qelOnuSnmpPortsCheck(1, 65535, "r", "w"), true},
        {"SNMP port 0", qelOnuSnmpPortsCheck(0, 161, "r", "w"), false},
        {"SNMP port 65536", qelOnuSnmpPortsCheck(162, 65536, "r", "w"), false},
        {"communities 32", qelOnuSnmpPortsCheck(162, 161, std::string(32, 'r').c_str(), std::string(32, 'w').c_str()),
         true},
        {"communities 1", qelOnuSnmpPortsCheck(162, 161, "r", "w"), true},
        {"read community 33", qelOnuSnmpPortsCheck(162, 161, std::string(33, 'r').c_str(), "w"), false},
        {"community 33", qelOnuSnmpPortsCheck(162, 161, "r", std::string(33, 'w').c_str()), false},
        // Its saved line quotes a community: a blank or '#' is carried, a quote is not.
        {"community with a blank", qelOnuSnmpPortsCheck(162, 161, "r d#", "w"), true},
        {"community with a quote", qelOnuSnmpPortsCheck(162, 161, "r", "w\"x"), false},
        {"LLIDs 0", qelOnuMultiLlidCheck(0), true},
        {"LLIDs -1", qelOnuMultiLlidCheck(-1), false},
        {"LLIDs 8", qelOnuMultiLlidCheck(8), true},
        {"LLIDs 9", qelOnuMultiLlidCheck(9), false},
        {"period 4294967295", qelOnuPonStatCheck(2, 4294967295L), true},
        {"period 1", qelOnuPonStatCheck(2, 1), true},
        {"period 0", qelOnuPonStatCheck(2, 0), false},
        {"monitoring 3", qelOnuPonStatCheck(3, 1), false},
        {"device thresholds", qelOnuAlarmThresholdCheck(false, -2147483648L, 2147483647L), true},
        {"device threshold 2^31", qelOnuAlarmThresholdCheck(false, 2147483648L, 0), false},
        {"port thresholds", qelOnuAlarmThresholdCheck(true, 0, 4294967295L), true},
        {"port threshold -1", qelOnuAlarmThresholdCheck(true, 0, -1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result.taken(), c.taken) << c.what;
}

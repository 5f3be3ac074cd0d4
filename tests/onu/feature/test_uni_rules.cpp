// The UNI settings' rules: the checks both front ends ask, against a CTC ONU and a
// vendor-extension ONU where the ONU's form decides, and the entry setters, which send nothing
// for a value their check refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "onu/feature/feature.h"
#include "onu/feature/uni_rules.h"
#include "onu/vendor/tk_fixture.h"

namespace {

class UniRulesTest : public TkTest {};
INSTANTIATE_TEST_SUITE_P(Unix, UniRulesTest, testing::Values(LinkKind::Unix), link_name);

// The aging time a vendor-extension ONU's `bridge age-time` line carries back is 286 s at most;
// a CTC ONU's longer one is saved as `ctc mac-aging-time`. Each setter both front ends call
// refuses what the form's rule refuses before anything is sent; a CTC ONU's rate limit is not
// switched on at rate 0. A CTC ONU keeps no QoS block's scheduling or traffic type, a
// vendor-extension ONU's block no switch: each form takes the other's only as it reads it.
TEST_P(UniRulesTest, TheOnusFormDecides) {
    struct Case {
        const char* what;
        std::function<std::uint8_t()> set;
        bool ctc, vendor;  // taken
    };
    const Case cases[] = {
        {"bridge 286", [] { return qelOnuFeatMacAgeSet(0, 0, 0, 0, 286); }, true, true},
        {"bridge 287", [] { return qelOnuFeatMacAgeSet(0, 0, 0, 0, 287); }, true, false},
        {"ctc 36000", [] { return qelUniCtcAgingSet(0, 0, 0, 0, 36000); }, true, false},
        {"ctc -1", [] { return qelUniCtcAgingSet(0, 0, 0, 0, -1); }, false, false},
        {"shaping 100001", [] { return qelUniQosSet(0, 0, 0, 0, true, 100001, 0); }, false, false},
        {"scheduling 2", [] { return qelUniQosSet(0, 0, 0, 0, true, 0, 2); }, false, false},
        {"traffic type 0", [] { return qelUniQosSet(0, 0, 0, 0, false, 100, 0); }, false, false},
        {"rate limit, scheduling 2", [] { return qelOnuFeatRateSet(0, 0, 0, 0, OnuRateDir::egress, {true, 1000, 2}); },
         true, false},
    };
    struct Check {
        const char* what;
        RuleResult (*check)();
        RuleVerdict ctc, vendor;
    };
    constexpr RuleVerdict taken = RuleVerdict::Taken, range = RuleVerdict::Range;
    const Check checks[] = {
        {"aging 287", [] { return qelUniMacAgeCheck(0, 0, 0, 287); }, taken, range},
        {"limit on at 0", [] { return qelUniPolicingCheck(0, 0, 0, true, 0); }, RuleVerdict::State, taken},
        {"limit off at 0", [] { return qelUniPolicingCheck(0, 0, 0, false, 0); }, taken, taken},
        {"limit on at 1", [] { return qelUniPolicingCheck(0, 0, 0, true, 1); }, taken, taken},
        {"limit off at 1", [] { return qelUniPolicingCheck(0, 0, 0, false, 1); }, RuleVerdict::State, taken},
        {"weighted fair", [] { return qelUniQosModeCheck(0, 0, 0, true, 0); }, taken, taken},
        {"strict priority", [] { return qelUniQosModeCheck(0, 0, 0, true, 1); }, range, taken},
        {"scheduling 2", [] { return qelUniQosModeCheck(0, 0, 0, true, 2); }, range, range},
        {"all traffic", [] { return qelUniQosModeCheck(0, 0, 0, false, 4); }, taken, taken},
        {"broadcast", [] { return qelUniQosModeCheck(0, 0, 0, false, 1); }, range, taken},
        {"traffic type 5", [] { return qelUniQosModeCheck(0, 0, 0, false, 5); }, range, range},
        {"switch on", [] { return qelUniPolicingSwitchCheck(0, 0, 0, 1); }, taken, taken},
        {"switch off", [] { return qelUniPolicingSwitchCheck(0, 0, 0, 0); }, taken, range},
        {"switch 2", [] { return qelUniPolicingSwitchCheck(0, 0, 0, 2); }, range, range},
    };
    for (bool vendor : {false, true}) {
        put_online_as(vendor);
        for (const Check& c : checks)
            EXPECT_EQ(c.check().verdict, vendor ? c.vendor : c.ctc) << c.what << (vendor ? " vendor" : " CTC");
        for (const Case& c : cases) {
            const bool taken = vendor ? c.vendor : c.ctc;
            const std::uint64_t before = requests();
            const std::uint8_t rc = c.set();
            EXPECT_EQ(rc == ONU_RSP_OK, taken) << c.what << (vendor ? " vendor" : " CTC") << " rc " << int(rc);
            if (!taken) {
                EXPECT_EQ(rc, ONU_RSP_BAD_VALUE) << c.what;
                EXPECT_EQ(requests(), before) << c.what << ": sent though refused";
            }
        }
        ASSERT_EQ(cmd("onu del 0 1"), "ok");
    }
}

// The values no saved line of the UNI carries back are refused, whatever front end asks.
TEST(UniRules, WhatTheLinesCannotCarryIsRefused) {
    const UniMcRule one[] = {{100, 10}};
    const UniMcRule zeroTo[] = {{100, 0}};
    const UniMcRule top[] = {{65535, 1}, {1, 65535}, {2, 2}, {3, 3}};
    const UniMcRule five[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    std::vector<std::uint16_t> sixteen(16, 4094), seventeen(17, 1);
    struct Case {
        const char* what;
        RuleResult got;
        bool taken;
    };
    const Case cases[] = {
        {"storm off, no threshold", qelUniStormCheck(0, 0), true},
        {"storm 7 at 16777215", qelUniStormCheck(7, 16777215), true},
        {"storm 1 at 7", qelUniStormCheck(1, 7), false},
        {"storm 1 at 16777216", qelUniStormCheck(1, 16777216), false},
        {"storm 8", qelUniStormCheck(8, 100), false},
        {"keep the tag", qelUniMcTagCheck(0, {}), true},
        {"strip, rules ignored", qelUniMcTagCheck(1, five), true},
        {"switch by one rule", qelUniMcTagCheck(2, one), true},
        {"switch by four, edges", qelUniMcTagCheck(2, top), true},
        {"switch without rules", qelUniMcTagCheck(2, {}), false},
        {"switch to VLAN 0", qelUniMcTagCheck(2, zeroTo), false},
        {"switch by five", qelUniMcTagCheck(2, five), false},
        {"tag handling 3", qelUniMcTagCheck(3, {}), false},
        {"add 16 VLANs", qelUniMcVlansCheck(ONU_MC_VLAN_ADD, sixteen), true},
        {"add 17 VLANs", qelUniMcVlansCheck(ONU_MC_VLAN_ADD, seventeen), false},
        {"clear", qelUniMcVlansCheck(ONU_MC_VLAN_CLEAR, {}), true},
        {"operation 4", qelUniMcVlansCheck(4, {}), false},
        {"VLAN 4095", qelUniMcVlansCheck(ONU_MC_VLAN_DELETE, std::vector<std::uint16_t>{4095}), false},
        {"pass-through", qelOnuIgmpModeCheck(127), true},
        {"mode 2", qelOnuIgmpModeCheck(2), false},
        {"63 characters", qelUniInfoCheck(std::string(63, 'd')), true},
        {"64 characters", qelUniInfoCheck(std::string(64, 'd')), false},
        {"a quote", qelUniInfoCheck("a\"b"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.taken(), c.taken) << c.what;
        if (!c.taken) {
            EXPECT_EQ(c.got.verdict, RuleVerdict::Range) << c.what;
        }
    }
}

}  // namespace

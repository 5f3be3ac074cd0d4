// The voice settings' rules: each check takes its rule's edges and refuses one past each, texts
// by their length and characters; an entry setter sends nothing for a refused value and answers
// the ONU's refusal with its text.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/setting_rules.h"
#include "voice_fixture.h"

namespace {

// A check with every value but one fixed to one the rule takes.
struct Case {
    // The rule whose name is looked up in the rule table to find the edges this case probes.
    const SettingRule& rule;
    // Takes the probed value as a long, the type of the table's edges, so that min - 1 and max + 1
    // can be passed without wrapping; the lambda hands it on to one argument of the check.
    std::function<RuleResult(long)> check;
};

// A one-character text held at namespace scope, so the pointer cases() takes from it still points
// at live storage when the lambdas run after cases() has returned.
const std::string kText = "t";

// Builds the case list on each call. In each row every argument but the probed one is fixed, so a
// refusal can only come from that argument. One rule can appear in several rows: kVoiceVlanRule is
// probed as the C-VLAN and as the S-VLAN, and kH248PortRule and kH248MgcIpRule each through two
// argument positions.
std::vector<Case> cases() {
    // Captured by value as a raw pointer into kText rather than a local string, so it stays valid
    // inside the returned lambdas.
    const char* t = kText.c_str();
    // The SIP parameter rows choose the server kind first: ONU_SIP_PROXY and ONU_SIP_OUTBOUND are
    // probed against kSipNeededPortRule, while the registrar and backup kinds are probed against
    // kSipServerPortRule.
    return {
        {kVoiceFaxModeRule, [](long v) { return qelOnuFaxModemCheck(v, 0); }},
        {kVoiceFaxControlRule, [](long v) { return qelOnuFaxModemCheck(0, v); }},
        {kVoiceIpModeRule, [](long v) { return qelOnuVoipModeCheck(v); }},
        {kVoiceStaticIpRule, [](long v) { return qelOnuVoipStaticIpCheck(1, 1, v); }},
        {kVoicePppoeModeRule, [t](long v) { return qelOnuVoipPppoeCheck(v, t, t); }},
        {kVoiceTagModeRule, [](long v) { return qelOnuVoiceTagCheck(v, 0, 0, 0); }},
        {kVoiceVlanRule, [](long v) { return qelOnuVoiceTagCheck(1, v, 0, 0); }},
        {kVoiceVlanRule, [](long v) { return qelOnuVoiceTagCheck(1, 0, v, 0); }},
        {kVoicePriorityRule, [](long v) { return qelOnuVoiceTagCheck(1, 0, 0, v); }},
        {kPotsAdminRule, [](long v) { return qelOnuVoipPotsAdminCheck(v); }},
        {kH248HbModeRule, [](long v) { return qelOnuVoipH248HeartbeatCheck(v, 1, 1); }},
        {kH248HbCycleRule, [](long v) { return qelOnuVoipH248HeartbeatCheck(0, v, 1); }},
        {kH248HbCountRule, [](long v) { return qelOnuVoipH248HeartbeatCheck(0, 1, v); }},
        {kH248PortRule, [t](long v) { return qelOnuVoipH248ParameterCheck(v, 1, 0, 0, t, 1, 0); }},
        {kH248PortRule, [t](long v) { return qelOnuVoipH248ParameterCheck(0, 1, 0, 0, t, 1, v); }},
        {kH248MgcIpRule, [t](long v) { return qelOnuVoipH248ParameterCheck(0, v, 0, 0, t, 1, 0); }},
        {kH248MgcIpRule, [t](long v) { return qelOnuVoipH248ParameterCheck(0, 1, 0, 0, t, v, 0); }},
        {kH248RegModeRule, [t](long v) { return qelOnuVoipH248ParameterCheck(0, 1, 0, v, t, 1, 0); }},
        {kRtpCountRule, [t](long v) { return qelOnuVoipH248RtpTidCheck(v, t, 0, 0, 0); }},
        {kRtpBeginRule, [t](long v) { return qelOnuVoipH248RtpTidCheck(0, t, v, 0, 0); }},
        {kRtpModeRule, [t](long v) { return qelOnuVoipH248RtpTidCheck(0, t, 0, v, 0); }},
        {kRtpLengthRule, [t](long v) { return qelOnuVoipH248RtpTidCheck(0, t, 0, 0, v); }},
        {kSipHbSwitchRule, [](long v) { return qelOnuVoipSipHeartbeatCheck(v, 1, 1); }},
        {kSipHbCycleRule, [](long v) { return qelOnuVoipSipHeartbeatCheck(0, v, 1); }},
        {kSipHbCountRule, [](long v) { return qelOnuVoipSipHeartbeatCheck(0, 1, v); }},
        {kSipMgPortRule, [](long v) { return qelOnuVoipSipParameterCheck(ONU_SIP_GENERAL, 1, v); }},
        {kSipRegIntervalRule, [](long v) { return qelOnuVoipSipParameterCheck(ONU_SIP_GENERAL, v, 1); }},
        {kSipNeededPortRule, [](long v) { return qelOnuVoipSipParameterCheck(ONU_SIP_PROXY, 0, v); }},
        {kSipNeededPortRule, [](long v) { return qelOnuVoipSipParameterCheck(ONU_SIP_OUTBOUND, 0, v); }},
        {kSipServerPortRule, [](long v) { return qelOnuVoipSipParameterCheck(ONU_SIP_REGISTRAR, 0, v); }},
        {kSipServerPortRule, [](long v) { return qelOnuVoipSipParameterCheck(ONU_SIP_BACKUP_PROXY, 0, v); }},
        {kSipServerPortRule,
         [](long v) { return qelOnuVoipSipParameterCheck(ONU_SIP_BACKUP_REGISTRAR, 0, v); }},
        {kSipServerIpRule, [](long v) { return qelOnuVoipSipParameterCheck(ONU_SIP_REGISTRAR, v, 0); }},
    };
}

// Each check must take both edges of its rule and refuse the value one past each edge with a range
// verdict and the shared text.
TEST(VoiceRules, EachCheckTakesItsRulesEdgesAndRefusesOnePastEach) {
    for (const Case& c : cases()) {
        // The edges come from the rule table by the rule's name, so the checks are held to the
        // same numbers the table states.
        const RuleValues& v = table_rule(c.rule.name).values;
        // A check that is off by one at either end fails on one of these two lines.
        EXPECT_TRUE(c.check(v.min).taken()) << c.rule.name << " " << v.min;
        EXPECT_TRUE(c.check(v.max).taken()) << c.rule.name << " " << v.max;
        // The probes are computed in long, so a rule whose minimum is 0 is probed with -1.
        for (long past : {v.min - 1, v.max + 1}) {
            const RuleResult r = c.check(past);
            // A refusal has to be a range verdict, not some other failure such as a missing cache
            // or an ONU error.
            EXPECT_EQ(r.verdict, RuleVerdict::Range) << c.rule.name << " " << past;
            EXPECT_STREQ(r.text, "Bad value...") << c.rule.name;
        }
    }
}

// A text's rule is its length; the characters a saved line cannot carry are refused too.
TEST(VoiceRules, TextsByTheirLengthAndCharacters) {
    // A text check paired with the rule whose min and max are the lengths it must take.
    struct Text {
        const SettingRule& rule;
        std::function<RuleResult(const char*)> check;
    };
    // The PPPoE text rule and the SIP account rule are each probed through two argument positions,
    // so that each text field is checked on its own.
    const Text texts[] = {
        {kVoicePppoeTextRule, [](const char* s) { return qelOnuVoipPppoeCheck(0, s, "p"); }},
        {kVoicePppoeTextRule, [](const char* s) { return qelOnuVoipPppoeCheck(0, "u", s); }},
        {kPotsH248TidRule, [](const char* s) { return qelOnuVoipPotsH248UserTidCheck(s); }},
        {kPotsSipAccountRule, [](const char* s) { return qelOnuVoipPotsSipUserCheck(s, "u", "p"); }},
        {kPotsSipUserRule, [](const char* s) { return qelOnuVoipPotsSipUserCheck("a", s, "p"); }},
        {kPotsSipAccountRule, [](const char* s) { return qelOnuVoipPotsSipUserCheck("a", "u", s); }},
        {kH248MidRule, [](const char* s) { return qelOnuVoipH248ParameterCheck(0, 1, 0, 0, s, 1, 0); }},
        {kRtpPrefixRule, [](const char* s) { return qelOnuVoipH248RtpTidCheck(0, s, 0, 0, 0); }},
    };
    // For each text, lengths min and max must be taken, lengths one past them refused, and the
    // listed bad characters refused at any length.
    for (const Text& t : texts) {
        const RuleValues& v = table_rule(t.rule.name).values;
        // The text is n copies of 'x', so only its length changes from probe to probe.
        for (long n : {v.min, v.max})
            EXPECT_TRUE(t.check(std::string(std::size_t(n), 'x').c_str()).taken()) << t.rule.name << " " << n;
        for (long n : {v.min - 1, v.max + 1}) {
            // A rule whose minimum length is 0 has no shorter text; without this skip, the size_t
            // cast of -1 would ask for an enormous string.
            if (n < 0) continue;
            // Only taken() is checked here, so any refusal passes, whatever its verdict.
            EXPECT_FALSE(t.check(std::string(std::size_t(n), 'x').c_str()).taken()) << t.rule.name;
        }
        // A space, '#', a double quote, a single quote and a null pointer must each give a range
        // verdict, even though every one of these texts is short enough.
        for (const char* bad : {"a b", "a#b", "a\"b", "a'b", static_cast<const char*>(nullptr)})
            EXPECT_EQ(t.check(bad).verdict, RuleVerdict::Range) << t.rule.name;
    }
}

// Uses the voice fixture, which gives the ONU's voice cache and the request counter.
class VoiceRuleSetTest : public VoiceTest {};
// Runs once, over the Unix link.
INSTANTIATE_TEST_SUITE_P(Unix, VoiceRuleSetTest, testing::Values(LinkKind::Unix), link_name);

// A value the rule refuses never reaches the ONU (the operation below would take a voice VLAN of
// 4096 or a heartbeat count of 0); a refusal of the ONU's answers with its text.
TEST_P(VoiceRuleSetTest, ARefusedValueSendsNothingAndTheOnusRefusalKeepsItsText) {
    put_online(CTC_VER_21);
    // The request count before the refused calls, so the test can show that none of them sent a
    // frame.
    const std::uint64_t before = requests();
    // A C-VLAN of 4096 is one past the VLAN rule's edge and is refused before any frame is sent.
    EXPECT_EQ(qelOnuVoiceTagRuleSet(0, 0, 0, 1, 4096, 0, 0).verdict, RuleVerdict::Range);
    EXPECT_EQ(qelOnuVoipH248HeartbeatRuleSet(0, 0, 0, 1, 30, 0).verdict, RuleVerdict::Range);
    // A SIP heartbeat count of 0 is refused by its rule, just as the H.248 count of 0 on the line
    // above.
    EXPECT_EQ(qelOnuVoipSipHeartbeatRuleSet(0, 0, 0, 0, 30, 0).verdict, RuleVerdict::Range);
    // Port 0 is refused for a proxy, because the needed-port rule applies to that kind.
    EXPECT_EQ(qelOnuVoipSipParameterRuleSet(0, 0, 0, ONU_SIP_PROXY, 0x0A000001, 0).verdict, RuleVerdict::Range);
    // Port 65536 does not fit the server-port rule.
    EXPECT_EQ(qelOnuVoipSipParameterRuleSet(0, 0, 0, ONU_SIP_REGISTRAR, 0x0A000001, 65536).verdict,
              RuleVerdict::Range);
    // No frame went out for any of the five refusals.
    EXPECT_EQ(requests(), before);

    // 4094 on both VLANs and priority 7 are taken, the frame is sent, and the cache then holds the
    // new C-VLAN.
    EXPECT_TRUE(qelOnuVoiceTagRuleSet(0, 0, 0, 1, 4094, 4094, 7).taken());
    EXPECT_EQ(voice().cvlan, 4094);
    // A registrar takes port 0, while a proxy with port 0 was refused above: the port rules differ
    // by server kind.
    EXPECT_TRUE(qelOnuVoipSipParameterRuleSet(0, 0, 0, ONU_SIP_REGISTRAR, 0x0A000001, 0).taken());

    OnuVoiceCache* had = onuCfg[0][0].cache->voice;  // without one the ONU answers 1
    onuCfg[0][0].cache->voice = nullptr;
    // The heartbeat values pass their rules, so this call gets past the checks to the step that
    // needs the voice cache.
    const RuleResult r = qelOnuVoipSipHeartbeatRuleSet(0, 0, 0, 0, 30, 3);
    // The cache is put back before any expectation, so the fixture is whole again whatever the
    // results below.
    onuCfg[0][0].cache->voice = had;
    // The missing cache gives a Failed verdict, not a range one, and it carries the offline text.
    EXPECT_EQ(r.verdict, RuleVerdict::Failed);
    EXPECT_STREQ(r.text, "ONU not online...");
}

}  // namespace

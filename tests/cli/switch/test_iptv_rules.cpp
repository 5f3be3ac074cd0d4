// The IPTV commands under their rules: an entry another names stays while it is named, a
// profile entry's preview profile is the one saved, a multicast VLAN needs its VLAN and a free
// slot, and every index and value at the edges of its rule is taken or refused alike by the
// command and by the replay of a stored file; what is taken comes back from the saved sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/olt/term.h"
#include "cli/switch/iptv_fixture.h"
#include "support/setting_rules.h"
#include "switch/iptv.h"
#include "switch/vlan.h"

namespace {

const std::string& kVlans = kIptvVlans;

class IptvRules : public IptvSwitch {
protected:
    void SetUp() override {
        IptvSwitch::SetUp();
        term = std::make_unique<Term>(false);
        fresh_switch();
        ASSERT_EQ(replay(kVlans), 0);
    }
    void TearDown() override {
        term.reset();
        IptvSwitch::TearDown();
    }

    // Types lines (mode lines enter their modes); what the last one printed.
    std::string type(std::initializer_list<std::string> lines) {
        std::string out;
        for (const std::string& l : lines) out = term->run(l);
        return out;
    }
    // A restart: the saved sections replayed without a refusal on a fresh switch give the same
    // sections back.
    void comes_back() {
        const std::string text = sections();
        fresh_switch();
        EXPECT_EQ(replay(kVlans + text), 0) << text;
        EXPECT_EQ(sections(), text);
    }

    std::unique_ptr<Term> term;
};

TEST_F(IptvRules, AnEntryAnotherNamesStaysWhileItIsNamed) {
    // A program, a user and a preview profile other entries name.
    type({"multicast-vlan 100", "igmp program add program-index 1 ip 239.1.1.1", "exit", "btv",
          "igmp user add user-index 1 pon 1 ont 1 vlan 35",
          "igmp preview-profile add preview-index 2 duration 60 interval 30 count 3",
          "igmp profile add profile-index 5", "igmp profile profile-index 5 add program-index 1 preview 2",
          "igmp profile add profile-index 6", "igmp control bind user-index 1 profile-index 6", "exit"});
    const std::string before = sections();
    struct Case {
        const char* mode;
        const char* line;
        const char* refusal;
    };
    const Case cases[] = {
        // bound to a profile with no entry: no control program carries the user
        {"btv", "igmp user delete user-index 1", " ERROR:The user in using!"},
        {"btv", "igmp user delete all", " ERROR:The user in using!"},
        // named by a profile entry that no user is bound to
        {"multicast-vlan 100", "igmp program delete program-index 1", " ERROR:The program in using!"},
        {"multicast-vlan 100", "igmp program delete all", " ERROR:The program in using!"},
        {"btv", "igmp preview-profile delete preview-index 2", " ERROR:The preview-index in using!"},
        {"btv", "igmp preview-profile delete all", " ERROR:The preview-index in using!"},
        {"btv", "igmp profile delete profile-index 6", " ERROR:The profile-index in using!"},
        {"multicast-vlan 100", "no igmp member user-index 9", " ERROR:This user-index does not existed!"},
        {"btv", "igmp control bind user-index 9 profile-index 5", " ERROR:This user-index does not existed!"},
        {"btv", "igmp control bind user-index 1 profile-index 7", " ERROR:This profile-index does not existed!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(type({c.mode, c.line}), std::string(c.refusal) + "\r\n") << c.line;
        type({"exit"});
    }
    EXPECT_EQ(sections(), before);
    comes_back();

    // Unnamed, each goes.
    for (const char* line : {"btv", "igmp control delete user-index 1 profile-index 6", "igmp user delete user-index 1",
                             "igmp profile profile-index 5 delete program-index 1",
                             "igmp preview-profile delete preview-index 2", "exit", "multicast-vlan 100",
                             "igmp program delete program-index 1", "exit"})
        EXPECT_EQ(type({line}), "") << line;
    EXPECT_EQ(sections(), "multicast-vlan 100\r\nexit\r\nbtv\r\nigmp profile add profile-index 5\r\n"
                          "igmp profile add profile-index 6\r\nexit\r\n");
}

TEST_F(IptvRules, APreviewEntrySavesThePreviewProfileItsTimesComeFrom) {
    type({"multicast-vlan 100", "igmp program add program-index 1 ip 239.1.1.1",
          "igmp program add program-index 2 ip 239.1.1.2", "igmp program add program-index 3 ip 239.1.1.3", "exit",
          "btv", "igmp preview-profile add preview-index 0 duration 10 interval 1 count 1",
          "igmp preview-profile add preview-index 2 duration 60 interval 30 count 3",
          "igmp preview-profile add preview-index 4 duration 120 interval 120 count 8",
          "igmp profile add profile-index 5", "igmp profile profile-index 5 add program-index 1 watch",
          "igmp profile profile-index 5 add program-index 2 watch",
          "igmp profile profile-index 5 add program-index 3 preview 4"});
    // A watch entry typed while preview profile 0 exists names none.
    EXPECT_EQ(type({"igmp profile profile-index 5 modify program-index 1 preview 2"}), "");
    EXPECT_EQ(type({"igmp profile profile-index 5 modify program-index 2 preview 7"}), "");  // none: default times
    EXPECT_EQ(type({"igmp preview-profile delete preview-index 0"}), "");
    EXPECT_EQ(type({"igmp preview-profile delete preview-index 4"}), " ERROR:The preview-index in using!\r\n");
    type({"exit"});
    const std::string text = sections();
    for (const char* line : {"igmp profile profile-index 5 add program-index 1 preview 2\r\n",
                             "igmp profile profile-index 5 add program-index 2 preview\r\n",
                             // the default times, from preview profile 4
                             "igmp profile profile-index 5 add program-index 3 preview 4\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    comes_back();
    EXPECT_EQ(type({"btv", "igmp preview-profile delete preview-index 4"}), " ERROR:The preview-index in using!\r\n");
}

TEST_F(IptvRules, AMulticastVlanNeedsItsVlanAndAFreeSlot) {
    // Refused, the line is not entered.
    EXPECT_EQ(type({"multicast-vlan 200"}).rfind("  Error: VLAN does not exist!\r\n", 0), 0u);
    std::uint16_t vlan = 1000;
    for (std::uint16_t& slot : gMultiVlan) {
        ASSERT_EQ(kpx_vlan_create(vlan, 1), 0);
        slot = vlan++;
    }
    ASSERT_EQ(kpx_vlan_create(vlan, 1), 0);
    ASSERT_EQ(kpx_vlan_member_add(vlan, 21, 1), 0);  // a VLAN with no member port is refused first
    const std::string full = type({"multicast-vlan " + std::to_string(vlan)});
    EXPECT_EQ(full.rfind("  Error: The multicast VLAN list is full!\r\n", 0), 0u) << full;
    EXPECT_EQ(sections().find("multicast-vlan " + std::to_string(vlan) + "\r\n"), std::string::npos);
    EXPECT_EQ(type({"multicast-vlan 1000", "igmp program add program-index 1 ip 239.1.1.1"}), "");
}

// Each setting at the edges of its rule: one past each refused by the command and by a stored
// file; the lowest and the highest taken by the command and back from the saved sections.
TEST_F(IptvRules, EveryRuleTakesItsEdgesAndRefusesOnePast) {
    struct Row {
        const SettingRule& rule;
        const char* mode;
        const char* line;  // %ld: the value
    };
    const Row rows[] = {
        {kIptvUserIndexRule, "btv", "igmp user add user-index %ld pon 1 ont 1 vlan 30"},
        {kIptvUserPonRule, "btv", "igmp user add user-index 1 pon %ld ont 1 vlan 31"},
        {kIptvUserOntRule, "btv", "igmp user add user-index 2 pon 1 ont %ld vlan 32"},
        {kIptvUserVlanRule, "btv", "igmp user add user-index 3 pon 2 ont 1 vlan %ld"},
        {kIptvMaxProgramRule, "btv", "igmp user add user-index 4 pon 1 ont 1 vlan 34 no-auth %ld"},
        {kIptvMaxProgramRule, "btv", "igmp user modify user-index 4 max-program %ld"},
        {kIptvPreviewIndexRule, "btv", "igmp preview-profile add preview-index %ld duration 60 interval 30 count 3"},
        {kIptvPreviewDurationRule, "btv", "igmp preview-profile add preview-index 5 duration %ld interval 30 count 3"},
        {kIptvPreviewIntervalRule, "btv", "igmp preview-profile add preview-index 6 duration 60 interval %ld count 3"},
        {kIptvPreviewCountRule, "btv", "igmp preview-profile add preview-index 7 duration 60 interval 30 count %ld"},
        {kIptvProfileIndexRule, "btv", "igmp profile add profile-index %ld"},
        {kIptvProgramIndexRule, "multicast-vlan 100", "igmp program add program-index %ld ip 239.1.1.1"},
    };
    auto line = [](const Row& r, long v) {
        char text[128];
        std::snprintf(text, sizeof text, r.line, v);
        return std::string(text);
    };
    ASSERT_EQ(replay("multicast-vlan 100\r\nexit\r\n"), 0);
    const std::string empty = sections();
    auto edges = [](const Row& r) { return table_rule(r.rule.name).values; };
    for (const Row& r : rows)
        for (long v : {edges(r).min - 1, edges(r).max + 1}) {
            if (v < 0) continue;  // a sign, refused by the parser of any number
            const std::string l = line(r, v);
            EXPECT_NE(type({r.mode, l}), "") << l;
            type({"exit"});
            EXPECT_EQ(replay(std::string(r.mode) + "\r\n" + l + "\r\nexit\r\n"), 1) << l;
            EXPECT_EQ(sections(), empty) << l;
        }
    for (bool highest : {false, true}) {
        for (const Row& r : rows) {
            const std::string l = line(r, highest ? edges(r).max : edges(r).min);
            EXPECT_EQ(type({r.mode, l}), "") << l;
            type({"exit"});
        }
        const std::string text = sections();
        const RuleValues& programs = table_rule(kIptvMaxProgramRule.name).values;
        const long max = highest ? programs.max : programs.min;
        EXPECT_NE(text.find("vlan 34 no-auth " + std::to_string(max) + "\r\n"), std::string::npos) << text;
        comes_back();
        fresh_switch();
        ASSERT_EQ(replay(kVlans + "multicast-vlan 100\r\nexit\r\n"), 0);
    }
}

}  // namespace

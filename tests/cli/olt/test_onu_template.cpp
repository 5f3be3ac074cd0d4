// The ONU template commands through the command tree: the template mode, the
// system template's root commands, their guards, and the saved lines that
// give a template back.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "config/onu_template_save.h"
#include "onu/core/tables.h"
#include "platform/host/bytes.h"
#include "term.h"

namespace {

// Each test starts from a freshly initialised template table, so edits to onuTempCfg never leak
// between tests.
class OnuTemplateTest : public ::testing::Test {
protected:
    void SetUp() override { qelonuTempCfgInit(); }
    // A session in the template mode of template id (prompt checked).
    void enter(Term& t, int id) {
        // The command must print nothing, and the session's template mode must then report the
        // same id.
        ASSERT_EQ(t.run("system onu-template-config-user " + std::to_string(id)), "");
        ASSERT_EQ(qelCliModeOnuTemp(t.s), id);
    }
    static std::vector<int> area(const OnuTemplateUni& u) {
        // vlan[0] counts the bytes after it, so the area is vlan[0] + 1 entries. The transparent
        // mode gives {1, 0}.
        return {u.vlan.begin(), u.vlan.begin() + u.vlan[0] + 1};
    }
};

// Runs a save writer on a temporary file and reads back up to 8192 bytes of what it wrote.
std::string saved(void (*write)(std::FILE*)) {
    std::FILE* f = std::tmpfile();
    write(f);
    std::string text(8192, '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

// Runs every CR LF line of a saved text in a fresh session; the outputs.
std::string replay(const std::string& text) {
    Term t;
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        out += t.run(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Template 0 is the only one with a capacity and the name "default". Every other template has no
// capacity, ports or name but starts with template 0's flags, UNIs and SLA.
TEST_F(OnuTemplateTest, FreshTableHoldsTheDefaults) {
    const OnuTemplate& sys = onuTempCfg[0];
    EXPECT_EQ(sys.capacitySet, 1);
    EXPECT_STREQ(sys.templateName, "default");
    EXPECT_EQ(sys.portNum, 24);
    EXPECT_EQ(sys.catvNum, 1);
    EXPECT_EQ(sys.potsNum, 2);
    EXPECT_EQ(ONU_TPL_CATV.get(sys.onuFlags), 1u);
    EXPECT_EQ(ONU_TPL_IGMP_MODE.get(sys.onuFlags), 127u);
    // The value 3 is the one `fec disable` stores, and RSTP's 2 is what `rstp enable` stores (see
    // OnuWideAndUniSettingsStoreTheirBits).
    EXPECT_EQ(ONU_TPL_FEC.get(sys.onuFlags), 3u);
    EXPECT_EQ(ONU_TPL_RSTP.get(sys.onuFlags), 2u);
    EXPECT_EQ(ONU_TPL_FAST_LEAVE.get(sys.onuFlags), 0u);
    for (const OnuTemplateUni& u : sys.uni) {
        EXPECT_EQ(UNI_TPL_ADMIN.get(u.portFlags), 2u);
        EXPECT_EQ(UNI_TPL_AUTONEG.get(u.portFlags), 2u);
        EXPECT_EQ(UNI_TPL_LOOP_DETECT.get(u.portFlags), 2u);
        EXPECT_EQ(u.vlan[0], 1);
        EXPECT_EQ(u.vlan[1], TPL_VLAN_TRANSPARENT);
        EXPECT_EQ(u.tagHandleMode, 1);
        EXPECT_EQ(u.macAgingTime, 300u);
    }
    EXPECT_EQ(sys.slaUpPir, 1000000u);
    EXPECT_EQ(sys.slaDnBurst, 512u);
    for (int id = 1; id < ONU_TEMPLATE_COUNT; ++id) {
        const OnuTemplate& t = onuTempCfg[id];
        ASSERT_EQ(t.capacitySet, 0) << id;
        ASSERT_EQ(t.portNum, 0) << id;
        ASSERT_EQ(t.templateName[0], '\0') << id;
        ASSERT_EQ(t.onuFlags, sys.onuFlags) << id;
        ASSERT_TRUE(t.uni == sys.uni) << id;
        ASSERT_EQ(t.slaDnWeight, sys.slaDnWeight) << id;
    }
}

TEST_F(OnuTemplateTest, ModePromptExitAndTheTagArgumentOrder) {
    Term t;
    enter(t, 3);
    // The capacity line takes a CATV count, a UNI count, a POTS count and a name. Here that is one
    // CATV, four UNIs, two POTS and "t3".
    EXPECT_EQ(t.run("config capacity 1 4 2 t3"), "");
    // The command takes TPID, VLAN, priority, but the area stores TPID then priority and VLAN.
    // Priority 5 goes in the top three bits (5 << 5 = 0xA0) and VLAN 100 in the low byte (0x64).
    EXPECT_EQ(t.run("config uni 3 ctc vlan-mode tag 0x8100 100 5"), "");
    // UNI 3, TPID 0x8100, priority 5, VLAN 100.
    EXPECT_EQ(area(onuTempCfg[3].uni[2]), (std::vector<int>{5, 1, 0x81, 0x00, 0xA0, 0x64}));
    EXPECT_EQ(t.run("exit"), "");
    // The template commands exist only in the template mode, so after exit the root tree answers
    // "Bad command".
    EXPECT_NE(t.run("config uni 3 ctc vlan-mode transparent").find("Error: Bad command"), std::string::npos);
}

TEST_F(OnuTemplateTest, GuardsOfCapacityPortsPotsAndCatv) {
    Term t;
    enter(t, 3);
    const std::string none = "Current template can not be used until configuring the capacity.\r\n";
    // Before a capacity line, every setting, ONU-wide or per UNI/POTS, is refused with the same
    // text and the capacity stays unset.
    for (const char* line : {"config uni 1 ctc admin disable", "config catv disable",
                             "config ctc fec enable", "config pots 1 ctc admin enable",
                             "config uni 1 ctc vlan-mode trunk 0x8100 0 1"})
        EXPECT_EQ(t.run(line), none) << line;
    EXPECT_EQ(onuTempCfg[3].capacitySet, 0);

    // With no CATV, four UNIs and one POTS, UNI 5, POTS 2 and the CATV switch are each refused
    // with their own message, while UNI 4 and POTS 1 are taken.
    EXPECT_EQ(t.run("config capacity 0 4 1 t3"), "");
    EXPECT_EQ(t.run("config uni 5 ctc admin disable"),
              "Can not configure this port for current template.\r\n");
    EXPECT_EQ(t.run("config uni 4 ctc admin disable"), "");
    EXPECT_EQ(UNI_TPL_ADMIN.get(onuTempCfg[3].uni[3].portFlags), 1u);
    EXPECT_EQ(t.run("config pots 2 ctc admin enable"),
              "Can not configure this POTS for current template.\r\n");
    EXPECT_EQ(t.run("config pots 1 ctc admin enable"), "");
    EXPECT_EQ(ONU_TPL_POTS1.get(onuTempCfg[3].onuFlags), 1u);
    EXPECT_EQ(ONU_TPL_POTS2.get(onuTempCfg[3].onuFlags), 0u);
    EXPECT_EQ(t.run("config catv disable"), "Can not configure the catv for current template.\r\n");

    // The system form changes UNI 1 and both POTS switches of template 0.
    EXPECT_EQ(t.run("exit"), "");
    // The system form names no port. It changes only UNI 1 of template 0, while the POTS line sets
    // both POTS switches.
    EXPECT_EQ(t.run("system onu-template-config-system uni ctc admin disable"), "");
    EXPECT_EQ(UNI_TPL_ADMIN.get(onuTempCfg[0].uni[0].portFlags), 1u);
    EXPECT_EQ(UNI_TPL_ADMIN.get(onuTempCfg[0].uni[1].portFlags), 2u);
    EXPECT_EQ(t.run("system onu-template-config-system pots ctc admin enable"), "");
    EXPECT_EQ(ONU_TPL_POTS1.get(onuTempCfg[0].onuFlags), 1u);
    EXPECT_EQ(ONU_TPL_POTS2.get(onuTempCfg[0].onuFlags), 1u);
}

TEST_F(OnuTemplateTest, OnuWideAndUniSettingsStoreTheirBits) {
    Term t;
    enter(t, 9);
    // Template 9's UNIs started as copies of template 0's, so any change found below comes from
    // these lines.
    t.run("config capacity 1 24 2 nine");
    const OnuTemplate& tp = onuTempCfg[9];
    const OnuTemplateUni& u = tp.uni[1];
    struct {
        const char* line;
        std::uint32_t (*got)(const OnuTemplate&, const OnuTemplateUni&);
        std::uint32_t want;
    } const cases[] = {
        {"config rstp enable", [](auto& t, auto&) { return ONU_TPL_RSTP.get(t.onuFlags); }, 2},
        {"config rstp disable", [](auto& t, auto&) { return ONU_TPL_RSTP.get(t.onuFlags); }, 0},
        {"config protect enable", [](auto& t, auto&) { return ONU_TPL_PROTECTION.get(t.onuFlags); }, 1},
        {"config ctc fec disable", [](auto& t, auto&) { return ONU_TPL_FEC.get(t.onuFlags); }, 3},
        {"config ctc fec enable", [](auto& t, auto&) { return ONU_TPL_FEC.get(t.onuFlags); }, 2},
        {"config ctc igmp fast-leave diable", [](auto& t, auto&) { return ONU_TPL_FAST_LEAVE.get(t.onuFlags); }, 1},
        {"config ctc igmp mode controllable-igmp-mld", [](auto& t, auto&) { return ONU_TPL_IGMP_MODE.get(t.onuFlags); }, 1},
        {"config catv disable", [](auto& t, auto&) { return ONU_TPL_CATV.get(t.onuFlags); }, 0},
        {"config uni 2 ctc auto-nego disable", [](auto&, auto& u) { return UNI_TPL_AUTONEG.get(u.portFlags); }, 1},
        {"config uni 2 ctc flow-ctrl enable", [](auto&, auto& u) { return UNI_TPL_FLOW_CTRL.get(u.portFlags); }, 1},
        {"config uni 2 ctc loop-detect disable", [](auto&, auto& u) { return UNI_TPL_LOOP_DETECT.get(u.portFlags); }, 1},
        {"config uni 2 ctc looped enable", [](auto&, auto& u) { return UNI_TPL_LOOP_SHUTDOWN.get(u.portFlags); }, 1},
        {"config uni 2 ctc statistics enable 60", [](auto&, auto& u) { return UNI_TPL_STATISTICS.get(u.portFlags) * 1000 + u.statPeriod; }, 2060},
        {"config uni 2 ctc igmp max-group 200", [](auto&, auto& u) { return std::uint32_t(u.igmpMaxGroup); }, 200},
        {"config uni 2 ctc igmp tag-handle not-strip-vlan-tag", [](auto&, auto& u) { return std::uint32_t(u.tagHandleMode); }, 0},
        {"config uni 2 ctc mac-aging-time 4294967295", [](auto&, auto& u) { return u.macAgingTime; }, 4294967295u},
        {"config uni 2 bridge age-time 286", [](auto&, auto& u) { return std::uint32_t(u.bridgeAgeTime); }, 286},
        {"config uni 2 bridge mac-limit 64", [](auto&, auto& u) { return std::uint32_t(u.macLimit); }, 64},
        {"config uni 2 qos egress-shapping 500 strict-priority", [](auto&, auto& u) { return u.egressShapingRate * 10 + u.scheduleAlgorithm; }, 5001},
        {"config uni 2 qos ingress-policing 700 broadcastAndMulticast", [](auto&, auto& u) { return u.ingressPolicingRate * 10 + u.trafficType; }, 7002},
        {"config uni 2 ctc vlan-mode vlan-pool 3", [](auto&, auto& u) { return std::uint32_t(u.vlan[0] << 8 | u.vlan[1]); }, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.run(c.line), "") << c.line;
        EXPECT_EQ(c.got(tp, u), c.want) << c.line;
    }
    // Policing: rate 0 turns the limit off and keeps the rate.
    t.run("config uni 2 ctc egress-policing 5000");
    EXPECT_EQ(UNI_TPL_EGRESS_LIMIT.get(u.portFlags), 1u);
    // Rate 0 clears only the limit bit; the earlier rate 5000 stays stored.
    t.run("config uni 2 ctc egress-policing 0");
    EXPECT_EQ(UNI_TPL_EGRESS_LIMIT.get(u.portFlags), 0u);
    EXPECT_EQ(u.egressRate, 5000u);
    t.run("config uni 2 ctc ingress-policing 64");
    EXPECT_EQ(UNI_TPL_INGRESS_LIMIT.get(u.portFlags), 1u);
    EXPECT_EQ(u.ingressRate, 64u);
    // Every rule level runs: two rules after four leave 3 and 4 cleared.
    t.run("config uni 2 ctc igmp tag-handle switch rule1 1 2 rule2 3 4 rule3 5 6 rule4 7 8");
    EXPECT_EQ(u.switchRule[3][1], 8);
    // A shorter rule list clears the levels it does not name, so rules 3 and 4 go back to zero.
    // The tag-handle mode becomes 2.
    t.run("config uni 2 ctc igmp tag-handle switch rule1 10 20 rule2 30 40");
    EXPECT_EQ(u.tagHandleMode, 2);
    EXPECT_EQ(u.switchRule[1][0], 30);
    EXPECT_EQ(u.switchRule[2][0], 0);
    EXPECT_EQ(u.switchRule[3][1], 0);
    // Nothing but UNI 2 changed among the UNIs.
    EXPECT_TRUE(tp.uni[0] == onuTempCfg[0].uni[0]);
}

TEST_F(OnuTemplateTest, MulticastVlanList) {
    Term t;
    enter(t, 3);
    t.run("config capacity 1 4 2 t3");
    const auto& list = onuTempCfg[3].uni[0].igmpVlanList;
    // The list is stored expanded, one VLAN per entry, and ends with a 0.
    EXPECT_EQ(t.run("config uni 1 ctc igmp vlan-list 100,200-202"), "");
    EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + 5), (std::vector<int>{100, 200, 201, 202, 0}));
    // A 17-VLAN range, a repeated VLAN and a non-number are each refused, and the list typed
    // before stays.
    for (const char* bad : {"1-17", "5,5", "x"}) {
        EXPECT_EQ(t.run(std::string("config uni 1 ctc igmp vlan-list ") + bad), "Bad parameter....\r\n");
        EXPECT_EQ(list[0], 100);
    }
    EXPECT_EQ(t.run("config uni 1 ctc igmp vlan-list 4197"), "");
    EXPECT_EQ(list[0], 4197);
    EXPECT_EQ(list[1], 0);
    // "null" empties the list by zeroing its first entry.
    EXPECT_EQ(t.run("config uni 1 ctc igmp vlan-list null"), "");
    EXPECT_EQ(list[0], 0);
}

TEST_F(OnuTemplateTest, TrunkAggregationAndTranslation) {
    Term t;
    enter(t, 3);
    t.run("config capacity 1 4 2 t3");
    const OnuTemplateUni& u = onuTempCfg[3].uni[0];
    // Sixty-one VLANs are refused with the limit text, and the refusal changes nothing: the fresh
    // template's transparent area {1, 0} stays.
    EXPECT_EQ(t.run("config uni 1 ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-61"),
              "Not allow to add more than 60 VLANs\r\n\r\n");
    // Refused, the line changed nothing: the fresh template's mode stays.
    EXPECT_EQ(area(u), (std::vector<int>{1, 0}));
    EXPECT_EQ(t.run("config uni 1 ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-60"), "");
    // A trunk area is five header bytes plus four per VLAN, so sixty VLANs give 5 + 4 × 60 = 245.
    EXPECT_EQ(u.vlan[0], 245);
    // A TPID without "0x" is refused, and the earlier trunk stays.
    EXPECT_EQ(t.run("config uni 1 ctc vlan-mode trunk 8100 0 1"), "Bad value\r\n");
    EXPECT_EQ(u.vlan[0], 245);

    EXPECT_EQ(t.run("config uni 2 ctc vlan-mode aggregation 0x8100 0 100 aggregate-list 7:2-3 8:5"), "");
    // Two groups holding three VLANs give an area of 31 bytes, and the big-endian 16-bit value at
    // vlan[6] is 2.
    EXPECT_EQ(onuTempCfg[3].uni[1].vlan[0], 31);
    EXPECT_EQ(get_be16(&onuTempCfg[3].uni[1].vlan[6]), 2);
    EXPECT_EQ(t.run("config uni 3 ctc vlan-mode translation 0x8100 0 100 translate-list 2-3 4-5 6-7 "
                    "8-9 10-11 12-13 14-15 16-17"),
              "");
    // Eight translation pairs take 64 bytes after the five header bytes.
    EXPECT_EQ(onuTempCfg[3].uni[2].vlan[0], 5 + 64);
    EXPECT_EQ(t.run("config uni 3 ctc vlan-mode transparent"), "");
    EXPECT_EQ(area(onuTempCfg[3].uni[2]), (std::vector<int>{1, 0}));
    // Going back to transparent zeroes the bytes past the new length too, not only the length.
    EXPECT_EQ(onuTempCfg[3].uni[2].vlan[2], 0);  // the rest cleared
}

TEST_F(OnuTemplateTest, AggregationRefusalLeavesTheSettingAsItWas) {
    Term t;
    enter(t, 3);
    t.run("config capacity 1 4 2 t3");
    t.run("config uni 1 ctc vlan-mode tag 0x8100 100 5");
    const auto before = onuTempCfg[3].uni[0];
    // The group list is null-terminated. The first group is valid and the second has no VLANs
    // after its colon.
    const char* lists[4] = {"7:2-3", "300:", nullptr, nullptr};
    // A direct call returns 1 on refusal and prints the bad group. The valid first group must not
    // be stored on its own: the whole UNI stays equal to its copy.
    EXPECT_EQ(qelCliOnuUniTempVlanAggregationConfig(t.s, 1, "0x8100", 0, 10, lists), 1);
    EXPECT_EQ(t.take(), "Bad value (300:)...\r\n");
    EXPECT_TRUE(onuTempCfg[3].uni[0] == before);
}

TEST_F(OnuTemplateTest, ASettingWhoseSavedLineWouldNotFitIsRefused) {
    // Sixty VLANs no two of which are neighbours: no ranges shorten the line.
    std::string list;
    // The list runs 1000, 1002, … 1118: sixty VLANs, so the count limit is met, but the line typed
    // back would be too long.
    for (int v = 1000; v < 1120; v += 2) list += (list.empty() ? "" : ",") + std::to_string(v);
    // The list is typed in pieces that vidStrdecode takes (64 items at most).
    Term root;
    const std::string line = "system onu-template-config-system uni ctc vlan-mode trunk 0x8100 0 1 vlan-list " + list;
    const auto before = onuTempCfg[0].uni[0];
    // Refused with "Bad value", and template 0's UNI 1 is unchanged.
    EXPECT_EQ(root.run(line), "Bad value\r\n");
    EXPECT_TRUE(onuTempCfg[0].uni[0] == before);  // refused: nothing changed
    // Thirty such VLANs fit.
    std::string half = list.substr(0, list.find(",1060"));
    EXPECT_EQ(root.run("system onu-template-config-system uni ctc vlan-mode trunk 0x8100 0 1 vlan-list " + half), "");
    EXPECT_EQ(onuTempCfg[0].uni[0].vlan[0], 5 + 4 * 30);
}

TEST_F(OnuTemplateTest, NamesTheCapacityLineGivesBack) {
    Term t;
    enter(t, 4);
    // A name with a blank, an empty quoted name and a 33-character name are refused with a text
    // that has no CR LF. The capacity stays unset.
    for (const char* bad : {"\"a b\"", "\"\"", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_EQ(t.run(std::string("config capacity 1 4 2 ") + bad), "invalid template name.") << bad;
    EXPECT_EQ(onuTempCfg[4].capacitySet, 0);
    // qelOnuTempNameValid also refuses '#', a double quote, a tab, DEL, an empty string and a null
    // pointer.
    for (const char* bad : {"a#b", "a\"b", "a\tb", "a\x7f", ""})
        EXPECT_FALSE(qelOnuTempNameValid(bad)) << bad;
    EXPECT_FALSE(qelOnuTempNameValid(nullptr));
    // Thirty-two characters is the longest name taken.
    EXPECT_EQ(t.run("config capacity 1 4 2 abcdefghijklmnopqrstuvwxyz012345"), "");
    EXPECT_STREQ(onuTempCfg[4].templateName, "abcdefghijklmnopqrstuvwxyz012345");
    // Capacity again: counts and name change, the settings stay.
    t.run("config uni 4 ctc admin disable");
    // A new capacity line changes the counts and name but keeps the settings: UNI 4 stays disabled
    // even though the new UNI count is 2.
    EXPECT_EQ(t.run("config capacity 0 2 0 x"), "");
    EXPECT_STREQ(onuTempCfg[4].templateName, "x");
    EXPECT_EQ(UNI_TPL_ADMIN.get(onuTempCfg[4].uni[3].portFlags), 1u);
}

TEST_F(OnuTemplateTest, DeleteRefusesAbsentAndUsedTemplatesAndKeepsTheBinding) {
    Term t;
    enter(t, 5);
    // Template 9 has no capacity, so deleting it is refused as absent.
    EXPECT_EQ(t.run("delete 9"), "Current ONU template configure is not exist, err...\r\n");
    t.run("config capacity 1 4 2 t3");
    t.run("exit");
    enter(t, 3);
    t.run("config capacity 1 4 2 t3");
    t.run("config uni 1 ctc admin disable");
    onuTempCfg[3].modelId = 0x31303053;
    // Setting template 3 in an ONU's template bits marks the template as used, and the delete is
    // refused with the capacity kept.
    onuCfg[1][7].flags = 3u << ONU_FLAG_TEMPLATE_SHIFT;
    EXPECT_EQ(t.run("delete 3"), "Current ONU template configure is in using now, can't be deleted.\r\n");
    EXPECT_EQ(onuTempCfg[3].capacitySet, 1);
    onuCfg[1][7].flags = 0;
    // The system template's settings come back; the model binding stays.
    onuTempCfg[0].uni[1].macAgingTime = 77;
    EXPECT_EQ(t.run("delete 3"), "");
    EXPECT_EQ(onuTempCfg[3].capacitySet, 0);
    EXPECT_EQ(onuTempCfg[3].portNum, 0);
    EXPECT_EQ(onuTempCfg[3].templateName[0], '\0');
    // The model binding survives the delete, while capacity, port count and name are cleared.
    EXPECT_EQ(onuTempCfg[3].modelId, 0x31303053u);
    EXPECT_EQ(UNI_TPL_ADMIN.get(onuTempCfg[3].uni[0].portFlags), 2u);
    EXPECT_EQ(onuTempCfg[3].uni[1].macAgingTime, 77u);
    // The mode's template stays the one deleted: its commands are refused.
    EXPECT_EQ(t.run("config uni 1 ctc admin disable"),
              "Current template can not be used until configuring the capacity.\r\n");
}

TEST_F(OnuTemplateTest, SystemCommandsActOnTemplateZeroAfterATemplateMode) {
    Term t;
    enter(t, 7);
    t.run("config capacity 1 4 2 seven");
    EXPECT_EQ(t.run("exit"), "");
    // After leaving template 7's mode, the system commands change only template 0; template 7
    // keeps its own copied values.
    EXPECT_EQ(t.run("system onu-template-config-system uni ctc mac-aging-time 77"), "");
    EXPECT_EQ(onuTempCfg[0].uni[0].macAgingTime, 77u);
    EXPECT_EQ(onuTempCfg[7].uni[0].macAgingTime, 300u);
    EXPECT_EQ(t.run("system onu-template-config-system ctc igmp mode igmp-mld-snooping"), "");
    EXPECT_EQ(ONU_TPL_IGMP_MODE.get(onuTempCfg[0].onuFlags), 0u);
    EXPECT_EQ(ONU_TPL_IGMP_MODE.get(onuTempCfg[7].onuFlags), 127u);
}

TEST_F(OnuTemplateTest, SystemSectionLinesReplayToTheSameTemplate) {
    // A template 0 left at its defaults writes nothing.
    EXPECT_EQ(saved(qelOnuSysTempSave), "");
    // The lines are listed in the order the writer emits them, so they can be compared with its
    // output and replayed.
    const char* lines[] = {
        "system onu-template-config-system catv disable",
        "system onu-template-config-system ctc fec enable",
        "system onu-template-config-system ctc igmp fast-leave enable",
        "system onu-template-config-system ctc igmp mode igmp-mld-snooping",
        "system onu-template-config-system pots ctc admin enable",
        "system onu-template-config-system uni ctc admin disable",
        "system onu-template-config-system uni ctc auto-nego disable",
        "system onu-template-config-system uni ctc egress-policing 3000",
        "system onu-template-config-system uni ctc flow-ctrl enable",
        "system onu-template-config-system uni ctc igmp max-group 12",
        "system onu-template-config-system uni ctc igmp tag-handle switch rule1 10 20 rule2 30 40",
        "system onu-template-config-system uni ctc igmp vlan-list 100,200-202,4197",
        "system onu-template-config-system uni ctc ingress-policing 2000",
        "system onu-template-config-system uni ctc loop-detect disable",
        "system onu-template-config-system uni ctc looped enable",
        "system onu-template-config-system uni ctc mac-aging-time 4000000000",
        "system onu-template-config-system uni ctc statistics enable 90",
        "system onu-template-config-system uni ctc vlan-mode tag 0x8100 100 5",
    };
    std::string typed;
    for (const char* l : lines) typed += std::string(l) + "\r\n";
    EXPECT_EQ(replay(typed), "");
    const OnuTemplate set = onuTempCfg[0];
    const std::string text = saved(qelOnuSysTempSave);
    EXPECT_NE(text.find("system onu-template-config-system uni ctc vlan-mode tag 0x8100 100 5\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("system onu-template-config-system ctc igmp mode igmp-mld-snooping\r\n"),
              std::string::npos);
    // The saved vlan-list is written expanded: the range 200-202 comes back as 200,201,202.
    EXPECT_NE(text.find("vlan-list 100,200,201,202,4197\r\n"), std::string::npos);
    // After a reset, replaying the saved text must rebuild a template 0 equal to the one the typed
    // lines made.
    qelonuTempCfgInit();
    EXPECT_EQ(replay(text), "");
    EXPECT_TRUE(onuTempCfg[0] == set);

    // Every VLAN mode comes back too, all translation pairs and trunk ranges included.
    for (const char* mode : {"trunk 0x88a8 3 9 vlan-list 1-3,5,6-7,100,4094",
                             "translation 0x8100 1 9 translate-list 2-3 4-5 6-7 8-9 10-11 12-13",
                             "aggregation 0x8100 2 100 aggregate-list 7:2-3,6 8:9 10:11"}) {
        qelonuTempCfgInit();
        EXPECT_EQ(replay(std::string("system onu-template-config-system uni ctc vlan-mode ") + mode + "\r\n"), "");
        const OnuTemplate want = onuTempCfg[0];
        const std::string again = saved(qelOnuSysTempSave);
        qelonuTempCfgInit();
        EXPECT_EQ(replay(again), "") << again;
        EXPECT_TRUE(onuTempCfg[0] == want) << again;
    }
}

TEST_F(OnuTemplateTest, UserTemplateUniLinesReplayToTheSameUni) {
    struct Case {
        // The writer's output must equal the typed lines joined with CR LF, so the lines are given
        // in the order it writes them.
        std::vector<std::string> lines;  // typed and written back, in the writer's order
    };
    const Case cases[] = {
        {{"config uni 8 bridge age-time 100", "config uni 8 bridge mac-limit 9",
          "config uni 8 qos ingress-policing 700 broadcastMulticastAndFloodedUnicast",
          "config uni 8 qos egress-shapping 900 weighted-fair", "config uni 8 ctc igmp tag-handle not-strip-vlan-tag",
          "config uni 8 ctc statistics disable 90", "config uni 8 ctc vlan-mode vlan-pool 2"}},
        // Rate 0 limits nothing; the traffic type and scheduling the command set stay.
        {{"config uni 8 qos ingress-policing 0 all", "config uni 8 qos egress-shapping 0 strict-priority"}},
    };
    for (const Case& c : cases) {
        qelonuTempCfgInit();
        Term t;
        enter(t, 2);
        // One CATV, eight UNIs and two POTS, so UNI 8 is the last UNI this template takes.
        t.run("config capacity 1 8 2 two");
        std::string typed;
        for (const std::string& line : c.lines) {
            ASSERT_EQ(t.run(line), "") << line;
            typed += line + "\r\n";
        }
        const OnuTemplateUni want = onuTempCfg[2].uni[7];
        std::FILE* f = std::tmpfile();
        // Writes UNI 8's lines with the given prefix, read back up to 4096 bytes.
        qelOnuTempUniSave(f, "config uni 8 ", want, true);
        std::string text(4096, '\0');
        std::rewind(f);
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        EXPECT_EQ(text, typed);
        // The delete sets the UNI back to template 0's settings and clears the capacity. The
        // capacity line is needed again before the replayed lines are taken.
        t.run("delete 2");
        t.run("config capacity 1 8 2 two");
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            ASSERT_EQ(t.run(text.substr(at, end - at)), "");
            at = end + 2;
        }
        // Replaying the written lines must rebuild the UNI exactly as typed, including, in the
        // second case, the traffic type and scheduling stored with rate 0.
        EXPECT_TRUE(onuTempCfg[2].uni[7] == want) << typed;
    }
}

}  // namespace

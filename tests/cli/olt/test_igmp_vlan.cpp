// The VLAN modes and multicast settings of an ONU and its UNIs: their lines
// in the per-link file (against the system template and a user template),
// the refusals of settings whose line would not fit the replay, and the
// reports of what the ONU answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/olt/cli_olt.h"
#include "cli/olt/onu_igmp_vlan.h"
#include "cli/olt/onu_template.h"
#include "cli/olt/vlan_mode.h"
#include "config/cfg_script.h"
#include "config/onu_save.h"
#include "support/cfg_check.h"
#include "onu/core/onu_fixture.h"
#include "onu/core/template.h"
#include "onu/ctc/ctc_op.h"
#include "term.h"

namespace {

constexpr std::uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
constexpr const char* kLink1 = "/mnt/link-1-1-1-1.cfg";

using Rec = std::vector<std::uint8_t>;

// A VLAN mode record from TPID 0x8100, priority, default VLAN and the
// mode's VLANs as tags; `extra` words (the aggregation's counts) go first.
Rec record(std::uint8_t mode, int cos, int vlan, const std::vector<int>& tags,
           const std::vector<int>& words = {}) {
    Rec r = {0, mode, 0x81, 0x00, std::uint8_t(cos << 5 | vlan >> 8), std::uint8_t(vlan)};
    for (int w : words) r.insert(r.end(), {std::uint8_t(w >> 8), std::uint8_t(w)});
    for (int t : tags) r.insert(r.end(), {0x81, 0x00, std::uint8_t(cos << 5 | t >> 8), std::uint8_t(t)});
    r[0] = std::uint8_t(r.size() - 1);
    return r;
}

void set_vlan(OnuUniCache& u, const Rec& r) {
    std::fill(std::begin(u.vlanMode), std::end(u.vlanMode), 0xEE);  // stale bytes past it
    std::copy(r.begin(), r.end(), u.vlanMode);
}
void set_tag(OnuUniCache& u, unsigned mode, unsigned rules) {
    u.word[0] = (u.word[0] & ~(3u << 13) & ~(15u << 9)) | mode << 13 | rules << 9;
}

// ONU 1 of PON 1 online (CTC 2.1, four UNIs) with its cache holding what
// the system template pushed: nothing to save.
class IgmpVlanSave : public OnuRootTest {
protected:
    void SetUp() override {
        OnuRootTest::SetUp();
        qelonuTempCfgInit();
        onuTempApply2All = 0;
        onu_put_online(0, 0, 0, 0x21, kMac);
        cache.uni = uni;
        onuCfg[0][0].cache = &cache;
        const OnuTemplate& t = onuTempCfg[0];
        cache.first = ONU_TPL_IGMP_MODE.set(0, ONU_TPL_IGMP_MODE.get(t.onuFlags));
        for (OnuUniCache& u : uni) {
            u = {};
            // Admin, auto-nego, loop detection on; no tag handling pushed.
            u.word[0] = (2u << 30) | (2u << 26) | (2u << 24) | (3u << 13);
            u.word[6] = t.uni[0].egressRate;
            u.word[3] = t.uni[0].ingressRate;
            u.mcGroupMax = t.uni[0].igmpMaxGroup;
            std::copy(t.uni[0].vlan.begin(), t.uni[0].vlan.end(), u.vlanMode);
            u.agingTime = t.uni[0].macAgingTime;
        }
        ctc_field_set(&cache, kIsolateField, 2);  // not set, as the template push leaves it
        const OnuTemplateUni& tu = t.uni[0];
        first = onuCfg[0][0].firstLink;
        first->upSla = {t.slaUpFir, t.slaUpCir, t.slaUpPir, t.slaUpWeight};
        first->dnSla = {t.slaDnPir, t.slaDnBurst, t.slaDnWeight};
        (void)tu;
    }
    void TearDown() override {
        onuCfg[0][0].cache = nullptr;
        onuTempApply2All = 0;
        OnuRootTest::TearDown();
    }
    std::string save() {
        EXPECT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
        const std::string text = read(kLink1);
        EXPECT_EQ(cfg_lines_refused(text, kCfgLinkCommands, kCfgLink1111), std::vector<std::string>{}) << text;
        return text;
    }
    static std::string uni2(const std::string& lines) {
        return lines.empty() ? "" : "olt 1\r\nonu 1\r\nuni 2\r\n" + lines + "exit\r\nexit\r\nexit\r\n";
    }
    OnuCfgCache cache{};
    OnuUniCache uni[ONU_UNI_MAX]{};
    OnuLinkRecord* first = nullptr;
};

TEST_F(IgmpVlanSave, UniLinesAgainstTheSystemTemplate) {
    struct {
        const char* name;
        std::function<void(OnuUniCache&)> edit;
        const char* lines;
    } const cases[] = {
        {"nothing changed", [](OnuUniCache&) {}, ""},
        // Transparent again, stale bytes after the record: the same setting.
        {"transparent", [](OnuUniCache& u) { set_vlan(u, {1, 0}); }, ""},
        {"tag", [](OnuUniCache& u) { set_vlan(u, record(1, 5, 100, {})); },
         "ctc vlan-mode tag 0x8100 5 100\r\n"},
        // Every pair, not the first four only.
        {"translation",
         [](OnuUniCache& u) {
             set_vlan(u, record(2, 0, 100, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
         },
         "ctc vlan-mode translation 0x8100 0 100 translate-list 2-3 4-5 6-7 8-9 10-11 12-13 \r\n"},
        {"translation without pairs",
         [](OnuUniCache& u) { set_vlan(u, record(2, 3, 7, {})); },
         "ctc vlan-mode translation 0x8100 3 7 \r\n"},
        {"trunk",
         [](OnuUniCache& u) { set_vlan(u, record(4, 0, 1, {1, 2, 3, 5, 6, 7})); },
         "ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-3,5,6-7\r\n"},
        {"aggregation",
         [](OnuUniCache& u) {
             Rec r = record(3, 1, 9, {}, {2});
             const Rec tables = record(0, 1, 0, {10, 1, 2}, {});  // target 10: 1, 2
             r.insert(r.end(), {0, 2});
             r.insert(r.end(), tables.begin() + 6, tables.end());
             r.insert(r.end(), {0, 1, 0x81, 0x00, 0x20, 20, 0x81, 0x00, 0x20, 3});  // 20: 3
             r[0] = std::uint8_t(r.size() - 1);
             set_vlan(u, r);
         },
         "ctc vlan-mode aggregation 0x8100 1 9 aggregate-list 10:1,2 20:3\r\n"},
        {"group limit", [](OnuUniCache& u) { u.mcGroupMax = 200; },
         "ctc igmp max-group 200\r\n"},
        {"not strip", [](OnuUniCache& u) { set_tag(u, 0, 0); },
         "ctc igmp tag-handle not-strip-vlan-tag\r\n"},
        {"strip", [](OnuUniCache& u) { set_tag(u, 1, 0); },
         "ctc igmp tag-handle strip-vlan-tag\r\n"},
        {"switch",
         [](OnuUniCache& u) {
             set_tag(u, 2, 2);
             u.mcSwitch[0][0] = 10, u.mcSwitch[0][1] = 20, u.mcSwitch[1][0] = 30, u.mcSwitch[1][1] = 40;
         },
         "ctc igmp tag-handle switch rule1 10 20 rule2 30 40\r\n"},
        // A rule count the command cannot give: no line.
        {"switch without rules", [](OnuUniCache& u) { set_tag(u, 2, 0); }, ""},
        // A deleted VLAN leaves a hole in the cached list.
        {"multicast VLANs",
         [](OnuUniCache& u) { u.mcVlan[0] = 100, u.mcVlan[2] = 200; },
         "ctc igmp vlan add 100,200\r\n"},
        {"all sixteen multicast VLANs",
         [](OnuUniCache& u) {
             for (int i = 0; i < 16; ++i) u.mcVlan[i] = std::uint16_t(4079 + i);
         },
         "ctc igmp vlan add 4079,4080,4081,4082,4083,4084,4085,4086,4087,4088,4089,4090,4091,4092,"
         "4093,4094\r\n"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        c.edit(uni[1]);
        EXPECT_EQ(save(), uni2(c.lines)) << c.name;
    }
}

TEST_F(IgmpVlanSave, OnuLinesAgainstTheSystemTemplate) {
    struct {
        const char* name;
        unsigned igmpMode;  // 127: the template's
        unsigned fastLeave;
        const char* lines;
    } const cases[] = {
        // The download sends fast leave off (1) for the system template's 0.
        {"as pushed", 127, 1, ""},
        {"fast leave never pushed", 127, 0, ""},
        {"snooping", 0, 1, "ctc igmp mode igmp-mld-snooping\r\n"},
        {"controllable", 1, 1, "ctc igmp mode controllable-igmp-mld\r\n"},
        {"fast leave on, then the mode", 0, 2,
         "ctc igmp fast-leave enable\r\nctc igmp mode igmp-mld-snooping\r\n"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        cache.first = ONU_TPL_IGMP_MODE.set(cache.first, c.igmpMode);
        ctc_field_set(&cache, kFastLeaveField, c.fastLeave);
        const std::string lines = c.lines;
        EXPECT_EQ(save(), lines.empty() ? "" : "olt 1\r\nonu 1\r\n" + lines + "exit\r\nexit\r\n")
            << c.name;
    }
}

// A user template's multicast settings: a line sets the whole cached
// setting again over what the template pushed.
TEST_F(IgmpVlanSave, UniLinesAgainstAUserTemplate) {
    OnuTemplate& t = onuTempCfg[1];
    t.onuFlags = ONU_TPL_FAST_LEAVE.set(onuTempCfg[0].onuFlags, 2);
    OnuTemplateUni& tu = t.uni[1];
    tu.tagHandleMode = 2;
    tu.switchRule[0] = {10, 20};
    tu.switchRule[1] = {30, 40};
    tu.igmpVlanList.fill(0);
    tu.igmpVlanList[0] = 5;
    tu.igmpVlanList[1] = 6;
    onuTempApply2All = 1;
    ctc_field_set(&cache, kFastLeaveField, 2);  // fast leave as the template's
    OnuUniCache& u = uni[1];
    set_tag(u, 2, 2);
    u.mcSwitch[0][0] = 10, u.mcSwitch[0][1] = 20, u.mcSwitch[1][0] = 30, u.mcSwitch[1][1] = 40;
    u.mcVlan[0] = 5, u.mcVlan[1] = 6;
    // Other UNIs: the template's own items (their VLAN and tag handling differ).
    for (int i = 0; i < ONU_UNI_MAX; ++i)
        if (i != 1) t.uni[i] = onuTempCfg[0].uni[0], t.uni[i].tagHandleMode = 3;
    EXPECT_EQ(save(), "");

    u.mcSwitch[1][1] = 41;  // the same mode by other rules
    u.mcVlan[1] = 0;        // 6 deleted
    EXPECT_EQ(save(), uni2("ctc igmp tag-handle switch rule1 10 20 rule2 30 41\r\n"
                           "ctc igmp vlan clear\r\nctc igmp vlan add 5\r\n"));
    u.mcVlan[0] = 0;  // all deleted
    set_tag(u, 1, 0);
    ctc_field_set(&cache, kFastLeaveField, 1);
    EXPECT_EQ(save(), "olt 1\r\nonu 1\r\nctc igmp fast-leave disable\r\nuni 2\r\n"
                      "ctc igmp tag-handle strip-vlan-tag\r\nctc igmp vlan clear\r\n"
                      "exit\r\nexit\r\nexit\r\n");
}

// ---------------------------------------------------------------- refusals
// The UNI mode of ONU 1 (no chip: what passes the checks fails to send).
class UniVlanRefusal : public IgmpVlanSave {
protected:
    void SetUp() override {
        IgmpVlanSave::SetUp();
        term = std::make_unique<Term>();
        term->run("olt 1");
        term->run("onu 1");
        term->run("uni 1");
    }
    void TearDown() override {
        term.reset();
        IgmpVlanSave::TearDown();
    }
    std::string run(const char* line) { return term->run(line); }
    std::unique_ptr<Term> term;
};

TEST_F(UniVlanRefusal, SettingsRefusedBeforeAnythingIsSent) {
    CliSession* s = term->s;
    struct {
        const char* name;
        std::function<int()> set;
        const char* out;
    } const cases[] = {
        {"TPID without 0x", [&] { return qelCliOnuUniVlanTag(s, "8100", 5, 100); }, "Bad value\r\n"},
        {"trunk of 61", [&] { return qelCliOnuUniVlanTrunk(s, "0x8100", 0, 1, "1-61"); },
         "Not allow to add more than 60 VLANs\r\n\r\n"},
        {"trunk list", [&] { return qelCliOnuUniVlanTrunk(s, "0x8100", 0, 1, "1-,5"); },
         "Invalid VID list parameter.\r\n\r\n"},
        // 60 VLANs that no range joins: the saved line would pass 255 characters.
        {"scattered trunk",
         [&] {
             std::string list;
             for (int v = 1000; v < 1120; v += 2) list += (list.empty() ? "" : ",") + std::to_string(v);
             return qelCliOnuUniVlanTrunk(s, "0x8100", 0, 1, list.c_str());
         },
         nullptr},
        {"equal pair",
         [&] {
             const char* l[8] = {"2-3", "5-5"};
             return qelCliOnuUniVlanExchange(s, "0x8100", 0, 100, l);
         },
         "Bad value (5-5)...\r\n"},
        {"pair from 0",
         [&] {
             const char* l[8] = {"0-3"};
             return qelCliOnuUniVlanExchange(s, "0x8100", 0, 100, l);
         },
         "Bad value (0-3)...\r\n"},
        {"aggregation without VLANs",
         [&] {
             const char* l[4] = {"300:"};
             return qelCliOnuUniVlanAggregate(s, "0x8100", 0, 1, l);
         },
         "Bad value (300:)...\r\n"},
        {"aggregation target 5000",
         [&] {
             const char* l[4] = {"5000:1"};
             return qelCliOnuUniVlanAggregate(s, "0x8100", 0, 1, l);
         },
         "Bad value (5000:1)...\r\n"},
        // Full tables: the third no longer fits the saved line, the fourth
        // not even the record.
        {"aggregation past the line",
         [&] {
             const char* l[4] = {"4001:4010-4024", "4002:4030-4044", "4003:4050-4064"};
             return qelCliOnuUniVlanAggregate(s, "0x8100", 7, 4094, l);
         },
         "Bad value (4003:4050-4064)...\r\n"},
        {"aggregation past the record",
         [&] {
             const char* l[4] = {"4001:4010-4024", "4002:4030-4044", "4003:4050-4064",
                                 "4004:4070-4084"};
             return qelCliOnuUniVlanAggregate(s, "0x8100", 7, 4094, l);
         },
         "Bad value (4004:4070-4084)...\r\n"},
        {"multicast VLANs 1-17", [&] { return qelCliOnuUniMulticastVlanSet(s, "1-17", 1); },
         "Bad parameter....\r\n"},
        {"no rules", [&] { return qelCliOnuUniMulticastTagSwitch(s, 0, nullptr); },
         "Bad value...\r\n"},
    };
    for (const auto& c : cases) {
        term->take();
        c.set();
        const std::string got = term->take();
        if (c.out) EXPECT_EQ(got, c.out) << c.name;
        else EXPECT_EQ(got.rfind("Bad value (1000,1002,", 0), 0u) << c.name << ": " << got;
        EXPECT_EQ(got.find("Send OAM error"), std::string::npos) << c.name;
    }
    // What passes the checks is sent (and fails here, without a chip).
    const char* l[8] = {"2-3", "4-5", nullptr, "8-9"};
    qelCliOnuUniVlanExchange(s, "0x8100", 0, 100, l);
    EXPECT_EQ(term->take(), "Send OAM error...\r\n");
}

// ---------------------------------------------------------------- saved line and reports
std::vector<std::string> vlan_report(const Rec& r, std::size_t size = 0) {
    std::vector<std::string> lines;
    qelUniVlanReport(r.data(), size ? size : r.size(), [&](const char* l) { lines.push_back(l); });
    return lines;
}

TEST(UniVlanReport, EachModeAsTheOnuHoldsIt) {
    using L = std::vector<std::string>;
    EXPECT_EQ(vlan_report({1, 0}), L{"VLAN     MODE: transparent"});
    EXPECT_EQ(vlan_report(record(1, 5, 100, {})),
              (L{"VLAN     MODE: tagged", "TPID         : 0x8100", "COS          : 5",
                 "VID          : 100"}));
    EXPECT_EQ(vlan_report(record(2, 3, 7, {})),
              (L{"VLAN     MODE: translate", "Default VLAN: TPID-0x8100, COS-3, VID-7",
                 "Traslate List:"}));
    EXPECT_EQ(vlan_report(record(2, 0, 1, {2, 3, 4, 5})),
              (L{"VLAN     MODE: translate", "Default VLAN: TPID-0x8100, COS-0, VID-1",
                 "Traslate List:", "             2<->3", "             4<->5"}));
    EXPECT_EQ(vlan_report(record(4, 0, 1, {10, 20, 21})),
              (L{"VLAN     MODE: trunk", "Default VLAN: TPID-0x8100, COS-0, VID-1",
                 "VLAN LIST    : 10, 20, 21, "}));
    EXPECT_EQ(vlan_report({5, 9, 0x81, 0, 0, 1}), L{"VLAN     MODE: Unknown!"});

    // Three tables of 2, 3 and 4 VLANs, each at its own place.
    Rec a = record(3, 0, 1, {}, {3});
    const std::vector<std::vector<int>> tables = {{100, 1, 2}, {200, 3, 4, 5}, {300, 6, 7, 8, 9}};
    for (const auto& t : tables) {
        const Rec tags = record(0, 0, 0, t);
        a.insert(a.end(), {0, std::uint8_t(t.size() - 1)});
        a.insert(a.end(), tags.begin() + 6, tags.end());
    }
    a[0] = std::uint8_t(a.size() - 1);
    EXPECT_EQ(vlan_report(a), (L{"VLAN     MODE: aggeration", "Default VLAN: TPID-0x8100, COS-0, VID-1",
                                 "Agg  Num    : 3", "100: 1, 2, ", "200: 3, 4, 5, ",
                                 "300: 6, 7, 8, 9, "}));
    // A table count and VLAN counts larger than the record: only what it holds.
    a[7] = 200;
    a[9] = 90;
    const L big = vlan_report(a);
    ASSERT_EQ(big.size(), 4u);
    EXPECT_EQ(big[2], "Agg  Num    : 200");
    EXPECT_EQ(big[3].rfind("100: 1, 2, ", 0), 0u);
    EXPECT_EQ(std::count(big[3].begin(), big[3].end(), ','), 12);  // the record's 48 bytes after it
}

TEST(UniVlanModeLine, RecordsNoCommandMakesGiveNoLine) {
    char text[300];
    for (const Rec& r : {Rec{0, 1}, Rec{3, 1, 0x81, 0}, Rec{5, 9, 0x81, 0, 0, 1}})
        EXPECT_EQ(qelUniVlanModeLine(r.data(), text, sizeof text), -1);
    const Rec tag = record(1, 7, 4094, {});
    EXPECT_EQ(qelUniVlanModeLine(tag.data(), text, sizeof text), 31);
    EXPECT_STREQ(text, "ctc vlan-mode tag 0x8100 7 4094");
    EXPECT_EQ(qelUniVlanModeLine(tag.data(), text, 31), -1);
}

std::vector<std::string> group_report(const Rec& bytes) {
    std::vector<std::string> lines;
    qelOnuMcGroupReport(bytes.data(), bytes.size(), [&](const char* l) { lines.push_back(l); });
    return lines;
}

TEST(McGroupReport, WholeEntriesReceivedOnly) {
    const std::string rule = std::string(71, '=') + "\r\n";
    const Rec two = {0, 2, 0, 1, 0xE0, 0x64, 1, 0, 0x5e, 0, 0, 1,  // VLAN 100 with bits above 13
                     0, 3, 0, 200, 1, 0, 0x5e, 1, 2, 3};
    using L = std::vector<std::string>;
    EXPECT_EQ(group_report(two),
              (L{"Total Group:2\r\n", rule, " Uni    Multicast-Group-Mac       Vid",
                 "  1     01:00:5e:00:00:01         100 ", "  3     01:00:5e:01:02:03         200 ",
                 rule, ""}));
    // A count past the answer: the entries received, not the count.
    Rec more = two;
    more[1] = 29;
    more.push_back(0);  // a part of an entry
    const L got = group_report(more);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], "Total Group:29\r\n");
    EXPECT_EQ(group_report({0, 0}), L{});
    EXPECT_EQ(group_report({0}), L{});
}

}  // namespace

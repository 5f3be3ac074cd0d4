// The VLAN texts of the template and ONU commands: the multicast VLAN list,
// the VLAN mode records built from typed lists, and their command text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/olt/vlan_mode.h"
#include "term.h"

namespace {

std::vector<int> tag_list(const char* text, int* rc) {
    std::uint16_t values[VLAN_TAG_LIST_MAX] = {};
    std::uint16_t n = 99;
    *rc = qelVlanTagStrdecode(text, &n, values);
    return *rc ? std::vector<int>{} : std::vector<int>(values, values + n);
}

TEST(VlanTagStrdecode, ItemsRangesAndTheirLimits) {
    struct {
        const char* text;
        std::vector<int> values;  // empty: refused
    } const cases[] = {
        {"100,200-202", {100, 200, 201, 202}},
        {"4197", {4197}},                   // low 12 bits 101: stored whole
        {"4094", {4094}},
        {"1-17", {}},                       // 17 values in one range
        {"1-16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"1-16,20", {}},                    // 17 values in all
        {"5,5", {}},                        // twice
        {"3-5,4", {}},
        {"4095", {}}, {"4096", {}}, {"0", {}}, {"", {}}, {"1,,2", {}}, {"7-", {}}, {"-7", {}},
        {"9-8", {}},                        // end below the start
        {"4090-4100", {}},                  // ends in different top nibbles
        {"70000", {}},                      // past 16 bits
        {"0000000000000001,2", {}},         // an item of 16 characters before a comma
        {"000000000000001,2", {1, 2}},
        {"2,0000000000000001", {2, 1}},     // the last item may be longer
    };
    for (const auto& c : cases) {
        int rc = 0;
        const std::vector<int> got = tag_list(c.text, &rc);
        EXPECT_EQ(rc, c.values.empty() ? 1 : 0) << c.text;
        EXPECT_EQ(got, c.values) << c.text;
    }
    std::uint16_t n = 0, v[16];
    EXPECT_EQ(qelVlanTagStrdecode(nullptr, &n, v), 1);
}

std::vector<int> rec_bytes(const VlanModeRec& rec) { return {rec.begin(), rec.begin() + rec[0] + 1}; }

TEST(VlanModeRecord, TagTrunkAndTheirRefusals) {
    Term t;
    VlanModeRec rec{};
    ASSERT_EQ(qelVlanTagBuild(t.s, "0x8100", 5, 100, rec), 0);
    EXPECT_EQ(rec_bytes(rec), (std::vector<int>{5, 1, 0x81, 0x00, 0xA0, 0x64}));
    EXPECT_EQ(qelVlanTagBuild(t.s, "8100", 5, 100, rec), 1);
    EXPECT_EQ(t.take(), "Bad value\r\n");

    ASSERT_EQ(qelVlanTrunkBuild(t.s, "0x88a8", 1, 7, "10,20-22", rec), 0);
    EXPECT_EQ(rec_bytes(rec), (std::vector<int>{21, 4, 0x88, 0xA8, 0x20, 7, 0x88, 0xA8, 0x20, 10,
                                                0x88, 0xA8, 0x20, 20, 0x88, 0xA8, 0x20, 21, 0x88,
                                                0xA8, 0x20, 22}));
    ASSERT_EQ(qelVlanTrunkBuild(t.s, "0x8100", 0, 1, "1-60", rec), 0);
    EXPECT_EQ(rec[0], 245);
    EXPECT_EQ(qelVlanTrunkBuild(t.s, "0x8100", 0, 1, "1-61", rec), 1);
    EXPECT_EQ(t.take(), "Not allow to add more than 60 VLANs\r\n\r\n");
    EXPECT_EQ(qelVlanTrunkBuild(t.s, "0x8100", 0, 1, "5-3", rec), 1);
    EXPECT_EQ(t.take(), "Invalid VID list parameter.\r\n\r\n");
}

TEST(VlanModeRecord, AggregationTablesAndWhatNoLongerFits) {
    Term t;
    VlanModeRec rec{};
    const char* two[4] = {"7:2-3", "8:5", nullptr, "9:1"};  // the null ends the lists
    ASSERT_EQ(qelVlanAggregationBuild(t.s, "0x8100", 0, 100, two, 253, rec), 0);
    EXPECT_EQ(rec_bytes(rec), (std::vector<int>{31, 3, 0x81, 0, 0, 100, 0, 2,          //
                                                0, 2, 0x81, 0, 0, 7, 0x81, 0, 0, 2, 0x81, 0, 0, 3,  //
                                                0, 1, 0x81, 0, 0, 8, 0x81, 0, 0, 5}));
    struct {
        const char* list;
        std::string printed;
    } const bad[] = {
        {"300:", "Bad value (300:)...\r\n"},
        {"300", "Bad value (300)...\r\n"},
        {"5000:1", "Bad value (5000:1)...\r\n"},
        {"0:1", "Bad value (0:1)...\r\n"},
        {"7:1-16", "Bad value (7:1-16)...\r\nNot allow to add more than 15 VLANs\r\n\r\n"},
        {"7:x", "Invalid VID list parameter.\r\n\r\n"},
    };
    for (const auto& b : bad) {
        const char* lists[4] = {"7:2", b.list, nullptr, nullptr};
        EXPECT_EQ(qelVlanAggregationBuild(t.s, "0x8100", 0, 100, lists, 253, rec), 1) << b.list;
        EXPECT_EQ(t.take(), b.printed) << b.list;
    }
    // Four tables of 15 need 271 bytes: the fourth no longer fits 253.
    const char* full[4] = {"1:1-15", "2:101-115", "3:201-215", "4:301-315"};
    EXPECT_EQ(qelVlanAggregationBuild(t.s, "0x8100", 0, 100, full, 253, rec), 1);
    EXPECT_EQ(t.take(), "Bad value (4:301-315)...\r\n");
    const char* three[4] = {"1:1-15", "2:101-115", "3:201-215", "4:301-310"};
    ASSERT_EQ(qelVlanAggregationBuild(t.s, "0x8100", 0, 100, three, 253, rec), 0);
    EXPECT_EQ(rec[0], 7 + 3 * 66 + 46);
}

TEST(VlanModeRecord, TranslationPairs) {
    Term t;
    VlanModeRec rec{};
    const char* pairs[8] = {"2-3", "4-5", nullptr, "8-9"};
    ASSERT_EQ(qelVlanTranslationBuild(t.s, "0x8100", 0, 100, pairs, rec), 0);
    EXPECT_EQ(rec[0], 5 + 16);
    for (const char* bad : {"5-5", "0-5", "5-0", "5", "5-", "5000-6", "x-6"}) {
        const char* lists[8] = {"2-3", bad};
        EXPECT_EQ(qelVlanTranslationBuild(t.s, "0x8100", 0, 100, lists, rec), 1) << bad;
        EXPECT_EQ(t.take(), "Bad value (" + std::string(bad) + ")...\r\n");
    }
}

std::string mode_text(const VlanModeRec& rec) {
    char out[300];
    return qelVlanModeText(rec.data(), out, sizeof out) < 0 ? "<none>" : out;
}

TEST(VlanModeText, EachModeAsItsCommand) {
    Term t;
    VlanModeRec rec{};
    qelVlanTagBuild(t.s, "0x8100", 5, 100, rec);
    EXPECT_EQ(mode_text(rec), "ctc vlan-mode tag 0x8100 100 5");
    qelVlanTrunkBuild(t.s, "0x8100", 0, 1, "1-3,5,6-7", rec);
    EXPECT_EQ(mode_text(rec), "ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-3,5,6-7");
    qelVlanTrunkBuild(t.s, "0x9100", 7, 4094, nullptr, rec);
    EXPECT_EQ(mode_text(rec), "ctc vlan-mode trunk 0x9100 7 4094 ");
    const char* six[8] = {"2-3", "4-5", "6-7", "8-9", "10-11", "12-13"};
    qelVlanTranslationBuild(t.s, "0x8100", 0, 100, six, rec);
    EXPECT_EQ(mode_text(rec),
              "ctc vlan-mode translation 0x8100 0 100 translate-list 2-3 4-5 6-7 8-9 10-11 12-13 ");
    const char* aggr[4] = {"7:2-3,6", "8:9"};
    qelVlanAggregationBuild(t.s, "0x8100", 2, 100, aggr, 253, rec);
    EXPECT_EQ(mode_text(rec), "ctc vlan-mode aggregation 0x8100 2 100 aggregate-list 7:2,3,6 8:9");
    VlanModeRec pool{};
    pool[1] = 3;
    EXPECT_EQ(mode_text(pool), "ctc vlan-mode vlan-pool 3");
    char small[10];
    EXPECT_EQ(qelVlanModeText(rec.data(), small, sizeof small), -1);
}

TEST(VlanModeText, TrunkRunsAndTheIdsThatBreakThem) {
    struct {
        std::vector<std::uint16_t> ids;
        const char* text;
    } const cases[] = {
        {{1, 2, 3, 5, 6, 7}, "vlan-list 1-3,5,6-7"},
        {{10}, "vlan-list 10"},
        {{10, 20}, "vlan-list 10,20"},
        {{10, 20, 30}, "vlan-list 10,20,30"},
        {{1, 2, 4, 5}, "vlan-list 1-2,4,5"},
        {{9, 8, 7}, "vlan-list 9,8,7"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        char out[80];
        ASSERT_GE(qelVlanTrunkListText(c.ids.data(), int(c.ids.size()), out, sizeof out), 0);
        EXPECT_STREQ(out, c.text);
    }
}

}  // namespace

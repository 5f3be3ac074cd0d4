// The VLAN texts of the template and ONU commands: the multicast VLAN list,
// the VLAN mode records built from typed lists, and their command text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/olt/vlan_mode.h"
#include "term.h"

namespace {

// Decodes the text into at most VLAN_TAG_LIST_MAX values. It returns them in order on success, or
// an empty vector whenever rc is nonzero, so a refusal's leftover output is never compared.
std::vector<int> tag_list(const char* text, int* rc) {
    std::uint16_t values[VLAN_TAG_LIST_MAX] = {};
    std::uint16_t n = 99;
    *rc = qelVlanTagStrdecode(text, &n, values);
    return *rc ? std::vector<int>{} : std::vector<int>(values, values + n);
}

// Each case gives the text and either the exact values (in typed order, with ranges expanded) or
// an empty list for a refusal that returns 1. A list holds at most 16 values in all, a value
// repeated across items is refused, and the 16-character limit binds only items followed by a
// comma, not the last.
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
    // A null text is refused with 1.
    std::uint16_t n = 0, v[16];
    EXPECT_EQ(qelVlanTagStrdecode(nullptr, &n, v), 1);
}

// The record's first byte counts the bytes after it, so rec[0] + 1 bytes cover the whole record.
std::vector<int> rec_bytes(const VlanModeRec& rec) { return {rec.begin(), rec.begin() + rec[0] + 1}; }

TEST(VlanModeRecord, TagTrunkAndTheirRefusals) {
    Term t;
    VlanModeRec rec{};
    // The TPID text must carry the 0x prefix. rec[0] is 5, the five bytes that follow it, and the
    // last byte 0x64 is VLAN 100.
    ASSERT_EQ(qelVlanTagBuild(t.s, "0x8100", 5, 100, rec), 0);
    EXPECT_EQ(rec_bytes(rec), (std::vector<int>{5, 1, 0x81, 0x00, 0xA0, 0x64}));
    EXPECT_EQ(qelVlanTagBuild(t.s, "8100", 5, 100, rec), 1);
    EXPECT_EQ(t.take(), "Bad value\r\n");

    // Four listed VLANs give 21 = 5 + 4 * 4 bytes after the length byte: a five-byte header, then
    // four bytes per listed VLAN, each tagged with the trunk's TPID.
    ASSERT_EQ(qelVlanTrunkBuild(t.s, "0x88a8", 1, 7, "10,20-22", rec), 0);
    EXPECT_EQ(rec_bytes(rec), (std::vector<int>{21, 4, 0x88, 0xA8, 0x20, 7, 0x88, 0xA8, 0x20, 10,
                                                0x88, 0xA8, 0x20, 20, 0x88, 0xA8, 0x20, 21, 0x88,
                                                0xA8, 0x20, 22}));
    // Sixty VLANs take 5 + 4 * 60 = 245 bytes. A 61st is refused with the limit message.
    ASSERT_EQ(qelVlanTrunkBuild(t.s, "0x8100", 0, 1, "1-60", rec), 0);
    EXPECT_EQ(rec[0], 245);
    EXPECT_EQ(qelVlanTrunkBuild(t.s, "0x8100", 0, 1, "1-61", rec), 1);
    EXPECT_EQ(t.take(), "Not allow to add more than 60 VLANs\r\n\r\n");
    // A range written high to low is refused.
    EXPECT_EQ(qelVlanTrunkBuild(t.s, "0x8100", 0, 1, "5-3", rec), 1);
    EXPECT_EQ(t.take(), "Invalid VID list parameter.\r\n\r\n");
}

TEST(VlanModeRecord, AggregationTablesAndWhatNoLongerFits) {
    Term t;
    VlanModeRec rec{};
    const char* two[4] = {"7:2-3", "8:5", nullptr, "9:1"};  // the null ends the lists
    // A table costs 2 bytes plus 4 per VLAN, including its own. So "7:2-3" costs 2 + 4 * 3 = 14
    // and "8:5" costs 2 + 4 * 2 = 10, which with the 7 header bytes gives 31. The null ends the
    // lists, so "9:1" is never read. 253 is the byte limit passed in.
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
    // Each case puts a good table first, so the refusal comes from the second list, whose text is
    // echoed. "7:x" prints only the VID list message, while "7:1-16" prints both messages.
    for (const auto& b : bad) {
        const char* lists[4] = {"7:2", b.list, nullptr, nullptr};
        EXPECT_EQ(qelVlanAggregationBuild(t.s, "0x8100", 0, 100, lists, 253, rec), 1) << b.list;
        EXPECT_EQ(t.take(), b.printed) << b.list;
    }
    // Four tables of 15 need 271 bytes: the fourth no longer fits 253.
    const char* full[4] = {"1:1-15", "2:101-115", "3:201-215", "4:301-315"};
    // Four tables cost 7 + 4 * 66 = 271 bytes, which is over the 253 passed in. The message names
    // the list that no longer fits.
    EXPECT_EQ(qelVlanAggregationBuild(t.s, "0x8100", 0, 100, full, 253, rec), 1);
    EXPECT_EQ(t.take(), "Bad value (4:301-315)...\r\n");
    const char* three[4] = {"1:1-15", "2:101-115", "3:201-215", "4:301-310"};
    ASSERT_EQ(qelVlanAggregationBuild(t.s, "0x8100", 0, 100, three, 253, rec), 0);
    // Three tables of 15 VLANs cost 2 + 4 * 16 = 66 bytes each, and one of 10 costs 2 + 4 * 11 =
    // 46, giving 251 in all, within 253.
    EXPECT_EQ(rec[0], 7 + 3 * 66 + 46);
}

TEST(VlanModeRecord, TranslationPairs) {
    Term t;
    VlanModeRec rec{};
    const char* pairs[8] = {"2-3", "4-5", nullptr, "8-9"};
    // Only the two pairs before the null are built, at eight bytes each, giving 5 + 16.
    ASSERT_EQ(qelVlanTranslationBuild(t.s, "0x8100", 0, 100, pairs, rec), 0);
    EXPECT_EQ(rec[0], 5 + 16);
    // Each refused pair is echoed in the message: equal ends, a zero end, a missing end, VLAN 5000
    // and a non-number.
    for (const char* bad : {"5-5", "0-5", "5-0", "5", "5-", "5000-6", "x-6"}) {
        const char* lists[8] = {"2-3", bad};
        EXPECT_EQ(qelVlanTranslationBuild(t.s, "0x8100", 0, 100, lists, rec), 1) << bad;
        EXPECT_EQ(t.take(), "Bad value (" + std::string(bad) + ")...\r\n");
    }
}

// What the builders make is what the UNI's VLAN mode takes from every front end; a record its
// line cannot carry back is refused as a bad value.
TEST(VlanModeRecord, TheCheckTakesWhatTheBuildersMakeAndNothingTheLineCannotCarry) {
    Term t;
    std::vector<VlanModeRec> built;
    VlanModeRec rec{};
    // Each builder is run at its limits: VLAN 4094, a 60-VLAN trunk, eight translation pairs
    // ending at 4094, and three aggregation tables under another TPID. A one-byte record of length
    // 1 whose other bytes are zero joins them.
    ASSERT_EQ(qelVlanTagBuild(t.s, "0x8100", 7, 4094, rec), 0);
    built.push_back(rec);
    ASSERT_EQ(qelVlanTrunkBuild(t.s, "0x88a8", 1, 1, "1-60", rec), 0);
    built.push_back(rec);
    const char* eight[8] = {"1-2", "3-4", "5-6", "7-8", "9-10", "11-12", "13-14", "4093-4094"};
    ASSERT_EQ(qelVlanTranslationBuild(t.s, "0x8100", 3, 100, eight, rec), 0);
    built.push_back(rec);
    const char* aggr[4] = {"7:2-3,6", "8:9", "9:1-15"};
    ASSERT_EQ(qelVlanAggregationBuild(t.s, "0x9100", 2, 100, aggr, 253, rec), 0);
    built.push_back(rec);
    VlanModeRec transparent{};
    transparent[0] = 1;
    built.push_back(transparent);
    // The record's second byte labels any failure in the output.
    for (const VlanModeRec& r : built) EXPECT_TRUE(qelUniVlanModeCheck(r.data(), r.size()).taken()) << int(r[1]);

    // Builds a translation record by hand, without the builder's checks, so the check alone
    // decides. The length is 5 + 8 per pair, the header tag is fixed at 0x8100 with 100 in its low
    // VLAN byte, and each pair is two 4-byte tags: TPID, then VLAN, high byte first.
    auto pairs = [](std::vector<std::pair<int, int>> p, std::uint16_t tpid = 0x8100) {
        VlanModeRec r{};
        r[0] = std::uint8_t(5 + 8 * p.size());
        r[1] = VLAN_MODE_TRANSLATION;
        r[2] = 0x81, r[3] = 0x00, r[4] = 0x00, r[5] = 100;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const int vids[2] = {p[i].first, p[i].second};
            for (int k = 0; k < 2; ++k) {
                std::uint8_t* tag = &r[6 + 8 * i + 4 * k];
                tag[0] = std::uint8_t(tpid >> 8), tag[1] = std::uint8_t(tpid);
                tag[2] = std::uint8_t(vids[k] >> 8), tag[3] = std::uint8_t(vids[k]);
            }
        }
        return r;
    };
    struct {
        const char* what;
        VlanModeRec rec;
        bool taken;
    } const cases[] = {
        {"8 pairs", pairs({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}}), true},
        {"9 pairs", pairs({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}, {17, 18}}), false},
        {"a pair 5-5", pairs({{1, 2}, {5, 5}}), false},
        {"VLAN 4095", pairs({{1, 4095}}), false},
        {"VLAN 0", pairs({{0, 7}}), false},
        {"another TPID", pairs({{1, 2}}, 0x88a8), false},
    };
    // Eight pairs is the most the check takes. A ninth pair, equal ends, VLAN 0 or 4095, and pairs
    // whose TPID differs from the header's are all refused.
    for (const auto& c : cases)
        EXPECT_EQ(qelUniVlanModeCheck(c.rec.data(), c.rec.size()).taken(), c.taken) << c.what;
    VlanModeRec tag{};
    ASSERT_EQ(qelVlanTagBuild(t.s, "0x8100", 0, 100, tag), 0);
    // Byte 5 is the low byte of the header VLAN, and 100 fits in it, so zeroing it leaves VLAN 0,
    // which fails with a Range verdict.
    tag[5] = 0;  // default VLAN 0
    EXPECT_EQ(qelUniVlanModeCheck(tag.data(), tag.size()).verdict, RuleVerdict::Range);
}

std::string mode_text(const VlanModeRec& rec) {
    char out[300];
    return qelVlanModeText(rec.data(), out, sizeof out) < 0 ? "<none>" : out;
}

TEST(VlanModeText, EachModeAsItsCommand) {
    Term t;
    VlanModeRec rec{};
    // The tag command prints the TPID, then the VLAN, then the other value, which is not the order
    // of the builder's arguments.
    qelVlanTagBuild(t.s, "0x8100", 5, 100, rec);
    EXPECT_EQ(mode_text(rec), "ctc vlan-mode tag 0x8100 100 5");
    qelVlanTrunkBuild(t.s, "0x8100", 0, 1, "1-3,5,6-7", rec);
    EXPECT_EQ(mode_text(rec), "ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-3,5,6-7");
    // A trunk built without a list prints no vlan-list keyword but keeps the trailing space.
    qelVlanTrunkBuild(t.s, "0x9100", 7, 4094, nullptr, rec);
    EXPECT_EQ(mode_text(rec), "ctc vlan-mode trunk 0x9100 7 4094 ");
    const char* six[8] = {"2-3", "4-5", "6-7", "8-9", "10-11", "12-13"};
    qelVlanTranslationBuild(t.s, "0x8100", 0, 100, six, rec);
    EXPECT_EQ(mode_text(rec),
              "ctc vlan-mode translation 0x8100 0 100 translate-list 2-3 4-5 6-7 8-9 10-11 12-13 ");
    const char* aggr[4] = {"7:2-3,6", "8:9"};
    // The aggregation text lists each table's VLANs one by one, as in "7:2,3,6", whereas the trunk
    // text keeps runs.
    qelVlanAggregationBuild(t.s, "0x8100", 2, 100, aggr, 253, rec);
    EXPECT_EQ(mode_text(rec), "ctc vlan-mode aggregation 0x8100 2 100 aggregate-list 7:2,3,6 8:9");
    VlanModeRec pool{};
    // A record with a zero length byte and 3 in its second byte prints the pool form.
    pool[1] = 3;
    EXPECT_EQ(mode_text(pool), "ctc vlan-mode vlan-pool 3");
    // A 10-character buffer cannot hold the aggregation text, so the writer returns -1.
    char small[10];
    EXPECT_EQ(qelVlanModeText(rec.data(), small, sizeof small), -1);
}

// The list text is compared exactly. Ids in descending order are never joined into a range, and an
// empty list gives an empty string rather than a failure.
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
        // A non-negative result means the text fit into the 80 characters.
        ASSERT_GE(qelVlanTrunkListText(c.ids.data(), int(c.ids.size()), out, sizeof out), 0);
        EXPECT_STREQ(out, c.text);
    }
}

}  // namespace

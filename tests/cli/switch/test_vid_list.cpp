// The VLAN-list parser.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/switch/cli_port.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Copies only the first count ranges into pairs, so a whole decode result compares with one
// EXPECT_EQ and slots past count are ignored.
Ranges ranges(const VidList& l) {
    Ranges out;
    for (int i = 0; i < l.count; ++i) out.emplace_back(l.range[i].first, l.range[i].last);
    return out;
}

// Ids run from 1 to 4094, so 0, 4095 and a range reaching 4095 are refused. "65537" shows there is
// no wrap, since 65537 mod 65536 = 1 would pass. Any space is refused.
TEST(VidList, ReadsIdsAndAscendingRangesAndRefusesTheRest) {
    struct Row {
        const char* text;
        int rc;
        Ranges read;  // the ranges read, before the bad element on a refusal
    } rows[] = {
        {"1,5-7,100", 0, {{1, 1}, {5, 7}, {100, 100}}},
        {"4094", 0, {{4094, 4094}}},
        {"10-10", 0, {{10, 10}}},
        {"007", 0, {{7, 7}}},
        {"4090-4095", 1, {}},
        {"5-3", 1, {}},
        {"0", 1, {}},
        {"4095", 1, {}},
        {"65537", 1, {}},  // not taken modulo 16 bits
        {"", 1, {}},
        {"1,", 1, {{1, 1}}},
        {"1,,2", 1, {{1, 1}}},
        {"2,x", 1, {{2, 2}}},
        {"1-", 1, {}},
        {"-5", 1, {}},
        {" 5", 1, {}},
        {"5 ", 1, {}},
        {"1-2-3", 1, {}},
        {"0000000000000001,2", 1, {}},  // an element before a comma is at most 15 characters
        {"000000000000001,2", 0, {{1, 1}, {2, 2}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // A zeroed list for every row, so the count starts at 0 and only this row's ranges show.
        VidList l{};
        EXPECT_EQ(vidStrdecode(r.text, &l), r.rc);
        EXPECT_EQ(ranges(l), r.read);
    }
    VidList l{};
    // A null text and a null output list both give 1.
    EXPECT_EQ(vidStrdecode(nullptr, &l), 1);
    EXPECT_EQ(vidStrdecode("1", nullptr), 1);
}

TEST(VidList, KeepsSixtyFourRangesAndRefusesALongerListWhole) {
    std::string text;
    // Builds "1,2,...,64", with a comma only between elements, so each id takes one slot and all
    // 64 slots fill.
    for (int v = 1; v <= 64; ++v) text += (v > 1 ? "," : "") + std::to_string(v);
    VidList l{};
    EXPECT_EQ(vidStrdecode(text.c_str(), &l), 0);
    EXPECT_EQ(l.count, 64);
    EXPECT_EQ(l.range[63].first, 64);
    text += ",65";
    // The list still holds the 64 ranges of the first decode, so the next check shows that the
    // refusal of a 65th leaves the count as it was.
    EXPECT_EQ(vidStrdecode(text.c_str(), &l), 1);
    EXPECT_EQ(l.count, 64);  // refused, not cut: the caller changes nothing
}

}  // namespace

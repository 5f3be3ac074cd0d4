// The GE port-list parser.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cli/switch/cli_port.h"

namespace {

// Each row gives a text, the expected return (0 read, 1 refused) and the flags of ge1 to ge8
// afterwards. A refused row keeps what was set before the bad element: "ge1," sets ge1 and then
// fails on the empty element.
TEST(PortList, ReadsNamesAndRangesAndRefusesTheRest) {
    struct Row {
        const char* text;
        int rc;
        std::array<std::uint8_t, 8> flags;
    } rows[] = {
        {"ge1", 0, {1, 0, 0, 0, 0, 0, 0, 0}},
        {" GE2-ge4", 0, {0, 1, 1, 1, 0, 0, 0, 0}},
        {"ge1,ge3-ge5,Ge8", 0, {1, 0, 1, 1, 1, 0, 0, 1}},
        {"ge4-ge4", 0, {0, 0, 0, 1, 0, 0, 0, 0}},
        {"ge0", 1, {}},
        {"ge9", 1, {}},
        {"ge3-ge1", 1, {}},
        {"2", 1, {}},
        {"ge", 1, {}},
        {"", 1, {}},
        {"ge1,", 1, {1, 0, 0, 0, 0, 0, 0, 0}},     // earlier flags stay set
        {"ge2,xe3", 1, {0, 1, 0, 0, 0, 0, 0, 0}},
        {"ge1x", 1, {}},
        {"ge12", 1, {}},
        {"ge1-", 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // A zeroed array for every row, so no flag carries over from the row before.
        std::array<std::uint8_t, 8> flags{};
        EXPECT_EQ(qelPortMask(r.text, flags.data()), r.rc);
        EXPECT_EQ(flags, r.flags);
    }
    std::array<std::uint8_t, 8> flags{};
    // A null text and a null output array are both refused with 1.
    EXPECT_EQ(qelPortMask(nullptr, flags.data()), 1);
    EXPECT_EQ(qelPortMask("ge1", nullptr), 1);
    // An element followed by a comma is shorter than 50 characters.
    std::string long_el = std::string(48, ' ') + "ge1";
    // The element before the comma is 48 spaces plus "ge1", 51 characters, so the whole list is
    // refused although "ge1" alone reads.
    EXPECT_EQ(qelPortMask((long_el + ",ge2").c_str(), flags.data()), 1);
    // Only the presence of a digit counts, not whether the text names a port: "ge" gives 0 and
    // "x7" gives 1.
    EXPECT_EQ(qelPortMaskHasDigit("ge"), 0);
    EXPECT_EQ(qelPortMaskHasDigit("x7"), 1);
}

}  // namespace

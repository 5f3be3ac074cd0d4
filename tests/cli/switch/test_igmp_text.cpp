// The port list text of the IGMP reports.
#include <gtest/gtest.h>

#include <string>

#include "cli/switch/cli_igmp.h"

namespace {

// Sets bit p for each listed port, so {21, 23} gives (1u << 21) | (1u << 23); the order and any
// repeats don't change the mask.
std::uint32_t ports(std::initializer_list<int> list) {
    std::uint32_t m = 0;
    for (int p : list) m |= 1u << p;
    return m;
}

// Per the rows, bits 21-24 print as Ge1-Ge4 ahead of bits 17-20 as P1-P4, and adjacent ports fold
// into runs such as Ge1-Ge3.
TEST(IgmpPortList, UplinksFirstThenPonPortsInRuns) {
    struct Row {
        std::uint32_t ports;
        const char* text;
    } rows[] = {
        {ports({21, 22, 23, 18}), "Ge1-Ge3,P2"},
        {0, "NONE"},
        {ports({1, 2, 16, 25}), "NONE"},  // only ports 17-24 are shown
        {ports({24, 17, 19, 20}), "Ge4,P1,P3-P4"},
        {ports({17, 18, 19, 20, 21, 22, 23, 24}), "Ge1-Ge4,P1-P4"},
        {ports({21, 23}), "Ge1,Ge3"},
    };
    for (const Row& r : rows) {
        char text[64];
        qelCliIgmpPortListText(r.ports, text, sizeof text);
        EXPECT_EQ(std::string(text), r.text);
    }
}

}  // namespace

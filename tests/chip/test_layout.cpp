// The record-layout language on its own: sizes, the fields a text names,
// conversion in place and by copy, and texts that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "chip/layout.h"
#include "platform/host/bytes.h"

namespace {

constexpr LayoutSubRecord kSubs[] = {
    {"Pair", 4, -1, {{{256, "u16 x2"}, {-1, nullptr}}}},
    // Byte 0 picks the form: 1 a u32 at 4, any other value two u16.
    {"Tagged", 8, 0, {{{1, "u8 x4, u32"}, {256, "u8 x4, u16 x2"}, {-1, nullptr}}}},
    {"WrongSize", 6, -1, {{{256, "u16 x2"}, {-1, nullptr}}}},
};
constexpr const char* ref(std::string_view r) { return r == "pair" ? "Pair" : nullptr; }
constexpr LayoutScope kScope{std::span(kSubs, 2), &ref};
constexpr LayoutScope kWithWrong{kSubs};

// The sizes are known at compile time, so a table of rows can assert them.
static_assert(kScope.size_of("u8, u16, u32, u64") == 15);
static_assert(kScope.size_of("2 x {u8, u16}, Pair, as pair") == 14);
static_assert(kScope.size_of("u16, m x Pair") == 2);
static_assert(kScope.size_of("u8 x4n") == 0);
static_assert(kScope.size_of("Tagged, u8") == 9);
static_assert(kScope.size_of("u24") < 0);
static_assert(kScope.size_of("Unknown") < 0);
static_assert(kScope.size_of("as nothing") < 0);
static_assert(kScope.size_of("2 x {u8") < 0);
static_assert(kScope.size_of("m x Pair") < 0);  // no count before it
static_assert(kScope.first_bad_sub_record() < 0);
static_assert(kWithWrong.first_bad_sub_record() == 2);
static_assert(kWithWrong.size_of("WrongSize") < 0);

struct Swap { int off, width; };

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i + 1);
    return b;
}

std::vector<std::uint8_t> swapped(std::vector<std::uint8_t> b, std::initializer_list<Swap> s) {
    for (auto [off, w] : s) std::reverse(b.begin() + off, b.begin() + off + w);
    return b;
}

}  // namespace

TEST(Layout, InPlaceConversionSwapsExactlyTheNamedFields) {
    static const LayoutSet set(kScope);
    struct Case {
        const char* text;
        std::size_t len;
        std::initializer_list<Swap> swaps;
    };
    const Case cases[] = {
        {"u8, u16, u32, u64", 15, {{1, 2}, {3, 4}, {7, 8}}},
        {"u8 x3, u16", 5, {{3, 2}}},
        {"2 x {u8, u16}", 6, {{1, 2}, {4, 2}}},
        {"Pair, as pair", 8, {{0, 2}, {2, 2}, {4, 2}, {6, 2}}},
        {"u8 x2, u16 xn", 7, {{2, 2}, {4, 2}}},       // odd last byte stays
        {"u32, u32", 6, {{0, 4}}},                     // a field past the length stays
        {"Tagged", 8, {{4, 2}, {6, 2}}},               // tag 1 (byte 0 = 1) is below
    };
    for (const auto& c : cases) {
        RecordLayout l = set.compile(c.text);
        ASSERT_TRUE(l.ok()) << c.text;
        auto b = pattern(c.len);
        if (std::string_view(c.text) == "Tagged") b[0] = 2;
        auto want = swapped(b, c.swaps);
        l.to_wire(b.data(), c.len);
        EXPECT_EQ(b, want) << c.text;
        l.to_host(b.data(), c.len);
        EXPECT_EQ(b, swapped(want, c.swaps)) << c.text;
    }
    RecordLayout tagged = set.compile("Tagged");
    auto b = pattern(8);
    b[0] = 1;
    auto want = swapped(b, {{4, 4}});
    tagged.to_wire(b.data(), 8);
    EXPECT_EQ(b, want);
    EXPECT_FALSE(set.compile("u8, Nothing").ok());
    EXPECT_EQ(set.sub_record("Nothing"), nullptr);
}

TEST(Layout, CountedRecordsFollowTheCountInEitherOrder) {
    static const LayoutSet set(kScope);
    RecordLayout l = set.compile("u16, m x Pair");
    // Three pairs on the wire; the buffer holds two: the third is never touched.
    std::vector<std::uint8_t> wire{0, 3, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::vector<std::uint8_t> host(wire.size());
    ASSERT_TRUE(l.decode(wire, host));
    std::uint16_t v;
    std::memcpy(&v, host.data(), 2);
    EXPECT_EQ(v, 3);
    std::memcpy(&v, host.data() + 8, 2);
    EXPECT_EQ(v, 0x7788);
    std::vector<std::uint8_t> back(wire.size());
    ASSERT_TRUE(l.encode(host, back));
    EXPECT_EQ(back, wire);
}

// An OAM-style value: big-endian fields decoded into a host record and
// encoded back, with short buffers refused.
TEST(Layout, EncodeAndDecodeByCopy) {
    static const LayoutSet set(LayoutScope{});
    RecordLayout l = set.compile("u8, u16, u32, u8 x3");
    ASSERT_TRUE(l.ok());
    ASSERT_EQ(l.size(), 10);
    ASSERT_EQ(l.fields().size(), 2u);
    EXPECT_EQ(l.fields()[0].off, 1);
    EXPECT_EQ(l.fields()[1].width, 4);
    std::array<std::uint8_t, 10> wire{7, 0x01, 0x02, 0xA0, 0xB0, 0xC0, 0xD0, 'a', 'b', 'c'};
    std::array<std::uint8_t, 10> host{};
    ASSERT_TRUE(l.decode(wire, host));
    std::uint16_t a;
    std::uint32_t b;
    std::memcpy(&a, host.data() + 1, 2);
    std::memcpy(&b, host.data() + 3, 4);
    EXPECT_EQ(host[0], 7);
    EXPECT_EQ(a, 0x0102);
    EXPECT_EQ(b, 0xA0B0C0D0u);
    EXPECT_EQ(host[9], 'c');
    std::array<std::uint8_t, 10> again{};
    ASSERT_TRUE(l.encode(host, again));
    EXPECT_EQ(again, wire);
    // Short source or destination: nothing written.
    std::array<std::uint8_t, 10> untouched{};
    EXPECT_FALSE(l.decode(std::span(wire).first(9), untouched));
    EXPECT_FALSE(l.encode(host, std::span(untouched).first(9)));
    EXPECT_EQ(untouched, (std::array<std::uint8_t, 10>{}));
    EXPECT_FALSE(set.compile("u8, x").encode(host, again));
}

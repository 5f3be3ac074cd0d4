// Text parsers and port names, as tables of cases.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "osal/parse.h"

// Checks the OS layer's text parsers against tables of cases: port names to and from numbers, hex
// digits and MAC addresses, IPv4 addresses and number ranges, and id lists to and from
// comma-and-dash text. Each case fixes the return code and, for failures, checks that outputs keep
// the values the test seeded them with. A final seeded random test feeds short strings of the
// parsers' alphabet to every parser. It checks the rules that must hold for any input, including
// that id text written by one function parses back to the same list.
TEST(Parse, PortNames) {
    // Unmatched text such as "ge", "xe3", the empty string and null all expect 1, while "cpu"
    // expects 0.
    struct { const char* name; int port; } names[] = {
        {"ge1", 21}, {"ge4", 24}, {"ge5", 17}, {"ge8", 20}, {"ge0", 20}, {"ge9", 1},
        {"cpu", 0}, {"xe3", 1}, {"ge", 1}, {"", 1}, {nullptr, 1},
    };
    // The null name is printed as "null" in the failure message, since streaming a null char
    // pointer is undefined.
    for (auto& c : names) EXPECT_EQ(qelPortName2Ifindex(c.name), c.port) << (c.name ? c.name : "null");
    struct { int port; const char* name; } ports[] = {{21, "ge1"}, {24, "ge4"}, {17, "ge5"}, {20, "ge8"}};
    // Each number turned into a name is parsed back, so name and number round-trip for these four
    // ports.
    for (auto& c : ports) {
        char buf[10];
        EXPECT_STREQ(qelPortIfindex2Name(c.port, buf), c.name);
        EXPECT_EQ(qelPortName2Ifindex(buf), c.port == 20 ? 20 : c.port);
    }
}

TEST(Parse, HexAndMac) {
    EXPECT_EQ(qelHex2Dec('0'), 0);
    EXPECT_EQ(qelHex2Dec('a'), 10);
    EXPECT_EQ(qelHex2Dec('F'), 15);
    EXPECT_EQ(qelHex2Dec('g'), -1);
    // Octets take one or two hex digits of either case, with ':' and '-' as separators, even
    // mixed. A trailing separator, five octets, a bad digit, trailing junk, three digits, an empty
    // octet or empty text each return 1.
    struct { const char* text; int rc; std::array<std::uint8_t, 6> mac; } cases[] = {
        {"0:1:2:3:4:5", 0, {0, 1, 2, 3, 4, 5}},
        {"00-11:22-33:44-55", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"aA:bB:cc:DD:ee:fF", 0, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"0:1:2:3:4:5:", 1, {}}, {"0:1:2:3:4", 1, {}}, {"0g:1:2:3:4:5", 1, {}},
        {"0:1:2:3:4:5x", 1, {}}, {"000:1:2:3:4:5", 1, {}}, {"", 1, {}}, {"0::2:3:4:5", 1, {}},
    };
    for (auto& c : cases) {
        // The output is seeded with 9s, a byte no expected MAC contains, so a failing parse can be
        // shown to write nothing.
        const std::array<std::uint8_t, 6> untouched{9, 9, 9, 9, 9, 9};
        auto mac = untouched;
        EXPECT_EQ(qelStr2Mac(c.text, mac.data()), c.rc) << c.text;
        EXPECT_EQ(mac, c.rc == 0 ? c.mac : untouched) << c.text;
    }
    // A null text with a null output returns 1.
    EXPECT_EQ(qelStr2Mac(nullptr, nullptr), 1);
}

TEST(Parse, IpAndRanges) {
    // A single address sets range 0, and "a-b" with a below b sets range 1, while equal ends give
    // range 0. A descending pair, the all-ones address, a leading dash, a bad octet or a bad
    // second half each return 1.
    struct { const char* text; int rc; std::uint32_t first, last; int range; } ips[] = {
        {"192.168.1.10", 0, 0xC0A8010A, 0, 0},
        {"10.0.0.1-10.0.0.9", 0, 0x0A000001, 0x0A000009, 1},
        {"10.0.0.1-10.0.0.1", 0, 0x0A000001, 0x0A000001, 0},
        {"10.0.0.9-10.0.0.1", 1, 0, 0, 0}, {"255.255.255.255", 1, 0, 0, 0},
        {"-10.0.0.1", 1, 0, 0, 0}, {"", 1, 0, 0, 0}, {"1.2.3.x", 1, 0, 0, 0},
        {"1.2.3.4-bad", 1, 0, 0, 0},
    };
    for (auto& c : ips) {
        // Outputs start at 7 to show which of them a successful call writes.
        std::uint32_t f = 7, l = 7;
        int r = 7;
        ASSERT_EQ(qelStr2Ip(c.text, &f, &l, &r), c.rc) << c.text;
        if (c.rc) continue;
        EXPECT_EQ(f, c.first) << c.text;
        EXPECT_EQ(r, c.range) << c.text;
        // Without a dash, last is not written and keeps its 7. With one, last holds the end
        // address, even when it equals the start.
        EXPECT_EQ(l, std::string(c.text).find('-') == std::string::npos ? 7u : c.last) << c.text;
    }
    // Plain decimal up to 4294967295 is accepted and one more overflows. "0-" is accepted while
    // "5-" is not, and descending or non-numeric parts fail.
    struct { const char* text; int rc; std::uint32_t first, last; int range; } ranges[] = {
        {"4294967295", 0, 4294967295u, 0, 0}, {"4294967296", 1, 0, 0, 0},
        {"0-", 0, 0, 0, 0}, {"5-", 1, 0, 0, 0}, {"7-3", 1, 0, 0, 0}, {"3-7", 0, 3, 7, 1},
        {"3-3", 0, 3, 3, 0}, {"-3", 1, 0, 0, 0}, {"3x", 1, 0, 0, 0}, {"3-x", 1, 0, 0, 0},
        {"", 1, 0, 0, 0},
    };
    for (auto& c : ranges) {
        std::uint32_t f = 7, l = 7;
        int r = 7;
        ASSERT_EQ(qelStr2Range(c.text, &f, &l, &r), c.rc) << c.text;
        // For ranges only first and range are checked, so what last holds after a single number is
        // left open.
        if (c.rc) continue;
        EXPECT_EQ(f, c.first) << c.text;
        EXPECT_EQ(r, c.range) << c.text;
    }
    std::uint32_t v = 1;
    EXPECT_EQ(qelStr2Uint("4294967295", &v), 0);
    EXPECT_EQ(v, 4294967295u);
    v = 1;
    // Overflow, trailing letters and empty text each return 1 and leave v at its earlier 1.
    EXPECT_EQ(qelStr2Uint("4294967296", &v), 1);
    EXPECT_EQ(qelStr2Uint("12a", &v), 1);
    EXPECT_EQ(qelStr2Uint("", &v), 1);
    EXPECT_EQ(v, 1u);
}

TEST(Parse, IdArrayToText) {
    // Runs of three or more consecutive ids become a dash pair, while pairs stay comma lists. For
    // example, 1,2,3,4,7,8 gives "ge1-ge4,ge7,ge8" with the prefix on each number. Unsorted input
    // keeps its order, as 5,3 shows.
    struct { std::vector<std::uint32_t> ids; const char* prefix; const char* text; } cases[] = {
        {{1, 2, 3, 4, 7, 8}, "ge", "ge1-ge4,ge7,ge8"}, {{5, 3}, "", "5,3"}, {{1, 2}, "", "1,2"},
        {{1, 2, 3}, "", "1-3"}, {{9}, "ge", "ge9"}, {{1, 3, 4, 5, 9, 10}, "", "1,3-5,9,10"},
    };
    for (auto& c : cases) {
        char text[64];
        ASSERT_EQ(qel_id_array_2_str(c.ids.data(), std::uint32_t(c.ids.size()), 0, text, sizeof text,
                                     c.prefix), 0);
        EXPECT_STREQ(text, c.text);
    }
    // Long texts come out whole up to the text size, cut beyond it.
    std::vector<std::uint32_t> odd;
    // Odd ids 1..399 never form runs, so all 200 numbers are listed with commas, which is well
    // over 255 characters.
    for (std::uint32_t i = 1; i < 400; i += 2) odd.push_back(i);
    std::vector<char> big(4096);
    ASSERT_EQ(qel_id_array_2_str(odd.data(), std::uint32_t(odd.size()), 0, big.data(), 4096, ""), 0);
    std::string s(big.data());
    EXPECT_GT(s.size(), 255u);
    EXPECT_EQ(s.substr(0, 6), "1,3,5,");
    EXPECT_EQ(s.substr(s.size() - 4), ",399");
    // With eight bytes the text stops at the last whole entry that fits with its terminator.
    // "1,3,5,7" is seven characters, and the comma after 7 would need the eighth.
    char small[8];
    ASSERT_EQ(qel_id_array_2_str(odd.data(), std::uint32_t(odd.size()), 0, small, sizeof small, ""), 0);
    EXPECT_STREQ(small, "1,3,5,7");
    std::uint32_t one = 1;
    // A null array, a zero count or a size above 4096 each return -1, and a nonzero third argument
    // returns -2.
    EXPECT_EQ(qel_id_array_2_str(nullptr, 1, 0, small, 8, ""), -1);
    EXPECT_EQ(qel_id_array_2_str(&one, 0, 0, small, 8, ""), -1);
    EXPECT_EQ(qel_id_array_2_str(&one, 1, 0, small, 4097, ""), -1);
    EXPECT_EQ(qel_id_array_2_str(&one, 1, 1, small, 8, ""), -2);
}

TEST(Parse, TextToIdArray) {
    // cap bounds how many ids the output may take and lo..hi bounds each id. Ids come back sorted
    // without duplicates, and commas, spaces and empty items all separate entries; "1-5-9" covers
    // 1 through 9. An id outside lo..hi, a descending or open range, or trailing junk returns -1,
    // and more ids than cap returns -2.
    struct { const char* text; std::uint32_t cap, lo, hi; int rc; std::vector<std::uint32_t> ids; } cases[] = {
        {"3,1-2", 64, 1, 64, 0, {1, 2, 3}},
        {"1-64,64", 64, 1, 64, 0, {}},
        {"0", 64, 1, 64, -1, {}},
        {"65", 64, 1, 64, -1, {}},
        {"1-64", 10, 1, 64, -2, {}},
        {"1,,2", 64, 1, 64, 0, {1, 2}},
        {"5x", 64, 1, 64, -1, {}},
        {"1-5-9", 64, 1, 64, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"4 2  4", 64, 1, 64, 0, {2, 4}},
        {"", 64, 1, 64, 0, {}},
        {"9-3", 64, 1, 64, -1, {}},
        {"3-", 64, 1, 64, -1, {}},
        {"x", 64, 0, 64, -1, {}},
        {"4094,1-3", 4094, 1, 4094, 0, {1, 2, 3, 4094}},
        {"1", 4096, 1, 64, -1, {}},
    };
    for (auto& c : cases) {
        // The parser takes a writable char pointer, so each literal is copied into a string first.
        std::string text = c.text;
        // The ids are seeded with 0xAAAA and n with 999 so a failed call can be shown to write
        // neither.
        std::vector<std::uint32_t> ids(4096, 0xAAAA);
        std::uint32_t n = 999;
        ASSERT_EQ(qel_str_2_id_array(text.data(), ids.data(), c.cap, c.lo, c.hi, &n), c.rc) << c.text;
        if (c.rc != 0) {
            EXPECT_EQ(n, 999u) << c.text;
            EXPECT_EQ(ids[0], 0xAAAAu) << c.text;
            continue;
        }
        // This case yields 64 ids, so its table entry leaves the list empty and only the count and
        // last id are checked.
        if (std::string(c.text) == "1-64,64") {
            EXPECT_EQ(n, 64u);
            EXPECT_EQ(ids[63], 64u);
            continue;
        }
        ASSERT_EQ(n, c.ids.size()) << c.text;
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(ids[i], c.ids[i]) << c.text;
    }
    // 5-6 already lies inside 1-40, so after merging 40 ids remain and the 64-entry array is not
    // overrun.
    std::string forty = "1-40,5-6";
    std::uint32_t ids[64], n = 0;
    ASSERT_EQ(qel_str_2_id_array(forty.data(), ids, 64, 1, 64, &n), 0);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(ids[39], 40u);
}

// Outside text reaches these parsers from the CLI: random texts of their
// alphabet must never read or write out of bounds (checked by the sanitizers)
// and results must keep their promises.
TEST(Parse, RandomTextKeepsPromises) {
    // A fixed seed gives every run the same 3000 texts, so a failure can be reproduced.
    std::mt19937 rng(12345);
    const std::string alphabet = "0123456789-,: .abcdefgxX";
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 23, with letters drawn from digits, separators and hex and non-hex
        // letters.
        std::string text(rng() % 24, ' ');
        for (auto& c : text) c = alphabet[rng() % alphabet.size()];
        std::uint8_t mac[6];
        qelStr2Mac(text.c_str(), mac);
        std::uint32_t a = 0, b = 0;
        int r = 0;
        // Whenever a range is reported, its start must lie strictly below its end, as the table
        // cases with equal ends give range 0.
        if (qelStr2Range(text.c_str(), &a, &b, &r) == 0 && r) {
            EXPECT_LT(a, b) << text;
        }
        if (qelStr2Ip(text.c_str(), &a, &b, &r) == 0 && r) {
            EXPECT_LT(a, b) << text;
        }
        qelStr2Uint(text.c_str(), &a);
        qelPortName2Ifindex(text.c_str());
        std::string copy = text;
        std::uint32_t ids[64], n = 0;
        // A success must report at most 64 ids, each within 1..64 and strictly rising.
        if (qel_str_2_id_array(copy.data(), ids, 64, 1, 64, &n) == 0) {
            ASSERT_LE(n, 64u) << text;
            for (std::uint32_t i = 0; i < n; ++i) {
                EXPECT_GE(ids[i], 1u);
                EXPECT_LE(ids[i], 64u);
                if (i) {
                    EXPECT_LT(ids[i - 1], ids[i]) << text;
                }
            }
            // Back to text and again to ids: the same list.
            if (n) {
                // At most 64 ids of one or two digits with commas stay far below 512 bytes, so the
                // written text is never cut.
                char out[512];
                ASSERT_EQ(qel_id_array_2_str(ids, n, 0, out, sizeof out, ""), 0);
                std::uint32_t again[64], m = 0;
                ASSERT_EQ(qel_str_2_id_array(out, again, 64, 1, 64, &m), 0) << out;
                ASSERT_EQ(m, n);
                for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(again[i], ids[i]);
            }
        }
        // Buffers of 1 to 16 bytes are filled with 'z' and no terminator. A length below size
        // therefore shows the function wrote a terminator inside the buffer, even when the text
        // was cut.
        std::uint32_t size = 1 + rng() % 16;
        std::vector<char> small(size, 'z');
        std::uint32_t some[5];
        for (auto& v : some) v = std::uint32_t(rng() % 9);
        ASSERT_EQ(qel_id_array_2_str(some, 5, 0, small.data(), size, "ge"), 0);
        EXPECT_LT(std::strlen(small.data()), size);
    }
}

// Access words and typed parameter values.
#include <gtest/gtest.h>

#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"

namespace {

// Level bits sit below 0x100 and named flags above: 0x10F satisfies 0x102 but 0x101 does not,
// 0x302 passes with only 0x202 held, and 0x202 fails with 0x102, so the table covers both parts.
TEST(Access, Allowed) {
    struct Case {
        std::uint32_t required, held;
        int allowed;
    } cases[] = {
        {0x102, 0x002, 0}, {0x102, 0x10F, 1}, {0x001, 0x000, 0}, {0x00D, 0x00F, 1}, {0x000, 0x000, 1},
        {0x302, 0x202, 1}, {0x202, 0x102, 0}, {0x102, 0x101, 0}, {0x00F, 0x00F, 1}, {0x010, 0x00F, 0},
    };
    // The required and held masks are printed in hex so a failing row can be found in the table.
    for (auto c : cases) EXPECT_EQ(CLI_ACCESS_Allowed(c.required, c.held), c.allowed) << std::hex << c.required << " " << c.held;
}

TEST(DataTypes, NamesAndPrototypes) {
    EXPECT_STREQ(CONVERT_GetDTProtoType(13), "aa:bb:cc:dd:ee:ff");
    EXPECT_STREQ(CONVERT_GetDTProtoType(2), "A.B.C.D");
    EXPECT_STREQ(CONVERT_GetDTProtoType(3), "Integer");
    EXPECT_STREQ(CONVERT_GetDTName(15), "List Elements");
    // Numbers past the end of the type tables, such as 19 or -1, give a null pointer rather than
    // text.
    EXPECT_EQ(CONVERT_GetDTName(19), nullptr);
    EXPECT_EQ(CONVERT_GetDTProtoType(-1), nullptr);
}

// Rows expect -101 for empty text or a bare sign, -401 for malformed digits, -402 above the type's
// maximum and -403 below its minimum. Types this call does not convert give -102.
TEST(Convert, CoreTable) {
    struct Case {
        int type;
        const char* text;
        int rc;
        long long value;  // compared for rc 0, at the type's width
    } cases[] = {
        {DT_UCHAR, "255", 0, 255},
        {DT_UCHAR, "256", -402, 0},
        {DT_UCHAR, "-1", -401, 0},
        {DT_CHAR, "-128", 0, -128},
        {DT_CHAR, "-129", -403, 0},
        {DT_CHAR, "+127", 0, 127},
        {DT_CHAR, "128", -402, 0},
        {DT_INT, "2147483648", -402, 0},
        {DT_INT, "-2147483648", 0, -2147483648LL},
        {DT_INT, "-2147483649", -403, 0},
        {DT_INT, "-", -101, 0},
        {DT_INT, "", -101, 0},
        {DT_INT, "12a", -401, 0},
        {DT_SHORT, "-32768", 0, -32768},
        {DT_USHORT, "65536", -402, 0},
        {DT_UINT, "4294967295", 0, 4294967295LL},
        {DT_UINT, "4294967296", -402, 0},
        {DT_UINT, "+1", 0, 1},
        {DT_USHORT, "+065535", 0, 65535},
        {DT_UCHAR, "+256", -402, 0},
        {DT_UCHAR, "+", -101, 0},
        {DT_UCHAR, "-0", -401, 0},
        {DT_UCHAR, "++1", -401, 0},
        {DT_USHORT, "0x10", -401, 0},
        {DT_USHORT, "+0x10", -401, 0},
        {DT_IPADDR, "192.168.1.2", 0, 0xC0A80102LL},
        {DT_IPADDR, "192.168.1.300", -402, 0},
        {DT_IPADDR, "192.168.1", -401, 0},
        {DT_IPADDR, "192.168.1.2.", -401, 0},
        {DT_IPADDR, "192..1.2", -401, 0},
        {DT_IPADDR, "1.2.3.4.5", -401, 0},
        {DT_ENUM, "x", -102, 0},
        {DT_ACCESS, "1", -102, 0},
        {19, "1", -102, 0},
    };
    for (const auto& c : cases) {
        // The buffer starts zeroed so that any write made before an error shows up in the check
        // below.
        unsigned char out[8] = {};
        EXPECT_EQ(CONVERT_StrTo(c.text, out, c.type), c.rc) << c.type << " " << c.text;
        if (c.rc != 0) {
            EXPECT_EQ(std::memcmp(out, "\0\0\0\0\0\0\0\0", 8), 0) << "written on error: " << c.text;
            continue;
        }
        long long got = 0;
        switch (c.type) {
        case DT_CHAR: got = static_cast<std::int8_t>(out[0]); break;
        case DT_UCHAR: got = out[0]; break;
        case DT_SHORT: { std::int16_t v; std::memcpy(&v, out, 2); got = v; break; }
        case DT_USHORT: { std::uint16_t v; std::memcpy(&v, out, 2); got = v; break; }
        case DT_INT: { std::int32_t v; std::memcpy(&v, out, 4); got = v; break; }
        default: { std::uint32_t v; std::memcpy(&v, out, 4); got = v; break; }
        }
        EXPECT_EQ(got, c.value) << c.text;
    }
}

// Only dash separators are accepted, with one or two hex digits per group in either case. A colon
// form or a missing group gives -401, while a non-hex digit or a three-digit group gives -105.
TEST(Convert, MacAddresses) {
    std::uint8_t mac[6];
    ASSERT_EQ(CONVERT_StrTo("00-1a-2B-3c-4D-ff", mac, DT_MACADDR), 0);
    const std::uint8_t want[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF};
    EXPECT_EQ(std::memcmp(mac, want, 6), 0);
    ASSERT_EQ(CONVERT_StrTo("1-2-3-4-5-6", mac, DT_MACADDR), 0);
    EXPECT_EQ(mac[5], 6);
    EXPECT_EQ(CONVERT_Valid("00:1a:2b:3c:4d:5e", DT_MACADDR), -401);
    EXPECT_EQ(CONVERT_Valid("00-1a-2b-3c-4d", DT_MACADDR), -401);
    EXPECT_EQ(CONVERT_Valid("00-1a-2b-3c-4d-5g", DT_MACADDR), -105);
    EXPECT_EQ(CONVERT_Valid("00-1a-2b-3c-4d-5e0", DT_MACADDR), -105);
    EXPECT_EQ(CONVERT_Valid("0x-1a-2b-3c-4d-5e", DT_MACADDR), -401);
}

constexpr EnumEntry kOnOff[] = {{"disable", 0}, {"enable", 1}};
constexpr ParamInfo kOnOffInfo{nullptr, nullptr, DT_ENUM, "N=2 D=| ", 0, nullptr, nullptr, kOnOff};
constexpr EnumEntry kEnables[] = {{"enable", 1}, {"enable-all", 2}};
constexpr ParamInfo kEnablesInfo{nullptr, nullptr, DT_ENUM, "N=2", 0, nullptr, nullptr, kEnables};
constexpr EnumEntry kBits[] = {{"red", 1}, {"green", 2}, {"blue", 4}};
// List values combine as bits, so "red,blue" means 1 | 4 = 5.
constexpr ParamInfo kBitsInfo{nullptr, nullptr, DT_LIST, "N=3 D=,", 0, nullptr, nullptr, kBits};

// An enum word may be a unique prefix ("dis") and matching is case-sensitive. An exact word wins
// over a longer one ("enable" gives 1), while "enab" is ambiguous and gives -108. For access text,
// names and a level join with '|' in any order: op_diagnose|op_manufacture|1 gives 0x301.
TEST(Convert, Enumerations) {
    struct Case {
        const ParamInfo* info;
        const char* text;
        int rc;
        std::uint32_t value;
    } cases[] = {
        {&kOnOffInfo, "e", 0, 1},          {&kOnOffInfo, "dis", 0, 0},
        {&kOnOffInfo, "", -102, 0},        {&kOnOffInfo, "x", -102, 0},
        {&kOnOffInfo, "Enable", -102, 0},  {&kEnablesInfo, "enable", 0, 1},
        {&kEnablesInfo, "enab", -108, 0},  {&kEnablesInfo, "enable-a", 0, 2},
        {&kBitsInfo, "red,blue", 0, 5},    {&kBitsInfo, "g", 0, 2},
        {&kBitsInfo, "", 0, 0},            {&kBitsInfo, "red,pink", -102, 0},
        {&mAccessInfo, "2|op_manufacture", 0, 0x102},
        {&mAccessInfo, "op_m|2", 0, 0x102},
        {&mAccessInfo, "op_diagnose|op_manufacture|1", 0, 0x301},
        {&mAccessInfo, "256", -112, 0},
        {&mAccessInfo, "2|op_", -108, 0},
        {&mAccessInfo, "2|root", -105, 0},
        {&mAccessInfo, "12345678901234567890123", -112, 0},
        {&mAccessInfo, "2x", -401, 0},
    };
    for (const auto& c : cases) {
        // The seed stays visible if a call reports success without writing.
        std::uint32_t v = 0xDEAD;
        EXPECT_EQ(CONVERT_StrTypeTo(c.text, &v, c.info), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    std::uint32_t v;
    // A null text gives -107 and a null output gives -102.
    EXPECT_EQ(CONVERT_StrTypeTo(nullptr, &v, &kOnOffInfo), -107);
    EXPECT_EQ(CONVERT_StrTypeTo("e", nullptr, &kOnOffInfo), -102);
}

constexpr ParamInfo kRange{nullptr, nullptr, DT_UCHAR, "L=1 U=4", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kDigits{nullptr, nullptr, DT_STRING, "T=NU N=3", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kNoConstraint{nullptr, nullptr, DT_UCHAR, nullptr, 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kWiderThanType{nullptr, nullptr, DT_CHAR, "L=-1000 U=1000", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kBig{nullptr, nullptr, DT_INT, "L=-99999999999999999999 U=99999999999999999999", 0, nullptr, nullptr, nullptr};

// Bounds are inclusive, so kRange takes 1 through 4. With no constraint string the type's own
// range still applies ("-1" gives -112).
TEST(Convert, ValidateAgainstConstraints) {
    struct Case {
        const ParamInfo* info;
        const char* text;
        int rc;
    } cases[] = {
        {&kRange, "0004", 0},  {&kRange, "+3", 0},    {&kRange, "5", -112},  {&kRange, "0", -112},
        {&kRange, "-0", -112}, {&kRange, "3a", -401}, {&kRange, "+", -401},  {&kDigits, "123", 0},
        {&kDigits, "12a", -105}, {&kDigits, "1234", -404}, {&kNoConstraint, "255", 0},
        {&kNoConstraint, "-1", -112}, {&kBig, "-99999999999999999999", -402}, {&kBig, "100000000000000000000", -112},
        // What the handler's conversion refuses, the parser refuses: a sign it does not read, a
        // value the type cannot hold.
        {&kNoConstraint, "+255", 0}, {&kNoConstraint, "-0", -401}, {&kRange, "+0x3", -401},
        {&kWiderThanType, "300", -402}, {&kWiderThanType, "-300", -402},
        {&kOnOffInfo, "en", 0}, {&kOnOffInfo, "on", -102},
    };
    // The session is null and the last argument is zero in every row.
    for (const auto& c : cases) EXPECT_EQ(CONVERT_Validate(nullptr, c.text, c.info, 0), c.rc) << c.text;
}

TEST(Convert, ValuesBackToText) {
    char buf[64];
    std::uint32_t ip = 0x0A000001;
    ASSERT_EQ(CONVERT_ToStr(&ip, buf, DT_IPADDR), 0);
    EXPECT_STREQ(buf, "10.0.0.1");
    std::int16_t s = -5;
    ASSERT_EQ(CONVERT_ToStr(&s, buf, DT_SHORT), 0);
    EXPECT_STREQ(buf, "-5");
    std::uint32_t u = 4294967295u;
    ASSERT_EQ(CONVERT_ToStr(&u, buf, DT_UINT), 0);
    EXPECT_STREQ(buf, "4294967295");
    std::uint8_t mac[6] = {};
    // MAC addresses have no text form here and give -102.
    EXPECT_EQ(CONVERT_ToStr(mac, buf, DT_MACADDR), -102);
    ASSERT_EQ(CONVERT_AccessToStr(0x102, buf, nullptr), 0);
    EXPECT_STREQ(buf, "op_manufacture|2");
    ASSERT_EQ(CONVERT_AccessToStr(0x001, buf, nullptr), 0);
    EXPECT_STREQ(buf, "1");
    // Names come highest flag first and the level number last, so 0x30F gives
    // "op_manufacture|op_diagnose|15".
    ASSERT_EQ(CONVERT_AccessToStr(0x30F, buf, nullptr), 0);
    EXPECT_STREQ(buf, "op_manufacture|op_diagnose|15");
    ASSERT_EQ(CONVERT_ListToStr(5, buf, &kBitsInfo), 0);
    EXPECT_STREQ(buf, "red,blue");
    // With 10 passed as the limit, the choice list stops after ten characters, cutting "enable" to
    // "e".
    ASSERT_EQ(CONVERT_EnumStr(&kOnOffInfo, buf, 10, nullptr), 0);
    EXPECT_STREQ(buf, "disable, e");
}

}  // namespace

// The PON port tables' hand-coded values: a port's MAC address from the
// system's, and qinqConfigData both ways (the rule or removal a written value
// asks for, its missing octets taken from the loaded value, and the value a
// stored rule reads as).
#include <gtest/gtest.h>

#include <string>

#include "snmp/mib/olt_pon_data.h"

namespace {

std::string hex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

std::string mac_of(std::string_view sys, int pon) {
    const std::string s = hex(sys);
    std::uint8_t out[6];
    olt_pon_mac(reinterpret_cast<const std::uint8_t*>(s.data()), pon, out);
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", out[0], out[1], out[2], out[3], out[4], out[5]);
    return text;
}

TEST(OltPonMac, LastTwoOctetsPlusThePonWrapping) {
    EXPECT_EQ(mac_of("000a5e12fffe", 0), "000a5e12ffff");
    EXPECT_EQ(mac_of("000a5e12fffe", 1), "000a5e120000");  // octet 3 unchanged
    EXPECT_EQ(mac_of("000a5e1200ff", 1), "000a5e120101");
    EXPECT_EQ(mac_of("000a5e12ffff", 0), "000a5e120000");
    EXPECT_EQ(mac_of("000a5e120001", 3), "000a5e120005");
}

using Op = std::optional<OltQinqOp>;

OltQinqOp add(std::uint16_t svlan, std::string cvlan, std::string ports) {
    return {OltQinqOp::add, svlan, std::move(cvlan), std::move(ports)};
}
OltQinqOp remove(std::uint16_t svlan) { return {OltQinqOp::remove, svlan, "", ""}; }

TEST(OltQinqData, WrittenOverLoaded) {
    const std::string free = hex("01"), used = hex("02006400c8000088");
    struct Case {
        const char* written;
        std::string loaded;
        Op want;
    } cases[] = {
        {"02006400c8000088", free, add(100, "200", "ge1,ge5")},
        {"020fa0000a001401", free, add(4000, "10-20", "ge8")},
        {"02000100010000ff", free, add(1, "1", "ge1,ge2,ge3,ge4,ge5,ge6,ge7,ge8")},
        {"02006400c80000a0", free, add(100, "200", "ge1,ge3")},
        {"010064", free, remove(100)},
        {"01", used, remove(100)},            // the S-VLAN the row shows
        {"01", free, std::nullopt},           // a free row has none
        {"010000", used, std::nullopt},       // S-VLAN 0 written
        {"02", used, add(100, "200", "ge1,ge5")},
        {"0200c8", used, add(200, "200", "ge1,ge5")},  // another S-VLAN, the rest loaded
        {"02006400c8000000", free, std::nullopt},      // no port
        {"0200640000000088", free, std::nullopt},      // no first C-VLAN
        {"0200000000c80088", used, std::nullopt},      // no S-VLAN
        {"02006400c80000", free, std::nullopt},        // the port octet missing: 0
        {"03006400c8000088", free, std::nullopt},
        {"", used, add(100, "200", "ge1,ge5")},        // nothing written: the loaded rule again
        {"02006400c8000088ffff", free, add(100, "200", "ge1,ge5")},  // octets past the eighth ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(olt_qinq_data_decode(hex(c.written), c.loaded), c.want);
    }
}

TEST(OltQinqData, StoredRulesReadBack) {
    struct Case {
        std::uint16_t svlan;
        std::string_view cvlan, ports;
        std::optional<std::string> want;
    } cases[] = {
        {0, "", "", hex("01")},
        {100, "200", "ge1,ge5", hex("02006400c8000088")},
        {100, "10-20", "ge1-ge4", hex("020064000a0014f0")},
        {300, "5-6", "ge3", hex("02012c0005000620")},
        {7, std::string_view("30\0junk", 7), std::string_view("ge8\0ge1", 7), hex("020007001e000001")},
        {100, "200", "ge9", std::nullopt},  // a port list that does not parse: no row
        {100, "200", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svlan);
        EXPECT_EQ(olt_qinq_data_encode(c.svlan, c.cvlan, c.ports), c.want);
    }
}

TEST(OltQinqData, AnAddedRuleReadsBackAsWritten) {
    for (const char* v : {"02006400c8000088", "020fa0000a001401", "02000100010000ff"}) {
        SCOPED_TRACE(v);
        const Op op = olt_qinq_data_decode(hex(v), hex("01"));
        ASSERT_TRUE(op);
        EXPECT_EQ(olt_qinq_data_encode(op->svlan, op->cvlan, op->ports), hex(v));
    }
}

}  // namespace

// Values of the PON port tables that are coded by hand: a port's MAC address
// from the system's, and qinqConfigData, a PON's QinQ rule as the manager
// writes and reads it: one octet 1 (a free rule; written, 1 and the S-VLAN
// in octets 1-2 removes that S-VLAN's rule), or 8 octets: 2, the S-VLAN, the
// first and the last C-VLAN (0 for a single one), each 16 bits most
// significant first, and the rule's ports, ge1 in bit 7 down to ge8 in bit 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t OLT_QINQ_DATA_MAX = 256;

// The MAC address of PON pon (0-3): the system MAC with its last two octets,
// as one 16-bit number, increased by pon + 1, wrapping at 65536.
void olt_pon_mac(const std::uint8_t sys[6], int pon, std::uint8_t out[6]);

// What a written qinqConfigData asks for: removing the rule of an S-VLAN, or
// adding one with its C-VLAN text ("100" or "100-200") and port list text
// ("ge1,ge5").
struct OltQinqOp {
    enum Kind : std::uint8_t { remove, add } kind = remove;
    std::uint16_t svlan = 0;
    std::string cvlan;
    std::string ports;
    bool operator==(const OltQinqOp&) const = default;
};

// Octets the written value does not carry (of the first eight) come from
// `loaded`, the row's value as loaded, zeros past it. None when the first
// octet is neither 1 nor 2, the S-VLAN is 0, or an added rule has no first
// C-VLAN or no port.
std::optional<OltQinqOp> olt_qinq_data_decode(std::string_view written, std::string_view loaded);
// The value of a stored rule (S-VLAN 0: free); none when its port list text
// does not parse.
std::optional<std::string> olt_qinq_data_encode(std::uint16_t svlan, std::string_view cvlan,
                                                std::string_view ports);

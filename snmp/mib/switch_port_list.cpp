// The port lists of the switch tables (see switch_port_list.h).
#include "snmp/mib/switch_port_list.h"

namespace {

// Mirrors a byte, bit k moving to bit 7 - k: 0x01 becomes 0x80 and 0xC0 becomes 0x03.
std::uint8_t reversed(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int k = 0; k < 8; ++k)
        if (b >> k & 1) r |= std::uint8_t(0x80 >> k);
    return r;
}

} // namespace

std::uint8_t sw_port_list_octet(std::string_view list) { return list.empty() ? 0 : std::uint8_t(list[0]); }

// Each set bit of the first octet, taken from bit 7 down, adds the switch port SW_PORT_LIST_PORT
// gives that position. For example, 0x88 (bits 7 and 3) gives ports 21 and 17.
std::uint32_t sw_port_list_ports(std::string_view list) {
    const std::uint8_t octet = sw_port_list_octet(list);
    std::uint32_t map = 0;
    for (int b = 0; b < 8; ++b)
        if (octet & (0x80 >> b)) map |= 1u << SW_PORT_LIST_PORT[b];
    return map;
}

std::string sw_port_list_of(std::uint32_t map) {
    std::uint8_t octet = 0;
    for (int b = 0; b < 8; ++b)
        if (map >> SW_PORT_LIST_PORT[b] & 1) octet |= std::uint8_t(0x80 >> b);
    // Map bits for ports outside SW_PORT_LIST_PORT are dropped, and the result is always
    // SW_VLAN_LIST_MAX octets with the rest zero.
    return std::string(1, char(octet)) + std::string(SW_VLAN_LIST_MAX - 1, '\0');
}

// List octet 0x80 (ge1) gives member byte 0x01.
std::uint8_t sw_trunk_member_byte(std::string_view list) { return reversed(sw_port_list_octet(list)); }

std::string sw_trunk_member_list(std::uint8_t member) { return std::string(1, char(reversed(member))); }

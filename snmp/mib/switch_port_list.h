// The port lists of qVlanTable and trunkGroupTable as the manager writes and
// reads them. Only the first octet names ports: bit 7 down to bit 0 are ge1
// to ge8 (ge1-ge4 are switch ports 21-24, ge5-ge8 switch ports 17-20); the
// other octets name none and read 0. A trunk's stored member byte has bit k
// for switch port 21 + k: the list's first octet reversed (bits 4-7 are
// stored and name no port).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t SW_VLAN_LIST_MAX = 4;      // the octets a VLAN list carries
constexpr std::size_t SW_TRUNK_LIST_MAX = 256;   // the octets a trunk's member list carries

// The switch port of each bit of the first octet, bit 7 first.
constexpr std::uint8_t SW_PORT_LIST_PORT[8] = {21, 22, 23, 24, 17, 18, 19, 20};

// The list's first octet (0 for an empty list).
std::uint8_t sw_port_list_octet(std::string_view list);
// The switch ports a list names, as a bit map (bit n = switch port n).
std::uint32_t sw_port_list_ports(std::string_view list);
// The four-octet list of a bit map's ports (other ports are not shown).
std::string sw_port_list_of(std::uint32_t map);

// A trunk's member byte from a list, and the one-octet list of a member byte.
std::uint8_t sw_trunk_member_byte(std::string_view list);
std::string sw_trunk_member_list(std::uint8_t member);

// The DHCP binding table operations other switch parts call.
#pragma once

#include <cstdint>

int kpx_dhcp_entry_flush_by_port_vid(std::uint8_t port, std::uint16_t vid);
int kpx_dhcp_entry_flush_by_ip_vid(std::uint32_t ip, std::uint16_t vid);
// The system's own binding: its MAC, the in-band address, the management VLAN.
int kpx_dhcp_vlan_if_entry_add(const std::uint8_t* mac, std::uint32_t ip, std::uint16_t vid);

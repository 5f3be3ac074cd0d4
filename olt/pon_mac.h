// The MAC addresses of the PON ports: the source of every OAM frame sent to
// an ONU and the MPCP address of each port.
#pragma once

#include <cstdint>

constexpr int OLT_PON_PER_DEV = 4;

// 6 bytes per PON port, one row per chip device (the unit has device 0).
extern std::uint8_t pon_mac_addr[1][OLT_PON_PER_DEV * 6];

// 0 with the port's address in out; 2 for a device other than 0 or a port
// above 3 (out untouched).
int olt_pon_mac_get_by_mem(std::uint16_t device, std::uint16_t port, std::uint8_t* out);
// Fills the device's row from the system MAC: port p gets the system MAC
// with its last 16 bits increased by p + 1 (16-bit wrap).
void olt_pon_mac_derive(std::uint16_t device, const std::uint8_t sys_mac[6]);

// The management network interfaces: the in-band interface (eth1.VLAN), the
// out-band interface (eth1.4094) and the default gateway. Addresses are
// host-order IPv4 words.
#pragma once

#include <cstdint>

std::uint32_t kpx_vlan_ip_get();
std::uint32_t kpx_vlan_netmask_get();
// The in-band management VLAN (1 when unset).
int kpx_mng_vlan_get();
// Moves the in-band interface to the VLAN, address and mask (mask 0 keeps the
// stored one) and stores them; 1 for address 0 or VLAN 0, 4093, 4094, else 0.
int kpx_inband_ip_addr(int vid, std::uint32_t addr, std::uint32_t mask);
// A management netmask: contiguous ones, neither 0 nor 255.255.255.255.
bool kpx_netmask_valid(std::uint32_t mask);

std::uint32_t kpx_ip_get();
// The 32 bytes of the host name and the out-band management address.
void getSysHostNameAndIp(char name[32], std::uint32_t* ip);
std::uint32_t kpx_netmask_get();
// Sets the out-band interface (mask 0 keeps the stored one) and stores it;
// 1 for address 0, else 0.
int kpx_outband_ip_addr(std::uint32_t addr, std::uint32_t mask);

std::uint32_t kpx_gateway_get();
// Stores the default gateway; 1 (nothing stored) for 0, else 0.
int kpx_gateway_save(std::uint32_t addr);
// Replaces the host's default route by one through gw (two route commands,
// the address as one argument); the add's result, 0 when it succeeded.
int kpx_default_route_set(std::uint32_t gw);

// Start-up: the default management addresses, stored only.
int kpx_ip_init();

struct bcm_pkt_t;
// Transmits one packet into the switch, one at a time; the SDK's result. The
// caller's name and line are for diagnosis.
int qel_bcm_tx_ex(int unit, bcm_pkt_t* packet, void* cookie, const char* caller, int line);

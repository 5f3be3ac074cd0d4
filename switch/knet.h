// The management network interfaces: the in-band interface (eth1.VLAN), the
// out-band interface (eth1.4094) and the default gateway. Addresses are
// host-order IPv4 words.
#pragma once

#include <cstdint>

#include "osal/rule.h"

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

// ---------------------------------------------------------------- the settings' rules
// An address is a word, first octet high: the saved lines hold none 0.0.0.0; a mask is one of
// the 31 contiguous masks from 128.0.0.0 to 255.255.255.254.
inline constexpr long kMgmtMasks[] = {
    0x80000000, 0xC0000000, 0xE0000000, 0xF0000000, 0xF8000000, 0xFC000000, 0xFE000000, 0xFF000000,
    0xFF800000, 0xFFC00000, 0xFFE00000, 0xFFF00000, 0xFFF80000, 0xFFFC0000, 0xFFFE0000, 0xFFFF0000,
    0xFFFF8000, 0xFFFFC000, 0xFFFFE000, 0xFFFFF000, 0xFFFFF800, 0xFFFFFC00, 0xFFFFFE00, 0xFFFFFF00,
    0xFFFFFF80, 0xFFFFFFC0, 0xFFFFFFE0, 0xFFFFFFF0, 0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFE};
inline constexpr SettingRule kMgmtIpRule{"system ipconfig inband outband ip", 1, 4294967295};
inline constexpr SettingRule kMgmtMaskRule{"system ipconfig inband outband netmask", 0x80000000, 0xFFFFFFFE,
                                           kMgmtMasks};
inline constexpr SettingRule kMgmtGatewayRule{"system ipconfig gateway", 1, 4294967295};
// 4093 and 4094 are the system's own VLANs: refused whatever the state.
inline constexpr SettingRule kMgmtVlanRule{"system ipconfig mgmt-vlan", 1, 4094};

// The management addresses a check runs against: the unit's, or those a replay of the saved
// lines reaches (the start's defaults until each line).
struct MgmtAddresses {
    std::uint32_t inbandIp, inbandMask, outbandIp, outbandMask, gateway;
    int vlan;
};
inline constexpr MgmtAddresses kMgmtDefaults{0xC0A80864, 0xFFFFFF00, 0xC0A80164, 0xFFFFFF00, 0xC0A80801, 1};
MgmtAddresses qelMgmtAddressesGet();

// Whether a host can hold the address on the network of the mask: not 0.0.0.0, the limited
// broadcast, a multicast or a loopback address, nor the network's own broadcast address.
bool qelMgmtHostAddress(std::uint32_t addr, std::uint32_t mask);

// The checks, side-effect free: the rule's values, then the state. An interface's network must
// not hold the other interface's address network, nor its address the gateway; the in-band
// interface needs a management VLAN of its own, and leaves one without member ports (which the
// move destroys) only while no multicast VLAN names it. An address is one a host can hold on its
// network, the gateway one on either network. Mask 0 stands for the stored mask.
RuleResult qelMgmtInbandCheck(const MgmtAddresses& at, long addr, long mask);
RuleResult qelMgmtOutbandCheck(const MgmtAddresses& at, long addr, long mask);
RuleResult qelMgmtInbandCheck(long addr, long mask);
RuleResult qelMgmtOutbandCheck(long addr, long mask);
RuleResult qelMgmtGatewayCheck(const MgmtAddresses& at, long addr);
RuleResult qelMgmtGatewayCheck(long addr);
RuleResult qelMgmtVlanCheck(long vid);
// The entry setters both front ends call: the check, then the interface moved or the gateway
// stored and the default route replaced (Failed when the host refuses it). The address that is
// already set is taken without touching the interface.
RuleResult qelMgmtInbandSet(long addr, long mask);
RuleResult qelMgmtOutbandSet(long addr, long mask);
RuleResult qelMgmtGatewaySet(long addr);
RuleResult qelMgmtVlanSet(long vid);

// Start-up: the default management addresses (kMgmtDefaults), stored only.
int kpx_ip_init();

struct bcm_pkt_t;
// Transmits one packet into the switch, one at a time; the SDK's result. The
// caller's name and line are for diagnosis.
int qel_bcm_tx_ex(int unit, bcm_pkt_t* packet, void* cookie, const char* caller, int line);

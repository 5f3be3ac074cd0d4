// The switch's field processor: the groups every rule lives in, the fixed
// rules of the start-up, the rules that send management traffic and one
// ether type to the CPU, and the table of VLAN translations per PON port
// (carried out by OLT classifier rules; nothing of it is programmed here).
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/switchsdk/bcm.h"

// Group indexes of gSwFpGroup, in creation order.
enum SwFpGroupIndex : int { SW_FP_GROUP_L2 = 0, SW_FP_GROUP_L2_SECOND = 1, SW_FP_GROUP_IP = 2 };
extern bcm_field_group_t gSwFpGroup[3];

// Every entry of the system gets this priority.
constexpr int SW_FP_ENTRY_PRIO = 2;
// Ingress port masks: ports 0-24; the outside ports 2-24.
constexpr std::uint32_t SW_FP_PORTS_ALL = 0x1FFFFFF;
constexpr std::uint32_t SW_FP_PORTS_OUTSIDE = 0x1FFFFFC;

// Management access: slots 0-3 let the source ip/mask, slots 4-7 the source
// mac/mask, reach the in-band address (frames copied to the CPU, not
// switched); 0, or 1 on an SDK failure or a slot of the other kind.
int kpx_fp_add_ip_to_cpu(int slot, std::uint32_t ip, std::uint32_t mask);
int kpx_fp_add_mac_to_cpu(int slot, const std::uint8_t* mac, const std::uint8_t* mask);
// Remove the slot's rule; 0 (also for an empty slot), or 1 and the rule stays.
int kpx_fp_del_ip_to_cpu(int slot);
int kpx_fp_del_mac_to_cpu(int slot);
// The entries of the management-access slots 0-7, 0 for none.
extern bcm_field_entry_t gSwFpMgmtEntry[8];

// Frames for the out-band address on port 2 to the CPU: op 0 remove, 1
// install, 2 re-install only when a rule exists; 1 for ip 0 or op above 2,
// or on an SDK failure.
int kpx_fp_outband_to_cpu(std::uint32_t ip, int op);
extern bcm_field_entry_t gSwFpOutbandEntry;   // -1 none
extern std::uint32_t gSwFpOutbandIp;          // 0 none

// Frames of one ether type to the CPU instead of being switched (on != 0),
// at one rate for all ports, or that rule removed; 0 or the failing SDK
// call's code.
int kpx_fp_ethtype_to_cpu(std::uint16_t type, int on);
extern bcm_field_entry_t gSwFpEthTypeEntry;   // -1 none

// The uplinks' BPDU rules copy to the CPU's protocol queue, each at its
// own port's rate (on != 0), or stop copying; 0, or 1 on an SDK failure
// (every rule as it was).
int kpx_fp_bpdu_to_cpu(int on);

// The fixed ARP rule also drops what it copies to the CPU (on != 0) or
// switches it again (0); 0, or 1 on an SDK failure.
int kpx_fp_arp_drop_set(int on);

// VLAN translations: which OLT classifier rules carry the swap of a customer
// VLAN on which switch ports. Each port keeps its own OLT rule ids.
constexpr int MOD_VLAN_PORTS = 25;
struct ModVlanEntry {
    std::uint8_t valid;         // 1 in use
    std::uint8_t priority;
    std::uint8_t firstAclId[MOD_VLAN_PORTS];    // the rule matching the customer VLAN
    std::uint8_t secondAclId[MOD_VLAN_PORTS];   // the rule matching the new VLAN
    std::uint16_t vid;
    std::uint16_t newVid;
    std::uint32_t portMask;
};
constexpr int MOD_VLAN_ENTRIES = 128;
extern ModVlanEntry ModVlan[MOD_VLAN_ENTRIES];

// 0 and the entry's index; 1 port above 24; 2 the port already translates
// vid; 5 no entry free.
int qelSwModVlan(int port, std::uint16_t vid, std::uint16_t newVid, std::uint8_t priority, int* index);
// The port's OLT rule ids of the entry; 1 index above 127 or port above 24.
int qelSwModVlanOltAclIdSet(int index, int port, std::uint8_t firstAclId, std::uint8_t secondAclId);
// 1 port above 24 or index above 127, else 0.
int qelSwModVlanPortRemove(int index, int port);
// Removes the port's translation of vid (0: all of them) with their OLT
// rules; 0, 1 port above 24, 3 no such translation.
int qelSwNoModVlan(int port, std::uint16_t vid);
// "modified-vlan add" lines of the port; 0, or 1 for a port above 24 or no line.
int qelSwModVlanCfgSave(std::FILE* file, int port);

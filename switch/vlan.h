// The uplink switch's VLANs: the two modes, the VLAN table, per-port PVID,
// priority and accepted frames, the management VLAN.
#pragma once

#include <cstdint>

#include "osal/rule.h"

int kpx_port_untagged_pvid_set(std::uint8_t port, std::uint16_t vid);
int kpx_port_untagged_pvid_get(std::uint8_t port, std::uint16_t* out);
int kpx_port_untagged_pri_set(std::uint8_t port, std::uint8_t priority);
int kpx_port_untagged_pri_get(std::uint8_t port, std::uint8_t* out);
int kpx_port_admit_frame_set(std::uint8_t port, std::uint32_t type);
int kpx_port_admit_frame_get(std::uint8_t port, std::uint32_t* out);
int kpx_vlan_create(std::uint16_t vid, std::uint32_t state);
// vid 1-4094, or 0xFFFF for all VLANs.
int kpx_vlan_destroy(std::uint16_t vid);
// 0 when the VLAN exists, else 1.
int kpx_vlan_exist(std::uint16_t vid);
// mode 2 untagged, 1 tagged (other values tagged without the shortcut).
int kpx_vlan_member_add(std::uint16_t vid, std::uint8_t port, int mode);
int kpx_vlan_member_del(std::uint16_t vid, std::uint8_t port);
// Sets the VLAN mode: 0 transparent, 1 802.1Q; 1 for a mode above 1, else 0.
int kpx_8021Q_vlan_set(std::uint8_t mode);
// Writes the VLAN mode byte; 1 for a null output, else 0.
int kpx_8021Q_vlan_get(std::uint8_t* mode);
int kpx_mng_vlan_save(std::uint16_t vid);
int kpx_vlan_init();

// The VLAN settings of GE port n (1-8) as the `swport` commands take them: the PVID needs the
// 802.1Q mode and a VLAN of the users (4093 and 4094 are the system's); none reaches a trunk
// member. The PVID's entry setter also makes the VLAN and adds the port to it untagged.
inline constexpr SettingRule kSwPortPvidRule{"swport pvid", 1, 4094};
inline constexpr SettingRule kSwPortPriRule{"swport def-pri", 0, 7};
inline constexpr SettingRule kSwPortAdmitRule{"swport admit-frame", 0, 2};  // all, tagged, untagged
RuleResult qelSwPortPvidCheck(int ge, long vid);
RuleResult qelSwPortPvidSet(int ge, long vid);
RuleResult qelSwPortPriCheck(int ge, long priority);
RuleResult qelSwPortPriSet(int ge, long priority);
RuleResult qelSwPortAdmitCheck(int ge, long type);
RuleResult qelSwPortAdmitSet(int ge, long type);
// Taken while the VLAN mode is 802.1Q, else refused: what every VLAN edit needs.
RuleResult qelSwVlanModeCheck();
// Taken for a VLAN of the users, refused for 4093 and 4094.
RuleResult qelSwVlanFreeCheck(long vid);
inline constexpr char kSwVlanModeOff[] =
    " Can not do VLAN configuration while swmode vlan is disable.";
inline constexpr char kSwVlanOfSystem[] =
    " Current VLAN were used by system, can't configure them.";
// A VLAN is deleted (`vlan <vid>` then `delete`, a qVlanTable row destroyed or taken out of
// service) unless the multicast VLAN list names it: it stays until `no multicast-vlan` removes
// it there. The texts take the VLAN id.
inline constexpr char kSwVlanIsMvlan[] = "Vlan %d is in use as a multicast VLAN, remove it by no multicast-vlan first.";
RuleResult qelSwVlanDelCheck(long vid);
RuleResult qelSwVlanDelSet(long vid);
// A multicast VLAN is made on a VLAN with a member port alone (VLAN 1 and the management VLAN need
// none), and its VLAN keeps one: `member del`, a GE port's or a trunk's `vlan del`, a trunk's
// `member del`, a port list and `qinq disable` are refused the last. The checks take the VLAN and
// the ports it loses.
inline constexpr char kSwVlanNoMember[] = "  Error: VLAN has no member port, add one by member add first!\r\n";
inline constexpr char kSwVlanMvlanLastMember[] =
    "Vlan %d is in use as a multicast VLAN, its last member port can't be deleted.";
bool qelSwVlanComesBack(long vid, std::uint32_t members);
RuleResult qelSwVlanMvlanCheck(long vid);
RuleResult qelSwVlanMemberDelCheck(long vid, std::uint32_t ports);
// A VLAN's GE ports (switch ports 17-24) made exactly `members`, `untagged` among them, as a
// port list writes them: the ports it adds join (tagged unless untagged), the ports it leaves out
// go under `member del`'s rules, and a port left out of the untagged ports stays a member,
// tagged. An untagged port must be a member; a trunk member's VLANs are the trunk's, and stay as
// they are. The setter makes the VLAN when it is missing.
inline constexpr char kSwVlanUntaggedNotMember[] = "An untagged port must be a member of the VLAN.";
RuleResult qelSwVlanPortsCheck(long vid, std::uint32_t members, std::uint32_t untagged);
RuleResult qelSwVlanPortsSet(long vid, std::uint32_t members, std::uint32_t untagged);
// The members of a VLAN (`vlan <vid>` then `member add`): over SNMP a port list of up to four
// octets, the first naming ge1-ge8.
inline constexpr SettingRule kSwVlanMemberRule{"vlan member add", 0, 4};
// The VLAN mode (`swmode vlan`): 1 802.1Q, 2 transparent, as the MIB writes it.
inline constexpr SettingRule kSwVlanModeRule{"swmode vlan", 1, 2};

// Trunks of the uplinks: GE index 0-3 is switch port 21-24.
#pragma once

// The first member of trunk t (0 or 1) whose link is up and which is
// enabled; -1 when there is none or t is 2 or more.
int trunkGetMasterPort(int t);
// 1 when GE index i is a member of trunk t, else 0.
int isTrunkGroup(int t, int i);
// The trunk GE index i belongs to; -1 when none.
int trunkGetPortTrunkId(int i);
// 1 when either trunk carries the VLAN.
int isTrunkVlan(int vid);
// For switch ports 21-24 the trunk number 1 or 2 they are a member of; 0
// otherwise.
int isTrunkPort(int port);

#include <cstdint>

#include "osal/rule.h"

#include "platform/switchsdk/bcm.h"

// The operations below take the trunk number n, 1 or 2, and return 0 or 1.
// Member flags: four bytes, GE 1-4.

int kpx_trunk_init();
// 0 when trunk n has members or the switch knows its group, else 1.
int kpx_trunk_exist(int n);
int kpx_trunk_create(int n);
// Removes the switch's group and returns the record to its defaults; the
// former members keep their settings.
int kpx_trunk_destroy(int n);
// Resets each flagged port, gives it the trunk's settings, writes the group
// and tells RSTP of the new members.
int kpx_trunk_member_add(int n, const std::uint8_t* ports);
// Resets each flagged port to stand-alone defaults and writes the group.
int kpx_trunk_member_del(int n, const std::uint8_t* ports);
int kpx_trunk_load_balance_set(int n, int value);

// Attribute setters: store the value and apply it to every member (their
// results ignored); 0.
int kpx_trunk_admit_frame_set(int n, std::uint32_t v);
int kpx_trunk_def_pri_set(int n, std::uint8_t v);
int kpx_trunk_flow_ctrl_set(int n, std::uint8_t v);
int kpx_trunk_learning_set(int n, std::uint8_t v);
int kpx_trunk_pvid_set(int n, std::uint16_t v);
int kpx_trunk_in_rate_set(int n, std::uint32_t v);
int kpx_trunk_eg_rate_set(int n, std::uint32_t v);
int kpx_trunk_auto_nego_set(int n, std::uint8_t v);
// speed 0 = 10, 1 = 100, 2 = 1000 Mbit/s; then auto-negotiation off.
int kpx_trunk_speed_duplex_set(int n, std::uint32_t speed, std::uint32_t duplex);
// kind 1 broadcast, 2 multicast, 3 DLF (else 1); the rate in packets/s.
int kpx_trunk_storm_ctrl_set(int n, int kind, int enable, std::uint32_t rate);
// mode 1 tagged, 2 untagged.
int kpx_trunk_vlan_add(int n, int vid, int mode);
int kpx_trunk_vlan_del(int n, int vid);
// Raises the highest VLAN to vid.
int kpx_trunk_max_vlan_set(int n, int vid);
// From vid up, the highest VLAN becomes the highest one the trunk carries.
int kpx_trunk_max_vlan_update(int n, int vid);

// The link-change callback of the switch's link scan.
void qel_trunk_patch_linkscan(int unit, bcm_port_t port, bcm_port_info_t* info);

// The settings of trunk 1 or 2 as the `trunk` commands take them (applied to every member).
inline constexpr SettingRule kSwTrunkPriRule{"trunk def-pri", 0, 7};
inline constexpr SettingRule kSwTrunkPvidRule{"trunk pvid", 1, 4094};
inline constexpr SettingRule kSwTrunkEgressRateRule{"trunk rate-ctrl egress", 0, 1000000};
inline constexpr SettingRule kSwTrunkIngressRateRule{"trunk rate-ctrl ingress", 0, 1000000};
inline constexpr SettingRule kSwTrunkStormRateRule{"trunk storm-ctrl", 0, 33554431};
// The members (`member add`): over SNMP a port list whose first octet names ge1-ge4.
inline constexpr SettingRule kSwTrunkMemberRule{"trunk member add", 0, 256};

// The uplink switch's MAC address table and port mirroring.
#pragma once

#include <cstdint>
#include <vector>

#include "osal/rule.h"
#include "platform/switchsdk/bcm.h"
#include "switch/swcfg.h"

// The aging time of learned entries, in seconds (`mac-address aging`): the entry setter checks
// the rule, then applies. The raw setter below takes any value (the start-up's default).
inline constexpr SettingRule kSwMacAgingRule{"mac-address aging", 0, 65535};
RuleResult qelSwMacAgingSet(long seconds);
int kpx_l2_dynamic_aging_timer_set(std::uint32_t seconds);
int kpx_l2_dynamic_aging_timer_get(std::uint32_t* out);
// Walks the whole table; a negative callback result stops the walk.
int kpx_l2_addr_get(bcm_l2_traverse_cb callback, void* data);
// Walk callbacks deleting the learned (static) entries of ports 9-24.
int kpx_unicast_dynamic_del(int unit, bcm_l2_addr_t* entry, void* data);
int kpx_unicast_static_del(int unit, bcm_l2_addr_t* entry, void* data);
// Adds a static entry; the port number when it is already there, else the
// SDK result.
int kpx_unicast_static_addr_add(std::uint8_t port, const std::uint8_t* mac, std::uint16_t vid);
int kpx_unicast_static_addr_del_by_port(int unit, const std::uint8_t* mac, std::uint16_t vid);
int kpx_macAddrTable_init();

// The saved list of static entries (swCfg.staticMac), edited by sessions and
// the replay at once. Put: the entry of that address and VLAN moves to the
// port, or a new one is added; Del and Clear remove it or all of them.
void qelSwStaticMacPut(const std::uint8_t* mac, std::uint16_t vlan, std::uint16_t port);
void qelSwStaticMacDel(const std::uint8_t* mac, std::uint16_t vlan);
void qelSwStaticMacListClear();
// A copy of the saved static list, oldest entry first (the order that adding
// them again rebuilds).
std::vector<SwStaticMac> qelSwStaticMacSnapshot();

// A GE port's static addresses (`mac-address static <mac> vlan <vid>`).
inline constexpr SettingRule kSwStaticMacVidRule{"swport mac-address static vlan", 1, 4094};
// Mirroring as the `mirror` commands take it: on or off, the destination (0 none, ge1-ge4) and
// over SNMP the sources' port lists (up to four octets).
inline constexpr SettingRule kSwMirrorAdminRule{"mirror admin", 0, 1};
inline constexpr SettingRule kSwMirrorDestRule{"mirror dest_port", 0, 4};
inline constexpr SettingRule kSwMirrorSourceRule{"mirror source_port", 0, 4};
// The destination needs mirroring on (the command's "... failed!").
RuleResult qelSwMirrorDestCheck(long port);
int kpx_mirror_set(int on);
int kpx_mirror_dest_port_set(int port);
int kpx_mirror_dest_port_get(std::uint8_t* out);
int kpx_mirror_port_set(int port, std::uint32_t direction);
int kpx_mirror_clear();
int kpx_mirror_apply();
int kpx_mirror_init();

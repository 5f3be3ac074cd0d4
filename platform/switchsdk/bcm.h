// The switch SDK's API as the system calls it on unit 0: ports, VLANs, L2
// table and cache, multicast and IGMP snooping, field processor and
// policers, storm control, CoS, mirroring, trunks, link scan, statistics,
// packets (receive, transmit), kernel network interfaces and filters, switch
// controls. Every call takes the unit first and returns 0 or a negative
// SOC_E_* code (platform/switchsdk/sdk.h).
#pragma once

#include <cstdint>

#include "platform/switchsdk/sdk.h"

using bcm_port_t = int;
using bcm_module_t = int;
using bcm_trunk_t = int;
using bcm_vlan_t = std::uint16_t;
using bcm_ip_t = std::uint32_t;
using bcm_l4_port_t = int;
using bcm_ethertype_t = std::uint16_t;
using bcm_mac_t = std::uint8_t[6];
using bcm_field_group_t = int;
using bcm_field_entry_t = int;
using bcm_policer_t = int;

// Port bitmap: bit p of word 0 stands for port p.
struct bcm_pbmp_t {
    std::uint32_t pbits[1];
};
inline void BCM_PBMP_CLEAR(bcm_pbmp_t& p) { p.pbits[0] = 0; }
inline void BCM_PBMP_PORT_ADD(bcm_pbmp_t& p, int port) { p.pbits[0] |= 1u << port; }
inline void BCM_PBMP_PORT_REMOVE(bcm_pbmp_t& p, int port) { p.pbits[0] &= ~(1u << port); }
inline void BCM_PBMP_PORT_SET(bcm_pbmp_t& p, int port) { p.pbits[0] = 1u << port; }
inline bool BCM_PBMP_MEMBER(const bcm_pbmp_t& p, int port) { return p.pbits[0] >> port & 1u; }
inline bool BCM_PBMP_IS_NULL(const bcm_pbmp_t& p) { return p.pbits[0] == 0; }
inline std::uint32_t BCM_PBMP_WORD_GET(const bcm_pbmp_t& p, int) { return p.pbits[0]; }
inline void BCM_PBMP_WORD_SET(bcm_pbmp_t& p, int, std::uint32_t w) { p.pbits[0] = w; }
inline bcm_pbmp_t bcm_pbmp(std::uint32_t w) { return bcm_pbmp_t{{w}}; }

constexpr int BCM_MAX_PORT = SOC_SIM_PORTS;   // ports 0 (CPU) to 28
constexpr bcm_vlan_t BCM_VLAN_DEFAULT = 1;
constexpr bcm_vlan_t BCM_VLAN_MAX = 4095;

// ---- Ports ----

enum : int { BCM_PORT_LINK_STATUS_DOWN = 0, BCM_PORT_LINK_STATUS_UP = 1 };
enum : int { BCM_PORT_DUPLEX_HALF = 0, BCM_PORT_DUPLEX_FULL = 1 };
// Advertisement bits: 10/100 half and full duplex are bits 0-3.
using bcm_port_abil_t = std::uint32_t;
enum : std::uint32_t {
    BCM_PORT_ABIL_10MB_HD = 1u << 0,
    BCM_PORT_ABIL_10MB_FD = 1u << 1,
    BCM_PORT_ABIL_100MB_HD = 1u << 2,
    BCM_PORT_ABIL_100MB_FD = 1u << 3,
    BCM_PORT_ABIL_1000MB_HD = 1u << 4,
    BCM_PORT_ABIL_1000MB_FD = 1u << 5,
    BCM_PORT_ABIL_PAUSE = 1u << 6,
};
// Learning flags: learn into the table, copy new sources to the CPU, forward.
enum : std::uint32_t { BCM_PORT_LEARN_ARL = 1, BCM_PORT_LEARN_CPU = 2, BCM_PORT_LEARN_FWD = 4 };
// Frame admission by tag.
enum : int {
    BCM_PORT_DISCARD_NONE = 0,
    BCM_PORT_DISCARD_ALL = 1,
    BCM_PORT_DISCARD_UNTAG = 2,
    BCM_PORT_DISCARD_TAG = 3,
};
// VLAN membership checks of a port.
enum : std::uint32_t { BCM_PORT_VLAN_MEMBER_INGRESS = 1, BCM_PORT_VLAN_MEMBER_EGRESS = 2 };
// Spanning-tree states.
enum : int {
    BCM_STG_STP_DISABLE = 0,
    BCM_STG_STP_BLOCK = 1,
    BCM_STG_STP_LISTEN = 2,
    BCM_STG_STP_LEARN = 3,
    BCM_STG_STP_FORWARD = 4,
};
enum bcm_port_medium_t : int {
    BCM_PORT_MEDIUM_NONE = 0,
    BCM_PORT_MEDIUM_COPPER = 1,
    BCM_PORT_MEDIUM_FIBER = 2,
};
// Medium configuration: the preferred flag is the record's second word.
struct bcm_phy_config_t {
    int enable;
    int preferred;
    int autoneg_enable;
    bcm_port_abil_t autoneg_advert;
    int force_speed;
    int force_duplex;
    int master;
};
// What the link-scan callback is told about a port.
struct bcm_port_info_t {
    int linkstatus;
    int speed;
    int duplex;
    int enable;
    int autoneg;
};

int bcm_port_enable_set(int unit, bcm_port_t port, int enable);
int bcm_port_enable_get(int unit, bcm_port_t port, int* enable);
int bcm_port_link_status_get(int unit, bcm_port_t port, int* up);
int bcm_port_speed_set(int unit, bcm_port_t port, int mbps);
int bcm_port_speed_get(int unit, bcm_port_t port, int* mbps);
int bcm_port_duplex_set(int unit, bcm_port_t port, int duplex);
int bcm_port_duplex_get(int unit, bcm_port_t port, int* duplex);
int bcm_port_autoneg_set(int unit, bcm_port_t port, int autoneg);
int bcm_port_autoneg_get(int unit, bcm_port_t port, int* autoneg);
int bcm_port_advert_set(int unit, bcm_port_t port, bcm_port_abil_t abil);
int bcm_port_advert_get(int unit, bcm_port_t port, bcm_port_abil_t* abil);
int bcm_port_pause_set(int unit, bcm_port_t port, int pause_tx, int pause_rx);
int bcm_port_pause_get(int unit, bcm_port_t port, int* pause_tx, int* pause_rx);
int bcm_port_jam_set(int unit, bcm_port_t port, int enable);
int bcm_port_jam_get(int unit, bcm_port_t port, int* enable);
int bcm_port_learn_set(int unit, bcm_port_t port, std::uint32_t flags);
int bcm_port_learn_get(int unit, bcm_port_t port, std::uint32_t* flags);
int bcm_port_learn_modify(int unit, bcm_port_t port, std::uint32_t add, std::uint32_t remove);
int bcm_port_frame_max_set(int unit, bcm_port_t port, int size);
int bcm_port_frame_max_get(int unit, bcm_port_t port, int* size);
int bcm_port_rate_egress_set(int unit, bcm_port_t port, std::uint32_t kbits_sec, std::uint32_t kbits_burst);
int bcm_port_rate_egress_get(int unit, bcm_port_t port, std::uint32_t* kbits_sec, std::uint32_t* kbits_burst);
int bcm_port_rate_ingress_set(int unit, bcm_port_t port, std::uint32_t kbits_sec, std::uint32_t kbits_burst);
int bcm_port_rate_ingress_get(int unit, bcm_port_t port, std::uint32_t* kbits_sec, std::uint32_t* kbits_burst);
int bcm_port_egress_set(int unit, bcm_port_t port, bcm_module_t modid, bcm_pbmp_t pbmp);
int bcm_port_egress_get(int unit, bcm_port_t port, bcm_module_t modid, bcm_pbmp_t* pbmp);
int bcm_port_discard_set(int unit, bcm_port_t port, int mode);
int bcm_port_discard_get(int unit, bcm_port_t port, int* mode);
int bcm_port_untagged_vlan_set(int unit, bcm_port_t port, bcm_vlan_t vid);
int bcm_port_untagged_vlan_get(int unit, bcm_port_t port, bcm_vlan_t* vid);
int bcm_port_untagged_priority_set(int unit, bcm_port_t port, int priority);
int bcm_port_untagged_priority_get(int unit, bcm_port_t port, int* priority);
int bcm_port_vlan_member_set(int unit, bcm_port_t port, std::uint32_t flags);
int bcm_port_vlan_member_get(int unit, bcm_port_t port, std::uint32_t* flags);
int bcm_port_tpid_set(int unit, bcm_port_t port, std::uint16_t tpid);
int bcm_port_tpid_get(int unit, bcm_port_t port, std::uint16_t* tpid);
int bcm_port_medium_config_set(int unit, bcm_port_t port, bcm_port_medium_t medium, bcm_phy_config_t* config);
int bcm_port_medium_config_get(int unit, bcm_port_t port, bcm_port_medium_t medium, bcm_phy_config_t* config);
int bcm_port_stp_set(int unit, bcm_port_t port, int state);
int bcm_port_stp_get(int unit, bcm_port_t port, int* state);

// ---- Link scan ----

using bcm_linkscan_handler_t = void (*)(int unit, bcm_port_t port, bcm_port_info_t* info);
// Scans every `us` microseconds; 0 stops scanning.
int bcm_linkscan_enable_set(int unit, int us);
int bcm_linkscan_enable_get(int unit, int* us);
int bcm_linkscan_register(int unit, bcm_linkscan_handler_t handler);
int bcm_linkscan_unregister(int unit, bcm_linkscan_handler_t handler);

// ---- VLANs ----

enum bcm_vlan_mcast_flood_t : int {
    BCM_VLAN_MCAST_FLOOD_ALL = 0,
    BCM_VLAN_MCAST_FLOOD_UNKNOWN = 1,
    BCM_VLAN_MCAST_FLOOD_NONE = 2,
};

int bcm_vlan_init(int unit);
int bcm_vlan_create(int unit, bcm_vlan_t vid);
int bcm_vlan_destroy(int unit, bcm_vlan_t vid);
int bcm_vlan_destroy_all(int unit);
int bcm_vlan_port_add(int unit, bcm_vlan_t vid, bcm_pbmp_t pbmp, bcm_pbmp_t ubmp);
int bcm_vlan_port_remove(int unit, bcm_vlan_t vid, bcm_pbmp_t pbmp);
int bcm_vlan_port_get(int unit, bcm_vlan_t vid, bcm_pbmp_t* pbmp, bcm_pbmp_t* ubmp);
int bcm_vlan_mcast_flood_set(int unit, bcm_vlan_t vid, bcm_vlan_mcast_flood_t mode);
int bcm_vlan_mcast_flood_get(int unit, bcm_vlan_t vid, bcm_vlan_mcast_flood_t* mode);

// ---- L2 table and cache ----

enum : std::uint32_t {
    BCM_L2_DISCARD_DST = 0x4,
    BCM_L2_TRUNK_MEMBER = 0x8,
    BCM_L2_STATIC = 0x20,
    BCM_L2_MCAST = 0x100,
};
struct bcm_l2_addr_t {
    std::uint32_t flags;
    bcm_mac_t mac;
    bcm_vlan_t vid;
    bcm_port_t port;
    bcm_module_t modid;
    bcm_trunk_t tgid;
};
using bcm_l2_traverse_cb = int (*)(int unit, bcm_l2_addr_t* info, void* user_data);

void bcm_l2_addr_t_init(bcm_l2_addr_t* addr, const bcm_mac_t mac, bcm_vlan_t vid);
int bcm_l2_init(int unit);
int bcm_l2_age_timer_set(int unit, int age_seconds);
int bcm_l2_age_timer_get(int unit, int* age_seconds);
int bcm_l2_addr_add(int unit, bcm_l2_addr_t* addr);
int bcm_l2_addr_get(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_l2_addr_t* addr);
int bcm_l2_addr_delete(int unit, const bcm_mac_t mac, bcm_vlan_t vid);
// Calls cb for every entry (learned, static, multicast); a negative result
// of cb stops the walk and is returned.
int bcm_l2_traverse(int unit, bcm_l2_traverse_cb cb, void* user_data);

// Cache entry flags: copy to the CPU; the frame is a BPDU (not switched);
// the frame's priority becomes prio, which is also the CPU queue of a frame
// the entry copies to the CPU.
enum : std::uint32_t {
    BCM_L2_CACHE_CPU = 0x1,
    BCM_L2_CACHE_DISCARD = 0x2,
    BCM_L2_CACHE_SETPRI = 0x4,
    BCM_L2_CACHE_BPDU = 0x10,
};
constexpr int BCM_L2_CACHE_SIZE = 32;
struct bcm_l2_cache_addr_t {
    std::uint32_t flags;
    bcm_mac_t mac;
    bcm_mac_t mac_mask;
    bcm_vlan_t vlan;
    bcm_vlan_t vlan_mask;
    bcm_port_t src_port;
    bcm_port_t src_port_mask;
    bcm_port_t dest_port;
    int prio;
};
void bcm_l2_cache_addr_t_init(bcm_l2_cache_addr_t* addr);
// index -1 takes the first free entry; the index used comes back in *index_used.
int bcm_l2_cache_set(int unit, int index, bcm_l2_cache_addr_t* addr, int* index_used);
int bcm_l2_cache_get(int unit, int index, bcm_l2_cache_addr_t* addr);
int bcm_l2_cache_delete(int unit, int index);
int bcm_l2_cache_delete_all(int unit);

// ---- Multicast and IGMP snooping ----

// Results of bcm_mcast_join besides errors: entry created, port added.
enum : int { BCM_MCAST_JOIN_ADDED = 1, BCM_MCAST_JOIN_UPDATED = 2 };
struct bcm_mcast_addr_t {
    bcm_mac_t mac;
    bcm_vlan_t vid;
    int cos_dst;
    bcm_pbmp_t pbmp;
    bcm_pbmp_t ubmp;
    std::uint32_t l2mc_index;
    std::uint32_t flags;
};
void bcm_mcast_addr_t_init(bcm_mcast_addr_t* mcaddr, const bcm_mac_t mac, bcm_vlan_t vid);
// Adds a port to the group (mac, vid), creating it with the VLAN's router
// ports (those of 01:00:5E:00:00:02) when it is new; hands the router ports
// back in *allrouter_pbmp when given.
int bcm_mcast_join(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_port_t port,
                   bcm_mcast_addr_t* mcaddr, bcm_pbmp_t* allrouter_pbmp);
int bcm_mcast_leave(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_port_t port);
int bcm_mcast_addr_add(int unit, bcm_mcast_addr_t* mcaddr);
int bcm_mcast_addr_remove(int unit, const bcm_mac_t mac, bcm_vlan_t vid);
int bcm_mcast_port_add(int unit, bcm_mcast_addr_t* mcaddr);
int bcm_mcast_port_remove(int unit, bcm_mcast_addr_t* mcaddr);
int bcm_mcast_port_get(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_mcast_addr_t* mcaddr);
int bcm_igmp_snooping_init(int unit);
int bcm_igmp_snooping_enable_set(int unit, int enable);
int bcm_igmp_snooping_enable_get(int unit, int* enable);

// ---- Switch controls (the SDK's control numbers) ----

enum bcm_switch_control_t : int {
    bcmSwitchDhcpPktToCpu = 95,
    bcmSwitchDhcpPktDrop = 96,
    bcmSwitchV4ResvdMcPktToCpu = 99,
    bcmSwitchV4ResvdMcPktDrop = 100,
    bcmSwitchIgmpReportLeaveDrop = 106,
    bcmSwitch__Count = 128,
};
int bcm_switch_control_set(int unit, bcm_switch_control_t type, int arg);
int bcm_switch_control_get(int unit, bcm_switch_control_t type, int* arg);

// ---- Field processor and policers ----

enum bcm_field_qualify_t : int {
    bcmFieldQualifySrcMac = 6,
    bcmFieldQualifyDstMac = 7,
    bcmFieldQualifySrcIp = 9,
    bcmFieldQualifyDstIp = 10,
    bcmFieldQualifyInPorts = 13,
    bcmFieldQualifyOuterVlanId = 18,
    bcmFieldQualifyL4SrcPort = 27,
    bcmFieldQualifyL4DstPort = 28,
    bcmFieldQualifyEtherType = 29,
    bcmFieldQualifyIpProtocol = 30,
    bcmFieldQualifyDSCP = 31,
    bcmFieldQualifyTos = 32,
    bcmFieldQualifyCount = 64,
};
enum bcm_field_action_t : int {
    bcmFieldActionCosQCpuNew = 2,   // param0: the CPU queue of the frame's copy
    bcmFieldActionPrioPktNew = 10,
    bcmFieldActionCopyToCpu = 23,
    bcmFieldActionDrop = 39,
    bcmFieldActionGpCopyToCpu = 139,
};
struct bcm_field_qset_t {
    std::uint32_t w[2];
};
void bcm_field_qset_t_init(bcm_field_qset_t* qset);
inline void BCM_FIELD_QSET_ADD(bcm_field_qset_t& q, bcm_field_qualify_t f) { q.w[f / 32] |= 1u << (f % 32); }
inline bool BCM_FIELD_QSET_TEST(const bcm_field_qset_t& q, bcm_field_qualify_t f) { return q.w[f / 32] >> (f % 32) & 1u; }
constexpr int BCM_FIELD_GROUP_ENTRIES = 256;   // entries one group holds

int bcm_field_init(int unit);
int bcm_field_group_create(int unit, bcm_field_qset_t qset, int pri, bcm_field_group_t* group);
int bcm_field_group_destroy(int unit, bcm_field_group_t group);
int bcm_field_entry_create(int unit, bcm_field_group_t group, bcm_field_entry_t* entry);
int bcm_field_entry_destroy(int unit, bcm_field_entry_t entry);
int bcm_field_entry_install(int unit, bcm_field_entry_t entry);
int bcm_field_entry_remove(int unit, bcm_field_entry_t entry);
int bcm_field_entry_prio_set(int unit, bcm_field_entry_t entry, int prio);
int bcm_field_entry_prio_get(int unit, bcm_field_entry_t entry, int* prio);
int bcm_field_action_add(int unit, bcm_field_entry_t entry, bcm_field_action_t action,
                         std::uint32_t param0, std::uint32_t param1);
int bcm_field_action_delete(int unit, bcm_field_entry_t entry, bcm_field_action_t action,
                            std::uint32_t param0, std::uint32_t param1);
// Puts an installed entry's changed actions into effect.
int bcm_field_entry_reinstall(int unit, bcm_field_entry_t entry);
int bcm_field_qualify_InPorts(int unit, bcm_field_entry_t entry, bcm_pbmp_t data, bcm_pbmp_t mask);
int bcm_field_qualify_SrcMac(int unit, bcm_field_entry_t entry, const bcm_mac_t data, const bcm_mac_t mask);
int bcm_field_qualify_DstMac(int unit, bcm_field_entry_t entry, const bcm_mac_t data, const bcm_mac_t mask);
int bcm_field_qualify_SrcIp(int unit, bcm_field_entry_t entry, bcm_ip_t data, bcm_ip_t mask);
int bcm_field_qualify_DstIp(int unit, bcm_field_entry_t entry, bcm_ip_t data, bcm_ip_t mask);
int bcm_field_qualify_L4SrcPort(int unit, bcm_field_entry_t entry, bcm_l4_port_t data, bcm_l4_port_t mask);
int bcm_field_qualify_L4DstPort(int unit, bcm_field_entry_t entry, bcm_l4_port_t data, bcm_l4_port_t mask);
int bcm_field_qualify_EtherType(int unit, bcm_field_entry_t entry, std::uint16_t data, std::uint16_t mask);
int bcm_field_qualify_IpProtocol(int unit, bcm_field_entry_t entry, std::uint8_t data, std::uint8_t mask);
int bcm_field_qualify_DSCP(int unit, bcm_field_entry_t entry, std::uint8_t data, std::uint8_t mask);
int bcm_field_qualify_Tos(int unit, bcm_field_entry_t entry, std::uint8_t data, std::uint8_t mask);
int bcm_field_qualify_OuterVlanId(int unit, bcm_field_entry_t entry, bcm_vlan_t data, bcm_vlan_t mask);

enum bcm_policer_mode_t : int { bcmPolicerModeSrTcm = 1, bcmPolicerModeCommitted = 2, bcmPolicerModeTrTcm = 3 };
struct bcm_policer_config_t {
    std::uint32_t flags;
    bcm_policer_mode_t mode;
    std::uint32_t ckbits_sec;
    std::uint32_t ckbits_burst;
    std::uint32_t pkbits_sec;
    std::uint32_t pkbits_burst;
};
void bcm_policer_config_t_init(bcm_policer_config_t* config);
int bcm_policer_create(int unit, bcm_policer_config_t* config, bcm_policer_t* policer_id);
int bcm_policer_destroy(int unit, bcm_policer_t policer_id);
int bcm_field_entry_policer_attach(int unit, bcm_field_entry_t entry, int level, bcm_policer_t policer_id);

// ---- Storm control (packets per second; flags say which kinds are on) ----

enum : int { BCM_RATE_DLF = 1, BCM_RATE_MCAST = 2, BCM_RATE_BCAST = 4 };
int bcm_rate_bcast_set(int unit, int pps, int flags, bcm_port_t port);
int bcm_rate_bcast_get(int unit, int* pps, int* flags, bcm_port_t port);
int bcm_rate_mcast_set(int unit, int pps, int flags, bcm_port_t port);
int bcm_rate_mcast_get(int unit, int* pps, int* flags, bcm_port_t port);
int bcm_rate_dlfbc_set(int unit, int pps, int flags, bcm_port_t port);
int bcm_rate_dlfbc_get(int unit, int* pps, int* flags, bcm_port_t port);

// ---- CoS queues ----

int bcm_cosq_init(int unit);
int bcm_cosq_config_set(int unit, int numq);
int bcm_cosq_config_get(int unit, int* numq);

// ---- Mirroring ----

enum : int { BCM_MIRROR_DISABLE = 0, BCM_MIRROR_L2 = 1 };
enum : std::uint32_t { BCM_MIRROR_PORT_ENABLE = 1, BCM_MIRROR_PORT_INGRESS = 2, BCM_MIRROR_PORT_EGRESS = 4 };
int bcm_mirror_init(int unit);
int bcm_mirror_mode_set(int unit, int mode);
int bcm_mirror_mode_get(int unit, int* mode);
// Mirrors port's traffic (the flags' directions) to dest_port.
int bcm_mirror_port_set(int unit, bcm_port_t port, bcm_module_t dest_mod, bcm_port_t dest_port, std::uint32_t flags);
int bcm_mirror_ingress_set(int unit, bcm_port_t port, int enable);
int bcm_mirror_ingress_get(int unit, bcm_port_t port, int* enable);
int bcm_mirror_egress_set(int unit, bcm_port_t port, int enable);
int bcm_mirror_egress_get(int unit, bcm_port_t port, int* enable);

// ---- Trunks ----

constexpr int BCM_TRUNK_MAX_PORTCNT = 8;
// Port-selection criteria: which addresses pick a member.
enum : int {
    BCM_TRUNK_PSC_SRCMAC = 1,
    BCM_TRUNK_PSC_DSTMAC = 2,
    BCM_TRUNK_PSC_SRCDSTMAC = 3,
    BCM_TRUNK_PSC_SRCIP = 4,
    BCM_TRUNK_PSC_DSTIP = 5,
    BCM_TRUNK_PSC_SRCDSTIP = 6,
};
struct bcm_trunk_chip_info_t {
    int trunk_group_count;
    int trunk_id_min;
    int trunk_id_max;
    int trunk_ports_max;
};
struct bcm_trunk_add_info_t {
    std::uint32_t flags;
    int num_ports;
    int psc;
    int dlf_index;
    int mc_index;
    int ipmc_index;
    bcm_port_t tp[BCM_TRUNK_MAX_PORTCNT];
    bcm_module_t tm[BCM_TRUNK_MAX_PORTCNT];
};
void bcm_trunk_chip_info_t_init(bcm_trunk_chip_info_t* info);
void bcm_trunk_add_info_t_init(bcm_trunk_add_info_t* info);
int bcm_trunk_init(int unit);
int bcm_trunk_chip_info_get(int unit, bcm_trunk_chip_info_t* info);
int bcm_trunk_create_id(int unit, bcm_trunk_t tid);
int bcm_trunk_destroy(int unit, bcm_trunk_t tid);
int bcm_trunk_set(int unit, bcm_trunk_t tid, bcm_trunk_add_info_t* info);
int bcm_trunk_get(int unit, bcm_trunk_t tid, bcm_trunk_add_info_t* info);

// ---- Statistics (counter ids of the SDK) ----

enum bcm_stat_val_t : int {
    snmpIfInOctets = 0,
    snmpIfInUcastPkts = 1,
    snmpIfInNUcastPkts = 2,
    snmpIfInDiscards = 3,
    snmpIfInErrors = 4,
    snmpIfInUnknownProtos = 5,
    snmpIfOutOctets = 6,
    snmpIfOutUcastPkts = 7,
    snmpIfOutNUcastPkts = 8,
    snmpIfOutDiscards = 9,
    snmpIfOutErrors = 10,
    snmpIfOutQLen = 11,
    snmpEtherStatsDropEvents = 21,
    snmpEtherStatsMulticastPkts = 22,
    snmpEtherStatsBroadcastPkts = 23,
    snmpEtherStatsUndersizePkts = 24,
    snmpEtherStatsFragments = 25,
    snmpEtherStatsPkts64Octets = 26,
    snmpEtherStatsPkts65to127Octets = 27,
    snmpEtherStatsPkts128to255Octets = 28,
    snmpEtherStatsPkts256to511Octets = 29,
    snmpEtherStatsPkts512to1023Octets = 30,
    snmpEtherStatsPkts1024to1518Octets = 31,
    snmpEtherStatsOversizePkts = 32,
    snmpEtherRxOversizePkts = 33,
    snmpEtherTxOversizePkts = 34,
    snmpEtherStatsJabbers = 35,
    snmpEtherStatsOctets = 36,
    snmpEtherStatsPkts = 37,
    snmpEtherStatsCollisions = 38,
    snmpEtherStatsCRCAlignErrors = 39,
    snmpEtherStatsTXNoErrors = 40,
    snmpEtherStatsRXNoErrors = 41,
    snmpIfInBroadcastPkts = 74,
    snmpIfInMulticastPkts = 75,
    snmpIfOutBroadcastPkts = 76,
    snmpIfOutMulticastPkts = 77,
    snmpValCount = 80,
};
int bcm_stat_init(int unit);
int bcm_stat_sync(int unit);
int bcm_stat_clear(int unit, bcm_port_t port);
int bcm_stat_get(int unit, bcm_port_t port, bcm_stat_val_t type, std::uint64_t* value);
int bcm_stat_get32(int unit, bcm_port_t port, bcm_stat_val_t type, std::uint32_t* value);

// ---- Packets ----

struct bcm_pkt_blk_t {
    std::uint8_t* data;
    int len;
};
// Packet flags: the data carries no VLAN tag (on transmit: insert _vtag
// where the port is tagged); received on a trunk; transmit CRC handling.
enum : std::uint32_t {
    BCM_PKT_F_NO_VTAG = 0x4,
    BCM_PKT_F_TRUNK = 0x8,
    BCM_TX_CRC_ALLOC = 0x10,
    BCM_TX_CRC_REGEN = 0x20,
    BCM_TX_CRC_APPEND = BCM_TX_CRC_ALLOC | BCM_TX_CRC_REGEN,
    BCM_TX_ETHER = 0x200,
};
struct bcm_pkt_t {
    bcm_pkt_blk_t* pkt_data;   // the data blocks (one after bcm_pkt_alloc)
    std::uint8_t blk_count;
    int unit;
    std::uint32_t flags;
    bcm_pbmp_t tx_pbmp;        // transmit: the ports; none switches as from the CPU
    bcm_pbmp_t tx_upbmp;       // transmit: the ports that send untagged
    bcm_pbmp_t tx_l3pbmp;
    int pkt_len;               // receive: the frame's length with its FCS
    int tot_len;
    bcm_port_t rx_port;        // receive port; top bit (0x80) set on a trunk member
    bcm_port_t src_port;
    bcm_trunk_t src_trunk;
    int rx_untagged;           // the frame came in without a VLAN tag
    bcm_vlan_t vlan;
    bcm_vlan_t inner_vlan;
    std::uint8_t cos;
    std::uint8_t prio_int;
    std::uint8_t _vtag[4];     // the VLAN tag (TPID, control) of the packet
    bcm_pkt_blk_t _pkt_data;
};
constexpr std::uint32_t BCM_RX_TRUNK_PORT_BIT = 0x80;
inline void BCM_PKT_TX_LEN_SET(bcm_pkt_t* pkt, int len) { pkt->pkt_data[0].len = len; }

int bcm_pkt_alloc(int unit, int size, std::uint32_t flags, bcm_pkt_t** pkt);
int bcm_pkt_free(int unit, bcm_pkt_t* pkt);
// Sends the packet out of its tx_pbmp (whatever their STP state), or, with
// no port, switches it as a frame from the CPU.
int bcm_tx(int unit, bcm_pkt_t* pkt, void* cookie);

// Receive: the configuration of bcm_rx_start and the callback chain.
enum bcm_rx_t : int {
    BCM_RX_INVALID = 0,
    BCM_RX_NOT_HANDLED = 1,
    BCM_RX_HANDLED = 2,
    BCM_RX_HANDLED_OWNED = 3,
};
constexpr int BCM_RX_CHANNELS = 4;
// CPU queues. A frame copied to the CPU goes to queue 0 unless the L2 cache
// entry (BCM_L2_CACHE_SETPRI) or a field rule (bcmFieldActionCosQCpuNew)
// that sends it there names another; its bcm_pkt_t cos is that queue. The
// receive thread serves the highest queue with packets first.
constexpr int BCM_RX_COS = 8;
constexpr int BCM_RX_COS_ALL = -1;
constexpr std::uint32_t BCM_RCO_F_ALL_COS = 0x40000000;
struct bcm_rx_chan_cfg_t {
    int chains;
    int rate_pps;
    std::uint32_t cos_bmp;
};
struct bcm_rx_cfg_t {
    int pkt_size;
    int pkts_per_chain;
    int global_pps;            // all-CoS rate to the CPU, 0 for no limit
    int max_burst;
    bcm_rx_chan_cfg_t chan_cfg[BCM_RX_CHANNELS];
    void* rx_alloc;
    void* rx_free;
    std::uint32_t flags;
};
using bcm_rx_cb_f = bcm_rx_t (*)(int unit, bcm_pkt_t* pkt, void* cookie);
void bcm_rx_cfg_init(bcm_rx_cfg_t* cfg);
int bcm_rx_start(int unit, bcm_rx_cfg_t* cfg);
int bcm_rx_stop(int unit, bcm_rx_cfg_t* cfg);
// Bitmap of the DMA channels receiving (0 when receive is stopped).
int bcm_rx_channels_running(int unit, std::uint32_t* channels);
int bcm_rx_active(int unit);
// Callbacks run in the receive thread, highest priority first, until one
// returns BCM_RX_HANDLED.
int bcm_rx_register(int unit, const char* name, bcm_rx_cb_f callback, std::uint8_t priority,
                    void* cookie, std::uint32_t flags);
int bcm_rx_unregister(int unit, bcm_rx_cb_f callback, std::uint8_t priority);
// Rate (packets/s) and burst of one CPU queue, or of every queue with
// BCM_RX_COS_ALL; 0 is no limit. A packet passes its queue's rate, then the
// all-queue rate of bcm_rx_start (global_pps, max_burst).
int bcm_rx_cos_rate_set(int unit, int cos, int pps);
int bcm_rx_cos_rate_get(int unit, int cos, int* pps);
int bcm_rx_cos_burst_set(int unit, int cos, int burst);
int bcm_rx_cos_burst_get(int unit, int cos, int* burst);

// ---- Kernel network interfaces and filters ----

enum : int { BCM_KNET_NETIF_T_TX_CPU_INGRESS = 1, BCM_KNET_NETIF_T_TX_LOCAL_PORT = 2 };
struct bcm_knet_netif_t {
    int id;
    int type;
    std::uint32_t flags;
    bcm_mac_t mac_addr;
    bcm_vlan_t vlan;
    bcm_port_t port;
    char name[16];
};
enum : int { BCM_KNET_FILTER_T_RX_PKT = 1 };
enum : int { BCM_KNET_DEST_T_NULL = 0, BCM_KNET_DEST_T_NETIF = 1, BCM_KNET_DEST_T_BCM_RX_API = 2 };
enum : std::uint32_t { BCM_KNET_FILTER_F_STRIP_TAG = 1 };
enum : std::uint32_t { BCM_KNET_FILTER_M_RAW = 1 };
constexpr int BCM_KNET_FILTER_SIZE_MAX = 256;
struct bcm_knet_filter_t {
    int id;
    int type;
    std::uint32_t flags;
    int priority;              // 0 is tried first
    int dest_type;
    int dest_id;
    int mirror_type;           // a copy elsewhere (BCM_KNET_DEST_T_BCM_RX_API: to user space too)
    int mirror_id;
    char desc[32];
    std::uint32_t match_flags;
    int raw_size;
    std::uint8_t m_raw_data[BCM_KNET_FILTER_SIZE_MAX];
    std::uint8_t m_raw_mask[BCM_KNET_FILTER_SIZE_MAX];
};
void bcm_knet_netif_t_init(bcm_knet_netif_t* netif);
void bcm_knet_filter_t_init(bcm_knet_filter_t* filter);
int bcm_knet_netif_create(int unit, bcm_knet_netif_t* netif);
int bcm_knet_netif_destroy(int unit, int netif_id);
int bcm_knet_filter_create(int unit, bcm_knet_filter_t* filter);
int bcm_knet_filter_destroy(int unit, int filter_id);

// ---- DMA and PHY internals ----

// Aborts the transmit DMA channel.
int soc_dma_rom_tx_abort(int unit);
// Aborts a DMA channel and empties its descriptor queue; returns the number
// of descriptors removed.
int soc_dma_abort_channel_total(int unit, int channel);
bool soc_port_valid(int unit, bcm_port_t port);
// External PHY driver of a port: its register write and bus address.
struct soc_phy_ctrl_t {
    int (*write)(int unit, std::uint32_t phy_addr, std::uint8_t reg, std::uint16_t value);
    std::uint32_t phy_addr;
};
// The port's external PHY driver, nullptr when it has none.
const soc_phy_ctrl_t* soc_ext_phy_ctrl(int unit, bcm_port_t port);

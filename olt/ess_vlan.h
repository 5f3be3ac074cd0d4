// VLAN services of the service layer: each LLID's VLAN mode and PVID (also
// kept on the host in the VLAN mode list), VLAN ranges in the PON VLAN-mode
// table, NNI VLAN types, and the numbered VLAN operation and cross-connect
// rules with their host copies in two index lists.
#pragma once

#include <cstdint>
#include <mutex>

#include "osal/list.h"

struct EssDevIndexList;

struct EssVlanModeEntry {
    CsListNode node;
    std::uint16_t device, port, llid;
    std::uint16_t mode, pvid, flag;
};

struct EssVlanOpCfg {
    std::uint16_t port;       // PON port 0-3
    std::uint16_t llid;       // 0-127, or 0xFFFF: a general rule for every LLID
    std::uint16_t type;       // QinQ 1-8, translation 33-40
    std::uint16_t firstVid, secondVid;
    std::uint16_t etherType;
    std::uint16_t matchByte;  // its low byte is matched
    std::uint16_t newVid;
    std::uint16_t priority;   // 0-7, or 0xFFFF to keep
    std::uint32_t rule_id;
};

struct EssVlanCrossCfg {
    std::uint16_t src_port;   // PON port 0-3
    std::uint16_t src_llid;   // 0-127 or 0xFFFF
    std::uint16_t dst_port;   // uplink port 4-7
    std::uint16_t top_vlan;   // 1-4094
    std::uint16_t innerVlan;  // 0: none
    std::uint32_t rule_id;
};

// The VLAN operation list and the cross-connect list; made by ess_vlan_init.
extern EssDevIndexList ess_vlan_op_list;
extern EssDevIndexList ess_vlan_cross_list;

constexpr std::uint32_t ESS_VLAN_RULE_FIRST = 0xFFFFFFFFu;

// The VLAN mode list.
int ess_vlan_mode_list_init();
int ess_vlan_mode_add(const EssVlanModeEntry* entry);
int ess_vlan_mode_get(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                      EssVlanModeEntry* out);
void ess_vlan_mode_list_destroy();

// The two rule lists (the list operations with the record fixed).
void ess_vlan_op_list_init();
int ess_vlan_op_list_add_device(std::uint16_t device);
int ess_vlan_op_list_remove_device(std::uint16_t device);
int ess_vlan_op_add_into_list(std::uint16_t device, EssVlanOpCfg* cfg, std::uint32_t first,
                              std::uint32_t last);
int ess_vlan_op_del_from_list(std::uint16_t device, std::uint32_t ruleId);
int ess_vlan_op_get_from_list(std::uint16_t device, std::uint32_t ruleId, EssVlanOpCfg* out);
int ess_vlan_op_getnext_from_list(std::uint16_t device, std::uint32_t ruleId, EssVlanOpCfg* out);
void ess_vlan_cross_list_init();
int ess_vlan_cross_list_add_device(std::uint16_t device);
int ess_vlan_cross_list_remove_device(std::uint16_t device);
int ess_vlan_cross_add_into_list(std::uint16_t device, std::uint16_t zone, EssVlanCrossCfg* cfg,
                                 std::uint32_t first, std::uint32_t last);
int ess_vlan_cross_del_from_list(std::uint16_t device, std::uint32_t ruleId);
int ess_vlan_cross_get_from_list(std::uint16_t device, std::uint32_t ruleId,
                                 EssVlanCrossCfg* out, std::uint16_t* zone);
int ess_vlan_cross_getnext_from_list(std::uint16_t device, std::uint32_t ruleId,
                                     EssVlanCrossCfg* out);

// An LLID's VLAN mode (0-3), PVID (1-4094) and flag.
// Held across every write of a PON's LLID ingress records: a read, change
// and write back of the whole record, or a write of its traffic enables.
std::mutex& ess_llid_ingress_mutex(std::uint16_t port);
int ess_vlan_llid_mode_set(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                           std::uint16_t mode, std::uint16_t pvid, std::uint16_t flag);
int ess_vlan_llid_mode_get(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                           std::uint16_t* mode, std::uint16_t* pvid, std::uint16_t* flag);

// VLAN ranges of an LLID's domain entries; -1 on a chip failure.
int ess_vlan_llid_range_set(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                            std::uint32_t domain, std::uint16_t start, std::uint16_t end,
                            std::uint8_t p2p, std::uint8_t untag);
int ess_vlan_llid_range_get(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                            std::uint32_t domain, std::uint16_t* start, std::uint16_t* end,
                            std::uint8_t* p2p, std::uint8_t* untag);
int ess_vlan_llid_range_clr(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                            std::uint32_t domain);
// A VLAN's type (0-4) in the NNI VLAN table.
int ess_vlan_type_set(std::uint16_t device, std::uint16_t vlan, std::uint8_t type);
int ess_vlan_type_get(std::uint16_t device, std::uint16_t vlan, std::uint8_t* type);

// Numbered rules: the add fills in the rule id; 3 when a delete finds no
// such rule; get gives the rule after `ruleId` (the first for
// ESS_VLAN_RULE_FIRST), 3 at the end. The flushes delete every rule whose
// selected fields equal the template's (selector 0: all) and give 0.
int ess_vlan_op_qinq_add(std::uint16_t device, EssVlanOpCfg* cfg);
int ess_vlan_op_trans_add(std::uint16_t device, EssVlanOpCfg* cfg);
int ess_vlan_op_del(std::uint16_t device, std::uint32_t ruleId);
int ess_vlan_op_get(std::uint16_t device, std::uint32_t ruleId, EssVlanOpCfg* out);
int ess_vlan_op_flush(std::uint16_t device, std::uint32_t selector, const EssVlanOpCfg* tmpl);
int ess_vlan_cross_add(std::uint16_t device, EssVlanCrossCfg* cfg);
int ess_vlan_cross_del(std::uint16_t device, std::uint32_t ruleId);
int ess_vlan_cross_get(std::uint16_t device, std::uint32_t ruleId, EssVlanCrossCfg* out);
int ess_vlan_cross_flush(std::uint16_t device, std::uint32_t selector,
                         const EssVlanCrossCfg* tmpl);

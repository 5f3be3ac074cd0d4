// Classification rules of the service layer: the rule record that the OLT
// ACL slots, packet filters and QinQ rules keep, and the operations on the
// chip's rules.
#pragma once

#include <cstdint>

// Unset selectors and actions.
constexpr std::uint8_t ESS_CLS_UNSET = 255;
constexpr std::uint16_t ESS_CLS_DSCP_REMARK_UNSET = 256;

struct EssClsRule {
    std::uint16_t bind_port;  // chip port 0-7
    std::uint16_t bind_llid;  // 0xFFFF: a port rule
    std::uint8_t direction;   // 0 upstream, 1 downstream
    std::uint8_t precedence;
    std::uint8_t macSel;      // 0 destination, 1 source, 2 both
    std::uint8_t dstMac[6];
    std::uint8_t srcMac[6];
    std::uint8_t tagCount;
    std::uint8_t vidSel;
    std::uint8_t vidFlags[2];
    std::uint16_t vidHigh, vidLow;
    std::uint8_t dot1pSel;
    std::uint8_t dot1pHigh, dot1pLow;
    std::uint8_t etherTypeUnset;
    std::uint16_t etherType;
    std::uint8_t dscpUnset;
    std::uint8_t dscp;        // TOS-byte form
    std::uint8_t protoUnset;
    std::uint8_t proto;
    std::uint8_t extra1, extra2;
    std::uint8_t ipSel;       // 0 destination, 1 source
    std::uint8_t ipHigh[16], ipLow[16];
    std::uint8_t extra3;
    std::uint8_t l4Sel;
    std::uint16_t dstPortHigh, dstPortLow;
    std::uint16_t srcPortHigh, srcPortLow;
    std::uint8_t extra4;
    std::uint8_t cos;
    std::uint8_t dot1pRemark;
    std::uint16_t dscpRemark;
    std::uint8_t forward;     // below 11 an action, 254 deny
    std::uint16_t forwardTarget;
    std::uint8_t rateUnset;
    std::uint32_t cir, pir;   // kbit/s
    std::uint32_t cbs, pbs;   // kilobytes
    std::uint8_t topVlanOp, innerVlanOp;  // 1 push, 2 pop, 3 swap
    std::uint16_t set_vlan_id;
    std::uint32_t entry;      // the rule's index once installed
};

struct EssDevIndexList;

// The host copies of installed rules (rule index = list index) and the QoS
// flow numbers of metered rules; made by ess_qos_init.
extern EssDevIndexList ess_qos_cls_list;
extern EssDevIndexList ess_qos_flow_list;

constexpr std::uint32_t ESS_CLS_FIRST = 0xFFFFFFFFu;  // ess_cls_get: the first rule
constexpr std::uint16_t ESS_QOS_FLOW_MIN = 1;
constexpr std::uint16_t ESS_QOS_FLOW_MAX = 2047;

// Installs the rule; its index goes into `rule->entry`. 0; 2 bad arguments
// or fields that cannot coexist; -1 no free entry, ether-type id or flow;
// else the failing chip request's result.
int ess_cls_add(std::uint16_t device, EssClsRule* rule);
// 0; 3 no such index; else the failing request's or list's result.
int ess_cls_del(std::uint16_t device, std::uint32_t index);
// The rule after `index` in the order rules were added (the first for
// ESS_CLS_FIRST); 3 at the end.
int ess_cls_get(std::uint16_t device, std::uint32_t index, EssClsRule* out);
// Removes every classification rule of the device from the chip.
int ess_cls_flush_all(std::uint16_t device);
int ess_cls_flush_port(std::uint16_t device, std::uint16_t port);
int ess_cls_flush_llid(std::uint16_t device, std::uint16_t port, std::uint16_t llid);

int ess_qos_cls_add(std::uint16_t device, EssClsRule* rule, std::uint32_t first,
                    std::uint32_t last);
int ess_qos_cls_get(std::uint16_t device, std::uint32_t index, EssClsRule* out);
int ess_qos_cls_get_next(std::uint16_t device, std::uint32_t index, EssClsRule* out);
int ess_qos_cls_del(std::uint16_t device, std::uint32_t index);
int ess_qos_flow_add(std::uint16_t device, std::uint16_t* flow, std::uint32_t first,
                     std::uint32_t last);
int ess_qos_flow_del(std::uint16_t device, std::uint16_t flow);

// A rate in kbit/s as the chip's (timer, delta); not for a rate of 0.
void ess_te_calc_parameter(std::uint32_t rate, std::uint32_t* delta, std::uint16_t* timer);

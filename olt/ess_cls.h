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

// Removes every classification rule of the device from the chip.
int ess_cls_flush_all(std::uint16_t device);
int ess_cls_del(std::uint16_t device, std::uint32_t index);

// Field entries built step by step, shared by the field rules and the ACLs.
#pragma once

#include <cstdint>

#include "platform/switchsdk/bcm.h"

// One entry built step by step: each call runs only while every step before
// it succeeded; finish() adds priority 2 and installs. Any failure destroys
// what was built, so no half-built entry stays in the switch.
class SwFpEntry {
public:
    // Created in group, or in fallback when group refuses it (-1: none).
    explicit SwFpEntry(bcm_field_group_t group, bcm_field_group_t fallback = -1);
    SwFpEntry& inPorts(std::uint32_t ports);
    SwFpEntry& srcMac(const std::uint8_t* mac, const std::uint8_t* mask);
    SwFpEntry& dstMac(const std::uint8_t* mac, const std::uint8_t* mask);
    SwFpEntry& srcIp(std::uint32_t ip, std::uint32_t mask);
    SwFpEntry& dstIp(std::uint32_t ip, std::uint32_t mask);
    SwFpEntry& l4SrcPort(int port);
    SwFpEntry& l4DstPort(int port);
    SwFpEntry& etherType(std::uint16_t type);
    SwFpEntry& ipProtocol(std::uint8_t proto);
    SwFpEntry& dscp(std::uint8_t value);
    SwFpEntry& tos(std::uint8_t value);
    SwFpEntry& outerVlan(std::uint16_t vid);
    SwFpEntry& action(bcm_field_action_t action, std::uint32_t param = 0);
    SwFpEntry& policer(bcm_policer_t policer);
    // Priority and install: 0 with the entry id in *entry, or the first
    // failing call's code (the entry destroyed).
    int finish(bcm_field_entry_t* entry);
    // The group the entry was created in.
    bcm_field_group_t group() const { return group_; }

private:
    template <class F>
    SwFpEntry& step(F f);
    int rc_ = 0;
    bcm_field_entry_t id_ = -1;
    bcm_field_group_t group_ = -1;
};

// The GE ports' settings under their rules: the checks both front ends ask and the entry setters
// they call (see osal/rule.h). The texts are the ones the `swport` commands print.
#include "osal/rule.h"
#include "switch/iptv.h"
#include "switch/knet.h"
#include "switch/port.h"
#include "switch/storm.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"

namespace {

constexpr char kConfigureError[] = "Configure error ...";
constexpr char kBadValue[] = "Bad value...";

// Which GE ports a setting reaches.
enum class Takes { Uplinks, UplinksNotTrunk, AnyNotTrunk };

// Uplinks takes ge1-ge4, trunk members included; UplinksNotTrunk takes ge1-ge4 outside a trunk;
// AnyNotTrunk takes ge1-ge8 outside a trunk. The position is checked first, so ge5 reports
// kSwPortNotHere even when it is in a trunk.
RuleResult port_state(int ge, Takes takes) {
    if (takes != Takes::AnyNotTrunk && ge > 4) return rule_state(kSwPortNotHere);
    if (takes != Takes::Uplinks && isTrunkPort(qelSwPortOfGe(ge)))
        return rule_state(kSwPortInTrunk);
    return kRuleTaken;
}

struct AttrRule {
    int attr;
    const SettingRule* rule;
    Takes takes;
};
// Speed, duplex and auto-negotiation are absent from this table, so qelSwPortAttrCheck refuses
// them with the bad-value text; they have their own setters below.
constexpr AttrRule kAttrs[] = {
    {SW_PORT_ENABLE, &kSwPortAdminRule, Takes::Uplinks},
    {SW_PORT_FLOWCTRL, &kSwPortFlowCtrlRule, Takes::UplinksNotTrunk},
    {SW_PORT_LEARNING, &kSwPortLearningRule, Takes::AnyNotTrunk},
    {SW_PORT_EGRESS_RATE, &kSwPortEgressRateRule, Takes::AnyNotTrunk},
    {SW_PORT_INGRESS_RATE, &kSwPortIngressRateRule, Takes::AnyNotTrunk},
};

const AttrRule* attr_rule(int attr) {
    for (const AttrRule& a : kAttrs)
        if (a.attr == attr) return &a;
    return nullptr;
}

bool ge_ok(int ge) { return qelSwPortOfGe(ge) != 0; }

// A GE port's value: the port, the rule's range, then the ports the setting reaches.
RuleResult port_check(int ge, const SettingRule& rule, long value, Takes takes) {
    // Checks in order: an unknown GE number and the rule's range give range results, and the
    // port's reach gives a state result.
    if (!ge_ok(ge)) return rule_range(kBadValue);
    if (RuleResult r = rule.check(value, kBadValue); !r.taken()) return r;
    return port_state(ge, takes);
}

}  // namespace

RuleResult qelSwPortAttrCheck(int ge, int attr, long value) {
    const AttrRule* a = attr_rule(attr);
    if (!a) return rule_range(kBadValue);
    return port_check(ge, *a->rule, value, a->takes);
}

RuleResult qelSwPortAttrSet(int ge, int attr, long value) {
    if (RuleResult r = qelSwPortAttrCheck(ge, attr, value); !r.taken()) return r;
    if (kpx_port_ctrl_set(qelSwPortOfGe(ge), attr, std::uint32_t(value)) != 0)
        return rule_failed(kConfigureError);
    return kRuleTaken;
}

// After SW_PORT_SPEED 1000 the port records autoneg 0 and speed 2, so this reports 2, not auto. A
// GE number outside 1-8 reads port 0's configuration.
long qelSwPortSpeedOf(int ge) {
    const SwPortCfg& p = swCfg.port[qelSwPortOfGe(ge)];
    return p.autoneg || p.speed > 2 ? kSwPortSpeedAuto : long(p.speed);
}

RuleResult qelSwPortSpeedCheck(int ge, long speed) {
    // Auto-negotiation reaches ge1-ge8, while a fixed speed reaches only ge1-ge4; both refuse
    // trunk members.
    return port_check(ge, kSwPortSpeedRule, speed,
                      speed == kSwPortSpeedAuto ? Takes::AnyNotTrunk : Takes::UplinksNotTrunk);
}

RuleResult qelSwPortSpeedSet(int ge, long speed) {
    if (RuleResult r = qelSwPortSpeedCheck(ge, speed); !r.taken()) return r;
    static constexpr std::uint32_t kMbits[] = {10, 100, 1000};
    const int port = qelSwPortOfGe(ge);
    // The check limits speed to 0-3, with 3 handled separately, so kMbits is indexed 0-2 only.
    // Auto goes through SW_PORT_AUTONEG 1, which re-advertises 10/100 after a 1000 setting.
    const int rc = speed == kSwPortSpeedAuto ? kpx_port_ctrl_set(port, SW_PORT_AUTONEG, 1)
                                             : kpx_port_ctrl_set(port, SW_PORT_SPEED, kMbits[speed]);
    return rc == 0 ? kRuleTaken : rule_failed(kConfigureError);
}

RuleResult qelSwPortDuplexCheck(int ge, long duplex, long speed) {
    if (RuleResult r = port_check(ge, kSwPortDuplexRule, duplex, Takes::UplinksNotTrunk); !r.taken())
        return r;
    // The range and the port are checked before the speed, so a bad port reports that first.
    return speed == kSwPortSpeedAuto ? rule_state(kSwPortDuplexAuto) : kRuleTaken;
}

// At 1000 Mbit/s the port keeps full duplex: taken, nothing applied.
RuleResult qelSwPortDuplexSet(int ge, long duplex) {
    // A bad GE number is treated as auto here, but port_check refuses it with the bad-value text
    // before the speed matters.
    const long speed = ge_ok(ge) ? qelSwPortSpeedOf(ge) : kSwPortSpeedAuto;
    if (RuleResult r = qelSwPortDuplexCheck(ge, duplex, speed); !r.taken()) return r;
    if (speed == 2) return kRuleTaken;
    if (kpx_port_ctrl_set(qelSwPortOfGe(ge), SW_PORT_DUPLEX, std::uint32_t(duplex)) != 0)
        return rule_failed(kConfigureError);
    return kRuleTaken;
}

RuleResult qelSwVlanModeCheck() {
    std::uint8_t mode = 0;
    // A failing read counts as 802.1Q mode off, the same as any mode other than 1.
    return kpx_8021Q_vlan_get(&mode) == 0 && mode == 1 ? kRuleTaken : rule_state(kSwVlanModeOff);
}

RuleResult qelSwVlanFreeCheck(long vid) {
    // VLANs 4093 and 4094 are refused with the kSwVlanOfSystem text.
    return vid == 4093 || vid == 4094 ? rule_state(kSwVlanOfSystem) : kRuleTaken;
}

RuleResult qelSwVlanDelCheck(long vid) {
    // A VLAN listed by qelMulvlanListed cannot be deleted; out-of-range ids pass this check.
    return vid >= 1 && vid <= 4094 && qelMulvlanListed(std::uint16_t(vid)) ? rule_state(kSwVlanIsMvlan) : kRuleTaken;
}

RuleResult qelSwVlanDelSet(long vid) {
    if (RuleResult r = qelSwVlanDelCheck(vid); !r.taken()) return r;
    return kpx_vlan_destroy(std::uint16_t(vid)) == 0 ? kRuleTaken : rule_failed("Delete vlan %d failed!\r\n");
}

bool qelSwVlanComesBack(long vid, std::uint32_t members) {
    // True for VLAN 1, the management VLAN, or any member among the PON and GE ports.
    return vid == 1 || vid == kpx_mng_vlan_get() || (members & (SW_MASK_PON | SW_MASK_GE)) != 0;
}

RuleResult qelSwVlanMvlanCheck(long vid) {
    // Applies only to a VLAN in range and not yet listed: its stored members must satisfy
    // qelSwVlanComesBack.
    if (vid < 1 || vid > 4094 || qelMulvlanListed(std::uint16_t(vid))) return kRuleTaken;
    return qelSwVlanComesBack(vid, swCfg.vlan.entry[vid - 1].member) ? kRuleTaken : rule_state(kSwVlanNoMember);
}

RuleResult qelSwVlanMemberDelCheck(long vid, std::uint32_t ports) {
    // For a listed VLAN, removing ports must leave qelSwVlanComesBack true.
    if (vid < 1 || vid > 4094 || !qelMulvlanListed(std::uint16_t(vid))) return kRuleTaken;
    return qelSwVlanComesBack(vid, swCfg.vlan.entry[vid - 1].member & ~ports) ? kRuleTaken
                                                                              : rule_state(kSwVlanMvlanLastMember);
}

// Checks in order: the masks are limited to the PON and GE ports, then the VLAN mode, the system
// VLANs, untagged being a subset of members, trunk members and the multicast VLAN's last member.
RuleResult qelSwVlanPortsCheck(long vid, std::uint32_t members, std::uint32_t untagged) {
    constexpr std::uint32_t kGe = SW_MASK_PON | SW_MASK_GE;
    if (vid < 1 || vid > 4094 || (members | untagged) & ~kGe) return rule_range(kBadValue);
    if (RuleResult r = qelSwVlanModeCheck(); !r.taken()) return r;
    if (RuleResult r = qelSwVlanFreeCheck(vid); !r.taken()) return r;
    if (untagged & ~members) return rule_state(kSwVlanUntaggedNotMember);
    const SwVlanEntry& e = swCfg.vlan.entry[vid - 1];
    // A VLAN whose state is 0 counts as having no members. Example: stored members {21,22} and new
    // members {21} give changed {22}, and {22} is passed on as the removed ports.
    const std::uint32_t member = e.state ? e.member : 0, tagless = e.state ? e.untagged : 0;
    const std::uint32_t changed = ((member ^ members) | (tagless ^ untagged)) & kGe;
    for (int port = 17; port <= 24; ++port)
        if (changed >> port & 1 && isTrunkPort(port)) return rule_state(kSwPortInTrunk);
    return qelSwVlanMemberDelCheck(vid, member & ~members & kGe);
}

RuleResult qelSwVlanPortsSet(long vid, std::uint32_t members, std::uint32_t untagged) {
    if (RuleResult r = qelSwVlanPortsCheck(vid, members, untagged); !r.taken()) return r;
    const auto v = std::uint16_t(vid);
    // kpx_vlan_exist returning nonzero leads to creating the VLAN.
    if (kpx_vlan_exist(v) != 0 && kpx_vlan_create(v, 1) != 0) return rule_failed("Create VlanId Fail...");
    const std::uint32_t before = swCfg.vlan.entry[vid - 1].member;
    for (int port = 17; port <= 24; ++port) {
        const std::uint32_t bit = 1u << port;
        const auto p = std::uint8_t(port);
        int rc = 0;
        // Member ports are added with 2 when untagged and 1 when tagged; former members not in the
        // new set are removed. The first failure stops the loop, and earlier ports stay changed.
        if (members & bit)
            rc = kpx_vlan_member_add(v, p, untagged & bit ? 2 : 1);
        else if (before & bit)
            rc = kpx_vlan_member_del(v, p);
        if (rc != 0) return rule_failed("Configure Error...");
    }
    return kRuleTaken;
}

RuleResult qelSwPortPvidCheck(int ge, long vid) {
    if (!ge_ok(ge)) return rule_range(kBadValue);
    if (RuleResult r = kSwPortPvidRule.check(vid, kBadValue); !r.taken()) return r;
    if (RuleResult r = qelSwVlanModeCheck(); !r.taken()) return r;
    if (RuleResult r = qelSwVlanFreeCheck(vid); !r.taken()) return r;
    return port_state(ge, Takes::AnyNotTrunk);
}

// Steps in order: the PVID, then creating the VLAN if needed, then adding the port as an untagged
// member (2). A failure in a later step leaves the PVID already set.
RuleResult qelSwPortPvidSet(int ge, long vid) {
    if (RuleResult r = qelSwPortPvidCheck(ge, vid); !r.taken()) return r;
    const auto port = std::uint8_t(qelSwPortOfGe(ge));
    const auto v = std::uint16_t(vid);
    if (kpx_port_untagged_pvid_set(port, v) != 0) return rule_failed("Configure PVID error...");
    if (kpx_vlan_exist(v) != 0 && kpx_vlan_create(v, 1) != 0)
        return rule_failed("Create VLAN error...");
    if (kpx_vlan_member_add(v, port, 2) != 0) return rule_failed("Add VLAN to port error...");
    return kRuleTaken;
}

RuleResult qelSwPortPriCheck(int ge, long priority) {
    return port_check(ge, kSwPortPriRule, priority, Takes::AnyNotTrunk);
}

RuleResult qelSwPortPriSet(int ge, long priority) {
    if (RuleResult r = qelSwPortPriCheck(ge, priority); !r.taken()) return r;
    if (kpx_port_untagged_pri_set(std::uint8_t(qelSwPortOfGe(ge)), std::uint8_t(priority)) != 0)
        return rule_failed(" %Configure error.");
    return kRuleTaken;
}

RuleResult qelSwPortAdmitCheck(int ge, long type) {
    return port_check(ge, kSwPortAdmitRule, type, Takes::AnyNotTrunk);
}

RuleResult qelSwPortAdmitSet(int ge, long type) {
    if (RuleResult r = qelSwPortAdmitCheck(ge, type); !r.taken()) return r;
    if (kpx_port_admit_frame_set(std::uint8_t(qelSwPortOfGe(ge)), std::uint32_t(type)) != 0)
        return rule_failed("Configure Error...");
    return kRuleTaken;
}

RuleResult qelSwStormAdminSet(int ge, int kind, long on) {
    // Storm settings check only the GE number, kind 1-3 and the value; trunk members and ge5-ge8
    // are accepted, since no port_state check is made.
    if (!ge_ok(ge) || kind < 1 || kind > 3) return rule_range(kBadValue);
    if (RuleResult r = kSwStormAdminRule.check(on, kBadValue); !r.taken()) return r;
    if (kpx_storm_control_admin(qelSwPortOfGe(ge), kind, int(on), 1) != 0)
        return rule_failed("Configurate storm control admin error......");
    return kRuleTaken;
}

RuleResult qelSwStormRateSet(int ge, int kind, long rate) {
    if (!ge_ok(ge) || kind < 1 || kind > 3) return rule_range(kBadValue);
    if (RuleResult r = kSwStormRateRule.check(rate, kBadValue); !r.taken()) return r;
    if (kpx_storm_control_set(qelSwPortOfGe(ge), kind, std::uint32_t(rate), 1) != 0)
        return rule_failed("Configurate storm control rate error......");
    return kRuleTaken;
}

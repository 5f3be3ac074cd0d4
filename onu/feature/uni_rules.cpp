// The UNI settings' checks and entry setters.
#include "onu/feature/uni_rules.h"

#include <string>

#include "onu/core/oam_record.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "osal/parse.h"

namespace {

// This is the refusal text of every check in this file, whether it is a range or a state refusal.
constexpr const char* kBadValue = "Bad value...";

// The entry setters use this to answer ONU_RSP_BAD_VALUE for a refused check without sending
// anything to the ONU.
bool refused(const RuleResult& r) { return !r.taken(); }

// A UNI state the CTC ONU keeps in one byte, within its rule.
using UniStateOp = std::uint8_t (*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t);
std::uint8_t state_set(const SettingRule& rule, UniStateOp op, std::uint8_t slot, std::uint8_t pon,
                       std::uint8_t onu, std::uint8_t uni, long state) {
    // A value the rule does not take is answered ONU_RSP_BAD_VALUE before `op` runs, so the
    // narrowing to std::uint8_t only sees values within the rule, 1-2 or 0-1 here.
    if (!rule.takes(state)) return ONU_RSP_BAD_VALUE;
    return op(slot, pon, onu, uni, std::uint8_t(state));
}

}  // namespace

RuleResult qelUniMacAgeCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long seconds) {
    // The range follows the ONU's form: 0-286 s for a vendor-extension ONU and 0-4294967295 s
    // otherwise. For example, 300 s is refused for a vendor-extension ONU and taken for a CTC one.
    const SettingRule& rule = qelOnuFeatVendor(slot, pon, onu) ? kUniBridgeAgeRule : kUniMacAgingRule;
    return rule.check(seconds, kBadValue);
}

RuleResult qelUniStormCheck(long type, long rate) {
    if (!kUniStormTypeRule.takes(type)) return rule_range(kBadValue);
    // Type 0 switches storm control off and skips the threshold, so any rate passes with it. Types
    // 1-7 need a rate of 8-16777215; for example, type 1 with rate 4 is refused.
    return type == 0 ? kRuleTaken : kUniStormRateRule.check(rate, kBadValue);
}

RuleResult qelUniPolicingCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, bool on, long rate) {
    // Only a CTC ONU needs the switch and the rate to agree (on with a nonzero rate, off with 0);
    // a vendor-extension ONU takes any pair. For example, on with rate 0 on a CTC ONU gives a
    // state refusal.
    return on == (rate != 0) || qelOnuFeatVendor(slot, pon, onu) ? kRuleTaken : rule_state(kBadValue);
}

RuleResult qelUniQosCheck(bool egress, long rate, long mode) {
    // The rate rule (0-100000) is the same in both directions, while the mode rule follows the
    // direction: 0-1 for egress and 1-4 for ingress.
    if (!kOnuQosRateRule.takes(rate)) return rule_range(kBadValue);
    return (egress ? kUniQosScheduleRule : kUniQosTrafficRule).check(mode, kBadValue);
}

RuleResult qelUniQosModeCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, bool egress,
                              long mode) {
    if (qelOnuFeatVendor(slot, pon, onu))
        return (egress ? kUniQosScheduleRule : kUniQosTrafficRule).check(mode, kBadValue);
    // A CTC ONU keeps no scheduling or traffic type, so only the value it reads back passes: 0 for
    // egress and 4 for ingress.
    return mode == (egress ? kUniQosWeightedFair : kUniQosTrafficAll) ? kRuleTaken
                                                                      : rule_range(kBadValue);
}

RuleResult qelUniPolicingSwitchCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     long on) {
    if (!kUniPolicingRule.takes(on)) return rule_range(kBadValue);
    // A vendor-extension ONU's limit is always on, so only 1 passes there; a CTC ONU takes either
    // 0 or 1.
    return on == 1 || !qelOnuFeatVendor(slot, pon, onu) ? kRuleTaken : rule_range(kBadValue);
}

RuleResult qelUniMcTagCheck(long mode, std::span<const UniMcRule> rules) {
    // A mode below 0 or above switch is refused. Keep and strip ignore `rules`, whereas switch
    // needs 1 to ONU_MC_RULES_SET_MAX rules, each with both VLANs in 1-65535.
    if (mode < 0 || mode > ONU_MC_TAG_SWITCH) return rule_range(kBadValue);
    if (mode != ONU_MC_TAG_SWITCH) return kRuleTaken;
    if (rules.empty() || rules.size() > ONU_MC_RULES_SET_MAX) return rule_range(kBadValue);
    for (const UniMcRule& r : rules)
        if (!kUniMcTagRule.takes(r.vlan) || !kUniMcTagRule.takes(r.to)) return rule_range(kBadValue);
    return kRuleTaken;
}

RuleResult qelUniMcVlansCheck(long operation, std::span<const std::uint16_t> vlans) {
    // The operation must lie between ONU_MC_VLAN_ADD and ONU_MC_VLAN_CLEAR, and the list may hold
    // at most ONU_MC_VLAN_MAX VLANs, each 1-4094. An empty list passes for every operation.
    if (operation < ONU_MC_VLAN_ADD || operation > ONU_MC_VLAN_CLEAR || vlans.size() > ONU_MC_VLAN_MAX)
        return rule_range(kBadValue);
    for (std::uint16_t v : vlans)
        if (!kUniMcVlanRule.takes(v)) return rule_range(kBadValue);
    return kRuleTaken;
}

RuleResult qelOnuIgmpModeCheck(long mode) {
    // Only the three named modes pass; values between them are refused.
    return mode == ONU_IGMP_SNOOPING || mode == ONU_IGMP_CONTROLLABLE || mode == ONU_IGMP_PASS_THROUGH
               ? kRuleTaken
               : rule_range(kBadValue);
}

RuleResult qelUniInfoCheck(std::string_view text) {
    // The length counts the view's bytes against 0-63.
    if (!kUniDescriptionRule.takes(long(text.size()))) return rule_range(kBadValue);
    // Replayed inside quotes: no quote and no control character.
    return qelCfgTextValid(text) ? kRuleTaken : rule_range(kBadValue);
}

std::uint8_t qelUniInfoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                           std::string_view text) {
    if (refused(qelUniInfoCheck(text))) return ONU_RSP_BAD_VALUE;
    // std::string makes a terminated copy, because the view need not end in a null; the temporary
    // lives until the setter returns.
    return qelOnuUniInfoSet(slot, pon, onu, uni, std::string(text).c_str());
}

std::uint8_t qelUniAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                            long state) {
    return state_set(kUniAdminRule, qelOnuUniAdminSet, slot, pon, onu, uni, state);
}

std::uint8_t qelUniAutoNegoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                               long state) {
    return state_set(kUniAutoNegoRule, qelOnuUniAutoNegoSet, slot, pon, onu, uni, state);
}

std::uint8_t qelUniFlowCtrlSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                               long state) {
    return state_set(kUniFlowCtrlRule, qelOnuUniFlowCtrlSet, slot, pon, onu, uni, state);
}

std::uint8_t qelUniCtcAgingSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                               long seconds) {
    // The range is checked by the ONU's form, so a vendor-extension ONU's value above 286 is
    // refused, but the value is always sent as the CTC aging time.
    if (refused(qelUniMacAgeCheck(slot, pon, onu, seconds))) return ONU_RSP_BAD_VALUE;
    return qelOnuUniAgingTimeSet(slot, pon, onu, uni, std::uint32_t(seconds));
}

std::uint8_t qelUniStormSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                            long type, long rate) {
    if (refused(qelUniStormCheck(type, rate))) return ONU_RSP_BAD_VALUE;
    // The switch byte is 1 for any nonzero type and 0 for type 0. The type and the rate go last,
    // and with type 0 the rate is sent as given.
    return qelOnuUniStormCtrlSet(slot, pon, onu, uni, type != 0 ? 1 : 0, 0, 0, std::uint8_t(type),
                                 std::uint32_t(rate));
}

std::uint8_t qelUniMcGroupsSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                               long groups) {
    if (!kUniMcGroupsRule.takes(groups)) return ONU_RSP_BAD_VALUE;
    // The rule's range of 0-255 fits the byte.
    return qelOnuUniMaxMulticastGroupSet(slot, pon, onu, uni, std::uint8_t(groups));
}

std::uint8_t qelUniMcTagSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                            long mode, std::span<const UniMcRule> rules) {
    if (refused(qelUniMcTagCheck(mode, rules))) return ONU_RSP_BAD_VALUE;
    // The array has room for the most rules and starts zeroed. Only switch copies rules, so keep
    // and strip send a count of 0, and the check keeps n within the array.
    std::uint16_t pairs[ONU_MC_RULES_SET_MAX][2] = {};
    const std::size_t n = mode == ONU_MC_TAG_SWITCH ? rules.size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        pairs[i][0] = rules[i].vlan;
        pairs[i][1] = rules[i].to;
    }
    return qelOnuUniMulticastTagModeSet(slot, pon, onu, uni, std::uint8_t(mode), std::uint8_t(n), pairs);
}

std::uint8_t qelUniQosSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                          bool egress, long rate, long mode) {
    // Only the rate and mode are checked, not the ONU's form, so a CTC ONU's refusal comes back as
    // its answer.
    if (refused(qelUniQosCheck(egress, rate, mode))) return ONU_RSP_BAD_VALUE;
    return egress ? qelOnuTkPortQosEgressShappingSet(slot, pon, onu, uni, std::uint32_t(rate),
                                                     std::uint8_t(mode))
                  : qelOnuTkPortQosIngressPolicingSet(slot, pon, onu, uni, std::uint32_t(rate),
                                                      std::uint8_t(mode));
}

std::uint8_t qelUniStatMonitorSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                                  std::uint8_t state, long period) {
    // Only the period is checked here; the state goes as given to qelOnuFeatStatMonitorSet, which
    // picks the ONU's form.
    if (!kUniStatPeriodRule.takes(period)) return ONU_RSP_BAD_VALUE;
    return qelOnuFeatStatMonitorSet(slot, pon, onu, uni, state, std::uint32_t(period));
}

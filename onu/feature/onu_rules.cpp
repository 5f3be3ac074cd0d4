// The ONU-wide settings' checks and entry setters (see the rules in onu_rules.h).
#include "onu/feature/onu_rules.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "onu/vendor/tk.h"
#include "osal/parse.h"

namespace {

// Maps an answer code to the text the commands print; a code past the end of ONU_RSP_STRING reads
// as ONU_RSP_ERROR's text, so any code gets an entry of the table.
const char* answer_text(std::uint8_t rc) {
    return ONU_RSP_STRING[rc < std::size(ONU_RSP_STRING) ? rc : std::uint8_t(ONU_RSP_ERROR)];
}
// The ONU's answers the commands print for a bad value and an ONU without the feature.
constexpr char kBadValue[] = "Bad value...";
// Given as a state refusal once a value is in range but the ONU lacks the setting: no CATV output
// for `catv`, or a CTC ONU for `rstp`.
constexpr char kNotSupport[] = "Not support...";

// Returns the first refusal in list order, or kRuleTaken when every check takes its value. Each
// check in the list runs before the call, because the list is built first, so the order only picks
// which refusal is reported. For example, an address with IP 0 and CVLAN 5000 reports the IP
// rule's refusal.
RuleResult first(std::initializer_list<RuleResult> checks) {
    for (const RuleResult& r : checks)
        if (!r.taken()) return r;
    return kRuleTaken;
}

// Every range refusal built here carries "Bad value...".
RuleResult range(const SettingRule& rule, long v) { return rule.check(v, kBadValue); }

// A text of the rule's length whose characters a saved line can carry.
RuleResult text(const SettingRule& rule, const char* t) {
    // A null text is refused in the same way as one that is too long.
    if (t == nullptr) return rule_range(kBadValue);
    // strnlen stops one past the rule's maximum, so a longer text measures max+1 and the rule
    // refuses it. For example, with kOnuDescriptionRule (0-63) a 100-character text measures 64.
    const std::size_t n = strnlen(t, std::size_t(rule.max) + 1);
    // The length is checked first, then exactly those n characters go through qelCfgTextValid; a
    // failure of either gives "Bad value...".
    return rule.takes(long(n)) && qelCfgTextValid({t, n}) ? kRuleTaken : rule_range(kBadValue);
}

// What the ONU answered, as the commands print it.
RuleResult answered(std::uint8_t rc) { return rc == ONU_RSP_OK ? kRuleTaken : rule_failed(answer_text(rc)); }

}  // namespace

// ---------------------------------------------------------------- checks
RuleResult qelOnuMngAddrCheck(const OnuMngAddr& a) {
    // The IP rule starts at 1, so IP 0 is refused here, while the mask and the gateway may be 0.
    // The fields are checked in this order: IP, mask, gateway, CVLAN, SVLAN, priority.
    return first({range(kOnuMngIpRule, long(a.ip)), range(kOnuMngRouteRule, long(a.mask)),
                  range(kOnuMngRouteRule, long(a.gateway)), range(kOnuMngVlanRule, a.cvlan),
                  range(kOnuMngVlanRule, a.svlan), range(kOnuMngPriorityRule, a.priority)});
}

RuleResult qelOnuDescriptionCheck(const char* t) { return text(kOnuDescriptionRule, t); }

RuleResult qelOnuCatvCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long on) {
    // The range comes first, so a value such as 5 gets "Bad value..." even on an ONU without CATV.
    // Only a value in range asks qelOnuCatvNum, and a count of 0 gives "Not support...".
    if (RuleResult r = range(kOnuCatvRule, on); !r.taken()) return r;
    return qelOnuCatvNum(slot, pon, onu) == 0 ? rule_state(kNotSupport) : kRuleTaken;
}

RuleResult qelOnuIsolateCheck(long isolation) { return range(kOnuIsolateRule, isolation); }

RuleResult qelOnuRstpCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long state) {
    // Only 0 and 2, the rule's listed values, pass the range. After that, the ONU must take the
    // vendor extension.
    if (RuleResult r = range(kOnuRstpRule, state); !r.taken()) return r;
    return qelOnuFeatVendor(slot, pon, onu) ? kRuleTaken : rule_state(kNotSupport);
}

RuleResult qelOnuSnmpPortsCheck(long trap_port, long agent_port, const char* read_community,
                                const char* write_community) {
    // A community's saved line quotes it: no quote, no control character.
    auto community = [](const char* t) {
        // A community is refused when it is null, longer than ONU_COMMUNITY_MAX, or holds
        // characters that qelCfgTextValid refuses; the trap port, agent port, read community and
        // write community are reported in that order.
        return t && std::strlen(t) <= ONU_COMMUNITY_MAX && qelCfgTextValid(t)
                   ? kRuleTaken
                   : rule_range(kBadValue);
    };
    return first({range(kOnuSnmpPortRule, trap_port), range(kOnuSnmpPortRule, agent_port),
                  community(read_community), community(write_community)});
}

RuleResult qelOnuMultiLlidCheck(long count) { return range(kOnuMultiLlidRule, count); }

RuleResult qelOnuPonStatCheck(long state, long period) {
    // These are the CTC monitoring values, which have no SettingRule of their own. The period rule
    // (1-4294967295) follows any valid state, so a period of 0 is refused even when switching
    // monitoring off.
    constexpr long kOff = 1, kOn = 2;
    if (state != kOff && state != kOn) return rule_range(kBadValue);
    return range(kOnuPonStatPeriodRule, period);
}

RuleResult qelOnuAlarmThresholdCheck(bool port, long raise, long clear) {
    // `port` picks the unsigned rule (0-4294967295) for UNI and POTS ports and the signed one
    // otherwise; both thresholds share it. For example, a raise of -1 is refused for a port and
    // taken for the device.
    const SettingRule& rule = port ? kOnuPortAlarmThresholdRule : kOnuAlarmThresholdRule;
    return first({range(rule, raise), range(rule, clear)});
}

// ---------------------------------------------------------------- entry setters
RuleResult qelOnuMngAddrRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const OnuMngAddr& a) {
    // Each entry setter stops at its own check and never reaches the ONU with a refused value.
    // After that, `answered` turns any answer but ONU_RSP_OK into a Failed result that carries the
    // ONU's text.
    if (RuleResult r = qelOnuMngAddrCheck(a); !r.taken()) return r;
    return answered(qelOnuMngIpSet(slot, pon, onu, a.ip, a.mask, a.gateway, a.cvlan, a.svlan, a.priority));
}

RuleResult qelOnuDescriptionRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const char* t) {
    if (RuleResult r = qelOnuDescriptionCheck(t); !r.taken()) return r;
    return answered(qelOnuInfoSet(slot, pon, onu, t));
}

RuleResult qelOnuCatvRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long on) {
    if (RuleResult r = qelOnuCatvCheck(slot, pon, onu, on); !r.taken()) return r;
    // The check has limited `on` to 0 or 1, so the narrowing keeps it, and qelOnuFeatCatvSet picks
    // the ONU's form.
    return answered(qelOnuFeatCatvSet(slot, pon, onu, std::uint8_t(on)));
}

RuleResult qelOnuIsolateRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long isolation) {
    if (RuleResult r = qelOnuIsolateCheck(isolation); !r.taken()) return r;
    return answered(qelOnuFeatIsolateSet(slot, pon, onu, std::uint8_t(isolation)));
}

RuleResult qelOnuRstpRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long state) {
    if (RuleResult r = qelOnuRstpCheck(slot, pon, onu, state); !r.taken()) return r;
    // The check has already refused a CTC ONU, so the state (0 or 2) goes unchanged to the vendor
    // spanning-tree setter.
    return answered(qelOnuTkRstpAdminSet(slot, pon, onu, std::uint8_t(state)));
}

RuleResult qelOnuLoopGuardRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long state) {
    // Only the rstp range is checked, not qelOnuRstpCheck, so a CTC ONU is accepted here and
    // qelOnuFeatLoopGuardSet picks its form. A state of 2 becomes true and 0 becomes false.
    if (RuleResult r = range(kOnuRstpRule, state); !r.taken()) return r;
    return answered(qelOnuFeatLoopGuardSet(slot, pon, onu, state != 0));
}

RuleResult qelOnuSnmpRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long version,
                             std::uint32_t trap_host, long trap_port, long agent_port, const char* read_community,
                             const char* write_community) {
    if (RuleResult r = qelOnuSnmpPortsCheck(trap_port, agent_port, read_community, write_community); !r.taken())
        return r;
    // Each community in a buffer of its own.
    char read[ONU_COMMUNITY_BUF] = {}, write[ONU_COMMUNITY_BUF] = {};
    // The buffers start zero-filled, so the bytes after each copied community stay zero.
    std::memcpy(read, read_community, std::strlen(read_community));
    std::memcpy(write, write_community, std::strlen(write_community));
    // The ports were checked to 1-65535, so they fit std::uint16_t unchanged.
    return answered(qelOnuMngSnmpSet(slot, pon, onu, std::uint8_t(version), trap_host, std::uint16_t(trap_port),
                                     std::uint16_t(agent_port), write, read));
}

RuleResult qelOnuMultiLlidRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long count) {
    if (RuleResult r = qelOnuMultiLlidCheck(count); !r.taken()) return r;
    // The check keeps the count to 0-8, so the byte holds it.
    return answered(qelOnuMutiLlidSet(slot, pon, onu, std::uint8_t(count)));
}

RuleResult qelOnuPonStatRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long state, long period) {
    if (RuleResult r = qelOnuPonStatCheck(state, period); !r.taken()) return r;
    // The PON interface's monitoring goes through the port statistics setter with ONU_PORT_PON_IF
    // as the port. The state has been checked to be 1 or 2 and the period to be 1-4294967295.
    return answered(
        qelOnuPortStatisticMonitorSet(slot, pon, onu, ONU_PORT_PON_IF, std::uint8_t(state), std::uint32_t(period)));
}

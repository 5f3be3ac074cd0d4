// The voice settings' checks and entry setters (see the rules in voice.h).
#include <cstring>

#include "onu/core/oam_record.h"
#include "onu/voice/voice.h"

namespace {

// Every range or text refusal made below carries this message text; failures reported by the
// engine use the response strings instead.
constexpr char kBadValue[] = "Bad value...";

// A text the setting's rule takes: its length, then the characters a saved line can carry.
bool text_taken(const SettingRule& rule, const char* text) {
    // A null text is refused before strlen could read it, and text() then turns that refusal into
    // kBadValue.
    if (text == nullptr) return false;
    const std::size_t len = std::strlen(text);
    // The length is checked against the rule first, then the characters, with rule.max passed as
    // the character check's limit.
    return rule.takes(long(len)) && qelOnuVoiceTextOk(text, len, std::size_t(rule.max));
}

// The first refusal of a list of checks, else taken.
RuleResult first(std::initializer_list<RuleResult> checks) {
    // All the checks were already evaluated when the list was built, so this only picks which
    // refusal to report: the first in argument order, that is the command's first failing field.
    for (const RuleResult& r : checks)
        if (!r.taken()) return r;
    return kRuleTaken;
}

// Numbers go through the rule's own check, with kBadValue as the text it refuses with.
RuleResult range(const SettingRule& rule, long v) { return rule.check(v, kBadValue); }
// A refused text gets the same kBadValue text, through rule_range.
RuleResult text(const SettingRule& rule, const char* t) { return text_taken(rule, t) ? kRuleTaken : rule_range(kBadValue); }

// What the ONU answered, as the command prints it.
RuleResult answered(std::uint8_t rc) {
    // Codes at or past the end of ONU_RSP_STRING are reported with the ONU_RSP_ERROR text instead
    // of indexing beyond the table.
    if (rc == ONU_RSP_OK) return kRuleTaken;
    return rule_failed(ONU_RSP_STRING[rc < std::size(ONU_RSP_STRING) ? rc : std::uint8_t(ONU_RSP_ERROR)]);
}

}  // namespace

// ---------------------------------------------------------------- checks
RuleResult qelOnuFaxModemCheck(long t38, long control) {
    // t38 is checked before control, so when both are out of range the refusal reported is the one
    // from kVoiceFaxModeRule.
    return first({range(kVoiceFaxModeRule, t38), range(kVoiceFaxControlRule, control)});
}

RuleResult qelOnuVoipModeCheck(long mode) { return range(kVoiceIpModeRule, mode); }

RuleResult qelOnuVoipStaticIpCheck(long ip, long mask, long gateway) {
    // Address, mask and gateway share one rule, so all three are held to the same bounds.
    return first({range(kVoiceStaticIpRule, ip), range(kVoiceStaticIpRule, mask), range(kVoiceStaticIpRule, gateway)});
}

RuleResult qelOnuVoipPppoeCheck(long mode, const char* user, const char* password) {
    // The user name and the password share one text rule.
    return first({range(kVoicePppoeModeRule, mode), text(kVoicePppoeTextRule, user),
                  text(kVoicePppoeTextRule, password)});
}

RuleResult qelOnuVoiceTagCheck(long mode, long cvlan, long svlan, long priority) {
    return first({range(kVoiceTagModeRule, mode), range(kVoiceVlanRule, cvlan), range(kVoiceVlanRule, svlan),
                  range(kVoicePriorityRule, priority)});
}

RuleResult qelOnuVoipPotsAdminCheck(long admin) { return range(kPotsAdminRule, admin); }

RuleResult qelOnuVoipPotsH248UserTidCheck(const char* tid) { return text(kPotsH248TidRule, tid); }

RuleResult qelOnuVoipPotsSipUserCheck(const char* account, const char* user, const char* password) {
    // The password is held to kPotsSipAccountRule, the same rule as the account, while the user
    // has a rule of its own.
    return first({text(kPotsSipAccountRule, account), text(kPotsSipUserRule, user),
                  text(kPotsSipAccountRule, password)});
}

RuleResult qelOnuVoipH248HeartbeatCheck(long mode, long cycle, long count) {
    return first({range(kH248HbModeRule, mode), range(kH248HbCycleRule, cycle), range(kH248HbCountRule, count)});
}

RuleResult qelOnuVoipH248ParameterCheck(long mg_port, long mgc_ip, long mgc_port, long reg_mode, const char* mid,
                                        long backup_ip, long backup_port) {
    // The main and backup addresses share kH248MgcIpRule and all three ports share kH248PortRule;
    // mid is checked in its place between them.
    return first({range(kH248PortRule, mg_port), range(kH248MgcIpRule, mgc_ip), range(kH248PortRule, mgc_port),
                  range(kH248RegModeRule, reg_mode), text(kH248MidRule, mid), range(kH248MgcIpRule, backup_ip),
                  range(kH248PortRule, backup_port)});
}

RuleResult qelOnuVoipH248RtpTidCheck(long count, const char* prefix, long digit_begin, long mode, long digit_len) {
    return first({range(kRtpCountRule, count), text(kRtpPrefixRule, prefix), range(kRtpBeginRule, digit_begin),
                  range(kRtpModeRule, mode), range(kRtpLengthRule, digit_len)});
}

RuleResult qelOnuVoipSipHeartbeatCheck(long on_off, long cycle, long count) {
    return first({range(kSipHbSwitchRule, on_off), range(kSipHbCycleRule, cycle), range(kSipHbCountRule, count)});
}

RuleResult qelOnuVoipSipParameterCheck(std::uint8_t selector, long value, long port) {
    // The selector picks the rules: value is checked by kSipRegIntervalRule for ONU_SIP_GENERAL
    // and by kSipServerIpRule for every other known selector.
    switch (selector) {
    case ONU_SIP_GENERAL: return first({range(kSipRegIntervalRule, value), range(kSipMgPortRule, port)});
    // Proxy and outbound check their port under kSipNeededPortRule, unlike the backup and
    // registrar selectors below.
    case ONU_SIP_PROXY:
    case ONU_SIP_OUTBOUND: return first({range(kSipServerIpRule, value), range(kSipNeededPortRule, port)});
    case ONU_SIP_BACKUP_PROXY:
    case ONU_SIP_REGISTRAR:
    case ONU_SIP_BACKUP_REGISTRAR: return first({range(kSipServerIpRule, value), range(kSipServerPortRule, port)});
    // A selector other than the six listed is refused as a bad value without value or port being
    // checked.
    default: return rule_range(kBadValue);
    }
}

// ---------------------------------------------------------------- entry setters
RuleResult qelOnuFaxModemRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long t38, long control) {
    // Every setter has this shape. The matching check runs first and its refusal is returned
    // unchanged, so the engine is called only with values the rules took. The engine's response
    // code then becomes the result through answered().
    if (RuleResult r = qelOnuFaxModemCheck(t38, control); !r.taken()) return r;
    return answered(qelOnuFaxModemModeSet(slot, pon, onu, std::uint8_t(t38), std::uint8_t(control)));
}

RuleResult qelOnuVoipModeRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mode) {
    if (RuleResult r = qelOnuVoipModeCheck(mode); !r.taken()) return r;
    return answered(qelOnuVoipModeSet(slot, pon, onu, std::uint8_t(mode)));
}

RuleResult qelOnuVoipStaticIpRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long ip, long mask,
                                     long gateway) {
    if (RuleResult r = qelOnuVoipStaticIpCheck(ip, mask, gateway); !r.taken()) return r;
    // The long values are cast to the widths the engine call takes, after the check above has
    // bounded them.
    return answered(
        qelOnuVoipStaticIpSet(slot, pon, onu, std::uint32_t(ip), std::uint32_t(mask), std::uint32_t(gateway)));
}

RuleResult qelOnuVoipPppoeRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mode,
                                  const char* user, const char* password) {
    if (RuleResult r = qelOnuVoipPppoeCheck(mode, user, password); !r.taken()) return r;
    return answered(qelOnuVoipPppoeSet(slot, pon, onu, std::uint8_t(mode), user, password));
}

RuleResult qelOnuVoiceTagRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mode, long cvlan,
                                 long svlan, long priority) {
    if (RuleResult r = qelOnuVoiceTagCheck(mode, cvlan, svlan, priority); !r.taken()) return r;
    return answered(qelOnuVoiceTagSet(slot, pon, onu, std::uint8_t(mode), std::uint16_t(cvlan),
                                      std::uint16_t(svlan), std::uint8_t(priority)));
}

RuleResult qelOnuVoipPotsAdminRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t port,
                                      long admin) {
    if (RuleResult r = qelOnuVoipPotsAdminCheck(admin); !r.taken()) return r;
    // port is passed through without a rule; only admin is checked.
    return answered(qelOnuVoipPotsAdminSet(slot, pon, onu, port, std::uint8_t(admin)));
}

RuleResult qelOnuVoipPotsH248UserTidRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                            std::uint8_t port, const char* tid) {
    if (RuleResult r = qelOnuVoipPotsH248UserTidCheck(tid); !r.taken()) return r;
    return answered(qelOnuVoipPotsH248UserTidSet(slot, pon, onu, port, tid));
}

RuleResult qelOnuVoipPotsSipUserRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t port,
                                        const char* account, const char* user, const char* password) {
    if (RuleResult r = qelOnuVoipPotsSipUserCheck(account, user, password); !r.taken()) return r;
    return answered(qelOnuVoipPotsSipUserConfigSet(slot, pon, onu, port, account, user, password));
}

RuleResult qelOnuVoipH248HeartbeatRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mode,
                                          long cycle, long count) {
    if (RuleResult r = qelOnuVoipH248HeartbeatCheck(mode, cycle, count); !r.taken()) return r;
    return answered(
        qelOnuVoipH248HearbeatSet(slot, pon, onu, std::uint8_t(mode), std::uint16_t(cycle), std::uint8_t(count)));
}

RuleResult qelOnuVoipH248ParameterRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mg_port,
                                          long mgc_ip, long mgc_port, long reg_mode, const char* mid,
                                          long backup_ip, long backup_port) {
    if (RuleResult r = qelOnuVoipH248ParameterCheck(mg_port, mgc_ip, mgc_port, reg_mode, mid, backup_ip, backup_port);
        !r.taken())
        return r;
    // The arguments keep the check's order, each cast to its engine width, and mid is passed on as
    // the caller's pointer.
    return answered(qelOnuVoipH248ParameterSet(slot, pon, onu, std::uint16_t(mg_port), std::uint32_t(mgc_ip),
                                               std::uint16_t(mgc_port), std::uint8_t(reg_mode), mid,
                                               std::uint32_t(backup_ip), std::uint16_t(backup_port)));
}

RuleResult qelOnuVoipH248RtpTidRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long count,
                                       const char* prefix, long digit_begin, long mode, long digit_len) {
    if (RuleResult r = qelOnuVoipH248RtpTidCheck(count, prefix, digit_begin, mode, digit_len); !r.taken()) return r;
    return answered(qelOnuVoipH248RtpTipSet(slot, pon, onu, std::uint8_t(count), prefix, std::uint32_t(digit_begin),
                                            std::uint8_t(mode), std::uint8_t(digit_len)));
}

RuleResult qelOnuVoipSipHeartbeatRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long on_off,
                                         long cycle, long count) {
    if (RuleResult r = qelOnuVoipSipHeartbeatCheck(on_off, cycle, count); !r.taken()) return r;
    return answered(qelOnuVoipSipHeartbeatSet(slot, pon, onu, std::uint8_t(on_off), std::uint16_t(cycle),
                                              std::uint16_t(count)));
}

RuleResult qelOnuVoipSipParameterRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t selector, long value, long port) {
    if (RuleResult r = qelOnuVoipSipParameterCheck(selector, value, port); !r.taken()) return r;
    // Unlike the check, the engine call takes the selector last, after value and port.
    return answered(qelOnuVoipSipParameterSet(slot, pon, onu, std::uint32_t(value), std::uint16_t(port), selector));
}

// The ONU-wide settings' rules, with their checks and the entry setters the commands of the ONU
// mode and the ONU MIB tables both call: the management address, the description, the CATV
// output, the isolation of the UNIs, the loop protection, the ONU's SNMP agent ports, the LLID
// count, the PON interface's statistics period and the alarm thresholds. Positions are 0-based
// (slot 0, PON 0-3, ONU 0-63); a refusal carries the text the commands print for it.
#pragma once

#include <cstdint>

#include "onu/core/tables.h"
#include "osal/rule.h"

// `ctc mng-ip`: an address line is written only with an address (the IP 0 is `no ctc mng-ip`).
inline constexpr SettingRule kOnuMngIpRule{"ctc mng-ip ip", 1, 4294967295};
inline constexpr SettingRule kOnuMngRouteRule{"ctc mng-ip netmask gateway", 0, 4294967295};
inline constexpr SettingRule kOnuMngVlanRule{"ctc mng-ip CVLAN SVLAN", 0, 4094};
inline constexpr SettingRule kOnuMngPriorityRule{"ctc mng-ip priority", 0, 7};
// `description`: the text between the saved line's quotes (no quote, no control character).
inline constexpr SettingRule kOnuDescriptionRule{"onu description", 0, 63};
// `catv`: 0 off, 1 on, on an ONU with a CATV output.
inline constexpr SettingRule kOnuCatvRule{"catv", 0, 1};
// `protect`: the isolation byte both ONU forms keep, 0 or 1.
inline constexpr SettingRule kOnuIsolateRule{"protect", 0, 1};
// `rstp`: 0 off, 2 on (a vendor-extension ONU's spanning tree; a CTC ONU's loop detection of
// every UNI over SNMP).
inline constexpr long kOnuRstpStates[] = {0, 2};
inline constexpr SettingRule kOnuRstpRule{"onu rstp", 0, 2, kOnuRstpStates};
inline constexpr SettingRule kOnuSnmpPortRule{"ctc mng-snmp TrapPort SNMPServerPort", 1, 65535};
inline constexpr SettingRule kOnuMultiLlidRule{"ctc multi-llid", 0, 8};
inline constexpr SettingRule kOnuPonStatPeriodRule{"pon ctc statistics monitoring-period", 1, 4294967295};
// The alarm thresholds as their saved lines carry them: signed for the device and the PON
// interface, unsigned for the UNI and POTS ports.
inline constexpr SettingRule kOnuAlarmThresholdRule{"ctc alarm device pon-if thresholds", -2147483648L,
                                                    2147483647L};
inline constexpr SettingRule kOnuPortAlarmThresholdRule{"ctc alarm port thresholds", 0, 4294967295};

// ---- checks: side-effect free, the rule's range then the state the setting needs
RuleResult qelOnuMngAddrCheck(const OnuMngAddr& addr);
RuleResult qelOnuDescriptionCheck(const char* text);
// The ONU has a CATV output ("Not support..." otherwise).
RuleResult qelOnuCatvCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long on);
RuleResult qelOnuIsolateCheck(long isolation);
// The `rstp` command's: a vendor-extension ONU only ("Not support..." otherwise).
RuleResult qelOnuRstpCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long state);
// The ports by their rule; each community at most 32 characters its saved line carries (no quote,
// no control character).
RuleResult qelOnuSnmpPortsCheck(long trap_port, long agent_port, const char* read_community,
                                const char* write_community);
RuleResult qelOnuMultiLlidCheck(long count);
RuleResult qelOnuPonStatCheck(long state, long period);
// Raise and clear thresholds of one alarm: `port` true for a UNI or POTS port's.
RuleResult qelOnuAlarmThresholdCheck(bool port, long raise, long clear);

// ---- entry setters: the check, then the ONU; Failed with the ONU's answer text
RuleResult qelOnuMngAddrRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const OnuMngAddr& addr);
RuleResult qelOnuDescriptionRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const char* text);
RuleResult qelOnuCatvRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long on);
RuleResult qelOnuIsolateRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long isolation);
RuleResult qelOnuRstpRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long state);
// Loop protection over either form (see qelOnuFeatLoopGuardSet): `state` 0 off, 2 on.
RuleResult qelOnuLoopGuardRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long state);
RuleResult qelOnuSnmpRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long version,
                             std::uint32_t trap_host, long trap_port, long agent_port, const char* read_community,
                             const char* write_community);
RuleResult qelOnuMultiLlidRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long count);
RuleResult qelOnuPonStatRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long state, long period);

// The rules of a UNI's settings, one each, as the UNI mode's commands and their saved lines take
// them (the commands' words name them), with the side-effect-free checks of what a value needs
// beyond its range (the ONU's form, the other values of one setting) and the entry setters both
// front ends call: each runs its check first and answers ONU_RSP_BAD_VALUE for what the check
// refuses. Positions are 0-based (slot 0, PON 0-3, ONU 0-63, UNI 0-23).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "osal/rule.h"

// ---- the port
inline constexpr SettingRule kUniAdminRule{"ctc admin", 1, 2};        // the CTC states: 1 off, 2 on
inline constexpr SettingRule kUniAutoNegoRule{"ctc auto-nego", 1, 2};
inline constexpr SettingRule kUniFlowCtrlRule{"ctc flow-ctrl", 0, 1};
inline constexpr SettingRule kUniDescriptionRule{"uni description", 0, 63};  // characters
inline constexpr SettingRule kUniStatPeriodRule{"ctc statistics monitoring-period", 1, 4294967295};

// ---- the bridge: the MAC limit (0 none), the aging time in seconds. A vendor-extension ONU's
// aging time is written back as `bridge age-time`, any other's above 286 s as
// `ctc mac-aging-time`.
inline constexpr SettingRule kUniMacLimitRule{"bridge mac-limit", 0, 64};
inline constexpr SettingRule kUniBridgeAgeRule{"bridge age-time", 0, 286};
inline constexpr SettingRule kUniMacAgingRule{"ctc mac-aging-time", 0, 4294967295};
RuleResult qelUniMacAgeCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long seconds);

// ---- storm control: the kind (0 off, 1-7 the broadcast, multicast and unknown unicast bits)
// and the threshold in kbit/s, which a kind that is on needs.
inline constexpr SettingRule kUniStormTypeRule{"storm-ctrl type", 0, 7};
inline constexpr SettingRule kUniStormRateRule{"storm-ctrl enable threshold", 8, 16777215};
RuleResult qelUniStormCheck(long type, long rate);

// ---- the vendor-extension ONU's QoS blocks and the CTC rate limit's switch (0 off, 1 on). A
// block is egress shaping with its scheduling (0 weighted fair, 1 strict priority) or ingress
// policing with the traffic it polices (1-4, 4 all), at a rate of kOnuQosRateRule: 0 limits
// nothing. A block has no switch, and a CTC ONU's rate limit keeps no scheduling nor traffic
// type: each form takes the other's setting only as it reads it (the SNMP rows carry both), the
// limit on for a vendor-extension ONU, weighted fair and all traffic for a CTC ONU.
inline constexpr SettingRule kUniQosScheduleRule{"qos egress-shapping schedule-algorithm", 0, 1};
inline constexpr SettingRule kUniQosTrafficRule{"qos ingress-policing traffic-type", 1, 4};
inline constexpr SettingRule kUniPolicingRule{"ctc policing", 0, 1};
inline constexpr long kUniQosWeightedFair = 0, kUniQosTrafficAll = 4;
// A CTC ONU's limit is on with a rate, or off with none: the commands' rate 0 switches it off.
RuleResult qelUniPolicingCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, bool on,
                               long rate);
// A block's rate and scheduling (`egress`) or traffic type.
RuleResult qelUniQosCheck(bool egress, long rate, long mode);
// The scheduling (`egress`) or traffic type, and the limit's switch, by the ONU's form.
RuleResult qelUniQosModeCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, bool egress,
                              long mode);
RuleResult qelUniPolicingSwitchCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     long on);

// ---- multicast: the UNI's group limit, its tag handling (0 keep, 1 strip, 2 switch by one to
// four rules of a multicast VLAN and the user VLAN it becomes, neither 0) and its multicast
// VLAN list (operation 1 add, 2 delete, 3 clear); the ONU's mode (0 snooping, 1 controllable,
// 127 pass-through). The SNMP values carrying them are counted in bytes.
inline constexpr SettingRule kUniMcGroupsRule{"ctc igmp max-group", 0, 255};
inline constexpr SettingRule kUniMcTagRule{"ctc igmp tag-handle switch", 1, 65535};
inline constexpr SettingRule kUniMcVlanRule{"ctc igmp vlan", 1, 4094};
inline constexpr SettingRule kUniIgmpGroupDataRule{"ctc igmp max-group tag-handle vlan", 1, 64};
inline constexpr SettingRule kOnuIgmpParaDataRule{"ctc igmp mode fast-leave", 1, 4};
struct UniMcRule {
    std::uint16_t vlan = 0, to = 0;
};
RuleResult qelUniMcTagCheck(long mode, std::span<const UniMcRule> rules);
RuleResult qelUniMcVlansCheck(long operation, std::span<const std::uint16_t> vlans);
RuleResult qelOnuIgmpModeCheck(long mode);

// ---- the entry setters (OnuResultCodes)
std::uint8_t qelUniInfoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                           std::string_view text);
RuleResult qelUniInfoCheck(std::string_view text);
// `state` as the CTC ONU keeps it (the rule's values).
std::uint8_t qelUniAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                            long state);
std::uint8_t qelUniAutoNegoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                               long state);
std::uint8_t qelUniFlowCtrlSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                               long state);
// The CTC aging time, whatever the ONU's form.
std::uint8_t qelUniCtcAgingSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                               long seconds);
// Storm control off (type 0) or on with its threshold; mode and action as the commands send them.
std::uint8_t qelUniStormSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                            long type, long rate);
std::uint8_t qelUniMcGroupsSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                               long groups);
std::uint8_t qelUniMcTagSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                            long mode, std::span<const UniMcRule> rules);
// A vendor-extension block (`qos egress-shapping` / `qos ingress-policing`): sent whatever the
// ONU's form, which a CTC ONU refuses.
std::uint8_t qelUniQosSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                          bool egress, long rate, long mode);
// State 1 off, 2 on, with its period.
std::uint8_t qelUniStatMonitorSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni,
                                  std::uint8_t state, long period);

// The PON ports' settings under their rules (see osal/rule.h): the values the `olt N` commands
// and the OLT MIB tables take, the checks both front ends ask and the entry setters they call.
#pragma once

#include <cstdint>

#include "osal/rule.h"

inline constexpr SettingRule kOltAdminRule{"olt admin", 0, 1};
inline constexpr SettingRule kOltEncryptIntervalRule{"olt encrypt enable", 774, 786426};  // ms
// oltEncryptData's whole value, in bytes: what it asks for is checked by qelOltEncryptCheck.
inline constexpr SettingRule kOltEncryptDataRule{"olt encrypt data", 0, 64};
inline constexpr SettingRule kOltMacAgingRule{"olt mac-address-table aging-time", 0, 65535};
inline constexpr SettingRule kOltMacMoveRule{"olt mac-address-table move", 0, 1};
inline constexpr SettingRule kOltP2pRule{"olt p2p", 0, 1};
// The four PONs' P2P states at once, bit i for PON i + 1: what the `p2p` lines carry back.
inline constexpr SettingRule kOltP2pPonsRule{"olt p2p pons", 0, 15};
inline constexpr SettingRule kOltMpcpGateSizeRule{"olt mpcp-config gate size", 154, 400};
inline constexpr SettingRule kOltMpcpGateTimerRule{"olt mpcp-config gate tmr", 22, 500};
inline constexpr SettingRule kOltMpcpGrantFreqRule{"olt mpcp-config grant freq", 100, 60000};
inline constexpr SettingRule kOltMpcpGrantSizeRule{"olt mpcp-config grant size", 200, 10240};
inline constexpr SettingRule kOltVlanPoolRule{"olt vlan-pool", 1, 4};
inline constexpr SettingRule kOltVlanPoolVidRule{"olt vlan-pool start-vlan end-vlan", 1, 4094};
inline constexpr SettingRule kOltOutTpidRule{"olt tpid out-tpid", 0, 65535};
inline constexpr SettingRule kOltAclIdRule{"olt acl", 1, 30};
inline constexpr SettingRule kOltAclPrecedenceRule{"olt acl rule", 4, 7};
inline constexpr SettingRule kOltModifiedVlanRule{"olt modified-vlan add", 1, 4094};
inline constexpr SettingRule kOltOnuIdRule{"olt bind onu-id", 1, 64};
// Any template number: one that holds no configuration is refused by the command with its text.
inline constexpr SettingRule kOltOfflineTemplateRule{"olt offline-onu add templateID", 0, 65535};

// Encryption on (mode 1) with its key-update period, or off (mode 0, the period unused).
RuleResult qelOltEncryptCheck(long mode, long period);
RuleResult qelOltEncryptRuleSet(std::uint8_t slot, std::uint8_t pon, long mode,
                                std::uint32_t period);
// The slot's bridge aging time (seconds), applied to the chip and kept.
RuleResult qelOltMacAgingSet(std::uint8_t slot, std::uint8_t pon, long seconds);

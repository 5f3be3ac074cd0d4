// Per-link settings at the chip: upstream and downstream SLA, learning
// limit and encryption of the LLID that carries an ONU link, kept in the
// link's record so that they can be shown, saved and set again.
#pragma once

#include <cstdint>

#include "onu/core/tables.h"
#include "osal/rule.h"

// The upstream SLA as the chip's request carries it, and the downstream SLA.
constexpr std::size_t LINK_UP_SLA_LEN = 16;
constexpr std::size_t LINK_DN_SLA_LEN = 12;

// The SLA's values as the `sla upstream` / `sla downstream` lines take them (kbit/s, bursts in
// 256 bytes), and across them the upstream's order: FIR <= CIR <= PIR and FIR + 16 < PIR. The
// checks are what the setters below refuse as bad values.
inline constexpr SettingRule kLinkUpFirRule{"sla upstream fir", 0, 950000};
inline constexpr SettingRule kLinkUpCirRule{"sla upstream cir", 1, 950000};
inline constexpr SettingRule kLinkUpPirRule{"sla upstream pir", 512, 1000000};
inline constexpr SettingRule kLinkUpWeightRule{"sla upstream weight", 1, 20};
inline constexpr SettingRule kLinkDnPirRule{"sla downstream pir", 0, 1000000};
inline constexpr SettingRule kLinkDnBurstRule{"sla downstream burst", 128, 16383};
inline constexpr SettingRule kLinkDnWeightRule{"sla downstream weight", 0, 15};
RuleResult qelLinkUpSlaCheck(const LinkUpSla& sla);
RuleResult qelLinkDnSlaCheck(const LinkDnSla& sla);
// The link's learning limit (`mac-limit`, refused outside by qelLlidLearningSet), and its
// classifier rules (`acl <id> rule <direction> <precedence> ...`): a slot of the link's
// ONU_LINK_CLS_NUM and the chip's precedences a link rule may take.
inline constexpr SettingRule kLinkMacLimitRule{"link mac-limit", 0, 16383};
inline constexpr SettingRule kLinkAclIdRule{"link acl", 1, ONU_LINK_CLS_NUM};
inline constexpr SettingRule kLinkAclPrecedenceRule{"link acl rule precedence", 4, 7};

// Results 0 ok, 1 refused (bad values, no such link, chip refusal). `cache`
// (optional) holds the link's record once looked up.
int qelLinkUpStreamSlaSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          std::uint8_t link, const LinkUpSla* sla, OnuLinkRecord** cache);
int qelLinkUpStreamSlaGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          std::uint8_t link, LinkUpSla* out, OnuLinkRecord** cache);
int qelLinkDnStreamSlaSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          std::uint8_t link, const LinkDnSla* sla, OnuLinkRecord** cache);
int qelLinkDnStreamSlaGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          std::uint8_t link, LinkDnSla* out, OnuLinkRecord** cache);
int qelLinkSlaDefault(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                      OnuLinkRecord** cache);
int qelLlidLearningSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                       std::uint16_t limit, OnuLinkRecord** cache);
int qelLlidLearningGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                       std::uint16_t* out, OnuLinkRecord** cache);
int qelLinkEncryptSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                      std::uint8_t enable);
int qelLinkEncryptGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                      std::uint8_t* admin, std::uint8_t* running);
int qelLinkAdminRead(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                     std::uint8_t* state, OnuLinkRecord** cache);
// The record's SLA area: upstream SLA, then downstream SLA.
struct LinkSlaArea {
    LinkUpSla* up;
    LinkDnSla* dn;
};
int qelLinkSlaRecordGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                        LinkSlaArea* out);
// The chip's downstream shaper for a rate in kbit/s: tokens x 400 / interval.
void qelLinkShaperCalc(std::uint32_t rate, std::uint32_t* tokens, std::uint32_t* interval);

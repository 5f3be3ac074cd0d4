// Per-link settings at the chip: upstream and downstream SLA, learning
// limit and encryption of the LLID that carries an ONU link, kept in the
// link's record so that they can be shown, saved and set again.
#pragma once

#include <cstdint>

#include "onu/core/tables.h"

// The upstream SLA as the chip's request carries it, and the downstream SLA.
constexpr std::size_t LINK_UP_SLA_LEN = 16;
constexpr std::size_t LINK_DN_SLA_LEN = 12;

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

// ONU state queries: plain reads of onuCfg, llidCfg and the link records.
// The ...Support and ...ByCTC queries answer 0 for yes and 1 for no.
#pragma once

#include <cstdint>

#include "onu/core/tables.h"

std::uint8_t qelOnuStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuLinkStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t link);
std::uint8_t qelOnuLinkStateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t link, std::uint8_t on);
std::uint8_t qelOnuOpStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuOpStateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t idle);
std::uint8_t qelOnuCtcSupport(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuTkSupport(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuGetFwByCTC(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuCtcVer(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint32_t qelOnuTypeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuUniNum(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuPotsNum(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuCatvNum(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuIgmpModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* mode);
std::uint16_t qelGetLlidByOnuId(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
// The ONU id bound to the LLID, 255 when none.
std::uint8_t qelGetOnuIdByLlid(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
// The LLID's low byte while it is online, else 255.
std::uint8_t qelGetLlidIndex(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
void qelOnuSendPktFlagFree(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                           const char* caller, int line);
std::uint8_t qelGetLinkCfg(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                           std::uint8_t link, OnuLinkRecord** found);

// The UNI count of the ONU's onuCfg entry (slot 0), 0 for no such ONU.
std::uint8_t qelOnuCfgUniCountGet(std::uint16_t port, std::uint8_t onu_id);
// The LLID's MAC address from its llidCfg entry; zeros when unknown.
void qelLlidCfgMacGet(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                      std::uint8_t mac[6]);

// Operations of the ONU OAM subsystems above the core (UNI settings and
// management address over CTC OAM, the vendor-extension setters) that the
// life cycle and the configuration push call.
#pragma once

#include <cstddef>
#include <cstdint>

// CTC OAM (OnuResultCode results).
std::uint8_t qelOnuMngIpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                            std::uint32_t* ip, std::uint32_t* mask, std::uint32_t* gateway,
                            std::uint16_t* cvlan, std::uint16_t* svlan, std::uint8_t* priority);
// A UNI's MAC table: entries of 16 bytes, at most 2,112 of them.
constexpr std::size_t ONU_MAC_ENTRY_LEN = 16;
constexpr std::uint16_t ONU_MAC_TABLE_MAX = 2112;
std::uint8_t qelOnuUniMacTableGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t uni, std::uint8_t* entries,
                                  std::uint16_t capacity, std::uint16_t* count);

// Vendor-extension OAM.
std::uint8_t qelOnuTkFwRevGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t* count, std::uint8_t* revision);
void qelOnuTkPortHistStatInit();
// The hardware revision ("V" and two lower-case hex digits; the buffer holds
// at least 4 bytes).
std::uint8_t qelOnuTkHwRevGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, char* revision);
std::uint8_t qelOnuTkRstpAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t admin);
std::uint8_t qelOnuTkPortMacAgeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint32_t age);
std::uint8_t qelOnuTkPortMacForwardModeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint8_t uni, std::uint8_t mode);
// What the ONU last accepted of a UNI's MAC forwarding mode, table size and
// aging (from the cache).
std::uint8_t qelOnuTkPortMacForwardModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint8_t uni, std::uint8_t* mode);
std::uint8_t qelOnuTkPortMacTblSizeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, std::uint16_t* size);
std::uint8_t qelOnuTkPortMacAgeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint16_t* age);
std::uint8_t qelOnuTkPortMacTblSizeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, std::uint16_t size);
std::uint8_t qelOnuTkPortQosEgressShappingSet(std::uint8_t slot, std::uint8_t pon,
                                              std::uint8_t onu, std::uint8_t uni,
                                              std::uint32_t rate, std::uint8_t scheduling);
std::uint8_t qelOnuTkPortQosIngressPolicingSet(std::uint8_t slot, std::uint8_t pon,
                                               std::uint8_t onu, std::uint8_t uni,
                                               std::uint32_t rate, std::uint8_t traffic);

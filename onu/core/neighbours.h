// Operations of the ONU OAM subsystems above the core (UNI settings and
// management address over CTC OAM, the vendor-extension setters) that the
// life cycle and the configuration push call.
#pragma once

#include <cstddef>
#include <cstdint>

// The vendor-extension operations.
#include "onu/vendor/tk.h"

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


// The vendor-extension ONU port MAC table.
#pragma once

#include <cstdint>

// A port's MAC table (port index 0-23) as 6-byte entries (room for at least
// 63) and their count; an OnuResultCode.
std::uint8_t qelOnuTkPortMacTblGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint8_t* entries, std::uint16_t* count);

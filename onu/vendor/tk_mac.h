// The vendor-extension ONU port MAC table.
#pragma once

#include <cstdint>

// A port's MAC table (port index 0-23) as 6-byte entries (the buffer holds
// 2,048 bytes) and their count; an OnuResultCode (7 when the ONU speaks
// neither CTC OAM nor the extension).
std::uint8_t qelOnuTkPortMacTblGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t port,
                                   std::uint8_t* entries, std::uint16_t* count);

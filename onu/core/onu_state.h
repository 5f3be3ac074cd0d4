// ONU and link state queries.
#pragma once

#include <cstdint>

// 1 when the link of the ONU is up, else 0; 0 for bad arguments. All 0-based.
int qelOnuLinkStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link);

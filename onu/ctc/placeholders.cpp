// Placeholders for functions of this subsystem that are not built yet.
#include "onu/core/neighbours.h"

std::uint8_t qelOnuMngIpGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint16_t*, std::uint16_t*, std::uint8_t*) { return 7; }

// Placeholders for functions of this subsystem that are not built yet.
#include "onu/core/neighbours.h"
#include "onu/core/tables.h"

std::uint8_t qelOnuUniVlanSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*) { return 7; }
std::uint8_t qelOnuUniVlanVlanPoolGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni, std::uint8_t* pool) { return slot || pon >= ONU_PON_NUM || onu >= ONU_PER_PON || uni >= ONU_UNI_MAX || !onuCfg[pon][onu].cache ? 2 : (*pool = onuCfg[pon][onu].cache->uni[uni].vlanPool, 3); }
std::uint8_t qelOnuMngIpGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint16_t*, std::uint16_t*, std::uint8_t*) { return 7; }
std::uint8_t qelOnuUniMacTableGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*, std::uint16_t*) { return 7; }

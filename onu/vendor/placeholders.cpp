// Placeholders for functions of this subsystem that are not built yet.
#include "onu/core/neighbours.h"

std::uint8_t qelOnuTkFwRevGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*, std::uint8_t*) { return 7; }
void qelOnuTkPortHistStatInit() {}
std::uint8_t qelOnuTkRstpAdminSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) { return 7; }
std::uint8_t qelOnuTkPortMacAgeSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t) { return 7; }
std::uint8_t qelOnuTkPortMacForwardModeSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) { return 7; }
std::uint8_t qelOnuTkPortMacTblSizeSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) { return 7; }
std::uint8_t qelOnuTkPortQosEgressShappingSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t, std::uint8_t) { return 7; }
std::uint8_t qelOnuTkPortQosIngressPolicingSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t, std::uint8_t) { return 7; }

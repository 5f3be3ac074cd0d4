// Placeholders for the vendor-extension OAM operations until they land; each
// is replaced by the real one.
#include "onu/core/neighbours.h"
#include "onu/vendor/tk_mac.h"
#include "onu/vendor/tk_stats.h"

// Placeholder: no ONU port collects history yet.
int qelOnuTkPortHistStatHandle() { return 0; }

// Placeholders: no ONU is taken for a Teknovus one, the vendor-extension
// setters are refused.
std::uint8_t qelOnuTkFwRevGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*, std::uint8_t*) { return 7; }
void qelOnuTkPortHistStatInit() {}
std::uint8_t qelOnuTkHwRevGet(std::uint8_t, std::uint8_t, std::uint8_t, char*) { return 7; }
std::uint8_t qelOnuTkPortMacForwardModeGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*) { return 7; }
std::uint8_t qelOnuTkPortMacTblSizeGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t*) { return 7; }
std::uint8_t qelOnuTkPortMacAgeGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t*) { return 7; }
std::uint8_t qelOnuTkRstpAdminSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) { return 7; }
std::uint8_t qelOnuTkPortMacAgeSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t) { return 7; }
std::uint8_t qelOnuTkPortMacForwardModeSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) { return 7; }
std::uint8_t qelOnuTkPortMacTblSizeSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) { return 7; }
std::uint8_t qelOnuTkPortQosEgressShappingSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t, std::uint8_t) { return 7; }
std::uint8_t qelOnuTkPortQosIngressPolicingSet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t, std::uint8_t) { return 7; }

// Placeholder: no vendor-extension ONU answers its port MAC table.
std::uint8_t qelOnuTkPortMacTblGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*, std::uint16_t*) { return 7; }

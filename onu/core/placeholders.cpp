// Placeholders for functions of this subsystem that are not built yet.
#include "onu/core/auth.h"
#include "onu/core/binding.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/tables.h"

void qel_oam_event_process(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*, std::uint32_t) {}
std::uint8_t qelAllOltDeregisterOnuMac(const std::uint8_t*) { return 1; }
std::uint8_t qelOnuConfigDel(std::uint8_t, std::uint8_t, std::uint8_t) { return 0; }

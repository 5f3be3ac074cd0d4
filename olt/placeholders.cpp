// Placeholders for functions of this subsystem that are not built yet.
#include "chip/sc.h"
#include "olt/olt.h"

// Placeholder: the chip layer's registration of the slot's one chip.
int qelSlotStateGet(std::uint8_t slot) { return slot == 0 && cs_chip_wait_registered(0, 0) ? 1 : 0; }

// Placeholder: the PON ports' learning limit is not written yet.
void qelOltAllLearning(std::uint16_t) {}

// The OLT service layer's start-up.
#pragma once

#include <cstdint>

// Brings up the chip side and waits for the OLT chip to register.
void qelOltInit();
// 1 when the slot's OLT chip is registered on the management channel; 0
// otherwise and for any slot but 0.
int qelSlotStateGet(std::uint8_t slot);
// Sets the MAC learning limit of the slot's four PON ports (nothing while
// the chip is not registered).
void qelOltAllLearning(std::uint16_t limit);

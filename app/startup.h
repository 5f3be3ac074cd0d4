// The system's start-up sequence, entered once from the process entry
// (app/main.cpp) on the main thread; it returns only when the process is to end.
#pragma once

#include <cstdint>

void diag_shell(void);

// Brings up the chip side, waits for the OLT chip to register, sets it up,
// replays the OLT configuration and starts the ONU life cycle.
void qelOltInit();
// The defaults, then the replay of the OLT files and the authentication file.
int qelSlotCfgDBRestore(std::uint8_t slot);

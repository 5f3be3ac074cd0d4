// The OLT service layer's start-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "olt/olt_db.h"

// 1 once the OLT side start-up is done; the ONU life cycle waits for it.
extern std::atomic<std::uint8_t> olt_init_done;

// The wait for the chip: up to 60 checks `check_ms` apart, a dot printed
// for each, the firmware downloaded when the chip's loader asks. The
// number of checks made, or -1 when the chip never registered.
int qelOltChipWait(int check_ms);
// The chip's base settings before the replay (forwarding database, PON
// MACs, MPCP grant off) and its service start after it (uplink-side ports,
// MPCP grant periodic); 0, or the OR of the chip's results; 1 for a slot
// other than 0.
int qelOltDevBaseInit(std::uint8_t slot);
int qelOltDevServiceStart(std::uint8_t slot);

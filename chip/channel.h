// Bringing up the management channel, for the OLT start-up.
#pragma once

#include <cstdint>

constexpr std::uint32_t SC_HELLO_INTERVAL = 2;  // seconds
constexpr std::uint32_t SC_HELLO_BUDGET = 6;

// After the chip-side OS layer, pools, timers and module log are up: the API
// history, the channel with its threads (on --chip-link), the chip records
// and hello, the event table and its handlers. Returns 0, or the first
// failing step's code.
int cs_chip_channel_start();

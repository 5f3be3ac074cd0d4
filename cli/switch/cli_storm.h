// Storm control command actions: the GE port mode's storm control, its
// report, and the limits towards the CPU.
#pragma once

#include <cstdint>

struct CliSession;

// What the storm command gave: the enable state, the rate, or both.
constexpr int STORM_GIVEN_ENABLE = 2;
constexpr int STORM_GIVEN_RATE = 4;

// Kind 1 broadcast, 2 multicast, 3 unknown unicast on the mode's GE port;
// only what `given` names is set. 0, or -1 after the refusal.
int qelCliSwStormCtrl(CliSession* session, int kind, std::uint32_t enable, std::int32_t rate, int given);
void qelCliSwStormCtrlShow(CliSession* session, int n);
// The three rates on the CPU's switch ports 2 and 3.
void qelCliSwCpuStormCtrl(CliSession* session, std::int32_t broadcast, std::int32_t multicast, std::int32_t dlf);

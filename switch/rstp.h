// RSTP timers of the switch layer.
#pragma once

#include <cstdint>

// Counts the running RSTP port timers down by one second and posts each
// expiry to the RSTP timer task; called once a second by the tick.
int rstpTimerTickHdl();
// Tells RSTP that GE ports joined trunk 0 or 1: before[0] holds the trunk's
// member bits before, bit i of added[0] marks GE i+1 as new; 0.
int rstpTrunkNotificationCallBack(int trunk, const std::uint8_t* before, const std::uint8_t* added);

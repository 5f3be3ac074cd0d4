// RSTP timers of the switch layer.
#pragma once

// Counts the running RSTP port timers down by one second and posts each
// expiry to the RSTP timer task; called once a second by the tick.
int rstpTimerTickHdl();

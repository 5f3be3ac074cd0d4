// Placeholders for the switch layer until it lands; each is replaced by the
// real one.
#include "switch/rstp.h"

// Placeholder: RSTP is not running, so no timer counts down.
int rstpTimerTickHdl() { return 0; }

// Placeholders for the vendor-extension OAM operations until they land; each
// is replaced by the real one.
#include "onu/vendor/tk_stats.h"

// Placeholder: no ONU port collects history yet.
int qelOnuTkPortHistStatHandle() { return 0; }

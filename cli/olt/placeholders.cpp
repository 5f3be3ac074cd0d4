// Placeholders for the ONU configuration file until it lands; each is
// replaced by the real one.
#include "cli/olt/cli_olt.h"

// Placeholder: no ONU configuration is written yet.
int qelOnuConfigSave(int, int, int, int) { return 1; }

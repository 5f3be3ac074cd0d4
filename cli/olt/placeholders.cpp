// Placeholders for the ONU configuration file until it lands; each is
// replaced by the real one.
#include "cli/olt/cli_olt.h"
#include "cli/switch/cli_cfg.h"

// Placeholder: no ONU configuration is written yet.
int qelOnuConfigSave(int, int, int, int) { return 1; }
// Placeholders (weak until their commands land): no user template blocks,
// no authentication lines (nothing sets them on the command line yet, so the
// empty file is complete), no manual bindings, no vendor-extension default.
__attribute__((weak)) int qelOnuTempSave(std::FILE*) { return 1; }
__attribute__((weak)) int qelCliOltAuthSave(std::FILE*, int) { return 0; }
__attribute__((weak)) int qelCliOltOnuBindSave(std::FILE*, int, int) { return 1; }
__attribute__((weak)) int qelOnuTkConfigDefault(int, int, int) { return 1; }

// Placeholders for the functions of commands not built yet; each is
// replaced by the real one.
#include "cli/switch/cli_cfg.h"

// Placeholders (weak until their commands land):
// no authentication lines (nothing sets them on the command line yet, so the
// empty file is complete), no manual bindings.
__attribute__((weak)) int qelCliOltAuthSave(std::FILE*, int) { return 0; }
__attribute__((weak)) int qelCliOltOnuBindSave(std::FILE*, int, int) { return 1; }

// Placeholders for the system command actions until they land; each is
// replaced by the real one.
#include "cli/switch/cli_cfg.h"

// Placeholder: the automatic backup is not built.
int qelCliAutoBackUpCfg() { return 1; }


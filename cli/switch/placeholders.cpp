// Placeholders for the system command actions until they land; each is
// replaced by the real one.
#include "cli/switch/cfg_script.h"
#include "cli/switch/cli_cfg.h"
#include "cli/switch/cli_port.h"
#include "cli/switch/cli_sys.h"
#include "system/sysinfo.h"

// Placeholders: the CPU load is not measured yet (its reads fail).
int cpu_load_get(CpuLoadInfo*) { return -1; }
int cpu_load_monitor() { return 0; }

// Placeholder: the automatic backup is not built.
int qelCliAutoBackUpCfg() { return 1; }

// Placeholders: the configuration files are not written yet.
int qelAllCfgSaveBmp(int) { return 1; }
int qelAllCfgDefaultBmp(int mask) { return (mask & 0xF) == 0xF ? 0 : (qelSysReboot(), 0); }
int qelAllCfgRestoreBmp(int, int) { return 1; }
void qelCliOltCfgDefault(CliSession*, int, int) { qelSysReboot(); }

// Placeholder: the reboot command is not built, so no reboot is under way.
std::atomic<int> gIsReboot{0};

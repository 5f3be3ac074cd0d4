// Placeholders for the system command actions until they land; each is
// replaced by the real one.
#include "cli/switch/cli_cfg.h"
#include "cli/switch/cli_sys.h"

#include <cstdio>
#include <unistd.h>

#include "app/board.h"
#include "app/sysinfo.h"
#include "app/tick.h"
#include "cli/engine/cli_engine.h"

#include <string>

// Placeholder: no sessions exist yet, so there is no prompt to rebuild.
void updateAllSessionPrompt() {}

// Placeholder: reads the enable byte.
int qelNtpAdminGet() { return sysCfg.ntpEnable; }

// Placeholder: no sessions or OLT records to close yet; resets the PHYs and
// the OLT chip, then ends the process.
void qelSysReboot() {
    ::sleep(1);
    qelSwPhy();
    qelPon8022HardwareReset();
    std::fflush(nullptr);
    ::_exit(0);
}

// Placeholder: the configured minutes, or no time-out.
int cliCliTimeoutGet() { return sysCfg.cliTimeout ? static_cast<int>(sysCfg.cliTimeout * 60) : 36000000; }

// Placeholder: the banner's frame and title.
void qelCliPrintLogo(CliSession* session) {
    std::string stars(68, '*');
    stars += "\r\n";
    CLI_EXT_WriteStr(session, stars.c_str());
    CLI_EXT_WriteStr(session, "        Command Line Interface for EPON System         \r\n");
    CLI_EXT_WriteStr(session, stars.c_str());
}

// Placeholders: the CPU load is not measured yet.
int cpu_load_get(CpuLoadInfo* out) { return out ? (*out = CpuLoadInfo{}, 0) : -1; }

// Placeholders: the configuration files are not written or replayed yet.
int qelAllCfgSaveBmp(int) { return 1; }
int qelAllCfgDefaultBmp(int mask) { return (mask & 0xF) == 0xF ? 0 : (qelSysReboot(), 0); }
int qelAllCfgRestoreBmp(int, int) { return 0; }
void qelCliOltCfgDefault(CliSession*, int, int) { qelSysReboot(); }
int qelCliOltCfgRestore(CliSession*, int slot, int pon) { return slot == 1 && pon >= 1 && pon <= 4 ? 0 : 1; }

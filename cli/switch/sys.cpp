// System command actions: reboot, exec time-out, NTP enable, banner.
#include "cli/switch/cli_sys.h"

#include <cstdio>
#include <unistd.h>

#include "app/board.h"
#include "app/sysinfo.h"
#include "app/tick.h"
#include "cli/engine/cli_engine.h"

#include <string>

// Reads the enable byte.
int qelNtpAdminGet() { return sysCfg.ntpEnable; }

// No sessions or OLT records to close yet: resets the PHYs and
// the OLT chip, then ends the process.
void qelSysReboot() {
    ::sleep(1);
    qelSwPhy();
    qelPon8022HardwareReset();
    std::fflush(nullptr);
    ::_exit(0);
}

// The configured minutes, or no time-out.
int cliCliTimeoutGet() { return sysCfg.cliTimeout ? static_cast<int>(sysCfg.cliTimeout * 60) : 36000000; }

// The banner's frame and title.
void qelCliPrintLogo(CliSession* session) {
    std::string stars(68, '*');
    stars += "\r\n";
    CLI_EXT_WriteStr(session, stars.c_str());
    CLI_EXT_WriteStr(session, "        Command Line Interface for EPON System         \r\n");
    CLI_EXT_WriteStr(session, stars.c_str());
}

// Placeholders for the system command actions until they land; each is
// replaced by the real one.
#include "cli/switch/cli_sys.h"

#include <cstdio>
#include <unistd.h>

#include "app/board.h"
#include "app/sysinfo.h"
#include "app/tick.h"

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

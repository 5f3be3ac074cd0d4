// Shared operations of the system objects (see operate.h).
#include "snmp/mib/operate.h"

#include "app/syslog.h"
#include "cli/switch/cfg_script.h"
#include "cli/switch/cli_sys.h"
#include "snmp/agent/scalar.h"

namespace {

void reboot_now() { qelSysReboot(); }

} // namespace

void mib_restart_by_web() { qelSyslog(3, "System restart by Web/Ems!\r\n"); }

void mib_reboot_later() { mib_run_later(1, reboot_now); }

int mib_olt_files_restore() {
    int rc = 0;
    for (int pon = 1; pon <= 4; ++pon) rc |= qelCliOltCfgRestore(nullptr, 1, static_cast<std::uint8_t>(pon));
    return rc;
}

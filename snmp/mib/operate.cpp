// Shared operations of the system objects (see operate.h).
#include "snmp/mib/operate.h"

#include "config/cfg_script.h"
#include "config/cli_cfg.h"
#include "snmp/agent/scalar.h"
#include "system/syslog.h"

namespace {

// The reboot itself; mib_reboot_later schedules this rather than calling it during the request.
void reboot_now() { qelSysReboot(); }

// Logged at level 3 before a reboot (op 2) or a defaults action (op 3) goes ahead.
void restart_by_web() { qelSyslog(3, "System restart by Web/Ems!\r\n"); }

// Replays the four OLT files "/mnt/olt-1-N.cfg"; 0 when every replay ran.
int olt_files_restore() {
    int rc = 0;
    // Each replay result is ORed in, so one failing PON makes the sum nonzero, yet all four
    // replays still run.
    for (int pon = 1; pon <= 4; ++pon) rc |= qelCliOltCfgRestore(nullptr, 1, static_cast<std::uint8_t>(pon));
    return rc;
}

} // namespace

void mib_reboot_later() { mib_run_later(1, reboot_now); }

int mib_defaults_later(void (*default_now)()) {
    // A null action is refused with 1 and nothing is scheduled.
    if (!default_now) return 1;
    mib_run_later(1, default_now);
    return 0;
}

int mib_system_operate(long op, void (*default_now)(), int save_mask) {
    switch (op) {
    case 2:
        restart_by_web();
        mib_reboot_later();
        return 0;
    case 3:
        // The restart is logged only once the defaults action is scheduled.
        if (mib_defaults_later(default_now) != 0) return 1;
        restart_by_web();
        return 0;
    case 4:
        // Any nonzero result of the save becomes 1.
        return qelAllCfgSaveBmp(save_mask) ? 1 : 0;
    case 5:
        return olt_files_restore() ? 1 : 0;
    default:
        return 1;
    }
}

// The reboot: the end of "system default", of the factory reset and of an
// upgrade.
#include "cli/engine/cli_session.h"
#include "config/cli_cfg.h"
#include "olt/olt_apply.h"
#include "platform/host/host.h"
#include "system/board.h"
#include "system/receivers.h"
#include "system/tick.h"

// Sends the notifications still queued (the reboot's own), ends the CLI
// sessions, resets the PHYs, the OLT chip and the PON chips, then ends the
// process as a stop does: the held writers run, the web server stops, the
// queues go.
void qelSysReboot() {
    if (system_receivers.notifications_drain) system_receivers.notifications_drain();
    CLI_TELNETD_Kill();
    qelSwPhy();
    qelOltResetAll();
    qelPon8022HardwareReset();
    host_end_process(0);
}

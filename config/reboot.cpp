// The reboot: the end of "system default", of the factory reset and of an
// upgrade.
#include "chip/ess.h"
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
    // The reset chips answer nothing: the link-ups and other requests still
    // running end now, not at their time-outs, so the end does not wait on them.
    cs_ess_sdk_requests_end();
    host_end_process(0);
}

// Debug command actions.
#include "cli/switch/cli_debug.h"
#include "cli/switch/cli_log.h"

#include <cstdio>
#include <termios.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_session.h"
#include "onu/core/oam_frame.h"
#include "switch/cpu_path.h"

// Only the console session may enter the shell, which works on the terminal of descriptor 0; every
// other session gets the refusal line and nothing changes.
void qelDebugBCMShell(CliSession* session) {
    if (!session || !session->state) return;
    if (session->state->sessionType != CLI_SESSION_CONSOLE) {
        CLI_EXT_WriteStrLine(session, "  Only the console support!");
        return;
    }
    // The shell reads whole lines with the terminal's own echo.
    termios t{};
    if (tcgetattr(0, &t) == 0) {
        t.c_lflag |= ICANON | ECHO;
        // Output tabs are expanded to spaces (TAB3), and the other output flags are kept as they
        // were.
        t.c_oflag = (t.c_oflag & ~static_cast<tcflag_t>(TABDLY)) | TAB3;
        tcsetattr(0, TCSANOW, &t);
    }
    // A return of 0 means the shell ran; any other value falls through to the failure path below.
    if (qel_debug_shell() == 0) {
        // The console session ends here; the shell restarts it when left.
        session->state->flags |= SF_KILL;
        return;
    }
    // The console goes back to raw mode, undoing the line mode set above, and the failure text
    // goes straight to stdout rather than through the session.
    CLI_CONSOLE_RawMode(session);
    std::printf("Enter BCM Shell failed.\r\n");
    std::fflush(stdout);
}

void qelDebugOamCli(CliSession* session, int enable) {
    qelDebugOam(enable ? 1 : 0);
    CLI_EXT_WriteStrLine(session, enable ? "oam pkt print opened." : "oam pkt print closed.");
}

void qelDebugPkt2CPUStatShow(CliSession* session) {
    std::uint32_t arp = 0, rstp = 0, dhcp = 0, igmp = 0;
    // Each counter starts at 0, so one the getter leaves untouched prints as 0.
    qelSwitchRxHandlerStatGet(&arp, &rstp, &dhcp, &igmp);
    char line[100];
    std::snprintf(line, sizeof line, "HISTORY THRESHOLD :ARP %d, RSTP %d, DHCP %d, IGMP %d", int(arp), int(rstp),
                  int(dhcp), int(igmp));
    CLI_EXT_WriteStrLine(session, line);
}

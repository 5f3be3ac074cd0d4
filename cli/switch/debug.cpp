// Debug command actions.
#include "cli/switch/cli_debug.h"

#include <cstdio>
#include <termios.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_session.h"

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
        t.c_oflag = (t.c_oflag & ~static_cast<tcflag_t>(TABDLY)) | TAB3;
        tcsetattr(0, TCSANOW, &t);
    }
    if (qel_debug_shell() == 0) {
        // The console session ends here; the shell restarts it when left.
        session->state->flags |= SF_KILL;
        return;
    }
    CLI_CONSOLE_RawMode(session);
    std::printf("Enter BCM Shell failed.\r\n");
    std::fflush(stdout);
}

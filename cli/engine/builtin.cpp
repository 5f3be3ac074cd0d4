// The engine's own commands: who, and a program's output copied to a session.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "platform/host/host.h"

namespace {

// A copy of one session's values, so that printing needs neither the session lock nor the session
// itself.
struct WhoRow {
    std::string kind, user, address;
    std::int64_t login;
};

}  // namespace

// Negative durations show as zero. 3725 seconds gives "01:02:05", and hours do not wrap at 24, so
// 360000 gives "100:00:00". The text is cut to `room`.
void CLI_CMD_Elapsed(std::int64_t seconds, char* out, int room) {
    if (seconds < 0) seconds = 0;
    std::snprintf(out, static_cast<std::size_t>(room), "%02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
}

int CLI_CMD_Who(CliSession* session) {
    // The rows are taken under the session lock and printed after it, so that
    // paging never holds up another session's end.
    std::vector<WhoRow> rows;
    CLI_SESSION_Lock();
    for (int i = 0; i < CLI_SESSION_SLOTS; ++i) {
        CliSession* s = CLI_TELNETD_GetSession(i);
        // Sessions without state or without a user name are not logged in and are left out.
        if (!s || !s->state || !s->state->userName[0]) continue;
        CliSessionState* st = s->state;
        WhoRow r{"", st->userName, "--", s->loginSec};
        if (st->sessionType == CLI_SESSION_TELNET) {
            r.kind = "Telnet";
            std::uint32_t addr = Posix_GetClientAddr(s);
            char text[32] = {};
            CONVERT_ToStr(&addr, text, DT_IPADDR);
            r.address = text;
        } else if (st->sessionType == CLI_SESSION_CONSOLE) {
            r.kind = st->sessionName;
        } else {
            // Sessions that are neither telnet nor console are not listed.
            continue;
        }
        rows.push_back(r);
    }
    CLI_SESSION_Unlock();
    CLI_EXT_WriteStrLine(session, "Access-Type  User-Name         Ip-Address        Login-Time");
    CLI_EXT_PrintString(session, "", 77, '-');
    CLI_EXT_WriteStr(session, "\r\n");
    for (const WhoRow& r : rows) {
        CLI_EXT_PrintString(session, r.kind.c_str(), 13, ' ');
        CLI_EXT_PrintString(session, r.user.c_str(), 18, ' ');
        CLI_EXT_PrintString(session, r.address.c_str(), 18, ' ');
        char elapsed[32];
        // A login time of 0 is shown as 00:00:00 rather than as time since the epoch.
        if (r.login)
            CLI_CMD_Elapsed(Posix_GetSecs() - r.login, elapsed, sizeof elapsed);
        else
            CLI_CMD_Elapsed(0, elapsed, sizeof elapsed);
        // The user quit at the paging prompt.
        if (CLI_EXT_WriteStrLine(session, elapsed) == CLI_ERR_SILENT) break;
    }
    return 0;
}

int cli_system(CliSession* session, const std::vector<std::string>& argv) {
    std::string output;
    // The output is written in pieces of at most 255 bytes, each line's LF becoming CRLF. A failed
    // run prints nothing and returns CLI_NO_RESULT.
    if (host_run(argv, &output, 60000) < 0) return CLI_NO_RESULT;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t room = std::min<std::size_t>(255, output.size() - pos);
        std::size_t lf = output.find('\n', pos);
        int rc;
        // A line feed inside the piece ends it there. Otherwise a long line is cut: a 300-byte
        // line is written as 255 bytes and then the 45 bytes up to its line end.
        if (lf != std::string::npos && lf < pos + room) {
            rc = CLI_EXT_Write(session, output.data() + pos, static_cast<int>(lf - pos));
            if (rc == 0) rc = CLI_EXT_Write(session, "\r\n", 2);
            pos = lf + 1;
        } else {
            rc = CLI_EXT_Write(session, output.data() + pos, static_cast<int>(room));
            pos += room;
        }
        if (rc == CLI_ERR_SILENT) break;  // the user quit at the paging prompt
    }
    return 0;
}

// System command actions: reboot, exec time-out, NTP enable, banner.
#include "cli/switch/cli_sys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/board.h"
#include "app/sysinfo.h"
#include "app/tick.h"
#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_session.h"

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

// Stored in minutes; the engine fetches it again before every command line.
void cliCliTimeoutSet(CliSession*, std::uint32_t minutes) { sysCfg.cliTimeout = minutes; }

void cliCliTimeoutShow(CliSession* session) {
    if (!sysCfg.cliTimeout) {
        CLI_EXT_WriteStrLine(session, "  No timeout, wait forever.");
        return;
    }
    const std::string line = "  The timeout value is " + std::to_string(sysCfg.cliTimeout) + " min.";
    CLI_EXT_WriteStrLine(session, line.c_str());
}

// Every session's next prompt shows the new host name; the lock keeps the
// sessions from ending meanwhile.
void updateAllSessionPrompt() {
    CLI_SESSION_Lock();
    for (int i = 0; i < CLI_SESSION_SLOTS; ++i) {
        CliSession* s = CLI_TELNETD_GetSession(i);
        if (!s || !s->state) continue;
        s->state->flags |= SF_REBUILD_PROMPT;
        CLI_UTIL_UpdatePrompt(s);
    }
    CLI_SESSION_Unlock();
}

// The name reaches prompts, saved lines and file names: only a plain name is taken.
void qelCliSysHostname(CliSession* session, const char* name) {
    const std::string cut = std::string(name ? name : "").substr(0, 31);
    const bool plain = !cut.empty() && std::all_of(cut.begin(), cut.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.';
    });
    if (!plain) {
        CLI_EXT_WriteStrLine(session, "Error: Bad hostname.");
        return;
    }
    qelSysHostnameSet(cut.c_str(), cut.size());
    // The issuing session may hold no session slot (a script).
    session->state->flags |= SF_REBUILD_PROMPT;
}

void qelCliSysVersionSet(CliSession*, const char* text) { qelSysVersionSet(text, std::strlen(text)); }
void qelCliSysDescSet(CliSession*, const char* text) { qelSysDescSet(text, std::strlen(text)); }
void qelCliSysLocationSet(CliSession*, const char* text) { qelSysLocationSet(text, std::strlen(text)); }
void qelCliSysContactSet(CliSession*, const char* text) { qelSysContactSet(text, std::strlen(text)); }

// The message follows whatever the setter's outcome.
void qelCliSysModelSet(CliSession* session, int model) {
    qelSysModelSet(model);
    CLI_EXT_WriteStrLine(session, "Modefy devices model OK!");
}

// Log output to the CLI sessions, the log level commands and the NTP and
// automatic backup reports.
#include "cli/switch/cli_log.h"

#include <cstdio>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/engine/cli_session.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

// Indexed by level 0-7, from most to least severe.
constexpr const char* kLevelName[8] = {"emergencies", "alerts",        "critical",      "errors",
                                       "warnings",    "notifications", "informational", "debugging"};
// A module's lines are logged while its level is below this.
constexpr int kModuleShown = 4;

unsigned byte(std::uint32_t a, int shift) { return a >> shift & 0xFF; }

}  // namespace

// The line carries its own line end; no paging.
void qelSysLogOutput(void* ctx, const char* line) {
    // ctx must be a CliSession, and nothing is written unless it has state, an active channel and
    // a logged-in user with a non-empty name.
    auto* session = static_cast<CliSession*>(ctx);
    CliSessionState* st = session->state;
    if (!st || !st->channel || st->channel->state != CHANNEL_ACTIVE || !st->userName[0]) return;
    // Only while the user edits a line: a line being run is not typing.
    if ((st->flags & SF_READING) && st->lineLength > 0) CLI_EXT_PutStr(session, "\r\n");
    // The line end written first moves the log line off the half-typed input; the typed text is
    // not redrawn by this function.
    CLI_EXT_PutStr(session, line);
}

void qelSysLogLvlSet(CliSession* session, int kind, int level) {
    // Levels outside 0-7 are refused before any setting changes.
    if (level < 0 || level > 7) {
        CLI_EXT_WriteStrLine(session, "ERROR: bad value");
        return;
    }
    const auto v = std::uint8_t(level);
    switch (kind) {
    case 0:
        // Kind 0 sets all three ONU module levels, 1-3 one module each and 4-6 the file, console
        // and telnet outputs; any other kind reports failure and changes nothing.
        sysLogL[SYSLOG_ONU_ONOFF] = sysLogL[SYSLOG_ONU_DYING] = sysLogL[SYSLOG_ONU_UNILOOP] = v;
        break;
    case 1: sysLogL[SYSLOG_ONU_ONOFF] = v; break;
    case 2: sysLogL[SYSLOG_ONU_DYING] = v; break;
    case 3: sysLogL[SYSLOG_ONU_UNILOOP] = v; break;
    case 4: sysLogL[SYSLOG_FILE] = v; break;
    case 5: sysLogL[SYSLOG_CONSOLE] = v; break;
    case 6: sysLogL[SYSLOG_TELNET] = v; break;
    default:
        CLI_EXT_WriteStrLine(session, "  Configure system log fail.");
        return;
    }
    CLI_EXT_WriteStrLine(session, "  Configure system log success.");
}

void qelSysLogLvlShow(CliSession* session) {
    const std::string rule(77, '-');
    // Stored levels of 8 or more print "unknown" instead of indexing past kLevelName.
    auto name = [](int target) { return sysLogL[target] < 8 ? kLevelName[sysLogL[target]] : "unknown"; };
    // A module shows as enabled while its level is below kModuleShown: level 3 shows enable and 4
    // shows disable.
    auto admin = [](int target) { return sysLogL[target] < kModuleShown ? "enable" : "disable"; };
    CLI_EXT_WriteStrLine(session, rule.c_str());
    qelCliPrintLine(session, " syslog logfile level  : %s", name(SYSLOG_FILE));
    qelCliPrintLine(session, " syslog terminal level : %s", name(SYSLOG_CONSOLE));
    qelCliPrintLine(session, " syslog telnet level   : %s", name(SYSLOG_TELNET));
    CLI_EXT_WriteStrLine(session, rule.c_str());
    CLI_EXT_WriteStrLine(session, "  module                      admin");
    qelCliPrintLine(session, "  onu-on-off-line             %s", admin(SYSLOG_ONU_ONOFF));
    qelCliPrintLine(session, "  onu-dyinggasp-alarm         %s", admin(SYSLOG_ONU_DYING));
    qelCliPrintLine(session, "  onu-uni-loopback-alarm      %s", admin(SYSLOG_ONU_UNILOOP));
    CLI_EXT_WriteStrLine(session, rule.c_str());
}

void qelCliConfShowNtp(CliSession* session) {
    const std::uint32_t ip = sysCfg.ntpServer;
    qelCliPrintLine(session, "  ntp client                       : %s",
                    sysCfg.ntpEnable ? "Enable" : "Disable");
    qelCliPrintLine(session, "  ntp server ip                    : %d.%d.%d.%d", byte(ip, 24),
                    byte(ip, 16), byte(ip, 8), byte(ip, 0));
    qelCliPrintLine(session, "  ntp client sync interval         : %d", int(sysCfg.ntpInterval));
    // A nonzero high nibble gives "+", and zero gives "-"; the low nibble is the hours and
    // timeZoneMin the minutes, so 0x18 with 30 prints "+08:30" and 0x05 with 0 prints "-05:00".
    qelCliPrintLine(session, "  ntp timezone                     : %s%02d:%02d",
                    (sysCfg.timeZone & 0xF0) ? "+" : "-", sysCfg.timeZone & 0x0F,
                    int(sysCfg.timeZoneMin));
}

void qelShowAutoBackupCfgCli(CliSession* session) {
    const std::uint32_t ip = sysCfg.autoBackupServer;
    const int type = sysCfg.autoBackupType;
    qelCliPrintLine(session, "  auto backup admin              : %s",
                    sysCfg.autoBackupEnable ? "Enable" : "Disable");
    qelCliPrintLine(session, "  auto backup interval           : %dday(s)",
                    int(sysCfg.autoBackupInterval));
    // Type 1 reads as olt, 2 as onu, and any other value as all.
    qelCliPrintLine(session, "  auto backup type               : %s",
                    type == 1   ? "olt"
                    : type == 2 ? "onu"
                                : "all");
    qelCliPrintLine(session, "  tftp server ip                 : %d.%d.%d.%d", byte(ip, 24),
                    byte(ip, 16), byte(ip, 8), byte(ip, 0));
}

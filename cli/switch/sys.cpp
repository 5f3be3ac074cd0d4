// System command actions: reboot, exec time-out, NTP enable, banner.
#include "cli/switch/cli_sys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/sysinfo.h>
#include <fstream>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/engine/cli_session.h"
#include "olt/olt_apply.h"
#include "platform/host/host.h"
#include "system/board.h"
#include "system/receivers.h"
#include "system/sysinfo.h"
#include "system/tick.h"

#include <string>


namespace {

// The first blank-separated word of a unit file, at most 127 characters; empty when unreadable.
std::string first_word(const char* unit_path) {
    std::ifstream in(host_path(unit_path));
    std::string word;
    if (!(in >> word)) return "";
    return word.substr(0, 127);
}

}  // namespace

// The banner's frame, title and versions.
void qelCliPrintLogo(CliSession* session) {
    SysInfoRecord rec{};
    qelSysInfoGet(&rec);
    const std::string stars = std::string(68, '*') + "\r\n";
    CLI_EXT_WriteStr(session, stars.c_str());
    CLI_EXT_WriteStr(session, "        Command Line Interface for EPON System         \r\n");
    qelCliPrint(session, "                 Hardware Ver:  %s  \r\n", rec.hwVersion);
    qelCliPrint(session, "                 Software Ver:  %s  \r\n", qelSysVersionGet());
    qelCliPrint(session, "                 Created Time:  %s %s \r\n", qelSysBuildDate(),
                qelSysBuildTime());
    CLI_EXT_WriteStr(session, stars.c_str());
}

// The identity, time, web server and board health report.
void qelCliSysInfoShow(CliSession* session) {
    SysInfoRecord rec{};
    qelSysInfoGet(&rec);
    const std::string sep(77, '-');
    auto line = [session](const std::string& text) { CLI_EXT_WriteStrLine(session, text.c_str()); };
    line("");
    line(sep);
    line("");
    if (rec.description[0]) qelCliPrintLine(session, "System Description : %s", rec.description);
    qelCliPrintLine(session, "Software Version   : %s(%s)", qelSysVersionGet(), qelSysBuildDate());
    qelCliPrintLine(session, "Hardware Version   : %s", rec.hwVersion);
    qelCliPrintLine(session, "MAC                : %02x-%02x-%02x-%02x-%02x-%02x", rec.mac[0],
                    rec.mac[1], rec.mac[2], rec.mac[3], rec.mac[4], rec.mac[5]);
    qelCliPrintLine(session, "Serial Number      : %s", rec.serial);
    qelCliPrintLine(session, "System Time        : %s %s%02d:%02d", rec.dateTime,
                    (sysCfg.timeZone >> 4) ? "+" : "-", sysCfg.timeZone & 0xF,
                    int(sysCfg.timeZoneMin));
    if (rec.location[0]) qelCliPrintLine(session, "Location           : %s", rec.location);
    if (rec.contact[0]) qelCliPrintLine(session, "Contact            : %s", rec.contact);
    std::uint8_t version[4] = {};
    std::uint8_t built[6] = {};
    if (qelWebServerInfoGet(version, built) == 0) {
        const std::string login = first_word("/opt/lighttpd/web/cgi/web_login.txt");
        line(sep);
        line("Web Server");
        qelCliPrintLine(session, "  Version          : V%d.%d.%d", int(std::int8_t(version[0])),
                        int(std::int8_t(version[1])), int(std::int8_t(version[2])));
        qelCliPrintLine(session, "  BuildTime        : %02d-%02d-%02d %02d:%02d:%02d", built[0],
                        built[1], built[2], built[3], built[4], built[5]);
        qelCliPrintLine(session, "  Administrator    : %s", login.c_str());
        // The password itself is never shown.
        line("  Password         : ********");
    }
    line(sep);
    qelCliPrintLine(session, "System Temperature : %s", rec.temperature);
    for (int fan = 1; fan <= 2; ++fan)
        qelCliPrintLine(session, "FAN[%d]             : %s", fan,
                        qelFanStatus(std::uint8_t(fan)) ? "Broken" : "Normal");
    line(sep);
    line("");
}

// Memory from sysinfo(), its sizes taken as bytes.
void qelCliMemoryShow(CliSession* session) {
    struct sysinfo info{};
    ::sysinfo(&info);
    const long total = long(info.totalram >> 20);
    const long free_mb = long(info.freeram >> 20);
    CLI_EXT_WriteStrLine(session, "");
    qelCliPrintLine(session, "  Total memory   : %ldMB", total);
    qelCliPrintLine(session, "  Free memory    : %ldMB", free_mb);
    qelCliPrintLine(session, "  Utilization    : %ld%%", total ? 100 - free_mb * 100 / total : 0L);
    CLI_EXT_WriteStrLine(session, "");
}

// The up time and the boot time (ctime's text keeps its own line feed).
void qelCliUptimeShow(CliSession* session) {
    struct sysinfo info{};
    ::sysinfo(&info);
    const long up = info.uptime;
    qelCliPrintLine(session, "  System up time     : %d day %d hour %d minute %d second",
                    int(up / 86400), int(up / 3600 % 24), int(up / 60 % 60), int(up % 60));
    const std::time_t boot = std::time(nullptr) - up;
    char text[32] = {};
    ::ctime_r(&boot, text);
    qelCliPrintLine(session, "  System boot time   : %s", text);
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
    const std::string cut =
        std::string(name ? name : "").substr(0, std::size_t(kSysHostnameRule.max));
    if (!qelCliRuleSay(session, qelSysTextSet(kSysHostnameRule, cut))) return;
    // The issuing session may hold no session slot (a script).
    session->state->flags |= SF_REBUILD_PROMPT;
}

void qelCliSysVersionSet(CliSession*, const char* text) { qelSysVersionSet(text, std::strlen(text)); }
void qelCliSysDescSet(CliSession* session, const char* text) {
    qelCliRuleSay(session, qelSysTextSet(kSysDescRule, text));
}
void qelCliSysLocationSet(CliSession* session, const char* text) {
    qelCliRuleSay(session, qelSysTextSet(kSysLocationRule, text));
}
void qelCliSysContactSet(CliSession* session, const char* text) {
    qelCliRuleSay(session, qelSysTextSet(kSysContactRule, text));
}

// Written whole to the file; the management interface takes the address at the next start.
void qelCliSysInfoSet(CliSession* session, const char* mac, const char* serial, const char* version) {
    SysInfoRecord rec{};
    qelSysInfoGetFromFlash(&rec);
    unsigned bytes[6] = {};
    if (std::sscanf(mac, "%x-%x-%x-%x-%x-%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                    &bytes[5]) != 6 ||
        (bytes[0] & 1)) {
        CLI_EXT_WriteStrLine(session, "ERROR: Bad mac address!");
        return;
    }
    for (int i = 0; i < 6; ++i) rec.mac[i] = std::uint8_t(bytes[i]);
    std::snprintf(rec.serial, sizeof rec.serial, "%s", serial);
    std::snprintf(rec.hwVersion, sizeof rec.hwVersion, "%s", version);
    qelSysInfoSet(&rec);
    CLI_EXT_WriteStrLine(session, "Please reboot your system now!");
}

// The message follows whatever the setter's outcome.
void qelCliSysModelSet(CliSession* session, int model) {
    qelSysModelSet(model);
    CLI_EXT_WriteStrLine(session, "Modefy devices model OK!");
}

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
#include "cli/engine/cli_session.h"
#include "olt/olt_apply.h"
#include "platform/host/host.h"
#include "system/board.h"
#include "system/receivers.h"
#include "system/sysinfo.h"
#include "system/tick.h"

#include <string>


namespace {

// A formatted line, cut to the given room like the fixed buffers it replaces.
template <typename... Args>
std::string fmt(std::size_t room, const char* format, Args... args) {
    std::string out(room, '\0');
    const int n = std::snprintf(out.data(), room, format, args...);
    out.resize(n < 0 ? 0 : std::min<std::size_t>(std::size_t(n), room - 1));
    return out;
}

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
    CLI_EXT_WriteStr(session, fmt(100, "                 Hardware Ver:  %s  \r\n", rec.hwVersion).c_str());
    CLI_EXT_WriteStr(session, fmt(100, "                 Software Ver:  %s  \r\n", qelSysVersionGet()).c_str());
    CLI_EXT_WriteStr(session, fmt(100, "                 Created Time:  %s %s \r\n", qelSysBuildDate(),
                                  qelSysBuildTime()).c_str());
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
    if (rec.description[0]) line(fmt(80, "System Description : %s", rec.description));
    line(fmt(80, "Software Version   : %s(%s)", qelSysVersionGet(), qelSysBuildDate()));
    line(fmt(80, "Hardware Version   : %s", rec.hwVersion));
    line(fmt(80, "MAC                : %02x-%02x-%02x-%02x-%02x-%02x", rec.mac[0], rec.mac[1], rec.mac[2],
             rec.mac[3], rec.mac[4], rec.mac[5]));
    line(fmt(80, "Serial Number      : %s", rec.serial));
    line(fmt(80, "System Time        : %s %s%02d:%02d", rec.dateTime, (sysCfg.timeZone >> 4) ? "+" : "-",
             sysCfg.timeZone & 0xF, int(sysCfg.timeZoneMin)));
    if (rec.location[0]) line(fmt(80, "Location           : %s", rec.location));
    if (rec.contact[0]) line(fmt(80, "Contact            : %s", rec.contact));
    std::uint8_t version[4] = {};
    std::uint8_t built[6] = {};
    if (qelWebServerInfoGet(version, built) == 0) {
        const std::string login = first_word("/opt/lighttpd/web/cgi/web_login.txt");
        line(sep);
        line("Web Server");
        line(fmt(80, "  Version          : V%d.%d.%d", int(std::int8_t(version[0])), int(std::int8_t(version[1])),
                 int(std::int8_t(version[2]))));
        line(fmt(80, "  BuildTime        : %02d-%02d-%02d %02d:%02d:%02d", built[0], built[1], built[2], built[3],
                 built[4], built[5]));
        line(fmt(80, "  Administrator    : %s", login.c_str()));
        // The password itself is never shown.
        line("  Password         : ********");
    }
    line(sep);
    line(fmt(80, "System Temperature : %s", rec.temperature));
    for (int fan = 1; fan <= 2; ++fan)
        line(fmt(80, "FAN[%d]             : %s", fan, qelFanStatus(std::uint8_t(fan)) ? "Broken" : "Normal"));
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
    CLI_EXT_WriteStrLine(session, fmt(80, "  Total memory   : %ldMB", total).c_str());
    CLI_EXT_WriteStrLine(session, fmt(80, "  Free memory    : %ldMB", free_mb).c_str());
    CLI_EXT_WriteStrLine(session,
                         fmt(80, "  Utilization    : %ld%%", total ? 100 - free_mb * 100 / total : 0L).c_str());
    CLI_EXT_WriteStrLine(session, "");
}

// The up time and the boot time (ctime's text keeps its own line feed).
void qelCliUptimeShow(CliSession* session) {
    struct sysinfo info{};
    ::sysinfo(&info);
    const long up = info.uptime;
    CLI_EXT_WriteStrLine(session, fmt(100, "  System up time     : %d day %d hour %d minute %d second", int(up / 86400),
                                      int(up / 3600 % 24), int(up / 60 % 60), int(up % 60))
                                      .c_str());
    const std::time_t boot = std::time(nullptr) - up;
    char text[32] = {};
    ::ctime_r(&boot, text);
    CLI_EXT_WriteStrLine(session, fmt(100, "  System boot time   : %s", text).c_str());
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
    if (!qelSysHostnameValid(cut.data(), cut.size())) {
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

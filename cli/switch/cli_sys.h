// System command actions that the system core calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/cpu_load.h"
#include "system/settings.h"
#include "system/sysinfo.h"   // gIsReboot

// Rebuilds the prompt of every open CLI session from the current host name.
void updateAllSessionPrompt();

struct CliSession;
// Writes the session's banner.
void qelCliPrintLogo(CliSession* session);

// The CPU report; the load averages for the users debug and root only.
void qelCliCPUUsageShow(CliSession* session);

// Asks for a confirmation; on "y" notifies, logs and reboots (no return).
void qelEponSysReboot(CliSession* session);
// A host `tracert` takes: a dotted IPv4 address or a host name of at most
// 63 characters.
bool qelTracertHostValid(std::string_view host);
// Traces the route to the host, or prints "invalid host" and runs nothing.
void qelTracert(CliSession* session, const char* host);
// Runs a program and writes each line of its output, as it arrives, followed
// by " \r".
void qelCliShellOutputPrint(CliSession* session, const std::vector<std::string>& argv);

// The log file /mnt/log.txt: emptied, listed with paging (whole or one kind
// of line: 0 system, 1 ONU on/off-line, 2 dying gasp, 3 UNI loopback), its
// last lines, and uploaded to a TFTP server with a read-back check.
void qelCliLogFlush(CliSession* session);
void qelCliLogShowAll(CliSession* session);
void qelCliLogShowType(CliSession* session, int kind);
void qelCliLogShowTail(CliSession* session, int count);
void qelCliLogBackUp(CliSession* session, const char* server);

// Stores the exec time-out in minutes (0: none); prints nothing.
void cliCliTimeoutSet(CliSession* session, std::uint32_t minutes);
// Writes the exec time-out.
void cliCliTimeoutShow(CliSession* session);
// Sets the host name (letters, digits, '-', '_' and '.', cut to 31) and
// rebuilds every prompt; anything else prints "Error: Bad hostname.".
void qelCliSysHostname(CliSession* session, const char* name);
// The identity texts of the system information record.
void qelCliSysVersionSet(CliSession* session, const char* text);
void qelCliSysDescSet(CliSession* session, const char* text);
void qelCliSysLocationSet(CliSession* session, const char* text);
void qelCliSysContactSet(CliSession* session, const char* text);
// The board model: 0 kv2207c, 1 kv2207m, 2 kv2207p.
void qelCliSysModelSet(CliSession* session, int model);
// The system information report.
void qelCliSysInfoShow(CliSession* session);
// The device identity: a unicast MAC address ("xx-xx-xx-xx-xx-xx"), the
// serial number (cut to 32) and the hardware version (cut to 19).
void qelCliSysInfoSet(CliSession* session, const char* mac, const char* serial, const char* version);
// The memory and up-time reports.
void qelCliMemoryShow(CliSession* session);
void qelCliUptimeShow(CliSession* session);

// Flash and image upgrades. The image name must be a plain file name and the
// server an address or host name, else "Input bad value, err..." and nothing
// runs. An image is fetched over TFTP into a private file and checked before
// anything is written; a boot or system image upgrade ends with the reboot
// question.
// Erases /dev/mtd1 (kind 1), /dev/mtd2 (2) or /dev/mtd5 (3); progress on the
// console; any other kind does nothing.
void qelCliEraseFlash(CliSession* session, int kind);
// The boot loader image into /dev/mtd0.
void qelCliBootUpdate(CliSession* session, const char* file, const char* server);
// The system image into the bank that does not run (/dev/mtd4 when byte 4 of
// the boot parameters is 0, else /dev/mtd3), then marked new in them.
void qelCliSysUpdate(CliSession* session, const char* file, const char* server);
// The web server content: the checked image's archive replaces /opt only when
// it holds the web server binary; the server restarts and the archive is kept
// as /mnt/web.tar.bz2.
void qelCliWebServerUpdate(CliSession* session, const char* file, const char* server);

// The system log: one line per call, copied to the CLI sessions that want it
// and appended to /mnt/log.txt, which is kept below about half a megabyte.
#pragma once

#include <cstdint>

#include "osal/rule.h"

// Levels: 0 emergencies .. 7 debugging. A target takes a line whose level is
// at most its own level.
enum SysLogTarget : int {
    SYSLOG_FILE = 0,       // /mnt/log.txt
    SYSLOG_CONSOLE = 1,    // the console CLI session
    SYSLOG_TELNET = 2,     // telnet CLI sessions
    SYSLOG_ONU_ONOFF = 3,  // level of the ONU online/offline lines
    SYSLOG_ONU_DYING = 4,  // level of the ONU dying-gasp alarms
    SYSLOG_ONU_UNILOOP = 5 // level of the ONU UNI loopback alarms
};
extern std::uint8_t sysLogL[6];
// An ONU event module logged (1: its level 3) or kept out (0: its level 7), as the saved
// `system log admin` line holds it.
inline constexpr SettingRule kSysLogModuleRule{"system log admin", 0, 1};

constexpr long SYSLOG_FILE_LIMIT = 0x7FFFF; // size that starts the warnings
constexpr long SYSLOG_FILE_KEEP = 25600;     // bytes kept by a trimming

// Creates the log lock and sets the default levels 6, 6, 3, 3, 3, 3.
int qelSysLogInit();

// Builds one line ("%D %T  [tid] text", at most 255 characters, no line end
// added, terminal controls shown as "\xHH") and distributes it. Never fails
// towards the caller.
int qelSyslog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Empties /mnt/log.txt under the lock its appends take; 0, or -1 when the
// file cannot be opened.
int qelSysLogFileFlush();

// The console logging flag (first byte of sysCfg): 1 while sessions get lines.
void qelSysConsoleAdminSet(std::uint8_t flag);
void qelSysConsoleAdminGet(std::uint8_t* result);

// CLI sessions register here to receive log lines: a console session takes
// lines up to the console level, a telnet session up to the telnet level.
// `write` gets the line unchanged; it runs in the logging thread outside the
// table's lock, must bound its own wait and must not unregister a session. A line logged from
// inside `write` is not copied to sessions again.
enum class SysLogSessionKind { Console, Telnet };
using SysLogSessionWrite = void (*)(void* ctx, const char* line);
constexpr int SYSLOG_SESSION_MAX = 8;

// Returns a handle >= 0, or -1 when the table is full or `write` is null.
int qelSysLogSessionRegister(SysLogSessionKind kind, SysLogSessionWrite write, void* ctx);
// Once it returns, `write` is not running and will not be called again.
void qelSysLogSessionUnregister(int handle);
// Copies a line to every registered session whose level admits it; returns 0.
int qelSysLogSessionsWrite(const char* line, int level);

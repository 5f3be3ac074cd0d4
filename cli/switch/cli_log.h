// Log output and log level command actions, the NTP and automatic backup
// reports and the debug switches.
#pragma once

#include <cstdint>

struct CliSession;

// The copy of a log line to one CLI session: the engine registers it as the
// log sink of every console and telnet session (the system log has already
// checked the session's level). A line reaches a logged-in session whose
// channel is active, after CR LF when the user's input line holds characters.
void qelSysLogOutput(void* session, const char* line);

// Log levels by kind: 0 the three ONU event modules, 1 on-line/off-line,
// 2 dying gasp, 3 UNI loopback, 4 the log file, 5 the terminal (console),
// 6 telnet sessions; level 0-7.
void qelSysLogLvlSet(CliSession* session, int kind, int level);
void qelSysLogLvlShow(CliSession* session);

// The NTP and the automatic backup reports.
void qelCliConfShowNtp(CliSession* session);
void qelShowAutoBackupCfgCli(CliSession* session);

// "debug print-oam": the OAM frame dump on or off.
void qelDebugOamCli(CliSession* session, int enable);
// "debug cpu-stat": the peaks of the packets sent to the CPU.
void qelDebugPkt2CPUStatShow(CliSession* session);

// The system settings of sysCfg that the subsystems read (the housekeeping
// thread, the backups, the sessions) and the automatic backup's plain
// setters (the command and the SNMP table take them; they print nothing).
#pragma once

#include <cstdint>

struct CliSession;

// The NTP client enable byte (0 disabled, 1 enabled) and the
// synchronisation interval in seconds.
int qelNtpAdminGet();
int qelNtpIntervalGet();
// Automatic configuration backup: on (non-zero) or off, its interval in
// days, its type (1 OLT, 2 ONU, 3 all) and its TFTP server.
int qelAutoBakAdminGet();
int qelAutoBakIntervalGet();
int qelAutoBakTypeGet();
std::uint32_t qelAutoBakServerGet();
void qelAutoBakAdminSet(CliSession* session, int enable);
void qelAutoBakIntervalSet(CliSession* session, std::uint16_t days);
void qelAutoBakTypeSet(CliSession* session, int type);
// The exec time-out in seconds: the configured minutes times 60, or
// 36,000,000 when none is configured.
int cliCliTimeoutGet();

// System command actions that the system core calls.
#pragma once

// Rebuilds the prompt of every open CLI session from the current host name.
void updateAllSessionPrompt();
// The NTP client enable byte of sysCfg (0 disabled, 1 enabled).
int qelNtpAdminGet();
// Ends every session, resets the PHYs and the OLT chip and ends the process
// with exit status 0; never returns.
[[noreturn]] void qelSysReboot();

struct CliSession;
// The exec time-out in seconds: the configured minutes times 60, or
// 36,000,000 when none is configured.
int cliCliTimeoutGet();
// Writes the session's banner.
void qelCliPrintLogo(CliSession* session);

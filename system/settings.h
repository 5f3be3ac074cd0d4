// The system settings of sysCfg that the subsystems read (the housekeeping
// thread, the backups, the sessions) and the automatic backup's plain
// setters (the command and the SNMP table take them; they print nothing).
#pragma once

#include <cstdint>

#include "osal/rule.h"

// The NTP client enable byte (0 disabled, 1 enabled) and the
// synchronisation interval in seconds.
int qelNtpAdminGet();
int qelNtpIntervalGet();
// Automatic configuration backup: on (1) or off (0), its interval in
// days, its type (1 OLT, 2 ONU, 3 all) and its TFTP server.
int qelAutoBakAdminGet();
int qelAutoBakIntervalGet();
int qelAutoBakTypeGet();
std::uint32_t qelAutoBakServerGet();

// The settings' rules: the values their saved lines hold and the replay takes.
inline constexpr SettingRule kExecTimeoutRule{"exec-timeout", 0, 36000};  // minutes, 0 never
inline constexpr SettingRule kNtpIntervalRule{"system date ntp interval", 300, 2592000};
inline constexpr SettingRule kTimeZoneHoursRule{"system date ntp timezone hours", 0, 12};
inline constexpr SettingRule kTimeZoneMinutesRule{"system date ntp timezone minutes", 0, 59};
inline constexpr SettingRule kAutoBakAdminRule{"system configurations auto-backup admin", 0, 1};
inline constexpr SettingRule kAutoBakTypeRule{"system configurations auto-backup backup-type", 1, 3};
inline constexpr SettingRule kAutoBakIntervalRule{"system configurations auto-backup interval", 1, 365};
inline constexpr SettingRule kAutoBakServerRule{"system configurations auto-backup server", 1, 4294967295};
// The typed web port; `system web default-port` gives 80. Both are kept in the web server's own
// configuration file (and its copy in /mnt), not in a saved line.
inline constexpr SettingRule kWebPortRule{"system web port", 8000, 9999};

// The automatic backup's entry setters, which the command and the SNMP group call: the rule's
// range, then the value stored (the housekeeping thread reads it).
RuleResult qelAutoBakAdminSet(long enable);
RuleResult qelAutoBakIntervalSet(long days);
RuleResult qelAutoBakTypeSet(long type);
RuleResult qelAutoBakServerSet(long address);
// The exec time-out in seconds: the configured minutes times 60, or
// 36,000,000 when none is configured.
int cliCliTimeoutGet();

// The system settings of sysCfg that the subsystems read.
#include "system/settings.h"

#include "system/sysinfo.h"

// Reads the enable byte.
int qelNtpAdminGet() { return sysCfg.ntpEnable; }
int qelNtpIntervalGet() { return int(sysCfg.ntpInterval); }

int qelAutoBakAdminGet() { return sysCfg.autoBackupEnable; }
int qelAutoBakIntervalGet() { return sysCfg.autoBackupInterval; }
int qelAutoBakTypeGet() { return sysCfg.autoBackupType; }
std::uint32_t qelAutoBakServerGet() { return sysCfg.autoBackupServer; }
void qelAutoBakAdminSet(CliSession*, int enable) { sysCfg.autoBackupEnable = enable ? 1 : 0; }
void qelAutoBakIntervalSet(CliSession*, std::uint16_t days) { sysCfg.autoBackupInterval = days; }
void qelAutoBakTypeSet(CliSession*, int type) { sysCfg.autoBackupType = std::uint8_t(type); }

// The configured minutes, or no time-out.
int cliCliTimeoutGet() { return sysCfg.cliTimeout ? static_cast<int>(sysCfg.cliTimeout * 60) : 36000000; }

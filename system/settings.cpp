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

RuleResult qelAutoBakAdminSet(long enable) {
    if (RuleResult r = kAutoBakAdminRule.check(enable, "Bad value..."); !r.taken()) return r;
    sysCfg.autoBackupEnable = std::uint8_t(enable);
    return kRuleTaken;
}
RuleResult qelAutoBakIntervalSet(long days) {
    if (RuleResult r = kAutoBakIntervalRule.check(days, "Bad value..."); !r.taken()) return r;
    sysCfg.autoBackupInterval = std::uint16_t(days);
    return kRuleTaken;
}
RuleResult qelAutoBakTypeSet(long type) {
    if (RuleResult r = kAutoBakTypeRule.check(type, "Bad value..."); !r.taken()) return r;
    sysCfg.autoBackupType = std::uint8_t(type);
    return kRuleTaken;
}
RuleResult qelAutoBakServerSet(long address) {
    if (RuleResult r = kAutoBakServerRule.check(address, "invalid server ip"); !r.taken()) return r;
    sysCfg.autoBackupServer = std::uint32_t(address);
    return kRuleTaken;
}

// The configured minutes, or no time-out.
int cliCliTimeoutGet() { return sysCfg.cliTimeout ? static_cast<int>(sysCfg.cliTimeout * 60) : 36000000; }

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

namespace {

// The value stored in its field when its rule takes it.
template <typename T>
RuleResult stored(const SettingRule& rule, long v, T& field, const char* refusal = "Bad value...") {
    if (RuleResult r = rule.check(v, refusal); !r.taken()) return r;
    field = T(v);
    return kRuleTaken;
}

}  // namespace

RuleResult qelAutoBakAdminSet(long enable) { return stored(kAutoBakAdminRule, enable, sysCfg.autoBackupEnable); }
RuleResult qelAutoBakIntervalSet(long days) { return stored(kAutoBakIntervalRule, days, sysCfg.autoBackupInterval); }
RuleResult qelAutoBakTypeSet(long type) { return stored(kAutoBakTypeRule, type, sysCfg.autoBackupType); }
RuleResult qelAutoBakServerSet(long address) {
    return stored(kAutoBakServerRule, address, sysCfg.autoBackupServer, "invalid server ip");
}

// The configured minutes, or no time-out.
int cliCliTimeoutGet() { return sysCfg.cliTimeout ? static_cast<int>(sysCfg.cliTimeout * 60) : 36000000; }

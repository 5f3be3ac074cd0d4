// The system setting actions that other threads read: the housekeeping
// periods as the commands leave them, and the SNMP lines of the switch
// configuration file (communities at their defaults and unused destinations
// write nothing).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/switch/cli_settings.h"
#include "cli/switch/cli_sys.h"
#include "config/cli_cfg.h"
#include "snmp/agent/agent.h"
#include "support/unit_root.h"
#include "system/sysinfo.h"

namespace {

TEST(Housekeeping, PeriodsAreTheCommandsValues) {
    sysCfg = SysCfg{};
    qelNtpIntervalSet(nullptr, 2592000);
    EXPECT_EQ(qelNtpIntervalGet(), 2592000);
    EXPECT_EQ(qelAutoBakAdminGet(), 0);
    EXPECT_TRUE(qelAutoBakAdminSet(1).taken());
    EXPECT_TRUE(qelAutoBakIntervalSet(365).taken());
    EXPECT_EQ(qelAutoBakAdminGet(), 1);
    EXPECT_EQ(qelAutoBakIntervalGet(), 365);
    qelNtpAdminSet(nullptr, 1);
    EXPECT_EQ(qelNtpAdminGet(), 1);
    // The time zone keeps sign and hours in one byte, the minutes in the next.
    qelTimeZoneSet(nullptr, 0, 5, 30);
    EXPECT_EQ(sysCfg.timeZone, 0x05);
    EXPECT_EQ(sysCfg.timeZoneMin, 30);
    qelTimeZoneSet(nullptr, 1, 12, 0);
    EXPECT_EQ(sysCfg.timeZone, 0x1C);
}

struct SnmpSave : UnitRoot {
    std::string save() {
        std::FILE* f = std::tmpfile();
        EXPECT_EQ(qelCliSnmpCfgSave(f), 0);
        std::string out(4096, '\0');
        std::rewind(f);
        out.resize(std::fread(out.data(), 1, out.size(), f));
        std::fclose(f);
        return out;
    }
};

TEST_F(SnmpSave, DefaultsWriteNothingAndChangesWriteTheirLines) {
    ASSERT_EQ(qel_default_snmp_conf(), 0);
    EXPECT_EQ(save(), "");
    EXPECT_EQ(qelCliSnmpCfgSave(nullptr), 0);

    ASSERT_EQ(__qelSnmpCommunitySet(1, "cobalt"), 0);
    ASSERT_EQ(__qelSnmpTrapIpSet(2, 0x0A010203), 0);
    ASSERT_EQ(__qelSnmpTrapIpSet(0, 0), 0);  // 0.0.0.0: neither shown nor saved
    EXPECT_EQ(save(), "system snmp community read-write cobalt\r\nsystem snmp trap-ip 3 10.1.2.3\r\n");

    ASSERT_EQ(__qelSnmpCommunitySet(0, "amber"), 0);
    EXPECT_EQ(save(),
              "system snmp community read-only amber\r\nsystem snmp community read-write cobalt\r\n"
              "system snmp trap-ip 3 10.1.2.3\r\n");
}

TEST_F(SnmpSave, WithoutTheAgentsFileNothingIsWritten) { EXPECT_EQ(save(), ""); }

}  // namespace

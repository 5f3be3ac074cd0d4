// A number typed with a sign is the number or a refusal with a text, never another value: "+N"
// is N for every numeric kind, "-N" is -N where a signed kind's range holds it and refused
// elsewhere, and a hexadecimal word is refused. One row a kind and command, typed into a script
// session on the unit's tree: the commands that took "+N" as 0 and those that refused it with a
// misleading text among them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/cfg_check.h"
#include "support/cli_script.h"
#include "switch/mac.h"
#include "switch/port.h"
#include "switch/rmon.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"
#include "system/settings.h"
#include "system/sysinfo.h"

namespace {

struct Typed {
    const char* kind;   // the parameter's type
    const char* lines;  // typed at the root, {v} the value
    long n;
    bool minusTaken;    // -N lies in the range of a signed kind
    long (*value)();    // the setting as the unit holds it
};

void PrintTo(const Typed& row, std::ostream* os) { *os << row.kind << ": " << row.lines; }

bool has(const std::string& out, const std::string& what) { return out.find(what) != std::string::npos; }

std::string with(const char* lines, const std::string& v) {
    std::string s = lines;
    s.replace(s.find("{v}"), 3, v);
    return s;
}

long rising_of_alarm_1() {
    std::vector<RmonAlarmEntry> out;
    if (rmonAlarmTableGet(1, out) != 0) return 0;
    for (const RmonAlarmEntry& a : out)
        if (a.index == 1) return a.risingThreshold;
    return 0;
}

// The VLAN whose members hold ge2 (switch port 22), of those the rows use.
long vlan_of_ge2() { return swCfg.vlan.entry[300].member >> 22 & 1 ? 301 : 0; }

const Typed kRows[] = {
    {"Unsigned Short", "system mtu {v}", 1500, false, [] { return long(sysCfg.mtu); }},
    {"Unsigned Integer", "rstp port path-cost ge1 {v}", 2000, false, [] { return long(rstpGetPortPathCostHdl(0)); }},
    {"Unsigned Short", "swmode vlan enable\rswport ge1\rpvid {v}", 300, false,
     [] { return long(swCfg.vlan.pvid[qelSwPortOfGe(1)]); }},
    {"Unsigned Short", "system configurations auto-backup interval {v}", 30, false,
     [] { return long(qelAutoBakIntervalGet()); }},
    {"Unsigned Short", "swmode vlan enable\rvlan {v}\rmember add ge2", 301, false, vlan_of_ge2},
    {"Unsigned Integer", "system date ntp interval {v}", 7200, false, [] { return long(qelNtpIntervalGet()); }},
    {"Unsigned Integer", "exec-timeout {v}", 30, false, [] { return long(cliCliTimeoutGet() / 60); }},
    {"Unsigned Integer", "mac-address aging {v}", 500, false, [] { return long(swCfg.macAging); }},
    {"Unsigned Char", "swport ge1\rdef-pri {v}", 5, false,
     [] { return long(swCfg.vlan.priority[qelSwPortOfGe(1)]); }},
    {"Integer", "rmon alarm del 1\rrmon alarm add 1 etherStatsOctets.1 10 absolute {v} 0 -9000 0 me", 500, true,
     rising_of_alarm_1},
};

struct NumberSigns : ::testing::TestWithParam<Typed> {
    void SetUp() override {
        sysCfg.users[0] = SysUser{"admin", "vetch", 3};
        cfg_switch_start();
    }
};

}  // namespace

TEST_P(NumberSigns, TakenAsTypedOrRefusedWithItsText) {
    const Typed& row = GetParam();
    const std::string n = std::to_string(row.n);
    const long start = row.value();
    ASSERT_NE(start, row.n) << row.lines;

    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%lx", row.n);
    std::string out = cli_script(with(row.lines, hex));
    EXPECT_TRUE(has(out, "Error: Invalid parameter.")) << out;
    EXPECT_EQ(row.value(), start) << out;

    out = cli_script(with(row.lines, "-" + n));
    if (row.minusTaken) {
        EXPECT_FALSE(has(out, "Error")) << out;
        EXPECT_EQ(row.value(), -row.n) << out;
    } else {
        EXPECT_TRUE(has(out, "Error: Invalid parameter.")) << out;
        EXPECT_EQ(row.value(), start) << out;
    }

    out = cli_script(with(row.lines, "+" + n));
    EXPECT_FALSE(has(out, "Error")) << out;
    EXPECT_EQ(row.value(), row.n) << out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, NumberSigns, ::testing::ValuesIn(kRows), [](const auto& info) {
    std::string name = info.param.lines;
    name = name.substr(name.rfind('\r') + 1);
    name = name.substr(0, name.find(" {v}"));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// CPU load sampling, the host rule of tracert and the host name rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cli/switch/cli_sys.h"
#include "system/sysinfo.h"

namespace {

int mean() {
    CpuLoadInfo info{};
    EXPECT_EQ(cpu_load_get(&info), 0);
    return info.mean;
}

// user, nice, system, idle, iowait, irq, softirq, steal
struct Counters {
    std::uint64_t v[CPU_STAT_FIELDS] = {};
};

TEST(CpuLoad, SamplesDifferencesAndKeepsTheMeanOfTheLastSixty) {
    cpu_load_reset();
    EXPECT_EQ(cpu_load_get(nullptr), -1);
    EXPECT_EQ(mean(), 0);  // before any sample
    Counters c;
    c.v[0] = 100;
    c.v[3] = 100;
    cpu_load_sample(c.v);  // against zero counters: half idle
    EXPECT_EQ(mean(), 50);
    cpu_load_sample(c.v);  // equal counters give 0
    EXPECT_EQ(mean(), 25);
    c.v[0] += 100;  // busy throughout: the idle share counts as 100 / 100
    cpu_load_sample(c.v);
    EXPECT_EQ(mean(), (50 + 0 + 99) / 3);
    // Counters that wrap on their low 32 bits still give the difference.
    c.v[3] = 0xFFFFFFF0ull;
    cpu_load_sample(c.v);
    c.v[3] += 0x20;
    c.v[2] += 0x20;
    cpu_load_sample(c.v);  // half idle
    for (int i = 0; i < 59; ++i) {
        c.v[0] += 100;
        cpu_load_sample(c.v);
    }
    EXPECT_EQ(mean(), (50 + 59 * 99) / 60);
    cpu_load_sample(c.v);  // the half-idle sample leaves the ring
    EXPECT_EQ(mean(), (59 * 99 + 0) / 60);
}

// A sample over a second fills the ten slots of the tenths it covers: the
// mean stays the last six seconds' whatever the monitor's period.
TEST(CpuLoad, ASampleFillsOneSlotPerTenthOfASecond) {
    Counters c;
    c.v[3] = 0x10000000;
    cpu_load_sample(c.v, 60);
    for (int i = 0; i < 6; ++i) {
        c.v[0] += 100;
        cpu_load_sample(c.v, 10);  // busy throughout: 99
    }
    EXPECT_EQ(mean(), 99);
    c.v[0] += 50;
    c.v[3] += 50;
    cpu_load_sample(c.v, 10);  // half idle, for one second of six
    EXPECT_EQ(mean(), (10 * 50 + 50 * 99) / 60);
    cpu_load_sample(c.v, 100);  // at most the whole ring: equal counters give 0
    EXPECT_EQ(mean(), 0);
}

TEST(Tracert, TakesAnAddressOrAPlainHostName) {
    struct Row {
        const char* host;
        bool ok;
    } rows[] = {
        {"127.0.0.1", true},       {"olt-7.example.net", true}, {"a", true},
        {"", false},               {"1;touch_x", false},        {"-x", false},
        {"a..b", false},           {"a b", false},              {"host-", false},
        {"$(id)", false},          {"x.", false},
    };
    for (const Row& r : rows) EXPECT_EQ(qelTracertHostValid(r.host), r.ok) << r.host;
    EXPECT_TRUE(qelTracertHostValid(std::string(63, 'a')));
    EXPECT_FALSE(qelTracertHostValid(std::string(64, 'a')));
}

TEST(Hostname, KeepsOnlyPlainNamesAfterTheCut) {
    struct Row {
        const char* name;
        bool ok;
    } rows[] = {
        {"lab1", true}, {"a-b_c.d", true}, {"", false}, {"a;b", false}, {"a b", false}, {"a\"b", false},
        {"a\nb", false},
    };
    for (const Row& r : rows) EXPECT_EQ(qelSysHostnameValid(r.name, std::strlen(r.name)), r.ok) << r.name;
    // Only the first 31 characters count.
    const std::string long_name = std::string(31, 'n') + ";x";
    EXPECT_TRUE(qelSysHostnameValid(long_name.data(), long_name.size()));
    EXPECT_FALSE(qelSysHostnameValid("a\0b", 3));
}

}  // namespace

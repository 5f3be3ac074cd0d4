// The user table and the system log table against the application state
// they change: the user slots of sysCfg and the event levels of sysLogL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "snmp/agent/harness.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

using namespace qeltest;

namespace {

const std::string P = ".1.3.6.1.4.1.47163.1.3";
const std::string U = P + ".1.7.1.1";
const std::string L = P + ".1.2.16.2.1.2";

struct SysTablesTest : ::testing::Test {
    InProcessAgent agent;
    void SetUp() override {
        sysCfg = SysCfg{};
        std::strcpy(sysCfg.users[0].name, "admin");
        std::strcpy(sysCfg.users[0].password, "vetch");
        sysCfg.users[0].level = 3;
        const std::uint8_t levels[] = {6, 6, 3, 3, 3, 3};
        std::memcpy(sysLogL, levels, sizeof levels);
        ASSERT_TRUE(agent.start(test_conf(), false));
        // What a SET left is read back before the 3 s reload drops a row
        // without a slot; a loaded machine must not reload in between.
        const oid user_table[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 7, 1};
        if (netsnmp_cache* c = netsnmp_cache_find_by_oid(user_table, OID_LENGTH(user_table))) c->timeout = 3600;
    }
    void TearDown() override {
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }
    std::string set(std::vector<std::string> args) { return agent.set("lantern", std::move(args)); }
    std::string get(const std::string& o) { return agent.get("garnet", o); }
};

bool ok(const std::string& out) { return out.find("Error") == std::string::npos && out.find("Timeout") == std::string::npos; }

// The whole slot field: the text, then zero bytes only.
template <std::size_t N>
bool field_is(const char (&field)[N], const std::string& text) {
    char want[N] = {};
    std::memcpy(want, text.data(), text.size());
    return std::memcmp(field, want, N) == 0;
}

} // namespace

TEST_F(SysTablesTest, UserSlotsFollowTheTable) {
    // createAndWait, then name, password and active in one request: the user
    // lands in slot 2 with level 2.
    auto first_load = std::chrono::steady_clock::now();  // the table's cache time-out is 3 s
    ASSERT_TRUE(ok(set({U + ".7.3", "i", "5"})));
    EXPECT_EQ(sysCfg.users[2].level, 0);
    std::string out = set({U + ".2.3", "s", "bob", U + ".3.3", "s", "pw1", U + ".7.3", "i", "1"});
    ASSERT_TRUE(ok(out)) << out;
    EXPECT_TRUE(field_is(sysCfg.users[2].name, "bob"));
    EXPECT_TRUE(field_is(sysCfg.users[2].password, "pw1"));
    EXPECT_EQ(sysCfg.users[2].level, 2);
    EXPECT_EQ(get(U + ".3.3"), U + ".3.3 = \"\"\n"); // never read back

    // A shorter name leaves no trace of the old one.
    ASSERT_TRUE(ok(set({U + ".2.3", "s", "al"})));
    EXPECT_TRUE(field_is(sysCfg.users[2].name, "al"));

    // createAndGo shows the placeholder user until the next reload, but leaves the slot free;
    // the reads are judged only when the table cannot have been reloaded since its first load.
    ASSERT_TRUE(ok(set({U + ".7.4", "i", "4"})));
    std::string name = get(U + ".2.4"), level = get(U + ".4.4");
    if (std::chrono::steady_clock::now() - first_load < std::chrono::milliseconds(2900)) {
        EXPECT_EQ(name, U + ".2.4 = STRING: \"admin\"\n");
        EXPECT_EQ(level, U + ".4.4 = Gauge32: 1\n");
    }
    EXPECT_EQ(sysCfg.users[3].level, 0);
    EXPECT_TRUE(field_is(sysCfg.users[3].name, ""));

    // A name alone on a missing row makes a row of status 0 and nothing more (until the
    // next reload, as above).
    ASSERT_TRUE(ok(set({U + ".2.9", "s", "zed"})));
    std::string status = get(U + ".7.9"), timeout = get(U + ".6.9");
    if (std::chrono::steady_clock::now() - first_load < std::chrono::milliseconds(2900)) {
        EXPECT_EQ(status, U + ".7.9 = INTEGER: 0\n");
        EXPECT_EQ(timeout, U + ".6.9 = Gauge32: 300\n");
    }

    // Refused requests change no slot.
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{U + ".2.2", "s", std::string(33, 'n')}, "wrongLength"},
        {{U + ".3.3", "s", std::string(33, 'p')}, "wrongLength"},
        {{U + ".2.3", "s", "a\"b"}, "wrongValue"},
        {{U + ".3.3", "s", "p\tw"}, "wrongValue"},
        {{U + ".2.3", "i", "1"}, "wrongType"},
        {{U + ".4.3", "u", "3"}, "notWritable"},
        {{U + ".6.3", "u", "3"}, "notWritable"},
        {{U + ".7.3", "i", "3"}, "wrongValue"},
        {{U + ".7.3", "i", "7"}, "wrongValue"},
        {{U + ".2.11", "s", "x"}, "wrongValue"},
        {{U + ".7.3", "i", "4"}, "inconsistentValue"},  // createAndGo on a row that exists
        {{U + ".7.3", "i", "5"}, "inconsistentValue"},  // createAndWait too
        {{U + ".7.7", "i", "4"}, "(genError)"},         // beyond the five slots
        {{U + ".7.5", "i", "2"}, "inconsistentValue"},  // notInService on a new row
        {{U + ".7.5", "i", "1"}, "inconsistentValue"},  // active too
    };
    for (const Case& c : cases) {
        out = set(c.args);
        EXPECT_NE(out.find(std::string("Reason: ") + c.reason), std::string::npos) << c.args[0] << ": " << out;
    }
    EXPECT_TRUE(field_is(sysCfg.users[2].name, "al"));
    EXPECT_TRUE(field_is(sysCfg.users[2].password, "pw1"));
    EXPECT_EQ(sysCfg.users[2].level, 2);
    for (int n : {1, 4}) EXPECT_EQ(sysCfg.users[n].level, 0) << n;

    // A waiting row made active without a name: refused, no user made.
    ASSERT_TRUE(ok(set({U + ".7.2", "i", "5"})));
    out = set({U + ".7.2", "i", "1"});
    EXPECT_NE(out.find("Reason: inconsistentValue"), std::string::npos) << out;
    EXPECT_EQ(sysCfg.users[1].level, 0);
    EXPECT_EQ(get(U + ".7.2"), U + ".7.2 = INTEGER: 3\n");
    ASSERT_TRUE(ok(set({U + ".7.2", "i", "6"})));

    // destroy frees slot 0 while its placeholder shadow record is active, and
    // a slot stored through the table; the texts stay in the slot.
    ASSERT_TRUE(ok(set({U + ".7.1", "i", "6", U + ".7.3", "i", "6"})));
    EXPECT_EQ(sysCfg.users[0].level, 0);
    EXPECT_EQ(sysCfg.users[2].level, 0);
    EXPECT_TRUE(field_is(sysCfg.users[0].name, "admin"));
    EXPECT_NE(get(U + ".2.1").find("No Such Instance"), std::string::npos);
}

TEST_F(SysTablesTest, UserRowsOfSlotsFilledElsewhereStay) {
    std::strcpy(sysCfg.users[1].name, "ops");
    sysCfg.users[1].level = 1;
    // Its shadow record is not active: destroy succeeds and changes nothing.
    ASSERT_TRUE(ok(set({U + ".7.2", "i", "6"})));
    EXPECT_EQ(sysCfg.users[1].level, 1);
    EXPECT_EQ(get(U + ".2.2"), U + ".2.2 = STRING: \"ops\"\n");
    EXPECT_EQ(get(U + ".7.2"), U + ".7.2 = INTEGER: 1\n");
    // A new name on the active row stores it, as a user of level 2.
    ASSERT_TRUE(ok(set({U + ".2.2", "s", "ops2"})));
    EXPECT_TRUE(field_is(sysCfg.users[1].name, "ops2"));
    EXPECT_EQ(sysCfg.users[1].level, 2);
}

TEST_F(SysTablesTest, SysLogRowsSetTheEventLevels) {
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(get(L + "." + std::to_string(row)), L + "." + std::to_string(row) + " = INTEGER: 1\n");
    sysLogL[SYSLOG_ONU_DYING] = 1;
    ASSERT_TRUE(ok(set({L + ".2", "i", "0"})));
    EXPECT_EQ(sysLogL[SYSLOG_ONU_DYING], 7);
    EXPECT_EQ(get(L + ".2"), L + ".2 = INTEGER: 0\n");
    // Enabling sets level 3, not the level it had before.
    ASSERT_TRUE(ok(set({L + ".2", "i", "1"})));
    EXPECT_EQ(sysLogL[SYSLOG_ONU_DYING], 3);
    ASSERT_TRUE(ok(set({L + ".1", "i", "0", L + ".3", "i", "0"})));
    EXPECT_EQ(sysLogL[SYSLOG_ONU_ONOFF], 7);
    EXPECT_EQ(sysLogL[SYSLOG_ONU_UNILOOP], 7);

    std::string out = set({L + ".2", "i", "2"});
    EXPECT_NE(out.find("Reason: wrongValue"), std::string::npos) << out;
    out = set({L + ".4", "i", "1"});
    EXPECT_NE(out.find("Reason: noCreation"), std::string::npos) << out;
    EXPECT_EQ(sysLogL[SYSLOG_ONU_DYING], 3);
    EXPECT_EQ(sysLogL[SYSLOG_FILE], 6);
}

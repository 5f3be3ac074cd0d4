// The user table and the system log table against the application state
// they change: the accounts and the user slots of sysCfg, and the event
// levels of sysLogL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "cli/engine/cli_session.h"
#include "platform/host/host.h"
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
        CLI_USER_Info_defalut(userBase);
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

bool logs_in(const char* name, const char* password) {
    return CLI_USER_ValidateUser(nullptr, name, password, nullptr) == 1;
}

TEST_F(SysTablesTest, UserRowsAreTheAccountsOfTheStore) {
    // createAndWait, then name, password and active in one request: an
    // account of the guest level, named in slot 2, its password hashed in
    // the store only.
    ASSERT_TRUE(ok(set({U + ".7.3", "i", "5"})));
    EXPECT_EQ(sysCfg.users[2].level, 0);
    std::string out = set({U + ".2.3", "s", "bob", U + ".3.3", "s", "pw1", U + ".7.3", "i", "1"});
    ASSERT_TRUE(ok(out)) << out;
    std::uint32_t access = 0xFF;
    EXPECT_TRUE(CLI_USER_Exists("bob", &access));
    EXPECT_EQ(access, 0u);
    EXPECT_TRUE(logs_in("bob", "pw1"));
    EXPECT_TRUE(field_is(sysCfg.users[2].name, "bob"));
    EXPECT_TRUE(field_is(sysCfg.users[2].password, ""));
    EXPECT_EQ(sysCfg.users[2].level, 1);
    EXPECT_EQ(get(U + ".3.3"), U + ".3.3 = \"\"\n"); // never read back

    // A shorter name leaves no trace of the old one; the password stays.
    ASSERT_TRUE(ok(set({U + ".2.3", "s", "al"})));
    EXPECT_TRUE(field_is(sysCfg.users[2].name, "al"));
    EXPECT_FALSE(CLI_USER_Exists("bob", nullptr));
    EXPECT_TRUE(logs_in("al", "pw1"));

    // A name alone on a missing row makes a row of status 0 and nothing more.
    ASSERT_TRUE(ok(set({U + ".2.9", "s", "zed"})));
    EXPECT_EQ(get(U + ".7.9"), U + ".7.9 = INTEGER: 0\n");
    EXPECT_EQ(get(U + ".6.9"), U + ".6.9 = Gauge32: 300\n");
    EXPECT_FALSE(CLI_USER_Exists("zed", nullptr));

    // Refused requests change no slot and no account, and leave the account
    // file unwritten (a synced write holds up the agent).
    const UserAccounts accounts = CLI_USER_Snapshot();
    const auto written = [] {
        struct stat st{};
        ::stat(host_path(CLI_ACCOUNT_FILE).c_str(), &st);
        return std::pair(st.st_ino, std::chrono::nanoseconds(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec));
    };
    const auto file = written();
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{U + ".2.2", "s", std::string(16, 'n')}, "wrongLength"},
        {{U + ".3.3", "s", std::string(16, 'p')}, "wrongLength"},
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
        {{U + ".2.1", "s", "boss"}, "inconsistentValue"},  // the built-in account's name
        {{U + ".2.3", "s", "admin"}, "inconsistentValue"}, // another account's name
        {{U + ".7.4", "i", "4"}, "inconsistentValue"},  // createAndGo without a name
        {{U + ".2.4", "s", "cy", U + ".7.4", "i", "4"}, "inconsistentValue"},  // nor a password
        {{U + ".2.7", "s", "cy", U + ".3.7", "s", "x", U + ".7.7", "i", "4"}, "resourceUnavailable"},
        {{U + ".7.5", "i", "2"}, "inconsistentValue"},  // notInService on a new row
        {{U + ".7.5", "i", "1"}, "inconsistentValue"},  // active too
        {{U + ".7.1", "i", "6"}, "inconsistentValue"},  // admin's row stays
        {{U + ".7.1", "i", "2"}, "inconsistentValue"},
        {{U + ".3.1", "s", "pwX"}, "inconsistentValue"},  // admin's password
        {{U + ".7.3", "i", "2"}, "inconsistentValue"},  // a stored account is not taken out of service
        {{U + ".2.4", "s", "cy", U + ".3.4", "s", "x", U + ".7.4", "i", "4", U + ".7.1", "i", "6"},
         "inconsistentValue"},
    };
    for (const Case& c : cases) {
        out = set(c.args);
        EXPECT_NE(out.find(std::string("Reason: ") + c.reason), std::string::npos) << c.args[0] << ": " << out;
    }
    EXPECT_EQ(std::memcmp(accounts.data(), CLI_USER_Snapshot().data(), sizeof(UserAccounts)), 0);
    EXPECT_EQ(written(), file);
    EXPECT_TRUE(field_is(sysCfg.users[2].name, "al"));
    for (int n : {3, 4}) EXPECT_EQ(sysCfg.users[n].level, 0) << n;
    EXPECT_NE(get(U + ".2.4").find("No Such Instance"), std::string::npos);

    // createAndGo with a name and a password makes the account at once.
    ASSERT_TRUE(ok(set({U + ".2.4", "s", "cy", U + ".3.4", "s", "pw4", U + ".7.4", "i", "4"})));
    EXPECT_TRUE(logs_in("cy", "pw4"));
    EXPECT_EQ(get(U + ".7.4"), U + ".7.4 = INTEGER: 1\n");

    // destroy removes the accounts, a built-in one's too; admin, root and
    // debug stay.
    ASSERT_TRUE(ok(set({U + ".7.2", "i", "6", U + ".7.3", "i", "6"})));
    EXPECT_EQ(sysCfg.users[1].level, 0);
    EXPECT_EQ(sysCfg.users[2].level, 0);
    for (const char* gone : {"guest", "al"}) EXPECT_FALSE(CLI_USER_Exists(gone, nullptr)) << gone;
    for (const char* kept : {"root", "debug", "admin", "cy"}) EXPECT_TRUE(CLI_USER_Exists(kept, nullptr)) << kept;
    EXPECT_NE(get(U + ".2.2").find("No Such Instance"), std::string::npos);
    EXPECT_EQ(get(U + ".7.1"), U + ".7.1 = INTEGER: 1\n");
    EXPECT_TRUE(logs_in("admin", "vetch"));
}

// The unit's settings of a start, its first user slot holding name at
// level.
static void boot_slot_one(const char* name, std::uint8_t level) {
    sysCfg = SysCfg{};
    std::strcpy(sysCfg.users[0].name, name);
    sysCfg.users[0].level = level;
}

TEST(UserSlots, AccountsOfTheCommandLineTakeTheFreeSlots) {
    InProcessAgent agent;
    boot_slot_one("admin", 3);
    CLI_USER_Info_defalut(userBase);
    ASSERT_TRUE(agent.start(test_conf(), false));  // the accounts are saved under its root
    const std::string pw = "pw";
    ASSERT_EQ(CLI_USER_Put("", "ops", &pw, 0x001), CLI_USER_OK);
    ASSERT_EQ(CLI_USER_Put("", "boss", &pw, 0x002), CLI_USER_OK);  // more than a manager may grant
    // Slot 0 stays admin's; then guest and ops in the store's order, as
    // guest (level 1) and administrator (level 3); root, debug and boss not.
    // Reading the rows writes no file.
    std::string before, after;
    ASSERT_TRUE(host_read_file(host_path(CLI_ACCOUNT_FILE), before));
    const std::string rows = agent.walk("garnet", U + ".2");
    ASSERT_TRUE(host_read_file(host_path(CLI_ACCOUNT_FILE), after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(rows, U + ".2.1 = STRING: \"admin\"\n" + U + ".2.2 = STRING: \"guest\"\n" + U +
                        ".2.3 = STRING: \"ops\"\n")
        << rows;
    EXPECT_EQ(agent.get("garnet", U + ".4.3"), U + ".4.3 = Gauge32: 3\n");
    EXPECT_EQ(agent.get("garnet", U + ".4.2"), U + ".4.2 = Gauge32: 1\n");
    // The administrator's row reads and keeps its account.
    for (std::vector<std::string> args : {std::vector<std::string>{U + ".3.3", "s", "pwX"},
                                          {U + ".2.3", "s", "opz"}, {U + ".7.3", "i", "6"}, {U + ".7.3", "i", "2"}}) {
        const std::string out = agent.set("lantern", args);
        EXPECT_NE(out.find("Reason: inconsistentValue"), std::string::npos) << args[0] << " " << args[2] << ": " << out;
    }
    EXPECT_TRUE(logs_in("ops", "pw"));
    agent.stop();
    std::filesystem::remove_all(agent.root);
}

// Row 1 is the operator's and is never destroyed, even when it names an
// account of the level the table makes, whose row elsewhere goes.
TEST(UserSlots, RowOneStaysWhateverItsAccount) {
    InProcessAgent agent;
    boot_slot_one("guest", 1);
    CLI_USER_Info_defalut(userBase);
    ASSERT_TRUE(agent.start(test_conf(), false));
    const std::string pw = "pw";
    ASSERT_EQ(CLI_USER_Put("", "ops", &pw, 0x000), CLI_USER_OK);
    const std::string rows = agent.walk("garnet", U + ".4");
    ASSERT_EQ(rows, U + ".4.1 = Gauge32: 1\n" + U + ".4.2 = Gauge32: 3\n" + U + ".4.3 = Gauge32: 1\n") << rows;
    EXPECT_EQ(agent.get("garnet", U + ".2.1"), U + ".2.1 = STRING: \"guest\"\n");
    EXPECT_EQ(agent.get("garnet", U + ".2.3"), U + ".2.3 = STRING: \"ops\"\n");

    std::string out = agent.set("lantern", {U + ".7.1", "i", "6"});
    EXPECT_NE(out.find("Reason: inconsistentValue"), std::string::npos) << out;
    EXPECT_TRUE(CLI_USER_Exists("guest", nullptr));
    EXPECT_EQ(sysCfg.users[0].level, 1);
    out = agent.set("lantern", {U + ".7.3", "i", "6"});
    EXPECT_TRUE(ok(out)) << out;
    EXPECT_FALSE(CLI_USER_Exists("ops", nullptr));
    agent.stop();
    std::filesystem::remove_all(agent.root);
}

// Each account keeps its row across a restart: the account file keeps its
// slot; the rows left free stay free.
TEST(UserSlots, RowsStayAcrossARestart) {
    auto boot = [] { boot_slot_one("admin", 3); };
    boot();
    CLI_USER_Info_defalut(userBase);
    std::string image;
    {
        InProcessAgent agent;
        ASSERT_TRUE(agent.start(test_conf(), false));
        const std::string pw = "pw";
        ASSERT_EQ(CLI_USER_Put("", "ops", &pw, 0x001), CLI_USER_OK);
        std::string out = agent.set("lantern", {U + ".2.5", "s", "cy", U + ".3.5", "s", "pw5", U + ".7.5", "i", "4"});
        ASSERT_TRUE(ok(out)) << out;
        out = agent.set("lantern", {U + ".7.2", "i", "6"});  // guest goes
        ASSERT_TRUE(ok(out)) << out;
        ASSERT_TRUE(host_read_file(host_path(CLI_ACCOUNT_FILE), image));
    }
    boot();
    std::memset(userBase, 0, sizeof userBase);
    InProcessAgent again;
    ASSERT_TRUE(again.start(test_conf(), false));
    ASSERT_TRUE(host_write_file_atomic(host_path(CLI_ACCOUNT_FILE), image, 0600));
    CLI_USER_load();
    const std::string rows = again.walk("garnet", U + ".2");
    EXPECT_EQ(rows, U + ".2.1 = STRING: \"admin\"\n" + U + ".2.3 = STRING: \"ops\"\n" + U +
                        ".2.5 = STRING: \"cy\"\n")
        << rows;
    EXPECT_TRUE(logs_in("cy", "pw5"));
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

// The authentication lists' and the identity's rules: what the command refuses, the SNMP check
// refuses too (inconsistentValue for the mode a list needs, wrongValue or wrongLength for a
// value), and neither changes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/olt/term.h"
#include "olt/olt_db.h"
#include "onu/core/auth.h"
#include "onu/core/tables.h"
#include "snmp/agent/harness.h"
#include "system/account.h"
#include "system/sysinfo.h"

using namespace qeltest;

namespace {

const std::string AUTH = ".1.3.6.1.4.1.47163.1.3.1.6.";
const std::string MODE = AUTH + "5.0";
const std::string MAC_CFG = AUTH + "3.1.";
const std::string BLACK = AUTH + "6.1.";
const std::string WHITE = AUTH + "7.1.";
const std::string LOID = AUTH + "8.1.";
const std::string kSysNameOid = ".1.3.6.1.2.1.1.5.0";
const std::string kMtuOid = ".1.3.6.1.4.1.47163.1.3.1.1.9.0";

const std::uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

struct AuthRules : ::testing::Test {
    InProcessAgent agent;
    void SetUp() override {
        sysCfg.users[0] = SysUser{"admin", "vetch", 3};
        sysCfg.mtu = 1500;
        qelOnuSemInit();
        for (std::uint8_t pon = 0; pon < 4; ++pon) {
            qelOltBlackListOnuClear(0, pon);
            qelOltWhiteListOnuClear(0, pon);
            qelOltCtcAuthLoidOnuClear(0, pon);
        }
        ASSERT_TRUE(agent.start(test_conf(), false));
    }
    void TearDown() override {
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }
    // The mode as a finished change leaves it (the change itself takes the PON ports down and up).
    static void mode(std::uint8_t m) { oltCfg[0].authMode = m; }
    std::string set(std::vector<std::string> args) { return agent.set("lantern", std::move(args)); }

    static bool listed() {
        char loid[LOID_LEN + 1], password[LOID_PWD_LEN + 1];
        std::uint8_t mac[6];
        for (std::uint8_t pon = 0; pon < 4; ++pon) {
            std::uint8_t i = 0, j = 0, k = 0;
            if (qelOltBlackListDbOnuGetNext(0, pon, mac, &i) == 0 ||
                qelOltWhiteListDbOnuGetNext(0, pon, mac, &j) == 0 ||
                qelOltAuthLoidDbOnuGetNext(0, pon, loid, password, &k) == 0)
                return true;
        }
        return false;
    }
};

bool says(const std::string& out, const char* reason) {
    return out.find(std::string("Reason: ") + reason) != std::string::npos;
}

}  // namespace

// A list the mode does not use: the command prints the mode, the SNMP check answers
// inconsistentValue, and no list changes.
TEST_F(AuthRules, AListTheModeDoesNotUse) {
    struct Case {
        std::uint8_t mode;
        const char* line;
        const char* text;
        std::vector<std::string> snmp;
    };
    const std::string mac = "001122334455";
    const Case cases[] = {
        {AUTH_MODE_BLACK, "auth whitelist add 1 onu 00-11-22-33-44-55", "blacklist",
         {WHITE + "2.1.1", "x", mac, WHITE + "3.1.1", "i", "4"}},
        {AUTH_MODE_WHITE, "auth blacklist add 2 onu 00-11-22-33-44-55", "whitelist",
         {BLACK + "2.2.1", "x", mac, BLACK + "3.2.1", "i", "4"}},
        {AUTH_MODE_BLACK, "auth ctc-mode add-loid abc password pw", "blacklist",
         {LOID + "2.1", "s", "abc", LOID + "3.1", "s", "pw", LOID + "4.1", "i", "4"}},
        {AUTH_MODE_MAC, "auth ctc-mode add-loid abc", "ctc-mode mac",
         {LOID + "2.1", "s", "abc", LOID + "4.1", "i", "4"}},
        // The lists of every PON: the black or white list mode only, and the row's list is the mode's.
        {AUTH_MODE_LOID, "auth blacklist add 1 onu 00-11-22-33-44-55", "ctc-mode loid",
         {MAC_CFG + "2.1", "x", mac, MAC_CFG + "4.1", "i", "4", MAC_CFG + "5.1", "i", "4"}},
        {AUTH_MODE_BLACK, "auth whitelist delete 1 onu 00-11-22-33-44-55", "blacklist",
         {MAC_CFG + "2.1", "x", mac, MAC_CFG + "4.1", "i", "5", MAC_CFG + "5.1", "i", "4"}},
    };
    Term t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        mode(c.mode);
        EXPECT_EQ(t.run(c.line), std::string("Slot 1 current auth-mode is ") + c.text + ".\r\n\r\n");
        EXPECT_TRUE(says(set(c.snmp), "inconsistentValue"));
        EXPECT_FALSE(listed());
        EXPECT_EQ(oltCfg[0].authMode, c.mode);
    }
}

// Values no list keeps: a group or zero MAC, a PON past 4, a LOID the file's line cannot carry.
TEST_F(AuthRules, ValuesNoListKeeps) {
    Term t;
    mode(AUTH_MODE_HYBRID);
    struct Case {
        const char* line;
        const char* answer;
        std::vector<std::string> snmp;
        const char* reason;
    } cases[] = {
        {"auth blacklist add 1 onu 01-00-5e-00-00-01", "ERROR: Bad mac address!\r\n",
         {BLACK + "2.1.1", "x", "01005E000001", BLACK + "3.1.1", "i", "4"}, "wrongValue"},
        {"auth whitelist add 1 onu 00-00-00-00-00-00", "ERROR: Bad mac address!\r\n",
         {WHITE + "2.1.1", "x", "000000000000", WHITE + "3.1.1", "i", "4"}, "wrongValue"},
        {"auth blacklist add 5 onu 00-11-22-33-44-55", "Error: Invalid parameter.",
         {BLACK + "2.5.1", "x", "001122334455", BLACK + "3.5.1", "i", "4"}, "wrongValue"},
        {"auth whitelist add 0 onu 00-11-22-33-44-55", "Error: Invalid parameter.",
         {WHITE + "2.0.1", "x", "001122334455", WHITE + "3.0.1", "i", "4"}, "wrongValue"},
        {"auth ctc-mode add-loid abc.", "Add ONU Loid(abc.) to slot 1 failed.\r\n\r\n",
         {LOID + "2.1", "s", "abc.", LOID + "4.1", "i", "4"}, "wrongValue"},
        {"auth ctc-mode add-loid abc password !pw", "Add ONU Loid(abc) to slot 1 failed.\r\n\r\n",
         {LOID + "2.1", "s", "abc", LOID + "3.1", "s", "!pw", LOID + "4.1", "i", "4"}, "wrongValue"},
        {"auth ctc-mode add-loid abcdefghijklmnopqrstuvwxy", "Error",
         {LOID + "2.1", "s", "abcdefghijklmnopqrstuvwxy", LOID + "4.1", "i", "4"}, "wrongLength"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_NE(t.run(c.line).find(c.answer), std::string::npos);
        EXPECT_TRUE(says(set(c.snmp), c.reason));
        EXPECT_FALSE(listed());
    }
    // A row without a LOID adds none.
    EXPECT_TRUE(says(set({LOID + "2.1", "s", "", LOID + "4.1", "i", "4"}), "wrongLength"));
    // What both take, both add.
    EXPECT_EQ(t.run("auth blacklist add 4 onu 00-11-22-33-44-55"),
              "Add ONU (00-11-22-33-44-55) to slot 1 PON 4 blacklist successfully.\r\n\r\n");
    EXPECT_EQ(qelOltBlackListOnuAuthCheck(0, 3, kMac), 0);
    EXPECT_EQ(set({WHITE + "2.4.1", "x", "001122334455", WHITE + "3.4.1", "i", "4"}).find("Reason"),
              std::string::npos);
    EXPECT_EQ(qelOltWhiteListOnuAuthCheck(0, 3, kMac), 0);
}

// The mode over SNMP: 0-5 (manual is the command's alone), nothing past them by its low byte.
TEST_F(AuthRules, ModeOverSnmp) {
    mode(AUTH_MODE_DISABLE);
    for (const char* bad : {"6", "261", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(says(set({MODE, "i", bad}), "wrongValue"));
        EXPECT_EQ(oltCfg[0].authMode, AUTH_MODE_DISABLE);
    }
}

// The identity's texts and the MTU: past their rules SNMP answers wrongLength or wrongValue and
// keeps the value before, as the command does.
TEST_F(AuthRules, IdentityAndMtu) {
    qelSysHostnameSet("epon", 4);
    struct Case {
        std::vector<std::string> snmp;
        const char* reason;
    } cases[] = {
        {{kSysNameOid, "s", std::string(32, 'x')}, "wrongLength"},
        {{kSysNameOid, "s", ""}, "wrongLength"},
        {{kSysNameOid, "s", "a b"}, "wrongValue"},
        {{".1.3.6.1.2.1.1.4.0", "s", std::string(256, 'c')}, "wrongLength"},
        {{".1.3.6.1.4.1.47163.1.3.1.1.3.0", "s", std::string(512, 'l')}, "wrongLength"},
        {{".1.3.6.1.4.1.47163.1.3.1.1.2.0", "s", "a\"b"}, "wrongValue"},
        {{kMtuOid, "i", "2022"}, "wrongValue"},
        {{kMtuOid, "i", "327"}, "wrongValue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snmp[0] + " " + c.snmp[2].substr(0, 8));
        EXPECT_TRUE(says(set(c.snmp), c.reason));
    }
    char name[32];
    qelSysHostnameGet(name, sizeof name);
    EXPECT_STREQ(name, "epon");
    EXPECT_EQ(sysCfg.mtu, 1500);
    Term t;
    EXPECT_EQ(t.run("system hostname a.b"), "");
    EXPECT_EQ(t.run("system hostname a/b"), "Error: Bad hostname.\r\n");
    EXPECT_NE(t.run("system mtu 2022").find("Error"), std::string::npos);
    t.s->access |= op_manufacture;
    EXPECT_EQ(t.run("qel-sys location rack-7"), "");
    char location[16];
    qelSysLocationGet(location, sizeof location);
    EXPECT_STREQ(location, "rack-7");
    EXPECT_EQ(set({kSysNameOid, "s", std::string(31, 'x'), kMtuOid, "i", "2021"}).find("Reason"), std::string::npos);
    qelSysHostnameGet(name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(31, 'x'));
    EXPECT_EQ(sysCfg.mtu, 2021);
}

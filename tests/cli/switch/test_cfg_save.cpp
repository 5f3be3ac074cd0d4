// The switch configuration file writer: the lines its own sections give for
// settings that differ from a fresh start, and the replay of what it wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/olt/term.h"
#include "config/cfg_script.h"
#include "config/cfg_text.h"
#include "config/cli_cfg.h"
#include "config/olt_save.h"
#include "olt/olt_db.h"
#include "onu/core/auth.h"
#include "onu/core/template.h"
#include "platform/switchsdk/sdk.h"
#include "snmp/agent/agent.h"
#include "support/cfg_check.h"
#include "support/unit_root.h"
#include "switch/igmp_cfg.h"
#include "switch/iptv.h"
#include "switch/rmon.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "system/account.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

SwCfg sw_;
SysCfg sys_;
std::uint8_t log_[6];

class SwCfgSave : public UnitRoot {
protected:
    void SetUp() override {
        UnitRoot::SetUp();
        MemMgr_Shutdown();
        ASSERT_EQ(OCB_Init(nullptr), 0);
        CLI_DB_SetRootNode(nullptr);
        qelSysLogInit();
        qelSysInit();
        startSwitch();
        {
            std::lock_guard g(qelIgmpMutex);
            iptvTableFlush();
            std::memset(gMultiVlan, 0, sizeof gMultiVlan);
        }
        qelonuTempCfgInit();
        sw_ = swCfg;
        sys_ = sysCfg;
        std::memcpy(log_, sysLogL, sizeof log_);
    }
    // A new switch, as at a restart.
    static void startSwitch() { cfg_switch_start(); }
    // Back to the fresh start's settings.
    void fresh() {
        swCfg = sw_;
        sysCfg = sys_;
        std::memcpy(sysLogL, log_, sizeof log_);
    }
    static std::string written() {
        CfgText text;
        qelSwCfgWrite(text.file());
        return std::string(text.text());
    }
    static int replay(const std::string& text) {
        std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        int rc = qelCfgScriptRun(f, kCfgSwitchCommands);
        std::fclose(f);
        return rc;
    }
};

TEST_F(SwCfgSave, AFreshSwitchWritesNothing) { EXPECT_EQ(written(), ""); }

TEST_F(SwCfgSave, SystemAndLogSettingsAsTheirLines) {
    struct Case {
        const char* what;
        void (*set)();
        const char* lines;
    };
    const Case cases[] = {
        {"minus zero hours", [] { sysCfg.timeZone = 0x00; }, "system date ntp timezone - 0 0\r\n"},
        {"plus eight hours", [] { sysCfg.timeZone = 0x18; }, ""},
        {"plus five thirty", [] { sysCfg.timeZone = 0x15, sysCfg.timeZoneMin = 30; },
         "system date ntp timezone + 5 30\r\n"},
        {"admin's other password", [] { std::strcpy(sysCfg.users[0].password, "other"); },
         "system user delete admin\r\nsystem user add admin ******** administrator\r\n"},
        {"no admin, a guest", [] { std::strcpy(sysCfg.users[0].name, "bob"), sysCfg.users[0].level = 1; },
         "system user add bob ******** guest\r\nsystem user delete admin\r\n"},
        {"all three ONU events off", [] { sysLogL[3] = sysLogL[4] = sysLogL[5] = 7; },
         "system log admin all disable\r\n"},
        {"one ONU event off, levels", [] { sysLogL[4] = 7, sysLogL[0] = 3, sysLogL[2] = 7; },
         "system log admin onu-dyinggasp-alarm disable\r\nsystem log level logfile errors\r\n"
         "system log level telnet debugging\r\n"},
        {"proxy mode", [] { swCfg.igmp.mode = 1; }, "igmp mode proxy \r\n"},
        {"query interval only", [] { swCfg.igmp.queryInterval = 125; }, "igmp proxy interval 125\r\n"},
        {"max age within the default delay", [] { swCfg.rstp.maxAge = 18, swCfg.rstp.forwardDelay = 10; },
         "rstp bridge maxage 18\r\nrstp bridge fdelay 10\r\n"},
        {"max age past the default delay", [] { swCfg.rstp.maxAge = 40, swCfg.rstp.forwardDelay = 30; },
         "rstp bridge fdelay 30\r\nrstp bridge maxage 40\r\n"},
    };
    for (const Case& c : cases) {
        fresh();
        c.set();
        EXPECT_EQ(written(), c.lines) << c.what;
    }
}

TEST_F(SwCfgSave, PortVlanRunsAroundTheManagementVlan) {
    ASSERT_EQ(replay("swmode vlan enable\r\n"
                     "swport ge1\r\npvid 100\r\nvlan add 100-102\r\nvlan del 1\r\nvlan add 4000-4092 tag\r\nexit\r\n"),
              0);
    std::string blocks;
    for (int vid : {100, 101, 102}) blocks += "vlan " + std::to_string(vid) + "\r\nexit\r\n";
    for (int vid = 4000; vid <= 4092; ++vid) blocks += "vlan " + std::to_string(vid) + "\r\nexit\r\n";
    EXPECT_EQ(written(), "swmode vlan enable\r\n" + blocks +
                             "swport ge1\r\npvid 100\r\nvlan del 1\r\nvlan add 100-102\r\n"
                             "vlan add 4000-4092 tag\r\nexit\r\n");
}

// A VLAN without ports comes back through its own block, in the 802.1Q mode it was kept in
// (switched off again after it); VLAN 1 and the management VLAN have none, and the system's
// VLANs are refused.
TEST_F(SwCfgSave, AVlanWithoutPortsComesBackInItsMode) {
    // Alone, with nothing else to bring the mode on for.
    const std::string alone = "swmode vlan enable\r\nvlan 601\r\nexit\r\nswmode vlan disable\r\n";
    ASSERT_EQ(replay(alone), 0);
    EXPECT_EQ(written(), alone);
    startSwitch();
    ASSERT_EQ(replay(alone), 0);
    EXPECT_EQ(swCfg.vlan.mode, 0);
    EXPECT_EQ(kpx_vlan_exist(601), 0);
    startSwitch();
    ASSERT_EQ(replay("swmode vlan enable\r\nvlan 601\r\nexit\r\nswport ge1\r\nvlan add 602 tag\r\n"
                     "vlan del 602\r\nexit\r\nsystem ipconfig mgmt-vlan 20\r\nswmode vlan disable\r\n"),
              0);
    const std::string off = written();
    EXPECT_EQ(off.rfind("swmode vlan enable\r\nvlan 601\r\nexit\r\nvlan 602\r\nexit\r\nswport ge5\r\n", 0), 0u)
        << off;
    EXPECT_EQ(off.find("vlan 20\r\n"), std::string::npos) << off;
    EXPECT_NE(off.find("swmode vlan disable\r\nsystem ipconfig mgmt-vlan 20 \r\n"), std::string::npos) << off;
    startSwitch();
    ASSERT_EQ(replay(off), 0);
    EXPECT_EQ(swCfg.vlan.mode, 0);
    EXPECT_EQ(kpx_vlan_exist(601), 0);
    EXPECT_EQ(kpx_vlan_exist(602), 0);
    EXPECT_EQ(swCfg.vlan.entry[601].member, 0u);
    EXPECT_EQ(written(), off);
    EXPECT_EQ(replay("swmode vlan enable\r\nvlan 4093\r\n"), 1);
    EXPECT_NE(kpx_vlan_exist(4093), 0);
}

// A trunk member's own admin state comes back before the trunk takes it; the trunk's VLANs, like
// a port's, are replayed in the 802.1Q mode their command needs, also when the mode was switched
// off after them: then the file switches it off again, and the next enable finds them.
TEST_F(SwCfgSave, TrunkMemberAdminAndTrunkVlans) {
    const std::string file =
        "swmode vlan enable\r\nvlan 300\r\nexit\r\nswport ge3\r\nadmin disable\r\nexit\r\n"
        "trunk 1\r\nmember add ge3\r\nmember add ge4\r\nvlan add 300 tag\r\nexit\r\n";
    ASSERT_EQ(replay(file), 0);
    EXPECT_EQ(written(), file);
    startSwitch();
    ASSERT_EQ(replay(file), 0);
    EXPECT_EQ(swCfg.port[23].enable, 0);
    EXPECT_EQ(swCfg.port[24].enable, 1);
    EXPECT_EQ(written(), file);
    ASSERT_EQ(replay("swmode vlan disable\r\n"), 0);
    const std::string off = file + "swmode vlan disable\r\n";
    EXPECT_EQ(written(), off);
    startSwitch();
    ASSERT_EQ(replay(off), 0);
    EXPECT_EQ(swCfg.vlan.mode, 0);
    EXPECT_EQ(written(), off);
    ASSERT_EQ(replay("swmode vlan enable\r\n"), 0);
    EXPECT_EQ(written(), file);
}

TEST_F(SwCfgSave, EachVlansUnknownMulticastPolicyComesBack) {
    // Proxy mode drops unknown multicast on VLANs 100-102; 200 comes later
    // and 101 is set back by hand; a live `swmode vlan enable` keeps both.
    ASSERT_EQ(replay("swmode vlan enable\r\nswport ge1\r\nvlan add 100-102\r\nexit\r\nigmp mode proxy\r\n"
                     "swport ge2\r\nvlan add 200 tag\r\nexit\r\n"
                     "vlan 101\r\nigmp multicast-unknown policy transparent\r\nexit\r\nswmode vlan enable\r\n"),
              0);
    const int want[] = {IGMP_UNKNOWN_DROP, IGMP_UNKNOWN_FORWARD, IGMP_UNKNOWN_DROP, IGMP_UNKNOWN_FORWARD};
    const std::uint16_t vids[] = {100, 101, 102, 200};
    auto policies = [&] {
        std::string text;
        for (std::uint16_t vid : vids) text += std::to_string(qelIgmpSnoopingDropUnknownGet(vid)) + " ";
        return text;
    };
    std::string expected;
    for (int w : want) expected += std::to_string(w) + " ";
    ASSERT_EQ(policies(), expected);
    const std::string text = written();
    EXPECT_LT(text.find("swmode vlan enable"), text.find("igmp mode proxy")) << text;
    startSwitch();
    ASSERT_EQ(replay(text), 0) << text;
    EXPECT_EQ(policies(), expected) << text;
    EXPECT_EQ(written(), text);
}

// Kept while the 802.1Q mode is off, a VLAN's policy is written after the IGMP mode line, which
// would set it back, in the mode its `vlan N` needs, switched off again after it.
TEST_F(SwCfgSave, AVlansPolicyKeptWithTheModeOffComesBack) {
    struct Case {
        const char* what;
        const char* typed;
        std::uint16_t vid;
        int policy;
        const char* file;
    };
    const Case cases[] = {
        {"discard, IGMP off",
         "swmode vlan enable\r\nvlan 702\r\nmember add ge2\r\nigmp multicast-unknown policy discard\r\nexit\r\n"
         "swmode vlan disable\r\n",
         702, IGMP_UNKNOWN_DROP,
         "swmode vlan enable\r\nvlan 702\r\nexit\r\nswport ge2\r\nvlan add 702\r\nexit\r\nswmode vlan disable\r\n"
         "swmode vlan enable\r\nvlan 702\r\nigmp multicast-unknown policy discard\r\nexit\r\nswmode vlan disable\r\n"},
        {"transparent, proxy mode",
         "swmode vlan enable\r\nvlan 703\r\nexit\r\nigmp mode proxy\r\n"
         "vlan 703\r\nigmp multicast-unknown policy transparent\r\nexit\r\nswmode vlan disable\r\n",
         703, IGMP_UNKNOWN_FORWARD,
         "swmode vlan enable\r\nvlan 703\r\nexit\r\nswmode vlan disable\r\nigmp mode proxy \r\n"
         "swmode vlan enable\r\nvlan 703\r\nigmp multicast-unknown policy transparent\r\nexit\r\n"
         "swmode vlan disable\r\n"},
    };
    for (const Case& c : cases) {
        startSwitch();
        ASSERT_EQ(replay(c.typed), 0) << c.what;
        ASSERT_EQ(qelIgmpSnoopingDropUnknownGet(c.vid), c.policy) << c.what;
        const std::string text = written();
        EXPECT_EQ(text, c.file) << c.what;
        startSwitch();
        ASSERT_EQ(replay(text), 0) << c.what;
        EXPECT_EQ(swCfg.vlan.mode, 0) << c.what;
        EXPECT_EQ(qelIgmpSnoopingDropUnknownGet(c.vid), c.policy) << c.what;
        EXPECT_EQ(written(), text) << c.what;
    }
}

TEST_F(SwCfgSave, EveryValidRstpTimerPairComesBack) {
    // Forward delay 4-30 and max age 6-40 with 2 (delay - 1) >= age >= 2 (hello + 1).
    for (int delay = 4; delay <= 30; delay += 2)
        for (int age = 6; age <= 40 && age <= 2 * (delay - 1); age += 3) {
            fresh();
            swCfg.rstp.forwardDelay = std::uint16_t(delay);
            swCfg.rstp.maxAge = std::uint16_t(age);
            const std::string text = written();
            fresh();
            EXPECT_EQ(replay(text), 0) << text;
            EXPECT_EQ(swCfg.rstp.forwardDelay, delay) << text;
            EXPECT_EQ(swCfg.rstp.maxAge, age) << text;
        }
}

// The texts a replay could misread: a "#" at either end or inside, a quote at the start or
// inside, a blank.
constexpr const char* kHardTexts[] = {"#a", "a#", "a#b", "'a", "a'b", "\"a", "a b"};

// A text typed as one word: in the quotes it does not hold.
std::string typed(const std::string& text) {
    const char q = text.find('"') == std::string::npos ? '"' : '\'';
    return q + text + q;
}

std::string formatted(const char* format, const std::string& text) {
    char out[256];
    std::snprintf(out, sizeof out, format, text.c_str());
    return out;
}

std::string rmon_event(bool owner) {
    std::vector<RmonEventEntry> list;
    rmonEventTableGet(3, list);
    return list.empty() ? "" : owner ? list[0].owner : list[0].description;
}

std::string first_loid(bool password) {
    char loid[LOID_LEN + 1] = {}, pwd[LOID_PWD_LEN + 1] = {};
    std::uint8_t i = 0;
    if (qelOltAuthLoidDbOnuGetNext(0, 0, loid, pwd, &i) != 0) return "";
    return password ? pwd : loid;
}

// The authentication tables as at a start, in the LOID mode (the mode's change itself takes the
// PON ports down and up at the chip).
void auth_start() {
    std::fill(std::begin(oltCfg), std::end(oltCfg), OltSlotCfg{});
    oltCfg[0].authMode = AUTH_MODE_LOID;
}

std::string auth_text() {
    CfgText text;
    qelCliOltAuthSave(text.file(), 1);
    return std::string(text.text());
}

// Every text setting of the switch file and the authentication file, typed with each hard
// text: refused at entry with the command's reason, or written, replayed into the unit's
// tables as typed and written again to the same bytes.
TEST_F(SwCfgSave, HardTextsAreRefusedAtEntryOrComeBackAsTyped) {
    struct Setting {
        const char* name;
        const char* before;  // a line that opens the mode or makes the entry's record, or none
        const char* entry;   // %s the typed text
        const char* took;    // what the entry prints when it takes the text, %s the text
        const char* refused; // what its refusal begins with, %s the text
        std::string (*held)();
        void (*reset)();     // the setting's start, before the entry and the replay
        bool auth;           // in the authentication file, else the switch file
        const char* own = nullptr;  // a text of the setting's own to try too
    };
    const Setting settings[] = {
        {"host name", nullptr, "system hostname %s", "", "Error: Bad hostname.\r\n",
         [] { return std::string(sysCfg.hostname); }, [] { qelSysHostnameSet("epon", 4); }, false},
        {"event description", nullptr, "rmon event add 3 %s log ops", "", "Add Event error ...\r\n",
         [] { return rmon_event(false); }, [] { rmonEventTableDel(3); }, false},
        {"event owner", nullptr, "rmon event add 3 ev log %s", "", "Add Event error ...\r\n",
         [] { return rmon_event(true); }, [] { rmonEventTableDel(3); }, false},
        {"history owner", nullptr, "rmon history add ge2 4 10 30 %s", "", "Add History error ...\r\n",
         [] {
             std::vector<RmonHistoryEntry> list;
             rmonHistoryGetByIndex(4, list);
             return list.empty() ? std::string() : std::string(list[0].owner);
         },
         [] { rmonHistoryTableDel(4); }, false},
        {"alarm owner", nullptr, "rmon alarm add 5 etherStatsOctets.1 10 absolute 100 0 50 0 %s", "",
         "Add Alarm error ...\r\n",
         [] {
             std::vector<RmonAlarmEntry> list;
             rmonAlarmTableGet(5, list);
             return list.empty() ? std::string() : std::string(list[0].owner);
         },
         [] { rmonAlarmTableDel(5); }, false},
        {"read community", nullptr, "system snmp community read-only %s", "",
         "Set snmp community failed: ",
         [] {
             char c[129] = {};
             return __qelSnmpCommunityGet(0, c, sizeof c) == 0 ? std::string(c) : std::string();
         },
         [] { ASSERT_EQ(qel_default_snmp_conf(), 0); }, false},
        {"write community", nullptr, "system snmp community read-write %s", "",
         "Set snmp community failed: ",
         [] {
             char c[129] = {};
             return __qelSnmpCommunityGet(1, c, sizeof c) == 0 ? std::string(c) : std::string();
         },
         [] { ASSERT_EQ(qel_default_snmp_conf(), 0); }, false},
        {"template name", "system onu-template-config-user 3", "config capacity 1 4 1 %s", "",
         "invalid template name.", [] { return std::string(onuTempCfg[3].templateName); },
         [] { qelonuTempCfgInit(); }, false},
        {"template vendor", "system onu-template-config-user 3\rconfig capacity 1 4 1 t3", "apply-to-vender-id %s",
         "", "Error: Invalid vender ID\r\n",
         [] {
             std::string v;
             for (int i = 0; i < 4; ++i)
                 if (const char c = char(onuTempCfg[3].venderId >> (24 - 8 * i))) v += c;
             return v;
         },
         [] { qelonuTempCfgInit(); }, false},
        {"port group", nullptr, "swmode pve diy group add 1 %s", "", "Configure error...\r\n",
         [] { return swCfg.workMode == 5 ? std::string(swCfg.diyText[0]) : std::string(); }, [] { swCfg = sw_; },
         false, "ge1, ge3"},
        {"LOID", nullptr, "auth ctc-mode add-loid %s password pw1",
         "Add ONU Loid(%s) to slot 1 successfully.\r\n\r\n", "Add ONU Loid(%s) to slot 1 failed.\r\n\r\n",
         [] { return first_loid(false); }, [] { auth_start(); }, true},
        {"LOID password", nullptr, "auth ctc-mode add-loid L1 password %s",
         "Add ONU Loid(L1) to slot 1 successfully.\r\n\r\n", "Add ONU Loid(L1) to slot 1 failed.\r\n\r\n",
         [] { return first_loid(true); }, [] { auth_start(); }, true},
    };
    // Each case starts from every setting's start: the replay runs the whole file.
    auto start = [&] {
        for (const Setting& s : settings) s.reset();
    };
    for (const Setting& set : settings) {
        std::vector<std::string> texts(std::begin(kHardTexts), std::end(kHardTexts));
        if (set.own) texts.push_back(set.own);
        for (const std::string& text : texts) {
            const std::string what = std::string(set.name) + " " + text;
            start();
            std::string out;
            {
                Term t(false);
                if (set.before) {
                    std::string lines = set.before;
                    for (std::size_t at = 0; at != std::string::npos;) {
                        const std::size_t end = lines.find('\r', at);
                        t.run(lines.substr(at, end == std::string::npos ? end : end - at));
                        at = end == std::string::npos ? end : end + 1;
                    }
                }
                out = t.run(formatted(set.entry, typed(text)));
            }
            if (set.held() != text) {
                EXPECT_TRUE(out.starts_with(formatted(set.refused, text))) << what << ": " << out;
                continue;
            }
            EXPECT_EQ(out, formatted(set.took, text)) << what;
            const std::string file = set.auth ? auth_text() : written();
            start();
            ASSERT_NE(set.held(), text) << what;
            EXPECT_EQ(cfg_replay(file, set.auth ? kCfgAuthCommands : kCfgSwitchCommands), 0) << what << "\n" << file;
            EXPECT_EQ(set.held(), text) << what << "\n" << file;
            EXPECT_EQ(set.auth ? auth_text() : written(), file) << what;
        }
    }
    // Account names: the replay skips their lines (the accounts keep a file of their own), but
    // the running show prints them as lines to type, where each name reads as one word.
    for (const std::string text : kHardTexts) {
        fresh();
        if (const RuleResult r = CLI_USER_NameCheck(text); !r.taken()) {
            EXPECT_STREQ(r.text, "Error: Bad user name.") << text;
            continue;
        }
        std::strcpy(sysCfg.users[1].name, text.c_str());
        sysCfg.users[1].level = 1;
        const std::string file = written();
        const std::size_t at = file.find("system user add ");
        ASSERT_NE(at, std::string::npos) << file;
        const std::string line = file.substr(at, file.find("\r\n", at) - at);
        const std::vector<CliLineWord> words = CLI_DB_LineWords(line);
        ASSERT_EQ(words.size(), 6u) << line;
        EXPECT_EQ(words[3].text(line), text) << line;
    }
}

TEST_F(SwCfgSave, TheFileIsReplacedWholeAndKeptWhenItCannotBe) {
    ASSERT_EQ(qelSwCfgSave(CFG_SAVE_STORED), 0);
    struct stat st {};
    ASSERT_EQ(::stat(host_path("/mnt/sw.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The running text is the writer's, composed without a file.
    std::strcpy(sysCfg.hostname, "lab");
    EXPECT_EQ(qelSwCfgText(), "system hostname lab \r\n");
    EXPECT_EQ(read("/mnt/sw.cfg"), "");
    EXPECT_FALSE(exists("/tmp/sw.cfg.tmp"));
    // The file cannot be replaced: 1, logged, nothing else touched.
    ASSERT_EQ(::unlink(host_path("/mnt/sw.cfg").c_str()), 0);
    ASSERT_EQ(::mkdir(host_path("/mnt/sw.cfg").c_str(), 0755), 0);
    EXPECT_EQ(qelSwCfgSave(CFG_SAVE_STORED), 1);
    EXPECT_NE(read("/mnt/log.txt").find("Save olt configure error..."), std::string::npos);
}

}  // namespace

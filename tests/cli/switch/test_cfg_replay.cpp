// The stored files' replays through the system's command tree: each file
// takes the commands its own writer writes for it, whatever their spelling,
// and refuses every other line unrun; a taken line whose action refuses it is
// logged as failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/olt/cli_olt.h"
#include "config/cfg_script.h"
#include "config/cfg_text.h"
#include "config/cli_cfg.h"
#include "cli/tree/cli_tree.h"
#include "olt/olt_db.h"
#include "onu/core/template.h"
#include "onu/core/vlan_pool.h"
#include "platform/switchsdk/sdk.h"
#include "snmp/agent/agent.h"
#include "support/cfg_check.h"
#include "support/replay_root.h"
#include "switch/igmp_cfg.h"
#include "switch/iptv.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"

namespace {

// `SetUp` starts each test from a fresh system and switch. The IPTV table is flushed and the
// multicast VLAN array zeroed while qelIgmpMutex is held, then the ONU templates are initialised.
class CfgReplay : public ReplayRoot {
protected:
    CfgReplay() : ReplayRoot(nullptr) {}
    void SetUp() override {
        ReplayRoot::SetUp();
        qelSysInit();
        cfg_switch_start();
        {
            std::lock_guard g(qelIgmpMutex);
            iptvTableFlush();
            std::memset(gMultiVlan, 0, sizeof gMultiVlan);
        }
        qelonuTempCfgInit();
    }
    // Replays `text` against whichever file's command set the test chooses.
    static int replay(const std::string& text, const CfgScriptCommands& commands) {
        return cfg_replay(text, commands);
    }
};

// Every command a file takes names a node of the system's tree: a command
// renamed in the tree fails here, not at a unit's start.
TEST(CfgReplayCommands, EveryPathNamesANodeOfTheTree) {
    // Each command path of the four sets is split on spaces and walked down from mRootCmdNode,
    // matching each word exactly against a child's keyword. Children without a keyword are
    // skipped. For example, "system hostname" must find "system" under the root and then
    // "hostname" under it, and a word with no matching child leaves `node` null.
    for (const CfgScriptCommands* set : {&kCfgSwitchCommands, &kCfgAuthCommands, &kCfgOltCommands, &kCfgLinkCommands})
        for (const char* path : set->paths) {
            const CmdNode* node = &mRootCmdNode;
            std::string rest = path;
            // The walk stops once `node` is null or every word is used. At the last word `end`
            // equals the path's size, so `at` moves past the end.
            for (std::size_t at = 0; node && at < rest.size();) {
                std::size_t end = rest.find(' ', at);
                if (end == std::string::npos) end = rest.size();
                const std::string word = rest.substr(at, end - at);
                const CmdNode* next = nullptr;
                for (int i = 0; i < node->childCount && !next; ++i)
                    if (node->children[i].keyword && word == node->children[i].keyword) next = &node->children[i];
                node = next;
                at = end + 1;
            }
            EXPECT_NE(node, nullptr) << path;
        }
}

TEST_F(CfgReplay, HostileSwitchFileLinesAreRefusedUnrunAndTheRestApplied) {
    // These 19 lines are commands outside the switch writer's set, written in full, abbreviated,
    // padded or indented.
    const std::vector<std::string> hostile = {
        "system save all",
        "sys sa a",
        "  system   default   all",
        "system reboot",
        "reboot",
        "show running-config all",
        "sh run all",
        "auth blacklist enable",
        "auth ctc-mode mac",
        " system user delete admin",
        " system user access guest 15",
        "sys user add eve secret12 3",
        "system configurations download olt 127.0.0.1 cfg.tar.gz",
        "system log flush",
        "qel-sys factory",
        "olt 1",
        "exit",
        "history",
        "kth system hostname",
    };
    // The refused lines sit between two hostname lines. The final hostname "lab2" then shows that
    // the lines after them still ran.
    std::string file = "system hostname lab1\r\n";
    for (const std::string& l : hostile) file += l + "\r\n";
    file += "system hostname lab2\r\n";
    write("/mnt/sw.cfg", file);
    write("/mnt/auth.cfg", "auth ctc-mode loid \r\n");
    // An empty log makes `logged` see only this restore's lines.
    write("/mnt/log.txt", "");
    // The copy is later compared on its user accounts, which the user lines must leave untouched.
    const SysCfg before = sysCfg;
    // The restore returns 0 even though lines were refused.
    EXPECT_EQ(qelSwitchRestore(), 0);
    char name[64] = {};
    qelSysHostnameGet(name, sizeof name);
    EXPECT_STREQ(name, "lab2");
    // Ten of a reason are logged with the file's name, the rest counted.
    std::vector<std::string> expected;
    // The first 10 refused lines are each logged with the file's name. The other 19 - 10 = 9 are
    // counted in a single line.
    for (std::size_t i = 0; i < 10; ++i)
        expected.push_back("Restore configuration refused, cmd:" + hostile[i] + " (file /mnt/sw.cfg)");
    expected.push_back("Restore configuration: 9 more lines failed or were refused (file /mnt/sw.cfg)");
    EXPECT_EQ(logged("Restore configuration"), expected);
    // The refusals also produce exactly one overall failure line.
    EXPECT_EQ(logged("(qelSwitchRestore) Restore system configurations failed...").size(), 1u);
    // Nothing of theirs ran: the files and the accounts are as they were.
    EXPECT_EQ(read("/mnt/sw.cfg"), file);
    EXPECT_EQ(read("/mnt/auth.cfg"), "auth ctc-mode loid \r\n");
    EXPECT_EQ(std::memcmp(&before.users, &sysCfg.users, sizeof before.users), 0);
    // The authentication mode stays 0, so neither "auth ctc-mode" line changed it.
    EXPECT_EQ(oltCfg[0].authMode, 0);
}

// qelCfgScriptCheck returns the refused lines in file order, as written, and an empty vector means
// every line was taken. The owner says which PON, ONU and link the file belongs to.
TEST_F(CfgReplay, EachFileTakesOnlyItsOwnWritersCommands) {
    const CfgScriptOwner olt1{.pon = 1};
    const struct {
        const char* file;
        const CfgScriptCommands& commands;
        const char* text;
        std::vector<std::string> refused;
        // The switch and authentication files belong to no PON, so they keep the empty owner.
        CfgScriptOwner owner = {};
    } cases[] = {
        {"sw", kCfgSwitchCommands, "system hostname x\r\nswport ge1\r\npvid 5\r\nmac-address static 00-11-22-33-44-55 vlan 1\r\nexit\r\n",
         {}},
        {"sw", kCfgSwitchCommands, "swport ge1\r\nstatistics-clear\r\nno mac-address static 00-11-22-33-44-55 vlan 1\r\nexit\r\n",
         {"statistics-clear", "no mac-address static 00-11-22-33-44-55 vlan 1"}},
        {"sw", kCfgSwitchCommands, "system onu-template-config-user 3\r\nconfig catv disable\r\ndelete\r\nexit\r\n",
         {"delete"}},
        {"auth", kCfgAuthCommands, "auth ctc-mode loid\r\nauth ctc-mode add-loid L1 password p1\r\nsystem hostname x\r\nauth disable\r\n",
         {"system hostname x", "auth disable"}},
        {"olt", kCfgOltCommands, "olt 1\r\nadmin disable\r\nmac-address-table flush\r\nillegal-onu reboot 1\r\nexit\r\nauth ctc-mode mac\r\n",
         {"mac-address-table flush", "illegal-onu reboot 1", "auth ctc-mode mac"}, olt1},
        {"link", kCfgLinkCommands,
         "olt 1\r\nonu 1\r\ncatv enable\r\nctc reboot\r\nderegister\r\nctc upgrade 10.0.0.1 image.bin\r\nuni 1\r\nctc admin disable\r\nexit\r\n"
         "link 1\r\nsla upstream 0 1 1000000 1\r\nexit\r\nexit\r\nadmin disable\r\nexit\r\n",
         {"ctc reboot", "deregister", "ctc upgrade 10.0.0.1 image.bin", "admin disable"}, kCfgLink1111},
        // Older forms come through the same judge: the switch file's only.
        {"sw", kCfgSwitchCommands, "system mgmt-vlan 100\r\nsystem ipconfig 10.1.1.10 255.0.0.0 10.1.1.1\r\n", {}},
        {"olt", kCfgOltCommands, "system mgmt-vlan 100\r\n", {"system ipconfig mgmt-vlan 100"}, olt1},
    };
    // In the last case the older "system mgmt-vlan" line is reported in its rewritten "system
    // ipconfig" form, not as it was spelt.
    for (const auto& c : cases)
        EXPECT_EQ(qelCfgScriptCheck(c.text, c.commands, c.owner), c.refused) << c.file << ": " << c.text;
}

// A file enters only the PON, ONU and link it belongs to: any other "olt",
// "onu" or "link" line is refused with everything up to its "exit", however
// spelt and however deep, and the lines after it are taken.
TEST_F(CfgReplay, AFileEntersOnlyWhatItBelongsTo) {
    // `link1112` is the file of PON 1, ONU 1, link 2, so its "link 1" block is foreign.
    const CfgScriptOwner olt1{.pon = 1}, link1112{.pon = 1, .onu = 1, .link = 2};
    const struct {
        const char* file;
        const CfgScriptCommands& commands;
        CfgScriptOwner owner;
        const char* text;
        std::vector<std::string> refused;
    } cases[] = {
        {"olt-1-1", kCfgOltCommands, olt1, "olt 3\r\nadmin disable\r\nexit\r\nolt 1\r\np2p enable\r\nexit\r\n",
         {"olt 3", "admin disable", "exit"}},
        {"olt-1-1", kCfgOltCommands, olt1, "  ol   03 \r\nadmin disable\r\nexit\r\nolt 01\r\nadmin disable\r\nexit\r\n",
         {"  ol   03 ", "admin disable", "exit"}},
        // An ONU block has no place in a PON's file, nor does it end the PON's.
        {"olt-1-1", kCfgOltCommands, olt1, "olt 1\r\nonu 2\r\ndescription x\r\nexit\r\np2p enable\r\nexit\r\n",
         {"onu 2", "description x", "exit"}},
        {"link-1-1-1-1", kCfgLinkCommands, kCfgLink1111,
         "olt 1\r\nonu 2\r\ndescription x\r\nexit\r\nonu 1\r\ndescription y\r\nexit\r\nexit\r\n",
         {"onu 2", "description x", "exit"}},
        {"link-1-1-1-1", kCfgLinkCommands, kCfgLink1111,
         "olt 2\r\nonu 1\r\nlink 1\r\nsla upstream 0 1 1000000 1\r\nexit\r\nexit\r\nexit\r\nolt 1\r\nexit\r\n",
         {"olt 2", "onu 1", "link 1", "sla upstream 0 1 1000000 1", "exit", "exit", "exit"}},
        {"link-1-1-1-2", kCfgLinkCommands, link1112,
         "olt 1\r\nonu 1\r\nlink 1\r\nencrypt enable\r\nexit\r\nlink 2\r\nencrypt enable\r\nexit\r\nexit\r\nexit\r\n",
         {"link 1", "encrypt enable", "exit"}},
        // The switch and authentication files enter no PON; a block without its
        // "exit" reaches to the end of the file.
        {"sw", kCfgSwitchCommands, {}, "olt 2\r\nadmin disable\r\nexit\r\nsystem hostname x\r\n",
         {"olt 2", "admin disable", "exit"}},
        {"auth", kCfgAuthCommands, {}, "auth ctc-mode loid\r\nolt 1\r\nonu 1\r\n\r\nexit\r\nauth ctc-mode mac\r\n",
         {"olt 1", "onu 1", "exit", "auth ctc-mode mac"}},
    };
    // An abbreviated "ol 03" counts as olt 3 and is reported with its own spelling, while "olt 01"
    // is taken as olt 1. In the authentication case, "onu 1" is closed by the one "exit", which
    // leaves "olt 1" open to the end, so "auth ctc-mode mac" is refused and the blank line is not
    // listed.
    for (const auto& c : cases)
        EXPECT_EQ(qelCfgScriptCheck(c.text, c.commands, c.owner), c.refused) << c.file << ": " << c.text;
}

TEST_F(CfgReplay, ATakenLineWhoseActionRefusesItIsLoggedAsFailed) {
    // The agent's file starts with "garnet" read-only and "private" read-write.
    write("/mnt/snmpd.conf", "rocommunity garnet default -V qelepon\nrwcommunity private default -V qelepon\n");
    write("/mnt/log.txt", "");
    // Replay returns 1 when a taken line's action refuses it. Both the community line and "vlan
    // add 5-" are in the switch set, yet both fail. "def-pri 3" and the last community line still
    // run.
    EXPECT_EQ(replay("system snmp community read-write garnet\r\n"
                     "swmode vlan enable\r\n"
                     "swport ge1\r\n"
                     "vlan add 5-\r\n"
                     "def-pri 3\r\n"
                     "exit\r\n"
                     "system snmp community read-write ops9\r\n",
                     kCfgSwitchCommands),
              1);
    const std::vector<std::string> failed = logged("Restore configuration");
    ASSERT_EQ(failed.size(), 2u);
    // Only the prefix is compared; the community itself is not matched here.
    EXPECT_TRUE(failed[0].starts_with("Restore configuration failed, cmd:system snmp community read-write ")) << failed[0];
    EXPECT_EQ(failed[1], "Restore configuration failed, cmd:vlan add 5-");
    // The later read-write community reached the agent's file, so a failed line does not stop the
    // replay.
    EXPECT_NE(read("/mnt/snmpd.conf").find("rwcommunity ops9 "), std::string::npos);
}

// Every community the rule takes comes back from the line its writer stores, through the
// command line's words: each printable character inside, at the end and first, as either
// community.
TEST_F(CfgReplay, EveryCommunityTheRuleTakesComesBackFromItsStoredLine) {
    const std::string kDefaultConf = "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
                                     "rocommunity garnet default -V qelepon\n"
                                     "rwcommunity lantern default -V qelepon\n";
    // These are the 32 printable ASCII punctuation characters.
    const std::string punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    int taken = 0;
    for (char ch : punctuation) {
        const std::string one(1, ch);
        // Each character is tried inside the community, at its end and first.
        for (const std::string& community : {"h" + one + "x", "e" + one, one + "b"}) {
            // Only communities the validator takes are tried; the count at the end checks how many
            // it takes.
            if (!qelSnmpCommunityValid(community.c_str())) continue;
            // Index 0 and index 1 are the two communities, read-only and read-write.
            for (int index = 0; index < 2; ++index) {
                // Resetting the file before each set means every attempt starts from the same two
                // communities.
                write("/mnt/snmpd.conf", kDefaultConf);
                ASSERT_EQ(__qelSnmpCommunitySet(index, community.c_str()), 0) << community;
                std::string saved;
                {
                    // Captures what the SNMP writer writes for the community just set.
                    char* text = nullptr;
                    std::size_t size = 0;
                    std::FILE* f = open_memstream(&text, &size);
                    qelCliSnmpCfgSave(f);
                    std::fclose(f);
                    saved.assign(text, size);
                    std::free(text);
                }
                // Resetting the file again means only the replay of the saved line can bring the
                // community back.
                write("/mnt/snmpd.conf", kDefaultConf);
                write("/mnt/log.txt", "");
                EXPECT_EQ(replay(saved, kCfgSwitchCommands), 0) << saved;
                char back[129] = {};
                ASSERT_EQ(__qelSnmpCommunityGet(index, back, sizeof back), 0);
                EXPECT_EQ(back, community) << saved;
                // A community that came back must also have logged nothing.
                EXPECT_EQ(logged("Restore configuration"), std::vector<std::string>{}) << saved;
                ++taken;
            }
        }
    }
    // Three characters are refused in every position, leaving 29 × 3 = 87 communities. "#" first
    // is refused too, leaving 86, and both indexes make 172.
    EXPECT_EQ(taken, 2 * (3 * 29 - 1));  // all but a quote, a backslash, and "#" first
}

// A stored community the agent could not read is refused at the replay, masked in its log
// line; the agent's file keeps its community.
TEST_F(CfgReplay, AStoredCommunityTheAgentCannotReadIsRefused) {
    // The agent's file starts with "amber" read-only and "basalt" read-write.
    const std::string conf = "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
                             "rocommunity amber default -V qelepon\n"
                             "rwcommunity basalt default -V qelepon\n";
    // Two stored lines are tried: a quoted "#x" as the read-only community and "-v" as the
    // read-write one.
    for (const char* kind : {"read-only \"#x\"", "read-write -v"}) {
        write("/mnt/snmpd.conf", conf);
        write("/mnt/sw.cfg", std::string("system snmp community ") + kind + "\r\n");
        write("/mnt/log.txt", "");
        qelSwitchRestore();
        // `line` is the first word of `kind`, "read-only" or "read-write". The log line masks the
        // community as eight asterisks.
        const std::string line = std::string(kind).substr(0, std::string(kind).find(' '));
        EXPECT_EQ(logged("Restore configuration"),
                  std::vector<std::string>{"Restore configuration failed, cmd:system snmp community " + line +
                                           " ******** (file /mnt/sw.cfg)"})
            << kind;
        // The agent's file keeps both of its communities byte for byte.
        EXPECT_EQ(read("/mnt/snmpd.conf"), conf) << kind;
    }
}

// What the switch, OLT and authentication writers write, the older line
// forms too, comes back through their files' replays whole.
TEST_F(CfgReplay, EveryWritersOutputIsTaken) {
    // Settings off their defaults in every section the switch writer has.
    replay("exec-timeout 20\r\n"
           "system hostname lab\r\n"
           "system date ntp admin enable\r\n"
           "system date ntp timezone - 3 0\r\n"
           "system date ntp server 10.0.0.9\r\n"
           "system date ntp interval 900\r\n"
           "system configurations auto-backup admin enable\r\n"
           "system configurations auto-backup backup-type olt\r\n"
           "system configurations auto-backup interval 3\r\n"
           "system configurations auto-backup server 10.0.0.7\r\n"
           "system mtu 1600\r\n"
           "system non-standard-mac deny\r\n"
           "system aux-port-admin disable\r\n"
           "system access-control admin enable\r\n"
           "system access-control access-ip-add 10.1.0.0 255.255.0.0\r\n"
           "system access-control access-mac-add 00-11-22-33-44-55 ff-ff-ff-ff-ff-ff\r\n"
           "system loop-detect admin enable auto-shutdown enable shutdown-delay 5 recover-time 60\r\n"
           "system log admin onu-on-off-line disable\r\n"
           "system log level logfile errors\r\n"
           "mac-address aging 600\r\n"
           "swmode pve onebyone\r\n"
           "igmp fast-leave enable\r\n"
           "igmp proxy interval 125\r\n"
           "igmp proxy robustness 3\r\n"
           "dhcp-snooping admin enable\r\n"
           "dhcp-snooping option82 admin enable\r\n"
           "dhcp-snooping vlan add 10\r\n"
           "dhcp-snooping port ge1 trust\r\n"
           "acl 1\r\nrule 1\r\nrule 1 match src-ip 10.0.0.1 255.255.255.255\r\nrule 1 action drop\r\nexit\r\n"
           "swmode vlan enable\r\n"
           "swport ge1\r\npvid 100\r\ndef-pri 3\r\nvlan add 100-102\r\nvlan add 200 tag\r\nlearning disable\r\n"
           "rate-ctrl egress 1000\r\nspeed 100m duplex full\r\npacket-filter install 1\r\nexit\r\n"
           "swport ge2\r\nmac-address static 00-11-22-33-44-66 vlan 1\r\nstorm-ctrl broadcast disable\r\nexit\r\n"
           "trunk 1\r\nmember add ge3\r\nmember add ge4\r\nload-balance dst-mac\r\npvid 7\r\nvlan add 300\r\nexit\r\n"
           "mirror admin enable\r\nmirror dest_port ge2\r\nmirror source_port ge1 ingress\r\n"
           "rstp enable\r\nrstp hold-count 4\r\nrstp bridge priority p4096\r\nrstp port ge1 path-cost 100\r\n"
           "rmon event add 1 down log ops\r\n"
           "rmon history add ge1 1 10 30 ops\r\n"
           "system ipconfig inband 10.9.0.2 255.255.0.0\r\n"
           "system ipconfig gateway 10.9.0.1\r\n"
           "multicast-vlan 100\r\nigmp router-port ge1\r\nigmp program add program-index 1 ip 239.1.1.1\r\nexit\r\n"
           "btv\r\nigmp preview disable\r\nigmp profile add profile-index 2\r\nexit\r\n"
           "system onu-template-config-system catv disable\r\n"
           "system onu-template-config-user 3\r\nconfig catv disable\r\nconfig rstp disable\r\nexit\r\n"
           "system snmp trap-ip 1 10.0.0.5\r\n",
           kCfgSwitchCommands);
    // After the replay has set every section off its defaults, the switch writer's whole output is
    // captured.
    CfgText sw;
    qelSwCfgWrite(sw.file());
    const std::string swText(sw.text());
    // More than 60 lines show the non-default sections were written, so the check below covers
    // them.
    EXPECT_GT(std::count(swText.begin(), swText.end(), '\n'), 60) << swText;
    EXPECT_EQ(qelCfgScriptCheck(swText, kCfgSwitchCommands), std::vector<std::string>{}) << swText;

    // The older forms the switch file may hold.
    EXPECT_EQ(qelCfgScriptCheck("system ipconfig 10.1.1.10 255.0.0.0 10.1.1.1\r\n"
                                "system mgmt-vlan 100\r\n"
                                "system onu-template-config-user 3 config catv disable\r\n"
                                "alarm onuDyingGaspTrap disable\r\n"
                                "system user add bob ******** guest\r\n",
                                kCfgSwitchCommands),
              std::vector<std::string>{});

    // Every authentication mode with its lists.
    OltPonCfg& pon = oltCfg[0].pon[1];
    // One blacklist and one whitelist MAC entry and two LOIDs, the second without a password, give
    // the authentication writer list lines to write.
    pon.blackList[0] = MacListEntry{3, {0, 0x11, 0x22, 0x33, 0x44, 0x55}};
    pon.whiteList[0] = MacListEntry{4, {0, 0x11, 0x22, 0x33, 0x44, 0x66}};
    pon.loid[0].used = 1;
    std::strcpy(pon.loid[0].loid, "LOID0001");
    std::strcpy(pon.loid[0].password, "pw1");
    pon.loid[1].used = 1;
    std::strcpy(pon.loid[1].loid, "LOID0002");
    // Each of modes 1 to 6 must produce output that the authentication file's replay takes whole.
    for (std::uint8_t mode = 1; mode <= 6; ++mode) {
        oltCfg[0].authMode = mode;
        CfgText auth;
        ASSERT_EQ(qelCliOltAuthSave(auth.file(), 1), 0);
        const std::string authText(auth.text());
        EXPECT_FALSE(authText.empty());
        EXPECT_EQ(qelCfgScriptCheck(authText, kCfgAuthCommands), std::vector<std::string>{}) << authText;
    }

    // A PON's settings off their defaults.
    onu_VlanPool_Init();
    // Index 0 is PON 1, whose file is "/mnt/olt-1-1.cfg" and whose owner below is `.pon = 1`.
    OltPonCfg& p1 = oltCfg[0].pon[0];
    p1.admin = 0;
    p1.p2p = 1;
    p1.encrypt = 1;
    p1.keyPeriod = 1000;
    p1.grantMode = 2;
    p1.grantFreq = 100;
    p1.grantSize = 3076;
    p1.gateSize = 300;
    p1.gateTimer = 200;
    oltCfg[0].outTpid = 0x9100;
    oltCfg[0].bridge = OltBridgeCfg{0, 0, 100};
    // Writes the stored OLT files, after which PON 1's file is read back.
    ASSERT_EQ(qelCliOltCfgSaveAll(CFG_SAVE_STORED), 0);
    const std::string oltText = read("/mnt/olt-1-1.cfg");
    // More than 7 lines show the non-default PON, TPID and bridge settings were written.
    EXPECT_GT(std::count(oltText.begin(), oltText.end(), '\n'), 7) << oltText;
    EXPECT_EQ(qelCfgScriptCheck(oltText, kCfgOltCommands, {.pon = 1}), std::vector<std::string>{}) << oltText;
}

}  // namespace

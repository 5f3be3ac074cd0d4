// The per-link configuration files: their frame (mode lines, blocks, exits),
// the files written and replaced, and the ONU lines of the management
// commands.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "cli/olt/cli_olt.h"
#include "config/onu_save.h"
#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "support/cfg_check.h"
#include "onu/core/onu_fixture.h"
#include "onu/ctc/ctc_op.h"
#include "onu/core/template.h"
#include "onu/feature/onu_rules.h"
#include "onu/voice/voice.h"

namespace {

// The first link's MAC. The second link built in NothingToStoreLeavesEmptyFilesForEveryLink copies
// it and changes only the last byte to 0x02.
constexpr std::uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};

// Each test starts with ONU 1-1-1 (indices 0, 0, 0) online with one link. Its configuration entry
// points at this fixture's own cache, so a test sets cache fields and then checks the lines the
// save writes from them.
class OnuSave : public OnuRootTest {
protected:
    void SetUp() override {
        OnuRootTest::SetUp();
        // The template table is reset before the ONU is put online because the cache's IGMP mode
        // below is copied from template 0's flags.
        qelonuTempCfgInit();
        onu_put_online(0, 0, 0, 0x21, kMac);
        onuCfg[0][0].cache = &cache;
        ctc_field_set(&cache, kIsolateField, 2);  // not set, as the template push leaves it
        // The IGMP mode as the system template pushed it.
        cache.first = ONU_TPL_IGMP_MODE.set(0, ONU_TPL_IGMP_MODE.get(onuTempCfg[0].onuFlags));
    }
    void TearDown() override {
        // The cache is a member of the fixture, so the pointer is cleared before the base
        // teardown. Otherwise onuCfg would keep the address of an object about to be destroyed.
        onuCfg[0][0].cache = nullptr;
        OnuRootTest::TearDown();
    }
    // Returns the permission bits of a file under the test root, such as 0600, or -1 when stat
    // fails. A missing file therefore fails the comparisons instead of reading an unset mode.
    int mode_of(const char* unit_path) {
        struct stat st {};
        if (::stat(host_path(unit_path).c_str(), &st) != 0) return -1;
        return int(st.st_mode & 0777);
    }
    // Value-initialised, so every field starts at zero. The "never set" cases and the empty files
    // rely on that.
    OnuCfgCache cache{};
};

// Built for olt 2, onu 7, the file writes its "olt"/"onu" openers only once a first line arrives,
// and a block with no lines writes nothing. So a file with no lines stays empty, and finish closes
// each open mode with an exit.
TEST(OnuCfgFileFrame, OpenersBlocksAndExits) {
    struct {
        const char* name;
        void (*write)(OnuCfgFile&);
        const char* text;
    } const cases[] = {
        {"nothing", [](OnuCfgFile& f) { f.finish(); }, ""},
        {"empty block", [](OnuCfgFile& f) {
             f.blockBegin("uni %d", 1);
             f.blockEnd();
             f.finish();
         }, ""},
        {"ONU line", [](OnuCfgFile& f) {
             f.line("description \"%s\"", "x");
             f.finish();
         }, "olt 2\r\nonu 7\r\ndescription \"x\"\r\nexit\r\nexit\r\n"},
        {"block then ONU line then block", [](OnuCfgFile& f) {
             f.blockBegin("link %d", 1);
             f.line("mac-limit 100");
             f.blockEnd();
             f.line("a");
             f.blockBegin("uni %d", 3);
             f.line("b");
             f.line("c");
             f.blockEnd();
             f.blockBegin("uni %d", 4);
             f.blockEnd();
             f.finish();
         }, "olt 2\r\nonu 7\r\nlink 1\r\nmac-limit 100\r\nexit\r\na\r\nuni 3\r\nb\r\nc\r\nexit\r\n"
            "exit\r\nexit\r\n"},
        // A line the replay could not read is left out, never cut.
        {"too long", [](OnuCfgFile& f) {
             f.line("%s", std::string(254, 'x').c_str());
             f.line("%s", std::string(253, 'y').c_str());
             f.finish();
         }, nullptr},
    };
    // The text is not read back. Each case is measured by flushing and seeking to the end of the
    // stream, so only the size is compared.
    for (const auto& c : cases) {
        OnuCfgFile f(2, 7);
        c.write(f);
        std::fflush(f.stream());
        std::fseek(f.stream(), 0, SEEK_END);
        const long size = std::ftell(f.stream());
        if (c.text) {
            EXPECT_EQ(size, long(std::strlen(c.text))) << c.name;
        } else {
            // The 254-character line is dropped and the 253-character one kept. That gives 14
            // bytes of openers, plus 253, plus its CR LF, plus 12 bytes for the two exits.
            EXPECT_EQ(size, long(std::strlen("olt 2\r\nonu 7\r\n") + 253 + 2 + 12)) << c.name;
        }
    }
}

TEST_F(OnuSave, DescriptionAndManagementAddress) {
    std::strcpy(cache.description, "abc");
    cache.mngCfg = {0x0A010102, 0xFFFFFF00, 0x0A010101, 100, 200, 5};
    // CFG_SAVE_STORED writes the file under /mnt. A return of 0 is success;
    // OfflineOrOutOfRangeWritesNothing shows 1 for a refused ONU.
    ASSERT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
    // Every written line must be one that link 1-1-1-1's command set accepts. An empty list of
    // refused lines means a replay takes the whole file.
    EXPECT_EQ(cfg_lines_refused(read("/mnt/link-1-1-1-1.cfg"), kCfgLinkCommands, kCfgLink1111), std::vector<std::string>{});
    EXPECT_EQ(read("/mnt/link-1-1-1-1.cfg"),
              "olt 1\r\nonu 1\r\ndescription \"abc\"\r\n"
              "ctc mng-ip 10.1.1.2 255.255.255.0 10.1.1.1 100 200 5\r\nexit\r\nexit\r\n");
    // The replacement file is created with mode 0600, and after a successful save no temporary
    // copy remains under /tmp.
    EXPECT_EQ(mode_of("/mnt/link-1-1-1-1.cfg"), 0600);
    EXPECT_FALSE(exists("/tmp/link-1-1-1-1.cfg.tmp"));
}

// What the ONU took of `ctc mng-snmp` and `ctc multi-llid` is written in the commands' own forms
// (a community quoted where it needs it), which the replay takes; nothing of what was never set,
// and no count 0, the count a start leaves.
TEST_F(OnuSave, SnmpAgentAndLlidCountLines) {
    struct {
        const char* name;
        OnuMngSnmp agent;
        std::uint32_t llids;
        const char* lines;
    } const cases[] = {
        {"never set", {}, 0, ""},
        {"v2c, a community with a blank and '#'", {2, 0x0A090009, 1162, 65535, "rd c#1", "wr"}, 8,
         "ctc mng-snmp v2c 10.9.0.9 1162 65535 \"rd c#1\" wr\r\nctc multi-llid 8\r\n"},
        {"v1, empty communities", {1, 0, 1, 1, "", ""}, 1, "ctc mng-snmp v1 0.0.0.0 1 1 \"\" \"\"\r\nctc multi-llid 1\r\n"},
        // Values no command sets: left out (and logged).
        {"trap port 0", {2, 0, 0, 161, "r", "w"}, 0, ""},
        {"a quote", {2, 0, 162, 161, "r\"", "w"}, 0, ""},
    };
    // The cases run in order on one cache, and each overwrites the agent and the count, so no case
    // sees an earlier one's values.
    for (const auto& c : cases) {
        cache.mngSnmp = c.agent;
        // The LLID count sits in the ONU_CACHE_MULTI_LLID bits of settings. The other bits are
        // kept so only the count changes between cases.
        cache.settings = (cache.settings & ~ONU_CACHE_MULTI_LLID) | c.llids;
        ASSERT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
        const std::string text = read("/mnt/link-1-1-1-1.cfg");
        // An empty expected text means the whole file is empty: with no lines written, no openers
        // or exits appear either.
        EXPECT_EQ(text, *c.lines ? std::string("olt 1\r\nonu 1\r\n") + c.lines + "exit\r\nexit\r\n" : "") << c.name;
        EXPECT_EQ(cfg_lines_refused(text, kCfgLinkCommands, kCfgLink1111), std::vector<std::string>{}) << c.name;
    }
}

// The link file's texts with those a replay could misread (a "#" at either end or inside, a quote
// at the start or inside, a blank): refused by the check both front ends call, with its reason,
// or written so that the replay's reader takes the text back as one word. The voice texts are
// written bare: their checks refuse every one.
TEST_F(OnuSave, HardTextsAreRefusedOrReadBackAsTyped) {
    struct Setting {
        const char* name;
        RuleResult (*check)(const char*);
        void (*set)(OnuCfgCache&, const char*) = nullptr;  // none: written bare
        const char* line = nullptr;                         // the line's first words
        std::size_t word = 0;                               // the text's place among its words
    };
    // Gives each community case a whole v2c agent with ports 162 and 161, so only the community
    // under test differs from a taken agent.
    static constexpr auto agent = [](OnuCfgCache& c, const char* read, const char* write) {
        c.mngSnmp = {2, 0x0A090009, 162, 161, {}, {}};
        std::strcpy(c.mngSnmp.readCommunity, read);
        std::strcpy(c.mngSnmp.writeCommunity, write);
    };
    const Setting settings[] = {
        {"description", qelOnuDescriptionCheck,
         [](OnuCfgCache& c, const char* t) { std::strcpy(c.description, t); }, "description", 1},
        {"SNMP read community", [](const char* t) { return qelOnuSnmpPortsCheck(162, 161, t, "wr"); },
         [](OnuCfgCache& c, const char* t) { agent(c, t, "wr"); }, "ctc mng-snmp", 6},
        {"SNMP write community", [](const char* t) { return qelOnuSnmpPortsCheck(162, 161, "rd", t); },
         [](OnuCfgCache& c, const char* t) { agent(c, "rd", t); }, "ctc mng-snmp", 7},
        {"H.248 user TID", qelOnuVoipPotsH248UserTidCheck},
        {"SIP account", [](const char* t) { return qelOnuVoipPotsSipUserCheck(t, "u", "p"); }},
        {"SIP user", [](const char* t) { return qelOnuVoipPotsSipUserCheck("a", t, "p"); }},
        {"SIP password", [](const char* t) { return qelOnuVoipPotsSipUserCheck("a", "u", t); }},
        {"PPPoE user", [](const char* t) { return qelOnuVoipPppoeCheck(1, t, "p"); }},
        {"PPPoE password", [](const char* t) { return qelOnuVoipPppoeCheck(1, "u", t); }},
        {"H.248 MID", [](const char* t) { return qelOnuVoipH248ParameterCheck(2944, 0x0A000001, 2944, 0, t, 0, 0); }},
        {"RTP TID prefix", [](const char* t) { return qelOnuVoipH248RtpTidCheck(1, t, 0, 0, 1); }},
    };
    // Every setting is tried with every hard text: a '#' at the start, end or middle, a single or
    // double quote, and a blank.
    for (const Setting& set : settings)
        for (const char* text : {"#a", "a#", "a#b", "'a", "a'b", "\"a", "a b"}) {
            const std::string what = std::string(set.name) + " " + text;
            // A refused text must carry a non-empty reason, since that is the text the front ends
            // print.
            if (const RuleResult r = set.check(text); !r.taken()) {
                EXPECT_TRUE(r.text && *r.text) << what;
                continue;
            }
            // A text that a voice check takes would be written bare, so it stops the test here
            // rather than being saved.
            ASSERT_TRUE(set.set) << what << ": taken, and written bare";
            set.set(cache, text);
            ASSERT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0) << what;
            const std::string file = read("/mnt/link-1-1-1-1.cfg");
            // The line is located by its first words right after a CR LF. This holds because the
            // openers always come before the ONU lines.
            const std::size_t at = file.find(std::string("\r\n") + set.line + " ");
            ASSERT_NE(at, std::string::npos) << what << "\n" << file;
            const std::string line = file.substr(at + 2, file.find("\r\n", at + 2) - at - 2);
            // CLI_DB_LineWords splits the line as the replay's reader does. The text must come
            // back as the single word at its place, with any blank, '#' or quote inside kept by
            // the quoting.
            const std::vector<CliLineWord> words = CLI_DB_LineWords(line);
            ASSERT_GT(words.size(), set.word) << line;
            EXPECT_EQ(words[set.word].text(line), text) << line;
        }
}

// A save killed at any moment leaves the old file or the new one, whole.
TEST_F(OnuSave, AKilledSaveLeavesTheOldFileOrTheNewOne) {
    // A 60-character and a 3-character description give files of different lengths. A torn write
    // or a cut-short replacement would match neither expected text.
    const std::string longer(60, 'a'), shorter(3, 'b');
    auto text = [](const std::string& d) {
        return "olt 1\r\nonu 1\r\ndescription \"" + d + "\"\r\nexit\r\nexit\r\n";
    };
    std::strcpy(cache.description, longer.c_str());
    ASSERT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
    for (int round = 0; round < 20; ++round) {
        // The child saves in an endless loop, alternating the two descriptions, until the parent
        // kills it. Because fork copies the process, only the child's cache changes.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i) {
                std::strcpy(cache.description, (i % 2 ? longer : shorter).c_str());
                qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED);
            }
        }
        // The wait grows by 700 µs each round, from 500 µs up to 13800 µs, so the kill lands at
        // different points of a save.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string got = read("/mnt/link-1-1-1-1.cfg");
        // Whatever moment the kill hit, the file must be one of the two whole texts.
        ASSERT_TRUE(got == text(longer) || got == text(shorter)) << round << ": " << got;
    }
}

TEST_F(OnuSave, TheRunningTextsAreComposedWithoutAFile) {
    write("/mnt/link-1-1-1-1.cfg", "kept\r\n");
    std::strcpy(cache.description, "abc");
    using Texts = std::vector<std::pair<int, std::string>>;
    // qelOnuConfigTexts returns one pair per link, holding the link number and its text. The text
    // is composed in memory: the old file's "kept" text stays and no temporary file is made.
    EXPECT_EQ(qelOnuConfigTexts(1, 1, 1),
              (Texts{{1, "olt 1\r\nonu 1\r\ndescription \"abc\"\r\nexit\r\nexit\r\n"}}));
    EXPECT_EQ(read("/mnt/link-1-1-1-1.cfg"), "kept\r\n");
    EXPECT_FALSE(exists("/tmp/link-1-1-1-1.cfg.tmp"));
    // ONU 1-1-2 is not online, so it yields no texts at all.
    EXPECT_EQ(qelOnuConfigTexts(1, 1, 2), Texts{});  // not online
}

TEST_F(OnuSave, NothingToStoreLeavesEmptyFilesForEveryLink) {
    // The old file carries a description. The save must replace it with an empty file rather than
    // leave it as it was.
    write("/mnt/link-1-1-1-1.cfg", "olt 1\r\nonu 1\r\ndescription \"old\"\r\nexit\r\nexit\r\n");
    // A second link: its MAC one above the first one's.
    OnuLinkRecord* second = qelOnuLinkAlloc(0, 0);
    ASSERT_NE(second, nullptr);
    // The second link gets the LLID, learn limit and template SLA that link-up gives, so it has
    // nothing beyond the defaults to save.
    second->llid = 1;
    second->learnLimit = ONU_LINK_LEARN_LIMIT;
    // Link-up gives every link the system template's SLA.
    const OnuTemplate& t = onuTempCfg[0];
    second->upSla = {t.slaUpFir, t.slaUpCir, t.slaUpPir, t.slaUpWeight};
    second->dnSla = {t.slaDnPir, t.slaDnBurst, t.slaDnWeight};
    std::memcpy(second->mac, kMac, 6);
    second->mac[5] = 0x02;
    onuCfg[0][0].firstLink->next = second;
    // Both links' files exist afterwards, empty, and the new second file also gets mode 0600.
    ASSERT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
    EXPECT_TRUE(exists("/mnt/link-1-1-1-1.cfg"));
    EXPECT_EQ(read("/mnt/link-1-1-1-1.cfg"), "");
    EXPECT_TRUE(exists("/mnt/link-1-1-1-2.cfg"));
    EXPECT_EQ(read("/mnt/link-1-1-1-2.cfg"), "");
    EXPECT_EQ(mode_of("/mnt/link-1-1-1-2.cfg"), 0600);
}

TEST_F(OnuSave, OfflineOrOutOfRangeWritesNothing) {
    struct {
        int slot, pon, onu;
    } const cases[] = {{1, 1, 2}, {2, 1, 1}, {1, 5, 1}, {1, 1, 65}, {1, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(qelOnuConfigSave(c.slot, c.pon, c.onu, CFG_SAVE_STORED), 1)
            << c.slot << "/" << c.pon << ":" << c.onu;
    }
    EXPECT_FALSE(exists("/mnt/link-1-1-2-1.cfg"));
    // Only the offline ONU that is in range is reported in the log with its own name.
    EXPECT_TRUE(log.has("Save onu-1-1-2 is not online..."));
}

TEST_F(OnuSave, OnuWithoutCtcGetsNoOnuBlock) {
    // Only the online bit is set and no CTC version, so even a set description gives an empty
    // file.
    onuCfg[0][0].linkStatus = (1u << ONU_LS_ONLINE_SHIFT);  // no CTC version
    std::strcpy(cache.description, "abc");
    ASSERT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
    EXPECT_EQ(read("/mnt/link-1-1-1-1.cfg"), "");
}

}  // namespace

#include "term.h"

namespace {

// Only ONU 1 is online, so "onu 5" is refused. A description with a double quote inside single
// quotes is refused. A plain one prints " \r\n" and lands in the cache the fixture attached.
TEST_F(OnuSave, OnuModeEntry) {
    Term t;
    // (A refusal's silent code reaches Term's report as "Bad command".)
    auto starts = [](const std::string& out, const char* text) { return out.rfind(text, 0) == 0; };
    EXPECT_EQ(t.run("olt 1"), "");
    EXPECT_TRUE(starts(t.run("onu 5"), "Current ONU is not online...\r\n"));
    EXPECT_EQ(t.run("onu 1"), "");
    EXPECT_TRUE(starts(t.run("description 'a\"b'"), "Bad value...\r\n"));
    EXPECT_EQ(t.run("description abc"), " \r\n");
    EXPECT_STREQ(cache.description, "abc");
}

}  // namespace

#include "cli/olt/onu_model.h"

namespace {

// A null type reports "unknown", and several ids map to one shared name.
TEST(OnuModelNames, LookUpsAndNameSearch) {
    EXPECT_STREQ(type2Str(0), "unknown");
    EXPECT_STREQ(cliOnuTypeReport(nullptr), "unknown");
    const std::uint8_t sim1[4] = {'S', 'I', 'M', '1'}, zero[4] = {};
    EXPECT_STREQ(cliOnuTypeReport(sim1), "SIM1");
    EXPECT_STREQ(cliOnuTypeReport(zero), "unknown");
    // Shared names, and ids that are no characters.
    EXPECT_STREQ(type2Str(0x51323430), "Q24X");
    EXPECT_STREQ(type2Str(0x51323439), "Q24X");
    EXPECT_STREQ(type2Str(1), "QLEGACY1");
    std::uint32_t filter[3] = {};
    // The name search ignores case. It returns the name's first id and puts its other ids in
    // filter[1] onward; for sim1, filter[1] stays 0.
    EXPECT_EQ(qelOnuUpdateTypeFind("q24x", filter), 0x51323430u);
    EXPECT_EQ(filter[1], 0x51323431u);
    EXPECT_EQ(filter[2], 0x51323432u);
    EXPECT_EQ(qelOnuUpdateTypeFind("sim1", filter), 0x53494D31u);
    EXPECT_EQ(filter[1], 0u);
    // A name known only to the bind list, a 64-character name, or an unknown name gives 0.
    EXPECT_EQ(qelOnuUpdateTypeFind("QM40", filter), 0u);  // bind list only
    EXPECT_EQ(qelOnuBindTypeFind("qm37"), 0x514D3337u);
    EXPECT_EQ(qelOnuUpdateTypeFind(std::string(64, 'A').c_str(), filter), 0u);
    EXPECT_EQ(qelOnuBindTypeFind("nosuch"), 0u);
}

// The help prints 28 lines. The comma count adds one in the header, three on each of twelve lines,
// two on each of thirteen lines, and one more.
TEST(OnuModelNames, TypeHelpListsSeventySevenNames) {
    Term t;
    onu_type_help_handler(t.s);
    const std::string out = t.take();
    int lines = 0, commas = 0;
    for (std::size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    for (char ch : out) commas += ch == ',';
    EXPECT_EQ(lines, 28);
    EXPECT_EQ(commas, 1 + 12 * 3 + 13 * 2 + 1);  // the header's, the names'
    EXPECT_NE(out.find("                             SIM1, QEL1, QEL2,\r\n"), std::string::npos);
}

// One illegal ONU is registered at entry 0 of PON 1. A code needs "0x" and exactly four hex
// digits, and codes that differ from the registered one by a digit are refused as absent LLIDs.
TEST_F(OnuSave, IllegalOnuCodes) {
    illegalOnuCfg[0][0] = {1, 5, {0, 1, 2, 3, 4, 5}, {'S', 'I', 'M', '1'}};
    Term t;
    t.run("olt 1");
    auto starts = [](const std::string& out, const char* text) { return out.rfind(text, 0) == 0; };
    EXPECT_TRUE(starts(t.run("illegal-onu reboot 1101"),
                       "Parameter should be hex format! must begin with '0x'\r\n"));
    EXPECT_TRUE(starts(t.run("illegal-onu reboot 0x11011"), "Parameter length should be 4\r\n"));
    EXPECT_TRUE(starts(t.run("illegal-onu reboot 0x1102"), " LLID isn't exist.0x1102\r\n"));
    EXPECT_TRUE(starts(t.run("illegal-onu reboot 0x1201"), " LLID isn't exist.0x1201\r\n"));
    EXPECT_EQ(t.run("illegal-onu reboot 0x1101"), "");  // entry 0 of PON 1
    const std::string list = [&] {
        qelCliIllLegalOnuInfoShow(t.s, 1);
        return t.take();
    }();
    // The listing row shows slot/PON, the code, the MAC in dashed form, the type's four characters
    // and a final 0.
    EXPECT_NE(list.find("1/1    0x1101     00-01-02-03-04-05       SIM1         0\r\n"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("Total: 1 illegal ONUs registered\r\n"), std::string::npos);
}

// The state listing for PON 1 prints one line per LLID, 64 in all, even with one ONU online. The
// first line has the all-zero index.
TEST_F(OnuSave, LlidStatesAreSixtyFourLines) {
    Term t;
    qelCliOnuStateShow(t.s, 1);
    const std::string out = t.take();
    int lines = 0;
    for (std::size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 64);
    EXPECT_EQ(out.rfind("llid(0-0-0) 0000 info handle.\r\n", 0), 0u) << out.substr(0, 80);
}

}  // namespace

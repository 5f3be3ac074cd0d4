// The secret mask of command lines, and the echoes that go through it: the
// history, the replay's log and the stored file's show.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/engine/cli_secret.h"
#include "config/cli_cfg.h"
#include "harness.h"
#include "support/cfg_check.h"
#include "support/replay_root.h"

namespace {

// Each secret-bearing command in its full form, shorter, longer and with its
// words out of place, and lines the mask leaves as they are.
const struct {
    const char* line;
    const char* shown;
} kCases[] = {
    {"system snmp community read-write Sup3rS3cret", "system snmp community read-write ********"},
    {"sys sn com read-only \"ro#pub\"", "sys sn com read-only ********"},
    {"system snmp community Sup3rS3cret", "system snmp community ********"},
    {"system snmp community Sup3rS3cret read-only", "system snmp community ********"},
    {"system snmp community read-write Sup3rS3cret extra", "system snmp community read-write ********"},
    {"kth system snmp community read-only Sup3rS3cret", "kth system snmp community read-only ********"},
    {"auth ctc-mode add-loid LOID0001 password Lo1dPw9x", "auth ctc-mode add-loid LOID0001 password ********"},
    {"auth ctc-mode add-loid LOID0001 pass Lo1dPw9x", "auth ctc-mode add-loid LOID0001 pass ********"},
    {"auth ctc-mode add-loid LOID0001 Lo1dPw9x", "auth ctc-mode add-loid LOID0001 ********"},
    {"auth ctc-mode add-loid LOID0001 password Lo1dPw9x more", "auth ctc-mode add-loid LOID0001 password ********"},
    {"auth ctc-mode delete-loid LOID0001 Lo1dPw9x", "auth ctc-mode delete-loid LOID0001 ********"},
    {"auth ctc-mode delete-loid LOID0001 password Lo1dPw9x", "auth ctc-mode delete-loid LOID0001 ********"},
    {"ctc mng-snmp v2c 1.2.3.4 162 161 MngRdC0m MngWrC0m", "ctc mng-snmp v2c 1.2.3.4 162 161 ********"},
    {"ctc mng-snmp 1 2 3 MngRdC0m x", "ctc mng-snmp 1 ********"},
    {"ctc mng-snmp v2c 1.2.3.4 162 161 MngRdC0m", "ctc mng-snmp v2c ********"},
    {"ctc mng-snmp v2c 1.2.3.4 162 MngRdC0m MngWrC0m x", "ctc mng-snmp v2c ********"},
    {"ctc mng v2 1.2.3.4 162 161 MngRdC0m MngWrC0m extra", "ctc mng v2 1.2.3.4 162 161 ********"},
    {"ctc sip-user-config acc user S1pPassw9", "ctc sip-user-config acc user ********"},
    {"ctc sip acc user S1pPassw9", "ctc sip acc user ********"},
    {"ctc sip-user-config acc S1pPassw9", "ctc sip-user-config acc ********"},
    {"ctc  sip-user-config acc \"u s\" 'S1p Passw9' more", "ctc sip-user-config acc \"u s\" ********"},
    {"\"ctc\" 'sip-user-config' acc user S1pPassw9", "\"ctc\" 'sip-user-config' acc user ********"},
    {"ctc voip global-config pppoe chap u1 PpP0ePass7", "ctc voip global-config pppoe chap u1 ********"},
    {"ctc v g pppoe pap u1 PpP0ePass7", "ctc v g pppoe pap u1 ********"},
    {"ctc voip global-config pppoe chap PpP0ePass7", "ctc voip global-config pppoe chap ********"},
    {"ctc voip global-config pppoe u1 PpP0ePass7 chap", "ctc voip global-config pppoe u1 ********"},
    // No secret given, or not a command of the table: as it is.
    {"auth ctc-mode add-loid LOID0001", "auth ctc-mode add-loid LOID0001"},
    {"ctc sip-user-config acc", "ctc sip-user-config acc"},
    {"ctc sip-user-configx a b c", "ctc sip-user-configx a b c"},
    {"\"\" sip-user-config a b c", "\"\" sip-user-config a b c"},
    {"description abc def", "description abc def"},
};

TEST(SecretMask, MasksEveryPlaceASecretMayTake) {
    for (const auto& c : kCases) EXPECT_EQ(CLI_SecretMasked(c.line), c.shown) << c.line;
    // Blanks and line ends around the words are the parser's, not the line's.
    EXPECT_EQ(CLI_SecretMasked("  ctc mng-snmp v1 10.0.0.1 1 2 rd wr \r\n"), "ctc mng-snmp v1 10.0.0.1 1 2 ********");
    EXPECT_EQ(CLI_SecretMasked("auth ctc-mode add-loid LOID0001 \r\n"), "auth ctc-mode add-loid LOID0001");
}

TEST(SecretMask, WordsJoinedByAControlByteKeepOnlyTheFirst) {
    EXPECT_EQ(CLI_SecretMasked("auth\x1f" "ctc-mode\x1f" "add-loid\x1fL1\x1fpassword\x1fLo1dPw9x"), "auth ********");
    EXPECT_EQ(CLI_SecretMasked("system snmp\tcommunity read-only Sup3rS3cret"), "system ********");
    EXPECT_EQ(CLI_SecretMasked("ctc mng-snmp v2c 1.2.3.4 162 161 rd\x7fwr"), "ctc ********");
    // Other lines with controls are the callers' to escape.
    EXPECT_EQ(CLI_SecretMasked("description a\tb"), "description a\tb");
    EXPECT_EQ(CLI_SecretMaskedAfterFirstWord("authctc-modeadd-loid", 4), "auth ********");
    EXPECT_EQ(CLI_SecretMaskedAfterFirstWord(" show version", 9), "show ********");
    EXPECT_EQ(CLI_SecretMaskedAfterFirstWord("timeout ", 7), "timeout");
}

// A terminal tall enough for every listing.
struct TallTerminal : Terminal {
    TallTerminal() { CLI_EXT_SetHeight(s, 32767); }
};

TEST_F(EngineTest, HistoryKeepsEachLineMasked) {
    TallTerminal t;
    int number = 0;
    for (const auto& c : kCases) {
        t.run(c.line);
        t.run("history");
        char kept[160];
        std::snprintf(kept, sizeof kept, "%4d %s\r\n", number + 1, c.shown);
        number += 2;
        EXPECT_NE(t.take().find(kept), std::string::npos) << c.line;
    }
}

// Typed keys: a control byte the editor drops joins the words either side.
TEST_F(EngineTest, HistoryKeepsOnlyTheFirstWordOfWordsThatRanTogether) {
    const struct {
        const char* keys;
        const char* kept;
    } cases[] = {
        {"auth\x1f" "ctc-mode\x1f" "add-loid\x1fLOID0002\x1fpassword\x1fhist9secret", "auth ********"},
        {"xauth\x07pw\x01\x04", "auth ********"},    // deleted before the join: it moves
        {"ab\x1f" "cd\x01\x04\x04\x05", "cd"},         // the first word gone: nothing ran together
        {"\x1f" "timeout\x07", "timeout"},           // before and after the words
    };
    TallTerminal t;
    int number = 1;
    for (const auto& c : cases) {
        CLI_EXT_CommandLineInit(t.s);
        t.keys(c.keys);
        t.keys("\r");
        CLI_DB_Process_CLI(t.s);
        t.take();
        t.run("history");
        char kept[160];
        std::snprintf(kept, sizeof kept, "%4d %s\r\n", number, c.kept);
        number += 2;
        const std::string out = t.take();
        EXPECT_NE(out.find(kept), std::string::npos) << c.kept << "\n" << out;
    }
}

// A stored file's lines in the replay's log and in the show of the file.
class SecretEcho : public ReplayRoot {
protected:
    SecretEcho() : ReplayRoot(fixture::root()) {}
};

TEST_F(SecretEcho, TheReplaysLogAndTheStartupShowMaskEachLine) {
    std::string file, shown;
    std::vector<std::string> log;
    for (const auto& c : kCases) {
        // No command is taken: each line is refused and logged.
        EXPECT_EQ(cfg_replay(std::string(c.line) + "\r\n", CfgScriptCommands{}), 1);
        file += std::string(c.line) + "\r\n";
        shown += std::string(c.shown) + "\r\n";
        log.push_back(std::string("Restore configuration refused, cmd:") + c.shown);
    }
    EXPECT_EQ(logged("Restore configuration"), log);

    file += "auth\tctc-mode add-loid LOID0001 password Lo1dPw9x\r\n";
    shown += "auth ********\r\n";
    write("/mnt/sw.cfg", file);
    TallTerminal t;
    qelCliShowSwConfig(t.s, 2);
    EXPECT_EQ(t.take(), shown);
}

}  // namespace

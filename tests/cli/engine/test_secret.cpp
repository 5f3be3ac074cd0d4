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
    // A "#" in a word is the word's; one where a word would begin, and all
    // after it, a comment: never shown for a command of the table.
    {"system snmp community read-write wr#9", "system snmp community read-write ********"},
    {"system snmp community read-write ********#", "system snmp community read-write ********"},
    {"system snmp community read-write wr9 # note", "system snmp community read-write ********"},
    {"system snmp community # Sup3rS3cret", "system snmp community"},
    {"ctc sip-user-config acc#1 user#1 S1p#Passw9", "ctc sip-user-config acc#1 user#1 ********"},
    {"ctc sip-user-config acc \"u\"#S1pPassw9", "ctc sip-user-config acc \"u\" ********"},
    {"system snmp community Sup3rS3cret", "system snmp community ********"},
    {"system snmp community Sup3rS3cret read-only", "system snmp community ********"},
    {"system snmp community read-write Sup3rS3cret extra", "system snmp community read-write ********"},
    {"kth system snmp community read-only Sup3rS3cret", "kth system snmp community read-only ********"},
    {"auth ctc-mode add-loid LOID0001 password Lo1dPw9x", "auth ctc-mode add-loid LOID0001 password ********"},
    // The stored form of a LOID and password that begin with a quote.
    {"auth ctc-mode add-loid \"'L7\" password \"'p7\" ", "auth ctc-mode add-loid \"'L7\" password ********"},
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

TEST(SecretMask, TheMaskGivenAsASecretFromTheFirstPlaceOneMayTake) {
    // Every masked echo gives the mask where a secret may sit; no stored form does.
    for (const auto& c : kCases) {
        EXPECT_EQ(CLI_SecretMaskGiven(c.shown), std::string(c.shown).find("********") != std::string::npos) << c.shown;
        EXPECT_FALSE(CLI_SecretMaskGiven(c.line)) << c.line;
    }
    const struct {
        const char* line;
        bool given;
    } cases[] = {
        {"ctc mng-snmp v2c ******** 162 161 rd wr", true},  // the trap host: a shorter form's community
        {"system snmp community '********'", true},
        {"ctc voip global-config pppoe chap ******** pw", true},
        {"kth ctc sip-user-config acc user ********", true},
        {"auth ctc-mode add-loid ******** password pw7", false},  // the LOID is no secret
        {"system snmp ********", false},
        {"ctc mng-snmp v2c 1.2.3.4 162 161 ********x", false},
        // One word with a "#" in it, or the mask and then a comment.
        {"system snmp community read-write ********#", false},
        {"system snmp community read-write ********#x", false},
        {"system snmp community read-write ******** # x", true},
        {"system snmp community read-write ********\r\n# x", true},
        {"system snmp community read-write '********'#", true},
        {"system snmp community read-write #********", false},
        {"system snmp community read-write x # ********", false},
        {"description ********", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CLI_SecretMaskGiven(c.line), c.given) << c.line;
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

namespace {

const char kMaskRefused[] = "Error: ******** is the mask of a secret: type the command again with the secret\r\n";

// Recalled by "!", by the arrow keys or pasted from a show, the masked line
// is refused before it is parsed; a stored file's replay parses it.
TEST_F(EngineTest, ALineGivingTheMaskIsRefusedTypedOrRecalled) {
    TallTerminal t;
    const std::string masked = "system snmp community read-write ********";
    for (const char* recall : {"!!", "!1", "!sys"}) {
        t.run("system snmp community read-write newW1");
        t.take();
        EXPECT_EQ(t.run(recall), CLI_ERR_SECRET_MASK) << recall;
        EXPECT_EQ(t.take(), "epon# " + masked + "\r\n" + kMaskRefused) << recall;
    }
    CLI_EXT_CommandLineInit(t.s);
    t.keys("\x1b[A");
    EXPECT_EQ(t.line(), masked);
    t.keys("\r");
    EXPECT_EQ(CLI_DB_Process_CLI(t.s), CLI_ERR_SECRET_MASK);
    EXPECT_EQ(t.run("ctc mng-snmp v2c 10.0.0.1 162 161 ********"), CLI_ERR_SECRET_MASK);
    Terminal script(CLI_SESSION_SCRIPT);
    EXPECT_EQ(script.run(masked), CLI_ERR_TOO_MANY);  // parsed: (no such command in this tree)
}

// A control byte the editor drops between typed text refuses the line;
// before or after the words, as a line end, it is no join.
TEST_F(EngineTest, WordsJoinedWhereAControlByteWasDroppedAreRefused) {
    const struct {
        std::string keys;
        int rc;
    } cases[] = {
        {std::string("timeout\0", 8) + "7", CLI_ERR_CONTROL_JOINED},
        {"time\x1fout 7", CLI_ERR_CONTROL_JOINED},
        {"timeout \x1b" "p7", CLI_ERR_CONTROL_JOINED},  // ESC and a key that edits nothing
        {"timeout\x1b[Z 7", CLI_ERR_CONTROL_JOINED},
        {"timeout\x07\x7f 7", CLI_ERR_CONTROL_JOINED},  // Backspace leaves text before the place
        {"x\x07\x7ftimeout 7", 0},                        // ... or none
        {std::string("\0\n\x1f", 3) + "timeout 7\x1b" "p\x7f\x1f", 0},  // (a CR's NUL or LF comes here)
        {"timeout 76\x02\x04\x1b[D\x1b[C\x1b" "b\x1b" "f\x01\x05", 0},  // the editing keys
    };
    for (const auto& c : cases) {
        Terminal t;
        t.keys(c.keys);
        t.keys("\r");
        fixture::record().timeout = "-";
        EXPECT_EQ(CLI_DB_Process_CLI(t.s), c.rc) << t.line();
        EXPECT_EQ(fixture::record().timeout, c.rc ? "-" : "7") << t.line();
    }
}

}  // namespace

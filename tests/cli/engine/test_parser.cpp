// The parser: words, abbreviations, error codes and columns, values.
#include "harness.h"

namespace {

using fixture::record;

// The helper returns the first failing stage's code together with the error column that stage
// left.
struct Parsed {
    int rc;
    int column;
};

// The helper runs splitting, parameter matching and value-list building in that order and stops at
// the first nonzero code. No handler runs.
Parsed parse(Terminal& t, const std::string& line) {
    CLI_DB_SetCommand(t.s, line.c_str(), 0);
    // The column is reset to -1 so that a stage which sets no column shows as -1 rather than a
    // stale value.
    t.s->state->errorColumn = -1;
    int rc = CLI_DB_ParseCmdString(t.s);
    if (!rc) rc = CLI_DB_Parameterize(t.s);
    if (!rc) rc = CLI_DB_BuildParamList(t.s, 1);
    return {rc, t.s->state->errorColumn};
}

TEST_F(EngineTest, WordsQuotesAndComments) {
    Terminal t;
    // Quotes end a word: 'd"e' and the following "" are two words, the second one empty. A quote
    // inside an unquoted word, as in x"y", is plain text, and "#z" starts a comment.
    CLI_DB_SetCommand(t.s, "a \"b c\" 'd\"e'\"\" x\"y\" #z", 0);
    ASSERT_EQ(CLI_DB_ParseCmdString(t.s), 0);
    ParseWork* pw = CLI_DB_WorkingLevel(t.s)->parseWork;
    ASSERT_EQ(pw->tokenCount, 5);
    const char* want[] = {"a", "b c", "d\"e", "", "x\"y\""};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(pw->tokens[i].text, want[i]) << i;
    // A quoted word's column points at its first character inside the quotes: index 3, behind the
    // quote at 2.
    EXPECT_EQ(pw->tokens[1].column, 3);
    EXPECT_EQ(pw->tokens[1].quoted, 1);
    EXPECT_EQ(pw->tokens[4].quoted, 0);

    // Blank text, a comment alone and bare line ends all count as an empty line, not a parse
    // error.
    for (const char* empty : {"", "   ", "# comment", "\r\n", " #", "\n#x y"}) {
        CLI_DB_SetCommand(t.s, empty, 0);
        EXPECT_EQ(CLI_DB_ParseCmdString(t.s), CLI_ERR_EMPTY) << empty;
    }
}

// A "#" begins a comment only where a word would begin: at the line's start
// or behind a separator; in a word, and behind a closing quote, it is text.
TEST_F(EngineTest, AHashBeginsACommentOnlyAtAWordsStart) {
    Terminal t;
    const struct {
        const char* line;
        std::vector<std::string> words;  // a quoted word in double quotes
    } cases[] = {
        {"system snmp community read-write wr#9", {"system", "snmp", "community", "read-write", "wr#9"}},
        {"ab#cd ef", {"ab#cd", "ef"}},
        {"a# b#", {"a#", "b#"}},
        {"show vlan 1 # note", {"show", "vlan", "1"}},
        {"a ## b", {"a"}},
        {"a\r#b", {"a"}},
        {"a\n# b", {"a"}},
        {"a\t#b c", {"a\t#b", "c"}},  // tab: no separator
        {"\t#b", {"\t#b"}},
        {"\"a#b\"c", {"\"a#b\"", "c"}},
        {"\"a\"#b", {"\"a\"", "#b"}},
        {"'a'# b", {"\"a\"", "#", "b"}},
        {"\"a #b", {"\"a #b\""}},  // an open quote runs to the line's end
        {"x \"#\" y", {"x", "\"#\"", "y"}},
    };
    // Each line is split again on the same Terminal, and the words are rebuilt into strings for
    // one comparison per case.
    for (const auto& c : cases) {
        CLI_DB_SetCommand(t.s, c.line, 0);
        ASSERT_EQ(CLI_DB_ParseCmdString(t.s), 0) << c.line;
        const ParseWork* pw = CLI_DB_WorkingLevel(t.s)->parseWork;
        std::vector<std::string> got;
        for (int i = 0; i < pw->tokenCount; ++i) {
            const CmdToken& w = pw->tokens[i];
            const std::string text = w.text;  // NUL-terminated in place
            // The stored length has to end where the in-place NUL does, so the word length and the
            // terminated text agree.
            EXPECT_EQ(text.size(), w.length) << c.line;
            // Quoted words are wrapped in double quotes here so the expected lists can tell "#"
            // quoted from a bare "#".
            got.push_back(w.quoted ? "\"" + text + "\"" : text);
        }
        EXPECT_EQ(got, c.words) << c.line;
    }
}

// The splitter's words as the other readers take them: a quoted word's
// written form runs from its opening quote to behind its closing one.
TEST(LineWords, WrittenFormsAndPositions) {
    const std::string line = " 'a b'c \"d e  f#g # h";
    // In " 'a b'c", at = 2 is the first character inside the quote and end = 6 is behind the
    // closing one. The "c" glued to it is a separate unquoted word.
    const std::vector<CliLineWord> w = CLI_DB_LineWords(line);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].written(line), "'a b'");
    EXPECT_EQ(w[0].text(line), "a b");
    EXPECT_EQ(w[0].at, 2u);
    EXPECT_EQ(w[0].end, 6u);
    EXPECT_EQ(w[1].written(line), "c");
    EXPECT_FALSE(w[1].quoted);
    // The unclosed quote runs to the line's end, keeping "#g # h" as text, so end equals the line
    // size.
    EXPECT_EQ(w[2].written(line), "\"d e  f#g # h");
    EXPECT_EQ(w[2].text(line), "d e  f#g # h");
    EXPECT_EQ(w[2].end, line.size());
    std::size_t pos = line.size();
    CliLineWord more;
    // Asking for a word from the line's end returns false and no word.
    EXPECT_FALSE(CLI_DB_NextWord(line, pos, more));
    // A "#" right behind a closing quote begins a word, not a comment.
    const std::string hashed = "\"a\"#b";
    const std::vector<CliLineWord> h = CLI_DB_LineWords(hashed);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].text(hashed), "a");
    EXPECT_EQ(h[1].written(hashed), "#b");
    // "#b" starts at 3, right behind the closing quote at index 2.
    EXPECT_EQ(h[1].at, 3u);
}

TEST_F(EngineTest, TooManyWordsRefusedBeforeStoring) {
    Terminal t;
    std::string line = "print";
    for (int i = 0; i < 40; ++i) line += " 1";
    auto r = parse(t, line);
    EXPECT_EQ(r.rc, CLI_ERR_TOO_MANY);
    // "print" takes 5 columns and each " 1" takes 2, so the 33rd word ends at 5 + 32 × 2 = 69,
    // which is where the refusal points.
    EXPECT_EQ(r.column, 5 + 32 * 2);  // behind the 33rd word
    std::string ok = "print";
    for (int i = 0; i < 31; ++i) ok += " 1";
    EXPECT_EQ(parse(t, ok).rc, CLI_ERR_TOO_MANY);  // 32 words: parsed, too many values
}

TEST_F(EngineTest, CommandAbbreviations) {
    Terminal t;
    struct Case {
        const char* line;
        int rc;
        const char* node;
        int column;
    } cases[] = {
        {"s", CLI_ERR_AMBIG_COMMAND, nullptr, 1},
        {"sh", 0, "show", -1},
        {"sys", 0, "system", -1},
        {"tr", CLI_ERR_AMBIG_COMMAND, nullptr, 2},
        {"tru 1", 0, "trunk", -1},
        {"xyz", CLI_ERR_BAD_COMMAND, nullptr, 3},
        {"Show", CLI_ERR_BAD_COMMAND, nullptr, 4},
        {"  olt 9", CLI_ERR_INVALID_PARAM, nullptr, 7},
        {"olt 2 3", CLI_ERR_TOO_MANY, nullptr, 7},
        {"olt", CLI_ERR_MISSING_PARAM, nullptr, 4},
        {"manufacture-only", CLI_ERR_BAD_COMMAND, nullptr, 16},
    };
    for (const auto& c : cases) {
        auto r = parse(t, c.line);
        EXPECT_EQ(r.rc, c.rc) << c.line;
        if (c.column >= 0) {
            EXPECT_EQ(r.column, c.column) << c.line;
        }
        if (c.node) {
            EXPECT_STREQ(CLI_DB_GetCommandNode(t.s)->keyword, c.node) << c.line;
        }
    }
    // With the access field at 0x10F, the command refused above at the default level now parses.
    t.s->access = 0x10F;
    EXPECT_EQ(parse(t, "manufacture-only").rc, 0);
}

TEST_F(EngineTest, ModeCommandsNeedTheirMode) {
    Terminal t;
    ASSERT_EQ(t.run("olt 1"), 0);
    // The error column 9 is the end of "uni". A mode command for the deeper mode is not taken as
    // part of the "onu" line.
    auto r = parse(t, "onu 5 uni 3");
    EXPECT_EQ(r.rc, CLI_ERR_TOO_MANY);
    EXPECT_EQ(r.column, 9);
    // Global commands are offered inside modes until a command word matched;
    // an abbreviation shared by a mode command and a global one is ambiguous.
    EXPECT_EQ(parse(t, "show").rc, 0);
    EXPECT_EQ(parse(t, "sh").rc, CLI_ERR_AMBIG_COMMAND);
    EXPECT_EQ(parse(t, "show-").rc, 0);
    EXPECT_STREQ(CLI_DB_GetCommandNode(t.s)->keyword, "show-pon");
    // After the mode command word matched, "show" is no longer offered as a command and counts as
    // a bad parameter.
    EXPECT_EQ(parse(t, "show-pon show").rc, CLI_ERR_INVALID_PARAM);
    EXPECT_EQ(parse(t, "exit show").rc, CLI_ERR_TOO_MANY);
}

TEST_F(EngineTest, NamedAndPositionalParameters) {
    Terminal t;
    struct Case {
        const char* line;
        int rc;
        int column;
        const char* password;
        const char* level;
        const char* mode;
    } cases[] = {
        {"set enable", 0, -1, "-", "-", "enable"},
        {"set e", CLI_ERR_AMBIG_PARAM, 5, nullptr, nullptr, nullptr},
        {"set enable-a", 0, -1, "-", "-", "enable-all"},
        {"set pass secret dis", 0, -1, "secret", "-", "disable"},
        {"set level 3 password x enable", 0, -1, "x", "3", "enable"},
        {"set level 9 enable", CLI_ERR_RANGE, 11, nullptr, nullptr, nullptr},
        {"set password", CLI_ERR_MISSING_DATA, 12, nullptr, nullptr, nullptr},
        {"set password 0123456789abcdef enable", CLI_ERR_TOO_LONG, 29, nullptr, nullptr, nullptr},
        {"set level 2", CLI_ERR_MISSING_PARAM, 4, nullptr, nullptr, nullptr},
        {"set bogus", CLI_ERR_INVALID_PARAM, 9, nullptr, nullptr, nullptr},
        {"set enable disable", CLI_ERR_TOO_MANY, 18, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The record is cleared per case, so values from the previous line cannot pass as this
        // one's.
        record() = {};
        int rc = t.run(c.line);
        t.take();
        EXPECT_EQ(rc, c.rc) << c.line;
        if (c.rc) continue;
        EXPECT_EQ(record().password, c.password) << c.line;
        EXPECT_EQ(record().level, c.level) << c.line;
        EXPECT_EQ(record().mode, c.mode) << c.line;
    }
    auto r = parse(t, "set level 9 enable");
    // The range text "1 - 4" is kept in errorDetail, which feeds the "Valid range is" report.
    EXPECT_STREQ(t.s->state->errorDetail, "1 - 4");
    EXPECT_EQ(r.column, 11);
}

TEST_F(EngineTest, KeywordBeforeStringValueWithOneBacktrack) {
    Terminal t;
    record() = {};
    EXPECT_EQ(t.run("description clear"), 0);
    EXPECT_EQ(record().calls.back(), "description clear");
    EXPECT_EQ(t.run("description cl"), 0);
    EXPECT_EQ(record().calls.back(), "description clear");
    EXPECT_EQ(t.run("description hello"), 0);
    EXPECT_EQ(record().calls.back(), "description");
    EXPECT_EQ(record().description, "hello/-");
    // "clear" followed by a word that fits nothing of clear: back to the
    // branch point, "clear" becomes the text and the word the tag.
    EXPECT_EQ(t.run("description clear 5"), 0);
    EXPECT_EQ(record().calls.back(), "description");
    EXPECT_EQ(record().description, "clear/5");
    EXPECT_EQ(t.run("description clear 9"), CLI_ERR_INVALID_PARAM);
    EXPECT_EQ(t.run("description \"two words\""), 0);
    EXPECT_EQ(record().description, "two words/-");
}

TEST_F(EngineTest, DefaultsAndFetchScope) {
    Terminal t;
    // With no value given, timeout is filled from its default "8" and flagged PP_DEFAULT. Both
    // fetches see the same slot.
    ASSERT_EQ(t.run("timeout"), 0);
    EXPECT_EQ(record().timeout, "8");
    EXPECT_EQ(record().timeoutFlags & PP_DEFAULT, PP_DEFAULT);
    EXPECT_EQ(record().timeoutSlot, record().timeoutSlot2);
    ASSERT_EQ(t.run("timeout 5"), 0);
    EXPECT_EQ(record().timeout, "5");
    EXPECT_EQ(record().timeoutFlags & PP_DEFAULT, 0);

    ASSERT_EQ(t.run("olt 3"), 0);
    ASSERT_EQ(t.run("onu 7"), 0);
    ASSERT_EQ(t.run("show-pon"), 0);
    EXPECT_EQ(record().pon, "3");  // from the OLT-mode line
    ASSERT_EQ(t.run("show"), 0);
    EXPECT_EQ(record().showFetch, CLI_ERR_NOT_FOUND);  // a global command sees its own line only
}

TEST_F(EngineTest, NegationWordIsNotApplicable) {
    Terminal t;
    // A negation word is refused wherever it stands, whereas quoted it is plain text and so an
    // unknown command.
    auto r = parse(t, "show kth");
    EXPECT_EQ(r.rc, CLI_ERR_NO_NOT_APPLICABLE);
    EXPECT_EQ(parse(t, "kth show").rc, CLI_ERR_NO_NOT_APPLICABLE);
    EXPECT_EQ(parse(t, "\"kth\"").rc, CLI_ERR_BAD_COMMAND);
}

TEST_F(EngineTest, FailedLineLeavesNoLevels) {
    Terminal t;
    ASSERT_EQ(t.run("olt 2"), 0);
    EXPECT_EQ(t.run("onu 99"), CLI_ERR_INVALID_PARAM);
    int levels = 0;
    for (CmdLevel* l = t.s->state->levels; l; l = l->next) ++levels;
    EXPECT_EQ(levels, 2);  // the OLT-mode line and the working level
    // After the failed "onu 99" the working level holds no node, so the line left no half-built
    // level behind.
    EXPECT_EQ(CLI_DB_WorkingLevel(t.s)->node, nullptr);
}

}  // namespace

#include <random>

namespace {

// Random lines from the tree's own words and odd pieces: every path of the
// parser, help and completion must hold (the sanitizers watch).
TEST_F(EngineTest, RandomLinesNeverBreakTheEngine) {
    const char* words[] = {"olt", "onu", "uni", "link", "exit", "end", "set", "password", "level",
                           "enable", "e", "dis", "description", "clear", "cl", "tree", "-syntax", "show",
                           "s", "sh", "kth", "1", "4", "9", "99999999999999999999", "-1", "+3", "\"",
                           "'", "\"a b\"", "#", "x#y", "acl", "2001", "vlan", "system", "onu-t", "print",
                           "0", "timeout", "history", "!", "!!", "!1", "tracert", "1.2.3.4", "?", "\t"};
    // A fixed seed of 7 makes each run draw the same 1500 lines, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof words / sizeof *words) - 1);
    Terminal t;
    Terminal script(CLI_SESSION_SCRIPT, false);
    CLI_EXT_SetHeight(t.s, 1000);
    int ok = 0, failed = 0;
    for (int n = 0; n < 1500; ++n) {
        std::string line;
        // Four lines in five have 0–3 words and the fifth up to 39, which reaches the
        // too-many-words path.
        int k = static_cast<int>((rng() % 5) ? rng() % 4 : rng() % 40);
        for (int i = 0; i < k; ++i) {
            line += words[pick(rng)];
            // One word in four gets no space after it, so words also glue into odd tokens such as
            // "olt1" or "\"'".
            if (rng() % 4) line += ' ';
        }
        if (line.find("print") != std::string::npos) continue;  // keeps the output small
        int rc = t.run(line);
        ok += rc == 0;
        // Only negative codes other than CLI_ERR_EMPTY count as failures, so blank lines count as
        // neither success nor failure.
        failed += rc < 0 && rc != CLI_ERR_EMPTY;
        // The same line also runs in a script session, where questions and paging behave
        // differently.
        CLI_DB_ExecuteCommand(script.s, line.c_str());
        // The same line edited: help and completion at its end.
        CLI_DB_SetCommand(t.s, line.c_str(), 0);
        t.s->state->cursor = t.s->state->lineLength;
        CLI_HELP_RetrieveHelp(t.s, nullptr, 1);
        CLI_DB_SetCommand(t.s, line.c_str(), 0);
        t.s->state->cursor = t.s->state->lineLength;
        CLI_DB_ExpandToken(t.s, 1, '\t');
        // SF_KEEP_LINE is cleared and the output drained each round, so no state from a re-edit
        // report carries into the next line.
        t.s->state->flags &= ~SF_KEEP_LINE;
        t.take();
        // Neither help nor completion may grow the line beyond 255 characters.
        ASSERT_LE(t.s->state->lineLength, 255);
    }
    // The lower bounds confirm that both successful and failing paths were actually reached.
    EXPECT_GT(ok, 30);
    EXPECT_GT(failed, 500);
    // "end" closes any modes the random lines entered, so the interactive session ends at depth 0.
    CLI_DB_ExecuteCommand(script.s, "end");
    CLI_DB_ExecuteCommand(t.s, "end");
    EXPECT_EQ(t.s->state->modeDepth, 0);
}

}  // namespace

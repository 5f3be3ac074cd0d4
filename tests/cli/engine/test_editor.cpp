// The line editor, history, completion and help, driven key by key.
#include "harness.h"

namespace {

using fixture::record;

const std::string kEsc = "\033";

// A terminal with its prompt printed, ready for keys.
struct Edit : Terminal {
    explicit Edit(int type = CLI_SESSION_TELNET) : Terminal(type) { fresh(); }
    // A new empty line after the prompt.
    void fresh() {
        s->state->flags &= ~SF_KEEP_LINE;
        CLI_EXT_CommandLineInit(s);
        CLI_TASK_PrintPrompt(s);
        take();
    }
    // A line typed without completion (spaces would complete words).
    void set(const std::string& text) {
        fresh();
        CLI_DB_SetCommand(s, text.c_str(), static_cast<int>(text.size()));
        s->state->cursor = s->state->lineLength;
    }
};

TEST_F(EngineTest, InsertAndMoveSendEscapeSequences) {
    Edit t;
    t.keys("ab\x01" "c");
    EXPECT_EQ(t.line(), "cab");
    EXPECT_EQ(t.s->state->cursor, 1);
    EXPECT_EQ(t.take(), "ab\033[2Dcab\033[2D");
    t.keys("\x05");
    EXPECT_EQ(t.take(), "\033[2C");
    t.keys(kEsc + "[D" + kEsc + "[C" + "\x02");
    EXPECT_EQ(t.take(), "\033[1D\033[1C\033[1D");
    t.keys("\x14");  // Ctrl-T: swap before and at the cursor, one to the left
    EXPECT_EQ(t.line(), "cba");
    EXPECT_EQ(t.s->state->cursor, 1);
}

TEST_F(EngineTest, MotionsAcrossTheWrap) {
    Edit t;
    t.keys(std::string(75, 'x'));
    t.take();
    t.keys("\x02");  // index 74: column 0 of the second row
    EXPECT_EQ(t.take(), "\033[1D");
    t.keys("\x02");  // index 73: last column of the first row
    EXPECT_EQ(t.take(), "\033[79C\033[1A");
    t.keys("\x06");
    EXPECT_EQ(t.take(), "\033[79D\033[1B");
}

TEST_F(EngineTest, DeletionKeys) {
    struct Case {
        std::string typed, keys;
        std::string line;
        int cursor;
    } cases[] = {
        {"abc", "\x08", "ab", 2},
        {"abc", "\x7f", "ab", 2},
        {"abc", "\x02\x02\x7f", "bc", 0},
        {"abc", "\x01\x7f", "abc", 0},
        {"abc", "\x02\x04", "ab", 2},
        {"abc", "\x02\x08", "ac", 1},
        {"ab cd ", "\x17", "ab ", 3},
        {"ab cd", "\x17", "ab ", 3},
        {"abc def", "\x01\x06\x0b", "a", 1},
        {"abc def", "\x02\x02\x15", "ef", 0},
        {"ab cd", "\x01" + kEsc + "d", " cd", 0},
        {"ab cd", kEsc + "b", "ab cd", 0},
        {"ab cd", "\x02\x02" + kEsc + "b", "ab cd", 0},
        {"ab cd", "\x01" + kEsc + "f", "ab cd", 3},
        {"ab cd", "\x01" + kEsc + "c", "AB cd", 0},
        {"AB CD", "\x01" + kEsc + "f" + kEsc + "L", "AB cd", 3},
        {"ab", "\x01\xe6", "ab", 0},  // word forward when the word runs to the end: stays
        {"a", "\x1b" "x", "ax", 2},    // ESC then an ordinary key
    };
    Edit t;
    for (const auto& c : cases) {
        t.set(c.typed);
        t.keys(c.keys);
        EXPECT_EQ(t.line(), c.line) << c.typed << " " << c.keys;
        EXPECT_EQ(t.s->state->cursor, c.cursor) << c.typed << " " << c.keys;
    }
}

// The keys a terminal sends as escape sequences, in both modes, given to the
// editor at once and one byte per call: the line, the cursor, where the line
// is refused for words run together (-1 nowhere) and the result.
TEST_F(EngineTest, EscapeSequencesEditOrAreDropped) {
    const std::string left = kEsc + "[D", cap14 = kEsc + "[" + std::string(14, '1');
    struct Case {
        std::string typed, keys;
        std::string line;
        int cursor, joined = -1, rc = 0;
    } cases[] = {
        // Home, End, Delete and the application-mode arrows.
        {"abcd", kEsc + "[Hx", "xabcd", 1},
        {"abcd", kEsc + "[1~x", "xabcd", 1},
        {"abcd", kEsc + "[7~x", "xabcd", 1},
        {"abcd", kEsc + "OHx", "xabcd", 1},
        {"abcd", "\x01" + kEsc + "[Fx", "abcdx", 5},
        {"abcd", "\x01" + kEsc + "[4~x", "abcdx", 5},
        {"abcd", "\x01" + kEsc + "[8~x", "abcdx", 5},
        {"abcd", "\x01" + kEsc + "OFx", "abcdx", 5},
        {"abX", left + kEsc + "[3~cd", "abcd", 4},
        {"abcd", "\x01" + kEsc + "[3~", "bcd", 0},
        {"abcd", kEsc + "[3~", "abcd", 4},
        {"", kEsc + "[3~", "", 0},
        {"abcd", kEsc + "OD" + kEsc + "ODx", "abxcd", 3},
        {"abcd", "\x01" + kEsc + "OCx", "axbcd", 2},
        // Several sequences: each is read from its own start.
        {"abcd", "\x01" + kEsc + "[3~\x05" + kEsc + "[Hx", "xbcd", 1},
        {"abcd", "\x01" + kEsc + "[4~" + left + kEsc + "[3~", "abc", 3},
        {"abcd", "\x01" + kEsc + "[3~\x05" + kEsc + "OD" + kEsc + "[3~", "bc", 2},
        {"abcd", kEsc + "[1;5C" + kEsc + "[1~" + kEsc + "[8~" + kEsc + "[7~x", "xabcd", 1},
        // Unknown sequences: Insert, F5, back-tab, Ctrl-Right, F1, one with
        // an intermediate byte. Nothing at the line's end or start; between
        // typed characters the line is refused.
        {"abcd", kEsc + "[2~", "abcd", 4},
        {"abcd", kEsc + "[15~", "abcd", 4},
        {"abcd", "\x01" + kEsc + "[2~", "abcd", 0},
        {"abcd", "\x01" + kEsc + "[15~", "abcd", 0},
        {"", kEsc + "[15~x", "x", 1},
        {"abcd", left + left + kEsc + "[2~", "abcd", 2, 2},
        {"abcd", left + left + kEsc + "[15~", "abcd", 2, 2},
        {"abcd", left + kEsc + "[Z", "abcd", 3, 3},
        {"abcd", left + kEsc + "[1;5C", "abcd", 3, 3},
        {"abcd", left + kEsc + "OP", "abcd", 3, 3},
        {"abcd", left + kEsc + "[ q", "abcd", 3, 3},
        {"abcd", kEsc + "[15~e", "abcde", 5, 4},
        {"abcd", kEsc + "[Ze", "abcde", 5, 4},
        // A byte outside the sequence's range ends it and is handled as itself.
        {"abcd", kEsc + "[\r", "abcd", -1, -1, CLI_ENTER},
        {"abcd", kEsc + "[1\r", "abcd", -1, -1, CLI_ENTER},
        {"abcd", kEsc + "O\r", "abcd", -1, -1, CLI_ENTER},
        {"abcd", left + left + kEsc + "[1\r", "abcd", -1, 2, CLI_ENTER},
        {"abcd", kEsc + "[1\x03", "", 0},
        {"abcd", kEsc + "[1\x7f", "abc", 3},
        // The longest sequence is 16 bytes; a longer one ends there.
        {"ab", kEsc + "[" + std::string(13, '1') + "~", "ab", 2},
        {"ab", cap14 + "~", "ab~", 3, 2},
        // The Emacs keys after ESC, and ESC before another key.
        {"ab cd", kEsc + "B", "ab cd", 0},
        {"ab cd", left + left + left + kEsc + "p", "abp cd", 3, 2},
        {"ab", kEsc + "Oz", "ab", 2},
    };
    // Each row on a fresh editor, and every row in turn on one editor.
    for (int mode : {1, 0}) {
        for (bool split : {false, true}) {
            Edit one;
            for (const auto& c : cases) {
                for (bool fresh : {true, false}) {
                    const std::string name =
                        c.typed + " " + c.keys + (mode ? " command" : " answer") +
                        (split ? " byte by byte" : "") + (fresh ? "" : " after the rows before");
                    Edit own;
                    Edit& t = fresh ? own : one;
                    t.set(c.typed);
                    int rc = 0;
                    if (split) {
                        for (char k : c.keys) rc = t.keys(std::string(1, k), mode);
                    } else {
                        rc = t.keys(c.keys, mode);
                    }
                    EXPECT_EQ(t.line(), c.line) << name;
                    // (Enter writes its line end past the cursor.)
                    if (c.rc != CLI_ENTER) {
                        EXPECT_EQ(t.s->state->cursor, c.cursor) << name;
                    }
                    EXPECT_EQ(CLI_EXT_ControlJoin(t.s->state), c.joined) << name;
                    EXPECT_EQ(rc, c.rc) << name;
                }
            }
        }
    }
}

TEST_F(EngineTest, BackspaceOutputByTerminal) {
    Edit telnet;
    telnet.keys("ab");
    telnet.take();
    telnet.keys("\x08");
    EXPECT_EQ(telnet.take(), "\b \b");
    Edit console(CLI_SESSION_CONSOLE);
    console.keys("ab");
    console.take();
    console.keys("\x08");
    EXPECT_EQ(console.take(), "\033[1D \033[1D");
    EXPECT_EQ(console.line(), "a");
}

TEST_F(EngineTest, LineHoldsAtMost255Characters) {
    Edit t;
    t.keys(std::string(300, 'a'));
    EXPECT_EQ(t.s->state->lineLength, 255);
}

TEST_F(EngineTest, EnterCtrlZAndCtrlC) {
    Edit t;
    EXPECT_EQ(t.keys("abc\r"), CLI_ENTER);
    EXPECT_EQ(t.take(), "abc\r\n");
    Edit u;
    EXPECT_EQ(u.keys("abc\x1a"), CLI_CTRL_Z);
    EXPECT_EQ(u.take(), "abc\r\n\r\n");
    Edit v;
    EXPECT_EQ(v.keys("abc\x03"), 0);
    EXPECT_EQ(v.line(), "");
    EXPECT_EQ(v.take(), "abc\r\nepon# ");
}

TEST_F(EngineTest, ReadCmdThroughTheReceiveCallback) {
    Terminal t;
    t.type("olt 1\r");
    EXPECT_EQ(CLI_EXT_ReadCmd(t.s, 1), CLI_ENTER);
    EXPECT_EQ(t.line(), "olt 1");
    t.type("x");
    t.s->state->flags |= SF_KILL;
    EXPECT_EQ(CLI_EXT_ReadCmd(t.s, 1), 0);
    t.s->state->flags &= ~SF_KILL;
    // During login, keys after the 30-second window end the read.
    t.s->state->userName[0] = '\0';
    t.s->loginSec = Posix_GetSecs() - 31;
    t.type("root\r");
    EXPECT_EQ(CLI_EXT_ReadCmd(t.s, 0), CLI_ERR_LOGIN_NOLINE);
}

TEST_F(EngineTest, HistoryListingAndReferences) {
    Terminal t;
    CLI_EXT_SetHeight(t.s, 100);
    for (int i = 1; i <= 30; ++i) t.run("timeout " + std::to_string(i));
    t.take();
    ASSERT_EQ(t.run("history"), 0);
    std::string listing;
    for (int i = 2; i <= 30; ++i) {
        char row[64];
        std::snprintf(row, sizeof row, "%4d timeout %d\r\n", i, i);
        listing += row;
    }
    listing += "  31 history\r\n";
    EXPECT_EQ(t.take(), listing);
    EXPECT_EQ(t.run("!1"), CLI_ERR_EVENT_NOT_FOUND);
    EXPECT_EQ(t.take(), "Error: Event not found\r\n");
    EXPECT_EQ(t.run("!2"), 0);
    EXPECT_EQ(t.take(), "epon# timeout 2\r\n");
    EXPECT_EQ(record().timeout, "2");
    EXPECT_EQ(t.s->state->history.total, 32);
    EXPECT_EQ(t.run("timeout 7"), 0);
    EXPECT_EQ(t.run("!time"), 0);  // the newest line that begins so
    EXPECT_EQ(record().timeout, "7");
    EXPECT_EQ(t.run("xyz"), CLI_ERR_BAD_COMMAND);  // failed lines are kept
    t.take();
    EXPECT_EQ(t.run("!!"), CLI_ERR_BAD_COMMAND);
    t.take();
    EXPECT_EQ(t.run("!0"), CLI_ERR_EVENT_NOT_FOUND);
    EXPECT_EQ(t.run("!99"), CLI_ERR_EVENT_NOT_FOUND);
    EXPECT_EQ(t.s->state->history.total, 36);
}

TEST_F(EngineTest, HistoryRecall) {
    Edit t;
    t.keys("\x10");  // nothing yet: Ctrl-P does nothing
    EXPECT_EQ(t.take(), "");
    t.keys("abc\x0e");  // Ctrl-N brings the empty saved line
    EXPECT_EQ(t.line(), "");
    t.run("timeout 1");
    t.run("timeout 2");
    t.run("");  // an empty line adds nothing
    EXPECT_EQ(t.s->state->history.total, 2);
    CLI_EXT_CommandLineInit(t.s);
    CLI_TASK_PrintPrompt(t.s);
    t.keys("half");
    t.keys(kEsc + "[A");
    EXPECT_EQ(t.line(), "timeout 2");
    t.keys("\x10\x10");  // past the oldest: stays
    EXPECT_EQ(t.line(), "timeout 1");
    t.keys(kEsc + "[B" + kEsc + "[B");
    EXPECT_EQ(t.line(), "half");
    EXPECT_EQ(t.s->state->cursor, 4);
    // In answer mode the arrows do nothing.
    t.keys(kEsc + "[A", 0);
    EXPECT_EQ(t.line(), "half");
    t.keys(kEsc + "OA", 0);
    EXPECT_EQ(t.line(), "half");
    // The application-mode arrows recall as well.
    t.keys(kEsc + "OA");
    EXPECT_EQ(t.line(), "timeout 2");
    t.keys(kEsc + "OB");
    EXPECT_EQ(t.line(), "half");
}

TEST_F(EngineTest, TabAndSpaceCompletion) {
    struct Case {
        std::string keys;
        std::string line;
        bool bell;
    } cases[] = {
        {"sh\t", "show ", false},
        {"show\t", "show ", false},
        {"s\t", "s", true},
        {"\t", "", true},
        {" ", " ", true},
        {"set dis\t", "set disable ", false},
        {"set enable\t", "set enable ", false},
        {"tre \t", "tree ", true},
        {"sys onu-t\t", "system onu-template-config-user ", false},
        {"olt 1 ", "olt 1 ", false},
        // A word that fits nothing keeps the space typed behind it; Tab
        // inserts none.
        {"ystem hostname hq", "ystem hostname hq", false},
        {"olt 9 x", "olt 9 x", false},
        {"ystem\t", "ystem", false},
    };
    Edit t;
    for (const auto& c : cases) {
        t.fresh();
        t.keys(c.keys);
        EXPECT_EQ(t.line(), c.line) << c.keys;
        std::string out = t.take();
        EXPECT_EQ(out.find('\a') != std::string::npos, c.bell) << c.keys << " -> " << out;
    }
    t.fresh();
    t.keys("s\t");
    std::string out = t.take();
    EXPECT_NE(out.find("set                 swmode"), std::string::npos) << out;
    EXPECT_NE(out.find("epon# s"), std::string::npos);
}

TEST_F(EngineTest, HelpOnAnEmptyLine) {
    Edit t;
    CLI_EXT_SetHeight(t.s, 50);
    EXPECT_EQ(t.keys("?"), CLI_HELP_SHOWN);
    std::string out = t.take();
    const std::string rule(50, '-');
    auto local = out.find("\r\n" + rule + "\r\n  Local Configuration Command\r\n" + rule + "\r\n");
    auto global = out.find(rule + "\r\n  Global Command\r\n" + rule + "\r\n");
    ASSERT_NE(local, std::string::npos) << out;
    ASSERT_NE(global, std::string::npos) << out;
    EXPECT_LT(local, global);
    EXPECT_NE(out.find(" olt                  - Enter OLT mode\r\n"), std::string::npos);
    EXPECT_NE(out.find(" history              - Show command history\r\n", global), std::string::npos);
    EXPECT_EQ(out.find(" show "), out.find(" show ", global));  // show is listed as global only
    EXPECT_EQ(out.find("manufacture-only"), std::string::npos);  // beyond the session's access
    EXPECT_EQ(out.substr(out.size() - 6), "epon# ");
    EXPECT_EQ(t.line(), "");
    // Help text past the screen width goes on in column 24.
    EXPECT_NE(out.find(" longhelp             - 0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ\r\n" +
                       std::string(24, ' ') + "-wrapped text\r\n"),
              std::string::npos)
        << out;
    // Inside a mode: the mode's commands, then the global ones.
    t.run("olt 1");
    t.take();
    CLI_EXT_CommandLineInit(t.s);
    t.keys("?");
    out = t.take();
    EXPECT_NE(out.find(" onu                  - Enter ONU mode"), std::string::npos);
    EXPECT_NE(out.find("  Global Command"), std::string::npos);
    EXPECT_EQ(out.find(" acl "), out.find(" acl                  - Enter ACL mode"));
    // Help is paged; after q the prompt and the line still come back.
    t.fresh();
    CLI_EXT_SetHeight(t.s, 5);
    t.type("q");
    EXPECT_EQ(t.keys("?"), CLI_HELP_SHOWN);
    out = t.take();
    EXPECT_NE(out.find("Press any key to continue (Q to quit)"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 14), "\repon(olt-1)# ");
    EXPECT_EQ(out.find("Global Command"), std::string::npos);
}

TEST_F(EngineTest, HelpForParametersAndCompleteCommands) {
    Edit t;
    EXPECT_EQ(t.keys("olt ?"), CLI_HELP_SHOWN);
    std::string out = t.take();
    EXPECT_EQ(out, "olt \r\n <oltID>              - PON port number\r\nepon# olt ");
    EXPECT_EQ(t.line(), "olt ");
    t.fresh();
    t.keys("olt 1 ?");
    out = t.take();
    EXPECT_EQ(out, "olt 1 \r\n <cr>                 - Please press ENTER to execute command\r\nepon# olt 1 ");
    t.fresh();
    t.keys("set ?");
    out = t.take();
    EXPECT_NE(out.find(" password             - Password text\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" <mode>               - Mode\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("<cr>"), std::string::npos);
    // A word under the cursor: its completions instead of help.
    t.fresh();
    t.keys("sys?");
    out = t.take();
    EXPECT_NE(out.find("system"), std::string::npos);
    EXPECT_EQ(t.line(), "system");
    // Commands above the session's access are neither listed nor completed.
    t.fresh();
    t.keys("man?");
    out = t.take();
    EXPECT_EQ(out.find("manufacture-only"), std::string::npos) << out;
    EXPECT_EQ(t.line(), "man");
    t.fresh();
    t.keys("man\t");
    EXPECT_EQ(t.line(), "man");
    // A parse error: the bell and nothing else.
    t.set("xyz ");
    EXPECT_EQ(t.keys("?"), CLI_HELP_SHOWN);
    EXPECT_EQ(t.take(), "\a");
    // In open quotes '?' is text.
    t.set("description \"what");
    t.keys("?");
    EXPECT_EQ(t.line(), "description \"what?");
    // Keywords longer than the label column are cut.
    t.fresh();
    t.keys("system ?");
    out = t.take();
    EXPECT_NE(out.find(" onu-template-config- - Enter template mode"), std::string::npos) << out;
}

TEST_F(EngineTest, TreeAndSyntax) {
    Terminal t;
    t.run("olt 1");
    t.take();
    ASSERT_EQ(t.run("tree"), 0);
    std::string out = t.take();
    EXPECT_EQ(out.substr(0, 16), "olt\r\n|-- onu\r\n| ");
    EXPECT_NE(out.find("|   |-- uni\r\n|   |   |-- exit\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("|-- show-pon\r\n"), std::string::npos);
    EXPECT_EQ(out.find("secret"), std::string::npos);  // beyond the session's access
    EXPECT_NE(out.find("\r\n|-- vlan\r\n    |-- exit\r\n    |-- end\r\n"), std::string::npos) << out;
    ASSERT_EQ(t.run("tree -syntax"), 0);
    out = t.take();
    EXPECT_NE(out.find("|-- onu <onuID> \r\n"), std::string::npos) << out;
    t.run("exit");
    t.take();
    ASSERT_EQ(t.run("tree -syntax set"), 0);
    // Exactly 80 columns: the wrap continues at the hanging indent.
    EXPECT_EQ(t.take(), "set [password <String>] [level <Unsigned Char>] <enable | enable-all | disable> \r\n    \r\n");
}

}  // namespace

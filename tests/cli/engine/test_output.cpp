// Terminal output: paging, wrapping, fields, raw writers, answers.
#include "harness.h"

namespace {

using fixture::record;

std::int64_t fixed_clock() { return 1000; }

std::string lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

const std::string kPage = std::string("Press any key to continue (Q to quit)") + '\0';
const std::string kErase = "\r" + std::string(38, ' ') + "\r";

TEST_F(EngineTest, PagingOnAn80x25Terminal) {
    Terminal t;
    t.type(" \rq");
    EXPECT_EQ(t.run("print 60"), CLI_ERR_SILENT);
    EXPECT_EQ(record().lines, 51);
    EXPECT_EQ(record().printResult, CLI_ERR_SILENT);
    EXPECT_EQ(t.take(), lines(1, 25) + kPage + kErase + lines(26, 50) + kPage + kErase + lines(51, 51) + kPage + kErase);
    // The next line prints again.
    EXPECT_EQ(t.run("print 2"), 0);
    EXPECT_EQ(t.take(), lines(1, 2));
}

TEST_F(EngineTest, PagingKeysAndFailures) {
    Posix_SetClock(fixed_clock);
    {
        Terminal t;
        // A line feed in the same second is the tail of Enter; NUL is no key.
        t.type(std::string("\n\0Q", 3));
        EXPECT_EQ(t.run("print 30"), CLI_ERR_SILENT);
        EXPECT_EQ(record().lines, 25);
        EXPECT_TRUE(t.input.empty());
    }
    {
        // Input gone while the prompt waits: the output is aborted, no hang.
        Terminal t;
        EXPECT_EQ(t.run("print 30"), CLI_ERR_SILENT);
        EXPECT_EQ(record().lines, 25);
    }
    {
        // A small page prompts after every line; a script session never pages.
        Terminal t;
        CLI_EXT_SetHeight(t.s, 1);
        t.type("xx");
        EXPECT_EQ(t.run("print 3"), 0);
        EXPECT_EQ(record().lines, 3);
        EXPECT_EQ(t.take(), lines(1, 1) + kPage + kErase + lines(2, 2) + kPage + kErase + lines(3, 3) + kPage);
        Terminal script(CLI_SESSION_SCRIPT, false);
        EXPECT_EQ(CLI_DB_ExecuteCommand(script.s, "print 100"), 0);
        EXPECT_EQ(record().lines, 100);
    }
    Posix_SetClock(nullptr);
}

// A key's escape sequence at the prompt is one key, read as the editor reads
// it (the receive callback gives one byte a read, so each spans reads): the
// lines a 60-line command printed, and nothing of the keys is left for the
// next line.
TEST_F(EngineTest, PagingTakesAKeysEscapeSequenceAsOneKey) {
    Posix_SetClock(fixed_clock);
    const std::string esc = "\033";
    const struct {
        std::string keys;
        int lines;
    } cases[] = {
        {esc + "[Bq", 50},                              // Down
        {esc + "[6~q", 50},                             // Page Down
        {esc + "OBq", 50},                              // Down in the application mode
        {esc + "[3~q", 50},                             // Delete
        {esc + "[2~" + esc + "[15~", 60},               // Insert, F5: known to no one
        {esc + "[1;5C" + esc + "OP", 60},               // Ctrl-Right, F1
        {esc + "[" + std::string(13, '1') + "~q", 50},  // the longest
        {"\n" + esc + "[Bq", 50},                       // the tail of Enter before it
        // A byte that opens no sequence behind a lone ESC is a key of its own.
        {esc + "q", 25},
        {esc + "Q", 25},
        {esc + " q", 50},
        {esc + "\rq", 26},
        {esc + esc + "[Bq", 50},  // the second ESC opens the sequence
        // Enter and Ctrl-C end a sequence and are keys of their own; NUL is none.
        {esc + "[\rq", 26},
        {esc + "[1\rq", 26},
        {esc + "O\rq", 26},
        {esc + "[1\x03q", 50},
        {esc + std::string("[\0q", 3), 25},
    };
    for (const auto& c : cases) {
        Terminal t;
        t.type(c.keys + "next\r");
        t.run("print 60");
        EXPECT_EQ(record().lines, c.lines) << c.keys;
        EXPECT_EQ(std::string(t.input.begin(), t.input.end()), "next\r") << c.keys;
        EXPECT_EQ(CLI_EXT_ReadCmd(t.s, 1), CLI_ENTER) << c.keys;
        EXPECT_EQ(t.line(), "next") << c.keys;
    }
    Posix_SetClock(nullptr);
}

TEST_F(EngineTest, WrappingAtTheScreenWidth) {
    Terminal t;
    CLI_EXT_OutputReset(t.s);
    std::string long_line(100, 'x');
    EXPECT_EQ(CLI_EXT_WriteStrLine(t.s, long_line.c_str()), 0);
    EXPECT_EQ(t.take(), std::string(80, 'x') + "\r\n" + std::string(20, 'x') + "\r\n");
    EXPECT_EQ(t.s->state->output.lineCount, 2);
    t.s->state->flags &= ~SF_HARD_WRAP;
    CLI_EXT_OutputReset(t.s);
    EXPECT_EQ(CLI_EXT_WriteStrLine(t.s, long_line.c_str()), 0);
    EXPECT_EQ(t.take(), long_line + "\r\n");
    EXPECT_EQ(t.s->state->output.lineCount, 2);
    // Escape sequences take no room; a width of 0 never wraps.
    CLI_EXT_OutputReset(t.s);
    t.s->state->column = 0;
    CLI_EXT_WriteStr(t.s, "\033[2Jabc");
    EXPECT_EQ(t.s->state->column, 0);
    CLI_EXT_SetWidth(t.s, 0);
    CLI_EXT_OutputReset(t.s);
    CLI_EXT_WriteStr(t.s, std::string(200, 'y').c_str());
    EXPECT_EQ(t.s->state->output.lineCount, 0);
}

TEST_F(EngineTest, FieldsAndRawWriters) {
    Terminal t;
    CLI_EXT_PrintString(t.s, "abcdefgh", 6, ' ');
    CLI_EXT_PrintString(t.s, "ab", 6, '-');
    CLI_EXT_PrintString(t.s, "", 3, '-');
    CLI_EXT_PrintString(t.s, "whole", 0, ' ');
    EXPECT_EQ(t.take(), "abcdefab-------whole");
    EXPECT_EQ(CLI_EXT_WriteStrLine(t.s, nullptr), 0);
    EXPECT_EQ(t.take(), "\r\n");
    EXPECT_EQ(CLI_EXT_Write(t.s, "ab\0cd", 5), 0);  // a NUL ends the text
    EXPECT_EQ(t.take(), "ab");
    EXPECT_EQ(CLI_EXT_Write(t.s, nullptr, 3), CLI_ERR_MISSING_ARG);
    EXPECT_EQ(CLI_EXT_PutStr(t.s, nullptr), CLI_ERR_MISSING_ARG);
    // Raw writers pass even an aborted output and keep no position.
    CLI_EXT_EnablePrint(t.s, 0);
    EXPECT_EQ(CLI_EXT_WriteStr(t.s, "lost"), CLI_ERR_SILENT);
    int col = t.s->state->column;
    EXPECT_EQ(CLI_EXT_PutStrLine(t.s, "log line"), 0);
    EXPECT_EQ(t.s->state->column, col);
    EXPECT_EQ(t.take(), "log line\r\n");
    CLI_EXT_EnablePrint(t.s, 1);
    EXPECT_EQ(CLI_EXT_WriteStr(t.s, "back"), 0);
    EXPECT_EQ(t.take(), "back");
}

TEST_F(EngineTest, AnswersAndPasswords) {
    Terminal t;
    char* const ownLine = t.s->state->line;
    const int ownCapacity = t.s->state->lineCapacity;
    char answer[2];
    int typed = -1;
    t.type("yes \t\r");
    EXPECT_EQ(CLI_EXT_Gets(t.s, answer, sizeof answer, &typed, 1), CLI_ENTER);
    EXPECT_STREQ(answer, "y");
    EXPECT_EQ(typed, 1);
    EXPECT_EQ(t.take(), "y\r\n");
    char password[16];
    t.type("se?cret\x1b[A\r");
    EXPECT_EQ(CLI_EXT_Gets(t.s, password, sizeof password, &typed, 0), CLI_ENTER);
    EXPECT_STREQ(password, "se?cret");
    EXPECT_EQ(t.take(), "");
    EXPECT_TRUE(t.s->state->flags & SF_ECHO);  // echo as it was
    EXPECT_EQ(t.s->state->line, ownLine);  // the session's own line buffer is back
    EXPECT_EQ(t.s->state->lineCapacity, ownCapacity);
    t.type("n");
    EXPECT_EQ(CLI_EXT_Gets(t.s, answer, sizeof answer, &typed, 1), CLI_ERR_CLOSED);
    // Through an action: only "y" goes on.
    t.take();
    t.type("n\r");
    EXPECT_EQ(t.run("ask"), 0);
    EXPECT_EQ(record().calls.back(), "ask:no");
    t.type("y\r");
    EXPECT_EQ(t.run("ask"), 0);
    EXPECT_EQ(record().calls.back(), "ask:yes");
}

TEST_F(EngineTest, ReceiveErrorDropsTheLineAndEndsTheSession) {
    Terminal t;
    t.type("show");
    t.recvError = CLI_ERR_RECV;
    EXPECT_EQ(CLI_EXT_ReadCmd(t.s, 1), CLI_ERR_RECV);
    EXPECT_EQ(t.s->state->lineLength, 0);
    EXPECT_TRUE(t.s->state->flags & SF_KILL);
    // An idle time-out keeps what was typed.
    Terminal u;
    u.type("show");
    u.recvError = CLI_ERR_IDLE;
    EXPECT_EQ(CLI_EXT_ReadCmd(u.s, 1), CLI_ERR_IDLE);
    EXPECT_EQ(u.line(), "show");
    EXPECT_FALSE(u.s->state->flags & SF_KILL);
}

}  // namespace

// The session table and channels, the session loop (login, command loop,
// idle time-out), broadcasts, the kill, and the who list.
#include <chrono>
#include <cstring>

#include "cli/engine/cli_api.h"
#include "cli/tree/cli_tree.h"
#include "session_fixture.h"
#include "system/syslog.h"

namespace {

// Clears the session table and sets the main-loop flag, which a kill clears. It then marks every
// channel slot closed and unused, giving slot i the number i + 1.
class SessionLoopTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        CLI_TELNETD_TableInit();
        gMainLoop.store(1);
        for (int i = 0; i < CLI_SESSION_SLOTS; ++i) gTelnetObject[i] = TelnetChannel{0, 0, CHANNEL_CLOSED, i + 1, nullptr};
    }
    // Counts each place where what starts. Because the search resumes one byte on, overlapping
    // matches are all counted: "aa" occurs twice in "aaa".
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
};

}  // namespace

// Channels are handed out from slots 1 to 5 in order, each in the opening state. When all five are
// taken, a request fails. Clearing a slot's inUse flag makes that slot the next one given.
TEST_F(SessionLoopTest, ChannelsOneToFive) {
    for (int i = 1; i <= 5; ++i) {
        TelnetChannel* ch = CLI_TELNETD_NewChannel(100 + i);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch, &gTelnetObject[i]);
        EXPECT_EQ(ch->state, CHANNEL_OPENING);
    }
    EXPECT_EQ(CLI_TELNETD_NewChannel(200), nullptr);
    gTelnetObject[3].inUse = 0;
    EXPECT_EQ(CLI_TELNETD_NewChannel(201), &gTelnetObject[3]);
}

// A session given a channel makes that channel active and linked to it. Sessions take table slots
// from 0, and slot 6 is out of range. Ending a session closes and frees its channel and empties
// its slot, so the next session takes slot 0 again.
TEST_F(SessionLoopTest, TableListsSessionsAndCleanupReleases) {
    TelnetChannel* ch = CLI_TELNETD_NewChannel(-1);
    Line a(CLI_SESSION_TELNET, ch);
    Line b(CLI_SESSION_CONSOLE);
    EXPECT_EQ(CLI_TELNETD_GetSession(0), a.s);
    EXPECT_EQ(CLI_TELNETD_GetSession(1), b.s);
    EXPECT_EQ(CLI_TELNETD_GetSession(6), nullptr);
    EXPECT_EQ(ch->state, CHANNEL_ACTIVE);
    EXPECT_EQ(ch->session, a.s);
    EXPECT_EQ(a.s->state->sessionType, CLI_SESSION_TELNET);
    EXPECT_EQ(a.s->state->screenWidth, 80);
    EXPECT_EQ(a.s->state->idleTimeout, 36000000);
    a.end();
    EXPECT_EQ(CLI_TELNETD_GetSession(0), nullptr);
    EXPECT_EQ(ch->state, CHANNEL_CLOSED);
    EXPECT_EQ(ch->inUse, 0);
    // The next session takes the first empty slot.
    Line c(CLI_SESSION_TELNET);
    EXPECT_EQ(CLI_TELNETD_GetSession(0), c.s);
}

// The whole login, command and logout sequence runs from typed keys. The output opens with a
// clear-screen sequence, and the password is never echoed.
TEST_F(SessionLoopTest, LoginThenCommandsThenLogout) {
    Line l(CLI_SESSION_TELNET);
    l.type("admin\rvetch\rwho\rlogout\r");
    CLI_TASK_Readline(l.s);
    std::string out = l.take();
    EXPECT_EQ(out.rfind("\r\n\033[2J", 0), 0u);
    EXPECT_NE(out.find("Command Line Interface for EPON System"), std::string::npos);
    EXPECT_NE(out.find("Username:admin\r\nPassword:\r\nepon# who\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("vetch"), std::string::npos);
    EXPECT_NE(out.find("Access-Type  User-Name         Ip-Address        Login-Time\r\n"), std::string::npos);
    EXPECT_NE(out.find("Telnet       admin             0.0.0.0           00:00:00\r\n"), std::string::npos) << out;
    EXPECT_EQ(l.s->access, 0x001u);
    EXPECT_STREQ(l.s->state->userName, "admin");
}

// No refusal delay, so the cases run at once. Three failed logins end the session before "root" is
// read. An empty password is refused over telnet but taken on the console. A 16-character user
// name, and an empty one, are refused before a password is asked for.
TEST_F(SessionLoopTest, LoginRefusals) {
    factory("cli.login_refusal_delay_ms = 0\n");
    struct Case {
        int type;
        std::string keys;
        int invalid;       // "User name or password invalid!" lines
        int passwordAsks;  // "Password:" prompts
        bool loggedIn;
    } cases[] = {
        {CLI_SESSION_TELNET, "a\rb\rc\rd\re\rf\rroot\rtusk418\r", 3, 3, false},
        {CLI_SESSION_TELNET, "guest\r\r", 1, 1, false},         // empty password: never over telnet
        {CLI_SESSION_CONSOLE, "guest\r\r", 0, 1, true},         // ... but on the console
        {CLI_SESSION_TELNET, "abcdefghijklmnop\rroot\rtusk418\r", 1, 1, true},  // 16 characters: refused at once
        {CLI_SESSION_TELNET, "\rabcdefghijklmno\rx\r", 2, 1, false},
    };
    for (const Case& c : cases) {
        Line l(c.type);
        l.type(c.keys);
        CLI_TASK_Readline(l.s);
        std::string out = l.take();
        EXPECT_EQ(count(out, "User name or password invalid!\r\n\r\n"), c.invalid) << c.keys << out;
        EXPECT_EQ(count(out, "Password:"), c.passwordAsks) << c.keys;
        EXPECT_EQ(out.find("epon# ") != std::string::npos, c.loggedIn) << c.keys;
    }
}

// Each refusal waits 300 ms before its answer, so the two refusals take at least 600 ms.
TEST_F(SessionLoopTest, RefusalsAreAnsweredLate) {
    factory("cli.login_refusal_delay_ms = 300\n");
    Line l(CLI_SESSION_TELNET);
    l.type("admin\rx\radmin\ry\r");
    auto t0 = std::chrono::steady_clock::now();
    CLI_TASK_Readline(l.s);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
    EXPECT_EQ(count(l.take(), "User name or password invalid!"), 2);
}

// The login is checked on a one-row screen. The user name must still be read in full, with no
// pager prompt before "Password:".
TEST_F(SessionLoopTest, NoPagingBeforeLogin) {
    // A one-row window: the banner's lines would page and the pager would
    // eat the first key of the user name.
    Line l(CLI_SESSION_TELNET);
    CLI_EXT_SetHeight(l.s, 1);
    l.type("admin\rvetch\r");
    CLI_TASK_Readline(l.s);
    std::string out = l.take();
    std::size_t password = out.find("Password:");
    ASSERT_NE(password, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, password).find("Press any key"), std::string::npos) << out;
    EXPECT_STREQ(l.s->state->userName, "admin");
}

// When the keys run out at the password prompt, the session ends with nothing written after
// "Password:" and no user recorded.
TEST_F(SessionLoopTest, TelnetLoginWithoutLineEndsSilently) {
    Line l(CLI_SESSION_TELNET);
    l.type("admin\r");
    l.dry = CLI_ERR_IDLE;
    l.dryStep = 31;
    CLI_TASK_Readline(l.s);
    std::string out = l.take();
    EXPECT_TRUE(out.ends_with("Password:")) << out;
    EXPECT_EQ(l.s->state->userName[0], '\0');
}

// With a 120-second time-out, the warning names 2 minutes. The logout line follows, and
// SF_IDLE_WARNED records that the warning was given.
TEST_F(SessionLoopTest, IdleWarningThenLogout) {
    factory("cli.exec_timeout_seconds = 120\n");
    Line l(CLI_SESSION_TELNET);
    l.type("admin\rvetch\r");
    l.dry = CLI_ERR_IDLE;
    l.dryStep = 120;
    CLI_TASK_Readline(l.s);
    std::string out = l.take();
    EXPECT_NE(out.find("epon# \r\nThis terminal has been idle for 2 minutes.\r\n"
                       "It will be logged out if it remains idle for another 2 minutes.\r\n"
                       "Log out by the system.\r\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(l.s->state->flags & SF_IDLE_WARNED);
}

// "olt 1" enters a mode shown in the prompt, and an unknown word is answered "Error: Bad command".
// Ctrl-Z (0x1a) goes back to the top prompt on a new line.
TEST_F(SessionLoopTest, CommandLoopResults) {
    CLI_DB_SetRootNode(&mRootCmdNode);
    Line l(CLI_SESSION_TELNET);
    l.type("admin\rvetch\rolt 1\rbogus\r\x1a""logout\r");
    CLI_TASK_Readline(l.s);
    std::string out = l.take();
    EXPECT_NE(out.find("epon(olt-1)# bogus\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error: Bad command\r\n"), std::string::npos);
    // Ctrl-Z leaves every mode.
    EXPECT_NE(out.find("Error: Bad command\r\nepon(olt-1)# \r\n\r\nepon# logout\r\n"), std::string::npos)
        << testing::PrintToString(out);
}

// Only sessions with a channel and a user name receive a broadcast. The sender gets no leading
// line break. An idle session gets one, and a session with typed text gets two. C0, DEL and C1
// bytes are shown as \xNN, while other high bytes such as 0xe9 pass as they are.
TEST_F(SessionLoopTest, BroadcastFraming) {
    TelnetChannel* c1 = CLI_TELNETD_NewChannel(-1);
    TelnetChannel* c2 = CLI_TELNETD_NewChannel(-1);
    TelnetChannel* c3 = CLI_TELNETD_NewChannel(-1);
    TelnetChannel* c4 = CLI_TELNETD_NewChannel(-1);
    Line sender(CLI_SESSION_TELNET, c1), typing(CLI_SESSION_TELNET, c2), idle(CLI_SESSION_TELNET, c3);
    Line unlisted(CLI_SESSION_CONSOLE);           // no channel: skipped
    Line loggingIn(CLI_SESSION_TELNET, c4);       // not logged in: skipped
    std::strcpy(sender.s->state->userName, "admin");
    std::strcpy(typing.s->state->userName, "root");
    std::strcpy(idle.s->state->userName, "admin");
    std::strcpy(unlisted.s->state->userName, "root");
    typing.s->state->lineLength = 3;
    sender.take(), typing.take(), idle.take(), unlisted.take(), loggingIn.take();
    // C0, DEL and C1 controls (0x9B opens an escape sequence) are shown escaped.
    EXPECT_EQ(CLI_TELNETD_Broadcast(sender.s, "hi\033[2J\x07\x7f\x9b" "2J\x85 all\xe9"), 0);
    EXPECT_EQ(sender.take(), "Broadcast message from admin:\r\nhi\\x1b[2J\\x07\\x7f\\x9b" "2J\\x85 all\xe9\r\n");
    EXPECT_EQ(typing.take(), "\r\n\r\nBroadcast message from admin:\r\nhi\\x1b[2J\\x07\\x7f\\x9b" "2J\\x85 all\xe9\r\n");
    EXPECT_EQ(idle.take(), "\r\nBroadcast message from admin:\r\nhi\\x1b[2J\\x07\\x7f\\x9b" "2J\\x85 all\xe9\r\n");
    EXPECT_EQ(unlisted.take(), "");
    EXPECT_EQ(loggingIn.take(), "");
    // cli_broadcast sends the text without a header. A session with typed text still gets one line
    // break first.
    cli_broadcast(sender.s, "  50%\r");
    EXPECT_EQ(sender.take(), "  50%\r");
    EXPECT_EQ(typing.take(), "\r\n  50%\r");
    EXPECT_EQ(loggingIn.take(), "");
}

// A kill flags every session and clears the main-loop flag. The session loop then returns without
// even asking for a user name.
TEST_F(SessionLoopTest, KillFlagsEverySessionAndStopsTheLoops) {
    Line a(CLI_SESSION_TELNET), b(CLI_SESSION_TELNET);
    CLI_TELNETD_Kill();
    EXPECT_TRUE(a.s->state->flags & SF_KILL);
    EXPECT_TRUE(b.s->state->flags & SF_KILL);
    EXPECT_EQ(gMainLoop.load(), 0);
    a.type("admin\rvetch\r");
    CLI_TASK_Readline(a.s);
    EXPECT_EQ(a.take().find("Username:"), std::string::npos);
    EXPECT_EQ(CLI_TELNETD_SessionDestroy(b.s), 1);
    // Cleared because the session was destroyed just above.
    b.s = nullptr;
}

// Only sessions with a user name are listed. The console shows "--" for its address, and a login
// 3723 s ago shows as 01:02:03.
TEST_F(SessionLoopTest, WhoListsLoggedInSessions) {
    Line console(CLI_SESSION_CONSOLE), tel(CLI_SESSION_TELNET), logging(CLI_SESSION_TELNET);
    std::strcpy(console.s->state->userName, "root");
    std::strcpy(tel.s->state->userName, "admin");
    tel.s->loginSec = gFakeNow - 3723;
    console.s->loginSec = 0;
    CLI_CMD_Who(tel.s);
    EXPECT_EQ(tel.take(), "Access-Type  User-Name         Ip-Address        Login-Time\r\n" + std::string(77, '-') +
                              "\r\nConsole      root              --                00:00:00\r\n"
                              "Telnet       admin             0.0.0.0           01:02:03\r\n");
    char text[16];
    // Hours are not limited to two digits: 100 * 3600 + 5 seconds gives "100:00:05".
    CLI_CMD_Elapsed(100 * 3600 + 5, text, sizeof text);
    EXPECT_STREQ(text, "100:00:05");
}

TEST_F(SessionLoopTest, ProgramOutputCopiedLineByLine) {
    Line l(CLI_SESSION_TELNET);
    l.take();
    CLI_EXT_SetWidth(l.s, 1000);
    std::string longLine(300, 'x');
    // Each line of the program's output gets a CR before its LF. The 300-byte line arrives whole
    // even though it is read in pieces of 255 bytes, and the last line, which has no newline, gets
    // no line end added.
    EXPECT_EQ(cli_system(l.s, {"printf", "one\\ntwo\\n%s\\nend", longLine.c_str()}), 0);
    EXPECT_EQ(l.take(), "one\r\ntwo\r\n" + longLine.substr(0, 255 - 0) + longLine.substr(255) + "\r\nend");
}

// Log lines are copied only to sessions that have logged in and only up to the telnet level of 6.
// After a session ends, logging still works without it.
TEST_F(SessionLoopTest, LogLinesReachLoggedInActiveSessions) {
    qelSysLogInit();
    qelSysConsoleAdminSet(1);
    TelnetChannel* c1 = CLI_TELNETD_NewChannel(-1);
    TelnetChannel* c2 = CLI_TELNETD_NewChannel(-1);
    Line in(CLI_SESSION_TELNET, c1), out(CLI_SESSION_TELNET, c2);
    std::strcpy(in.s->state->userName, "admin");
    in.take(), out.take();
    qelSyslog(3, "link down\r\n");
    EXPECT_NE(in.take().find("link down\r\n"), std::string::npos);
    EXPECT_EQ(out.take(), "");  // still logging in
    // Above the telnet level (6) nothing is copied.
    qelSyslog(7, "chatter\r\n");
    EXPECT_EQ(in.take(), "");
    in.end();
    qelSyslog(3, "after the end\r\n");
}

// With the prefix, the listed key codes map to control bytes and others such as 65 pass through.
// LF becomes CR with or without the prefix, and other unprefixed bytes pass unchanged.
TEST(ConsoleKeys, PcCursorKeysAndLineFeed) {
    struct Case {
        unsigned char in;
        bool prefixed;
        unsigned char out;
    } cases[] = {{72, true, 16}, {75, true, 2}, {77, true, 6}, {80, true, 14}, {83, true, 4},
                 {65, true, 65}, {10, true, 13}, {10, false, 13}, {72, false, 72}, {13, false, 13}};
    for (const Case& c : cases) EXPECT_EQ(CLI_CONSOLE_MapKey(c.in, c.prefixed), c.out) << int(c.in);
}

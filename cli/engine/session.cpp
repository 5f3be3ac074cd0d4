// The session table and channels, session creation and teardown, broadcasts,
// and the session loop: banner, login, command loop and idle time-out.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <openssl/crypto.h>

#include "cli/engine/cli_api.h"
#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "cli/switch/cli_log.h"
#include "cli/switch/cli_sys.h"
#include "platform/host/host.h"
#include "platform/host/printable.h"
#include "system/syslog.h"

TelnetChannel gTelnetObject[CLI_SESSION_SLOTS];
TelnetChannel mConsoleSession;
std::atomic<int> gMainLoop{1};

namespace {

// Each slot holds a session pointer or null. Slots are written only under the session lock, but
// CLI_TELNETD_GetSession reads them without it, which is why they are atomic.
std::array<std::atomic<CliSession*>, CLI_SESSION_SLOTS> gSlots{};

// The wait before a refused login is answered, in milliseconds.
int refusalDelayMs() {
    // The factory value is in milliseconds and defaults to 2000. A negative value is clamped to 0,
    // and text atoi cannot read gives 0, so there is no wait.
    std::string v = host_factory_get(FACTORY_CLI_LOGIN_REFUSAL_DELAY, "2000");
    return std::max(0, std::atoi(v.c_str()));
}
// Stays false until CLI_TELNETD_TableInit has cleared the slots. Until then, adding and looking up
// sessions do nothing.
std::atomic<bool> gTableReady{false};

// Log sinks of the sessions, by session.
std::mutex gSinkLock;
// Pairs each session with the handle from qelSysLogSessionRegister, so sinkRemove can unregister
// the same handle.
std::vector<std::pair<CliSession*, int>> gSinks;

// Marks the channel free for CLI_TELNETD_NewChannel to hand out again. A null channel is ignored.
void releaseChannel(TelnetChannel* ch) {
    if (!ch) return;
    ch->state = CHANNEL_CLOSED;
    ch->inUse = 0;
}

void sinkAdd(CliSession* s) {
    int type = s->state->sessionType;
    // Only console and telnet sessions get a log sink. A failed registration (negative handle) is
    // not recorded, so sinkRemove later finds nothing for that session.
    if (type != CLI_SESSION_CONSOLE && type != CLI_SESSION_TELNET) return;
    int h = qelSysLogSessionRegister(
        type == CLI_SESSION_CONSOLE ? SysLogSessionKind::Console : SysLogSessionKind::Telnet, qelSysLogOutput, s);
    if (h < 0) return;
    std::lock_guard<std::mutex> lock(gSinkLock);
    gSinks.emplace_back(s, h);
}

void sinkRemove(CliSession* s) {
    int h = -1;
    {
        std::lock_guard<std::mutex> lock(gSinkLock);
        auto it = std::find_if(gSinks.begin(), gSinks.end(), [s](auto& p) { return p.first == s; });
        if (it == gSinks.end()) return;
        h = it->second;
        gSinks.erase(it);
    }
    // Unregistering happens after the sink lock is dropped, so the log side is never called with
    // gSinkLock held.
    qelSysLogSessionUnregister(h);
}

// Writers from other threads hold the sessions they write to: a session
// leaving the table waits until no such write runs. Socket writes never
// happen under the session lock, so a peer that does not read delays only
// the writer (for a bounded time), never the table.
std::mutex gHoldLock;
std::condition_variable gHoldDone;
// Works as a multiset: a session written to by two writers at once appears twice, and release
// removes one entry per call.
std::vector<CliSession*> gHeld;  // one entry per hold

void release(CliSession* s) {
    std::lock_guard<std::mutex> lock(gHoldLock);
    gHeld.erase(std::find(gHeld.begin(), gHeld.end(), s));
    gHoldDone.notify_all();
}

void waitUnheld(CliSession* s) {
    std::unique_lock<std::mutex> lock(gHoldLock);
    // Returns only when no entry for s remains. CLI_TELNETD_DelSession calls this after the slot
    // is cleared, so no new hold can start while it waits.
    gHoldDone.wait(lock, [s] { return std::find(gHeld.begin(), gHeld.end(), s) == gHeld.end(); });
}

// Runs f on every active, logged-in session: collected and held under the
// session lock, written to outside it.
template <typename F>
void forLoggedIn(F&& f) {
    // Sessions are held before the session lock is dropped. A CLI_TELNETD_DelSession running in
    // between therefore waits in waitUnheld until f has finished with each of them.
    std::vector<CliSession*> targets;
    CLI_SESSION_Lock();
    for (auto& slot : gSlots) {
        CliSession* s = slot.load();
        // Only sessions whose channel is CHANNEL_ACTIVE are targeted. CLI_TELNETD_SessionCreate
        // sets that state only after the session is in the table.
        if (!s || !s->state || !s->state->channel || s->state->channel->state != CHANNEL_ACTIVE) continue;
        // An empty userName means no login has succeeded yet, or it was cleared on logout, so such
        // sessions get no broadcasts.
        if (!s->state->userName[0]) continue;
        targets.push_back(s);
    }
    {
        std::lock_guard<std::mutex> lock(gHoldLock);
        gHeld.insert(gHeld.end(), targets.begin(), targets.end());
    }
    CLI_SESSION_Unlock();
    for (CliSession* s : targets) {
        f(s);
        release(s);
    }
}

void waitConsoleKey() {
    unsigned char b;
    // Blocks for one byte on standard input. It retries only when a signal interrupts the read;
    // end of input or any other error returns at once.
    while (read(0, &b, 1) < 0 && errno == EINTR) {
    }
}

bool atColumnZero(CliSession* s) {
    int column = 0, row = 0;
    CLI_EXT_GetScreenCoord(s, &column, &row);
    return column == 0;
}

void newLineIfNeeded(CliSession* s) {
    if (!atColumnZero(s)) CLI_EXT_WriteStr(s, "\r\n");
}

// Reads one login line; CLI_ERR_LOGIN_NOLINE when no line came.
int readLoginLine(CliSession* s, char* out) {
    CliSessionState* st = s->state;
    int rc = CLI_EXT_ReadCmd(s, 0);
    if (rc == CLI_ERR_CLOSED || rc == CLI_ERR_IDLE || rc == CLI_ERR_LOGIN_NOLINE) return CLI_ERR_LOGIN_NOLINE;
    if (st->flags & SF_KILL) return CLI_ERR_LOGIN_NOLINE;
    // The copy is cut to CLI_USER_FIELD bytes, so out needs CLI_USER_FIELD + 1 bytes for the
    // terminator. The full length is still returned, which lets the caller refuse over-long input.
    int n = st->lineLength;
    if (n >= CLI_USER_FIELD) n = CLI_USER_FIELD;
    std::memcpy(out, st->line, static_cast<std::size_t>(n));
    out[n] = '\0';
    int len = st->lineLength;
    // The input buffer is wiped over its whole capacity, so a typed password does not stay in the
    // session's line.
    OPENSSL_cleanse(st->line, static_cast<std::size_t>(st->lineCapacity));
    st->lineLength = 0;
    st->cursor = 0;
    st->controlAt = 0;
    return len;
}

// The idle warning, or the logout after a second idle period; true to end.
bool idleStrikes(CliSession* s) {
    CliSessionState* st = s->state;
    int t = st->idleTimeout;
    // The minutes come from the configured exec timeout, not from the session's current
    // idleTimeout. For example, 600 s reads "10 minutes".
    int minutes = cliExecTimeout() / 60;
    // A timeout that comes after the warning logs out once twice the idle timeout has passed since
    // the last input. For a timeout t of 600 s, that is 1200 s. An earlier timeout repeats the
    // warning.
    if ((st->flags & SF_IDLE_WARNED) && Posix_GetSecs() - st->lastInputTime >= 2LL * t) {
        CLI_EXT_WriteStrLine(s, "Log out by the system.");
        if (st->sessionType == CLI_SESSION_CONSOLE) {
            std::memset(st->userName, 0, sizeof st->userName);
            waitConsoleKey();
        }
        return true;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "\r\nThis terminal has been idle for %d minutes.\r\n"
                  "It will be logged out if it remains idle for another %d minutes.\r\n",
                  minutes, minutes);
    CLI_EXT_WriteStr(s, text);
    st->flags |= SF_IDLE_WARNED;
    return false;
}

}  // namespace

int cliExecTimeout() {
    std::string v = host_factory_get(FACTORY_CLI_EXEC_TIMEOUT, "0");
    int seconds = std::atoi(v.c_str());
    // A positive factory value in seconds wins. With the default "0", or anything non-positive,
    // the value comes from cliCliTimeoutGet.
    return seconds > 0 ? seconds : cliCliTimeoutGet();
}

int CLI_TELNETD_TableInit() {
    for (auto& slot : gSlots) slot.store(nullptr);
    gTableReady.store(true);
    return 0;
}

void CLI_TELNETD_AddSession(CliSession* session) {
    if (!gTableReady.load() || !session) return;
    CLI_SESSION_Lock();
    for (auto& slot : gSlots) {
        // The session goes into the first empty slot. When all slots are taken it is left out of
        // the table, and so out of broadcasts and CLI_TELNETD_Kill.
        if (!slot.load()) {
            slot.store(session);
            break;
        }
    }
    CLI_SESSION_Unlock();
}

void CLI_TELNETD_DelSession(CliSession* session) {
    if (!session) return;
    // The channel is freed before the slot is cleared. waitUnheld comes last, so the session is
    // not torn down while another thread is still writing to it.
    if (session->state) releaseChannel(session->state->channel);
    CLI_SESSION_Lock();
    for (auto& slot : gSlots) {
        if (slot.load() == session) {
            slot.store(nullptr);
            break;
        }
    }
    CLI_SESSION_Unlock();
    waitUnheld(session);
}

CliSession* CLI_TELNETD_GetSession(int index) {
    if (!gTableReady.load() || index < 0 || index >= CLI_SESSION_SLOTS) return nullptr;
    return gSlots[static_cast<std::size_t>(index)].load();
}

TelnetChannel* CLI_TELNETD_GetChannelTable() { return gTelnetObject; }

TelnetChannel* CLI_TELNETD_NewChannel(int socket) {
    // The search starts at index 1, so this function never hands out entry 0. A null return means
    // every other entry is in use.
    for (int i = 1; i < CLI_SESSION_SLOTS; ++i) {
        TelnetChannel& ch = gTelnetObject[i];
        if (ch.inUse == 0) {
            ch.socket = socket;
            ch.inUse = 1;
            ch.state = CHANNEL_OPENING;
            return &ch;
        }
    }
    return nullptr;
}

int CLI_TELNETD_SessionCreate(TelnetChannel* channel, CliInitFn init, CliRecvFn recv, CliSendFn send, int type,
                              const char* name, CliSession** out) {
    if (!out) return CLI_ERR_MISSING_ARG;
    // The channel is marked in use before setup, so it cannot be handed out again in the meantime.
    // A failed setup frees it again.
    if (channel) {
        channel->inUse = 1;
        channel->state = CHANNEL_OPENING;
    }
    *out = nullptr;
    CliSessionSetup setup{channel, init, recv, send, type, name, cliExecTimeout()};
    CliSession* s = nullptr;
    int rc = CLI_DB_SessionSetup(setup, &s);
    if (rc) {
        releaseChannel(channel);
        return rc;
    }
    if (channel) channel->session = s;
    CLI_TELNETD_AddSession(s);
    // The channel becomes active only after the session is in the table, so broadcasts never reach
    // a session that is still half set up.
    if (channel) channel->state = CHANNEL_ACTIVE;
    sinkAdd(s);
    *out = s;
    return 0;
}

int CLI_TASK_Cleanup(CliSession* session) {
    if (!session) return CLI_ERR_MISSING_ARG;
    // The log sink goes first so log output stops before the session leaves the table. Teardown of
    // the session data comes last, after every writer has let go.
    sinkRemove(session);
    CLI_TELNETD_DelSession(session);
    return CLI_DB_SessionTeardown(session);
}

int CLI_TELNETD_SessionDestroy(CliSession* session) {
    if (!session) return 0;
    // The kill flag is read before cleanup, because the state is torn down afterwards. A return of
    // 1 means the session ended through CLI_TELNETD_Kill or a command that set SF_KILL.
    int killed = (session->state && (session->state->flags & SF_KILL)) ? 1 : 0;
    CLI_TASK_Cleanup(session);
    return killed;
}

int CLI_TELNETD_CreateSession(TelnetChannel* channel, CliInitFn init, CliRecvFn recv, CliSendFn send, int type,
                              const char* name) {
    CliSession* s = nullptr;
    // A failed create returns 0, the same as a session that ended without being killed.
    if (CLI_TELNETD_SessionCreate(channel, init, recv, send, type, name, &s) != 0) return 0;
    CLI_TASK_Readline(s);
    return CLI_TELNETD_SessionDestroy(s);
}

void CLI_TELNETD_Kill() {
    CLI_SESSION_Lock();
    for (auto& slot : gSlots) {
        CliSession* s = slot.load();
        if (!s || !s->state) continue;
        TelnetChannel* ch = s->state->channel;
        if (ch == &mConsoleSession) {
            // Closing descriptor 0 ends the console's blocking reads, and the kill flag set below
            // then stops its loops.
            close(0);
        } else if (ch) {
            // The connection's own thread closes the socket when its session
            // has ended; here it is only shut down.
            shutdown(ch->socket, SHUT_RDWR);
        }
        s->state->flags |= SF_KILL;
    }
    CLI_SESSION_Unlock();
    // Clears the main loop flag only after every tabled session has been flagged and its input
    // cut.
    gMainLoop.store(0);
}

int CLI_TELNETD_Broadcast(CliSession* sender, const char* text) {
    // Terminal controls in the text are shown escaped, never sent.
    std::string body = printable_text(text ? text : "");
    std::string header;
    if (sender && sender->state) header = std::string("Broadcast message from ") + sender->state->userName + ":";
    forLoggedIn([&](CliSession* s) {
        // A receiver with a partly typed line first moves to a new line. The sender never does,
        // since it has just entered the command.
        if (s->state->lineLength > 0 && s != sender) CLI_EXT_PutStr(s, "\r\n");
        if (sender) {
            // Other receivers get an extra blank line before the header naming the sender. Without
            // a sender, only the body is shown.
            if (s != sender) CLI_EXT_PutStr(s, "\r\n");
            CLI_EXT_PutStrLine(s, header.c_str());
        }
        CLI_EXT_PutStrLine(s, body.c_str());
    });
    return 0;
}

int cli_broadcast(CliSession* from, const char* text) {
    if (!text) return 0;
    forLoggedIn([&](CliSession* s) {
        if (s->state->lineLength > 0 && s != from) CLI_EXT_PutStr(s, "\r\n");
        // Unlike CLI_TELNETD_Broadcast, the text is written as given, with no header and no
        // escaping of control bytes.
        CLI_EXT_PutStr(s, text);
    });
    return 0;
}

// ---------------------------------------------------------------- session loop

int CLI_UTIL_SecuredAccess(CliSession* s, char* user, char* password) {
    CliSessionState* st = s->state;
    CLI_EXT_LocalEcho(s, 1);
    CLI_EXT_WriteStr(s, "Username:");
    int n = readLoginLine(s, user);
    if (n == CLI_ERR_LOGIN_NOLINE) return n;
    // An empty user name, or one that fills CLI_USER_FIELD or more (and so was cut by
    // readLoginLine), is refused without asking for a password.
    if (n == 0 || n >= CLI_USER_FIELD) return CLI_ERR_LOGIN_REFUSED;
    CLI_EXT_WriteStr(s, "Password:");
    // Echo is off only while the password is read, and is turned back on before any return.
    CLI_EXT_LocalEcho(s, 0);
    n = readLoginLine(s, password);
    CLI_EXT_LocalEcho(s, 1);
    if (n == CLI_ERR_LOGIN_NOLINE) return n;
    if (n >= CLI_USER_FIELD) return CLI_ERR_LOGIN_REFUSED;
    // An empty password never logs in over telnet.
    if (n == 0 && st->sessionType == CLI_SESSION_TELNET) return CLI_ERR_LOGIN_REFUSED;
    std::uint32_t access = 0;
    int ok = CLI_USER_ValidateUser(s, user, password, &access);
    // The password buffer is wiped whether validation succeeded or not.
    OPENSSL_cleanse(password, CLI_USER_FIELD);
    if (!ok) return CLI_ERR_LOGIN_REFUSED;
    s->access = access;
    std::memset(st->userName, 0, sizeof st->userName);
    // userName was zeroed first, so the copy stays terminated as long as userName is larger than
    // CLI_NAME_SIZE.
    std::strncpy(st->userName, user, CLI_NAME_SIZE);
    return 0;
}

int CLI_TASK_Readline(CliSession* s) {
    CliSessionState* st = s->state;
    int t = st->idleTimeout;
    st->idleTimeout = std::min(t, 30);
    char user[CLI_USER_FIELD + 1] = {};
    char password[CLI_USER_FIELD + 1] = {};
    std::memset(st->userName, 0, sizeof st->userName);
    s->loginSec = Posix_GetSecs();
    std::int64_t start = s->loginSec;
    CLI_EXT_WriteStr(s, "\r\n");
    CLI_CMD_Clear(s);
    qelCliPrintLogo(s);
    for (int attempt = 1;;) {
        if (st->flags & SF_KILL) return 0;
        usleep(20000);
        int rc = CLI_UTIL_SecuredAccess(s, user, password);
        if (rc == 0) {
            s->loginSec = Posix_GetSecs();
            CLI_EXT_WriteStr(s, "\r\n");
            break;
        }
        if (rc == CLI_ERR_LOGIN_REFUSED) {
            // The 30 s window counts from the banner, not from each attempt. A refusal after that
            // ends the session at once.
            bool inTime = Posix_GetSecs() - start < 30;
            // A refusal is answered late, as login(1) does, so that guessing
            // costs time.
            usleep(static_cast<useconds_t>(refusalDelayMs()) * 1000);
            newLineIfNeeded(s);
            if (inTime) {
                CLI_EXT_WriteStrLine(s, "User name or password invalid!");
                CLI_EXT_WriteStr(s, "\r\n");
                // attempt starts at 1, so the first two refusals go on and the third one ends the
                // session.
                if (attempt++ >= 3) return 0;
                continue;
            }
            CLI_EXT_WriteStrLine(s, "Console exit, please retry to log on!");
            return 0;
        }
        if (rc == CLI_ERR_LOGIN_NOLINE) {
            // A missing line ends a telnet session silently. The console shows a message, clears
            // the user, and waits for a key before returning.
            if (st->sessionType != CLI_SESSION_CONSOLE || (st->flags & SF_KILL)) return 0;
            newLineIfNeeded(s);
            CLI_EXT_WriteStrLine(s, "Console exit, please retry to log on!");
            std::memset(st->userName, 0, sizeof st->userName);
            waitConsoleKey();
            return 0;
        }
    }
    st->idleTimeout = t;
    CLI_EXT_LocalEcho(s, 1);
    return CLI_TASK_LineEval(s);
}

int CLI_TASK_LineEval(CliSession* s) {
    CliSessionState* st = s->state;
    CLI_TASK_PrintPrompt(s);
    for (;;) {
        if (st->flags & SF_KILL) return 0;
        st->executingNode = nullptr;
        // The timeout is re-read before each line, so a change to the exec timeout applies from
        // the next prompt on.
        st->idleTimeout = cliExecTimeout();
        st->flags &= ~(SF_OUTPUT_ABORTED | SF_REBUILD_PROMPT);
        int rc = CLI_EXT_ReadCmd(s, 1);
        st->flags &= ~SF_KEEP_LINE;
        // Help was shown while typing, and the line stays for editing, so no new prompt is
        // printed.
        if (rc == CLI_HELP_SHOWN) {
            st->flags |= SF_KEEP_LINE;
            continue;
        }
        if (rc == CLI_ERR_CLOSED) return 0;
        if (rc == CLI_ERR_IDLE) {
            if (idleStrikes(s)) return 0;
            continue;
        }
        bool ctrlZ = rc == CLI_CTRL_Z;
        int result = rc;
        // Only a non-empty line is processed. An empty line keeps the read result, so for example
        // an empty line ended by Ctrl-Z stays CLI_CTRL_Z.
        if (st->lineLength > 0) result = CLI_DB_Process_CLI(s);
        bool logout = false;
        switch (result) {
        case 0:
        case CLI_ENTER:
        case CLI_CTRL_Z:  // an empty line ended by Ctrl-Z only leaves the modes
        case CLI_LINE_DONE:
        case CLI_ERR_SILENT:
        case CLI_ERR_EMPTY:
            break;
        case CLI_HELP_SHOWN:
            st->flags |= SF_KEEP_LINE;
            break;
        case CLI_LOGOUT:
            logout = true;
            break;
        default:
            // A failed receive has ended the session; nothing was typed to run.
            if (!(st->flags & SF_KILL)) CLI_DB_ReportError(s, result);
            break;
        }
        // Ctrl-Z leaves the modes after any command on the line has run.
        if (ctrlZ) CLI_DB_Exit(s, 1);
        // A session ended by its command (the console handed to the SDK
        // shell) shows no further prompt.
        if (st->flags & SF_KILL) return 0;
        if (!(st->flags & SF_KEEP_LINE)) CLI_TASK_PrintPrompt(s);
        // A logout still prints the prompt before returning.
        if (logout) return 0;
    }
}

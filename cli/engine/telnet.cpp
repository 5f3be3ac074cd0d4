// The telnet server: the listener, one thread per connection, and the telnet
// protocol of a session (RFC 854, options by the Q method of RFC 1143,
// terminal type and window size).
#include <arpa/telnet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"

namespace {

constexpr std::uint8_t kData = 2;
constexpr int kSbRoom = 40;
constexpr int kLoginCapSeconds = 30;

struct OptionRow {
    std::uint8_t option;
    std::uint8_t first;  // command sent first, 0 none
    std::int8_t want;
};
constexpr OptionRow gTelnetOptionTable[] = {
    {TELOPT_ECHO, TELNET_WONT, 1},
    {TELOPT_SGA, 0, 1},
    {TELOPT_TTYPE, TELNET_DO, 1},
    {TELOPT_NAWS, TELNET_DO, 1},
    {TELOPT_LFLOW, 0, 0},
    {TELOPT_LINEMODE, TELNET_WILL, 0},
    {TELOPT_STATUS, 0, 0},
};

// The protocol's own command bytes, as the system headers name them.
static_assert(TELNET_IAC == IAC && TELNET_DONT == DONT && TELNET_DO == DO && TELNET_WONT == WONT &&
              TELNET_WILL == WILL && TELNET_SB == SB && TELNET_GA == GA && TELNET_NOP == NOP &&
              TELNET_SE == SE);

int socketOf(CliSession* s) {
    TelnetChannel* ch = s->state ? s->state->channel : nullptr;
    return ch ? ch->socket : s->socket;
}

int writeRaw(CliSession* s, const std::uint8_t* bytes, int length) {
    return Posix_SocketWrite(socketOf(s), bytes, length) == 0 ? 0 : CLI_ERR_ACCESS;
}

void endSubnegotiation(CliSession* s) {
    CliSessionState* st = s->state;
    TelnetReceive& t = st->telnet;
    int n = t.sbLength;
    if (t.sbOption == TELOPT_TTYPE && n >= 1) {
        // The IS code, then the terminal name.
        int len = std::min(n - 1, CLI_NAME_SIZE);
        std::memset(st->sessionName, 0, sizeof st->sessionName);
        for (int i = 0; i < len; ++i) {
            char c = static_cast<char>(t.sbBuffer[1 + i]);
            st->sessionName[i] = (c >= 32 && c < 127) ? c : '?';
        }
    } else if (t.sbOption == TELOPT_NAWS && n >= 4) {
        int width = get_be16(t.sbBuffer);
        int height = get_be16(t.sbBuffer + 2);
        if (width > 0) CLI_EXT_SetWidth(s, width);
        if (height > 0) CLI_EXT_SetHeight(s, height);
    }
    t.sbLength = -1;
    t.sbOption = 0;
}

// The session's own output is held (TCP_CORK) from the key it reads until it
// waits for input again: an answer, its echo and its prompt leave in whole
// segments, and with TCP_NODELAY none of them waits for the peer's ACK.
void holdOutput(int sock, TelnetReceive& t, bool on) {
    if (t.outputHeld == on) return;
    int v = on ? 1 : 0;
    ::setsockopt(sock, IPPROTO_TCP, TCP_CORK, &v, sizeof v);
    t.outputHeld = on;
}

// Ends a connection without losing what was sent last: closing a socket that
// still holds unread input (the LF of a CR LF) would reset the connection and
// drop the output in flight.
void closeConnection(int sock) {
    shutdown(sock, SHUT_WR);
    char drain[256];
    for (int i = 0; i < 64 && Posix_SocketDataAvailable(sock, 1) == 0; ++i)
        if (recv(sock, drain, sizeof drain, 0) <= 0) break;
    close(sock);
}

}  // namespace

// Thread of the listener; in tests the console is left alone.
std::atomic<bool> gCliConsoleEnabled{true};

TelnetOption* CLI_TELNET_AddOption(CliSession* s, int option, int want) {
    TelnetOption* free = nullptr;
    for (TelnetOption& o : s->state->telnetOptions) {
        if (o.option == option && option != 0) return &o;
        if (!free && o.option == 0) free = &o;
    }
    if (!free) return nullptr;
    *free = TelnetOption{static_cast<std::uint8_t>(option), static_cast<std::int8_t>(want), 0, TOPT_INVALID, TQ_EMPTY};
    return free;
}

TelnetOption* CLI_TELNET_FindOption(CliSession* s, int option) {
    for (TelnetOption& o : s->state->telnetOptions)
        if (o.option == option && option != 0) return &o;
    return CLI_TELNET_AddOption(s, option, 0);
}

int CLI_TELNET_Handshake(CliSession* s, int option, int command) {
    if (command == 0) return 0;
    std::uint8_t bytes[3] = {TELNET_IAC, static_cast<std::uint8_t>(command), static_cast<std::uint8_t>(option)};
    return writeRaw(s, bytes, 3);
}

int CLI_TELNET_StateChange(CliSession* s, int option, int command) {
    TelnetOption* r = CLI_TELNET_FindOption(s, option);
    if (!r) return 0;
    if (r->count >= 33) return 0;
    ++r->count;
    bool positive = command == TELNET_WILL || command == TELNET_DO;
    bool fromPeer = command == TELNET_WILL || command == TELNET_WONT;
    int yes = fromPeer ? TELNET_DO : TELNET_WILL;
    int no = fromPeer ? TELNET_DONT : TELNET_WONT;
    if (command == TELNET_WILL && (option == TELOPT_TTYPE || option == TELOPT_STATUS)) {
        std::uint8_t send[6] = {TELNET_IAC, TELNET_SB, static_cast<std::uint8_t>(option), TELQUAL_SEND, TELNET_IAC, TELNET_SE};
        writeRaw(s, send, 6);
    }
    if (positive) {
        switch (r->state) {
        case TOPT_INVALID:
        case TOPT_NO:
            if (r->want == 1) {
                r->state = TOPT_YES;
                return yes;
            }
            return no;
        case TOPT_WANTNO:
            r->state = r->queue == TQ_EMPTY ? TOPT_NO : TOPT_YES;
            r->queue = TQ_EMPTY;
            return 0;
        case TOPT_WANTYES:
            if (r->queue == TQ_EMPTY) {
                r->state = TOPT_YES;
                return 0;
            }
            r->state = TOPT_WANTNO;
            r->queue = TQ_EMPTY;
            return no;
        default:
            return 0;
        }
    }
    switch (r->state) {
    case TOPT_YES:
        r->state = TOPT_NO;
        return no;
    case TOPT_WANTNO:
        if (r->queue == TQ_EMPTY) {
            r->state = TOPT_NO;
            return 0;
        }
        r->state = TOPT_WANTYES;
        r->queue = TQ_EMPTY;
        return yes;
    case TOPT_WANTYES:
        r->state = TOPT_NO;
        r->queue = TQ_EMPTY;
        return 0;
    default:
        return 0;
    }
}

int CLI_TELNET_Process(CliSession* s, std::uint8_t b) {
    TelnetReceive& t = s->state->telnet;
    switch (t.parserState) {
    case kData:
        if (b != TELNET_IAC) return 1;
        t.parserState = TELNET_IAC;
        return 0;
    case TELNET_IAC:
        if (b == TELNET_SE) {
            if (t.sbLength >= 0) endSubnegotiation(s);
            t.parserState = kData;
        } else if (b == TELNET_SB) {
            t.parserState = TELNET_SB;
        } else if (b >= TELNET_WILL && b <= TELNET_DONT) {
            t.parserState = b;
        } else if (b == TELNET_IAC && t.sbLength >= 0) {
            // A doubled 255 inside a sub-negotiation is one data byte of it.
            if (t.sbLength < kSbRoom) t.sbBuffer[t.sbLength++] = b;
            t.parserState = TELNET_SB;
        } else {
            // A one-byte command: the next byte is data again.
            t.parserState = kData;
        }
        return 0;
    case TELNET_SB:
        if (b == TELNET_IAC) {
            t.parserState = TELNET_IAC;
        } else if (t.sbLength < 0) {
            t.sbOption = b;
            t.sbLength = 0;
        } else if (t.sbLength < kSbRoom) {
            t.sbBuffer[t.sbLength++] = b;
        }
        return 0;
    case TELNET_WILL:
    case TELNET_WONT:
    case TELNET_DO:
    case TELNET_DONT: {
        int command = t.parserState;
        t.parserState = kData;
        if (CLI_TELNET_FindOption(s, b)) {
            int answer = CLI_TELNET_StateChange(s, b, command);
            if (answer) CLI_TELNET_Handshake(s, b, answer);
        }
        return 0;
    }
    default:
        t.parserState = kData;
        return 0;
    }
}

int CLI_TELNET_Init(CliSession* s) {
    CliSessionState* st = s->state;
    st->telnet.sbOption = 0;
    st->telnet.parserState = kData;
    st->sessionType = CLI_SESSION_TELNET;
    st->send = CLI_TELNET_Send;
    st->recv = CLI_TELNET_Recv;
    st->telnet.sbLength = -1;
    st->telnet.outputHeld = false;
    int one = 1;
    ::setsockopt(socketOf(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::memset(st->telnetOptions, 0, sizeof st->telnetOptions);
    for (const OptionRow& row : gTelnetOptionTable) {
        TelnetOption* r = CLI_TELNET_AddOption(s, row.option, row.want);
        if (!r) break;
        if (row.first) CLI_TELNET_Handshake(s, row.option, row.first);
        if (row.want == 1 && (r->state == TOPT_INVALID || r->state == TOPT_NO)) {
            r->state = TOPT_WANTYES;
            CLI_TELNET_Handshake(s, row.option, TELNET_WILL);
        }
    }
    return 0;
}

int CLI_TELNET_Send(CliSession* s, const char* bytes, int length) {
    if (length <= 0) return 0;
    // A 255 in the data goes out doubled, as the protocol wants.
    const char* end = bytes + length;
    const char* p = bytes;
    while (p < end) {
        const char* ff = static_cast<const char*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        const char* stop = ff ? ff + 1 : end;
        if (Posix_SocketWrite(socketOf(s), p, static_cast<int>(stop - p)) != 0) return CLI_ERR_ACCESS;
        if (ff && Posix_SocketWrite(socketOf(s), ff, 1) != 0) return CLI_ERR_ACCESS;
        p = stop;
    }
    return 0;
}

int CLI_TELNET_Recv(CliSession* s, unsigned char* key) {
    using Clock = std::chrono::steady_clock;
    CliSessionState* st = s->state;
    int sock = socketOf(s);
    // Idle after the time-out and one more second without a key; protocol
    // bytes do not move the deadline, and before login the 30-second cap runs
    // from the session's start. One wait on the nearer deadline.
    auto deadline = Clock::now() + std::chrono::seconds(st->idleTimeout + 1LL);
    for (;;) {
        auto until = deadline;
        if (!st->userName[0]) {
            long long capLeft = kLoginCapSeconds - (static_cast<long long>(Posix_GetSecs()) - s->loginSec);
            if (capLeft <= 0) return CLI_ERR_IDLE;
            until = std::min(until, Clock::now() + std::chrono::seconds(capLeft));
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{sock, POLLIN, 0};
        int rc = 0;
        if (left > 0 && st->telnet.outputHeld && (rc = ::poll(&p, 1, 0)) == 0) {
            // No more input yet: what was written leaves now.
            holdOutput(sock, st->telnet, false);
        }
        if (left > 0 && rc == 0) rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return CLI_ERR_RECV;
        if (rc == 0) {
            // The login cap is checked at the top of the loop.
            if (Clock::now() < deadline) continue;
            // A logged-in session follows a changed idle setting from now on.
            if (st->userName[0]) {
                int now = cliExecTimeout();
                if (now != st->idleTimeout) {
                    st->idleTimeout = now;
                    deadline = Clock::now() + std::chrono::seconds(now + 1LL);
                    continue;
                }
            }
            return CLI_ERR_IDLE;
        }
        std::uint8_t b = 0;
        ssize_t n;
        do {
            n = recv(sock, &b, 1, 0);
        } while (n < 0 && errno == EINTR);
        if (n != 1) return CLI_ERR_CLOSED;
        st->lastInputTime = static_cast<std::int32_t>(Posix_GetSecs());
        if (CLI_TELNET_Process(s, b)) {
            holdOutput(sock, st->telnet, true);
            *key = b;
            return 0;
        }
        if (Clock::now() >= deadline) return CLI_ERR_IDLE;
    }
}

void* CLI_TELNET_StartSession(void* arg) {
    prctl(PR_SET_NAME, "CLI_TELNET_StartSession");
    auto* ch = static_cast<TelnetChannel*>(arg);
    int sock = ch->socket;
    CLI_TELNETD_CreateSession(ch, CLI_TELNET_Init, CLI_TELNET_Recv, CLI_TELNET_Send, CLI_SESSION_TELNET, "telnet");
    closeConnection(sock);
    return nullptr;
}

void* CLI_TELNETD(void*) {
    prctl(PR_SET_NAME, "CLI_TELNETD");
    if (CLI_TELNETD_TableInit() != 0) return nullptr;
    CLI_DB_InitTasks();
    if (gCliConsoleEnabled.load()) qel_console_cli();
    for (int i = 0; i < CLI_SESSION_SLOTS; ++i) {
        gTelnetObject[i].state = CHANNEL_CLOSED;
        gTelnetObject[i].inUse = 0;
        gTelnetObject[i].slot = i + 1;
    }
    int port = platform_options().telnet_port;
    SocketServer server{};
    if (SOCKET_OpenServer(&server, port) != 0) return nullptr;
    while (gMainLoop.load()) {
        int conn = -1;
        if (SOCKET_Accept(&server, &conn, port) != 0) {
            if (server.socket < 0) break;  // the server socket could not be reopened
            continue;
        }
        TelnetChannel* ch = CLI_TELNETD_NewChannel(conn);
        if (!ch) {
            static const char kFull[] = "Number of sessions have reached the upper limit!";
            Posix_SocketWrite(conn, kFull, static_cast<int>(sizeof kFull - 1));
            close(conn);
            continue;
        }
        if (Posix_CreateThread(CLI_TELNET_StartSession, "TELNETD", ch) != 0) {
            close(conn);
            ch->state = CHANNEL_CLOSED;
            ch->inUse = 0;
        }
    }
    if (server.socket >= 0) close(server.socket);
    CLI_DB_FreeTasks();
    return nullptr;
}

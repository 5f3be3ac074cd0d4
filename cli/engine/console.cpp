// The console: CLI sessions one after the other on standard input and
// output, its raw terminal and keys, the hand-over to the switch SDK shell,
// and the start of the CLI threads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "platform/switchsdk/shell.h"
#include "system/syslog.h"

namespace {

// Set once standard input has reached its end: no further console session.
std::atomic<bool> gConsoleEof{false};

// Waits for and reads one byte of standard input.
int read_byte(CliSession* s, unsigned char* b) {
    int rc = Posix_SocketDataAvailable(0, s->state->idleTimeout);
    if (rc == SOCKET_ERR_TIMEOUT) return CLI_ERR_IDLE;
    if (rc != 0) return CLI_ERR_RECV;
    ssize_t n;
    do {
        n = read(0, b, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        gConsoleEof.store(true);
        return CLI_ERR_CLOSED;
    }
    if (n < 0) return CLI_ERR_RECV;
    s->state->lastInputTime = static_cast<std::int32_t>(Posix_GetSecs());
    return 0;
}

void* qel_shell_thread(void*) {
    sh_process(-1, "BCM", 1);
    qel_console_cli();
    return nullptr;
}

}  // namespace

unsigned char CLI_CONSOLE_MapKey(unsigned char b, bool prefixed) {
    if (b == 10) return 13;
    if (!prefixed) return b;
    switch (b) {
    case 72: return 16;
    case 75: return 2;
    case 77: return 6;
    case 80: return 14;
    case 83: return 4;
    default: return b;
    }
}

int CLI_CONSOLE_RawMode(CliSession*) {
    termios t{};
    if (tcgetattr(0, &t) != 0) return 0;  // not a terminal: nothing to set
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_oflag = (t.c_oflag & ~static_cast<tcflag_t>(TABDLY)) | TAB0;
    tcsetattr(0, TCSANOW, &t);
    return 0;
}

int CLI_CONSOLE_Recv(CliSession* s, unsigned char* key) {
    unsigned char b = 0;
    int rc = read_byte(s, &b);
    if (rc) return rc;
    bool prefixed = false;
    if (b == 224) {
        rc = read_byte(s, &b);
        if (rc) return rc;
        prefixed = true;
    }
    *key = CLI_CONSOLE_MapKey(b, prefixed);
    return 0;
}

int CLI_CONSOLE_Send(CliSession*, const char* bytes, int length) {
    std::fflush(stdout);
    while (length > 0) {
        ssize_t n = write(1, bytes, static_cast<std::size_t>(length));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        bytes += n;
        length -= static_cast<int>(n);
    }
    return 0;
}

void* TELNETD_ConsoleSession(void*) {
    prctl(PR_SET_NAME, "TELNETD_ConsoleSession");
    while (gMainLoop.load() && !gConsoleEof.load()) {
        CliSession* s = nullptr;
        if (CLI_TELNETD_SessionCreate(&mConsoleSession, CLI_CONSOLE_RawMode, CLI_CONSOLE_Recv, CLI_CONSOLE_Send,
                                      CLI_SESSION_CONSOLE, "Console", &s) != 0) {
            // No memory for a session now: try again shortly.
            sleep(1);
            continue;
        }
        CLI_TASK_Readline(s);
        if (CLI_TELNETD_SessionDestroy(s) == 1) break;
    }
    return nullptr;
}

int qel_console_cli() {
    if (Posix_CreateThread(TELNETD_ConsoleSession, "CONSOLE", nullptr) != 0) {
        mConsoleSession.state = CHANNEL_CLOSED;
        mConsoleSession.inUse = 0;
        return 5;
    }
    return 0;
}

int qel_debug_shell() {
    if (Posix_CreateThread(qel_shell_thread, "shell", nullptr) != 0) {
        int e = errno;
        std::printf("Create thread shell error, %s(%d)!\r\n", std::strerror(e), e);
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

int cli_start() {
    qelSysConsoleAdminSet(1);
    if (Posix_CreateThread(CLI_TELNETD, "Telnetd", nullptr) != 0) return CLI_ERR_THREAD;
    return 0;
}

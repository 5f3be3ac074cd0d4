// Bytes from a telnet client: the receive state machine (commands, option
// negotiation, sub-negotiations), the line editor behind it and the lines it
// hands to the executor, in a logged-in session on the CLI tests' tree.
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "cli/engine/cli_session.h"
#include "cli/engine/harness.h"
#include "fuzz/fuzz_support.h"
#include "system/sysinfo.h"

namespace {

const std::uint8_t* gNext = nullptr;
const std::uint8_t* gEnd = nullptr;

// The client's bytes through the telnet machine; its end closes the session.
int fuzzRecv(CliSession* s, unsigned char* key) {
    while (gNext < gEnd) {
        std::uint8_t b = *gNext++;
        if (CLI_TELNET_Process(s, b)) {
            *key = b;
            return 0;
        }
    }
    return CLI_ERR_CLOSED;
}

// The session writes to one end of a socket pair; a thread drains the other.
int sessionSocket() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
    std::thread([peer = fds[1]] {
        char buf[4096];
        while (read(peer, buf, sizeof buf) > 0) {
        }
    }).detach();
    return fds[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int sock = [] {
        fuzz_root();
        qelSysHostnameSet("epon", 4);
        OCB_Init(nullptr);
        CLI_DB_SetRootNode(fixture::root());
        return sessionSocket();
    }();
    TelnetChannel channel{sock, 0, CHANNEL_CLOSED, 1, nullptr};
    CliSession* s = nullptr;
    if (CLI_TELNETD_SessionCreate(&channel, CLI_TELNET_Init, fuzzRecv, CLI_TELNET_Send, CLI_SESSION_TELNET,
                                  "telnet", &s) != 0 || !s)
        return 0;
    std::snprintf(s->state->userName, sizeof s->state->userName, "%s", "fuzzer");
    s->access = 15;
    fixture::record() = fixture::Record{};
    gNext = data;
    gEnd = data + size;
    CLI_TASK_LineEval(s);
    CLI_TASK_Cleanup(s);
    return 0;
}

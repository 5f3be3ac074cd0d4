// olt-sim: the OLT chip at the other end of the management channel.
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/server.h"

static sim::Server* g_server;

static void on_signal(int) {
    // Only the stop flag and a byte on the wake pipe: both async-signal-safe.
    if (g_server) g_server->stop();
}

// Where "ctl" finds the control socket without --control: QEL_SIM_CONTROL,
// or the one scripts/run makes under the checkout.
static const char* const kRunControl = "var/root/tmp/olt-sim.sock.ctl";

// olt-sim ctl [--control PATH] WORD...: one control line to a running
// olt-sim; prints its answer.
static int control_client(int argc, char** argv) {
    const char* env = std::getenv("QEL_SIM_CONTROL");
    std::string path = env && *env ? env : kRunControl;
    int i = 2;
    if (i + 1 < argc && std::strcmp(argv[i], "--control") == 0) {
        path = argv[i + 1];
        i += 2;
    }
    std::string line;
    for (; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
    if (line.empty()) {
        std::fprintf(stderr, "usage: olt-sim ctl [--control PATH] WORD...\n");
        return 2;
    }
    sockaddr_un a{};
    if (path.size() >= sizeof a.sun_path) {
        std::fprintf(stderr, "olt-sim ctl: control path too long: %s\n", path.c_str());
        return 2;
    }
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{5, 0};
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        std::fprintf(stderr, "olt-sim ctl: no olt-sim at %s: %s (its start prints the path; "
                             "--control PATH names another)\n",
                     path.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return 2;
    }
    line += '\n';
    std::string answer;
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
        char buf[4096];
        ssize_t n;
        while (answer.find('\n') == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0)
            answer.append(buf, std::size_t(n));
    }
    ::close(fd);
    if (answer.empty()) {
        std::fprintf(stderr, "olt-sim ctl: no answer from %s\n", path.c_str());
        return 2;
    }
    std::fputs(answer.c_str(), stdout);
    return answer.starts_with("ok") ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "ctl") == 0) return control_client(argc, argv);
    sim::SimOptions opts;
    std::string err;
    bool help = false;
    if (!sim::parse_options(argc, argv, opts, err, help)) {
        std::fprintf(stderr, "olt-sim: %s\n%s", err.c_str(), sim::usage_text("olt-sim").c_str());
        return 2;
    }
    if (help) {
        std::fputs(sim::usage_text("olt-sim").c_str(), stdout);
        return 0;
    }
    sim::Server server;
    if (!server.open(opts, err)) {
        std::fprintf(stderr, "olt-sim: %s\n", err.c_str());
        return 1;
    }
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a control client that left does not end the chip
    std::printf("olt-sim: link %s, control %s\n", opts.link.c_str(),
                opts.control.empty() ? "-" : opts.control.c_str());
    std::fflush(stdout);
    server.run();
    g_server = nullptr;
    return 0;
}

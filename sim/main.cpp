// olt-sim: the OLT chip at the other end of the management channel.
#include <csignal>
#include <cstdio>

#include "sim/server.h"

static sim::Server* g_server;

static void on_signal(int) {
    // Only the stop flag and a byte on the wake pipe: both async-signal-safe.
    if (g_server) g_server->stop();
}

int main(int argc, char** argv) {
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

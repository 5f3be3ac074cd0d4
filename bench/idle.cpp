// CPU time of an idle unit: qelolt against olt-sim with the chip registered
// and two telnet sessions logged in, over 60 s (QEL_IDLE_SECONDS), beside
// Debian's snmpd idling on loopback over the same seconds. Goal: qelolt below
// 0.2 % of one core.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_util.h"
#include "tests/support/net.h"

using namespace qeltest;

namespace {

// A telnet client that answers nothing and logs in.
struct TelnetClient {
    int fd = -1;
    std::string seen;

    // Reads into `seen` until it contains `text` or the time-out runs out; a poll that times out
    // or fails just loops back so the deadline check ends the wait, and a read of zero or less
    // (peer closed or error) returns false at once.
    bool wait_for(const std::string& text, int timeout_ms = 15000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (seen.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[1024];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, std::size_t(n));
        }
        // On a match all buffered text is dropped, including any bytes that arrived after the
        // match in the same read, so every later wait only matches output that arrives after it.
        seen.clear();
        return true;
    }
    // A short write counts as failure; there is no retry.
    bool send(const std::string& text) { return ::write(fd, text.data(), text.size()) == ssize_t(text.size()); }

    bool login(int port, const std::string& user, const std::string& password) {
        // Up to 150 connects 200 ms apart, about 30 s, while the unit's telnet listener comes up;
        // the loop stops as soon as `fd` is set, and a client that already has a socket skips it.
        for (int attempt = 0; attempt < 150 && fd < 0; ++attempt) {
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(std::uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                fd = s;
            } else {
                ::close(s);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        // The chain stops at the first failed step; login is taken as done once a "#" arrives
        // after the password.
        return fd >= 0 && wait_for("Username:") && send(user + "\r\n") && wait_for("Password:") &&
               send(password + "\r\n") && wait_for("#");
    }
    // Closes the socket only if a connect succeeded.
    ~TelnetClient() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

int main() {
    const char* env = std::getenv("QEL_IDLE_SECONDS");
    // An unset, non-numeric or non-positive QEL_IDLE_SECONDS falls back to 60: "0" or "abc" both
    // give 60.
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 60;
    bench::UnitRun unit;
    if (!unit.start({"--onus", "2"})) {
        std::fprintf(stderr, "%s\n", unit.error.c_str());
        return 1;
    }
    const std::string& root = unit.root;
    const int telnet = unit.telnet, snmp = unit.snmp;
    Background snmpd;
    TelnetClient a, b;
    if (!a.login(telnet, "admin", "vetch") || !b.login(telnet, "root", "tusk418")) {
        std::fprintf(stderr, "telnet login failed; qelolt's output:\n%s\n", unit.qel.output().c_str());
        return 1;
    }
    // The SNMP agent is the start-up's last step: once it answers, the unit is up.
    if (!wait_until([&] {
            // A short single-try get with no retries, repeated by wait_until for up to 30 s; an
            // answer is any non-empty output without "Timeout".
            std::string out = tool({"snmpget", "-v2c", "-c", "garnet", "-r0", "-t", "0.3",
                                    "udp:127.0.0.1:" + std::to_string(snmp), ".1.3.6.1.2.1.1.3.0"});
            return !out.empty() && out.find("Timeout") == std::string::npos;
        }, 30000))
        std::fprintf(stderr, "the SNMP agent does not answer; measuring anyway\n");

    // The reference snmpd gets its own free port so it does not clash with the unit's agent.
    const int dport = free_udp_port();
    host_write_file_atomic(root + "/snmpd-idle.conf", "rocommunity public 127.0.0.1\n", 0600);
    host_mkdirs(root + "/snmpd-persist");
    // Runs in the foreground so Background holds its pid; if it fails to start, its CPU is never
    // read and its line is not printed.
    bool have_snmpd = snmpd.start({"/usr/sbin/snmpd", "-f", "-Lf", root + "/snmpd.log", "-C", "-c",
                                   root + "/snmpd-idle.conf", "-I", "-smux", "udp:127.0.0.1:" + std::to_string(dport)},
                                  root + "/snmpd.out", {"SNMP_PERSISTENT_DIR=" + root + "/snmpd-persist", "MIBS="});

    // Settle, then measure both over the same seconds.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Both processes are sampled at the same two moments, so each difference covers the same
    // `seconds`.
    double q0 = bench::cpu_seconds(unit.qel.pid), s0 = have_snmpd ? bench::cpu_seconds(snmpd.pid) : 0;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double q1 = bench::cpu_seconds(unit.qel.pid), s1 = have_snmpd ? bench::cpu_seconds(snmpd.pid) : 0;

    // Share of one core is CPU seconds over wall seconds: 0.06 s over 60 s prints 0.100 %.
    auto report = [&](const char* who, double used) {
        std::printf("%-34s %8.3f s CPU over %d s = %6.3f %% of one core\n", who, used, seconds,
                    100.0 * used / seconds);
    };
    report("qelolt (chip up, 2 telnet sessions)", q1 - q0);
    if (have_snmpd) report("Debian snmpd idle on loopback", s1 - s0);
    // The test is strict: 0.12 s over 60 s is exactly 0.2 % and reports "NOT met".
    std::printf("goal: qelolt below 0.2 %% of one core: %s\n",
                100.0 * (q1 - q0) / seconds < 0.2 ? "met" : "NOT met");
    snmpd.stop();
    // The exit status is 0 whether or not the goal is met; only start-up and login failures return
    // 1.
    return 0;
}

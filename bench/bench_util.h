// What the benchmarks share: timing samples collected from several threads
// and their percentiles, a process's CPU time, and a unit run as scripts/run
// runs it (olt-sim and qelolt on a fresh root, the chip's image in place).
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/snmp/agent/harness.h"
#include "tests/support/build_dir.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double us_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The sample at `pct` percent of the sorted samples; 0 for none.
inline double percentile(const std::vector<double>& sorted, int pct) {
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * std::size_t(pct) / 100)];
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return percentile(v, 50);
}

// Runs body(t, samples) on `threads` threads, each adding its timings (us)
// to a vector of its own; returns the wall seconds and leaves every sample,
// sorted, in `us`.
template <class Body>
double timed_threads(int threads, std::vector<double>& us, Body body) {
    std::mutex mu;
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::vector<double> mine;
            body(t, mine);
            std::lock_guard lk(mu);
            us.insert(us.end(), mine.begin(), mine.end());
        });
    for (auto& th : pool) th.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(us.begin(), us.end());
    return secs;
}

// User plus system CPU time of a process, in seconds; -1 when unknown.
inline double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // Fields 3-13 precede utime (14) and stime (15).
    for (int i = 3; i <= 13 && rest >> field; ++i) {
    }
    rest >> utime >> stime;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// One line to a UNIX stream socket (olt-sim's control socket, the switch
// wire's ctl); the answer up to its first line end, "" when none came.
inline std::string unix_line(const std::string& path, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string msg = line + "\n";
        if (::write(fd, msg.data(), msg.size()) == ssize_t(msg.size())) {
            char buf[4096];
            ssize_t n;
            while (out.find('\n') == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0)
                out.append(buf, std::size_t(n));
        }
    }
    ::close(fd);
    return out;
}

// olt-sim and qelolt of this build on a fresh root, as scripts/run starts
// them: the chip's image written first (the start-up resets the chip, whose
// loader asks for it), telnet and SNMP on free loopback ports.
struct UnitRun {
    std::string bin = build_dir();
    std::string root, sock, ctl, error;
    int telnet = 0, snmp = 0;
    qeltest::Background sim, qel;
    std::vector<std::string> qel_env;  // extra environment of qelolt
    std::vector<std::string> qel_args;  // extra arguments of qelolt
    Clock::time_point qel_started{};   // when qelolt was spawned

    // Extra olt-sim arguments (--onus N, --onu-events); true once qelolt's
    // OLT start-up has printed its "OK".
    bool start(const std::vector<std::string>& sim_args) {
        root = qeltest::make_root();
        for (const char* d : {"/mnt", "/tmp", "/dev", "/broadcom", "/etc/qelolt", "/var/log"})
            host_mkdirs(root + d);
        sock = root + "/tmp/olt-sim.sock";
        ctl = sock + ".ctl";
        telnet = free_loopback_port(SOCK_STREAM);
        snmp = qeltest::free_udp_port();
        std::string out;
        if (host_run({bin + "/mkmif", "--size", "4096", "--mif", root + "/broadcom/oltchip_img_4.2.7.58.mif",
                      "--cfg", root + "/broadcom/qel_startup_cfg"},
                     &out) != 0) {
            error = "mkmif failed: " + out;
            return false;
        }
        std::vector<std::string> argv = {bin + "/olt-sim", "--link", "unix:" + sock, "--control", ctl,
                                         "--root", root};
        argv.insert(argv.end(), sim_args.begin(), sim_args.end());
        if (!sim.start(argv, root + "/olt-sim.log") ||
            !qeltest::wait_until([&] { return sim.output().find("olt-sim: link") != std::string::npos; })) {
            error = "olt-sim did not start";
            return false;
        }
        qel_started = Clock::now();
        std::vector<std::string> qel_argv = {bin + "/qelolt", "--sim", "--root", root, "--chip-link", "unix:" + sock,
                                             "--sim-control", ctl, "--telnet-port", std::to_string(telnet),
                                             "--snmp-port", std::to_string(snmp)};
        qel_argv.insert(qel_argv.end(), qel_args.begin(), qel_args.end());
        if (!qel.start(qel_argv, root + "/qelolt.log", qel_env) ||
            !qeltest::wait_until([&] { return qel.output().find("OK \r\n") != std::string::npos; }, 60000)) {
            error = "qelolt did not come up:\n" + qel.output();
            return false;
        }
        return true;
    }
    ~UnitRun() {
        qel.stop();
        sim.stop();
        std::string out;
        if (!root.empty()) host_run({"rm", "-rf", root}, &out);
    }
};

// net-snmp's tools and Debian's snmpd as the peers of the agent benchmarks.

// The number of values in a tool's output.
inline long snmp_count_values(const std::string& out) {
    long n = 0;
    for (std::size_t p = out.find(" = "); p != std::string::npos; p = out.find(" = ", p + 3)) ++n;
    return n;
}

inline std::vector<std::string> snmp_bulkwalk_argv(int port, const std::string& community, const char* oid) {
    return {"snmpbulkwalk", "-m", "", "-v2c", "-c", community, "-On", "-Cr25", "-r0", "-t", "10",
            "udp:127.0.0.1:" + std::to_string(port), oid};
}

// Debian's snmpd on a free loopback port, its files under dir, serving the
// lines 1..lines in nsExtendOutput2Table (none for 0); its port, 0 when it
// did not start.
inline int debian_snmpd_start(qeltest::Background& snmpd, const std::string& dir, int lines,
                              const std::string& more_conf = "") {
    int port = qeltest::free_udp_port();
    std::string conf = dir + "/snmpd-bench.conf";
    host_write_file_atomic(conf,
                           "rocommunity public 127.0.0.1\n" +
                               (lines > 0 ? "extend lines /usr/bin/seq 1 " + std::to_string(lines) + "\n" : "") +
                               more_conf,
                           0600);
    host_mkdirs(dir + "/snmpd-persist");
    if (!snmpd.start({"/usr/sbin/snmpd", "-f", "-Lf", dir + "/snmpd-bench.log", "-C", "-c", conf, "-I", "-smux",
                      "udp:127.0.0.1:" + std::to_string(port)},
                     dir + "/snmpd-bench.out", {"SNMP_PERSISTENT_DIR=" + dir + "/snmpd-persist", "MIBS="}))
        return 0;
    bool up = qeltest::wait_until([&] {
        std::string out = qeltest::tool({"snmpget", "-v2c", "-c", "public", "-r0", "-t", "0.3",
                                         "udp:127.0.0.1:" + std::to_string(port), ".1.3.6.1.2.1.1.3.0"});
        return !out.empty() && out.find("Timeout") == std::string::npos;
    });
    return up ? port : 0;
}

// A network namespace of the calling process's own, its loopback up (root
// only). Call it before any thread starts: the threads and programs started
// later live in it. False when it could not be made or its loopback stays
// down.
inline bool own_network_namespace() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    up = up && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    ::close(s);
    return up;
}

// In a namespace of the process's own: a veth pair (qnb0, qnb1), qnb0 on
// 10.0.0.1/8 with `entries` permanent IPv4 neighbours 10.1.x.y, added by one
// `ip -batch` (one `ip` per entry is far too slow). Permanent entries are not
// counted against the neighbour table's garbage-collection limits, whose
// settings belong to the host's first namespace. Empty on success, else what
// failed.
inline std::string neighbours_add(const std::string& dir, int entries) {
    std::string out;
    auto ip = [&](std::vector<std::string> args, int timeout_ms = 10000) {
        args.insert(args.begin(), "ip");
        out.clear();
        return host_run(args, &out, timeout_ms) == 0;
    };
    if (!ip({"link", "add", "qnb0", "type", "veth", "peer", "name", "qnb1"}) ||
        !ip({"addr", "add", "10.0.0.1/8", "dev", "qnb0"}) || !ip({"link", "set", "qnb0", "up"}) ||
        !ip({"link", "set", "qnb1", "up"}))
        return "veth set-up failed: " + out;
    std::string batch;
    char line[128];
    for (int i = 0; i < entries; ++i) {
        std::snprintf(line, sizeof line, "neigh replace 10.1.%d.%d lladdr 02:00:00:%02x:%02x:%02x nud permanent dev qnb0\n",
                      (i >> 8) & 255, i & 255, (i >> 16) & 255, (i >> 8) & 255, i & 255);
        batch += line;
    }
    const std::string file = dir + "/neighbours.batch";
    if (!host_write_file_atomic(file, batch, 0600)) return "cannot write " + file;
    if (!ip({"-batch", file}, 60000)) return "ip -batch failed: " + out;
    if (!ip({"-4", "neigh", "show", "dev", "qnb0"}, 20000)) return "ip neigh show failed: " + out;
    const long shown = std::count(out.begin(), out.end(), '\n');
    if (shown != entries) return "the neighbour table holds " + std::to_string(shown) + " entries";
    return {};
}

}  // namespace bench

// 256 ONUs (64 per PON port) from their register events to online: qelolt
// against olt-sim with prompt ONUs, the wall time from the events to the
// 256th online line, beside the floor computed in the same run: the chip
// requests and OAM exchanges on one ONU's path (counted at olt-sim) times
// their median round trips (measured here against an olt-sim in this
// process), times the 64 ONUs one PON's worker serves in turn. Then qelolt's
// CPU over 60 s (QEL_IDLE_SECONDS) with the 256 ONUs online. Goal: all 256
// online within 3 s.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chip/api_ids.h"
#include "chip/ess.h"
#include "onu/core/oam_record.h"
#include "onu_sim.h"
#include "tests/snmp/agent/harness.h"

using namespace qeltest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPons = 4, kPerPon = 64, kOnus = kPons * kPerPon;
constexpr int kSamples = 1000;
// Set requests of the default configuration push per ONU (UNIs, POTS):
// answered by the ONU but not waited for.
constexpr int kPushedPerOnu = 2;

double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 13 && rest >> field; ++i) {
    }
    rest >> utime >> stime;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// One control command to olt-sim's socket; its answer line.
std::string sim_cmd(const std::string& ctl, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", ctl.c_str());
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

unsigned long long field(const std::string& text, const std::string& key) {
    unsigned long long sum = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        sum += std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
    return sum;
}

int online_lines(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find(")online..."); at != std::string::npos;
         at = log.find(")online...", at + 1))
        ++n;
    return n;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Median chip request and ONU get round trips against an olt-sim in this
// process (ONU 1-1-1 online at LLID 0), in microseconds.
bool medians(double& chip_us, double& oam_us) {
    if (!bench_onu_sim()) return false;
    std::vector<double> chip, oam;
    for (int i = 0; i < kSamples; ++i) {
        std::array<std::uint8_t, 4> rec{};
        auto t0 = Clock::now();
        cs_ess_sdk_request_ex("olt_app_cfg_get", 0, 0, API_olt_app_cfg_get, 0, 4, rec.data());
        chip.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::uint8_t sn[38];
        std::uint32_t len = sizeof sn;
        t0 = Clock::now();
        if (qelOnuOamGetSend(0, 0, 0, 0, 0x0001, sn, &len) != ONU_RSP_OK) return false;
        oam.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    chip_us = median(chip);
    oam_us = median(oam);
    return true;
}

}  // namespace

int main() {
    const char* env = std::getenv("QEL_IDLE_SECONDS");
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 60;
    const std::string bin = QEL_BINARY_DIR;
    const std::string root = make_root();
    for (const char* d : {"/mnt", "/tmp", "/dev", "/broadcom", "/etc/qelolt", "/var/log"})
        host_mkdirs(root + d);
    const std::string sock = root + "/tmp/olt-sim.sock", ctl = sock + ".ctl";
    const int telnet = free_loopback_port(SOCK_STREAM), web = free_loopback_port(SOCK_STREAM);
    const int snmp = free_udp_port();

    Background sim, qel;
    if (!sim.start({bin + "/olt-sim", "--link", "unix:" + sock, "--control", ctl, "--onus",
                    std::to_string(kPerPon), "--root", root},
                   root + "/olt-sim.log") ||
        !wait_until([&] { return sim.output().find("olt-sim: link") != std::string::npos; })) {
        std::fprintf(stderr, "olt-sim did not start\n");
        return 1;
    }
    if (!qel.start({bin + "/qelolt", "--sim", "--root", root, "--chip-link", "unix:" + sock,
                    "--sim-control", ctl, "--telnet-port", std::to_string(telnet), "--snmp-port",
                    std::to_string(snmp), "--web-port", std::to_string(web)},
                   root + "/qelolt.log") ||
        !wait_until([&] { return qel.output().find("OK \r\n") != std::string::npos; }, 60000)) {
        std::fprintf(stderr, "qelolt did not come up:\n%s\n", qel.output().c_str());
        return 1;
    }
    const unsigned long long req0 = field(sim_cmd(ctl, "status"), " requests=");
    const std::string list0 = sim_cmd(ctl, "onu list");
    const auto t0 = Clock::now();
    for (int p = 0; p < kPons; ++p)
        for (int l = 0; l < kPerPon; ++l)
            sim_cmd(ctl, "onu link " + std::to_string(p) + " " + std::to_string(l) + " up");
    std::string log;
    const bool all = wait_until([&] {
        log = read_text(root + "/mnt/log.txt");
        return online_lines(log) >= kOnus;
    }, 120000);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const unsigned long long req1 = field(sim_cmd(ctl, "status"), " requests=");
    const std::string list1 = sim_cmd(ctl, "onu list");
    const double answers = double(field(list1, ",answers=") - field(list0, ",answers=")) / kOnus;
    const double requests = double(req1 - req0) / kOnus;

    double chip_us = 0, oam_us = 0;
    const bool measured = medians(chip_us, oam_us);
    // On one ONU's path: the OAM exchanges waited for (each one chip request
    // and the ONU's answer), and the chip requests that wait for the chip
    // alone (the pushed sets among them).
    const double waited = std::max(0.0, answers - kPushedPerOnu);
    const double chip_only = std::max(0.0, requests - waited);
    const double per_onu_s = (waited * oam_us + chip_only * chip_us) / 1e6;
    const double floor_s = per_onu_s * kPerPon;

    std::printf("ONUs online: %d of %d\n", online_lines(log), kOnus);
    std::printf("wall time, register events to the last online line: %8.3f s\n", wall);
    std::printf("floor: %.1f OAM exchanges x %.0f us + %.1f chip requests x %.0f us per ONU,\n"
                "       x %d ONUs per worker in turn:                  %8.3f s%s\n",
                waited, oam_us, chip_only, chip_us, kPerPon, floor_s,
                measured ? "" : " (medians not measured)");
    std::printf("goal: all %d online within 3 s: %s\n", kOnus, all && wall <= 3.0 ? "met" : "NOT met");

    const double q0 = cpu_seconds(qel.pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double q1 = cpu_seconds(qel.pid);
    std::printf("qelolt idle with %d ONUs online: %.3f s CPU over %d s = %.3f %% of one core\n",
                kOnus, q1 - q0, seconds, 100.0 * (q1 - q0) / seconds);
    qel.stop();
    sim.stop();
    std::string rm_out;
    host_run({"rm", "-rf", root}, &rm_out);
    return 0;
}

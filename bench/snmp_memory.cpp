// qelolt's resident memory with 256 ONUs online (64 per PON port) through
// olt-sim: idle, after one and after three bulk walks of the private branch
// (every table's cache loaded), and after the caches' age cap and the
// library's release pass (60 s) have gone by. Goal: within 36 MB after the
// walks and back there after the release.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench_util.h"

using namespace qeltest;

namespace {

constexpr int kPons = 4, kPerPon = 64, kOnus = kPons * kPerPon;
const char* kPrivate = ".1.3.6.1.4.1.47163.1.3";
// The longest cache timeout of a table, plus the library's release period.
constexpr int kReleaseWaitS = 60 + 60 + 5;

int online_lines(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find(")online..."); at != std::string::npos; at = log.find(")online...", at + 1)) ++n;
    return n;
}

double rss_mb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

}  // namespace

int main() {
    bench::UnitRun unit;
    if (!unit.start({"--onus", std::to_string(kPerPon)})) {
        std::fprintf(stderr, "%s\n", unit.error.c_str());
        return 1;
    }
    for (int p = 0; p < kPons; ++p)
        for (int l = 0; l < kPerPon; ++l)
            bench::unix_line(unit.ctl, "onu link " + std::to_string(p) + " " + std::to_string(l) + " up");
    std::string log;
    const bool all = wait_until([&] {
        log = read_text(unit.root + "/mnt/log.txt");
        return online_lines(log) >= kOnus;
    }, 120000);
    std::printf("ONUs online: %d of %d%s\n", online_lines(log), kOnus, all ? "" : " (not all)");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const pid_t pid = unit.qel.pid;
    std::printf("resident, idle:                         %6.1f MB\n", rss_mb(pid));
    for (int walk = 1; walk <= 3; ++walk) {
        const auto t0 = bench::Clock::now();
        const long values = bench::snmp_count_values(tool(bench::snmp_bulkwalk_argv(unit.snmp, "garnet", kPrivate)));
        const double s = std::chrono::duration<double>(bench::Clock::now() - t0).count();
        std::printf("resident after walk %d (%ld values, %.1f s): %6.1f MB\n", walk, values, s, rss_mb(pid));
    }
    std::this_thread::sleep_for(std::chrono::seconds(kReleaseWaitS));
    std::printf("resident %d s after the last walk:      %6.1f MB\n", kReleaseWaitS, rss_mb(pid));
    return all ? 0 : 1;
}

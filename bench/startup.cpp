// qelolt's start-up with 256 ONUs (64 per PON port) waiting at olt-sim,
// which register by themselves once the host lists the chip: from the
// process's spawn to the console's login prompt and to the 256th online
// line, median of five starts. The bring-up's own floor (from the ONUs'
// register events) is bench_onu_online's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"

using namespace qeltest;
using bench::Clock;

namespace {

constexpr int kPons = 4, kPerPon = 64, kOnus = kPons * kPerPon;
constexpr int kRuns = 5;

int online_lines(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find(")online..."); at != std::string::npos; at = log.find(")online...", at + 1)) ++n;
    return n;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main() {
    std::vector<double> prompt, first, all;
    for (int run = 0; run < kRuns; ++run) {
        bench::UnitRun unit;
        if (!unit.start({"--onus", std::to_string(kPerPon), "--onu-events"})) {
            std::fprintf(stderr, "%s\n", unit.error.c_str());
            return 1;
        }
        const Clock::time_point t0 = unit.qel_started;
        double t_prompt = -1, t_first = -1, t_all = -1;
        wait_until([&] {
            if (t_prompt < 0 && unit.qel.output().find("Username:") != std::string::npos) t_prompt = since(t0);
            const int n = online_lines(read_text(unit.root + "/mnt/log.txt"));
            if (t_first < 0 && n > 0) t_first = since(t0);
            if (n >= kOnus) t_all = since(t0);
            return t_prompt >= 0 && t_all >= 0;
        }, 60000);
        std::printf("start %d: login prompt %.3f s, first ONU online %.3f s, all %d online %.3f s\n", run + 1,
                    t_prompt, t_first, kOnus, t_all);
        if (t_prompt < 0 || t_all < 0) return 1;
        prompt.push_back(t_prompt);
        first.push_back(t_first);
        all.push_back(t_all);
    }
    std::printf("median of %d: login prompt %.3f s, first ONU online %.3f s, all %d online %.3f s\n", kRuns,
                bench::median(prompt), bench::median(first), kOnus, bench::median(all));
    return 0;
}

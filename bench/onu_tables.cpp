// What a walk of an ONU table costs: 256 ONUs of 4 UNIs online through
// olt-sim (as bench/onu_oam.cpp brings them up), the agent in this process.
// snmpbulkwalk rows/s of onuUniStatisticsTable and onuBaseManageTable beside
// the serial rate of qelOnuPortCurrentStatisticGet measured in the same run
// (goals: the counter walk at least half of it, onuBaseManageTable at least
// a quarter). Then 16 ONUs silent for the counters: the walk, request by
// request (snmpbulkget, 25 repetitions), at most one OAM time-out (4 s)
// longer than the answering one, no request over 6 s, and a second walk
// within 30 s as fast as the answering one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>

#include "bench/bench_util.h"
#include "onu/ctc/ctc.h"
#include "onu_sim.h"

using namespace qeltest;

namespace {

constexpr int kOnus = 256;
constexpr int kUnis = 4;
constexpr int kSilent = 16;
const char* kUniCounters = ".1.3.6.1.4.1.47163.1.3.4.12.2";
const char* kBase = ".1.3.6.1.4.1.47163.1.3.4.1";

InProcessAgent g_agent;
sim::Server* g_sim = nullptr;

struct Walk {
    double seconds = 0;       // without the tool's start
    double longest = 0;       // the longest request (request-by-request walks)
    long values = 0;
};

struct Figures {
    double tool_start = 0;
    double serial_per_s = 0;
    Walk counters, base, silent, silent_again;
} g;

double seconds_of(const std::vector<std::string>& argv, std::string* out = nullptr) {
    auto t0 = std::chrono::steady_clock::now();
    std::string o = tool(argv);
    if (out) *out = o;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Walk bulkwalk(const char* oid) {
    Walk w;
    std::string out;
    w.seconds = seconds_of(bench::snmp_bulkwalk_argv(g_agent.port, "garnet", oid), &out) - g.tool_start;
    w.values = bench::snmp_count_values(out);
    return w;
}

// The walk as snmpbulkget requests of 25 repetitions, each timed alone.
Walk stepwise(const char* oid) {
    Walk w;
    std::string at = oid;
    const std::string prefix = std::string(oid) + ".";
    static const std::regex line(R"(^(\.[0-9.]+) = )", std::regex::multiline);
    for (;;) {
        std::string out;
        const double s = seconds_of({"snmpbulkget", "-m", "", "-v2c", "-c", "garnet", "-On", "-Cr25", "-r0", "-t",
                                     "10", g_agent.addr(), at},
                                    &out) -
                         g.tool_start;
        w.seconds += s;
        w.longest = std::max(w.longest, s);
        std::string last;
        long own = 0;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
            const std::string o = (*it)[1];
            if (o.rfind(prefix, 0) != 0) break;
            last = o;
            ++own;
        }
        w.values += own;
        if (own < 25 || last.empty()) break;
        at = last;
    }
    return w;
}

// The ONUs of bench_onu_sim as the tables see them: bound online, 4 UNIs.
void onus_bound() {
    for (int n = 0; n < kOnus; ++n) {
        OnuCfgEntry& e = onuCfg[n / 64][n % 64];
        e.flags.fetch_or(std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT);
        e.linkStatus.fetch_or(std::uint32_t(kUnis) << ONU_LS_UNI_SHIFT);
    }
}

double serial_gets_per_s() {
    const auto t0 = std::chrono::steady_clock::now();
    int n = 0;
    for (int o = 0; o < kOnus; ++o)
        for (std::uint8_t u = 0; u < kUnis; ++u, ++n) {
            std::uint64_t counters[ONU_PORT_COUNTERS];
            qelOnuPortCurrentStatisticGet(0, std::uint8_t(o / 64), std::uint8_t(o % 64), u, counters);
        }
    return n / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(benchmark::State& state, const Walk& w, long columns, double goal_share) {
    for (auto _ : state) state.SetIterationTime(std::max(1e-6, w.seconds));
    const double rows = double(w.values) / double(columns);
    const double rate = rows / std::max(1e-6, w.seconds);
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = rate;
    state.counters["serial_gets_per_s"] = g.serial_per_s;
    if (goal_share > 0) state.counters["share_of_serial"] = rate / std::max(1e-6, g.serial_per_s);
    if (w.longest > 0) state.counters["longest_request_s"] = w.longest;
}

void BM_UniCounters_Bulkwalk(benchmark::State& s) { report(s, g.counters, 12, 0.5); }
void BM_BaseManage_Bulkwalk(benchmark::State& s) { report(s, g.base, 25, 0.25); }
void BM_UniCounters_16Silent_Stepwise(benchmark::State& s) {
    report(s, g.silent, 12, 0);
    s.counters["longer_than_answering_s"] = g.silent.seconds - g.counters.seconds;
}
void BM_UniCounters_16Silent_Again(benchmark::State& s) { report(s, g.silent_again, 12, 0); }

BENCHMARK(BM_UniCounters_Bulkwalk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BaseManage_Bulkwalk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_UniCounters_16Silent_Stepwise)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_UniCounters_16Silent_Again)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_sim = bench_onu_sim();
    if (!g_sim) {
        std::fprintf(stderr, "the ONUs did not come up\n");
        return 1;
    }
    onus_bound();
    if (!g_agent.start(test_conf(), false)) {
        std::fprintf(stderr, "the agent did not start\n");
        return 1;
    }
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
        best = std::min(best, seconds_of(bench::snmp_bulkwalk_argv(g_agent.port, "garnet", ".1.3.6.1.4.1.47163.1.3.98")));
    g.tool_start = best;
    g.serial_per_s = serial_gets_per_s();
    g.counters = bulkwalk(kUniCounters);
    g.base = bulkwalk(kBase);
    // Silent ONUs spread over the PONs; past the 10 s a reading serves.
    for (int n = 0; n < kSilent; ++n)
        g_sim->command("onu fault " + std::to_string(n % 4) + " " + std::to_string(n * 4) +
                       " ctc 0xC7 0x00B2 silent");
    std::this_thread::sleep_for(std::chrono::seconds(11));
    g.silent = stepwise(kUniCounters);
    g.silent_again = stepwise(kUniCounters);
    benchmark::RunSpecifiedBenchmarks();
    g_agent.stop();
    benchmark::Shutdown();
    return 0;
}

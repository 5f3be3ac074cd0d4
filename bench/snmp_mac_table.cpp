// Rows per second of an snmpbulkwalk over swPortMacAddressTable holding
// 8,000 learned entries (eight ports, four VLANs) in the agent of this
// process: the first walk after a load (cold) and the walks answered from
// the cache (warm), each with and without the tool's own start. In the same
// run Debian's snmpd walks a table of 8,000 rows of its own on loopback
// (nsExtendOutput2Table: the neighbour table of a network namespace needs
// root).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sdk.h"
#include "bench/bench_util.h"

using namespace qeltest;

namespace {

constexpr int kEntries = 8000;
const char* kMacTable = ".1.3.6.1.4.1.47163.1.3.2.3.4.1";
const char* kExtendLines = ".1.3.6.1.4.1.8072.1.3.2.4.1.2";

InProcessAgent g_agent;
Background g_snmpd;
int g_snmpd_port = 0;
double g_cold_seconds = 0;
double g_tool_start = 0;


double seconds_of(const std::vector<std::string>& argv, std::string* out = nullptr) {
    auto t0 = std::chrono::steady_clock::now();
    std::string o = tool(argv);
    if (out) *out = o;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The tool's own start: a walk of an empty branch, best of five.
double tool_start_seconds(int port, const std::string& community) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, seconds_of(bench::snmp_bulkwalk_argv(port, community, ".1.3.6.1.4.1.47163.1.3.98")));
    return best;
}

// 8,000 learned entries: ports 17-24, VLANs 1-4, distinct addresses.
void fill_mac_table() {
    soc_sim_reset(0);
    bcm_l2_age_timer_set(0, 3600);
    for (int i = 0; i < kEntries; ++i) {
        const bcm_mac_t mac = {0x02, 0x00, 0x00, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
        bcm_l2_addr_t a;
        bcm_l2_addr_t_init(&a, mac, bcm_vlan_t(1 + i % 4));
        a.port = 17 + (i / 4) % 8;
        bcm_l2_addr_add(0, &a);
    }
}

void rates(benchmark::State& state, long rows, double seconds) {
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
    if (seconds > 0) state.counters["rows_per_s_without_tool_start"] = double(rows) / seconds;
}

void warm(benchmark::State& state, int port, const std::string& community, const char* oid, long columns) {
    long rows = 0;
    double net = 0;
    for (auto _ : state) {
        std::string out;
        net += seconds_of(bench::snmp_bulkwalk_argv(port, community, oid), &out) - g_tool_start;
        long values = bench::snmp_count_values(out);
        if (values < kEntries * columns) {
            state.SkipWithError("walk came back short");
            return;
        }
        rows += values / columns;
    }
    rates(state, rows, net);
}

// The first walk, measured once in main() before the cache was loaded.
void BM_QelMacTable_Bulkwalk_Cold(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_cold_seconds);
    state.counters["rows_per_s"] = kEntries / g_cold_seconds;
    state.counters["rows_per_s_without_tool_start"] = kEntries / std::max(1e-6, g_cold_seconds - g_tool_start);
}
void BM_QelMacTable_Bulkwalk_Warm(benchmark::State& state) { warm(state, g_agent.port, "garnet", kMacTable, 3); }
void BM_DebianSnmpd_Bulkwalk_ExtendLines(benchmark::State& state) {
    if (g_snmpd_port == 0) {
        state.SkipWithError("snmpd did not start");
        return;
    }
    warm(state, g_snmpd_port, "public", kExtendLines, 1);
}

BENCHMARK(BM_QelMacTable_Bulkwalk_Cold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_QelMacTable_Bulkwalk_Warm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebianSnmpd_Bulkwalk_ExtendLines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fill_mac_table();
    if (!g_agent.start(test_conf() + "view qelepon included .1.3.6.1.4.1.47163.1.3.2\n")) {
        std::fprintf(stderr, "the agent did not start\n");
        return 1;
    }
    g_tool_start = tool_start_seconds(g_agent.port, "garnet");
    std::string out;
    g_cold_seconds = seconds_of(bench::snmp_bulkwalk_argv(g_agent.port, "garnet", kMacTable), &out);
    if (bench::snmp_count_values(out) < kEntries * 3) std::fprintf(stderr, "the cold walk came back short\n");
    g_snmpd_port = bench::debian_snmpd_start(g_snmpd, g_agent.root, kEntries);
    if (g_snmpd_port == 0) std::fprintf(stderr, "Debian snmpd did not start; its figure is skipped\n");
    benchmark::RunSpecifiedBenchmarks();
    g_snmpd.stop();
    g_agent.stop();
    benchmark::Shutdown();
    return 0;
}

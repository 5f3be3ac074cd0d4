// Rows per second of an snmpbulkwalk over swPortMacAddressTable holding
// 8,000 learned entries (eight ports, four VLANs) in the agent of this
// process: the first walk after a load (cold) and the walks answered from
// the cache (warm), each with and without the tool's own start. In the same
// run Debian's snmpd walks its ipNetToMediaTable over 8,000 neighbours of a
// network namespace this process makes for itself; without root, where no
// namespace can be made, it walks nsExtendOutput2Table of 8,000 lines
// instead. The snmpd figure carries qelolt's rates (cold and warm, without the
// tool's start) over its own.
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
const char* kIpNetToMedia = ".1.3.6.1.2.1.4.22";

InProcessAgent g_agent;
Background g_snmpd;
int g_snmpd_port = 0;
double g_cold_seconds = 0;
double g_tool_start = 0;
bool g_neighbours = false;   // snmpd serves the namespace's 8,000 neighbours
double g_qel_warm_rate = 0;  // rows/s of the warm walk, without the tool's start


// snmpd's walk of the neighbour table takes seconds; the tool is stopped
// after two minutes.
double seconds_of(const std::vector<std::string>& argv, std::string* out = nullptr) {
    auto t0 = std::chrono::steady_clock::now();
    std::string o;
    host_run(argv, &o, 120000);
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

// Rows/s without the tool's start.
double rates(benchmark::State& state, long rows, double seconds) {
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
    if (seconds <= 0) return 0;
    state.counters["rows_per_s_without_tool_start"] = double(rows) / seconds;
    return double(rows) / seconds;
}

double warm(benchmark::State& state, int port, const std::string& community, const char* oid, long columns) {
    long rows = 0;
    double net = 0;
    for (auto _ : state) {
        std::string out;
        net += seconds_of(bench::snmp_bulkwalk_argv(port, community, oid), &out) - g_tool_start;
        long values = bench::snmp_count_values(out);
        if (values < kEntries * columns) {
            state.SkipWithError("walk came back short");
            return 0;
        }
        rows += values / columns;
    }
    return rates(state, rows, net);
}

// The first walk, measured once in main() before the cache was loaded.
void BM_QelMacTable_Bulkwalk_Cold(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_cold_seconds);
    state.counters["rows_per_s"] = kEntries / g_cold_seconds;
    state.counters["rows_per_s_without_tool_start"] = kEntries / std::max(1e-6, g_cold_seconds - g_tool_start);
}
void BM_QelMacTable_Bulkwalk_Warm(benchmark::State& state) {
    g_qel_warm_rate = warm(state, g_agent.port, "garnet", kMacTable, 3);
}
// ipNetToMediaTable rows hold four values; an extend line one.
void BM_DebianSnmpd_Bulkwalk(benchmark::State& state) {
    if (g_snmpd_port == 0) {
        state.SkipWithError("snmpd did not start");
        return;
    }
    state.SetLabel(g_neighbours ? "ipNetToMediaTable" : "extend lines (no namespace)");
    double rate = g_neighbours ? warm(state, g_snmpd_port, "public", kIpNetToMedia, 4)
                               : warm(state, g_snmpd_port, "public", kExtendLines, 1);
    if (rate <= 0) return;
    if (g_qel_warm_rate > 0) state.counters["qelolt_warm_ratio"] = g_qel_warm_rate / rate;
    if (g_cold_seconds > g_tool_start)
        state.counters["qelolt_cold_ratio"] = kEntries / (g_cold_seconds - g_tool_start) / rate;
}

BENCHMARK(BM_QelMacTable_Bulkwalk_Cold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_QelMacTable_Bulkwalk_Warm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebianSnmpd_Bulkwalk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Before any thread: the agent's thread and snmpd join the namespace.
    const bool own_namespace = bench::own_network_namespace();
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
    if (own_namespace) {
        std::string error = bench::neighbours_add(g_agent.root, kEntries);
        g_neighbours = error.empty();
        if (!g_neighbours) std::fprintf(stderr, "no neighbour table (%s); snmpd walks extend lines\n", error.c_str());
    } else {
        std::fprintf(stderr, "no network namespace (not root?); snmpd walks extend lines\n");
    }
    g_snmpd_port = bench::debian_snmpd_start(g_snmpd, g_agent.root, g_neighbours ? 0 : kEntries);
    if (g_snmpd_port == 0) std::fprintf(stderr, "Debian snmpd did not start; its figure is skipped\n");
    benchmark::RunSpecifiedBenchmarks();
    g_snmpd.stop();
    g_agent.stop();
    benchmark::Shutdown();
    return 0;
}

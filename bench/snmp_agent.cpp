// Rows per second of an snmpbulkwalk over the tests' table module with 256
// rows in the agent of this process, and, in the same run, of Debian's snmpd
// walking a table of its own (nsExtendOutput2Table) on loopback: 256 lines,
// one value a row, as many rows and values as the one-column walk; and 1536
// lines, as many values and requests as the whole-table walk (256 rows of
// six values). Beside each rate the values per second, and the CPU the
// answering side spent per row and per value (the agent's thread here, the
// snmpd process there): on a shared machine the steadier figure.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "onu/core/tables.h"

using namespace qeltest;

namespace {

constexpr int kRows = 256;
const char* kTestTable = ".1.3.6.1.4.1.47163.1.3.99.1";
const char* kTestColumn = ".1.3.6.1.4.1.47163.1.3.99.1.1.2";
// nsExtendOutLine of the extend entries "lines" and "values".
const char* kExtendLines = ".1.3.6.1.4.1.8072.1.3.2.4.1.2.5.108.105.110.101.115";
const char* kExtendValues = ".1.3.6.1.4.1.8072.1.3.2.4.1.2.6.118.97.108.117.101.115";
constexpr int kValues = kRows * 6;   // the whole test table

InProcessAgent g_agent;
Background g_snmpd;
int g_snmpd_port = 0;

long count_values(const std::string& out) {
    long n = 0;
    for (std::size_t p = out.find(" = "); p != std::string::npos; p = out.find(" = ", p + 3)) ++n;
    return n;
}

std::vector<std::string> bulkwalk_argv(int port, const std::string& community, const char* oid) {
    return {"snmpbulkwalk", "-m", "", "-v2c", "-c", community, "-On", "-Cr25", "-r0", "-t", "5",
            "udp:127.0.0.1:" + std::to_string(port), oid};
}

// Seconds a walk of one request takes (the tool's own start-up), to report
// the rate of the walk itself beside the raw one.
double tool_start_seconds(int port, const std::string& community) {
    auto t0 = std::chrono::steady_clock::now();
    tool(bulkwalk_argv(port, community, ".1.3.6.1.4.1.47163.1.3.98"));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU seconds of the agent's thread in this process.
double agent_cpu_seconds() {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(g_agent.thread.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A walk of `rows` rows of `columns` values each. The tool's start is
// timed after every walk (untimed), and the rate without it is taken from
// the medians of both: the load of a shared machine moves them together.
void walk(benchmark::State& state, int port, const std::string& community, const char* oid, long rows_each,
          long columns, const std::function<double()>& server_cpu) {
    long rows = 0, values = 0;
    std::vector<double> walks, starts;
    double start_cpu = 0;
    const double cpu0 = server_cpu();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::string out = tool(bulkwalk_argv(port, community, oid));
        walks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        const double c0 = server_cpu();
        starts.push_back(tool_start_seconds(port, community));
        start_cpu += server_cpu() - c0;
        state.ResumeTiming();
        long got = count_values(out);
        if (got < rows_each * columns) {
            state.SkipWithError("walk came back short");
            return;
        }
        rows += got / columns;
        values += got;
    }
    const double cpu = server_cpu() - cpu0 - start_cpu;
    const double net = walks.empty() ? 0 : (median(walks) - median(starts)) * static_cast<double>(walks.size());
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["values_per_s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
    if (net > 0) {
        state.counters["rows_per_s_without_tool_start"] = static_cast<double>(rows) / net;
        state.counters["values_per_s_without_tool_start"] = static_cast<double>(values) / net;
    }
    if (rows > 0) {
        state.counters["server_cpu_us_per_row"] = cpu * 1e6 / static_cast<double>(rows);
        state.counters["server_cpu_us_per_value"] = cpu * 1e6 / static_cast<double>(values);
    }
}

void BM_QelTestTable_Bulkwalk_WholeTable(benchmark::State& state) {
    walk(state, g_agent.port, "garnet", kTestTable, kRows, 6, agent_cpu_seconds);
}
void BM_QelTestTable_Bulkwalk_OneColumn(benchmark::State& state) {
    walk(state, g_agent.port, "garnet", kTestColumn, kRows, 1, agent_cpu_seconds);
}
void snmpd_walk(benchmark::State& state, const char* oid, long rows) {
    if (g_snmpd_port == 0) {
        state.SkipWithError("snmpd did not start");
        return;
    }
    walk(state, g_snmpd_port, "public", oid, rows, 1, [] { return bench::cpu_seconds(g_snmpd.pid); });
}
void BM_DebianSnmpd_Bulkwalk_ExtendLines(benchmark::State& state) { snmpd_walk(state, kExtendLines, kRows); }
void BM_DebianSnmpd_Bulkwalk_ExtendLines_AsManyValuesAsTheWholeTable(benchmark::State& state) {
    snmpd_walk(state, kExtendValues, kValues);
}

// Two seconds of walks each: the medians need a few dozen.
BENCHMARK(BM_QelTestTable_Bulkwalk_WholeTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_QelTestTable_Bulkwalk_OneColumn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DebianSnmpd_Bulkwalk_ExtendLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DebianSnmpd_Bulkwalk_ExtendLines_AsManyValuesAsTheWholeTable)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    test_app_fill(kRows);
    qelOnuSemInit();   // as the start-up does: the ONU tables' loaders take its locks
    if (!g_agent.start(test_conf())) {
        std::fprintf(stderr, "the agent did not start\n");
        return 1;
    }
    g_snmpd_port = bench::debian_snmpd_start(g_snmpd, g_agent.root, kRows,
                                             "extend values /usr/bin/seq 1 " + std::to_string(kValues) + "\n");
    if (g_snmpd_port == 0) std::fprintf(stderr, "Debian snmpd did not start; its figure is skipped\n");
    // QEL_BENCH_SERVE=N: no benchmark; both agents answer for N seconds, to
    // be profiled or walked by hand.
    if (const char* serve = std::getenv("QEL_BENCH_SERVE")) {
        std::printf("agent udp:127.0.0.1:%d (garnet), snmpd udp:127.0.0.1:%d (public), pid %d\n", g_agent.port,
                    g_snmpd_port, static_cast<int>(::getpid()));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(std::atol(serve)));
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    g_snmpd.stop();
    g_agent.stop();
    benchmark::Shutdown();
    return 0;
}

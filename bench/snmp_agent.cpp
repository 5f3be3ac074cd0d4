// Rows per second of an snmpbulkwalk over the tests' table module with 256
// rows in the agent of this process, and, in the same run, of Debian's snmpd
// walking a table of its own (nsExtendOutput2Table) on loopback: 256 lines,
// one value a row, as many rows and values as the one-column walk; and 1536
// lines, as many values and requests as the whole-table walk (256 rows of
// six values). Beside each rate the values per second, and the CPU the
// answering side spent per row and per value (the agent's thread here, the
// snmpd process there): on a shared machine the steadier figure.
// The test table's walks also carry x_snmpd: snmpd's median walk time over
// theirs, snmpd walking as many values after each of their walks, so both
// see the same load (above 1: faster); and x_snmpd_cpu_per_value, snmpd's
// CPU per value over the agent's in those walks.
// The rates without the tool's start come from a process already started
// (this program with --walk) sending the same requests as snmpbulkwalk
// -Cr25, each walk timed from its first request to its last answer, the
// agent's walks and snmpd's in turns (x_snmpd_without_tool_start): a
// separately timed start subtracted, the difference of two noisy ~60 ms
// figures, came out near zero or negative for the short walks under load.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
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

// ---- walks from a started process ----

bool parse_oid(const char* s, oid* out, std::size_t* len) {
    std::size_t n = 0;
    for (const char* p = s; *p;) {
        if (*p == '.') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 10);
        if (end == p || n >= MAX_OID_LEN) return false;
        out[n++] = v;
        p = end;
    }
    *len = n;
    return n > 0;
}

// One walk of the subtree as snmpbulkwalk -Cr25 makes it: GETBULK requests
// of 25 repetitions from the last name answered, until a name leaves the
// subtree or an exception comes; the values in it, -1 on a failure.
long walk_once(void* session, const oid* root, std::size_t root_len) {
    oid cur[MAX_OID_LEN];
    std::size_t cur_len = root_len;
    std::memcpy(cur, root, root_len * sizeof(oid));
    long values = 0;
    for (;;) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
        pdu->non_repeaters = 0;
        pdu->max_repetitions = 25;
        snmp_add_null_var(pdu, cur, cur_len);
        netsnmp_pdu* resp = nullptr;
        if (snmp_sess_synch_response(session, pdu, &resp) != STAT_SUCCESS || resp == nullptr ||
            resp->errstat != SNMP_ERR_NOERROR) {
            if (resp) snmp_free_pdu(resp);
            return -1;
        }
        bool end = resp->variables == nullptr;
        for (netsnmp_variable_list* vb = resp->variables; vb && !end; vb = vb->next_variable) {
            if (vb->type == SNMP_ENDOFMIBVIEW || vb->type == SNMP_NOSUCHOBJECT || vb->type == SNMP_NOSUCHINSTANCE ||
                vb->name_length < root_len || std::memcmp(vb->name, root, root_len * sizeof(oid)) != 0) {
                end = true;
                break;
            }
            ++values;
            cur_len = vb->name_length;
            std::memcpy(cur, vb->name, cur_len * sizeof(oid));
        }
        snmp_free_pdu(resp);
        if (end) return values;
    }
}

struct Target {
    std::string community, peer;
    oid root[MAX_OID_LEN];
    std::size_t root_len = 0;
    void* session = nullptr;
};

// --walk N PORT COMMUNITY OID [PORT COMMUNITY OID]: N rounds, each a walk of
// every target in turn; a line "VALUES SECONDS" a walk, in that order.
int walker_main(int argc, char** argv) {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    std::vector<Target> targets((static_cast<std::size_t>(argc) - 3) / 3);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Target& t = targets[i];
        char** a = argv + 3 + 3 * i;
        if (!parse_oid(a[2], t.root, &t.root_len)) return 2;
        t.community = a[1];
        t.peer = std::string("udp:127.0.0.1:") + a[0];
        netsnmp_session s;
        snmp_sess_init(&s);
        s.version = SNMP_VERSION_2c;
        s.community = reinterpret_cast<u_char*>(t.community.data());
        s.community_len = t.community.size();
        s.peername = t.peer.data();
        s.retries = 0;
        s.timeout = 5 * 1000000L;
        t.session = snmp_sess_open(&s);
        if (t.session == nullptr) return 1;
    }
    for (long i = 0, n = std::atol(argv[2]); i < n; ++i) {
        for (Target& t : targets) {
            const auto t0 = std::chrono::steady_clock::now();
            const long values = walk_once(t.session, t.root, t.root_len);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%ld %.9f\n", values, seconds);
        }
    }
    for (Target& t : targets) snmp_sess_close(t.session);
    return 0;
}

// The median seconds of a target's walks from a started process, and the
// values of its fewest-valued one; 0 seconds on a failure.
struct StartedWalks {
    long values = 0;
    double seconds = 0;
};
struct WalkTarget {
    int port;
    std::string community;
    const char* oid;
};
// `walks` rounds of a walk of each target in turn, so that all see the same
// load; the result of each target.
std::vector<StartedWalks> started_walks(const std::vector<WalkTarget>& targets, int walks) {
    std::vector<StartedWalks> none(targets.size());
    const std::string self = self_exe();
    if (self.empty()) return none;
    std::vector<std::string> argv = {self, "--walk", std::to_string(walks)};
    for (const WalkTarget& t : targets) argv.insert(argv.end(), {std::to_string(t.port), t.community, t.oid});
    std::istringstream out(tool(argv));
    std::vector<std::vector<double>> seconds(targets.size());
    std::vector<long> values(targets.size(), -1);
    long v = 0;
    double t = 0;
    for (std::size_t k = 0; out >> v >> t; k = (k + 1) % targets.size()) {
        if (v < 0) return none;
        values[k] = values[k] < 0 ? v : std::min(values[k], v);
        seconds[k].push_back(t);
    }
    std::vector<StartedWalks> r(targets.size());
    for (std::size_t k = 0; k < targets.size(); ++k) {
        if (static_cast<int>(seconds[k].size()) != walks) return none;
        r[k] = {values[k], median(seconds[k])};
    }
    return r;
}

// A walk of `rows` rows of `columns` values each.
// The walk of snmpd with as many values, made after each of the agent's
// walks (untimed): the two compared under the same load.
struct Reference {
    const char* oid = nullptr;
    long values = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void walk(benchmark::State& state, int port, const std::string& community, const char* oid, long rows_each,
          long columns, const std::function<double()>& server_cpu, Reference ref = {}) {
    if (ref.oid && g_snmpd_port == 0) ref = {};
    long rows = 0, values = 0;
    std::vector<double> ours, theirs;
    double ref_cpu = 0, snmpd_cpu = 0;
    long ref_values = 0;
    const double cpu0 = server_cpu();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string out = tool(bulkwalk_argv(port, community, oid));
        ours.push_back(seconds_since(t0));
        long got = count_values(out);
        if (got < rows_each * columns) {
            state.SkipWithError("walk came back short");
            return;
        }
        rows += got / columns;
        values += got;
        if (ref.oid) {
            state.PauseTiming();
            const double c0 = server_cpu(), s0 = bench::cpu_seconds(g_snmpd.pid);
            const auto t1 = std::chrono::steady_clock::now();
            const long got_ref = count_values(tool(bulkwalk_argv(g_snmpd_port, "public", ref.oid)));
            if (got_ref < ref.values) {
                state.SkipWithError("snmpd's walk came back short");
                return;
            }
            theirs.push_back(seconds_since(t1));
            ref_cpu += server_cpu() - c0;
            snmpd_cpu += bench::cpu_seconds(g_snmpd.pid) - s0;
            ref_values += got_ref;
            state.ResumeTiming();
        }
    }
    const double cpu = server_cpu() - cpu0 - ref_cpu;
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["values_per_s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
    std::vector<WalkTarget> targets = {{port, community, oid}};
    if (ref.oid) targets.push_back({g_snmpd_port, "public", ref.oid});
    const std::vector<StartedWalks> started = started_walks(targets, 30);
    const StartedWalks net = started[0];
    if (net.seconds <= 0 || net.values < rows_each * columns) {
        state.SkipWithError("walk from a started process failed or came back short");
        return;
    }
    state.counters["rows_per_s_without_tool_start"] = static_cast<double>(net.values / columns) / net.seconds;
    state.counters["values_per_s_without_tool_start"] = static_cast<double>(net.values) / net.seconds;
    if (ref.oid) {
        // Above 1: faster than snmpd over as many values (medians).
        state.counters["x_snmpd"] = median(theirs) / median(ours);
        const StartedWalks snmpd = started[1];
        if (snmpd.seconds > 0 && snmpd.values >= ref.values)
            state.counters["x_snmpd_without_tool_start"] = snmpd.seconds / net.seconds;
    }
    if (rows > 0) {
        state.counters["server_cpu_us_per_row"] = cpu * 1e6 / static_cast<double>(rows);
        state.counters["server_cpu_us_per_value"] = cpu * 1e6 / static_cast<double>(values);
        // snmpd's CPU per value over the agent's, in the same walks' turns
        // (above 1: the agent spends less).
        if (ref_values > 0 && cpu > 0)
            state.counters["x_snmpd_cpu_per_value"] =
                (snmpd_cpu / static_cast<double>(ref_values)) / (cpu / static_cast<double>(values));
    }
}

void BM_QelTestTable_Bulkwalk_WholeTable(benchmark::State& state) {
    walk(state, g_agent.port, "garnet", kTestTable, kRows, 6, agent_cpu_seconds, {kExtendValues, kValues});
}
void BM_QelTestTable_Bulkwalk_OneColumn(benchmark::State& state) {
    walk(state, g_agent.port, "garnet", kTestColumn, kRows, 1, agent_cpu_seconds, {kExtendLines, kRows});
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

BENCHMARK(BM_QelTestTable_Bulkwalk_WholeTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_QelTestTable_Bulkwalk_OneColumn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DebianSnmpd_Bulkwalk_ExtendLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DebianSnmpd_Bulkwalk_ExtendLines_AsManyValuesAsTheWholeTable)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && (argc - 3) % 3 == 0 && std::strcmp(argv[1], "--walk") == 0) return walker_main(argc, argv);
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

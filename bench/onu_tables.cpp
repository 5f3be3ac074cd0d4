// What a walk of an ONU table costs: 256 ONUs of 4 UNIs online through
// olt-sim (as bench/onu_oam.cpp brings them up), the agent in this process.
// Bulk-walk rows/s of onuUniStatisticsTable and onuBaseManageTable beside
// the serial rate of qelOnuPortCurrentStatisticGet measured in the same run
// (goals: the counter walk at least half of it, onuBaseManageTable at least
// a quarter). Every walk is GETBULK requests of 25 repetitions from a
// session of this process, each timed alone (a tool's start would drown
// them). Then 16 ONUs silent for the counters: the walk at most one OAM
// time-out (4 s) longer than the answering one, no request over 6 s, and a
// second walk within 30 s as fast as the answering one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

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
    double seconds = 0;       // the requests' time in all
    double longest = 0;       // the longest request
    long values = 0;
};

struct Figures {
    double serial_per_s = 0;
    Walk counters, base, silent, silent_again;
} g;

std::vector<oid> oid_of(const char* text) {
    std::vector<oid> out;
    for (const char* p = text; *p;) {
        if (*p == '.') ++p;
        char* end = nullptr;
        out.push_back(oid(std::strtoul(p, &end, 10)));
        p = end;
    }
    return out;
}

// A walk of the table at `table` as GETBULK requests of 25 repetitions from
// a session of this process, each request timed alone.
Walk bulkwalk(const char* table) {
    Walk w;
    netsnmp_session s;
    snmp_sess_init(&s);
    std::string peer = "udp:127.0.0.1:" + std::to_string(g_agent.port);
    static char community[] = "garnet";
    s.peername = peer.data();
    s.version = SNMP_VERSION_2c;
    s.community = reinterpret_cast<u_char*>(community);
    s.community_len = std::strlen(community);
    s.timeout = 10 * 1000000L;
    s.retries = 0;
    void* ss = snmp_sess_open(&s);
    if (ss == nullptr) return w;
    const std::vector<oid> root = oid_of(table);
    std::vector<oid> at = root;
    for (bool end = false; !end;) {
        netsnmp_pdu* req = snmp_pdu_create(SNMP_MSG_GETBULK);
        req->non_repeaters = 0;
        req->max_repetitions = 25;
        snmp_add_null_var(req, at.data(), at.size());
        netsnmp_pdu* resp = nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        const int st = snmp_sess_synch_response(ss, req, &resp);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        w.seconds += secs;
        w.longest = std::max(w.longest, secs);
        if (st != STAT_SUCCESS || resp == nullptr || resp->errstat != SNMP_ERR_NOERROR) {
            if (resp) snmp_free_pdu(resp);
            break;
        }
        long own = 0;
        end = true;
        for (netsnmp_variable_list* v = resp->variables; v; v = v->next_variable) {
            if (v->name_length <= root.size() || !std::equal(root.begin(), root.end(), v->name) ||
                v->type == SNMP_ENDOFMIBVIEW)
                break;
            ++own;
            at.assign(v->name, v->name + v->name_length);
            end = false;
        }
        w.values += own;
        snmp_free_pdu(resp);
    }
    snmp_sess_close(ss);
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
void BM_UniCounters_16Silent_Bulkwalk(benchmark::State& s) {
    report(s, g.silent, 12, 0);
    s.counters["longer_than_answering_s"] = g.silent.seconds - g.counters.seconds;
}
void BM_UniCounters_16Silent_Again(benchmark::State& s) { report(s, g.silent_again, 12, 0); }

BENCHMARK(BM_UniCounters_Bulkwalk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BaseManage_Bulkwalk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_UniCounters_16Silent_Bulkwalk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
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
    g.serial_per_s = serial_gets_per_s();
    g.counters = bulkwalk(kUniCounters);
    g.base = bulkwalk(kBase);
    // Silent ONUs spread over the PONs; past the 10 s a reading serves.
    for (int n = 0; n < kSilent; ++n)
        g_sim->command("onu fault " + std::to_string(n % 4) + " " + std::to_string(n * 4) +
                       " ctc 0xC7 0x00B2 silent");
    std::this_thread::sleep_for(std::chrono::seconds(11));
    g.silent = bulkwalk(kUniCounters);
    g.silent_again = bulkwalk(kUniCounters);
    benchmark::RunSpecifiedBenchmarks();
    g_agent.stop();
    benchmark::Shutdown();
    return 0;
}

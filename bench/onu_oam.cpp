// ONU gets through olt-sim: 256 LLIDs (64 ONUs on each PON port), 20,000
// gets from 16 threads, each thread owning 16 LLIDs; gets/s, median and 99th
// percentile: the generic get of the serial number (CTC 0xC7/0x0001) and,
// in the same run, the UNI link-state get of the operation engine. Beside
// them the chip request round trip (olt_app_cfg_get) that every ONU get
// contains once, before the ONU's answer. Then the paged UNI MAC-table
// read, from one ONU and from a whole PON at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chip/ess.h"
#include "onu/core/oam_record.h"
#include "onu/ctc/ctc.h"
#include "onu_sim.h"

namespace {

using bench::Clock;
using bench::us_since;

sim::Server* g_sim;

bool setup() {
    g_sim = bench_onu_sim();
    return g_sim != nullptr;
}

void BM_ChipRequestRoundTrip(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("channel did not come up");
        return;
    }
    constexpr int kRequests = 5000;
    std::vector<double> us;
    us.reserve(kRequests);
    int failed = 0;
    double secs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kRequests; ++i) {
            std::array<std::uint8_t, 4> rec{};
            const auto t0 = Clock::now();
            failed += cs_ess_sdk_request_ex("olt_app_cfg_get", 0, 0, API_olt_app_cfg_get, 0, 4,
                                            rec.data()) != 0;
            us.push_back(us_since(t0));
        }
        secs = std::chrono::duration<double>(Clock::now() - start).count();
    }
    bench_report(state, us, failed, secs);
}
BENCHMARK(BM_ChipRequestRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// 16 threads, each owning 16 ONUs (ONU n % 64 of PON n / 64), 1,250 gets
// each over its ONUs in turn: 20,000 gets.
template <class Get>
void gets_16_threads(benchmark::State& state, Get get) {
    if (!setup()) {
        state.SkipWithError("channel did not come up");
        return;
    }
    constexpr int kThreads = 16;
    constexpr int kPerThread = 1250;
    std::vector<double> us;
    std::atomic<int> failed{0};
    double secs = 0;
    for (auto _ : state)
        secs = bench::timed_threads(kThreads, us, [&](int t, std::vector<double>& mine) {
            mine.reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                const int n = t * 16 + i % 16;
                const auto t0 = Clock::now();
                const std::uint8_t rc = get(std::uint8_t(n / 64), std::uint8_t(n % 64));
                mine.push_back(us_since(t0));
                failed += rc != ONU_RSP_OK;
            }
        });
    bench_report(state, us, failed.load(), secs);
}

// The generic get of the serial number (CTC 0xC7/0x0001).
void BM_OnuGet16Threads(benchmark::State& state) {
    gets_16_threads(state, [](std::uint8_t pon, std::uint8_t onu) {
        std::uint8_t sn[38];
        std::uint32_t len = sizeof sn;
        return qelOnuOamGetSend(0, pon, onu, 0, 0x0001, sn, &len);
    });
}
BENCHMARK(BM_OnuGet16Threads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A row of the operation engine: UNI 1's link state (0xC7/0x0011).
void BM_UniLinkStateGet16Threads(benchmark::State& state) {
    gets_16_threads(state, [](std::uint8_t pon, std::uint8_t onu) {
        std::uint8_t link;
        return qelOnuUniLinkSateGet(0, pon, onu, 0, &link);
    });
}
BENCHMARK(BM_UniLinkStateGet16Threads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full MAC table of UNI 1, 2,112 entries in 25 pages (24 of 85, one of
// 72), read from one ONU and then from the 64 ONUs of PON 1 at once, each
// by its own thread: wall time and pages/s. Every chip request holds one of
// the OS layer's 50 semaphore slots while it waits for the chip: 64 at once
// (beside the slots the queues hold) wait for a slot within their time-out,
// and none fails.
void mac_tables(benchmark::State& state, int onus) {
    if (!setup()) {
        state.SkipWithError("channel did not come up");
        return;
    }
    constexpr int kPages = 25;
    std::string pages;
    for (int i = 0; i < kPages - 1; ++i) pages += "85,";
    pages += "72";
    for (int o = 0; o < onus; ++o)
        if (g_sim->command("onu macs 0 " + std::to_string(o) + " 1 " + pages) != "ok") {
            state.SkipWithError("olt-sim refused the pages");
            return;
        }
    std::atomic<int> failed{0};
    double secs = 0;
    std::vector<double> none;
    for (auto _ : state)
        secs = bench::timed_threads(onus, none, [&](int o, std::vector<double>&) {
            std::vector<std::uint8_t> buf(ONU_MAC_TABLE_MAX * ONU_MAC_ENTRY_LEN);
            std::uint16_t count = 0;
            failed += qelOnuUniMacTableGet(0, 0, std::uint8_t(o), 0, buf.data(), ONU_MAC_TABLE_MAX, &count) != ONU_RSP_OK ||
                      count != ONU_MAC_TABLE_MAX;
        });
    state.counters["wall_ms"] = secs * 1000;
    state.counters["pages_per_s"] = secs > 0 ? onus * kPages / secs : 0;
    state.counters["failed"] = failed.load();
}

void BM_MacTableOneOnu(benchmark::State& state) { mac_tables(state, 1); }
BENCHMARK(BM_MacTableOneOnu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_MacTable64Onus(benchmark::State& state) { mac_tables(state, 64); }
BENCHMARK(BM_MacTable64Onus)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The current counters of the PON interface and UNIs 1-4 of every ONU (256
// ONUs, 1,280 gets): `threads` threads share the ONUs, one thread as an SNMP
// walk reads them.
void port_counters(benchmark::State& state, int threads) {
    if (!setup()) {
        state.SkipWithError("channel did not come up");
        return;
    }
    constexpr int kOnus = 256;
    constexpr std::uint8_t kPorts[] = {ONU_PORT_PON_IF, 0, 1, 2, 3};
    std::vector<double> us;
    std::atomic<int> failed{0};
    double secs = 0;
    for (auto _ : state)
        secs = bench::timed_threads(threads, us, [&](int t, std::vector<double>& mine) {
            std::uint64_t counters[ONU_PORT_COUNTERS];
            for (int n = t; n < kOnus; n += threads)
                for (std::uint8_t port : kPorts) {
                    const auto t0 = Clock::now();
                    const std::uint8_t rc = qelOnuPortCurrentStatisticGet(
                        0, std::uint8_t(n / 64), std::uint8_t(n % 64), port, counters);
                    mine.push_back(us_since(t0));
                    failed += rc != ONU_RSP_OK;
                }
        });
    bench_report(state, us, failed.load(), secs);
    state.counters["wall_ms"] = secs * 1000;
}

void BM_PortCountersWalk1Thread(benchmark::State& state) { port_counters(state, 1); }
BENCHMARK(BM_PortCountersWalk1Thread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PortCounters8Threads(benchmark::State& state) { port_counters(state, 8); }
BENCHMARK(BM_PortCounters8Threads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

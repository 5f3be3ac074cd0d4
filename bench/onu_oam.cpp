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
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chip/ess.h"
#include "chip/pon_pkt.h"
#include "olt/ess_queues.h"
#include "olt/pon_mac.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "osal/queue.h"
#include "sim_channel.h"

namespace {

using Clock = std::chrono::steady_clock;

sim::Server* g_sim;

void put_online(std::uint8_t pon, std::uint8_t onu) {
    const sim::Mac mac = sim::OnuSet::default_mac(pon, onu);
    OnuLinkRecord* link = qelOnuLinkAlloc(0, pon);
    link->llid = onu;
    std::memcpy(link->mac, mac.data(), 6);
    onuCfg[pon][onu].firstLink = link;
    onuCfg[pon][onu].linkStatus = (1u << ONU_LS_ONLINE_SHIFT) | CTC_VER_30;
    llidCfg[pon][onu].state = LLID_ONLINE | onu;
}

// The channel, the ONUs on both sides, and a thread that hands received
// OAM frames to the answer processing.
bool setup() {
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    g_sim = bench_sim_channel(false);
    if (!g_sim || !cs_chip_wait_registered(0, 5000)) return false;
    onu_core_chip_register();
    qelOnuCfgInit();
    qelOnuSemInit();
    const std::uint8_t sys_mac[6] = {0x00, 0x0A, 0x5E, 0x10, 0x00, 0x00};
    olt_pon_mac_derive(0, sys_mac);
    if (cs_queue_create(&qel_onu_oam_msg_q, "OnuOamMsgQ", 200, 8) != 0) return false;
    oam_ess_init();
    std::thread([] {
        for (;;) {
            void* addr = nullptr;
            if (cs_queue_get_addr(qel_onu_oam_msg_q, &addr, -1) != 0) continue;
            auto* d = static_cast<PortPacketDesc*>(addr);
            oam_proc_all_oam(d);
            d->buf[0].release(d->buf[0].data);
            cs_sys_pool_free(d, "bench", __LINE__, 1);
        }
    }).detach();
    if (qelOnuOamTimeoutStart() != 0) return false;
    for (std::uint8_t pon = 0; pon < 4; ++pon)
        for (std::uint8_t onu = 0; onu < 64; ++onu) {
            if (g_sim->command("onu add " + std::to_string(pon) + " " + std::to_string(onu)) != "ok")
                return false;
            put_online(pon, onu);
        }
    state = 1;
    return true;
}

void report(benchmark::State& state, std::vector<double>& us, int failed, double secs) {
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us.empty() ? 0 : us[us.size() / 2];
    state.counters["p99_us"] = us.empty() ? 0 : us[us.size() * 99 / 100];
    state.counters["max_us"] = us.empty() ? 0 : us.back();
    state.counters["per_s"] = secs > 0 ? double(us.size()) / secs : 0;
    state.counters["failed"] = failed;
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
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        secs = std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, us, failed, secs);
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
    std::mutex mu;
    std::atomic<int> failed{0};
    double secs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                std::vector<double> mine;
                mine.reserve(kPerThread);
                for (int i = 0; i < kPerThread; ++i) {
                    const int n = t * 16 + i % 16;
                    const auto t0 = Clock::now();
                    const std::uint8_t rc = get(std::uint8_t(n / 64), std::uint8_t(n % 64));
                    mine.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                    failed += rc != ONU_RSP_OK;
                }
                std::lock_guard lk(mu);
                us.insert(us.end(), mine.begin(), mine.end());
            });
        for (auto& th : threads) th.join();
        secs = std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, us, failed.load(), secs);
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
// by its own thread: wall time and pages/s.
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
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int o = 0; o < onus; ++o)
            threads.emplace_back([&, o] {
                std::vector<std::uint8_t> buf(ONU_MAC_TABLE_MAX * ONU_MAC_ENTRY_LEN);
                std::uint16_t count = 0;
                failed += qelOnuUniMacTableGet(0, 0, std::uint8_t(o), 0, buf.data(), &count) !=
                              ONU_RSP_OK ||
                          count != ONU_MAC_TABLE_MAX;
            });
        for (auto& t : threads) t.join();
        secs = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["wall_ms"] = secs * 1000;
    state.counters["pages_per_s"] = secs > 0 ? onus * kPages / secs : 0;
    state.counters["failed"] = failed.load();
}

void BM_MacTableOneOnu(benchmark::State& state) { mac_tables(state, 1); }
BENCHMARK(BM_MacTableOneOnu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_MacTable64Onus(benchmark::State& state) { mac_tables(state, 64); }
BENCHMARK(BM_MacTable64Onus)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

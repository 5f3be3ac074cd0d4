// Voice block sets through olt-sim on the 64 ONUs of PON 1, 50 rounds each:
// the first PPPoE set after link-up, which reads the block before it sends
// it (get, then set: first_median_us, first_p99_us), beside the next one
// (set only: median_us, p99_us); the ONUs in turn from one thread, and from
// 16 threads of 4 ONUs each (64 threads at once run out of the chip
// layer's request resources: send errors).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "onu/voice/voice.h"
#include "onu_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kOnus = 64;
constexpr int kRounds = 50;

// One ONU's rounds: link-up (no voice mode known), a PPPoE set, another.
void rounds(std::uint8_t onu, std::vector<double>& first, std::vector<double>& next,
            std::atomic<int>& failed) {
    for (int r = 0; r < kRounds; ++r) {
        onuCfg[0][onu].cache->voice->flags |= 0x0FFFFF00u;
        for (std::vector<double>* into : {&first, &next}) {
            const auto t0 = Clock::now();
            failed += qelOnuVoipPppoeSet(0, 0, onu, 1, "user", "secret") != ONU_RSP_OK;
            into->push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
}

constexpr int kThreads = 16;

void voice_sets(benchmark::State& state, bool together) {
    if (!bench_onu_sim()) {
        state.SkipWithError("channel did not come up");
        return;
    }
    std::vector<double> first, next;
    std::mutex mu;
    std::atomic<int> failed{0};
    double secs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (together) {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    std::vector<double> f, n;
                    for (int o = t; o < kOnus; o += kThreads) rounds(std::uint8_t(o), f, n, failed);
                    std::lock_guard lk(mu);
                    first.insert(first.end(), f.begin(), f.end());
                    next.insert(next.end(), n.begin(), n.end());
                });
            for (auto& t : threads) t.join();
        } else {
            for (int o = 0; o < kOnus; ++o) rounds(std::uint8_t(o), first, next, failed);
        }
        secs = std::chrono::duration<double>(Clock::now() - start).count();
    }
    bench_report(state, next, failed.load(), secs);
    std::sort(first.begin(), first.end());
    state.counters["first_median_us"] = first[first.size() / 2];
    state.counters["first_p99_us"] = first[first.size() * 99 / 100];
}

void BM_VoiceSetFirstAndNextOneThread(benchmark::State& state) { voice_sets(state, false); }
BENCHMARK(BM_VoiceSetFirstAndNextOneThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_VoiceSetFirstAndNext16Threads(benchmark::State& state) { voice_sets(state, true); }
BENCHMARK(BM_VoiceSetFirstAndNext16Threads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

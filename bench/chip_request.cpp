// Chip request round trip through olt-sim: cs_ess_sdk_request_ex of a get
// (olt_app_cfg_get) answered by olt-sim's chip over the UNIX link, 10,000
// requests; the median and the 99th percentile are reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chip/channel.h"
#include "chip/ess.h"
#include "chip/sc.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/timer.h"
#include "platform/host/host.h"
#include "sim/server.h"
#include "sim_channel.h"

namespace {

sim::Server* g_sim;

bool setup_channel() {
    // The state is static, so the channel is brought up at most once per process and later calls
    // only return the cached outcome.
    static int state = 0;  // 0 not tried, 1 up, -1 failed
    if (state) return state > 0;
    g_sim = bench_sim_channel(false);
    // A null server short-circuits, so the registration wait runs only on a live channel.
    state = g_sim && cs_chip_wait_registered(0, 5000) ? 1 : -1;
    return state > 0;
}

void BM_ChipRequestRoundTrip(benchmark::State& state) {
    if (!setup_channel()) {
        state.SkipWithError("chip channel did not come up");
        return;
    }
    constexpr int kRequests = 10000;
    std::vector<double> us;
    us.reserve(kRequests);
    int failed = 0;
    for (auto _ : state) {
        // Each iteration's samples replace the last iteration's, so the percentiles below describe
        // only the final iteration.
        us.clear();
        for (int i = 0; i < kRequests; ++i) {
            std::array<std::uint8_t, 4> rec{};
            auto t0 = std::chrono::steady_clock::now();
            std::int32_t rc = cs_ess_sdk_request_ex("olt_app_cfg_get", 0, 0, API_olt_app_cfg_get,
                                                    0, 4, rec.data());
            auto t1 = std::chrono::steady_clock::now();
            // A failed request still has its time recorded and counts in the percentiles; failures
            // add up across all iterations.
            failed += rc != 0;
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    std::sort(us.begin(), us.end());
    // With 10,000 samples the median is index 5,000 and the 99th percentile index 9,900 of the
    // sorted times, both in microseconds.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["max_us"] = us.back();
    state.counters["failed"] = failed;
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_ChipRequestRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

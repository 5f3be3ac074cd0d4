// The switch's VLAN table through the system's operations: VLANs 1-4092,
// each with 8 member ports (4 tagged, 4 untagged), then both mode switches,
// in 802.1Q mode (every change reaches the switch) beside transparent mode
// (changes are recorded only). One run each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void vlans(benchmark::State& state, std::uint8_t mode) {
    soc_sim_reset(0);
    std::memset(&swCfg, 0, sizeof swCfg);
    qelSwitchInit();
    kpx_8021Q_vlan_set(mode);
    std::uint64_t calls = soc_sim_calls("bcm_vlan_port_add");
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        for (int vid = 1; vid <= 4092; ++vid) {
            kpx_vlan_create(std::uint16_t(vid), 1);
            for (int k = 0; k < 8; ++k) kpx_vlan_member_add(std::uint16_t(vid), std::uint8_t(17 + k), k < 4 ? 1 : 2);
        }
        state.counters["populate_ms"] = ms_since(t);
        t = std::chrono::steady_clock::now();
        kpx_8021Q_vlan_set(mode ^ 1);
        state.counters["switch_away_ms"] = ms_since(t);
        t = std::chrono::steady_clock::now();
        kpx_8021Q_vlan_set(mode);
        state.counters["switch_back_ms"] = ms_since(t);
    }
    state.counters["port_add_calls"] = double(soc_sim_calls("bcm_vlan_port_add") - calls);
}

void BM_Vlans8021Q(benchmark::State& state) { vlans(state, 1); }
void BM_VlansTransparent(benchmark::State& state) { vlans(state, 0); }

}  // namespace

BENCHMARK(BM_Vlans8021Q)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VlansTransparent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

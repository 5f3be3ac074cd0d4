// IGMP: the timer thread's one-second pass with 250 groups and 4,096 IPTV
// users watching 32 programs each (every user bound to a profile) beside
// the pass over an empty table; and the time from a report put on the
// switch's receive queue to its port in the switch's multicast entry, at
// 200 reports/s through "IgmpThread". One run each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "chip/pon_pkt.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "osal/ipc.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_pkt.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/iptv_internal.h"
#include "switch/sw_thread.h"
#include "switch/vlan.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a clock duration to fractional milliseconds.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr std::uint32_t kBase = 0xEF010000;   // 239.1.0.0

// Each benchmark calls this so it starts from the same switch: the one-time part makes a temporary
// root and initialises the tables, and every call resets the simulated switch, zeroes swCfg,
// flushes the IPTV table, reinitialises IGMP state and rebuilds VLAN 100 on ports 17-24 with
// snooping on and port 21 as router port.
void switch_setup() {
    static bool once = [] {
        // Static so the captureless atexit handler can still reach the directory name to remove
        // it.
        static char tmpl[] = "/tmp/qel-bench-igmp-XXXXXX";
        platform_options().root = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(tmpl, ec);
        });
        host_mkdirs(platform_options().root + "/dev");
        qelOnuCfgInit();
        qelOnuSemInit();
        return true;
    }();
    (void)once;
    soc_sim_reset(0);
    // The zeroing must come before the VLAN mode is set, or the mode would be wiped.
    std::memset(&swCfg, 0, sizeof swCfg);
    swCfg.vlan.mode = 1;
    {
        // Flushed under qelIgmpMutex, the same lock populate holds while it edits the control
        // list.
        std::lock_guard g(qelIgmpMutex);
        iptvTableFlush();
    }
    igmp_state_init();
    kpx_vlan_create(100, 1);
    for (int p = 17; p <= 24; ++p) {
        kpx_vlan_member_add(100, std::uint8_t(p), 1);
        soc_sim_link_set(p, true);
    }
    kpx_igmpsnooping_set(1);
    qelIgmpRouterPort(1, 100, 21);
}

// 4,096 users (PON 1-4, ONT 1-64, VLANs 1-16) bound to one profile, each
// with 32 watched slots; 250 groups on ports 17-20.
void populate() {
    qelProgramList(kBase, kBase + 0xFFFF, 1, IPTV_OP_ADD, 100);
    qelIptvProfileIndex(1, IPTV_OP_ADD);
    qelIptvProfileMember(1, 1, IPTV_OP_ADD, IPTV_RIGHT_WATCH, 32);
    // User u maps to port 17 + u / 1024, ONT 1 + u % 64 and VLAN 1 + (u / 64) % 16: u = 1500 gives
    // port 18, ONT 29, VLAN 8.
    for (int u = 0; u < 4096; ++u) {
        const std::uint16_t port = std::uint16_t(17 + u / 1024), ont = std::uint16_t(1 + u % 64),
                            vlan = std::uint16_t(1 + u / 64 % 16);
        qelIptvUserList(port, ont, vlan, std::uint16_t(u), 1, 32, IPTV_OP_ADD);
        qelIptvControlAdd(std::uint16_t(u), 1);
    }
    std::lock_guard g(qelIgmpMutex);
    // Under the mutex, every user's slots are filled with consecutive groups from kBase and marked
    // watched and online, so the timer pass has the full table to walk.
    for (IptvControlEntry* c = gIptvControlList; c; c = c->next) {
        IptvUser* user = iptv_user_of_program(*c, *c->programs);
        for (int i = 0; i < IPTV_SLOTS; ++i) {
            user->slot[i] = kBase + std::uint32_t(i);
            c->programs->watch[i] = 1;
        }
        user->online = 1;
    }
    // One short of IGMP_GROUP_MAX groups, ports cycling 17-20 by g % 4.
    for (int g = 0; g < IGMP_GROUP_MAX - 1; ++g) igmpEntryAdd(kBase + std::uint32_t(g), 100, 17 + g % 4, 1);
}

void timer_pass(benchmark::State& state, bool full) {
    switch_setup();
    qelIgmpModeSet(IGMP_MODE_CTC);
    if (full) populate();
    constexpr int kPasses = 60;
    for (auto _ : state) {
        std::vector<double> t;
        for (int i = 0; i < kPasses; ++i) {
            const auto start = Clock::now();
            igmp_timer_pass();
            t.push_back(ms(Clock::now() - start));
        }
        std::sort(t.begin(), t.end());
        // With 60 sorted samples the median taken is t[30], the upper of the two middle values.
        state.counters["pass_median_ms"] = t[t.size() / 2];
        state.counters["pass_max_ms"] = t.back();
    }
    state.counters["groups"] = igmpGroupTable.used;
}

void BM_TimerPassFull(benchmark::State& state) { timer_pass(state, true); }
void BM_TimerPassEmpty(benchmark::State& state) { timer_pass(state, false); }

// Reports of 200 groups from ONU 1 of PON 1 at 200/s through the queue and
// "IgmpThread"; latency until the port is in the switch's entry.
void BM_ReportToSwitchEntry(benchmark::State& state) {
    switch_setup();
    qelIgmpModeSet(IGMP_MODE_SNOOPING);
    llidCfg[0][1].state = (std::uint32_t(LLID_ST_IDENTIFY) << LLID_STATE_SHIFT) | LLID_ONLINE | 0;
    // The queue is created only once per process; a later call reuses it.
    if (qelSwitchRxQueueG < 0 && qelQueueCreate(&qelSwitchRxQueueG, 0, 48420) != 0) {
        state.SkipWithError("no queue");
        return;
    }
    // Static so IgmpThread is started only on the first call, however often the benchmark runs.
    static bool started = sw_thread_start(qelIgmpThread, 0, nullptr) == 0;
    (void)started;
    for (auto _ : state) {
        std::vector<double> lat;
        auto next = Clock::now();
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t g = kBase + 0x100 + std::uint32_t(i);
            // A 46-byte frame addressed to the group's MAC, tagged with VLAN 100, with the group
            // address written at two offsets.
            std::uint8_t f[46] = {};
            igmp_group_mac(g, f);
            put_be16(f + 12, 0x8100);
            put_be16(f + 14, 100);
            put_be16(f + 16, 0x0800);
            f[18] = 0x45;
            put_be16(f + 20, 28);
            f[26] = 1;
            f[27] = 2;
            put_be32(f + 34, g);
            f[38] = 0x16;
            put_be32(f + 42, g);
            // The message carries port 17 in byte 0, the frame length and a second field in bytes
            // 2-5, and the frame from byte 12, so 58 bytes are put on the queue.
            SwitchRxMsg m{};
            m.type = SW_RX_IGMP;
            m.body[0] = 17;
            put_be16(&m.body[2], sizeof f);
            put_be16(&m.body[4], 1);
            std::memcpy(&m.body[12], f, sizeof f);
            // Paced by a fixed schedule of 5 ms steps (200/s); if a wait overran, the next sleep
            // returns at once instead of pushing the schedule back.
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(5);
            // The start is taken after the pacing sleep so the latency covers only the queue, the
            // thread and the switch.
            const auto start = Clock::now();
            qelQueuePut(qelSwitchRxQueueG, &m, 12 + int(sizeof f), 0);
            std::uint8_t mac[6];
            igmp_group_mac(g, mac);
            // Polls the switch entry until port 17 is in its port bitmap; a report that never
            // lands is capped at about 1 s and recorded, not counted as a failure.
            for (;;) {
                bcm_mcast_addr_t a;
                bcm_mcast_addr_t_init(&a, mac, 100);
                if (bcm_mcast_port_get(0, mac, 100, &a) == 0 && BCM_PBMP_MEMBER(a.pbmp, 17)) break;
                if (Clock::now() - start > std::chrono::seconds(1)) break;
                std::this_thread::yield();
            }
            lat.push_back(ms(Clock::now() - start));
        }
        std::sort(lat.begin(), lat.end());
        state.counters["latency_median_ms"] = lat[lat.size() / 2];
        // With 200 samples the 99th percentile index is 198, the second largest.
        state.counters["latency_p99_ms"] = lat[lat.size() * 99 / 100];
        state.counters["latency_max_ms"] = lat.back();
    }
    state.counters["groups"] = igmpGroupTable.used;
}

}  // namespace

// One iteration each, in real time, because the work runs on other threads.
BENCHMARK(BM_TimerPassFull)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimerPassEmpty)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReportToSwitchEntry)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

// DHCP discovers from GE 1 (port 21) to GE 2 (port 22) through the CPU path
// with snooping on (trapped by the switch, queued by the receive callback,
// checked, learnt and sent on by "DhcpThread"), first at the receive rates
// the start-up sets (1000 packets/s on the CPU queue the discovers share,
// 1000 in all), then with both lifted; beside the same frames switched by
// the switch itself with snooping off. Each frame carries its send time in
// its BOOTP header; one run of kFrames, at most kWindow in flight (the
// receive callback queues at most 10); a frame not out after 20 ms counts as
// lost. Every frame offered is accounted for: forwarded (out of port 22) or
// dropped by the switch's receive rates (the model's count for port 21);
// "unaccounted" is what neither explains and stays 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dhcp_frame.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "switch/cpu_path.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/knet.h"
#include "switch/swcfg.h"
#include "system/syslog.h"

namespace {

constexpr int kFrames = 5000;
constexpr int kWindow = 8;
constexpr int kIn = 21, kOut = 22;
constexpr double kLostAfterUs = 20000;

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::mutex g_lock;
std::condition_variable g_arrived;
std::vector<double> g_latency;
std::vector<bool> g_seen;

// Frames leaving port 22: the first copy of each discover counts.
void sink(int port, const std::uint8_t* f, std::size_t n) {
    if (port != kOut || n < 14 + 28 + 240) return;
    int ip = get_be16(f + 12) == 0x8100 ? 18 : 14;
    if (get_be16(f + ip - 2) != 0x0800) return;
    const std::uint8_t* bootp = f + ip + 28;
    std::uint32_t seq = get_be32(bootp + 4);
    double sent;
    std::memcpy(&sent, bootp + 44, sizeof sent);   // in the server name field
    std::lock_guard l(g_lock);
    if (seq >= g_seen.size() || g_seen[seq]) return;
    g_seen[seq] = true;
    g_latency.push_back(now_us() - sent);
    g_arrived.notify_all();
}

std::vector<std::uint8_t> discover(std::uint32_t seq) {
    const std::uint8_t src[6] = {0x02, 0, 0, 0, std::uint8_t(seq >> 8), std::uint8_t(seq)};
    return bench::dhcp_discover(src, seq);
}

void start_switch() {
    static bool started = false;
    if (started) return;
    started = true;
    char tmpl[] = "/tmp/qel-bench-dhcp-XXXXXX";
    static std::string root = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
    platform_options().root = root;
    platform_options().sim = true;
    for (const char* d : {"/mnt", "/tmp", "/dev", "/var/log", "/etc/qelolt"}) host_mkdirs(host_path(d));
    qelSysLogInit();
    soc_sim_init();
    soc_sim_reset(0);
    qelSwitchInit();
    kpx_knet_init();
    for (int port : {kIn, kOut}) {
        bcm_port_enable_set(0, port, 1);   // the start-up's port step leaves the fronts to qelSwPortReInit
        soc_sim_link_set(port, true);
    }
    soc_sim_port_sink_set(sink);
}

// Frames of a port the switch's receive rates dropped on their way to the
// CPU (the model's "rx dropped PORT=N" line).
std::uint64_t rx_rate_dropped(int port) {
    std::istringstream dump(soc_sim_dump("rx"));
    const std::string key = "rx dropped " + std::to_string(port) + "=";
    for (std::string line; std::getline(dump, line);)
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    return 0;
}

// rates_as_set: the start-up's receive rates, else none (the rate of all
// queues and the discovers' queue lifted alike).
void run(benchmark::State& state, bool snooping, bool rates_as_set) {
    start_switch();
    kpx_dhcpsnooping_set(snooping);
    if (snooping) kpx_dhcp_vlan_add(1);
    soc_sim_rxlimit(rates_as_set ? -1 : 0, 100);
    bcm_rx_cos_rate_set(0, SW_RX_COS_USER, rates_as_set ? SW_RX_USER_PPS : 0);
    bcm_rx_cos_burst_set(0, SW_RX_COS_USER, rates_as_set ? SW_RX_USER_BURST : 0);
    const std::uint64_t rate_dropped_before = rx_rate_dropped(kIn);
    // The start-up's broadcast storm control (500/s) would limit the switched
    // discovers; both paths run without it.
    bcm_rate_bcast_set(0, 0, 0, kIn);
    {
        std::lock_guard l(g_lock);
        g_latency.clear();
        g_seen.assign(kFrames, false);
    }
    double start = 0, end = 0;
    int lost = 0;
    for (auto _ : state) {
        start = now_us();
        std::deque<std::pair<std::uint32_t, double>> inflight;   // sequence, send time
        std::uint32_t sent = 0;
        std::unique_lock l(g_lock);
        while (sent < kFrames || !inflight.empty()) {
            // Frames that arrived leave the window; those the path dropped
            // (none after kLostAfterUs) count as lost.
            while (!inflight.empty() &&
                   (g_seen[inflight.front().first] || now_us() - inflight.front().second > kLostAfterUs)) {
                if (!g_seen[inflight.front().first]) ++lost;
                inflight.pop_front();
            }
            std::erase_if(inflight, [](const auto& f) { return g_seen[f.first]; });
            while (sent < kFrames && int(inflight.size()) < kWindow) {
                std::vector<std::uint8_t> f = discover(sent);
                double t = now_us();
                std::memcpy(&f[14 + 28 + 44], &t, sizeof t);
                inflight.push_back({sent++, t});
                l.unlock();
                soc_sim_ingress(kIn, f.data(), f.size());
                l.lock();
            }
            g_arrived.wait_for(l, std::chrono::milliseconds(5), [&] {
                return std::any_of(inflight.begin(), inflight.end(), [](const auto& f) { return g_seen[f.first]; });
            });
        }
        end = now_us();
    }
    std::lock_guard l(g_lock);
    std::vector<double> lat = g_latency;
    std::sort(lat.begin(), lat.end());
    const double forwarded = double(lat.size());
    const double rate_dropped = double(rx_rate_dropped(kIn) - rate_dropped_before);
    state.counters["frames_per_s"] = forwarded / ((end - start) / 1e6);
    state.counters["p50_us"] = lat.empty() ? 0 : lat[lat.size() / 2];
    state.counters["p99_us"] = lat.empty() ? 0 : lat[lat.size() * 99 / 100];
    state.counters["lost"] = lost;
    state.counters["offered"] = kFrames;
    state.counters["forwarded"] = forwarded;
    state.counters["dropped_rx_rate"] = rate_dropped;
    state.counters["unaccounted"] = kFrames - forwarded - rate_dropped;
    kpx_dhcp_entry_flush_all();
}

void BM_DhcpSnoopingCpuPathRxRateAsSet(benchmark::State& s) { run(s, true, true); }
void BM_DhcpSnoopingCpuPathRxRateLifted(benchmark::State& s) { run(s, true, false); }
void BM_DhcpSwitchedSnoopingOff(benchmark::State& s) { run(s, false, false); }
BENCHMARK(BM_DhcpSnoopingCpuPathRxRateAsSet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DhcpSnoopingCpuPathRxRateLifted)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DhcpSwitchedSnoopingOff)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

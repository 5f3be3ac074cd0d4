// RSTP: from `link 21 up` to GE1 forwarding, in protocol seconds (ticks of
// the one-second timer tick, the link scan's granularity) and in the CPU time
// the system spends on it, for a peer that answers proposals with an
// agreement, for no peer (the port becomes an edge port) and for a peer that
// speaks STP only. The peer is played in process from the BPDUs the switch
// sends on port 21. One run each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/msg.h>
#include <vector>

#include "chip/pon_pkt.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "switch/rstp.h"
#include "switch/rstp_bpdu.h"
#include "switch/rstp_internal.h"
#include "switch/swcfg.h"

namespace {

enum class Peer { Agreeing, None, StpOnly };

std::mutex g_lock;
std::vector<std::vector<std::uint8_t>> g_sent;   // BPDUs that left port 21

void sink(int port, const std::uint8_t* f, std::size_t n) {
    if (port != 21 || n < 22 || f[0] != 0x01 || f[1] != 0x80 || f[2] != 0xC2) return;
    std::lock_guard l(g_lock);
    g_sent.emplace_back(f, f + n);
}

// A worse bridge's BPDU: RST with the given flags, or Config.
void peer_send(bool rst, std::uint8_t flags) {
    static const std::uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x09};
    std::uint8_t f[60] = {0x01, 0x80, 0xC2, 0, 0, 0};
    std::memcpy(f + 6, mac, 6);
    put_be16(f + 12, rst ? 39 : 38);
    f[14] = f[15] = 0x42;
    f[16] = 3;
    f[19] = rst ? 2 : 0;
    f[20] = rst ? RSTP_BPDU_RST : RSTP_BPDU_CONFIG;
    f[21] = flags;
    put_be16(f + 22, 0xF000);
    std::memcpy(f + 24, mac, 6);
    put_be16(f + 34, 0xF000);
    std::memcpy(f + 36, mac, 6);
    put_be16(f + 42, 0x8001);
    put_be16(f + 46, 20 << 8);
    put_be16(f + 48, 2 << 8);
    put_be16(f + 50, 15 << 8);
    SwitchRxMsg m{};
    m.type = SW_RX_BPDU;
    m.body[0] = 21;
    put_be16(m.body + 6, sizeof f);
    std::memcpy(m.body + 8, f, sizeof f);
    rstpBpduMsgHandle(&m, int(sizeof f) + 12);
}

void tick() {
    rstpTimerTickHdl();
    rstp_timer_queue_run();
}

int stp21() {
    int s = -1;
    bcm_port_stp_get(0, 21, &s);
    return s;
}

void run(benchmark::State& state, Peer peer) {
    double ticks = 0;
    double cpu_us = 0;
    for (auto _ : state) {
        soc_sim_link_set(21, false);
        soc_sim_reset(0);
        std::memset(&swCfg, 0, sizeof swCfg);
        rstp_table_init();
        rstp_flood_group_create();
        soc_sim_port_sink_set(sink);
        rstpEnableHdl();
        g_sent.clear();
        auto t0 = std::chrono::steady_clock::now();
        soc_sim_link_set(21, true);
        int n = 0;
        while (n < 120) {
            tick();
            ++n;
            if (rstpTable.port[0].portEnabled && stp21() == BCM_STG_STP_FORWARD) break;
            std::vector<std::vector<std::uint8_t>> got;
            {
                std::lock_guard l(g_lock);
                got.swap(g_sent);
            }
            if (peer == Peer::Agreeing) {
                for (auto& f : got)
                    if (f[20] == RSTP_BPDU_RST && (f[21] & 0x02)) peer_send(true, 0x48);   // agreement, root port
            } else if (peer == Peer::StpOnly && n % 2 == 1) {
                peer_send(false, 0);
            }
            if (rstpTable.port[0].portEnabled && stp21() == BCM_STG_STP_FORWARD) break;
        }
        cpu_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        ticks = stp21() == BCM_STG_STP_FORWARD ? n : -1;
        soc_sim_port_sink_set(nullptr);
        msgctl(rstpTable.bridge.timerQueueId, IPC_RMID, nullptr);
    }
    state.counters["protocol_s"] = ticks;
    state.counters["cpu_us"] = cpu_us;
}

void BM_RstpForwardingAgreeingPeer(benchmark::State& s) { run(s, Peer::Agreeing); }
void BM_RstpForwardingEdgePort(benchmark::State& s) { run(s, Peer::None); }
void BM_RstpForwardingStpOnlyPeer(benchmark::State& s) { run(s, Peer::StpOnly); }
BENCHMARK(BM_RstpForwardingAgreeingPeer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RstpForwardingEdgePort)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RstpForwardingStpOnlyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// olt-sim's chip and 256 ONUs (64 on each PON port, ONU n at LLID n) online
// on the host as CTC 3.0 ONUs with two POTS ports, their answers handed to
// the answer processing, for the ONU operation benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "chip/pon_pkt.h"
#include "olt/ess_queues.h"
#include "olt/pon_mac.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "osal/queue.h"
#include "sim_channel.h"

inline void bench_onu_put_online(std::uint8_t pon, std::uint8_t onu) {
    const sim::Mac mac = sim::OnuSet::default_mac(pon, onu);
    OnuLinkRecord* link = qelOnuLinkAlloc(0, pon);
    link->llid = onu;
    std::memcpy(link->mac, mac.data(), 6);
    onuCfg[pon][onu].firstLink = link;
    onuCfg[pon][onu].linkStatus =
        (1u << ONU_LS_ONLINE_SHIFT) | (2u << ONU_LS_POTS_SHIFT) | CTC_VER_30;
    llidCfg[pon][onu].state = LLID_ONLINE | onu;
}

// Once per process; null when the channel did not come up.
inline sim::Server* bench_onu_sim() {
    static sim::Server* server = [] () -> sim::Server* {
        sim::Server* s = bench_sim_channel(false);
        if (!s || !cs_chip_wait_registered(0, 5000)) return nullptr;
        onu_core_chip_register();
        qelOnuCfgInit();
        qelOnuSemInit();
        const std::uint8_t sys_mac[6] = {0x00, 0x0A, 0x5E, 0x10, 0x00, 0x00};
        olt_pon_mac_derive(0, sys_mac);
        if (cs_queue_create(&qel_onu_oam_msg_q, "OnuOamMsgQ", 200, 8) != 0) return nullptr;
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
        if (qelOnuOamTimeoutStart() != 0) return nullptr;
        for (std::uint8_t pon = 0; pon < 4; ++pon)
            for (std::uint8_t onu = 0; onu < 64; ++onu) {
                if (s->command("onu add " + std::to_string(pon) + " " + std::to_string(onu)) !=
                    "ok")
                    return nullptr;
                bench_onu_put_online(pon, onu);
            }
        return s;
    }();
    return server;
}

// Median, 99th percentile and maximum of the samples (us), their rate over
// `secs` and the failures.
inline void bench_report(benchmark::State& state, std::vector<double>& us, int failed,
                         double secs) {
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us.empty() ? 0 : us[us.size() / 2];
    state.counters["p99_us"] = us.empty() ? 0 : us[us.size() * 99 / 100];
    state.counters["max_us"] = us.empty() ? 0 : us.back();
    state.counters["per_s"] = secs > 0 ? double(us.size()) / secs : 0;
    state.counters["failed"] = failed;
}

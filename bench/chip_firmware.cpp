// Firmware download through olt-sim: a 5 MB container (0x500000 bytes, 5121
// L2FTP blocks) from olt_mgmt_download until the chip has booted it and
// registered by hello, over the UNIX link. Each iteration resets the chip
// into its loader first (not timed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chip/channel.h"
#include "chip/event.h"
#include "chip/mgmt.h"
#include "chip/mif.h"
#include "chip/sc.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/timer.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "sim/server.h"
#include "sim_channel.h"

namespace {

constexpr std::uint32_t kImage = 0x500000;
sim::Server* g_sim;
std::vector<std::uint8_t> g_image;

bool wait_until(bool (*pred)(), int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool loader_waiting() {
    OltRecord* r = epon_olt_record_find_by_device_id(0);
    return r && r->status == OLT_STATUS_LOADER && !r->l2ftp.image;
}

bool setup() {
    static int state = 0;  // 0 not tried, 1 up, -1 failed
    if (state) return state > 0;
    state = -1;
    g_sim = bench_sim_channel(true);
    if (!g_sim) return false;

    g_image.assign(kImage, 0);
    const std::uint32_t body = kImage - MIF_HDR_LEN;
    put_be32(g_image.data(), MIF_MAGIC);
    put_be32(&g_image[16], body);  // firmware length, as olt-sim's loader reads it
    put_be32(&g_image[MIF_BODY_LEN_OFF], body);
    put_be32(&g_image[MIF_CHECK_OFF], ~body);
    for (std::uint32_t i = MIF_HDR_LEN; i < kImage; ++i) g_image[i] = std::uint8_t(i * 31);
    state = wait_until(loader_waiting, 5000) ? 1 : -1;
    return state > 0;
}

void BM_FirmwareDownload5MB(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("chip loader did not come up");
        return;
    }
    for (auto _ : state) {
        if (olt_mgmt_download(0, g_image.data(), kImage) != 0 ||
            !cs_chip_wait_registered(0, 120000)) {
            state.SkipWithError("download failed");
            return;
        }
        state.PauseTiming();
        g_sim->command("reset");
        bool ok = wait_until(loader_waiting, 5000);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("chip loader did not come back");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kImage));
    state.counters["blocks"] = kImage / 1024 + 1;
}
BENCHMARK(BM_FirmwareDownload5MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

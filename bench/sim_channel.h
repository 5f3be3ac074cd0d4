// The host's chip channel against olt-sim's chip running in this process,
// over a UNIX link under a fresh root, for the chip benchmarks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "chip/channel.h"
#include "chip/sc.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/timer.h"
#include "platform/host/host.h"
#include "sim/server.h"

// Starts olt-sim's chip (in its loader when `loader_at_start`) and the host's
// channel, then sends the first host hello. Null when something failed.
inline sim::Server* bench_sim_channel(bool loader_at_start) {
    static char tmpl[] = "/tmp/qel-bench-chip-XXXXXX";
    if (!mkdtemp(tmpl)) return nullptr;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
    });
    std::string sock = std::string(tmpl) + "/olt-sim.sock";
    platform_options().root = tmpl;
    platform_options().chip_link = "unix:" + sock;
    sim::SimOptions so;
    so.link = "unix:" + sock;
    so.chip.loader_at_start = loader_at_start;
    auto* server = new sim::Server;  // lives as long as the process and its threads
    std::string err;
    if (!server->open(so, err)) return nullptr;
    server->start_thread();
    cs_osal_core_init();
    cs_mempool_init(30);
    cs_timer_init();
    cs_log_init(0);
    if (cs_chip_channel_start() != 0) return nullptr;
    cs_hello_tick_now();
    return server;
}

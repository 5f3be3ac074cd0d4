// The binding-table report over telnet beside the table's own selection: a
// table of 4,096 bindings, `show dhcp-snooping bind-table all` typed once in
// one telnet session of this process (the whole report read up to the next
// prompt, the page tall enough to hold it), and dhcp_binding_select of the
// same bindings in-process. One run of each; both times and their ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "platform/host/host.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"
#include "system/syslog.h"
#include "tests/support/net.h"
#include "telnet_client.h"

extern std::atomic<bool> gCliConsoleEnabled;

namespace {

int gBindings = 0;
double gShowMs = 0, gSelectMs = 0;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

bench::TelnetClient gClient;

void BM_TelnetBindTableShowAll(benchmark::State& state) {
    std::size_t lines = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        gClient.send("show dhcp-snooping bind-table all\r");
        std::string out = gClient.until("epon# ");
        gShowMs = ms_since(t0);
        lines = 0;
        for (std::size_t at = out.find("Valid  \r\n"); at != std::string::npos; at = out.find("Valid  \r\n", at + 1))
            ++lines;
    }
    if (int(lines) != gBindings) {
        std::fprintf(stderr, "%zu rows of %d\n", lines, gBindings);
        state.SkipWithError("the report missed bindings");
    }
    state.counters["rows"] = double(lines);
}

void BM_BindingSelectAll(benchmark::State& state) {
    std::vector<DhcpBindingEntry> rows(DHCP_BINDING_MAX);
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        DhcpBindingEntry all{};
        n = dhcp_binding_select(all, rows.data(), DHCP_BINDING_MAX);
        benchmark::DoNotOptimize(rows.data());
        gSelectMs = ms_since(t0);
    }
    if (n != gBindings) state.SkipWithError("the selection missed bindings");
    state.counters["rows"] = double(n);
}

BENCHMARK(BM_TelnetBindTableShowAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BindingSelectAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Static bindings until the table is full (4,096 with the system's own): MAC
// 02:00:00:00:hi:lo, 10.x.y.z, VLANs 1-64, GE 1-8.
int fill_table() {
    int n = 0;
    for (int i = 0; i < DHCP_BINDING_MAX; ++i) {
        DhcpBindingEntry e{};
        const std::uint8_t mac[6] = {0x02, 0, 0, 0, std::uint8_t(i >> 8), std::uint8_t(i)};
        std::copy(mac, mac + 6, e.mac);
        e.ip = 0x0A000000u + std::uint32_t(i) + 1;
        e.vid = std::uint16_t(1 + i % 64);
        e.port = std::uint32_t(17 + i % 8);
        e.type = DHCP_BIND_STATIC;
        e.valid = 1;
        if (kpx_dhcp_static_entry_add(&e) != 0) break;
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char tmpl[] = "/tmp/qel-bench-bindshow-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    platform_options().root = root;
    platform_options().sim = true;
    for (auto d : {"/mnt", "/tmp", "/dev", "/etc/qelolt", "/var/log"}) host_mkdirs(host_path(d));
    host_factory_reload();
    qelSysLogInit();
    qelSysHostnameSet("epon", 4);
    soc_sim_init();
    soc_sim_reset(0);
    qelSwitchInit();
    kpx_dhcpsnooping_set(1);
    fill_table();
    gBindings = int(dhcp_binding_count());   // the system's own binding too

    OCB_Init(nullptr);
    CLI_USER_load();
    gCliConsoleEnabled.store(false);
    platform_options().telnet_port = free_loopback_port(SOCK_STREAM);
    Posix_CreateThread(CLI_TELNETD, "Telnetd", nullptr);
    if (!gClient.login(platform_options().telnet_port, "admin", "vetch")) {
        std::fprintf(stderr, "the telnet login failed\n");
        return 1;
    }
    // A window of 200 columns and 32,512 rows: the report on one page.
    gClient.send(std::string("\xFF\xFA\x1F\x00\xC8\x7F\x00\xFF\xF0", 9));
    std::printf("%d bindings\n", gBindings);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSelectMs > 0)
        std::printf("telnet report %.1f ms, in-process selection %.3f ms, ratio %.0f\n", gShowMs, gSelectMs,
                    gShowMs / gSelectMs);
    host_run({"rm", "-rf", root});
    std::fflush(nullptr);
    ::_exit(0);  // the telnet and switch threads end with the process
}

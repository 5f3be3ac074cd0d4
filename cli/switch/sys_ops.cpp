// System operation actions: CPU load, reboot, route trace, host name and address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/sysinfo.h>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_types.h"
#include "cli/switch/cli_print.h"
#include "cli/switch/cli_sys.h"
#include "platform/host/host.h"
#include "snmp/agent/trap.h"
#include "switch/knet.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

// Written only by the housekeeping thread; the mean is read by any thread.
struct CpuLoadState {
    std::uint64_t prev[CPU_STAT_FIELDS] = {};
    std::uint64_t total = 0, busy = 0;
    std::array<std::uint16_t, 60> ring{};
    int next = 0;
    int valid = 0;
};
CpuLoadState g_cpu;
std::atomic<int> g_cpu_mean{0};

}  // namespace

int cpu_load_sample(const std::uint64_t counters[CPU_STAT_FIELDS], int slots) {
    std::uint64_t total = 0;
    for (int i = 0; i < CPU_STAT_FIELDS; ++i) total += counters[i];
    const std::uint64_t busy = total - counters[3] - counters[4];
    // Differences on the low 32 bits of the counters.
    std::uint32_t total_diff = std::uint32_t(total) - std::uint32_t(g_cpu.total);
    if (total_diff == 0) total_diff = 1;
    const std::uint32_t idle_diff = std::uint32_t(counters[3]) - std::uint32_t(g_cpu.prev[3]);
    // In 64 bits and at most 100: a large idle difference must not wrap.
    const std::uint64_t idle_share =
        std::min<std::uint64_t>((idle_diff ? std::uint64_t(idle_diff) * 100u : 100u) / total_diff, 100);
    std::memcpy(g_cpu.prev, counters, sizeof g_cpu.prev);
    g_cpu.total = total;
    g_cpu.busy = busy;
    const int ring = int(g_cpu.ring.size());
    for (int i = std::clamp(slots, 1, ring); i > 0; --i) {
        if (g_cpu.valid < ring) ++g_cpu.valid;
        g_cpu.ring[std::size_t(g_cpu.next)] = std::uint16_t(100 - int(idle_share));
        g_cpu.next = (g_cpu.next + 1) % ring;
    }
    int sum = 0;
    for (int i = 0; i < g_cpu.valid; ++i) sum += g_cpu.ring[std::size_t(i)];
    g_cpu_mean.store(sum / g_cpu.valid);
    return 0;
}

void cpu_load_reset() {
    g_cpu = CpuLoadState{};
    g_cpu_mean.store(0);
}

// The kernel's own counters: /proc is not part of the unit's file root.
int cpu_load_monitor() {
    // The first line only, into a buffer of its own: no stream to set up.
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char line[256];
    const ssize_t got = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (got <= 0) return 0;
    line[got] = '\0';
    long long v[CPU_STAT_FIELDS] = {};
    const int n = std::sscanf(line, "cpu  %lld %lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6], &v[7]);
    if (n < 4) return 0;
    std::uint64_t counters[CPU_STAT_FIELDS] = {};
    for (int i = 0; i < n; ++i) counters[i] = std::uint64_t(v[i]);
    // Tenths of a second since the previous sample, the first counting one.
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    const long tenths = last == std::chrono::steady_clock::time_point{}
                            ? 1
                            : std::lround(std::chrono::duration<double>(now - last).count() * 10);
    last = now;
    return cpu_load_sample(counters, int(std::clamp<long>(tenths, 1, 60)));
}

int cpu_load_get(CpuLoadInfo* out) {
    if (!out) return -1;
    struct sysinfo info{};
    ::sysinfo(&info);
    out->mean = g_cpu_mean.load();
    out->load1 = float(info.loads[0]) / 65536.0f;
    out->load5 = float(info.loads[1]) / 65536.0f;
    out->load15 = float(info.loads[2]) / 65536.0f;
    return 0;
}

void qelCliCPUUsageShow(CliSession* session) {
    CpuLoadInfo load{};
    if (cpu_load_get(&load) != 0) {
        qelCliPrintLine(session, " Error: Get CPU load and utilization information failed!");
        return;
    }
    qelCliPrintLine(session, "  %-20s: %d%%", "Utilization", load.mean);
    const char* user = session->state->userName;
    if (!std::strcmp(user, "debug") || !std::strcmp(user, "root")) {
        qelCliPrintLine(session, "  %-20s: %.2f", "Load Average(1min)", double(load.load1));
        qelCliPrintLine(session, "  %-20s: %.2f", "Load Average(5min)", double(load.load5));
        qelCliPrintLine(session, "  %-20s: %.2f", "Load Average(15min)", double(load.load15));
    }
    qelCliPrintLine(session, "%s", "");
}

void qelEponSysReboot(CliSession* session) {
    CLI_EXT_WriteStrLine(session, "System will be restarted.");
    CLI_EXT_WriteStr(session, "Continue <y/n>?");
    char answer[2] = {};
    int typed = 0;
    CLI_EXT_Gets(session, answer, sizeof answer, &typed, 1);
    if (std::strcmp(answer, "y") != 0) return;
    gIsReboot = 1;
    const char* user = session->state->userName;
    send_oltSystemReboot_trap(user);
    qelSyslog(3, "System restart by user(%s)!\r\n", user);
    qelSyslog(3, "System restart by cli command!\r\n");
    qelSysReboot();
}

bool qelTracertHostValid(std::string_view host) {
    if (host.empty() || host.size() > 63) return false;
    in_addr addr{};
    const std::string text(host);
    if (inet_pton(AF_INET, text.c_str(), &addr) == 1) return true;
    // A host name: dot-separated labels of letters, digits and '-', not
    // starting or ending with '-'.
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (unsigned char c : label)
            if (!(std::isalnum(c) || c == '-')) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

void qelCliShellOutputPrint(CliSession* session, const std::vector<std::string>& argv) {
    // Pieces of at most 199 characters, the line feed included, as they arrive.
    constexpr std::size_t kPiece = 199;
    std::string pending;
    auto put = [session](std::string_view piece) {
        std::string text(piece);
        text += " \r";
        CLI_EXT_WriteStr(session, text.c_str());
    };
    host_run_stream(
        argv,
        [&](std::string_view chunk) {
            pending.append(chunk);
            for (;;) {
                const std::size_t lf = pending.find('\n');
                const std::size_t end = lf == std::string::npos ? std::string::npos : lf + 1;
                if (end != std::string::npos && end <= kPiece) {
                    put(std::string_view(pending).substr(0, end));
                    pending.erase(0, end);
                } else if (pending.size() >= kPiece) {
                    put(std::string_view(pending).substr(0, kPiece));
                    pending.erase(0, kPiece);
                } else {
                    break;
                }
            }
        },
        300000);
    if (!pending.empty()) put(pending);
}

void qelTracert(CliSession* session, const char* host) {
    if (!host || !qelTracertHostValid(host)) {
        CLI_EXT_WriteStrLine(session, "invalid host");
        return;
    }
    qelCliShellOutputPrint(session, {"traceroute", "-I", "-m", "10", host});
}

void getSysHostNameAndIp(char name[32], std::uint32_t* ip) {
    char text[32] = {};
    qelSysHostnameGet(text, sizeof text);
    std::memcpy(name, text, sizeof text);
    if (ip) *ip = kpx_ip_get();
}

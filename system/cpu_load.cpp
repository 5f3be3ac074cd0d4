// The CPU-load sampler: the housekeeping thread's samples of /proc/stat and
// the mean utilisation over the last six seconds.
#include "system/cpu_load.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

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


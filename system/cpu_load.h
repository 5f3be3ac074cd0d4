// The CPU-load sampler, run by the housekeeping thread.
#pragma once

#include <cstdint>

// The CPU load: the mean utilisation in percent and the 1-, 5- and 15-minute
// load averages.
struct CpuLoadInfo {
    int mean;
    float load1, load5, load15;
};
// Fills the record; -1 for a null record, else 0.
int cpu_load_get(CpuLoadInfo* out);
// Takes one CPU-load sample from /proc/stat; 0. The sample fills one ring
// slot per tenth of a second since the previous one (1 to 60), so the mean
// covers the last six seconds however often the monitor runs.
int cpu_load_monitor();
// The counters of the "cpu" line of /proc/stat: user, nice, system, idle,
// iowait, irq, softirq, steal.
constexpr int CPU_STAT_FIELDS = 8;
// Takes one sample from the given counters (the monitor's step) into
// `slots` ring slots (1 to 60); 0.
int cpu_load_sample(const std::uint64_t counters[CPU_STAT_FIELDS], int slots = 1);
// Forgets every sample, as at start.
void cpu_load_reset();

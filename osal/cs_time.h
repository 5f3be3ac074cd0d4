// Chip-side time: 10 ms ticks counted from 2007-07-24 04:53:20 UTC, time
// conversions, the wall clock and the console print routine.
#pragma once

#include <cstdint>

constexpr std::uint32_t CS_TICK_EPOCH = 1185252800u;
extern const std::uint32_t system_tick;  // ticks per second (100)
extern const std::uint32_t tick_nsec;    // microseconds per tick (10000)

// Wall-clock time: seconds since 1970 and microseconds.
struct CsTimeval {
    std::uint32_t tv_sec;
    std::uint32_t tv_usec;
};
// Deadline: seconds since 1970 and nanoseconds.
struct CsTimespec {
    std::uint32_t tv_sec;
    std::uint32_t tv_nsec;
};

// Tick count now: (s - epoch) * 100 + us / 10000 in 32-bit arithmetic.
std::uint64_t cs_current_time();
// The same for a given wall-clock time.
std::uint64_t cs_ticks_of(std::uint32_t sec, std::uint32_t usec);
std::uint32_t cs_tick_to_micros();
// Milliseconds to ticks, rounded up, at least 1.
std::uint32_t cs_milli_to_ticks(std::uint32_t ms);
// Wall-clock time ms from now. Returns 0.
std::int32_t osal_comp_abs_delayed_time(std::uint32_t ms, CsTimespec* out);
// The same from a given time (now).
void osal_abs_delayed_time_from(const CsTimeval& now, std::uint32_t ms, CsTimespec* out);
// Wall clock read and set: 0, or -1 on failure.
std::int32_t cs_time_of_day_get(CsTimeval* tv);
std::int32_t cs_time_of_day_set(const CsTimeval* tv);

// Prints at most 1023 characters to standard output; no line end added.
// Returns the number of characters written.
int cs_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

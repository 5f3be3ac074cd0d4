/*
 * Converts wall-clock time into 10 ms chip ticks and into deadlines, reads and sets the wall
 * clock, and prints to standard output. cs_current_time and osal_comp_abs_delayed_time both read
 * the clock through cs_time_of_day_get. Under --sim they therefore see the offset kept by the host
 * layer, not the host's own clock.
 */
#include "osal/cs_time.h"

#include <cstdarg>
#include <cstdio>
#include <sys/time.h>

#include "platform/host/host.h"

const std::uint32_t system_tick = 100;
const std::uint32_t tick_nsec = 10000;

std::uint64_t cs_ticks_of(std::uint32_t sec, std::uint32_t usec) {
    // Example: sec = CS_TICK_EPOCH + 2 and usec = 250000 give 2 * 100 + 250000 / 10000 = 225
    // ticks.
    std::uint32_t t = (sec - CS_TICK_EPOCH) * system_tick + usec / tick_nsec;
    return t;
}

std::uint64_t cs_current_time() {
    CsTimeval tv{};
    cs_time_of_day_get(&tv);
    return cs_ticks_of(tv.tv_sec, tv.tv_usec);
}

std::uint32_t cs_tick_to_micros() { return 10000; }

std::uint32_t cs_milli_to_ticks(std::uint32_t ms) {
    // Rounds up: ms = 25 gives (25000 + 9999) / 10000 = 3 ticks, while ms = 0 gives 0, which is
    // then raised to 1.
    std::uint32_t t = (ms * 1000u + cs_tick_to_micros() - 1) / cs_tick_to_micros();
    return t == 0 ? 1 : t;
}

void osal_abs_delayed_time_from(const CsTimeval& now, std::uint32_t ms, CsTimespec* out) {
    std::uint32_t sec = now.tv_sec + ms / 1000;
    std::uint64_t nsec = std::uint64_t(now.tv_usec) * 1000 + std::uint64_t(ms % 1000) * 1000000;
    // One carry is enough while tv_usec is below 1000000: usec 800000 and ms 1500 give nsec
    // 1300000000, which becomes 300000000 plus one more second.
    if (nsec > 999999999) {
        nsec -= 1000000000;
        sec += 1;
    }
    out->tv_sec = sec;
    out->tv_nsec = std::uint32_t(nsec);
}

std::int32_t osal_comp_abs_delayed_time(std::uint32_t ms, CsTimespec* out) {
    CsTimeval now{};
    cs_time_of_day_get(&now);
    osal_abs_delayed_time_from(now, ms, out);
    return 0;
}

// The wall clock as the process sees it (host_clock_set under --sim keeps an
// offset instead of setting the host's clock).
std::int32_t cs_time_of_day_get(CsTimeval* tv) {
    timeval now{};
    if (::gettimeofday(&now, nullptr) != 0) return -1;
    tv->tv_sec = std::uint32_t(now.tv_sec + host_clock_offset());
    tv->tv_usec = std::uint32_t(now.tv_usec);
    return 0;
}

std::int32_t cs_time_of_day_set(const CsTimeval* tv) {
    // Under --sim the host clock is left alone, and only the offset that cs_time_of_day_get adds
    // back changes.
    if (platform_options().sim) return host_clock_set(std::time_t(tv->tv_sec)) == 0 ? 0 : -1;
    timeval t{std::time_t(tv->tv_sec), suseconds_t(tv->tv_usec)};
    return ::settimeofday(&t, nullptr) == 0 ? 0 : -1;
}

int cs_printf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Output longer than 1023 characters is cut off at the buffer, and the count returned is what
    // printf actually wrote.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    buf[sizeof buf - 1] = '\0';
    return std::printf("%s", buf);
}

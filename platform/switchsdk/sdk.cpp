/*
 * Implements the SDK helpers declared in sdk.h, namely result-code text, a flushed console print,
 * a microsecond sleep and device names. Since SOC_MAX_NUM_DEVICES is 1, only unit 0 counts as
 * valid.
 */
#include "platform/switchsdk/sdk.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <time.h>

namespace {

constexpr std::array<const char*, 19> kErrText = {
    "Ok", "Internal error", "Out of memory", "Invalid unit", "Invalid parameter",
    "Table empty", "Table full", "Entry not found", "Entry exists", "Operation timed out",
    "Operation still running", "Operation failed", "Operation disabled", "Invalid identifier",
    "No resources for operation", "Invalid configuration", "Feature unavailable",
    "Feature not initialized", "Invalid port"};

bool unit_ok(int unit) { return unit >= 0 && unit < SOC_MAX_NUM_DEVICES; }

}  // namespace

// Positive codes map to "Ok". Other codes are negated to index kErrText, so -4 gives "Invalid
// parameter" and -19 falls past the 19 entries and gives "Unknown error".
const char* soc_errmsg(int rv) {
    if (rv > 0) rv = 0;
    if (-rv >= int(kErrText.size())) return "Unknown error";
    return kErrText[-rv];
}

void soc_cm_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

void sal_usleep(std::uint32_t usec) {
    // 1500000 µs splits into 1 s and 500000000 ns. After an interruption, nanosleep writes the
    // unslept time back into ts and the loop sleeps on that remainder.
    timespec ts{time_t(usec / 1000000), long(usec % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

const char* soc_dev_name(int unit) { return unit_ok(unit) ? "BCM56000_A0" : ""; }


// How many lines a SyslogLimit (one a second) may have written over a span:
// its clock is read in whole milliseconds, so two lines can stand up to 1 ms
// less than a second apart in real time.
#pragma once

#include <chrono>
#include <cstddef>

inline std::size_t limited_lines_allowed(std::chrono::steady_clock::duration took) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    return 1 + std::size_t((us + 1000) / 1000000);
}

// Wake-up for timed System V receives: a put in this process bumps a
// generation and wakes the waiters, which then try their receive again.
#pragma once

#include <chrono>
#include <cstdint>

std::uint64_t sysv_put_generation();
void sysv_put_notify();
// Waits until the generation differs from `seen` (true) or the deadline
// passes (false).
bool sysv_put_wait(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

// A log line that an outside sender can make the system repeat: every
// occurrence is counted, and at most one line a second is written for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class SyslogLimit {
public:
    // Counts one occurrence; true when its line may be written now.
    bool hit() {
        count_.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        std::int64_t last = last_ms_.load(std::memory_order_relaxed);
        return now - last >= kPeriodMs && last_ms_.compare_exchange_strong(last, now);
    }
    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    // No occurrence counted, the next line free to be written.
    void reset() {
        count_.store(0, std::memory_order_relaxed);
        last_ms_.store(-kPeriodMs, std::memory_order_relaxed);
    }

private:
    static constexpr std::int64_t kPeriodMs = 1000;
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::int64_t> last_ms_{-kPeriodMs};
};

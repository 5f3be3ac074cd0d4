// Counted DHCP drops: every DHCP frame taken in that is not forwarded
// leaves through dhcp_drop, which counts its reason and logs it with the
// reason's count, one line a second per reason. A line held back is written
// by a thread of its own once the second is over, so the last line of a
// reason always carries its count; the stop writes what is held at once.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/at_end.h"
#include "switch/dhcp.h"
#include "switch/pon_rx.h"
#include "system/syslog.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLinePeriod = std::chrono::seconds(1);
constexpr std::size_t kReasons = std::size_t(DhcpDrop::Count);

constexpr std::array<const char*, kReasons> kDropText = {
    "queue full", "port", "malformed", "too long to tag", "subnet mask", "no message type", "chaddr",
    "untrusted reply", "acknowledgement refused", "option 82 policy", "option 82 edit", "set-aside full",
    "send failed", "share exceeded",
};

struct DropLog {
    std::array<std::atomic<std::uint64_t>, kReasons> count{};
    std::mutex mu;
    std::condition_variable held_cv;
    std::array<Clock::time_point, kReasons> last{};
    std::array<bool, kReasons> logged{};
    std::array<bool, kReasons> held{};
    std::thread writer;
    bool stopping = false;   // the stop waits for the writer to return
};

// Never destroyed: a drop may come while the process ends.
DropLog& drop_log() {
    static DropLog* d = new DropLog;
    return *d;
}

void write_line(DhcpDrop reason) {
    const std::size_t r = std::size_t(reason);
    qelSyslog(5, "(%s) DHCP packet dropped: %s, %llu in all\r\n", "qelDhcpThread", kDropText[r],
              static_cast<unsigned long long>(drop_log().count[r].load()));
}

// The held reasons whose second is over (every held one when `all`), taken
// off hold as written now; the caller writes their lines.
std::vector<DhcpDrop> take_held(DropLog& d, bool all) {
    std::vector<DhcpDrop> out;
    const auto now = Clock::now();
    for (std::size_t r = 0; r < kReasons; ++r) {
        if (!d.held[r] || (!all && now - d.last[r] < kLinePeriod)) continue;
        d.held[r] = false;
        d.last[r] = now;
        out.push_back(DhcpDrop(r));
    }
    return out;
}

void held_writer() {
    pthread_setname_np(pthread_self(), "dhcp_drop_log");
    DropLog& d = drop_log();
    std::unique_lock lk(d.mu);
    while (!d.stopping) {
        Clock::time_point due = Clock::time_point::max();
        for (std::size_t r = 0; r < kReasons; ++r)
            if (d.held[r]) due = std::min(due, d.last[r] + kLinePeriod);
        if (due == Clock::time_point::max()) {
            d.held_cv.wait(lk);
            continue;
        }
        if (d.held_cv.wait_until(lk, due) == std::cv_status::no_timeout) continue;
        const std::vector<DhcpDrop> due_now = take_held(d, false);
        lk.unlock();
        for (DhcpDrop r : due_now) write_line(r);
        lk.lock();
    }
}

}  // namespace

void dhcp_drop(DhcpDrop reason) {
    const std::size_t r = std::size_t(reason);
    if (r >= kReasons) return;
    DropLog& d = drop_log();
    d.count[r]++;
    {
        std::lock_guard lk(d.mu);
        const auto now = Clock::now();
        if (d.logged[r] && now - d.last[r] < kLinePeriod) {
            if (!d.held[r]) {
                d.held[r] = true;
                if (!d.writer.joinable() && !d.stopping) {
                    d.writer = std::thread(held_writer);
                    host_at_end_add(dhcp_drop_stop);
                }
                d.held_cv.notify_all();
            }
            return;
        }
        d.logged[r] = true;
        d.last[r] = now;
        d.held[r] = false;
    }
    write_line(reason);
}

void dhcp_drop_stop() {
    DropLog& d = drop_log();
    std::thread writer;
    {
        std::lock_guard lk(d.mu);
        if (!d.writer.joinable()) return;
        writer = std::move(d.writer);
        d.stopping = true;
    }
    d.held_cv.notify_all();
    writer.join();
    std::vector<DhcpDrop> held;
    {
        std::lock_guard lk(d.mu);
        d.stopping = false;
        held = take_held(d, true);
    }
    for (DhcpDrop r : held) write_line(r);
}

std::uint64_t dhcpDropCount(DhcpDrop reason) {
    const std::size_t r = std::size_t(reason);
    return r < kReasons ? drop_log().count[r].load() : 0;
}

void dhcp_rx_queue_full() { dhcp_drop(DhcpDrop::QueueFull); }
void dhcp_rx_share_exceeded() { dhcp_drop(DhcpDrop::ShareExceeded); }

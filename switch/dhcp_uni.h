// The UNI behind which a DHCP client of an ONU sits, for option 82: the
// look-ups that ask the ONUs on workers of their own, and the frames set
// aside per ONU while their client's look-up has not answered.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "onu/core/tables.h"
#include "switch/dhcp.h"

// One client's look-up on one ONU.
struct UniLookup {
    std::uint8_t pon = 0, onu = 0, uniCount = 0;
    std::uint8_t onuMac[6]{}, client[6]{};
    std::chrono::steady_clock::time_point queued;
    bool taken = false, done = false;
    std::uint8_t uni = 0;  // once done: the ONU's answer, else the client's last one
};

// A checked frame waiting for its client's look-up.
struct DhcpAsideFrame {
    std::shared_ptr<UniLookup> lookup;
    DhcpFinish finish;
    std::unique_ptr<DhcpMsg> msg;
};

// The frames set aside, per ONU (PON x 64 + ONU id) in the order they came.
// Every frame of a client waits on the look-up its first frame set aside
// waits on, so a client's frames leave together and in order; the other
// clients of the ONU do not wait on it.
class DhcpAside {
public:
    using Clock = std::chrono::steady_clock;
    // A burst of new clients from one ONU fits while its first look-up
    // runs; eight ONUs cannot take every place.
    static constexpr std::size_t kPerOnu = 32, kAll = 256;
    static constexpr int kOnus = ONU_PON_NUM * ONU_PER_PON;

    // The look-up the client's frames set aside wait on; null when none is.
    std::shared_ptr<UniLookup> waiting(int onu, const std::uint8_t* client) const;
    // Sets the frame aside behind the ONU's others; false when the ONU's
    // places or all of them are taken.
    bool put(int onu, DhcpAsideFrame f);
    // Takes out, in order, the frames whose look-up has ended or was queued
    // `bound` or longer before now.
    std::vector<DhcpAsideFrame> take(Clock::time_point now, Clock::duration bound);
    bool ready(Clock::time_point now, Clock::duration bound) const;
    // When the first frame aside reaches its bound; none while none is aside.
    std::optional<Clock::time_point> next_bound(Clock::duration bound) const;
    std::size_t size() const { return all_; }

private:
    static bool leaves(const DhcpAsideFrame& f, Clock::time_point now, Clock::duration bound) {
        return f.lookup->done || now - f.lookup->queued >= bound;
    }
    std::array<std::vector<DhcpAsideFrame>, kOnus> onus_;
    std::size_t all_ = 0;
};

// The rest of a checked frame's way: a frame from an ONU whose option 82
// names a UNI gets it from the client's look-up, at once when the UNI is
// decided now, else set aside (sent when the look-up answers or after 1 s
// with the client's last answer, 0 when none); a frame of a client with
// frames aside waits behind them; every other frame is finished at once.
// 0 (a frame dropped on the way is counted).
int dhcp_uni_route(DhcpMsg& m, const DhcpFinish& f);

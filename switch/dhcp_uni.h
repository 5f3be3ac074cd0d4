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
#include <span>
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
// clients of the ONU do not wait on it. A frame leaves when its look-up has
// ended, or kWait after the look-up was queued.
class DhcpAside {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kWait = std::chrono::seconds(1);
    // An ONU's first kReserve frames take places of its own, the next ones
    // places all ONUs share, up to kPerOnu frames: a burst of new clients
    // from one ONU fits while its first look-up runs, and ONUs that fill
    // their share and the shared places take no other ONU's own.
    static constexpr std::size_t kPerOnu = 32, kReserve = 4, kShared = 224;
    static constexpr int kOnus = ONU_PON_NUM * ONU_PER_PON;

    // The look-up the client's frames set aside wait on; null when none is.
    std::shared_ptr<UniLookup> waiting(int onu, const std::uint8_t* client) const;
    // Sets the frame aside behind the ONU's others; else why it has no
    // place: ShareExceeded (the ONU holds kPerOnu) or AsideFull (its own
    // places and the shared ones are taken, or no such ONU).
    std::optional<DhcpDrop> put(int onu, DhcpAsideFrame f);
    // Takes out, in order, the frames whose look-up has ended or was queued
    // kWait or longer before now.
    std::vector<DhcpAsideFrame> take(Clock::time_point now);
    bool ready(Clock::time_point now) const;
    // When the first frame aside reaches kWait; none while none is aside.
    std::optional<Clock::time_point> next_bound() const;
    std::size_t size() const { return all_; }

private:
    static bool leaves(const DhcpAsideFrame& f, Clock::time_point now) {
        return f.lookup->done || now - f.lookup->queued >= kWait;
    }
    static std::size_t shared_of(std::size_t held) { return held > kReserve ? held - kReserve : 0; }
    std::array<std::vector<DhcpAsideFrame>, kOnus> onus_;
    std::size_t all_ = 0, shared_ = 0;
};

// The rest of a checked frame's way: a frame from an ONU whose option 82
// names a UNI gets it from the client's look-up, at once when the UNI is
// decided now, else set aside (sent when the look-up answers or after
// DhcpAside::kWait with the client's last answer, 0 when none); a frame of
// a client with frames aside waits behind them; every other frame is
// finished at once. 0 (a frame dropped on the way is counted).
int dhcp_uni_route(DhcpMsg& m, const DhcpFinish& f);

// How a walk asks an ONU about a batch of its clients: the 1-based UNI of
// each (0 none) into unis; false when the ONU let a request time out. Tests
// put their own; null asks the ONU's MAC tables.
using DhcpUniAsk = bool (*)(const UniLookup& onu, std::span<const std::shared_ptr<UniLookup>> batch,
                            std::vector<std::uint8_t>& unis);
void dhcp_uni_ask_set(DhcpUniAsk ask);

// Whether no frame is aside or being sent and no look-up is queued or asked.
bool dhcp_uni_settled();

// The OLT chip as the host sees it on the management channel: hellos,
// answers to requests from its record store, events with their alternating
// sequence bit and the control message. Driven by one thread at a time (the
// server holds its lock around every call).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "sim/board.h"
#include "sim/fdb.h"
#include "sim/frame.h"
#include "sim/loader.h"
#include "sim/onu.h"
#include "sim/records.h"

namespace sim {

struct ChipConfig {
    std::uint32_t device = 0;
    Mac mac{0x02, 0x13, 0x25, 0x00, 0x00, 0x20};
    bool auto_control = true;  // send the control message once registered
    int onus = 0;              // ONUs per PON port, at LLIDs 0 to onus - 1
    bool loader_at_start = false;  // power on into the boot loader, as after a reset
    bool onu_events = false;  // the ONUs register by themselves once the host lists the chip
    unsigned onu_backoff_ms = kOnuBackoffMs;  // see Onu::backoff_ms
};

class Chip {
public:
    using SendFn = std::function<void(const Bytes&)>;
    Chip(ChipConfig cfg, SendFn send);

    // A frame from the link.
    void on_frame(std::span<const std::uint8_t> frame, Clock::time_point now);
    // Sends what is due; returns when the next delayed frame is due.
    std::optional<Clock::time_point> run_due(Clock::time_point now);

    // An ONU's link as a test sets it. Up: with the ONU events on, it is
    // plugged in and registers as soon as admit() lets it (at once on a
    // running PON); without them its register and OAM link events go at
    // once. Down: its link-down event, and it stays down until linked up.
    bool onu_link(std::uint16_t port, std::uint16_t llid, bool up, std::string& err);
    // An ONU added ("down": its link stays down until linked up), or one
    // about to be removed (its link goes down).
    void onu_added(std::uint16_t port, std::uint16_t llid, bool down);
    void onu_removing(std::uint16_t port, std::uint16_t llid);
    bool onu_events() const { return cfg_.onu_events; }

    // Operations of the control socket.
    bool raise_event(std::uint32_t id, std::span<const std::uint8_t> record,
                     std::optional<std::uint32_t> bit, std::string& err);
    bool send_control(std::string& err);
    // Sends a frame of class `cls` with `payload` to `dst` (the host when none).
    bool send_raw(std::uint16_t cls, std::span<const std::uint8_t> payload,
                  std::optional<Mac> dst, std::string& err);
    // A hardware reset: the boot loader runs and asks for the image.
    void reset();
    // A restart of the running firmware (no loader).
    void reboot();
    // Sends a port packet (class 5) from PON `port` and `llid` carrying the
    // Ethernet frame; `claimed` >= 0 writes that length instead of the
    // frame's into the packet header.
    bool inject_packet(std::uint16_t port, std::uint16_t llid, std::span<const std::uint8_t> frame,
                       int claimed, std::string& err);
    void set_silent(bool on) { silent_ = on; }
    // The whole chip stops for ms from now: the server reads and sends
    // nothing until then (frames and commands wait in their sockets), as a
    // chip process the machine does not run.
    void stall(unsigned ms) { stalled_until_ = Clock::now() + std::chrono::milliseconds(ms); }
    Clock::time_point stalled_until() const { return stalled_until_; }
    void set_hello(bool on) { hello_on_ = on; }
    void set_auto_control(bool on) { cfg_.auto_control = on; }
    // Delay of answers in ms, for one API id or (api < 0) all of them.
    void set_delay(int api, unsigned ms);
    // Result forced on answers, for one API id or (api < 0) all; nothing = off.
    // With a PON port, only on the API id's requests whose key starts with
    // that port.
    void set_result(int api, std::optional<std::uint32_t> result,
                     std::optional<std::uint32_t> pon = std::nullopt);
    void clear_overrides();

    // What a test reads.
    std::string status() const;
    // A frame the link did not take (the host's socket full past the send
    // time-out, or gone): counted as "unsent" in the status.
    void count_unsent() { ++unsent_; }
    const std::deque<std::uint32_t>& acks() const { return acks_; }
    std::uint64_t ack_count() const { return ack_count_; }
    std::uint64_t request_count() const { return request_count_; }
    std::uint64_t hello_count() const { return host_hellos_; }
    const Bytes& last_request() const { return last_request_; }
    // The last requests of one API id, oldest first.
    std::deque<Bytes> requests_of(std::uint16_t api) const {
        auto it = by_api_.find(api);
        return it == by_api_.end() ? std::deque<Bytes>{} : it->second;
    }
    void forget_requests() { by_api_.clear(); }
    const Bytes& last_hello() const { return last_hello_; }
    // Payload of the last port packet the host sent (flag, type, port, LLID,
    // length, CoS, packet).
    const Bytes& last_port_packet() const { return last_port_; }
    std::uint64_t port_packet_count() const { return port_packets_; }
    bool registered() const { return listed_; }
    RecordStore& store() { return store_; }
    // The board and firmware the chip reads; board_changed() after a change.
    ChipBoard& board() { return board_; }
    void board_changed() { board_.seed(store_); }
    OnuSet& onus() { return onus_; }
    Fdb& fdb() { return fdb_; }
    Loader& loader() { return loader_; }
    const ChipConfig& config() const { return cfg_; }

private:
    void on_host_hello(const FrameHead& h, std::span<const std::uint8_t> payload);
    void on_ess(const FrameHead& h, std::span<const std::uint8_t> msg, Clock::time_point now);
    void on_request(std::span<const std::uint8_t> msg, Clock::time_point now);
    void on_ack(std::uint32_t value);
    void send_hello();
    void emit(std::uint16_t cls, const Bytes& payload);
    std::uint32_t delay_for(std::uint16_t api) const;
    void boot();
    // Hands an OAM frame the host sent (API 19) to its ONU and queues the answers.
    void to_onu(std::span<const std::uint8_t> key, std::span<const std::uint8_t> frame,
                Clock::time_point now);
    void queue_frame(Bytes frame, Clock::time_point due);
    Bytes port_payload(std::uint16_t port, std::uint16_t llid, std::span<const std::uint8_t> frame,
                       int claimed) const;

    // Events and control messages go one at a time: the next leaves when the
    // host has acknowledged the last (or after kAckWait without an answer).
    struct Outgoing {
        bool control;
        std::uint32_t id;
        Bytes record;
        std::optional<std::uint32_t> bit;  // none: the chip's own alternating bit
    };
    void send_next(Clock::time_point now);
    struct Delayed {
        Clock::time_point due;
        std::uint64_t order;
        Bytes frame;
    };

    ChipConfig cfg_;
    SendFn send_;
    RecordStore store_;
    Fdb fdb_;
    ChipBoard board_;
    std::optional<Mac> host_;
    bool announced_ = false;  // a hello went out since the last reset
    bool listed_ = false;     // the host's hellos list this chip
    bool silent_ = false;
    bool hello_on_ = true;
    Clock::time_point stalled_until_{};
    std::uint32_t seq_bit_ = 0;
    std::deque<Outgoing> outgoing_;
    std::optional<Outgoing> in_flight_;
    Clock::time_point sent_at_{};
    std::deque<std::uint32_t> acks_;
    std::uint64_t ack_count_ = 0;
    std::uint64_t request_count_ = 0;
    std::uint64_t host_hellos_ = 0;
    std::uint64_t order_ = 0;
    Bytes last_request_;
    static constexpr std::size_t kKeptPerApi = 32;
    std::map<std::uint16_t, std::deque<Bytes>> by_api_;
    Bytes last_hello_;
    Bytes last_port_;
    std::uint64_t port_packets_ = 0;
    std::uint64_t unsent_ = 0;
    unsigned delay_all_ = 0;
    std::map<std::uint16_t, unsigned> delay_;
    std::optional<std::uint32_t> result_all_;
    std::map<std::uint16_t, std::uint32_t> result_;
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::uint32_t> result_pon_;
    std::deque<Delayed> delayed_;
    Loader loader_;
    OnuSet onus_;
    // The PON ports as the host set them: enabled (off after a reset), and
    // discovery running (MPCP grants not off; on after a reset).
    std::array<bool, 4> pon_on_{};
    std::array<bool, 4> discovery_{true, true, true, true};
    void pon_enable(std::uint16_t port, bool on);
    // Raises an ONU's register and OAM link events, or its link-down event.
    bool raise_link(const Onu& onu, bool up, std::string& err);
    // With the ONU events on and the chip listed: registers every ONU that
    // is waiting (or whose back-off is over) on an enabled PON whose
    // discovery runs. Returns when the next back-off ends.
    std::optional<Clock::time_point> admit(Clock::time_point now);
    // The host deregistered a registered ONU: its link goes down and it
    // registers again after its back-off.
    void deregistered(Onu& onu, Clock::time_point now);
};

}  // namespace sim

/*
 * Models one chip on the management wire. Frames from the host enter on_frame and go to the loader
 * until firmware runs, and after that to hello, ESS-request or port handling; answers and events
 * leave through the send function. Requests are answered from the record store, subject to
 * per-API, per-port and global result and delay overrides, and some sets drive the ONU model: PON
 * enable, MPCP discovery, deregistration and OAM sends. Events leave one at a time, each held in
 * outgoing_ until the previous one is acknowledged or kAckWait passes. Delayed frames wait in
 * delayed_, ordered by due time, and the owner must call run_due by the time it returns to release
 * them and to retry ONU registrations.
 */
#include "sim/chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chip/api_ids.h"
#include "platform/host/bytes.h"

namespace sim {

namespace {
// Only the newest 64 acknowledgement values are kept for inspection.
constexpr std::size_t kMaxAcksKept = 64;
// When an event stays unacknowledged this long, it is dropped (not resent) and the next one is
// sent.
constexpr auto kAckWait = std::chrono::milliseconds(1000);
// The ONU events: register (24-byte record) and OAM link (48 bytes).
constexpr std::uint32_t kEvtOnuReg = 6, kEvtOamLink = 7;
constexpr std::size_t kOnuRegLen = 24, kOamLinkLen = 48;
constexpr std::uint32_t kResultNotFound = 4;  // a request naming no entry the chip has
// The most entries one answer frame carries.
constexpr std::uint32_t kMaxFdbPage = (kMaxFrame - kHeadLen - kEssHeadLen - 4) / Fdb::kEntryLen;
}

// When loader_at_start is set, the chip waits for an image and ignores everything but loader
// frames until boot.
Chip::Chip(ChipConfig cfg, SendFn send)
    : cfg_(cfg), send_(std::move(send)), loader_(cfg_.device, cfg_.mac, send_), onus_(cfg.onus) {
    onus_.set_backoff(cfg_.onu_backoff_ms);
    if (cfg_.loader_at_start) loader_.enter(Clock::now());
    board_.seed(store_);
}

// Payloads are dropped silently until a host MAC has been learned.
void Chip::emit(std::uint16_t cls, const Bytes& payload) {
    if (!host_) return;
    send_(make_frame(*host_, cfg_.mac, cls, payload));
}

// Ignores frames with no parseable head, frames addressed neither to this chip nor to kAllOlt, and
// the chip's own frames coming back. Loader frames are handled even while firmware runs, and a
// good image reboots the chip. Port frames are only counted and kept.
void Chip::on_frame(std::span<const std::uint8_t> frame, Clock::time_point now) {
    auto h = parse_head(frame);
    if (!h) return;
    if (h->dst != cfg_.mac && h->dst != kAllOlt) return;
    if (h->src == cfg_.mac) return;
    auto payload = frame.subspan(kHeadLen);
    if (h->cls == kClassL2ftp) {
        if (loader_.on_frame(*h, payload)) boot();
        return;
    }
    if (loader_.active()) return;  // no firmware running yet
    switch (h->cls) {
    case kClassHello: on_host_hello(*h, payload); break;
    case kClassEss: on_ess(*h, payload, now); break;
    case kClassPort:
        ++port_packets_;
        last_port_.assign(payload.begin(), payload.end());
        break;
    default: break;
    }
}

// The hello carries an interval, a budget, a count n, then n entries of a device word and a 16-bit
// field. host_ is learned and the hello recorded even while silent. An entry cut short ends the
// scan with the entries read so far.
void Chip::on_host_hello(const FrameHead& h, std::span<const std::uint8_t> p) {
    ByteReader r(p);
    r.u32();  // interval in ms
    r.u32();  // budget
    std::uint16_t n = r.u16();
    if (r.underflow) return;
    ++host_hellos_;
    last_hello_.assign(p.begin(), p.end());
    host_ = h.src;
    bool listed = false;
    for (std::uint16_t i = 0; i < n; ++i) {
        std::uint32_t dev = r.u32();
        r.u16();
        if (r.underflow) break;
        if (dev == cfg_.device) listed = true;
    }
    if (silent_ || !hello_on_) return;
    // The flag says "the host lists me"; it counts only from the first hello
    // this chip has sent since it (re)started, so that a restart shows.
    if (announced_) {
        bool was = listed_;
        listed_ = listed;
        // Once the host stops listing the chip, queued and in-flight events are dropped, not
        // resent.
        if (!listed_) {
            outgoing_.clear();
            in_flight_.reset();
        }
        // A change to listed under auto_control sends a hello, a control message, then registers
        // waiting ONUs, in that order; returning early avoids a second hello.
        if (listed_ && !was && cfg_.auto_control) {
            send_hello();
            std::string err;
            send_control(err);
            admit(Clock::now());
            return;
        }
    }
    send_hello();
}

// The 16 bytes are the device word, the listed flag, the host MAC and transfer id 0. Every caller
// reaches this only once host_ is set.
void Chip::send_hello() {
    Bytes p(16);
    ByteWriter w(p);
    w.u32(cfg_.device);
    w.u16(listed_ ? 1 : 0);
    w.bytes(host_->data(), 6);
    w.u32(0);  // transfer id
    emit(kClassHello, p);
    announced_ = true;
}

// Messages under 8 bytes, and types other than request and event-ack, are ignored.
void Chip::on_ess(const FrameHead&, std::span<const std::uint8_t> msg, Clock::time_point now) {
    if (msg.size() < 8) return;
    std::uint32_t type = get_be32(msg.data());
    if (type == kEssRequest) {
        on_request(msg, now);
    } else if (type == kEssEventAck) {
        on_ack(get_be32(&msg[4]));
    }
}

// A per-API delay wins; otherwise delay_all_ applies, which is 0 after the overrides are cleared.
std::uint32_t Chip::delay_for(std::uint16_t api) const {
    auto it = delay_.find(api);
    return it != delay_.end() ? it->second : delay_all_;
}

// Every request of full header length is kept, the last kKeptPerApi per API id (the word at byte
// 24), even while silent. The key and data lengths are clamped to the body: with klen 12, dlen 100
// and a 20-byte body, the key gets 12 bytes and the data 8.
void Chip::on_request(std::span<const std::uint8_t> msg, Clock::time_point now) {
    if (msg.size() < kEssHeadLen) return;
    ++request_count_;
    last_request_.assign(msg.begin(), msg.end());
    if (msg.size() >= kEssHeadLen) {
        auto& kept = by_api_[std::uint16_t(get_be32(&msg[24]))];
        kept.emplace_back(msg.begin(), msg.end());
        if (kept.size() > kKeptPerApi) kept.pop_front();
    }
    if (silent_) return;
    ByteReader r(msg);
    r.u32();
    std::uint32_t req_id = r.u32();
    std::uint32_t dev = r.u32();
    Bytes cookie(8);
    r.bytes(cookie.data(), 8);
    r.u32();  // result
    std::uint32_t api = r.u32();
    std::uint32_t klen = r.u32();
    std::uint32_t dlen = r.u32();
    auto body = msg.subspan(kEssHeadLen);
    klen = std::min<std::uint32_t>(klen, body.size());
    dlen = std::min<std::uint32_t>(dlen, body.size() - klen);
    auto key = body.subspan(0, klen);
    auto data = body.subspan(klen, dlen);
    // A request with a record is a set; the API table says so for the others.
    const ApiRow* row = api_row(std::uint16_t(api));
    bool set = dlen > 0 || (row && row->set);
    RecordStore::Answer a = store_.handle(std::uint16_t(api), set, key, data);
    // The forwarding database: a page of the entries the last search filter
    // selects, key {start position, count} (unless a test put an answer for
    // that key); a flush under its selector.
    if (api == API_olt_l2_fdb_srch_entry_get && key.size() >= 8 &&
        !store_.find(API_olt_l2_fdb_srch_entry_get, Bytes(key.begin(), key.end()))) {
        const Bytes* filter = store_.find(API_olt_l2_fdb_srch_get, {});
        // A key {10, 500} returns entries from position 10, capped at kMaxFdbPage entries so that
        // the answer fits one frame. With no filter stored, an empty filter is passed.
        a.record = fdb_.page(filter ? std::span<const std::uint8_t>(*filter)
                                    : std::span<const std::uint8_t>(),
                             get_be32(&key[0]), std::min<std::uint32_t>(get_be32(&key[4]), kMaxFdbPage));
    }
    // A deregistration by MAC names a port: the ONU registered there with
    // that MAC loses its link; none there, the chip says so.
    Onu* dereg_mac = nullptr;
    // When several ONUs match, the last one found is taken. With none Up on that port with that
    // MAC, the result becomes kResultNotFound.
    if (api == API_olt_mpcp_dereg_mac_set && cfg_.onu_events && key.size() >= 4 && data.size() >= 6) {
        const std::uint32_t port = get_be32(&key[0]);
        for (auto& [where, onu] : onus_.all())
            if (where.first == port && onu.link == OnuLink::Up &&
                std::memcmp(onu.mac.data(), data.data(), 6) == 0)
                dereg_mac = &onu;
        if (!dereg_mac) a.result = kResultNotFound;
    }
    // Precedence runs per (API, first key word), then per API, then global. Because this comes
    // after the store and deregistration results, an override also replaces kResultNotFound.
    const auto pon_result =
        key.size() >= 4 ? result_pon_.find({std::uint16_t(api), get_be32(&key[0])}) : result_pon_.end();
    if (pon_result != result_pon_.end())
        a.result = pon_result->second;
    else if (auto it = result_.find(std::uint16_t(api)); it != result_.end())
        a.result = it->second;
    else if (result_all_)
        a.result = *result_all_;
    // The flush happens only when the final result is 0, so an injected error result leaves the
    // database as it was.
    if (api == API_olt_l2_fdb_flush_set && a.result == 0 && key.size() >= 4)
        fdb_.flush(get_be32(&key[0]), data);
    // The response repeats request id, device, cookie and API, with both length words 0, followed
    // by the record.
    Bytes p(kEssHeadLen + a.record.size());
    ByteWriter w(p);
    w.u32(kEssResponse);
    w.u32(req_id);
    w.u32(dev);
    w.bytes(cookie.data(), 8);
    w.u32(a.result);
    w.u32(api);
    w.u32(0);
    w.u32(0);
    w.bytes(a.record.data(), a.record.size());
    // With no host known, nothing is answered and none of the side effects below run either: no
    // OAM send, PON enable, MPCP grant or deregistration.
    if (!host_) return;
    std::uint32_t ms = delay_for(std::uint16_t(api));
    queue_frame(make_frame(*host_, cfg_.mac, kClassEss, p), now + std::chrono::milliseconds(ms));
    // An OAM frame for an ONU: key {port, LLID, length}, then the frame.
    if (api == API_olt_app_oam_send && a.result == 0) to_onu(key, data, now);
    // A PON port disabled drops its ONUs' links; enabled again, they
    // register again. Key {port, field mask}: all fields, or the enable's
    // bit; byte 20 of the record enables.
    if (api == API_olt_port_pon_mac_set && a.result == 0 && key.size() >= 8 && data.size() > 20 &&
        get_be32(&key[0]) <= 3 && (get_be32(&key[4]) == 0xFFFFFFFFu || (get_be32(&key[4]) & 0x10000)))
        pon_enable(std::uint16_t(get_be32(&key[0])), data[20] != 0);
    // The MPCP grants (key {port, field mask}, mask bit 0, mode in byte 0):
    // off, no ONU registers there.
    if (api == API_olt_mpcp_cfg_set && a.result == 0 && key.size() >= 8 && !data.empty() &&
        get_be32(&key[0]) <= 3 && (get_be32(&key[4]) & 0x1)) {
        // For example, mask bit 0 with byte 0 equal to 0 turns discovery off: admit then skips
        // that port's waiting ONUs, while ONUs already Up keep their link.
        discovery_[get_be32(&key[0])] = data[0] != 0;
        admit(now);
    }
    // This runs after the answer is queued, so the deregistration events follow the response.
    if (dereg_mac && a.result == 0) deregistered(*dereg_mac, now);
    // A deregistered LLID loses its link: key {port, LLID, reason}.
    if (api == API_olt_mpcp_dereg_llid_set && a.result == 0 && cfg_.onu_events && key.size() >= 8) {
        const std::uint32_t port = get_be32(&key[0]), llid = get_be32(&key[4]);
        // A port above 3 or an LLID above 16 bits names no ONU.
        Onu* onu = port <= 3 && llid <= 0xFFFF ? onus_.find(std::uint16_t(port), std::uint16_t(llid)) : nullptr;
        if (onu && onu->link == OnuLink::Up) deregistered(*onu, now);
    }
}

// A frame goes out at once only when it is due and nothing else waits, so an undelayed answer
// never overtakes an earlier delayed one. order_ keeps frames with equal due times in arrival
// order.
void Chip::queue_frame(Bytes f, Clock::time_point due) {
    if (due <= Clock::now() && delayed_.empty()) {
        send_(f);
        return;
    }
    Delayed d{due, order_++, std::move(f)};
    auto at = std::upper_bound(delayed_.begin(), delayed_.end(), d, [](auto& x, auto& y) {
        return x.due < y.due || (x.due == y.due && x.order < y.order);
    });
    delayed_.insert(at, std::move(d));
}

// The key is {port, LLID, length}, and the frame is cut to that length. Each ONU answer becomes a
// port-class frame with its own due time. Every call site has already checked host_.
void Chip::to_onu(std::span<const std::uint8_t> key, std::span<const std::uint8_t> frame,
                  Clock::time_point now) {
    ByteReader r(key);
    const std::uint32_t port = r.u32(), llid = r.u32(), len = r.u32();
    if (r.underflow || port > 3 || llid > 0xFFFF) return;
    std::vector<OnuAnswer> out;
    onus_.on_frame(std::uint16_t(port), std::uint16_t(llid),
                   frame.subspan(0, std::min<std::size_t>(len, frame.size())), now, out);
    for (auto& o : out)
        queue_frame(make_frame(*host_, cfg_.mac, kClassPort, port_payload(o.port, o.llid, o.frame, -1)),
                    o.due);
}

// Byte 0 is the flag and byte 1 the packet type, both 0; bytes 2-3 hold the port, 4-5 the LLID,
// 6-7 the length and byte 8 the CoS (0), with the frame from byte 9. A claimed value of 0 or more
// overrides the length: a 60-byte frame with claimed 1500 states 1500.
Bytes Chip::port_payload(std::uint16_t port, std::uint16_t llid, std::span<const std::uint8_t> frame,
                         int claimed) const {
    Bytes p(9 + frame.size(), 0);  // flag, packet type, port, LLID, length, CoS, frame
    put_be16(&p[2], port);
    put_be16(&p[4], llid);
    put_be16(&p[6], std::uint16_t(claimed >= 0 ? claimed : int(frame.size())));
    std::copy(frame.begin(), frame.end(), p.begin() + 9);
    return p;
}

// While the loader is active, only its timers run. Otherwise due frames are released (dropped
// while silent), a timed-out event gives way to the next, and the earliest of the next delayed
// frame, the ack deadline and an ONU retry is returned; none means nothing is pending.
std::optional<Clock::time_point> Chip::run_due(Clock::time_point now) {
    if (loader_.active()) return loader_.run_due(now);
    const auto retry = admit(now);
    while (!delayed_.empty() && delayed_.front().due <= now) {
        Bytes f = std::move(delayed_.front().frame);
        delayed_.pop_front();
        if (!silent_) send_(f);
    }
    if (in_flight_ && now - sent_at_ >= kAckWait) {
        in_flight_.reset();  // no answer: go on with the next
        send_next(now);
    }
    std::optional<Clock::time_point> due;
    if (!delayed_.empty()) due = delayed_.front().due;
    if (in_flight_ && (!due || sent_at_ + kAckWait < *due)) due = sent_at_ + kAckWait;
    if (retry && (!due || *retry < *due)) due = retry;
    return due;
}

// Any ack value ends the event in flight; the value is not matched against it. The sequence bit
// toggles only for an event that used the chip's own bit. A control message has already reset the
// bit to 0.
void Chip::on_ack(std::uint32_t value) {
    ++ack_count_;
    acks_.push_back(value);
    if (acks_.size() > kMaxAcksKept) acks_.pop_front();
    if (!in_flight_) return;
    if (!in_flight_->control && !in_flight_->bit) seq_bit_ ^= 1;
    in_flight_.reset();
    send_next(Clock::now());
}

// Only one message is in flight at a time. A control message carries the current bit and the chip
// MAC, then resets the bit to 0. An event carries its explicit bit or the current one, then
// device, id, length and record.
void Chip::send_next(Clock::time_point now) {
    if (in_flight_ || outgoing_.empty() || !host_ || silent_) return;
    Outgoing o = std::move(outgoing_.front());
    outgoing_.pop_front();
    Bytes p;
    if (o.control) {
        p.resize(14);
        ByteWriter w(p);
        w.u32(kEssControl);
        w.u32(seq_bit_);
        w.bytes(cfg_.mac.data(), 6);
        seq_bit_ = 0;
    } else {
        p.resize(20 + o.record.size());
        ByteWriter w(p);
        w.u32(kEssEvent);
        w.u32(o.bit.value_or(seq_bit_));
        w.u32(cfg_.device);
        w.u32(o.id);
        w.u32(std::uint32_t(o.record.size()));
        w.bytes(o.record.data(), o.record.size());
    }
    in_flight_ = std::move(o);
    sent_at_ = now;
    emit(kClassEss, p);
}

bool Chip::raise_event(std::uint32_t id, std::span<const std::uint8_t> record,
                       std::optional<std::uint32_t> bit, std::string& err) {
    if (!host_) { err = "host not seen yet"; return false; }
    if (silent_) { err = "chip is silent"; return false; }
    // The 20 bytes are the event header built in send_next.
    if (record.size() > kMaxFrame - kHeadLen - 20) { err = "record too long"; return false; }
    outgoing_.push_back({false, id, Bytes(record.begin(), record.end()), bit});
    send_next(Clock::now());
    return true;
}

// pon_on_ is recorded even with ONU events off. When disabled, only Up ONUs are changed: they get
// a link-down event and become Waiting, so they register again once the PON is re-enabled. Retry
// and Down ONUs are left as they are.
void Chip::pon_enable(std::uint16_t port, bool on) {
    pon_on_[port] = on;
    if (!cfg_.onu_events) return;
    if (on) {
        admit(Clock::now());
        return;
    }
    // Its registered ONUs lose their link and wait for the PON again.
    std::string err;
    for (auto& [where, onu] : onus_.all()) {
        if (where.first != port || onu.link != OnuLink::Up) continue;
        raise_link(onu, false, err);
        onu.link = OnuLink::Waiting;
    }
}

// Retry ONUs whose time has come become Waiting. Waiting ONUs on a port that is both enabled and
// discovering raise their events and become Up; one whose events fail stays Waiting for the next
// call. Since reboot clears pon_on_, no ONU registers until the host enables its PON port.
std::optional<Clock::time_point> Chip::admit(Clock::time_point now) {
    if (!cfg_.onu_events || !listed_ || !host_ || silent_) return std::nullopt;
    std::optional<Clock::time_point> next;
    std::string err;
    for (auto& [where, onu] : onus_.all()) {
        if (onu.link == OnuLink::Retry && now >= onu.retry_at) onu.link = OnuLink::Waiting;
        if (onu.link == OnuLink::Retry && (!next || onu.retry_at < *next)) next = onu.retry_at;
        if (onu.link != OnuLink::Waiting || !pon_on_[where.first] || !discovery_[where.first]) continue;
        if (raise_link(onu, true, err)) onu.link = OnuLink::Up;
    }
    return next;
}

// With a backoff of 0 the ONU stays Down until brought up explicitly. Otherwise it is retried
// backoff_ms later, through admit.
void Chip::deregistered(Onu& onu, Clock::time_point now) {
    std::string err;
    raise_link(onu, false, err);
    onu.link = onu.backoff_ms ? OnuLink::Retry : OnuLink::Down;
    onu.retry_at = now + std::chrono::milliseconds(onu.backoff_ms);
}

// Down always forces Down and raises the link-down event, even with ONU events off. Up goes
// straight to Up when events are off or the ONU is already Up; otherwise the ONU waits and admit
// decides.
bool Chip::onu_link(std::uint16_t port, std::uint16_t llid, bool up, std::string& err) {
    Onu* onu = onus_.find(port, llid);
    if (!onu) { err = "no such ONU"; return false; }
    if (!up) {
        onu->link = OnuLink::Down;
        return raise_link(*onu, false, err);
    }
    if (!cfg_.onu_events || onu->link == OnuLink::Up) {
        onu->link = OnuLink::Up;
        return raise_link(*onu, true, err);
    }
    onu->link = OnuLink::Waiting;
    admit(Clock::now());
    return true;
}

void Chip::onu_added(std::uint16_t port, std::uint16_t llid, bool down) {
    Onu* onu = onus_.find(port, llid);
    if (!onu) return;
    onu->link = down ? OnuLink::Down : OnuLink::Waiting;
    admit(Clock::now());
}

// The link-down event is raised only for an ONU that is Up while ONU events are on.
void Chip::onu_removing(std::uint16_t port, std::uint16_t llid) {
    Onu* onu = onus_.find(port, llid);
    std::string err;
    if (onu && onu->link == OnuLink::Up && cfg_.onu_events) raise_link(*onu, false, err);
}

// For up, the register event goes first; if it cannot be queued, the link event is not sent. The
// round-trip time is 100 + LLID, so LLID 5 gives 105.
bool Chip::raise_link(const Onu& onu, bool up, std::string& err) {
    const std::uint16_t port = onu.port, llid = onu.llid;
    if (up) {
        // Register: port, MAC, LLID, round-trip time, registered.
        Bytes reg(kOnuRegLen, 0);
        put_be16(&reg[0], port);
        std::memcpy(&reg[2], onu.mac.data(), 6);
        put_be16(&reg[8], llid);
        put_be16(&reg[10], std::uint16_t(100 + llid));
        put_be32(&reg[16], 1);
        if (!raise_event(kEvtOnuReg, reg, std::nullopt, err)) return false;
    }
    // OAM link: port, MAC, LLID, up, the OLT's and the ONU's information blocks.
    Bytes link(kOamLinkLen, 0);
    put_be16(&link[0], port);
    std::memcpy(&link[2], onu.mac.data(), 6);
    put_be16(&link[8], llid);
    put_be32(&link[12], up ? 1 : 0);
    for (std::size_t i = 0; i < 16; ++i) {
        link[16 + i] = std::uint8_t(0x01 + i);  // local
        link[32 + i] = std::uint8_t(0x81 + i);  // remote
    }
    return raise_event(kEvtOamLink, link, std::nullopt, err);
}

// The control message queues behind any pending events, unlike send_raw.
bool Chip::send_control(std::string& err) {
    if (!host_) { err = "host not seen yet"; return false; }
    outgoing_.push_back({true, 0, {}, std::nullopt});
    send_next(Clock::now());
    return true;
}

// This bypasses silence, the event queue and the delays. With no destination given, the frame goes
// to the known host.
bool Chip::send_raw(std::uint16_t cls, std::span<const std::uint8_t> payload,
                    std::optional<Mac> dst, std::string& err) {
    if (!dst && !host_) { err = "host not seen yet"; return false; }
    if (payload.size() > kMaxFrame - kHeadLen) { err = "payload too long"; return false; }
    send_(make_frame(dst.value_or(*host_), cfg_.mac, cls, payload));
    return true;
}

// The loader is entered before reboot, so reboot sends no hello and the chip waits for a new
// image.
void Chip::reset() {
    loader_.enter(Clock::now());
    reboot();
}

// Clears the store, the database, the queues and the overrides, and reseeds the board records.
// Discovery restarts on on all four ports but PON enable is off, and ONUs a test took Down stay
// Down.
void Chip::reboot() {
    store_.clear();
    fdb_.clear();
    board_.seed(store_);
    delayed_.clear();
    outgoing_.clear();
    in_flight_.reset();
    clear_overrides();
    silent_ = false;
    hello_on_ = true;
    seq_bit_ = 0;
    listed_ = false;
    announced_ = false;
    // The PONs start again: their ONUs register anew, but for those a test
    // took down.
    for (auto& [where, onu] : onus_.all())
        if (onu.link != OnuLink::Down) onu.link = OnuLink::Waiting;
    pon_on_ = {};
    discovery_ = {true, true, true, true};
    // A restarted chip says so at once: its hello flag is clear again.
    if (host_ && !loader_.active()) send_hello();
}

// The loader took a good image: the firmware starts and says hello to the
// host that sent it.
void Chip::boot() {
    // The host that sent the image becomes host_, so the hello in reboot goes to it.
    if (auto h = loader_.host()) host_ = *h;
    reboot();
}

// A negative api sets the default delay and clears every per-API delay.
void Chip::set_delay(int api, unsigned ms) {
    if (api < 0) {
        delay_all_ = ms;
        delay_.clear();
    } else {
        delay_[std::uint16_t(api)] = ms;
    }
}

// With pon given and a non-negative api, the override is scoped to that first key word; none
// erases it. A negative api, with or without pon, clears all overrides and sets the global one,
// which none clears.
void Chip::set_result(int api, std::optional<std::uint32_t> result,
                      std::optional<std::uint32_t> pon) {
    if (pon && api >= 0) {
        if (result) result_pon_[{std::uint16_t(api), *pon}] = *result;
        else result_pon_.erase({std::uint16_t(api), *pon});
    } else if (api < 0) {
        result_pon_.clear();
        result_all_ = result;
        result_.clear();
    } else if (result) {
        result_[std::uint16_t(api)] = *result;
    } else {
        result_.erase(std::uint16_t(api));
    }
}

void Chip::clear_overrides() {
    delay_all_ = 0;
    delay_.clear();
    result_all_.reset();
    result_.clear();
    result_pon_.clear();
}

std::string Chip::status() const {
    char b[256];
    std::snprintf(b, sizeof b,
                  "device=%u mac=%s host=%s registered=%d silent=%d hello=%d seq_bit=%u "
                  "host_hellos=%llu requests=%llu acks=%llu records=%zu onus=%d unsent=%llu",
                  cfg_.device, mac_text(cfg_.mac).c_str(),
                  host_ ? mac_text(*host_).c_str() : "-", listed_ ? 1 : 0, silent_ ? 1 : 0,
                  hello_on_ ? 1 : 0, seq_bit_, (unsigned long long)host_hellos_,
                  (unsigned long long)request_count_, (unsigned long long)ack_count_,
                  store_.size(), int(onus_.size()), (unsigned long long)unsent_);
    return std::string(b) + " " + loader_.status();
}

// The 9-byte port header counts toward the frame limit. The frame leaves at once, so it can
// overtake delayed answers.
bool Chip::inject_packet(std::uint16_t port, std::uint16_t llid, std::span<const std::uint8_t> frame,
                         int claimed, std::string& err) {
    if (!host_) { err = "host not seen yet"; return false; }
    if (silent_) { err = "chip is silent"; return false; }
    if (frame.size() + kHeadLen + 9 > kMaxFrame) { err = "packet too long for one frame"; return false; }
    emit(kClassPort, port_payload(port, llid, frame, claimed));
    return true;
}

}  // namespace sim

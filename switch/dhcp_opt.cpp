// DHCP frames on the wire: the records of the packet queue, the option
// walk, the option 82 value and its insertion, replacement and removal.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chip/pon_pkt.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/vendor/tk_mac.h"
#include "platform/host/bytes.h"
#include "switch/dhcp.h"
#include "switch/pon_rx.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

constexpr int kMagicOff = 236;
constexpr int kOptionsOff = 240;
constexpr std::uint8_t kMagic[4] = {99, 130, 83, 99};
constexpr std::uint8_t kPad = 0, kEnd = 255, kOpt82 = 82;
constexpr int kUplinkFirst = 21, kUplinkLast = 24;
constexpr std::size_t kTkMacBuf = 2048;
constexpr std::size_t kTkMacLen = 6;

// Where the options of a frame lie: [start, end) in the frame.
struct Options {
    int ip = 0, udp = 0, bootp = 0, start = 0, end = 0;
};

bool locate(const DhcpMsg& m, Options& o) {
    std::uint8_t dir = 0;
    std::uint16_t ip = 0;
    int bootp = qelDhcpPacketCheck(m.frame, m.len, &dir, &ip, nullptr);
    if (!bootp || bootp + kOptionsOff > m.len) return false;
    if (std::memcmp(m.frame + bootp + kMagicOff, kMagic, 4) != 0) return false;
    o.ip = ip;
    o.udp = ip + (m.frame[ip] & 0x0F) * 4;
    o.bootp = bootp;
    o.start = bootp + kOptionsOff;
    o.end = std::min(m.len, ip + int(get_be16(m.frame + ip + 2)));
    return o.end >= o.start;
}

// The option walk: the offset of the first option with `code` (or of the
// end option for kEnd); -1 when missing, -2 when an option runs past the end.
int find_option(const std::uint8_t* f, int start, int end, std::uint8_t code) {
    int at = start;
    while (at < end) {
        std::uint8_t c = f[at];
        if (c == kPad) {
            ++at;
            continue;
        }
        if (c == kEnd) return code == kEnd ? at : -1;
        if (at + 2 > end || at + 2 + f[at + 1] > end) return -2;
        if (c == code) return at;
        at += 2 + f[at + 1];
    }
    return -1;
}

// The offsets of every option with `code` before the end option; false when
// an option runs past the end.
bool all_options(const std::uint8_t* f, int start, int end, std::uint8_t code, std::vector<int>& out) {
    for (int at = start; at < end;) {
        const std::uint8_t c = f[at];
        if (c == kPad) {
            ++at;
            continue;
        }
        if (c == kEnd) return true;
        if (at + 2 > end || at + 2 + f[at + 1] > end) return false;
        if (c == code) out.push_back(at);
        at += 2 + f[at + 1];
    }
    return true;
}

// Moves the bytes from `from` to the frame's end by delta and fixes the
// lengths and checksums.
void shift(DhcpMsg& m, const Options& o, int from, int delta) {
    std::memmove(m.frame + from + delta, m.frame + from, std::size_t(m.len - from));
    if (delta < 0) std::memset(m.frame + m.len + delta, 0, std::size_t(-delta));
    m.len += delta;
    put_be16(m.frame + o.ip + 2, std::uint16_t(get_be16(m.frame + o.ip + 2) + delta));
    put_be16(m.frame + o.udp + 4, std::uint16_t(get_be16(m.frame + o.udp + 4) + delta));
}

void checksums(DhcpMsg& m, const Options& o) {
    put_be16(m.frame + o.udp + 6, 0);
    put_be16(m.frame + o.ip + 10, qelDhcpIpChecksum(m.frame + o.ip));
}

// Whether the frame's source MAC is in a UNI's MAC table.
bool in_ctc_table(const std::uint8_t* entries, std::uint16_t count, const std::uint8_t* mac) {
    for (std::uint16_t i = 0; i < count; ++i)
        if (std::memcmp(entries + std::size_t(i) * ONU_MAC_ENTRY_LEN + 4, mac, 6) == 0) return true;
    return false;
}

// ---- The UNI behind which a client sits ----
//
// The DHCP thread never waits on an ONU for more than kAnswerWait: the ONU is
// asked on a look-up worker, and a frame whose look-up has not ended by then
// gets the UNI the last answer of that ONU gave for its client (0 when none)
// while the look-up goes on and keeps the answer for the next frame; until it
// ends, that ONU's frames are answered so at once. An ONU that lets a look-up
// time out is not asked for 30 s: its clients' frames are answered from what
// it said before.

constexpr auto kAnswerWait = std::chrono::milliseconds(1000);
constexpr auto kSilentHold = std::chrono::seconds(30);
constexpr int kLookupWorkers = 4;         // ONUs asked side by side, one call per ONU
constexpr std::size_t kLookupsMax = 32;   // look-ups queued or running
constexpr std::size_t kClientsPerOnu = 8; // answers kept per ONU, the least used replaced

struct UniLookup {
    std::uint8_t pon = 0, onu = 0, uniCount = 0;
    std::uint8_t onuMac[6]{}, client[6]{};
    std::chrono::steady_clock::time_point queued;
    bool taken = false, done = false;
    std::uint8_t uni = 0;
};

struct KnownClient {
    std::uint8_t mac[6];
    std::uint8_t uni;
    std::uint32_t used;
};

// What one ONU id answered, for the ONU of that MAC.
struct OnuUnis {
    std::uint8_t onuMac[6];
    std::chrono::steady_clock::time_point silentUntil;
    std::vector<KnownClient> clients;
};

struct UniLookups {
    std::mutex mu;
    std::condition_variable work;  // a look-up was queued or an ONU freed
    std::condition_variable done;  // a look-up ended
    std::vector<std::shared_ptr<UniLookup>> pending;
    std::array<std::array<OnuUnis, ONU_PER_PON>, ONU_PON_NUM> onus{};
    std::uint32_t stamp = 0;
    int workers = 0;
};

// Never destroyed: the workers wait on it for the life of the process.
UniLookups& lookups() {
    static UniLookups* l = new UniLookups;
    return *l;
}

// The ONU id's answers, forgotten when another ONU now holds the id.
OnuUnis& onu_unis(UniLookups& l, std::uint8_t pon, std::uint8_t onu, const std::uint8_t* onuMac) {
    OnuUnis& o = l.onus[pon][onu];
    if (std::memcmp(o.onuMac, onuMac, 6) != 0) {
        std::memcpy(o.onuMac, onuMac, 6);
        o.silentUntil = {};
        o.clients.clear();
    }
    return o;
}

KnownClient* known(OnuUnis& o, const std::uint8_t* client) {
    for (KnownClient& k : o.clients)
        if (std::memcmp(k.mac, client, 6) == 0) return &k;
    return nullptr;
}

std::uint8_t known_uni(UniLookups& l, OnuUnis& o, const std::uint8_t* client) {
    KnownClient* k = known(o, client);
    if (!k) return 0;
    k->used = ++l.stamp;
    return k->uni;
}

void learn(UniLookups& l, OnuUnis& o, const std::uint8_t* client, std::uint8_t uni) {
    KnownClient* k = known(o, client);
    if (uni == 0) {
        if (k) o.clients.erase(o.clients.begin() + (k - o.clients.data()));
        return;
    }
    if (!k && o.clients.size() < kClientsPerOnu) k = &o.clients.emplace_back();
    if (!k)
        k = &*std::min_element(o.clients.begin(), o.clients.end(),
                               [](const KnownClient& a, const KnownClient& b) { return a.used < b.used; });
    std::memcpy(k->mac, client, 6);
    k->uni = uni;
    k->used = ++l.stamp;
}

// The ONU's answer: the 1-based UNI whose MAC table holds the client (0 when
// none does), or a time-out, which ends the walk.
struct Asked {
    std::uint8_t uni = 0;
    bool timedOut = false;
};

Asked ask_onu(const UniLookup& q) {
    const std::uint8_t* src = q.client;
    if (qelOnuTkSupport(0, q.pon, q.onu) == 1) {
        std::vector<std::uint8_t> buf(std::size_t(ONU_MAC_TABLE_MAX) * ONU_MAC_ENTRY_LEN);
        for (std::uint8_t n = 0; n < q.uniCount; ++n) {
            std::uint8_t up = 0;
            std::uint16_t count = 0;
            std::uint8_t rc = qelOnuUniLinkSateGet(0, q.pon, q.onu, n, &up);
            if (rc == ONU_RSP_TIMEOUT) return {0, true};
            if (rc != ONU_RSP_OK || !up) continue;
            rc = qelOnuUniMacTableGet(0, q.pon, q.onu, n, buf.data(), ONU_MAC_TABLE_MAX, &count);
            if (rc == ONU_RSP_TIMEOUT) return {0, true};
            if (rc == ONU_RSP_OK && in_ctc_table(buf.data(), count, src)) return {std::uint8_t(n + 1), false};
        }
        return {};
    }
    std::vector<std::uint8_t> buf(kTkMacBuf);
    for (std::uint8_t n = 0; n < q.uniCount; ++n) {
        std::uint16_t count = 0;
        const std::uint8_t rc = qelOnuTkPortMacTblGet(0, q.pon, q.onu, n, buf.data(), &count);
        if (rc == ONU_RSP_TIMEOUT) return {0, true};
        if (rc != ONU_RSP_OK) continue;
        count = std::uint16_t(std::min<std::size_t>(count, kTkMacBuf / kTkMacLen));
        for (std::uint16_t i = 0; i < count; ++i)
            if (std::memcmp(buf.data() + std::size_t(i) * kTkMacLen, src, 6) == 0) return {std::uint8_t(n + 1), false};
    }
    return {};
}

bool same_onu(const UniLookup& a, const UniLookup& b) { return a.pon == b.pon && a.onu == b.onu; }

// The first queued look-up of an ONU no worker is asking.
std::shared_ptr<UniLookup> next_lookup(UniLookups& l) {
    for (const auto& q : l.pending) {
        if (q->taken) continue;
        const bool busy = std::any_of(l.pending.begin(), l.pending.end(),
                                      [&](const auto& o) { return o->taken && same_onu(*o, *q); });
        if (!busy) return q;
    }
    return nullptr;
}

void lookup_worker() {
    pthread_setname_np(pthread_self(), "dhcp_uni_ask");
    UniLookups& l = lookups();
    std::unique_lock lk(l.mu);
    for (;;) {
        const std::shared_ptr<UniLookup> q = next_lookup(l);
        if (!q) {
            l.work.wait(lk);
            continue;
        }
        q->taken = true;
        OnuUnis& o = onu_unis(l, q->pon, q->onu, q->onuMac);
        if (std::chrono::steady_clock::now() >= o.silentUntil) {
            lk.unlock();
            const Asked a = ask_onu(*q);
            if (a.timedOut)
                qelSyslog(5, "(%s) ONU(%d/%d/%d) does not answer, its UNI is not looked up for %d s\r\n",
                          "qelDhcpOption82Build", 1, q->pon + 1, q->onu + 1, int(kSilentHold.count()));
            lk.lock();
            OnuUnis& now = onu_unis(l, q->pon, q->onu, q->onuMac);
            if (a.timedOut) now.silentUntil = std::chrono::steady_clock::now() + kSilentHold;
            else learn(l, now, q->client, a.uni);
        }
        q->uni = known_uni(l, onu_unis(l, q->pon, q->onu, q->onuMac), q->client);
        q->done = true;
        l.pending.erase(std::find(l.pending.begin(), l.pending.end(), q));
        l.done.notify_all();
        l.work.notify_all();
    }
}

bool onu_known(const DhcpMsg& m) { return m.pon < ONU_PON_NUM && m.onu < ONU_PER_PON; }

// The 1-based UNI behind which the frame's source MAC sits, 0 when not found.
std::uint8_t uni_of(const DhcpMsg& m) {
    if (!onu_known(m)) return 0;
    const std::uint8_t* client = m.frame + 6;
    UniLookups& l = lookups();
    std::unique_lock lk(l.mu);
    OnuUnis& o = onu_unis(l, m.pon, m.onu, m.onuMac);
    const auto now = std::chrono::steady_clock::now();
    if (now < o.silentUntil) return known_uni(l, o, client);
    // An ONU whose look-up outlasted the wait already is not waited on again
    // before that look-up ends.
    const bool overdue = std::any_of(l.pending.begin(), l.pending.end(), [&](const auto& q) {
        return q->pon == m.pon && q->onu == m.onu && now - q->queued >= kAnswerWait;
    });
    if (overdue) return known_uni(l, o, client);
    auto it = std::find_if(l.pending.begin(), l.pending.end(), [&](const auto& q) {
        return q->pon == m.pon && q->onu == m.onu && std::memcmp(q->client, client, 6) == 0;
    });
    std::shared_ptr<UniLookup> q;
    if (it != l.pending.end()) {
        q = *it;
    } else {
        if (l.pending.size() >= kLookupsMax) return known_uni(l, o, client);
        q = std::make_shared<UniLookup>();
        q->pon = m.pon;
        q->onu = m.onu;
        q->uniCount = m.uniCount;
        q->queued = now;
        std::memcpy(q->onuMac, m.onuMac, 6);
        std::memcpy(q->client, client, 6);
        l.pending.push_back(q);
        while (l.workers < kLookupWorkers) {
            std::thread(lookup_worker).detach();
            ++l.workers;
        }
        l.work.notify_all();
    }
    if (l.done.wait_until(lk, now + kAnswerWait, [&] { return q->done; })) return q->uni;
    return known_uni(l, onu_unis(l, m.pon, m.onu, m.onuMac), client);
}

}  // namespace

bool dhcp_msg_decode(const std::uint8_t* body, int body_len, DhcpMsg& m) {
    // Record offsets less the type word.
    auto at = [&](int record_off) { return body + record_off - 4; };
    if (!body || body_len < 30 - 4) return false;
    m = DhcpMsg{};
    m.port = *at(4);
    m.pon = *at(5);
    m.onu = *at(6);
    m.llid = *at(7);
    m.uniCount = *at(9);
    std::memcpy(m.onuMac, at(10), 6);
    m.dir = *at(16);
    int len = int(std::min<std::uint32_t>(get_be32(at(18)), DHCP_MSG_FRAME_MAX));
    m.vid = get_be16(at(24)) & 0x0FFF;
    int copied = std::min(body_len - (30 - 4), DHCP_MSG_FRAME_MAX);
    std::memcpy(m.frame, at(30), std::size_t(copied));
    if (body_len >= SWITCH_RX_BODY_MAX) m.flags = get_be32(at(1580));
    // The producers count 4 bytes for the FCS.
    m.len = std::max(0, std::min(len, copied) - DHCP_MSG_FCS);
    return true;
}

int qelDhcpOptionGet(const std::uint8_t* bootp, int len, std::uint8_t code, std::uint8_t* dst, int dst_len) {
    if (!bootp || len < kOptionsOff || std::memcmp(bootp + kMagicOff, kMagic, 4) != 0) return 1;
    int at = find_option(bootp, kOptionsOff, len, code);
    if (at < 0 || code == kEnd) return 1;
    int n = bootp[at + 1];
    if (dst && n <= dst_len) std::memcpy(dst, bootp + at + 2, std::size_t(n));
    return 0;
}

std::uint16_t qelDhcpIpChecksum(const std::uint8_t* ip) {
    int len = (ip[0] & 0x0F) * 4;
    std::uint32_t sum = 0;
    for (int i = 0; i + 1 < len; i += 2)
        if (i != 10) sum += get_be16(ip + i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

int qelDhcpOption82Build(const DhcpMsg* m, std::uint8_t* out) {
    if (!m || !out) return 1;
    if (m->port >= kUplinkFirst && m->port <= kUplinkLast) return 0;
    std::memset(out, 0, DHCP_OPT82_LEN);
    out[0] = 1;
    out[1] = 15;
    put_be16(out + 2, m->vid);
    out[5] = std::uint8_t(m->pon + 1);
    out[6] = std::uint8_t(m->onu + 1);
    if (m->uniCount) out[7] = uni_of(*m);
    out[17] = 2;
    out[18] = 15;
    if (gDhcpCfg && gDhcpCfg->remoteIdMode == 1) std::memcpy(out + 19, m->onuMac, 6);
    else qelSysMacGet(out + 19);
    return DHCP_OPT82_LEN;
}

int dhcp_option82_rewrite(DhcpMsg& m, Opt82Edit edit, const std::uint8_t* value, int n) {
    Options o;
    if (!locate(m, o)) return 2;
    if (edit == Opt82Edit::Insert) {
        const int at = find_option(m.frame, o.start, o.end, kEnd);
        if (at == -1) return 3;
        if (at < 0) return 2;
        if (m.len + n + 2 > DHCP_MSG_FRAME_MAX - DHCP_MSG_FCS) return 1;
        // Option 82 takes the end option's place; the end option moves.
        shift(m, o, at, n + 2);
        m.frame[at] = kOpt82;
        m.frame[at + 1] = std::uint8_t(n);
        std::memcpy(m.frame + at + 2, value, std::size_t(n));
        checksums(m, o);
        return 0;
    }
    // Every instance counts: a second option 82 would reach the server (which
    // may join the two) or the client. The first is replaced or removed, the
    // later ones removed; other options keep their places.
    std::vector<int> found;
    if (!all_options(m.frame, o.start, o.end, kOpt82, found)) return 2;
    if (found.empty()) return 2;
    int delta = 0;
    for (int at : found) delta -= m.frame[at + 1] + 2;
    if (edit == Opt82Edit::Replace) delta += n + 2;
    if (m.len + delta > DHCP_MSG_FRAME_MAX - DHCP_MSG_FCS) return 1;
    // From the last, so that the earlier offsets stay where they were found.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const int at = *it, old = m.frame[at + 1];
        if (edit == Opt82Edit::Replace && at == found.front()) {
            shift(m, o, at + 2 + old, n - old);
            m.frame[at + 1] = std::uint8_t(n);
            std::memcpy(m.frame + at + 2, value, std::size_t(n));
        } else {
            shift(m, o, at + 2 + old, -(old + 2));
        }
    }
    checksums(m, o);
    return 0;
}

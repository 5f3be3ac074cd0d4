// The UNI behind which a DHCP client of an ONU sits, for option 82.
//
// No thread that takes DHCP frames waits on an ONU: the ONU is asked on a
// look-up worker, one walk of its UNIs' MAC tables at a time for every
// client of it waiting, and a frame whose look-up has not answered is set
// aside with its ONU. It leaves when the look-up answers, or DhcpAside::kWait
// after the look-up was queued with the UNI the last answer of that ONU
// gave for its client (0 when none); the look-up goes on and keeps its
// answer for the next frame. An ONU's walks start kWalkGap apart at least,
// and at most kLookupsPerOnu of its clients are queued or asked at a time
// (a client beyond them leaves at once, as for a silent ONU): a stream of
// new clients from one ONU costs the chip path a few walks a second and
// takes no other ONU's look-ups. Until an overdue look-up ends, that ONU's
// frames are answered so at once, and a client whose UNI is known does not
// wait behind another client's look-up. An ONU that lets a look-up time out
// is not asked for 30 s: its clients' frames are answered from what it said
// before. Workers are added while every one is held by an ONU, so ONUs that
// do not answer hold only their own clients.
#include "switch/dhcp_uni.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

#include "onu/core/neighbours.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/vendor/tk_mac.h"
#include "system/syslog.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAnswerWait = DhcpAside::kWait;
constexpr auto kSilentHold = std::chrono::seconds(30);
constexpr auto kWalkGap = std::chrono::milliseconds(100);  // from an ONU's walk's end to its next
constexpr std::size_t kLookupsPerOnu = 32;  // an ONU's look-ups queued or running
constexpr int kWorkersMax = 32;           // ONUs asked side by side
constexpr std::size_t kClientsPerOnu = 8; // answers kept per ONU, the least used replaced
constexpr std::size_t kTkMacBuf = 2048;
constexpr std::size_t kTkMacLen = 6;

struct KnownClient {
    std::uint8_t mac[6];
    std::uint8_t uni;
    std::uint32_t used;
};

// What one ONU id answered, for the ONU of that MAC.
struct OnuUnis {
    std::uint8_t onuMac[6];
    Clock::time_point silentUntil;
    Clock::time_point walked;  // when its last walk ended
    std::vector<KnownClient> clients;
};

struct UniLookups {
    std::mutex mu;
    std::condition_variable work;     // a look-up was queued or an ONU freed
    std::condition_variable changed;  // a look-up ended or a frame was set aside
    std::vector<std::shared_ptr<UniLookup>> pending;
    // The look-ups whose frames the releaser is sending: a frame of their
    // client that comes meanwhile is set aside behind them, so a client's
    // frames leave in order and the DHCP thread never waits on the sends.
    std::vector<std::shared_ptr<UniLookup>> sending;
    std::array<std::array<OnuUnis, ONU_PER_PON>, ONU_PON_NUM> onus{};
    DhcpAside aside;
    std::uint32_t stamp = 0;
    int workers = 0, idle = 0;
    bool releaser = false;
};

// Never destroyed: the workers and the releaser wait on it for the life of
// the process.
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
        o.walked = {};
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

std::uint8_t known_uni(UniLookups& l, const UniLookup& q) {
    return known_uni(l, onu_unis(l, q.pon, q.onu, q.onuMac), q.client);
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

// Whether a UNI's MAC table holds the client.
bool in_ctc_table(const std::uint8_t* entries, std::uint16_t count, const std::uint8_t* mac) {
    for (std::uint16_t i = 0; i < count; ++i)
        if (std::memcmp(entries + std::size_t(i) * ONU_MAC_ENTRY_LEN + 4, mac, 6) == 0) return true;
    return false;
}

bool in_tk_table(const std::uint8_t* entries, std::uint16_t count, const std::uint8_t* mac) {
    for (std::uint16_t i = 0; i < count; ++i)
        if (std::memcmp(entries + std::size_t(i) * kTkMacLen, mac, 6) == 0) return true;
    return false;
}

using Batch = std::vector<std::shared_ptr<UniLookup>>;

// One walk of the ONU's UNIs for every client of the batch: the 1-based
// UNI whose MAC table holds it (0 when none does) into unis; false when the
// ONU let a request time out, which ends the walk.
bool ask_onu(const UniLookup& on, std::span<const std::shared_ptr<UniLookup>> batch, std::vector<std::uint8_t>& unis) {
    unis.assign(batch.size(), 0);
    std::size_t left = batch.size();
    auto match = [&](std::uint8_t n, auto holds) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (!unis[i] && holds(batch[i]->client)) {
                unis[i] = std::uint8_t(n + 1);
                --left;
            }
    };
    if (qelOnuTkSupport(0, on.pon, on.onu) == 1) {
        std::vector<std::uint8_t> buf(std::size_t(ONU_MAC_TABLE_MAX) * ONU_MAC_ENTRY_LEN);
        for (std::uint8_t n = 0; n < on.uniCount && left; ++n) {
            std::uint8_t up = 0;
            std::uint16_t count = 0;
            std::uint8_t rc = qelOnuUniLinkSateGet(0, on.pon, on.onu, n, &up);
            if (rc == ONU_RSP_TIMEOUT) return false;
            if (rc != ONU_RSP_OK || !up) continue;
            rc = qelOnuUniMacTableGet(0, on.pon, on.onu, n, buf.data(), ONU_MAC_TABLE_MAX, &count);
            if (rc == ONU_RSP_TIMEOUT) return false;
            if (rc == ONU_RSP_OK) match(n, [&](const std::uint8_t* mac) { return in_ctc_table(buf.data(), count, mac); });
        }
        return true;
    }
    std::vector<std::uint8_t> buf(kTkMacBuf);
    for (std::uint8_t n = 0; n < on.uniCount && left; ++n) {
        std::uint16_t count = 0;
        const std::uint8_t rc = qelOnuTkPortMacTblGet(0, on.pon, on.onu, n, buf.data(), &count);
        if (rc == ONU_RSP_TIMEOUT) return false;
        if (rc != ONU_RSP_OK) continue;
        count = std::uint16_t(std::min<std::size_t>(count, kTkMacBuf / kTkMacLen));
        match(n, [&](const std::uint8_t* mac) { return in_tk_table(buf.data(), count, mac); });
    }
    return true;
}

std::atomic<DhcpUniAsk> g_ask{nullptr};

bool same_onu(const UniLookup& a, const UniLookup& b) { return a.pon == b.pon && a.onu == b.onu; }

// When the ONU of the look-up may be walked again.
Clock::time_point walk_due(const UniLookups& l, const UniLookup& q) {
    const OnuUnis& o = l.onus[q.pon][q.onu];
    return std::memcmp(o.onuMac, q.onuMac, 6) == 0 && o.walked != Clock::time_point{} ? o.walked + kWalkGap
                                                                                        : Clock::time_point{};
}

using OnuSet = std::bitset<std::size_t(DhcpAside::kOnus)>;
std::size_t onu_index(const UniLookup& q) { return std::size_t(q.pon) * ONU_PER_PON + q.onu; }

// The ONUs a worker is asking.
OnuSet onus_asked(const UniLookups& l) {
    OnuSet asked;
    for (const auto& q : l.pending)
        if (q->taken) asked.set(onu_index(*q));
    return asked;
}

// The first queued look-up of an ONU no worker is asking and whose gap
// since its last walk is over; else null, with when the first ONU kept
// waiting by its gap may be walked in due (none when none is).
std::shared_ptr<UniLookup> next_lookup(const UniLookups& l, Clock::time_point now,
                                       std::optional<Clock::time_point>* due = nullptr) {
    const OnuSet asked = onus_asked(l);
    for (const auto& q : l.pending) {
        if (q->taken || asked.test(onu_index(*q))) continue;
        const auto at = walk_due(l, *q);
        if (at <= now) return q;
        if (due && (!*due || at < **due)) *due = at;
    }
    return nullptr;
}

void lookup_worker() {
    pthread_setname_np(pthread_self(), "dhcp_uni_ask");
    UniLookups& l = lookups();
    std::unique_lock lk(l.mu);
    for (;;) {
        std::optional<Clock::time_point> due;
        const std::shared_ptr<UniLookup> first = next_lookup(l, Clock::now(), &due);
        if (!first) {
            ++l.idle;
            if (due) l.work.wait_until(lk, *due);
            else l.work.wait(lk);
            --l.idle;
            continue;
        }
        // Every client of the ONU waiting so far is asked in one walk.
        Batch batch;
        for (const auto& q : l.pending)
            if (!q->taken && same_onu(*q, *first)) {
                q->taken = true;
                batch.push_back(q);
            }
        if (Clock::now() >= onu_unis(l, first->pon, first->onu, first->onuMac).silentUntil) {
            lk.unlock();
            std::vector<std::uint8_t> unis;
            const DhcpUniAsk asker = g_ask.load();
            const bool answered = (asker ? asker : ask_onu)(*first, batch, unis);
            if (!answered)
                qelSyslog(5, "(%s) ONU(%d/%d/%d) does not answer, its UNI is not looked up for %d s\r\n",
                          "qelDhcpOption82Build", 1, first->pon + 1, first->onu + 1, int(kSilentHold.count()));
            lk.lock();
            OnuUnis& now = onu_unis(l, first->pon, first->onu, first->onuMac);
            now.walked = Clock::now();
            if (!answered) now.silentUntil = now.walked + kSilentHold;
            else
                for (std::size_t i = 0; i < batch.size(); ++i) learn(l, now, batch[i]->client, unis[i]);
        }
        for (const auto& q : batch) {
            q->uni = known_uni(l, *q);
            q->done = true;
            l.pending.erase(std::find(l.pending.begin(), l.pending.end(), q));
        }
        l.changed.notify_all();
        l.work.notify_all();
    }
}

// A worker more while the ONUs some look-up waits for outnumber the idle
// workers (an ONU within its gap counts once its gap is over: an idle
// worker waits for it).
void add_workers(UniLookups& l) {
    const auto now = Clock::now();
    OnuSet seen = onus_asked(l);
    int askable = 0;
    for (const auto& q : l.pending) {
        if (seen.test(onu_index(*q))) continue;
        seen.set(onu_index(*q));
        if (walk_due(l, *q) <= now) ++askable;
    }
    for (int idle = l.idle; askable > idle && l.workers < kWorkersMax; ++idle) {
        std::thread(lookup_worker).detach();
        ++l.workers;
    }
}

// The look-up a frame of the ONU's client waits on, or null with its UNI
// decided now in uni.
std::shared_ptr<UniLookup> ask(UniLookups& l, const DhcpMsg& m, std::uint8_t& uni) {
    const std::uint8_t* client = m.frame + 6;
    OnuUnis& o = onu_unis(l, m.pon, m.onu, m.onuMac);
    const auto now = Clock::now();
    uni = known_uni(l, o, client);
    if (now < o.silentUntil) return nullptr;
    std::size_t busy = 0;
    for (const auto& q : l.pending) {
        if (q->pon != m.pon || q->onu != m.onu) continue;
        // An ONU whose look-up outlasted the wait is not waited on again
        // before that look-up ends.
        if (now - q->queued >= kAnswerWait) return nullptr;
        if (std::memcmp(q->client, client, 6) == 0) return q;
        ++busy;
    }
    if ((busy && known(o, client)) || busy >= kLookupsPerOnu) return nullptr;
    auto q = std::make_shared<UniLookup>();
    q->pon = m.pon;
    q->onu = m.onu;
    q->uniCount = m.uniCount;
    q->queued = now;
    std::memcpy(q->onuMac, m.onuMac, 6);
    std::memcpy(q->client, client, 6);
    l.pending.push_back(q);
    add_workers(l);
    l.work.notify_all();
    return q;
}

// Sends the frames aside whose look-up answered or passed its bound.
void releaser() {
    pthread_setname_np(pthread_self(), "dhcp_aside");
    UniLookups& l = lookups();
    for (;;) {
        std::vector<DhcpAsideFrame> out;
        {
            std::unique_lock lk(l.mu);
            l.sending.clear();
            while (!l.aside.ready(Clock::now())) {
                if (const auto due = l.aside.next_bound()) l.changed.wait_until(lk, *due);
                else l.changed.wait(lk);
            }
            out = l.aside.take(Clock::now());
            for (DhcpAsideFrame& f : out) {
                f.msg->uni = f.lookup->done ? f.lookup->uni : known_uni(l, *f.lookup);
                l.sending.push_back(f.lookup);
            }
        }
        for (DhcpAsideFrame& f : out) dhcp_finish(*f.msg, f.finish);
    }
}

bool from_onu(const DhcpMsg& m) {
    return m.port >= 17 && m.port <= 20 && m.pon < ONU_PON_NUM && m.onu < ONU_PER_PON;
}

}  // namespace

std::shared_ptr<UniLookup> DhcpAside::waiting(int onu, const std::uint8_t* client) const {
    if (onu < 0 || onu >= kOnus) return nullptr;
    for (const DhcpAsideFrame& f : onus_[std::size_t(onu)])
        if (std::memcmp(f.lookup->client, client, 6) == 0) return f.lookup;
    return nullptr;
}

std::optional<DhcpDrop> DhcpAside::put(int onu, DhcpAsideFrame f) {
    if (onu < 0 || onu >= kOnus || !f.lookup || !f.msg) return DhcpDrop::AsideFull;
    auto& q = onus_[std::size_t(onu)];
    if (q.size() >= kPerOnu) return DhcpDrop::ShareExceeded;
    const std::size_t more = shared_of(q.size() + 1) - shared_of(q.size());
    if (shared_ + more > kShared) return DhcpDrop::AsideFull;
    q.push_back(std::move(f));
    ++all_;
    shared_ += more;
    return std::nullopt;
}

std::vector<DhcpAsideFrame> DhcpAside::take(Clock::time_point now) {
    std::vector<DhcpAsideFrame> out;
    for (auto& q : onus_) {
        if (q.empty()) continue;
        const std::size_t held = q.size();
        auto stays = std::stable_partition(q.begin(), q.end(), [&](const DhcpAsideFrame& f) { return leaves(f, now); });
        std::move(q.begin(), stays, std::back_inserter(out));
        q.erase(q.begin(), stays);
        shared_ -= shared_of(held) - shared_of(q.size());
    }
    all_ -= out.size();
    return out;
}

bool DhcpAside::ready(Clock::time_point now) const {
    for (const auto& q : onus_)
        for (const DhcpAsideFrame& f : q)
            if (leaves(f, now)) return true;
    return false;
}

std::optional<DhcpAside::Clock::time_point> DhcpAside::next_bound() const {
    std::optional<Clock::time_point> first;
    for (const auto& q : onus_)
        for (const DhcpAsideFrame& f : q)
            if (!first || f.lookup->queued + kWait < *first) first = f.lookup->queued + kWait;
    return first;
}

void dhcp_uni_ask_set(DhcpUniAsk ask) { g_ask = ask; }

bool dhcp_uni_settled() {
    UniLookups& l = lookups();
    std::lock_guard lk(l.mu);
    // The releaser empties sending once its sends are done.
    return l.aside.size() == 0 && l.sending.empty() && l.pending.empty();
}

int dhcp_uni_route(DhcpMsg& m, const DhcpFinish& f) {
    m.uni = 0;
    if (!from_onu(m)) return dhcp_finish(m, f);
    UniLookups& l = lookups();
    std::unique_lock lk(l.mu);
    const int at = m.pon * ONU_PER_PON + m.onu;
    std::shared_ptr<UniLookup> q = l.aside.waiting(at, m.frame + 6);
    for (std::size_t i = 0; !q && i < l.sending.size(); ++i)
        if (l.sending[i]->pon == m.pon && l.sending[i]->onu == m.onu && std::memcmp(l.sending[i]->client, m.frame + 6, 6) == 0)
            q = l.sending[i];
    if (!q && f.uni) q = ask(l, m, m.uni);
    if (!q) {
        lk.unlock();
        return dhcp_finish(m, f);
    }
    if (const auto refused = l.aside.put(at, {q, f, std::make_unique<DhcpMsg>(m)})) {
        lk.unlock();
        dhcp_drop(*refused);
        return 0;
    }
    if (!l.releaser) {
        std::thread(releaser).detach();
        l.releaser = true;
    }
    l.changed.notify_all();
    return 0;
}

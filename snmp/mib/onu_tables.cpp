// The row walks and readings of the ONU tables (see onu_tables.h).
#include "snmp/mib/onu_tables.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "onu/core/oam_record.h"
#include "onu/core/state.h"

namespace {

using Clock = std::chrono::steady_clock;

// A reading that is not kept answers for this long after it was taken.
constexpr auto kFresh = std::chrono::seconds(10);     // rule 1
// A request waits at most this long from its start for its readings; a load within this time of a
// request's start counts as part of that request.
constexpr auto kRequestWait = std::chrono::seconds(6);  // rule 3
// After a read times out, its ONU is not asked again for this long, and its readings answer a
// timeout at once.
constexpr auto kQuiet = std::chrono::seconds(30);     // rule 4
// The most worker threads; they are started at the first queued reading and run forever.
constexpr int kWorkers = 16;                          // rule 2

// The clock the readings use, swapped by onu_readings_clock_set.
Clock::time_point (*g_now)() = Clock::now;

// Only slot 0 is asked. Without ports an ONU gets one row, port 0, and an ONU reporting 0 UNIs or
// POTS ports gets none.
std::uint8_t port_count(OnuRowPort ports, std::uint8_t pon, std::uint8_t onu) {
    switch (ports) {
    case OnuRowPort::uni: return qelOnuUniNum(0, pon, onu);
    case OnuRowPort::pots: return qelOnuPotsNum(0, pon, onu);
    case OnuRowPort::none: break;
    }
    return 1;
}

// linked also needs a first link on a bound ONU, online needs exactly the online state, and bound
// takes any state but free.
bool qualifies(OnuRowNeed need, std::uint8_t pon, std::uint8_t onu) {
    const std::uint8_t st = onu_bind_state(pon, onu);
    switch (need) {
    case OnuRowNeed::linked: return st != ONU_BIND_FREE && onuCfg[pon][onu].firstLink != nullptr;
    case OnuRowNeed::bound: return st != ONU_BIND_FREE;
    case OnuRowNeed::online: return st == ONU_BIND_ONLINE;
    }
    return false;
}

// ---- readings ----

struct Key {
    const OnuReadingDef* def;
    OnuRowPos pos;
    // Ordered by definition address, then by position, so one definition's readings of the same
    // position share an entry.
    auto operator<=>(const Key&) const = default;
};

// none is an entry made by a map lookup and never queued; done entries hold a value, good or
// failed.
enum class St : std::uint8_t { none, queued, running, done };

// A reading's value as kept: the numbers up to the last that is not 0 and
// the texts only when there are any (most readings are a number or two).
struct KeptValue {
    std::uint8_t rc = 0;
    std::vector<long> num;
    std::unique_ptr<std::pair<std::string, std::string>> texts;
};

// Trailing zeros are dropped: numbers {5, 0, 3, 0, 0} keep {5, 0, 3}, and a reading of all zeros
// keeps none.
KeptValue keep_value(OnuReadingValue&& v) {
    KeptValue k;
    k.rc = v.rc;
    std::size_t n = v.num.size();
    while (n > 0 && v.num[n - 1] == 0) --n;
    k.num.assign(v.num.begin(), v.num.begin() + std::ptrdiff_t(n));
    // The texts are allocated only when either one is non-empty.
    if (!v.text.empty() || !v.text2.empty())
        k.texts = std::make_unique<std::pair<std::string, std::string>>(std::move(v.text), std::move(v.text2));
    return k;
}

OnuReadingValue value_of(const KeptValue& k) {
    OnuReadingValue v;
    v.rc = k.rc;
    // The kept numbers fill the front of v.num; the rest stay as a default value has them.
    std::copy(k.num.begin(), k.num.end(), v.num.begin());
    if (k.texts) {
        v.text = k.texts->first;
        v.text2 = k.texts->second;
    }
    return v;
}

struct Reading {
    St st = St::none;
    // Bit s is set once slot s has taken the value, and is reset when a new value is taken.
    std::uint32_t served = 0;   // column slots answered from the value
    // While this is nonzero prune keeps the entry, so a reference held during a wait stays valid.
    std::uint32_t waiting = 0;  // requests holding the entry across a wait
    Clock::time_point taken{};  // when the value was taken
    KeptValue value;
};

struct Readings {
    std::mutex mu;
    std::condition_variable done;  // a reading ended
    std::condition_variable work;  // a reading was queued, or an ONU freed
    std::map<Key, Reading> map;    // erased only when done, unused and no longer usable
    std::deque<Key> queue;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> calling;  // ONUs a worker is asking
    // ONUs that let a read time out: asked nothing until then.
    std::map<std::pair<std::uint8_t, std::uint8_t>, Clock::time_point> quiet;
    // Worker threads started so far; never decremented.
    int workers = 0;
    // Readings being read now; onu_readings_reset waits for this to reach 0.
    int running = 0;
    // Per table, the time of its last load; a kept reading is usable only if taken at or after
    // that time.
    std::map<const MibTableState*, Clock::time_point> loaded;
    // The start of the last request in which a read of the ONU failed: the
    // request asks it nothing more.
    std::map<std::pair<std::uint8_t, std::uint8_t>, Clock::time_point> failed_in;
};

// Never destroyed: workers may outlive the agent.
Readings& readings() {
    // Allocated once, on first use, and not freed; the static's initialisation runs once even if
    // first calls overlap.
    static Readings* r = new Readings;
    return *r;
}

// Matches on PON and ONU only, ignoring slot and port, so two ports of one ONU are not read at the
// same time.
bool onu_calling(const Readings& r, const OnuRowPos& p) {
    return std::find(r.calling.begin(), r.calling.end(), std::pair{p.pon, p.onu}) != r.calling.end();
}

// Called with lk held. The entry's reference stays valid while unlocked, because std::map does not
// move elements and prune does not drop a running entry.
void run_reading(Readings& r, std::unique_lock<std::mutex>& lk, const Key& k) {
    Reading& rd = r.map[k];
    rd.st = St::running;
    r.calling.emplace_back(k.pos.pon, k.pos.onu);
    ++r.running;
    const std::pair quiet_key{k.pos.pon, k.pos.onu};
    auto q = r.quiet.find(quiet_key);
    OnuReadingValue v;
    // A quiet ONU is not asked: the reading ends at once as a timeout, still stamped now.
    if (q != r.quiet.end() && g_now() < q->second) {
        v.rc = ONU_RSP_TIMEOUT;  // not asked again yet
    } else {
        // The lock is released for the ONU exchange so that other requests and workers can
        // proceed.
        lk.unlock();
        k.def->read(k.pos, v);
        lk.lock();
        if (v.rc == ONU_RSP_TIMEOUT) r.quiet[quiet_key] = g_now() + kQuiet;
    }
    rd.value = keep_value(std::move(v));
    rd.taken = g_now();
    // Every slot may take the new value once.
    rd.served = 0;
    rd.st = St::done;
    r.calling.erase(std::find(r.calling.begin(), r.calling.end(), std::pair{k.pos.pon, k.pos.onu}));
    --r.running;
    // done wakes the waiting requests; work wakes workers whose next key was held back because
    // this ONU was being asked.
    r.done.notify_all();
    r.work.notify_all();
}

void worker() {
    pthread_setname_np(pthread_self(), "snmp_onu_read");
    Readings& r = readings();
    std::unique_lock lk(r.mu);
    for (;;) {
        // Takes the first queued key whose ONU is not being asked; keys behind a busy ONU are
        // passed over, not reordered.
        auto it = std::find_if(r.queue.begin(), r.queue.end(),
                               [&](const Key& k) { return !onu_calling(r, k.pos); });
        if (it == r.queue.end()) {
            // Nothing is runnable: sleep until a reading is queued or an ONU is freed.
            r.work.wait(lk);
            continue;
        }
        const Key k = *it;
        r.queue.erase(it);
        run_reading(r, lk, k);
    }
}

// Called with the lock held, so the count cannot pass kWorkers.
void start_workers(Readings& r) {
    while (r.workers < kWorkers) {
        std::thread(worker).detach();
        ++r.workers;
    }
}

bool pending(const Reading& rd) { return rd.st == St::queued || rd.st == St::running; }

// A kept reading serves every slot, any number of times, while it was taken at or after the
// table's last load. Any other serves each slot once within kFresh: if taken at t = 0 and given to
// slot 3, at t = 4 it still serves slot 4 but not slot 3, and at t = 11 it serves no slot.
bool usable(const Reading& rd, const OnuReadingDef& def, unsigned slot, Clock::time_point loaded) {
    if (rd.st != St::done) return false;
    if (def.keep) return rd.taken >= loaded;
    return g_now() - rd.taken <= kFresh && !(rd.served & (1u << slot));
}

// Called with the lock held; the workers are started here on first need.
void queue_reading(Readings& r, const Key& k, Reading& rd) {
    rd.st = St::queued;
    r.queue.push_back(k);
    start_workers(r);
    r.work.notify_all();
}

// Starts the reading of `k` unless it is on its way or serves the slot.
void ask_for(Readings& r, const Key& k, unsigned slot, Clock::time_point loaded) {
    // Creates the entry if it is absent, so the key starts as none and is then queued.
    Reading& rd = r.map[k];
    if (!pending(rd) && !usable(rd, *k.def, slot, loaded)) queue_reading(r, k, rd);
}

// Drops the readings no request can use any more: done (or never asked),
// held by no request, and older than the fresh time (a kept one: taken before every
// table's last load, so before its own table's).
void prune(Readings& r) {
    const Clock::time_point now = g_now();
    // With no table loaded yet, the bound is the earliest time, so no kept reading counts as
    // stale.
    Clock::time_point oldest_load = r.loaded.empty() ? Clock::time_point::min() : Clock::time_point::max();
    for (const auto& [table, at] : r.loaded) oldest_load = std::min(oldest_load, at);
    for (auto it = r.map.begin(); it != r.map.end();) {
        const Reading& rd = it->second;
        // Example: tables loaded at t = 20 and t = 50 give a bound of 20, so a kept reading taken
        // at t = 30 stays; a plain reading goes 10 s after it was taken.
        const bool stale = it->first.def->keep ? rd.taken < oldest_load : now - rd.taken > kFresh;
        // Queued or running entries, and entries a request holds, are not erased.
        if ((rd.st == St::done || rd.st == St::none) && rd.waiting == 0 && stale)
            it = r.map.erase(it);
        else
            ++it;
    }
}

// The readings are pruned when the agent releases expired caches.
void prune_at_release() {
    // The hook is added on the first call only.
    static const bool added = (mib_release_hook_add(onu_readings_prune), true);
    (void)added;
}

OnuReadingValue failed_read() {
    OnuReadingValue v;
    v.rc = ONU_RSP_TIMEOUT;
    return v;
}

} // namespace

std::uint8_t onu_bind_state(std::uint8_t pon, std::uint8_t onu) {
    // An out-of-range PON or ONU counts as free.
    if (pon >= ONU_PON_NUM || onu >= ONU_PER_PON) return ONU_BIND_FREE;
    // The bind state is the field of the atomic flags under ONU_FLAG_BIND_MASK.
    return std::uint8_t((onuCfg[pon][onu].flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT);
}

std::vector<OnuRowPos> onu_rows(OnuRowNeed need, OnuRowPort ports) {
    std::vector<OnuRowPos> out;
    // Positions come in PON, ONU, port order, all on slot 0.
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon)
        for (std::uint8_t onu = 0; onu < ONU_PER_PON; ++onu) {
            if (!qualifies(need, pon, onu)) continue;
            const std::uint8_t n = port_count(ports, pon, onu);
            for (std::uint8_t port = 0; port < n; ++port) out.push_back({0, pon, onu, port});
        }
    return out;
}

std::vector<MibValue> onu_row_index(const OnuRowPos& pos, OnuRowPort ports) {
    // The index is one-based: slot 0, PON 2, ONU 5 gives 1.3.6, followed by .1 for port 0 in a
    // port table.
    std::vector<MibValue> v{mib_int(pos.slot + 1), mib_int(pos.pon + 1), mib_int(pos.onu + 1)};
    if (ports != OnuRowPort::none) v.push_back(mib_int(pos.port + 1));
    return v;
}

OnuRowPos onu_row_pos(const MibRowCtx& row) {
    auto part = [&](std::size_t i) {
        // The inverse of onu_row_index; a part the index lacks, such as the port of a three-part
        // index, reads as 0.
        return i < row.index_count() ? std::uint8_t(row.index_num(i) - 1) : std::uint8_t(0);
    };
    return {part(0), part(1), part(2), part(3)};
}

int onu_rows_load(MibTableState& table, OnuRowNeed need, OnuRowPort ports,
                  std::vector<MibValue> (*fill)(const OnuRowPos& pos)) {
    prune_at_release();
    {
        Readings& r = readings();
        std::lock_guard lk(r.mu);
        // Stamping the load makes kept readings taken before it unusable for this table.
        r.loaded[&table] = g_now();
    }
    bool any = false;
    for (const OnuRowPos& pos : onu_rows(need, ports)) {
        std::vector<MibValue> data = fill(pos);
        // A position whose fill returns nothing gets no row.
        if (data.empty()) continue;
        const int rc = mib_table_row_add(table, onu_row_index(pos, ports), std::move(data));
        // Running out of resources stops the load at once; other failures to add a row only skip
        // that row.
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any |= rc == MFD_SUCCESS;
    }
    // MFD_ERROR when no row was added, including when no ONU qualifies.
    return any ? MFD_SUCCESS : MFD_ERROR;
}

std::vector<OnuReadingValue> onu_positions_read(MibTableState& table, const std::vector<OnuRowPos>& positions,
                                                const OnuReadingDef& def) {
    prune_at_release();
    OnuReadingAsk ask;
    {
        Readings& r = readings();
        std::lock_guard lk(r.mu);
        // A fresh walk beginning now; loaded equals its start, so every kept reading is read
        // again.
        ask.request = {true, g_now()};
        ask.loaded = ask.request.began;
        r.loaded[&table] = ask.loaded;
    }
    // The load of the request now being answered is part of it.
    if (Clock::now() - table.request.began < kRequestWait) ask.part_of = table.request.began;
    // The first read started asks for all the others.
    ask.after = [&positions] { return positions; };
    std::vector<OnuReadingValue> out;
    out.reserve(positions.size());
    // Every wait ends at most kRequestWait after this call began, not after each position's turn.
    for (const OnuRowPos& pos : positions) out.push_back(onu_reading_take(def, pos, 0, ask));
    return out;
}

int onu_rows_load_read(MibTableState& table, OnuRowNeed need, OnuRowPort ports,
                       const OnuReadingDef& def,
                       std::vector<MibValue> (*fill)(const OnuRowPos& pos, const OnuReadingValue& v)) {
    const std::vector<OnuRowPos> positions = onu_rows(need, ports);
    // values[i] answers positions[i]; a position whose reading failed gets no row.
    const std::vector<OnuReadingValue> values = onu_positions_read(table, positions, def);
    bool any = false;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const OnuRowPos& pos = positions[i];
        const OnuReadingValue& v = values[i];
        if (v.rc != ONU_RSP_OK) continue;
        std::vector<MibValue> data = fill(pos, v);
        if (data.empty()) continue;
        const int rc = mib_table_row_add(table, onu_row_index(pos, ports), std::move(data));
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any |= rc == MFD_SUCCESS;
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

OnuReadingValue onu_reading_take(const OnuReadingDef& def, const OnuRowPos& pos, unsigned slot,
                                 const OnuReadingAsk& ask) {
    Readings& r = readings();
    std::unique_lock lk(r.mu);
    const Key k{&def, pos};
    Reading& rd = r.map[k];
    // Held across the waits below (the lock is let go): not pruned meanwhile.
    struct Hold {
        Reading& rd;
        explicit Hold(Reading& x) : rd(x) { ++rd.waiting; }
        ~Hold() { --rd.waiting; }
    } hold(rd);
    const std::pair onu{pos.pon, pos.onu};
    // Failures are recorded against the request the load belongs to when one was given, else
    // against this request.
    const Clock::time_point part_of = ask.part_of != Clock::time_point{} ? ask.part_of : ask.request.began;
    auto gave_up = [&] {
        r.failed_in[onu] = part_of;
        return failed_read();
    };
    // If the value cannot serve and this ONU already failed in the same request, a timeout is
    // answered without queueing anything.
    if (!usable(rd, def, slot, ask.loaded)) {
        if (auto f = r.failed_in.find(onu); f != r.failed_in.end() && f->second == part_of) return failed_read();
    }
    if (!pending(rd) && !usable(rd, def, slot, ask.loaded)) {
        queue_reading(r, k, rd);
        // In a walk, the first reading this request queues also queues the following positions, so
        // the workers read them in parallel before they are asked for; after is called unlocked,
        // as it may walk the table.
        if (ask.request.walk && ask.after) {
            lk.unlock();
            const std::vector<OnuRowPos> after = ask.after();
            lk.lock();
            for (const OnuRowPos& p : after) ask_for(r, Key{&def, p}, slot, ask.loaded);
        }
    }
    // The deadline is shared by the whole request, so all of a request's waits together last at
    // most kRequestWait.
    const Clock::time_point deadline = ask.request.began + kRequestWait;
    while (rd.st != St::done) {
        const auto left = deadline - g_now();
        // On timing out, the ONU is marked failed in this request; a reading still pending stays
        // queued or running and can serve a later ask.
        if (left <= Clock::duration::zero()) return gave_up();
        r.done.wait_for(lk, left);
    }
    // Only a plain reading records the slot; a kept one stays usable for every slot.
    if (!def.keep) rd.served |= 1u << slot;
    // A read that timed out marks the ONU failed for this request, so its other positions answer
    // at once.
    if (rd.value.rc == ONU_RSP_TIMEOUT) r.failed_in[onu] = part_of;
    return value_of(rd.value);
}

OnuReadingValue onu_reading(const OnuReadingDef& def, const MibTableState& table,
                            const MibRowCtx& row, unsigned slot) {
    OnuReadingAsk ask;
    // The request's start and walk flag come from the table; loaded is the table's last load, or
    // the default time if the table was never loaded.
    ask.request = table.request;
    {
        Readings& r = readings();
        std::lock_guard lk(r.mu);
        auto it = r.loaded.find(&table);
        if (it != r.loaded.end()) ask.loaded = it->second;
    }
    // The rows after this one in table order; computed only if this call queues a read during a
    // walk.
    ask.after = [&table, &row] {
        std::vector<OnuRowPos> out;
        for (const MibRowCtx* n = mib_table_row_next(table, row); n; n = mib_table_row_next(table, *n))
            out.push_back(onu_row_pos(*n));
        return out;
    };
    return onu_reading_take(def, onu_row_pos(row), slot, ask);
}

void onu_readings_clock_set(std::chrono::steady_clock::time_point (*now)()) {
    Readings& r = readings();
    std::lock_guard lk(r.mu);
    // A null clock restores the steady clock.
    g_now = now ? now : Clock::now;
}

void onu_readings_prune() {
    Readings& r = readings();
    std::lock_guard lk(r.mu);
    // Runs from the release hook that prune_at_release adds.
    prune(r);
}

void onu_readings_reset() {
    Readings& r = readings();
    std::unique_lock lk(r.mu);
    // Queued keys are dropped first so that no new read starts; running reads are then allowed to
    // finish before the map is cleared.
    r.queue.clear();
    r.done.wait(lk, [&] { return r.running == 0; });
    r.map.clear();
    r.quiet.clear();
    r.loaded.clear();
    r.failed_in.clear();
}

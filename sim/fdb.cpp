/*
 * Keeps the forwarding entries in a vector in arrival order, so an index into it is the position a
 * host's page walk resumes from. Entries are keyed by subscriber id (port × 512 + LLID), MAC and
 * VLAN; page filters them and lays each out through fdb_entry_bytes.
 */
#include "sim/fdb.h"

#include <algorithm>

#include "platform/host/bytes.h"

namespace sim {

bool Fdb::add(const FdbEntry& e) {
    // A match keeps its position and skips the size limit, so a full table still takes
    // replacements; port 2, LLID 5 is subscriber 1029.
    for (auto& x : entries_)
        if (x.subscriber() == e.subscriber() && x.mac == e.mac && x.vid == e.vid) {
            x = e;
            return true;
        }
    if (entries_.size() >= kMaxEntries) return false;
    entries_.push_back(e);
    return true;
}

std::size_t Fdb::remove(std::uint16_t port, std::uint16_t llid) {
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const FdbEntry& e) { return e.port == port && e.llid == llid; });
    return before - entries_.size();
}

std::string Fdb::list() const {
    std::string s = "count=" + std::to_string(entries_.size());
    for (const auto& e : entries_)
        s += " " + std::to_string(e.port) + "/" + std::to_string(e.llid) + "/" + mac_text(e.mac) +
             "/vid=" + std::to_string(e.vid) + "/age=" + std::to_string(e.age);
    return s;
}

Bytes fdb_entry_bytes(const FdbEntry& e) {
    Bytes b(Fdb::kEntryLen, 0);
    b[0] = 1;
    b[1] = e.kind;
    b[3] = e.state;
    put_be16(&b[8], e.age);
    put_be16(&b[12], e.vid);
    std::copy(e.mac.begin(), e.mac.end(), b.begin() + 14);
    put_be16(&b[22], e.subscriber());
    return b;
}

Bytes Fdb::page(std::span<const std::uint8_t> f, std::uint32_t start, std::uint32_t count) const {
    // Sized for a full page; slots past the entries found stay zero.
    Bytes rec(4 + kEntryLen * std::size_t(count), 0);
    // Each range is two inclusive big-endian 16-bit bounds, low then high: VLAN at 4, port at 12,
    // subscriber at 16.
    auto in = [&](std::size_t lo_at, std::uint32_t v) {
        if (f.size() < lo_at + 4) return true;  // no filter written: everything matches
        return get_be16(&f[lo_at]) <= v && v <= get_be16(&f[lo_at + 2]);
    };
    std::uint32_t found = 0, next = 0;
    // With count 2 and every entry matching from 0, entries 0 and 1 are copied and the loop stops
    // at i=2, so next is 2.
    for (std::size_t i = start; i < entries_.size(); ++i) {
        const FdbEntry& e = entries_[i];
        if (!in(4, e.vid) || !in(12, e.port) || !in(16, e.subscriber())) continue;
        if (found == count) {  // a full page with more behind it
            next = std::uint32_t(i);
            break;
        }
        const Bytes b = fdb_entry_bytes(e);
        std::copy(b.begin(), b.end(), rec.begin() + 4 + kEntryLen * found);
        ++found;
    }
    put_be16(&rec[0], std::uint16_t(next));
    put_be16(&rec[2], std::uint16_t(found));
    return rec;
}

void Fdb::flush(std::uint32_t selector, std::span<const std::uint8_t> r) {
    // Without selector bit 0x20, or with a record too short for both bounds, the whole table goes.
    if (!(selector & 0x20) || r.size() < 14) {
        entries_.clear();
        return;
    }
    const std::uint16_t a = get_be16(&r[10]), b = get_be16(&r[12]);
    // The bounds may come in either order: 700 and 600 flush subscribers 600 through 700.
    const std::uint16_t lo = std::min(a, b), hi = std::max(a, b);
    std::erase_if(entries_, [&](const FdbEntry& e) { return lo <= e.subscriber() && e.subscriber() <= hi; });
}

}  // namespace sim

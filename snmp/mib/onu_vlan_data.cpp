// onuPortVlanData and the CTC VLAN container (see onu_vlan_data.h).
#include "snmp/mib/onu_vlan_data.h"

#include <algorithm>
#include <cstring>

#include "onu/ctc/ctc.h"
#include "platform/host/bytes.h"

namespace {

// The value's layout offsets: entries and descriptors start after the 10-byte header, and the
// aggregation VLANs after four 4-byte descriptors (10 + 4 * 4 = 26).
constexpr std::size_t kHeader = 10, kEntry = 12, kDescriptors = 26;
// The CFI bit is cleared from the default TCI; the top three priority bits are copied into every
// aggregation tag.
constexpr std::uint16_t kCfi = 0x1000, kPriority = 0xE000;
// A mode above this one gives bad_mode on decode and false on parse.
constexpr std::uint8_t kModeMax = ONU_VLAN_TRUNK;

// There is no bounds check here; every caller checks the value's size first.
std::uint16_t be16_at(std::string_view v, std::size_t at) {
    return get_be16(reinterpret_cast<const std::uint8_t*>(v.data() + at));
}

// Writes big-endian into bytes that must already exist; encode sizes the value to
// ONU_VLAN_DATA_MAX before any write.
void put16(std::string& v, std::size_t at, std::uint16_t x) {
    v[at] = char(x >> 8);
    v[at + 1] = char(x);
}

OnuVlanTag tag_at(std::string_view v, std::size_t at) { return {be16_at(v, at), be16_at(v, at + 2)}; }

OnuVlanTag read_tag(ByteReader& r) {
    OnuVlanTag t;
    t.tpid = r.u16();
    t.tci = r.u16();
    return t;
}

} // namespace

// `out` is reset first, but a refused value can leave a partly filled `out`. A transparent value
// needs only its mode byte beyond the 10-byte header.
OnuVlanDecode onu_vlan_data_decode(std::string_view v, OnuVlanConfig& out) {
    out = OnuVlanConfig{};
    if (v.size() < kHeader) return OnuVlanDecode::refused;
    out.mode = std::uint8_t(v[3]);
    if (out.mode > kModeMax) return OnuVlanDecode::bad_mode;
    if (out.mode == ONU_VLAN_TRANSPARENT) return OnuVlanDecode::ok;
    // For example, a default TCI of 0x1064 becomes 0x0064.
    out.dflt = {be16_at(v, 1), std::uint16_t(be16_at(v, 4) & ~kCfi)};
    const std::uint16_t count = be16_at(v, 6);
    switch (out.mode) {
    case ONU_VLAN_TRANSLATION:
    case ONU_VLAN_TRUNK:
        // The count is bounded before the size test. For example, 20 entries need 10 + 12 * 20 =
        // 250 bytes.
        if (count > ONU_VLAN_ENTRIES_MAX || v.size() < kHeader + kEntry * count) return OnuVlanDecode::refused;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = kHeader + kEntry * i;
            out.before.push_back(tag_at(v, at + 4));
            if (out.mode == ONU_VLAN_TRANSLATION) out.after.push_back(tag_at(v, at + 8));
        }
        break;
    case ONU_VLAN_AGGREGATION: {
        // An aggregation value with no tables needs only the header.
        if (count == 0) break;
        if (count > ONU_VLAN_TABLES_MAX || v.size() < kDescriptors) return OnuVlanDecode::refused;
        out.table_count = count;
        std::size_t total = 0;
        // These descriptor reads stay within the 26 bytes already checked, because the count is at
        // most 4.
        for (std::size_t k = 0; k < count; ++k) total += be16_at(v, kHeader + 4 * k);
        if (total > ONU_VLAN_AGGREGATED_MAX || v.size() < kDescriptors + 2 * total) return OnuVlanDecode::refused;
        // For example, a default TCI of 0xA064 gives 0xA000, so a listed VLAN 0x0010 is sent as
        // 0xA010 with the default TPID.
        const std::uint16_t prio = out.dflt.tci & kPriority;
        std::size_t at = kDescriptors;
        for (std::size_t k = 0; k < count; ++k) {
            OnuVlanTable t;
            t.count = be16_at(v, kHeader + 4 * k);
            t.target = {out.dflt.tpid, std::uint16_t(prio | be16_at(v, kHeader + 4 * k + 2))};
            for (std::size_t i = 0; i < t.count; ++i, at += 2)
                t.vlans.push_back({out.dflt.tpid, std::uint16_t(prio | be16_at(v, at))});
            out.tables.push_back(std::move(t));
        }
        break;
    }
    default: break;
    }
    return OnuVlanDecode::ok;
}

// Byte 0 of the record holds the width; the writer fills from byte 1.
bool onu_vlan_record_build(const OnuVlanConfig& c, std::span<std::uint8_t> record) {
    std::fill(record.begin(), record.end(), 0);
    // An empty buffer cannot hold the width byte.
    if (record.empty()) return false;
    ByteWriter w(record.subspan(1));
    w.u8(c.mode);
    if (c.mode != ONU_VLAN_TRANSPARENT) {
        w.u16(c.dflt.tpid);
        w.u16(c.dflt.tci);
    }
    auto tag = [&](const OnuVlanTag& t) {
        w.u16(t.tpid);
        w.u16(t.tci);
    };
    if (c.mode == ONU_VLAN_TRANSLATION || c.mode == ONU_VLAN_TRUNK) {
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            tag(c.before[i]);
            if (c.mode == ONU_VLAN_TRANSLATION) tag(i < c.after.size() ? c.after[i] : OnuVlanTag{});
        }
    } else if (c.mode == ONU_VLAN_AGGREGATION) {
        // Each table's VLAN count comes from its list size, not from `count`.
        w.u16(c.table_count);
        for (const OnuVlanTable& t : c.tables) {
            w.u16(std::uint16_t(t.vlans.size()));
            tag(t.target);
            for (const OnuVlanTag& v : t.vlans) tag(v);
        }
    }
    // A record that overflows or is too wide is cleared entirely, so no partial record remains.
    if (w.overflow || w.size() > ONU_VLAN_RECORD_MAX_WIDTH) {
        std::fill(record.begin(), record.end(), 0);
        return false;
    }
    record[0] = std::uint8_t(w.size());
    return true;
}

bool onu_vlan_record_parse(std::span<const std::uint8_t> record, OnuVlanConfig& out) {
    out = OnuVlanConfig{};
    if (record.empty()) return true;
    // The reader is limited to both the width and the buffer. For example, a width of 200 in a
    // 50-byte buffer reads 49 bytes.
    ByteReader r(record.subspan(1, std::min<std::size_t>(record[0], record.size() - 1)));
    out.mode = r.u8();
    if (out.mode > kModeMax) return false;
    if (out.mode == ONU_VLAN_TRANSPARENT) return true;
    out.dflt = read_tag(r);
    switch (out.mode) {
    case ONU_VLAN_TRANSLATION:
    case ONU_VLAN_TRUNK: {
        const std::size_t size = out.mode == ONU_VLAN_TRANSLATION ? 8 : 4;
        // Only whole entries are read: 8 bytes for a pair, 4 for a trunk tag, and at most 20 of
        // them.
        for (std::size_t n = 0; n < ONU_VLAN_ENTRIES_MAX && r.left() >= size; ++n) {
            out.before.push_back(read_tag(r));
            if (out.mode == ONU_VLAN_TRANSLATION) out.after.push_back(read_tag(r));
        }
        break;
    }
    case ONU_VLAN_AGGREGATION: {
        out.table_count = r.u16();
        // Beyond four tables a value shows the first table's descriptor only.
        const bool shown = out.table_count <= ONU_VLAN_TABLES_MAX;
        // A count above four reads one descriptor and no VLANs.
        const std::size_t tables = shown ? out.table_count : std::min<std::size_t>(out.table_count, 1);
        // A descriptor needs 6 bytes: its count and its target tag.
        for (std::size_t k = 0; k < tables && r.left() >= 6; ++k) {
            OnuVlanTable t;
            t.count = r.u16();
            t.target = read_tag(r);
            for (std::size_t i = 0; shown && i < t.count && r.left() >= 4; ++i) t.vlans.push_back(read_tag(r));
            out.tables.push_back(std::move(t));
        }
        break;
    }
    default: break;
    }
    return true;
}

// The previous bytes, padded to 512, keep whatever the layout leaves unwritten.
std::string onu_vlan_data_encode(const OnuVlanConfig& c, std::string_view previous) {
    std::string v(previous.substr(0, ONU_VLAN_DATA_MAX));
    v.resize(ONU_VLAN_DATA_MAX, '\0');
    // A header-only value (transparent, or aggregation with no tables) ends at 10, so byte 0 is 9.
    std::size_t last = kHeader;  // the value's length
    if (c.mode == ONU_VLAN_TRANSPARENT) {
        // Bytes 8-9 stay as they were in `previous`.
        std::fill(v.begin() + 1, v.begin() + 8, '\0');
    } else {
        put16(v, 1, c.dflt.tpid);
        v[3] = char(c.mode);
        put16(v, 4, c.dflt.tci);
        // The count stays 0 unless the mode writes one.
        put16(v, 6, 0);
    }
    if (c.mode == ONU_VLAN_TRANSLATION || c.mode == ONU_VLAN_TRUNK) {
        // With 20 entries, 10 + 12 * 20 = 250 bytes, so byte 0 is 249.
        const std::size_t n = std::min(c.before.size(), ONU_VLAN_ENTRIES_MAX);
        put16(v, 6, std::uint16_t(n));
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = kHeader + kEntry * i;
            put16(v, at + 4, c.before[i].tpid);
            put16(v, at + 6, c.before[i].tci);
            // When a pair has no after-tag, bytes 8-11 of the entry keep their previous value.
            if (c.mode == ONU_VLAN_TRANSLATION && i < c.after.size()) {
                put16(v, at + 8, c.after[i].tpid);
                put16(v, at + 10, c.after[i].tci);
            }
        }
        last = kHeader + kEntry * n;
    } else if (c.mode == ONU_VLAN_AGGREGATION && c.table_count != 0) {
        put16(v, 6, c.table_count);
        std::size_t at = kDescriptors, listed = 0;
        for (std::size_t k = 0; k < c.tables.size() && k < ONU_VLAN_TABLES_MAX; ++k) {
            put16(v, kHeader + 4 * k, c.tables[k].count);
            put16(v, kHeader + 4 * k + 2, c.tables[k].target.tci);
            // byte 0 counts at most 255 bytes after it
            for (const OnuVlanTag& t : c.tables[k].vlans) {
                // For example, a VLAN at offset 254 still fits, but the next one, at 256, stops
                // the list.
                if (at + 2 > 256) break;
                put16(v, at, t.tci);
                at += 2;
                ++listed;
            }
        }
        // `listed` counts the VLANs written across all tables, not the tables' counts.
        last = kDescriptors + 2 * listed;
    }
    v[0] = char(last - 1);
    v.resize(last);
    return v;
}

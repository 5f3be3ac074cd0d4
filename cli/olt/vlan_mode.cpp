// The VLAN texts of the ONU and template commands: parsing the lists,
// building VLAN mode records, writing them back as command text.
#include "cli/olt/vlan_mode.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/engine/cli_engine.h"
#include "cli/switch/cli_port.h"
#include "platform/host/bytes.h"

namespace {

constexpr std::size_t kItemMax = 15;  // an item that a comma follows
constexpr int kVidMax = 4094;

// The decimal number at the front of s (digits only, no sign); 0 without
// digits, and values past 65535 read as 65536 so that no range takes them.
std::uint32_t leading_number(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + std::uint32_t(c - '0');
        if (v > 0xFFFF) return 0x10000;
    }
    return v;
}

bool tag_value_ok(std::uint32_t v) {
    if (v > 0xFFFF) return false;
    const std::uint32_t low = v & 0xFFF;
    return low >= 1 && low <= kVidMax;
}

std::uint16_t tci(int cos, int vlan) { return std::uint16_t((cos & 7) << 13 | (vlan & 0xFFF)); }

// Appends tags to a record under construction; `room` bounds its width byte.
struct RecWriter {
    VlanModeRec& rec;
    int width = 0;
    bool put16(std::uint16_t v, int maxWidth) {
        if (width + 2 > maxWidth) return false;
        put_be16(&rec[1 + width], v);
        width += 2;
        return true;
    }
    bool tag(std::uint16_t tpid, int cos, int vlan, int maxWidth) {
        return put16(tpid, maxWidth) && put16(tci(cos, vlan), maxWidth);
    }
};

void begin(VlanModeRec& rec, std::uint8_t mode, std::uint16_t tpid, int cos, int vlan) {
    rec.fill(0);
    rec[0] = 5;
    rec[1] = mode;
    put_be16(&rec[2], tpid);
    put_be16(&rec[4], tci(cos, vlan));
}

int bad_value_of(CliSession* session, const char* text) {
    std::string line = "Bad value (";
    line += text;
    line += ")...";
    CLI_EXT_WriteStrLine(session, line.c_str());
    return 1;
}

int tpid_or_refuse(CliSession* session, const char* text, std::uint16_t* tpid) {
    if (qelVlanTpidText(text, tpid)) return 0;
    CLI_EXT_WriteStrLine(session, "Bad value");
    return 1;
}

// The VLAN count of a decoded list (each range end - start + 1).
int vlan_count(const VidList& list) {
    int n = 0;
    for (int i = 0; i < list.count; ++i) n += list.range[i].last - list.range[i].first + 1;
    return n;
}

// Text appended to a fixed buffer; `ok` turns false once a piece no longer fits.
struct TextOut {
    char* out;
    std::size_t room;
    std::size_t len = 0;
    bool ok = true;
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!ok) return;
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(out + len, room - len, format, ap);
        va_end(ap);
        if (n < 0 || std::size_t(n) >= room - len) {
            ok = false;
            out[len] = '\0';
            return;
        }
        len += std::size_t(n);
    }
    int result() const { return ok ? int(len) : -1; }
};

}  // namespace

int qelVlanTagStrdecode(const char* text, std::uint16_t* count, std::uint16_t* values) {
    if (!text || !count || !values) return 1;
    int n = 0;
    std::string_view rest(text);
    auto take = [&](std::uint32_t v) {
        for (int i = 0; i < n; ++i)
            if (values[i] == v) return false;
        if (n == VLAN_TAG_LIST_MAX) return false;
        values[n++] = std::uint16_t(v);
        return true;
    };
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        if (comma != std::string_view::npos && item.size() > kItemMax) return 1;
        const std::size_t dash = item.find('-');
        const std::uint32_t first = leading_number(item);
        if (!tag_value_ok(first)) return 1;
        if (dash == std::string_view::npos) {
            if (!take(first)) return 1;
        } else {
            const std::uint32_t last = leading_number(item.substr(dash + 1));
            if (!tag_value_ok(last) || (first >> 12) != (last >> 12) || last < first ||
                last - first > 16)
                return 1;
            for (std::uint32_t v = first; v <= last; ++v)
                if (!take(v)) return 1;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    *count = std::uint16_t(n);
    return 0;
}

bool qelVlanTpidText(const char* text, std::uint16_t* tpid) {
    if (!text || text[0] != '0' || text[1] != 'x') return false;
    *tpid = std::uint16_t(std::strtoul(text, nullptr, 16));
    return true;
}

int qelVlanTagBuild(CliSession* session, const char* tpidText, int cos, int vlan, VlanModeRec& rec) {
    std::uint16_t tpid = 0;
    if (tpid_or_refuse(session, tpidText, &tpid)) return 1;
    begin(rec, VLAN_MODE_TAG, tpid, cos, vlan);
    return 0;
}

int qelVlanTrunkBuild(CliSession* session, const char* tpidText, int cos, int vlan, const char* list,
                      VlanModeRec& rec) {
    std::uint16_t tpid = 0;
    if (tpid_or_refuse(session, tpidText, &tpid)) return 1;
    begin(rec, VLAN_MODE_TRUNK, tpid, cos, vlan);
    if (!list) return 0;
    VidList ids{};
    if (vidStrdecode(list, &ids) != 0) {
        CLI_EXT_WriteStrLine(session, "Invalid VID list parameter.\r\n");
        return 1;
    }
    if (ids.count > VLAN_TRUNK_MAX || vlan_count(ids) > VLAN_TRUNK_MAX) {
        CLI_EXT_WriteStrLine(session, "Not allow to add more than 60 VLANs\r\n");
        return 1;
    }
    RecWriter w{rec, 5};
    for (int i = 0; i < ids.count; ++i)
        for (int v = ids.range[i].first; v <= ids.range[i].last; ++v) w.tag(tpid, cos, v, 255);
    rec[0] = std::uint8_t(w.width);
    return 0;
}

int qelVlanAggregationBuild(CliSession* session, const char* tpidText, int cos, int vlan,
                            const char* const lists[VLAN_AGGR_TABLES], int maxWidth, VlanModeRec& rec) {
    std::uint16_t tpid = 0;
    if (tpid_or_refuse(session, tpidText, &tpid)) return 1;
    begin(rec, VLAN_MODE_AGGREGATION, tpid, cos, vlan);
    RecWriter w{rec, 5};
    w.put16(0, maxWidth);  // the table count, counted below
    int tables = 0;
    for (int t = 0; t < VLAN_AGGR_TABLES && lists[t]; ++t) {
        const char* text = lists[t];
        const std::string_view s(text);
        const std::uint32_t target = leading_number(s);
        const std::size_t colon = s.find(':');
        if (target < 1 || target > kVidMax || colon == std::string_view::npos || colon + 1 == s.size())
            return bad_value_of(session, text);
        VidList ids{};
        if (vidStrdecode(text + colon + 1, &ids) != 0) {
            CLI_EXT_WriteStrLine(session, "Invalid VID list parameter.\r\n");
            return 1;
        }
        const int k = vlan_count(ids);
        if (ids.count > VLAN_AGGR_VLANS || k > VLAN_AGGR_VLANS) {
            bad_value_of(session, text);
            CLI_EXT_WriteStrLine(session, "Not allow to add more than 15 VLANs\r\n");
            return 1;
        }
        // The table no longer fits the record: refused like a bad list.
        if (w.width + 6 + 4 * k > maxWidth) return bad_value_of(session, text);
        w.put16(std::uint16_t(k), maxWidth);
        w.tag(tpid, cos, int(target), maxWidth);
        for (int i = 0; i < ids.count; ++i)
            for (int v = ids.range[i].first; v <= ids.range[i].last; ++v) w.tag(tpid, cos, v, maxWidth);
        ++tables;
    }
    put_be16(&rec[6], std::uint16_t(tables));
    rec[0] = std::uint8_t(w.width);
    return 0;
}

int qelVlanTranslationBuild(CliSession* session, const char* tpidText, int cos, int vlan,
                            const char* const lists[VLAN_TRANSLATE_PAIRS], VlanModeRec& rec) {
    std::uint16_t tpid = 0;
    if (tpid_or_refuse(session, tpidText, &tpid)) return 1;
    begin(rec, VLAN_MODE_TRANSLATION, tpid, cos, vlan);
    RecWriter w{rec, 5};
    for (int p = 0; p < VLAN_TRANSLATE_PAIRS && lists[p]; ++p) {
        const std::string_view s(lists[p]);
        const std::size_t dash = s.find('-');
        if (dash == std::string_view::npos || dash + 1 == s.size()) return bad_value_of(session, lists[p]);
        const std::uint32_t from = leading_number(s);
        const std::uint32_t to = leading_number(s.substr(dash + 1));
        // Both are VLAN ids of a tag: above 4094 they would spill into the priority.
        if (from == 0 || to == 0 || from == to || from > kVidMax || to > kVidMax)
            return bad_value_of(session, lists[p]);
        w.tag(tpid, cos, int(from), 255);
        w.tag(tpid, cos, int(to), 255);
    }
    rec[0] = std::uint8_t(w.width);
    return 0;
}

int qelVlanTrunkListText(const std::uint16_t* vlans, int count, char* out, std::size_t room) {
    if (!out || room == 0) return -1;
    TextOut t{out, room};
    out[0] = '\0';
    auto piece = [&](const char* format, auto... args) {
        t.add(t.len == 0 ? "vlan-list " : ",");
        t.add(format, args...);
    };
    int i = 0;
    while (i < count) {
        const int start = vlans[i];
        int end = start;
        ++i;
        while (i < count && vlans[i] == end + 1) end = vlans[i++];
        if (end != start) piece("%d-%d", start, end);
        else piece("%d", start);
        if (i < count) piece("%d", int(vlans[i++]));  // the id that broke the run
    }
    return t.result();
}

int qelVlanModeText(const std::uint8_t* area, char* out, std::size_t room) {
    if (!area || !out || room == 0) return -1;
    TextOut t{out, room};
    out[0] = '\0';
    const int width = area[0];
    if (width == 0) {
        t.add("ctc vlan-mode vlan-pool %d", area[1]);
        return t.result();
    }
    const int mode = area[1];
    if (mode == VLAN_MODE_TRANSPARENT) {
        t.add("ctc vlan-mode transparent");
        return t.result();
    }
    if (width < 5 || mode > VLAN_MODE_TRUNK) return -1;
    ByteReader r({area + 2, std::size_t(width - 1)});
    const std::uint16_t tpid = r.u16();
    const std::uint16_t def = r.u16();
    const int cos = def >> 13, vid = def & 0xFFF;
    const unsigned hi = tpid >> 8, lo = tpid & 0xFF;
    switch (mode) {
    case VLAN_MODE_TAG:
        t.add("ctc vlan-mode tag 0x%02x%02x %d %d", hi, lo, vid, cos);
        break;
    case VLAN_MODE_TRANSLATION: {
        t.add("ctc vlan-mode translation 0x%02x%02x %d %d ", hi, lo, cos, vid);
        for (int p = 0; r.left() >= 8; ++p) {
            r.u16();
            const int from = r.u16() & 0xFFF;
            r.u16();
            const int to = r.u16() & 0xFFF;
            t.add(p == 0 ? "translate-list %d-%d " : "%d-%d ", from, to);
        }
        break;
    }
    case VLAN_MODE_AGGREGATION: {
        t.add("ctc vlan-mode aggregation 0x%02x%02x %d %d ", hi, lo, cos, vid);
        const int tables = r.u16();
        for (int k = 0; k < tables && r.left() >= 6; ++k) {
            const int n = r.u16();
            r.u16();
            t.add(k == 0 ? "aggregate-list %d:" : " %d:", r.u16() & 0xFFF);
            for (int i = 0; i < n && r.left() >= 4; ++i) {
                r.u16();
                t.add(i == 0 ? "%d" : ",%d", r.u16() & 0xFFF);
            }
        }
        break;
    }
    case VLAN_MODE_TRUNK: {
        t.add("ctc vlan-mode trunk 0x%02x%02x %d %d ", hi, lo, cos, vid);
        std::uint16_t ids[VLAN_TRUNK_MAX];
        int n = 0;
        while (r.left() >= 4 && n < VLAN_TRUNK_MAX) {
            r.u16();
            ids[n++] = r.u16() & 0xFFF;
        }
        if (t.ok) {
            const int used = qelVlanTrunkListText(ids, n, out + t.len, room - t.len);
            if (used < 0) t.ok = false;
            else t.len += std::size_t(used);
        }
        break;
    }
    default: break;
    }
    return t.result();
}

// The VLAN mode records written back as command text.
#include "config/vlan_text.h"

#include <cstdarg>
#include <cstdio>

#include "config/cfg_script.h"
#include "platform/host/bytes.h"

namespace {

// Text appended to a fixed buffer; `ok` turns false once a piece no longer fits.
struct TextOut {
    // Points to the start of the caller's buffer. `room` is the buffer's whole size, and `len` is
    // the length of the text so far, not counting its NUL.
    char* out;
    std::size_t room;
    std::size_t len = 0;
    bool ok = true;
    // Each piece is written at out+len into the room-len bytes still free. A piece that fails
    // truncates the buffer back to `len`, so the text keeps only whole pieces. Every later call
    // then returns at once.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!ok) return;
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(out + len, room - len, format, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, and that length leaves no room for the NUL. With
        // room 10 and len 5, a 5-character piece returns 5, which is not below 5, so it fails.
        if (n < 0 || std::size_t(n) >= room - len) {
            ok = false;
            out[len] = '\0';
            return;
        }
        len += std::size_t(n);
    }
    // Returns -1 if any piece failed, even though the buffer still holds a valid shorter string.
    int result() const { return ok ? int(len) : -1; }
};

// Reads two bytes as a big-endian value: bytes 0x81 0x00 give 0x8100.
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

}  // namespace

int qelVlanTrunkListText(const std::uint16_t* vlans, int count, char* out, std::size_t room) {
    if (!out || room == 0) return -1;
    TextOut t{out, room};
    out[0] = '\0';
    // The first piece is preceded by "vlan-list " and every later piece by a comma. A count of 0
    // adds nothing and returns 0 with an empty string.
    auto piece = [&](const char* format, auto... args) {
        t.add(t.len == 0 ? "vlan-list " : ",");
        t.add(format, args...);
    };
    int i = 0;
    while (i < count) {
        // Ids are taken in stored order, so a descending pair such as 7, 6 starts no run.
        const int start = vlans[i];
        int end = start;
        ++i;
        while (i < count && vlans[i] == end + 1) end = vlans[i++];
        if (end != start) piece("%d-%d", start, end);
        else piece("%d", start);
        // Tracing 4, 9, 10: 4 has no run and is written alone. 9 breaks that run and is written at
        // once. 10 then starts a new run of one. The result is "vlan-list 4,9,10".
        if (i < count) piece("%d", int(vlans[i++]));  // the id that broke the run
    }
    return t.result();
}

// Byte 0 is the width and byte 1 is the pool or the mode. The reader covers the width-1 bytes that
// follow the mode, so the width counts the mode byte as well.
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
    // Modes other than transparent need at least the mode, the TPID and the default tag, which is
    // 5 bytes. Modes above trunk return -1, leaving the buffer empty.
    if (width < 5 || mode > VLAN_MODE_TRUNK) return -1;
    ByteReader r({area + 2, std::size_t(width - 1)});
    const std::uint16_t tpid = r.u16();
    const std::uint16_t def = r.u16();
    // The default tag's top 3 bits give the priority and its low 12 bits give the VLAN. For
    // example, 0xA064 gives cos 5 and vid 100.
    const int cos = def >> 13, vid = def & 0xFFF;
    const unsigned hi = tpid >> 8, lo = tpid & 0xFF;
    switch (mode) {
    case VLAN_MODE_TAG:
        // Only the tag form prints the VLAN before the priority. The other forms print cos and
        // then vid.
        t.add("ctc vlan-mode tag 0x%02x%02x %d %d", hi, lo, vid, cos);
        break;
    case VLAN_MODE_TRANSLATION: {
        t.add("ctc vlan-mode translation 0x%02x%02x %d %d ", hi, lo, cos, vid);
        // Each 8-byte pair holds two tags, each a TPID and a TCI, and only their VLAN ids are
        // printed. The text keeps a trailing space after the last pair.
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
        // The data is read in this order: a table count, then for each table a member count, a
        // TPID and the target tag, then each member as a TPID and a tag. Reading stops early once
        // fewer bytes remain than an entry needs.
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
        // At most VLAN_TRUNK_MAX ids are read, and any further tags in the area are not printed.
        std::uint16_t ids[VLAN_TRUNK_MAX];
        int n = 0;
        while (r.left() >= 4 && n < VLAN_TRUNK_MAX) {
            r.u16();
            ids[n++] = r.u16() & 0xFFF;
        }
        // The list is written directly after the text so far. Its -1 marks the whole result as
        // failed.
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

// Width 0 is refused. Width 1, or mode transparent, gives the transparent line without reading any
// further.
int qelUniVlanModeLine(const std::uint8_t* rec, char* out, std::size_t room) {
    if (!rec || !out || room == 0) return -1;
    out[0] = '\0';
    const int width = rec[0];
    if (width == 0) return -1;
    if (width == 1 || rec[1] == VLAN_MODE_TRANSPARENT) {
        const int n = std::snprintf(out, room, "ctc vlan-mode transparent");
        return n >= 0 && std::size_t(n) < room ? n : -1;
    }
    if (width < 5) return -1;
    if (rec[1] == VLAN_MODE_TAG) {
        // Reads the TPID from bytes 2-3 and the TCI from bytes 4-5. The text is the same as
        // qelVlanModeText's tag form.
        const std::uint16_t tci = be16(rec + 4);
        const int n = std::snprintf(out, room, "ctc vlan-mode tag 0x%02x%02x %d %d", rec[2], rec[3],
                                    tci >> 13, tci & 0xFFF);
        return n >= 0 && std::size_t(n) < room ? n : -1;
    }
    if (rec[1] > VLAN_MODE_TRUNK) return -1;
    // Translation, aggregation and trunk read as the template's lines do.
    return qelVlanModeText(rec, out, room);
}


// A record is refused unless the width byte plus its data fit within `size`. With size 6, a width
// of 5 passes this first test.
RuleResult qelUniVlanModeCheck(const std::uint8_t* rec, std::size_t size) {
    static constexpr char kBad[] = "Bad value";
    if (!rec || size < 2 || std::size_t(rec[0]) + 1 > size || rec[0] == 0) return rule_range(kBad);
    const int width = rec[0], mode = rec[1];
    if (mode == VLAN_MODE_TRANSPARENT) return kRuleTaken;
    if (width < 5 || mode > VLAN_MODE_TRUNK) return rule_range(kBad);
    const std::uint16_t tpid = be16(rec + 2), def = be16(rec + 4);
    // The default tag's VLAN must lie in 1-4094. Every mode's tags must then match its TPID and
    // priority.
    if (!kUniVlanVidRule.takes(def & 0xFFF)) return rule_range(kBad);
    // A tag of the mode: the default tag's TPID and priority, a VLAN id the line can write.
    auto tag_ok = [&](const std::uint8_t* t) {
        return be16(t) == tpid && be16(t + 2) >> 13 == def >> 13 && kUniVlanVidRule.takes(be16(t + 2) & 0xFFF);
    };
    const std::uint8_t* tags = rec + 6;
    const int rest = width - 5;
    switch (mode) {
    case VLAN_MODE_TAG:
        if (rest != 0) return rule_range(kBad);
        break;
    case VLAN_MODE_TRANSLATION:
        // Translation data must come as whole 8-byte pairs, at most VLAN_TRANSLATE_PAIRS of them.
        // The two TCI words of each pair must differ. A rest of 16 holds two pairs.
        if (rest % 8 != 0 || rest / 8 > VLAN_TRANSLATE_PAIRS) return rule_range(kBad);
        for (int p = 0; p < rest / 8; ++p) {
            const std::uint8_t* from = tags + 8 * p;
            if (!tag_ok(from) || !tag_ok(from + 4) || be16(from + 2) == be16(from + 6)) return rule_range(kBad);
        }
        break;
    case VLAN_MODE_TRUNK:
        if (rest % 4 != 0 || rest / 4 > VLAN_TRUNK_MAX) return rule_range(kBad);
        for (int i = 0; i < rest / 4; ++i)
            if (!tag_ok(tags + 4 * i)) return rule_range(kBad);
        break;
    case VLAN_MODE_AGGREGATION: {
        // `at` counts bytes from the start of the tag data. A table header takes 6 bytes and each
        // member takes 4. One table of two VLANs needs 2+6+8 = 16 bytes, so width 21.
        if (rest < 2) return rule_range(kBad);
        const int tables = be16(tags);
        int at = 2;
        if (tables > VLAN_AGGR_TABLES) return rule_range(kBad);
        for (int k = 0; k < tables; ++k) {
            // A header or member that would pass `rest` is refused. Any bytes left over after the
            // last table are refused as well.
            if (at + 6 > rest) return rule_range(kBad);
            const int n = be16(tags + at);
            if (n > VLAN_AGGR_VLANS || !tag_ok(tags + at + 2)) return rule_range(kBad);
            at += 6;
            for (int i = 0; i < n; ++i, at += 4)
                if (at + 4 > rest || !tag_ok(tags + at)) return rule_range(kBad);
        }
        if (at != rest) return rule_range(kBad);
        break;
    }
    default:
        break;
    }
    // The buffer is two bytes short of a script line, which leaves room for the CR LF. A record
    // whose text would not fit a saved line is refused here.
    char line[CFG_SCRIPT_LINE_MAX - 2 + 1];
    return qelUniVlanModeLine(rec, line, sizeof line) >= 0 ? kRuleTaken : rule_range(kBad);
}

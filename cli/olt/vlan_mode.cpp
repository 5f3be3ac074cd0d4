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

// Only an item followed by a comma is held to this length, so the last item of a list may be
// longer; "100,200" checks only "100".
constexpr std::size_t kItemMax = 15;  // an item that a comma follows
// The highest VLAN id a tag may carry; 4095 and anything above it are refused by the checks that
// use this bound.
constexpr int kVidMax = 4094;

// The decimal number at the front of s (digits only, no sign); 0 without
// digits, and values past 65535 read as 65536 so that no range takes them.
std::uint32_t leading_number(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + std::uint32_t(c - '0');
        // Stopping as soon as the value passes 65535 keeps the product from overflowing on long
        // digit runs: "70000" returns 65536 at its fifth digit, which tag_value_ok refuses.
        if (v > 0xFFFF) return 0x10000;
    }
    return v;
}

// Accepts any 16-bit value whose low 12 bits are 1-4094, so 4197 (0x1065, low bits 101) passes and
// 4096 (low bits 0) fails.
bool tag_value_ok(std::uint32_t v) {
    if (v > 0xFFFF) return false;
    const std::uint32_t low = v & 0xFFF;
    return low >= 1 && low <= kVidMax;
}

// Priority is masked to 3 bits into bits 15-13 and the VLAN to 12 bits, leaving bit 12 zero: cos 5
// and vlan 100 give 0xA064.
std::uint16_t tci(int cos, int vlan) { return std::uint16_t((cos & 7) << 13 | (vlan & 0xFFF)); }

// Appends tags to a record under construction; `room` bounds its width byte.
struct RecWriter {
    VlanModeRec& rec;
    // Counts bytes after byte 0; builders start at 5 because begin has already filled the mode
    // byte and the 4-byte default tag.
    int width = 0;
    // Writes at rec[1 + width], so width 5 puts the value in bytes 6-7; a value that would pass
    // maxWidth is not written and the width stays as it was.
    bool put16(std::uint16_t v, int maxWidth) {
        if (width + 2 > maxWidth) return false;
        put_be16(&rec[1 + width], v);
        width += 2;
        return true;
    }
    bool tag(std::uint16_t tpid, int cos, int vlan, int maxWidth) {
        // The && writes the TCI only when the TPID fitted.
        return put16(tpid, maxWidth) && put16(tci(cos, vlan), maxWidth);
    }
};

void begin(VlanModeRec& rec, std::uint8_t mode, std::uint16_t tpid, int cos, int vlan) {
    // Zeroing first leaves unused bytes at 0, and width 5 covers the mode byte and the default tag
    // in bytes 2-5.
    rec.fill(0);
    rec[0] = 5;
    rec[1] = mode;
    put_be16(&rec[2], tpid);
    put_be16(&rec[4], tci(cos, vlan));
}

// Returns 1 so builders can print and fail in one `return` statement.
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
    // Ranges are inclusive: "10-12,20" decodes to two ranges and counts 3 + 1 = 4 VLANs.
    for (int i = 0; i < list.count; ++i) n += list.range[i].last - list.range[i].first + 1;
    return n;
}

}  // namespace

int qelVlanTagStrdecode(const char* text, std::uint16_t* count, std::uint16_t* values) {
    // Null arguments fail before anything is written.
    if (!text || !count || !values) return 1;
    int n = 0;
    std::string_view rest(text);
    // Rejects a value already in the list and any value past the 16th; the linear scan stays short
    // because of that cap.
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
        // Reads only the digits before the dash, so an empty item reads 0 and fails the next
        // check; a trailing comma in "100," is refused that way.
        const std::uint32_t first = leading_number(item);
        if (!tag_value_ok(first)) return 1;
        if (dash == std::string_view::npos) {
            if (!take(first)) return 1;
        } else {
            const std::uint32_t last = leading_number(item.substr(dash + 1));
            // Equal top 4 bits keep the range inside one 4096 block, so every value between the
            // ends also passes tag_value_ok. "100-116" (17 values) passes here, but the 17th take
            // fails and the whole list is refused.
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
    // The "0x" check reads text[1] only after text[0] matched. strtoul then skips the prefix;
    // "0x18100" keeps its low 16 bits, 0x8100.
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
    // Without a list the record holds just the default tag, width 5.
    if (!list) return 0;
    VidList ids{};
    if (vidStrdecode(list, &ids) != 0) {
        CLI_EXT_WriteStrLine(session, "Invalid VID list parameter.\r\n");
        return 1;
    }
    // Both the number of ranges and the number of VLANs are bounded.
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
    // Tables stop at the first null entry or at VLAN_AGGR_TABLES.
    for (int t = 0; t < VLAN_AGGR_TABLES && lists[t]; ++t) {
        const char* text = lists[t];
        const std::string_view s(text);
        const std::uint32_t target = leading_number(s);
        const std::size_t colon = s.find(':');
        // Text like "100:200-202" needs a target of 1-4094 before the colon and a non-empty list
        // after it.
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
    // Written directly because bytes 6-7 were reserved before the first table.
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
    // Each entry is one "from-to" pair, for example "100-200", written as two tags in that order.
    for (int p = 0; p < VLAN_TRANSLATE_PAIRS && lists[p]; ++p) {
        const std::string_view s(lists[p]);
        const std::size_t dash = s.find('-');
        // A dash with at least one character after it is required; the values themselves are
        // checked below.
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

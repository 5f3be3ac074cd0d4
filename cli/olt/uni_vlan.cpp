// UNI mode: the VLAN mode of one UNI port (transparent, tag, translation,
// aggregation, trunk) built from the command's TPID, priority, default VLAN
// and lists, sent to the ONU; and the root report of what the ONU holds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_igmp_vlan.h"
#include "cli/olt/vlan_mode.h"
#include "config/cfg_script.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"

namespace {

// A saved line must fit the replay's lines, its line end included.
constexpr std::size_t kLineRoom = std::size_t(CFG_SCRIPT_LINE_MAX) - 2 + 1;

// Formats the record as its saved line into a buffer of kLineRoom bytes; a negative return from
// the formatter means the line does not fit.
bool line_fits(const VlanModeRec& rec) {
    char text[kLineRoom];
    return qelUniVlanModeLine(rec.data(), text, sizeof text) >= 0;
}

// For example, a text of 10-20 prints "Bad value (10-20)...".
int bad_value_of(CliSession* session, const char* text) {
    const std::string line = std::string("Bad value (") + text + ")...";
    return CLI_EXT_WriteStrLine(session, line.c_str());
}

// The record is first checked by qelUniVlanModeCheck. When qelCliRuleSay reports the check as
// refused, the command returns 0 and nothing is sent; otherwise the ONU's response code is
// printed.
int send(CliSession* session, const CliOnuAt& u, const VlanModeRec& rec) {
    if (!qelCliRuleSay(session, qelUniVlanModeCheck(rec.data(), rec.size()))) return 0;
    return qelCliOnuRspPrint(session, qelOnuUniVlanSet(0, u.pon, u.onu, u.port, rec.data()));
}

// Reads two bytes most significant first, so bytes 0x12 0x34 give 0x1234.
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
// A tag is 4 bytes, and its VID is the low 12 bits of the 16-bit value in bytes 2 and 3; for
// example 0x2064 gives 100.
int vid_of(const std::uint8_t* tag) { return be16(tag + 2) & 0xFFF; }

void add(std::string& s, const char* format, int v) {
    char piece[16];
    // A piece longer than 15 characters is cut short by snprintf.
    std::snprintf(piece, sizeof piece, format, v);
    s += piece;
}

}  // namespace

// ---------------------------------------------------------------- setters
int qelCliOnuUniVlanTransparent(CliSession* session) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    VlanModeRec rec{};
    // Byte 0 holds the width of the value that follows it, and byte 1 holds the mode, the same
    // layout the report reads.
    rec[0] = 1;
    rec[1] = VLAN_MODE_TRANSPARENT;
    return send(session, u, rec);
}

int qelCliOnuUniVlanTag(CliSession* session, const char* tpid, int cos, int vlan) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    VlanModeRec rec{};
    // A nonzero return from a builder ends the command with 0, and nothing is sent.
    if (qelVlanTagBuild(session, tpid, cos, vlan, rec)) return 0;
    return send(session, u, rec);
}

int qelCliOnuUniVlanTrunk(CliSession* session, const char* tpid, int cos, int vlan,
                          const char* list) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    VlanModeRec rec{};
    if (qelVlanTrunkBuild(session, tpid, cos, vlan, list, rec)) return 0;
    // Scattered VLANs whose saved line would not fit are refused now.
    if (!line_fits(rec)) return bad_value_of(session, list ? list : "");
    return send(session, u, rec);
}

int qelCliOnuUniVlanExchange(CliSession* session, const char* tpid, int cos, int vlan,
                             const char* const* lists) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    VlanModeRec rec{};
    if (qelVlanTranslationBuild(session, tpid, cos, vlan, lists, rec)) return 0;
    if (!line_fits(rec)) return CLI_EXT_WriteStrLine(session, "Bad value");
    return send(session, u, rec);
}

int qelCliOnuUniVlanAggregate(CliSession* session, const char* tpid, int cos, int vlan,
                              const char* const* lists) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    VlanModeRec rec{};
    if (qelVlanAggregationBuild(session, tpid, cos, vlan, lists, ONU_VLAN_RECORD_MAX_WIDTH, rec))
        return 0;
    // Builds again from a growing prefix of the lists (list 0, then lists 0 and 1, and so on) and
    // names the list that first makes a prefix build but not fit. It stops at the first null list,
    // and when no prefix fails, the plain "Bad value" line is printed.
    if (!line_fits(rec)) {
        // Name the first list whose table no longer fits the saved line.
        const char* some[VLAN_AGGR_TABLES] = {};
        for (int t = 0; t < VLAN_AGGR_TABLES && lists[t]; ++t) {
            some[t] = lists[t];
            VlanModeRec part{};
            if (qelVlanAggregationBuild(session, tpid, cos, vlan, some, ONU_VLAN_RECORD_MAX_WIDTH,
                                        part) == 0 &&
                !line_fits(part))
                return bad_value_of(session, lists[t]);
        }
        return CLI_EXT_WriteStrLine(session, "Bad value");
    }
    return send(session, u, rec);
}

// ---------------------------------------------------------------- report
void qelUniVlanReport(const std::uint8_t* rec, std::size_t size,
                      const std::function<void(const char*)>& line) {
    // A null record, or one shorter than the two header bytes, prints nothing.
    if (!rec || size < 2) return;
    char text[80];
    const int width = rec[0];
    // The value's bytes the walk may read: the width's, within the buffer.
    const std::size_t end = std::min<std::size_t>(size, std::size_t(width) + 1);
    // A 16-bit read past the end of the buffer gives 0 instead of reading out of bounds.
    auto at16 = [&](std::size_t i) -> int { return i + 2 <= size ? be16(rec + i) : 0; };
    // The default tag's top 3 bits are the COS and its low 12 bits the VID; for example 0xA064
    // gives COS 5 and VID 100.
    const int tci = at16(4);
    auto default_tag = [&] {
        std::snprintf(text, sizeof text, "Default VLAN: TPID-0x%02x%02x, COS-%d, VID-%d",
                      size > 2 ? rec[2] : 0, size > 3 ? rec[3] : 0, tci >> 13, tci & 0xFFF);
        line(text);
    };
    switch (rec[1]) {
    case VLAN_MODE_TRANSPARENT:
        line("VLAN     MODE: transparent");
        break;
    case VLAN_MODE_TAG:
        line("VLAN     MODE: tagged");
        std::snprintf(text, sizeof text, "TPID         : 0x%02x%02x", size > 2 ? rec[2] : 0,
                      size > 3 ? rec[3] : 0);
        line(text);
        std::snprintf(text, sizeof text, "COS          : %d", tci >> 13);
        line(text);
        std::snprintf(text, sizeof text, "VID          : %d", tci & 0xFFF);
        line(text);
        break;
    case VLAN_MODE_TRANSLATION: {
        line("VLAN     MODE: translate");
        default_tag();
        line("Traslate List:");
        // Each pair is two 4-byte tags after the 6-byte header; for example a width of 21 gives
        // (21 - 5) / 8 = 2 pairs, at offsets 6 and 14.
        const int pairs = width >= 5 ? (width - 5) / 8 : 0;
        for (int i = 0; i < pairs; ++i) {
            const std::size_t p = 6 + 8 * std::size_t(i);
            if (p + 8 > end) break;
            std::snprintf(text, sizeof text, "             %d<->%d", vid_of(rec + p),
                          vid_of(rec + p + 4));
            line(text);
        }
        break;
    }
    case VLAN_MODE_AGGREGATION: {
        line("VLAN     MODE: aggeration");
        default_tag();
        // Only the low byte of the 16-bit value at offset 6 counts the tables.
        const int tables = at16(6) & 0xFF;
        std::snprintf(text, sizeof text, "Agg  Num    : %d", tables);
        line(text);
        // Each table follows the ones before it: its VLAN count, its
        // target tag, then one tag per VLAN.
        std::size_t p = 8;
        // For example, a first table with n = 2 has its header at 8, its tags at 14 and 18, and
        // the next table starting at 22. Both loops stop at end, so a short width cuts a table off
        // partway.
        for (int t = 0; t < tables && p + 6 <= end; ++t) {
            const int n = be16(rec + p);
            std::string s;
            add(s, "%d: ", vid_of(rec + p + 2));
            p += 6;
            for (int i = 0; i < n && p + 4 <= end; ++i, p += 4) add(s, "%d, ", vid_of(rec + p));
            line(s.c_str());
        }
        break;
    }
    case VLAN_MODE_TRUNK: {
        line("VLAN     MODE: trunk");
        default_tag();
        std::string s = "VLAN LIST    : ";
        // For example, a width of 13 gives (13 - 1) / 4 - 1 = 2 VLANs, at offsets 6 and 10.
        const int vlans = width >= 5 ? (width - 1) / 4 - 1 : 0;
        for (int i = 0; i < vlans; ++i) {
            const std::size_t p = 6 + 4 * std::size_t(i);
            if (p + 4 > end) break;
            add(s, "%d, ", vid_of(rec + p));
        }
        line(s.c_str());
        break;
    }
    default:
        line("VLAN     MODE: Unknown!");
        break;
    }
}

int qelCliOnuUniVlanShow(CliSession* session, const char* ponText, int onu, int uni) {
    CliOnuAt u{};
    // Unlike the shows in uni_show.cpp, a failed UNI check here returns CLI_ERR_SILENT.
    if (!qelCliReportUni(session, ponText, onu, uni, &u)) return CLI_ERR_SILENT;
    std::uint8_t rec[ONU_VLAN_RECORD_BUF] = {};
    const std::uint8_t rc = qelOnuUniVlanGet(0, u.pon, u.onu, u.port, rec);
    if (rc != ONU_RSP_OK) return qelCliOnuRspPrint(session, rc);
    // The whole zeroed buffer is passed, while the record's own width limits how much of it the
    // report reads.
    qelUniVlanReport(rec, sizeof rec, [&](const char* text) { CLI_EXT_WriteStrLine(session, text); });
    return 0;
}

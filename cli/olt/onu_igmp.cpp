// The multicast (IGMP) settings of an ONU (working mode, fast leave, its
// groups) and of its UNIs (group limit, multicast tag handling, multicast
// VLANs), and the root reports of them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_igmp_vlan.h"
#include "cli/olt/vlan_mode.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/uni_rules.h"

namespace {

constexpr int kGroupLine = 80;           // a line of the group report
constexpr std::size_t kGroupHead = 2;    // control type, entry count
constexpr std::size_t kGroupEntry = 10;  // UNI, VLAN, MAC
constexpr char kRule[] =
    "=======================================================================\r\n";

// Sends one multicast tag mode for the session's UNI. The rule array starts zeroed and only the
// first min(rules, ONU_MC_RULES_SET_MAX) entries are filled, each from one pair: multicast VLAN at
// pairs[2i], user VLAN at pairs[2i+1]. With rules 0, pairs is never read, so the strip modes can
// pass a null pointer. For example, rules 2 reads pairs[0..3] into r[0] and r[1], and the span
// holds those two.
int tag_mode(CliSession* session, std::uint8_t mode, int rules, const std::uint16_t* pairs) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    UniMcRule r[ONU_MC_RULES_SET_MAX] = {};
    // The clamp keeps a count above the array size from writing past r.
    const int n = std::min(rules, int(ONU_MC_RULES_SET_MAX));
    for (int i = 0; i < n; ++i) r[i] = {pairs[2 * i], pairs[2 * i + 1]};
    return qelCliOnuRspPrint(session, qelUniMcTagSet(0, u.pon, u.onu, u.port, mode,
                                                     std::span<const UniMcRule>(r, std::size_t(n))));
}

}  // namespace

// ---------------------------------------------------------------- ONU mode
int qelCliOnuIgmpMulticastGroupClear(CliSession* session) {
    // Checks the mode by hand rather than with the macro, so that a session outside ONU mode still
    // goes through qelCliOnuRspLine as a bad-value result. The function returns that output call's
    // result, not a status.
    CliOnuAt o{};
    return qelCliOnuRspLine(session, qelCliModeOnu(session, &o)
                                         ? qelOnuMulticastGroupCrear(0, o.pon, o.onu)
                                         : int(ONU_RSP_BAD_VALUE));
}

int qelCliOnuIgmpFastleaveSet(CliSession* session, int state) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, o);
    return qelCliOnuRspPrint(session,
                             qelOnuIgmpFastleaveSet(0, o.pon, o.onu, std::uint8_t(state)));
}

int qelCliOnuIgmpModeSet(CliSession* session, int mode) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, o);
    return qelCliOnuRspPrint(session, qelOnuIgmpAdminSet(0, o.pon, o.onu, std::uint8_t(mode)));
}

// ---------------------------------------------------------------- UNI mode
int qelCliOnuUniMulticastMaxGroupSet(CliSession* session, int groups) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session, qelUniMcGroupsSet(0, u.pon, u.onu, u.port, groups));
}

// Mode 0 is passed with no rules.
int qelCliOnuUniMulticastTagNotStrip(CliSession* session) {
    return tag_mode(session, 0, 0, nullptr);
}

// Mode 1 is passed with no rules.
int qelCliOnuUniMulticastTagStrip(CliSession* session) { return tag_mode(session, 1, 0, nullptr); }

int qelCliOnuUniMulticastTagSwitch(CliSession* session, int rules, const std::uint16_t* pairs) {
    // The rule count and the pointer are checked before the UNI mode. A count outside
    // 1..ONU_MC_RULES_SET_MAX, or a null pointer, is reported as a bad value and nothing is sent.
    if (rules < 1 || rules > int(ONU_MC_RULES_SET_MAX) || !pairs)
        return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    return tag_mode(session, ONU_MC_TAG_SWITCH, rules, pairs);
}

int qelCliOnuUniMulticastVlanSet(CliSession* session, const char* list, int action) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    // The array stays zeroed when no list is given. That is the clear action, and a null pointer
    // is then sent in place of the values.
    std::uint16_t values[VLAN_TAG_LIST_MAX] = {};
    if (list) {
        std::uint16_t n = 0;
        // A list that fails to decode, or that decodes to more than VLAN_TAG_LIST_MAX tags, prints
        // the refusal and sends nothing. The returned value is the output call's result.
        if (qelVlanTagStrdecode(list, &n, values) != 0 || n > VLAN_TAG_LIST_MAX)
            return CLI_EXT_WriteStrLine(session, "Bad parameter....");
    }
    return qelCliOnuRspPrint(
        session, qelOnuUniMulticastVlanSet(0, u.pon, u.onu, u.port, list ? values : nullptr,
                                           std::uint8_t(action)));
}

// ---------------------------------------------------------------- reports
void qelOnuMcGroupReport(const std::uint8_t* buf, std::size_t size,
                         const std::function<void(const char*)>& line) {
    // A null buffer, fewer bytes than the two-byte head, or an entry count of 0 prints nothing at
    // all.
    if (!buf || size < kGroupHead || buf[1] == 0) return;
    // Only the whole entries received are shown, whatever the count says.
    const std::size_t whole = (size - kGroupHead) / kGroupEntry;
    // For example, size 32 holds (32 - 2) / 10 = 3 whole entries. A count byte of 5 then shows 3
    // rows, while the total line still says 5.
    const std::size_t n = std::min<std::size_t>(buf[1], whole);
    char text[kGroupLine];
    std::snprintf(text, sizeof text, "Total Group:%d\r\n", buf[1]);
    line(text);
    line(kRule);
    line(" Uni    Multicast-Group-Mac       Vid");
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = buf + kGroupHead + kGroupEntry * i;
        // In each 10-byte entry, bytes 0-1 are the UNI (high byte first), bytes 2-3 the VLAN and
        // bytes 4-9 the MAC. Only the VLAN's low 13 bits are kept, so bytes 0x20 0x64 give 0x2064
        // & 0x1FFF = 100.
        std::snprintf(text, sizeof text, "  %-2d    %02x:%02x:%02x:%02x:%02x:%02x         %-4d",
                      e[0] << 8 | e[1], e[4], e[5], e[6], e[7], e[8], e[9],
                      (e[2] << 8 | e[3]) & 0x1FFF);
        line(text);
    }
    line(kRule);
    line("");
}

int qelCliOnuMulticastListShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt o{};
    if (!qelCliReportOnu(session, ponText, onu, &o)) return 0;
    std::uint8_t buf[ONU_MC_GROUP_BUF] = {};
    std::size_t got = 0;
    if (qelCliOnuRspFailed(session, qelOnuMulticastGroupGet(0, o.pon, o.onu, buf, &got))) return 0;
    // An empty answer is caught here so the error line is printed. The report itself would print
    // nothing for it.
    if (got < kGroupHead || buf[1] == 0) {
        CLI_EXT_WriteStrLine(session, "  ERROR : There is not any onu group address record");
        return 0;
    }
    qelOnuMcGroupReport(buf, got, [&](const char* text) { CLI_EXT_WriteStrLine(session, text); });
    return 0;
}

int qelCliOnuIgmpConfigShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt o{};
    if (!qelCliReportOnu(session, ponText, onu, &o)) return 0;
    std::uint8_t mode = 0, leave = 0;
    if (qelCliOnuRspFailed(session, qelOnuIgmpAdminGet(0, o.pon, o.onu, &mode))) return 0;
    if (qelCliOnuRspFailed(session, qelOnuIgmpFastleaveGet(0, o.pon, o.onu, &leave))) return 0;
    qelCliPrintLine(session, "IGMP-WORKING-MODE   : %s",
                    mode == ONU_IGMP_SNOOPING       ? "igmp/mld-snooping"
                    : mode == ONU_IGMP_CONTROLLABLE ? "controllable-igmp-mld"
                                                    : "pass-through");
    // Only 1 reads as disabled, matching the setter's 1 disable and 2 enable. Any other value
    // shows as enabled.
    qelCliPrintLine(session, "IGMP-FASTLEAVE-MODE : %s", leave == 1 ? "Disable" : "Enable");
    return 0;
}

int qelCliOnuUniIgmpConfigShow(CliSession* session, const char* ponText, int onu, int uni) {
    CliOnuAt u{};
    if (!qelCliReportUni(session, ponText, onu, uni, &u)) return 0;
    std::uint8_t mode = 0;
    if (qelCliOnuRspFailed(session, qelOnuIgmpAdminGet(0, u.pon, u.onu, &mode))) return 0;
    // The group limit and the multicast VLANs are read and shown only in snooping mode. In any
    // other mode they are skipped, but the tag mode is still read and shown.
    const bool snooping = mode == ONU_IGMP_SNOOPING;
    std::uint8_t groups = 0;
    std::uint16_t vlans[64] = {};
    if (snooping) {
        if (qelCliOnuRspFailed(session,
                               qelOnuUniMaxMulticastGroupGet(0, u.pon, u.onu, u.port, &groups)))
            return 0;
        if (qelCliOnuRspFailed(session, qelOnuUniMulticastVlanGet(0, u.pon, u.onu, u.port, vlans)))
            return 0;
    }
    std::uint8_t tagMode = 0, rules = 0;
    std::uint16_t pairs[64] = {};
    if (qelCliOnuRspFailed(session, qelOnuUniMulticastTagModeGet(0, u.pon, u.onu, u.port, &tagMode,
                                                                 &rules, pairs)))
        return 0;
    qelCliPrintLine(session, "Multicast Strip Mode: %s",
                    tagMode == 0   ? "Not Strip VLAN Tag"
                    : tagMode == 1 ? "Strip VLAN Tag"
                                   : "Switch VLAN Tag");
    // Rules are listed only for the switch mode. At most 4 are listed, stopping at the first pair
    // whose multicast VLAN is 0.
    if (tagMode == ONU_MC_TAG_SWITCH) {
        for (int r = 0; r < 4 && pairs[2 * r] != 0; ++r)
            qelCliPrintLine(session, "Switch VLAN Tag Rule %d: %d-%d\r\n", r + 1, pairs[2 * r],
                            pairs[2 * r + 1]);
    }
    if (snooping) {
        qelCliPrintLine(session, "Max number of groups: %d", groups);
        char piece[32];
        // Scans the first ONU_MC_VLAN_MAX slots and skips zero slots. Each VLAN is written without
        // a line end, so the whole list sits on one line, which the blank line written after the
        // loop ends.
        for (std::size_t i = 0; i < ONU_MC_VLAN_MAX; ++i) {
            if (vlans[i] == 0) continue;
            std::snprintf(piece, sizeof piece, i == 0 ? "Multicast VLANs: %d" : ",%d", vlans[i]);
            CLI_EXT_WriteStr(session, piece);
        }
    }
    CLI_EXT_WriteStrLine(session, "");
    return 0;
}

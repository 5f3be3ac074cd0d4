// IPTV command actions and reports.
#include "cli/switch/cli_iptv.h"

#include <cstdio>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_mode.h"
#include "config/iptv_snapshot.h"
#include "switch/igmp_cfg.h"
#include "switch/iptv.h"

namespace {

// Rules for the reports: kR61 frames the program, match group, profile, preview and control
// reports, and kR71 the wider user and mvlan member reports.
constexpr char kR61[] = "=============================================================\r\n";
constexpr char kR71[] = "=======================================================================\r\n";
// ONU id that means none; rows with it show "-" in the ONUId column.
constexpr int kOntNone = 128;

unsigned b(std::uint32_t a, int shift) { return a >> shift & 0xFF; }

// The frame of a report: total line, rule, empty line, heading; the caller
// writes the records, then close().
bool open_report(CliSession* session, std::size_t count, const char* empty, const char* total, const char* rule,
                 const char* heading) {
    // With no records, only the empty message is written and false tells the caller to stop;
    // otherwise total is formatted with count as an int.
    if (count == 0) {
        CLI_EXT_WriteStrLine(session, empty);
        return false;
    }
    qelCliPrintLine(session, total, static_cast<int>(count));
    CLI_EXT_WriteStrLine(session, rule);
    CLI_EXT_WriteStrLine(session, "");
    CLI_EXT_WriteStrLine(session, heading);
    return true;
}

// Writes the closing rule and an empty line; it follows an open_report that returned true.
void close_report(CliSession* session, const char* rule) {
    CLI_EXT_WriteStrLine(session, rule);
    CLI_EXT_WriteStrLine(session, "");
}

// 1 reads as watch, 2 as preview, and any other value as forbidden.
const char* permission(std::uint8_t right) { return right == 1 ? "watch" : right == 2 ? "preview" : "forbidden"; }

// One program line of the profile and control reports, the first column given.
void program_line(CliSession* session, int first_column, std::uint8_t right, std::uint16_t mvlan, std::uint32_t a,
                  std::uint32_t z) {
    // A range with equal ends prints a single address, and any other prints first-last; the first
    // column is the program index in profile reports and the profile index in control data.
    if (a == z)
        qelCliPrintLine(session, "      %-4d        %-9s     %-4d     %u.%u.%u.%u", first_column,
                        permission(right), mvlan, b(a, 24), b(a, 16), b(a, 8), b(a, 0));
    else
        qelCliPrintLine(session, "      %-4d        %-9s     %-4d     %u.%u.%u.%u-%u.%u.%u.%u",
                        first_column, permission(right), mvlan, b(a, 24), b(a, 16), b(a, 8),
                        b(a, 0), b(z, 24), b(z, 16), b(z, 8), b(z, 0));
}

}  // namespace

char* cliPortIfindex2Name(std::uint16_t port, char* out) {
    // Ports 17-20 are named p1-p4 and any other port ge(port-20), so 21 gives "ge1"; out must hold
    // 10 bytes and is returned so it can go straight into a print call.
    if (port >= 17 && port <= 20)
        std::snprintf(out, 10, "p%d", port - 16);
    else
        std::snprintf(out, 10, "ge%d", port - 20);
    return out;
}

bool qelCliIptvTimeRead(const char* text, int* hours, int* minutes, int* seconds) {
    unsigned h = 0, m = 0, s = 0;
    // Needs three colon-separated unsigned fields, with hours below 24 and minutes and seconds
    // below 60: "23:59:59" passes, while "24:00:00" and "12:30" fail and leave the outputs
    // unchanged.
    if (!text || std::sscanf(text, "%u:%u:%u", &h, &m, &s) != 3 || h >= 24 || m >= 60 || s >= 60) return false;
    *hours = static_cast<int>(h);
    *minutes = static_cast<int>(m);
    *seconds = static_cast<int>(s);
    return true;
}

void qelCliIgmpProgramAdd(CliSession* session, int op, std::uint32_t first, std::uint32_t last, std::uint16_t index) {
    // Passes the address range, the program index and the mode's VLAN to qelIptvProgramSet, and
    // qelCliRuleSay reports the result.
    qelCliRuleSay(session, qelIptvProgramSet(op, index, first, last, qelCliModeVlan(session)));
}

void qelCliIgmpProgramDel(CliSession* session, int op, std::uint16_t index, std::uint32_t, std::uint32_t) {
    // Deletion sends 0 for both addresses, and the two address arguments are ignored.
    qelCliRuleSay(session, qelIptvProgramSet(op, index, 0, 0, qelCliModeVlan(session)));
}

void qelCliIgmpMatchGroupAdd(CliSession* session, int op, std::uint32_t first, std::uint32_t last) {
    // The range is checked first, and a refused range changes nothing.
    if (!qelCliRuleSay(session, qelIptvGroupRangeCheck(first, last))) return;
    qelMatchGroupList(first, last, op, qelCliModeVlan(session));
}

void qelCliIgmpMatchGroupDel(CliSession* session, int op, std::uint32_t first, std::uint32_t last) {
    // Removal skips the range check that adding does.
    qelMatchGroupList(first, last, op, qelCliModeVlan(session));
}

void qelCliIptvMvlanMember(CliSession* session, std::uint16_t user, int op) {
    qelCliRuleSay(session, qelIptvMemberSet(op, user, qelCliModeVlan(session)));
}

void qelCliIptvUserOperEpon(CliSession* session, int op, std::uint16_t pon, std::uint16_t ont, std::uint16_t vlan,
                            std::uint32_t authority, std::uint16_t maxPrograms, std::uint16_t user) {
    // A PON number becomes a switch port by adding 16, so pon 1 is port 17, which
    // cliPortIfindex2Name names "p1".
    qelCliIptvUserOper(session, op, static_cast<std::uint16_t>(pon + 16), ont, vlan, authority, maxPrograms, user);
}

void qelCliIptvUserOper(CliSession* session, int op, std::uint16_t port, std::uint16_t ont, std::uint16_t vlan,
                        std::uint32_t authority, std::uint16_t maxPrograms, std::uint16_t user) {
    qelCliRuleSay(session, qelIptvUserSet(op, port, ont, vlan, static_cast<int>(authority), maxPrograms, user));
}

void qelCliIptvProfileIndex(CliSession* session, int op, std::uint16_t profile) {
    qelCliRuleSay(session, qelIptvProfileSet(op, profile));
}

void qelCliIptvProfileMemberOper(CliSession* session, int op, std::uint16_t program, int permission,
                                 std::uint16_t profile, std::uint16_t preview) {
    qelCliRuleSay(session, qelIptvProfileMemberSet(op, profile, program, permission, preview));
}

void qelCliIptvPreviewOper(CliSession* session, int op, std::uint16_t duration, std::uint16_t interval,
                           std::uint16_t count, std::uint16_t index) {
    qelCliRuleSay(session, qelIptvPreviewProfileSet(op, index, duration, interval, count));
}

void qelCliIptvControlOper(CliSession* session, int op, std::uint16_t user, std::uint16_t profile) {
    qelCliRuleSay(session, qelIptvControlSet(op, user, profile));
}

void qelCliIptvPreviewAutoResetTimeSet(CliSession* session, const char* text) {
    int h = 0, m = 0, s = 0;
    // A malformed or out-of-range time prints the error and leaves the stored time as it was.
    if (!qelCliIptvTimeRead(text, &h, &m, &s)) {
        CLI_EXT_WriteStrLine(session, " ERROR:Time format error! The correct format is hh:mm:ss!");
        return;
    }
    qelIptvPreviwTimeSet(h, m, s);
}

void qelCliIptvPreviewCountReset(CliSession* session) {
    qelCliPrintLine(session, "Reset igmp preview count %s.",
                    qelIptvPreviewCountReset() == 0 ? "successfully" : "failed");
}

void qelCliIptvPreviewAutoResetTimeShow(CliSession* session) {
    // t is a count of seconds, split into hours, minutes and seconds without zero padding: 3725
    // prints as "1:2:5".
    std::uint32_t t = qelIptvPreviwTimeGet();
    qelCliPrintLine(session, " Iptv preview auto-reset-time is %d:%d:%d\n",
                    static_cast<int>(t / 3600), static_cast<int>(t / 60 % 60),
                    static_cast<int>(t % 60));
}

void qelCliIptvProgramShow(CliSession* session, std::uint32_t key, int sel) {
    // The lambda binds sel and key so the copy call takes the buffer, capacity and count form that
    // iptv_snapshot calls.
    auto recs = iptv_snapshot<IptvProgramRec>(
        [&](IptvProgramRec* r, int cap, int* n) { return copyIgmpProgram(r, cap, n, sel, key); });
    if (!open_report(session, recs.size(), "  ERROR : There is not any program record", "Total Program:%d", kR61,
                     " Program-Index    MVlan    Program\r\n"))
        return;
    for (const IptvProgramRec& r : recs) {
        std::uint32_t a = r.first, z = r.last;
        if (a == z)
            qelCliPrintLine(session, "       %-4d        %-4d    %u.%u.%u.%u", r.index, r.mvlan,
                            b(a, 24), b(a, 16), b(a, 8), b(a, 0));
        else
            qelCliPrintLine(session, "       %-4d        %-4d    %u.%u.%u.%u-%u.%u.%u.%u", r.index,
                            r.mvlan, b(a, 24), b(a, 16), b(a, 8), b(a, 0), b(z, 24), b(z, 16),
                            b(z, 8), b(z, 0));
    }
    close_report(session, kR61);
}

void qelCliIptvMatchGroupShow(CliSession* session, std::uint32_t key, int sel) {
    auto recs = iptv_snapshot<IptvMatchGroupRec>(
        [&](IptvMatchGroupRec* r, int cap, int* n) { return copyIgmpMatchGroup(r, cap, n, sel, key); });
    if (!open_report(session, recs.size(), "  ERROR : There is not any match group record", "Total Match Group:%d",
                     kR61, "    MVlan    Igmp Mode     Match Mode       Program\r\n"))
        return;
    for (const IptvMatchGroupRec& r : recs) {
        // A VLAN of 4095 or above reads gMvlan[0], which keeps the index below 4095; a nonzero
        // second reads as proxy, and only matchMode 1 reads as enable.
        const IptvMvlanByte& m = gMvlan[r.vlan < 4095 ? r.vlan : 0];
        std::uint32_t a = r.first, z = r.last;
        // Always prints the range form, even when first equals last, unlike the program report.
        qelCliPrintLine(session, "    %-4d     %-8s      %-7s          %u.%u.%u.%u-%u.%u.%u.%u\r\n",
                        r.vlan, m.second ? "proxy" : "snooping",
                        m.matchMode == 1 ? "enable" : "disable", b(a, 24), b(a, 16), b(a, 8),
                        b(a, 0), b(z, 24), b(z, 16), b(z, 8), b(z, 0));
    }
    close_report(session, kR61);
}

void qelCliIptvUserShow(CliSession* session, std::uint32_t key, int sel) {
    auto recs = iptv_snapshot<IptvUserRec>([&](IptvUserRec* r, int cap, int* n) { return copyIptvUser(r, cap, n, sel, key); });
    if (!open_report(session, recs.size(), "  ERROR : There is not any user record", "Total User:%d", kR71,
                     " User-Index    Port   ONUId   Vlan    Authority    State    Max-Program\r\n"))
        return;
    // One name buffer is reused, and cliPortIfindex2Name fills it again before each row is
    // printed.
    char port[10];
    for (const IptvUserRec& r : recs) {
        const char* auth = r.authority ? "auth" : "no-auth";
        const char* state = r.online ? "online" : "offline";
        if (r.ont == kOntNone)
            qelCliPrintLine(
                session, "     %-4d      %-4s    %s      %-4d    %-7s      %-7s      %-2d", r.index,
                cliPortIfindex2Name(r.port, port), "-", r.vlan, auth, state, r.maxPrograms);
        else
            qelCliPrintLine(
                session, "     %-4d      %-4s    %-4d   %-4d    %-7s      %-7s      %-2d", r.index,
                cliPortIfindex2Name(r.port, port), r.ont, r.vlan, auth, state, r.maxPrograms);
    }
    close_report(session, kR71);
}

void qelCliIptvMvlanMemberShow(CliSession* session, std::uint32_t key, int sel) {
    auto recs = iptv_snapshot<IptvMvlanMemberRec>(
        [&](IptvMvlanMemberRec* r, int cap, int* n) { return copyIptvMvlanMember(r, cap, n, sel, key); });
    if (!open_report(session, recs.size(), "  ERROR : There is not any mvlan member", "Total Mvlan Member:%d", kR71,
                     " User-Index    Port    ONUId    Vlan    Authority    Mvlan   Max-program\r\n"))
        return;
    char port[10];
    for (const IptvMvlanMemberRec& r : recs) {
        const char* auth = r.authority ? "auth" : "no-auth";
        if (r.ont == kOntNone)
            qelCliPrintLine(session,
                            "     %-4d      %-4s     %s       %-4d    %-7s      %-4d        %-2d",
                            r.userIndex, cliPortIfindex2Name(r.port, port), "-", r.vlan, auth,
                            r.mvlan, r.maxPrograms);
        else
            qelCliPrintLine(session,
                            "     %-4d      %-4s     %-4d    %-4d    %-7s      %-4d        %-2d",
                            r.userIndex, cliPortIfindex2Name(r.port, port), r.ont, r.vlan, auth,
                            r.mvlan, r.maxPrograms);
    }
    close_report(session, kR71);
}

void qelCliIptvProfileIndexShow(CliSession* session) {
    auto recs = iptv_snapshot<std::uint16_t>([&](std::uint16_t* r, int cap, int* n) { return copyIptvProfileIndex(r, cap, n); });
    if (!open_report(session, recs.size(), "  ERROR : There is not any profile record", "Total Profile:%d", kR61,
                     " Profile-Index     Profile-Member\r\n"))
        return;
    // Member counts are asked for one profile at a time, and members stays 0 if
    // getIptvProfileCount writes nothing.
    for (std::uint16_t profile : recs) {
        int members = 0;
        getIptvProfileCount(&members, profile);
        qelCliPrintLine(session, "      %-4d           %-4d ", profile, members);
    }
    close_report(session, kR61);
}

void qelCliIptvProfileMemberShow(CliSession* session, std::uint16_t profile) {
    auto recs = iptv_snapshot<IptvProfileEntryRec>(
        [&](IptvProfileEntryRec* r, int cap, int* n) { return copyIptvProfile(r, cap, n, profile); });
    // This report has no total line: it prints the profile index as its header, or the error when
    // there are no members.
    if (recs.empty()) {
        CLI_EXT_WriteStrLine(session, "  ERROR : There is not any profile member record");
        return;
    }
    CLI_EXT_WriteStrLine(session, "");
    qelCliPrintLine(session, "Profile Index:%d", profile);
    CLI_EXT_WriteStrLine(session, kR61);
    CLI_EXT_WriteStrLine(session, "");
    CLI_EXT_WriteStrLine(session, " Program-index    Permission    Mvlan    Program\r\n");
    CLI_EXT_WriteStrLine(session, "");
    // The program index fills the first column.
    for (const IptvProfileEntryRec& r : recs) program_line(session, r.program, r.right, r.mvlan, r.first, r.last);
    close_report(session, kR61);
}

void qelCliIptvPreviewProfileShow(CliSession* session, std::uint32_t key, int sel) {
    auto recs = iptv_snapshot<IptvPreviewRec>(
        [&](IptvPreviewRec* r, int cap, int* n) { return copyIptvPreview(r, cap, n, sel, key); });
    if (!open_report(session, recs.size(), "  ERROR : There is not any preview profile record", "Total Preview-Profile:%d",
                     kR61, " Preview-Index    Duration(s)    Interval(s)    Time\r\n"))
        return;
    // r.count is printed under the "Time" heading.
    for (const IptvPreviewRec& r : recs)
        qelCliPrintLine(session, "      %-4d            %-4d           %-4d        %-4d", r.index,
                        r.duration, r.interval, r.count);
    close_report(session, kR61);
}

void qelCliIptvControlShowAll(CliSession* session) {
    auto recs = iptv_snapshot<IptvControlRec>([&](IptvControlRec* r, int cap, int* n) { return copyIptvControl(r, cap, n); });
    if (!open_report(session, recs.size(), "  ERROR : There is not any control record", "Total Control:%d", kR61,
                     " User-Index    Profile_Index\r\n"))
        return;
    for (const IptvControlRec& r : recs)
        qelCliPrintLine(session, "     %-4d           %-4d", r.userIndex, r.profile);
    close_report(session, kR61);
}

void qelCliIptvControlDataShow(CliSession* session, std::uint16_t user) {
    auto recs = iptv_snapshot<IptvControlDataRec>(
        [&](IptvControlDataRec* r, int cap, int* n) { return copyIptvControlData(r, cap, n, user); });
    if (recs.empty()) {
        CLI_EXT_WriteStrLine(session, "  ERROR : There is not any control data record");
        return;
    }
    // The member count printed is the number of records fetched for this user.
    qelCliPrintLine(session, "User Index:%d", user);
    CLI_EXT_WriteStrLine(session, "");
    qelCliPrintLine(session, "User Member:%d", static_cast<int>(recs.size()));
    CLI_EXT_WriteStrLine(session, kR61);
    CLI_EXT_WriteStrLine(session, "");
    CLI_EXT_WriteStrLine(session, " Profile-Index    Permission    Mvlan    Program\r\n");
    // The profile index fills the first column, so a user's programs are listed by the profile
    // that grants them.
    for (const IptvControlDataRec& r : recs) program_line(session, r.profile, r.right, r.mvlan, r.first, r.last);
    close_report(session, kR61);
}

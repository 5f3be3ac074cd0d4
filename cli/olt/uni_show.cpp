// The UNI reports of the root mode: one UNI's attributes, the table of all
// UNIs, statistics monitoring and the current and last period's counters of
// a UNI or of the ONU's PON interface (UNI 0), MAC aging time and
// description. Each takes the PON as typed, the ONU 1-64 and the UNI 1-24;
// a failed read prints its ONU result line alone.
#include <cstdint>
#include <cstdio>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "onu/vendor/tk.h"

namespace {

// Only ONUs whose qelOnuCtcVer returns this value get the Looped-State line.
constexpr std::uint8_t kCtc30 = 0x30;

// The port a CTC statistics read addresses: the UNI, or the PON interface.
std::uint8_t stat_port(int uni) { return uni == 0 ? ONU_PORT_PON_IF : std::uint8_t(uni - 1); }

// Returns the literal "Unlimit" for 0 and leaves buf untouched; otherwise writes, for example,
// 1000 as "1000kbps" into buf and returns buf, so buf must stay alive while the result is used.
const char* rate_text(char* buf, std::size_t size, std::uint32_t rate) {
    if (rate == 0) return "Unlimit";
    std::snprintf(buf, size, "%ukbps", rate);
    return buf;
}

// The six values of the attribute reports.
struct UniAttr {
    std::uint8_t admin, link, autoNeg, flowCtrl, egressOn, ingressOn;
    // Rates are shown in kbps by rate_text, with 0 shown as Unlimit.
    std::uint32_t egress, ingress;
};
// Reads the attributes in field order and stops at the first getter that does not return
// ONU_RSP_OK, returning that code. The fields after the failing one keep whatever values they held
// before the call.
std::uint8_t attr_read(const CliOnuAt& w, std::uint8_t uni, UniAttr* a) {
    std::uint8_t rc = qelOnuUniAdminGet(0, w.pon, w.onu, uni, &a->admin);
    if (rc == ONU_RSP_OK) rc = qelOnuUniLinkSateGet(0, w.pon, w.onu, uni, &a->link);
    if (rc == ONU_RSP_OK) rc = qelOnuUniAutoNegoGet(0, w.pon, w.onu, uni, &a->autoNeg);
    if (rc == ONU_RSP_OK) rc = qelOnuUniFlowCtrlGet(0, w.pon, w.onu, uni, &a->flowCtrl);
    if (rc == ONU_RSP_OK)
        rc = qelOnuUniDownstreamRateGet(0, w.pon, w.onu, uni, &a->egressOn, &a->egress);
    if (rc == ONU_RSP_OK)
        rc = qelOnuUniUpstreamRateGet(0, w.pon, w.onu, uni, &a->ingressOn, &a->ingress);
    return rc;
}

// The counter lines of the CTC statistics (1-based counter numbers).
struct CounterLine {
    const char* label;
    // A 1-based position in the CTC counter array; line entry 13 reads counters[12]. Counters 12
    // and 18 have no line.
    int counter;
};
// Lines print in this table's order, not in counter order.
constexpr CounterLine kCtcLines[] = {
    {"Downstream DropEvents       : ", 1},  {"Upstream DropEvents         : ", 2},
    {"Downstream Octets           : ", 3},  {"Upstream Octets             : ", 4},
    {"Downstream Frames           : ", 5},  {"Upstream Frames             : ", 6},
    {"Downstream Broadcast Frames : ", 7},  {"Upstream Broadcast Frames   : ", 8},
    {"Downstream Multicast Frames : ", 9},  {"Upstream Multicast Frames   : ", 10},
    {"Downstream CRC error frames : ", 11}, {"Downstream Undersize Frames : ", 13},
    {"Upstream Undersize Frames   : ", 14}, {"Downstream Oversize Frames  : ", 15},
    {"Upstream Oversize Frames    : ", 16}, {"Downstream Fragments        : ", 17},
    {"Downstream Jabbers          : ", 19},
};

// The vendor extension's lines: downstream from the transmit record,
// upstream from the receive record (TkPortCounters indexes).
enum TkIndex { kTkOctets = 0, kTkFrames = 1, kTkBroadcast = 3, kTkMulticast = 4, kTkCrc = 5,
               // These values index TkPortCounters::c directly; index 2 is not shown.
               kTkUndersize = 6, kTkOversize = 7 };
struct TkLine {
    const char* label;
    // True reads the transmit record and false reads the receive record.
    bool downstream;
    int index;
};
constexpr TkLine kTkLines[] = {
    {"Downstream Octets           : ", true, kTkOctets},
    {"Upstream Octets             : ", false, kTkOctets},
    {"Downstream Frames           : ", true, kTkFrames},
    {"Upstream Frames             : ", false, kTkFrames},
    {"Downstream Broadcast Frames : ", true, kTkBroadcast},
    {"Upstream Broadcast Frames   : ", false, kTkBroadcast},
    {"Downstream Multicast Frames : ", true, kTkMulticast},
    {"Upstream Multicast Frames   : ", false, kTkMulticast},
    {"Downstream CRC error frames : ", true, kTkCrc},
    {"Downstream Undersize Frames : ", true, kTkUndersize},
    {"Upstream Undersize Frames   : ", false, kTkUndersize},
    {"Downstream Oversize Frames  : ", true, kTkOversize},
    {"Upstream Oversize Frames    : ", false, kTkOversize},
};

using CtcCounters = std::uint8_t (*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                     std::uint64_t*);
using TkCounters = std::uint8_t (*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                    TkPortCounters*);

// One period's counters: the vendor extension's records for its UNIs, the
// CTC statistics otherwise and for every PON interface.
int period_show(CliSession* s, const char* ponText, int onu, int uni, CtcCounters ctc,
                TkCounters tkRx, TkCounters tkTx) {
    CliOnuAt w{};
    // The UNI may be 0 to ONU_UNI_MAX, where 0 means the ONU's PON interface. Each path returns 0,
    // and a failed read prints only its response line.
    if (!qelCliReportPort(s, ponText, onu, uni, 0, ONU_UNI_MAX, &w)) return 0;
    // The vendor records are used only for a real UNI on a vendor ONU, so UNI 0 always goes
    // through the CTC read.
    if (uni != 0 && qelOnuFeatVendor(0, w.pon, w.onu)) {
        TkPortCounters rx{}, tx{};
        // Both records must read successfully before any line prints; if the receive read fails,
        // the transmit read is not attempted.
        if (qelCliOnuRspFailed(s, tkRx(0, w.pon, w.onu, std::uint8_t(uni - 1), &rx)) ||
            qelCliOnuRspFailed(s, tkTx(0, w.pon, w.onu, std::uint8_t(uni - 1), &tx)))
            return 0;
        for (const TkLine& l : kTkLines)
            qelCliPrintLine(s, "%s%lld", l.label,
                            static_cast<long long>((l.downstream ? tx : rx).c[l.index]));
        return 0;
    }
    // Zero-filled so that any counter the read does not set prints as 0.
    std::uint64_t counters[ONU_PORT_COUNTERS] = {};
    if (qelCliOnuRspFailed(s, ctc(0, w.pon, w.onu, stat_port(uni), counters))) return 0;
    for (const CounterLine& l : kCtcLines)
        qelCliPrintLine(s, "%s%llu", l.label,
                        static_cast<unsigned long long>(counters[l.counter - 1]));
    return 0;
}

}  // namespace

// The UNI is checked by qelCliReportUni and then used 0-based. For admin and auto-negotiation, a
// value of 1 prints Disable and any other value prints Enable.
int qelCliOnuUniAttributeShow(CliSession* s, const char* ponText, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(s, ponText, onu, uni, &w)) return 0;
    const std::uint8_t u = std::uint8_t(uni - 1);
    UniAttr a{};
    if (qelCliOnuRspFailed(s, attr_read(w, u, &a))) return 0;
    qelCliTableRule(s, " ");
    qelCliPrintLine(s, "           ONU-%d/%d UNI-%d Attibute", w.pon + 1, onu, uni);
    qelCliTableRule(s, " ");
    qelCliPrintLine(s, " Link-State          : %s", a.link ? "linkUp" : "linkDown");
    qelCliPrintLine(s, " Admin-State         : %s", a.admin == 1 ? "Disable" : "Enable");
    qelCliPrintLine(s, " FlowCtrl-State      : %s", a.flowCtrl ? "Enable" : "Disable");
    qelCliPrintLine(s, " AutoNego-State      : %s", a.autoNeg == 1 ? "Disable" : "Enable");
    std::uint8_t v = 0;
    // The loop-detect line is printed only when its read succeeds, so a failed read drops the line
    // without an error.
    if (qelOnuUniLoopbackGet(0, w.pon, w.onu, u, &v) == ONU_RSP_OK)
        qelCliPrintLine(s, " LoopDetect-State    : %s", v == 1 ? "Disable" : "Enable");
    // The looped getter is called only for the matching CTC version, and v is reused from the
    // loop-detect read.
    if (qelOnuCtcVer(0, w.pon, w.onu) == kCtc30 &&
        qelOnuUniDisableLoopedGet(0, w.pon, w.onu, u, &v) == ONU_RSP_OK)
        qelCliPrintLine(s, " Looped-State\t     : %s", v ? "Enable" : "Disable");
    char rate[16];
    qelCliPrintLine(s, " Ingress-Rate        : %s", rate_text(rate, sizeof rate, a.ingress));
    qelCliPrintLine(s, " Egress-Rate         : %s", rate_text(rate, sizeof rate, a.egress));
    qelCliTableRule(s, " ");
    return 0;
}

int qelCliOnuAllUniAttributeShow(CliSession* s, const char* ponText, int onu) {
    CliOnuAt w{};
    if (!qelCliReportOnu(s, ponText, onu, &w)) return 0;
    qelCliTableRule(s, " ");
    qelCliPrintLine(s,
                    "  PON ONU Port Admin   Link Flow-control Auto-neg Ingress-rate Egress-rate");
    qelCliTableRule(s, " ");
    // Each row shows what its getters delivered; a failed getter leaves the
    // previous row's value (the rates start at 0).
    UniAttr a{};
    // The UNI count is read from qelOnuUniNum again on every pass.
    for (int uni = 1; uni <= qelOnuUniNum(0, w.pon, w.onu); ++uni) {
        // Resetting the rates on every row means a failed rate read shows Unlimit rather than the
        // previous row's rate.
        a.egress = a.ingress = 0;
        attr_read(w, std::uint8_t(uni - 1), &a);
        char ingress[16], egress[16];
        qelCliPrintLine(s, "  %-3d %-3d %-4d %-7s %-4s %-12s %-8s %-12s %-12s", w.pon + 1, onu, uni,
                        a.admin == 1 ? "disable" : "enable", a.link ? "up" : "down",
                        a.flowCtrl ? "enable" : "disable", a.autoNeg == 1 ? "disable" : "enable",
                        rate_text(ingress, sizeof ingress, a.ingress),
                        rate_text(egress, sizeof egress, a.egress));
    }
    qelCliTableRule(s, " ");
    return 0;
}

// UNI 0 reads the PON interface's monitoring. A state of 1 prints only the disabled line; any
// other state prints the enabled line and the period.
int qelCliOnuUniStatisticsShow(CliSession* s, const char* ponText, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportPort(s, ponText, onu, uni, 0, ONU_UNI_MAX, &w)) return 0;
    std::uint8_t state = 0;
    std::uint32_t period = 0;
    if (qelCliOnuRspFailed(
            s, qelOnuFeatStatMonitorGet(0, w.pon, w.onu, stat_port(uni), &state, &period)))
        return 0;
    if (state == 1) {
        qelCliPrintLine(s, "STATE : disable");
        return 0;
    }
    qelCliPrintLine(s, "STATE : enable");
    qelCliPrintLine(s, "TIME  : %u second(s)", period);
    return 0;
}

// This and the last-period show differ only in their three getters: the current counters here, and
// the history records there.
int qelCliOnuUniCurrentPeriodStatisticsShow(CliSession* s, const char* ponText, int onu,
                                            int uni) {
    return period_show(s, ponText, onu, uni, qelOnuPortCurrentStatisticGet, qelOnuTkPortRxStatGet,
                       qelOnuTkPortTxStatGet);
}

int qelCliOnuUniLastPeriodStatisticsShow(CliSession* s, const char* ponText, int onu, int uni) {
    return period_show(s, ponText, onu, uni, qelOnuPortLastStatisticGet,
                       qelOnuTkPortRxHistStatGet, qelOnuTkPortTxHistStatGet);
}

// An aging time of 0 seconds is reported as disabled; any other value prints the enabled line and
// the seconds.
int qelCliOnuUniAgingTimeShow(CliSession* s, const char* ponText, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(s, ponText, onu, uni, &w)) return 0;
    std::uint32_t seconds = 0;
    if (qelCliOnuRspFailed(s,
                           qelOnuUniAgingTimeGet(0, w.pon, w.onu, std::uint8_t(uni - 1), &seconds)))
        return 0;
    if (seconds == 0) {
        qelCliPrintLine(s, "STATE : disable");
        return 0;
    }
    qelCliPrintLine(s, "STATE : enable");
    qelCliPrintLine(s, "TIME  : %u second(s)", seconds);
    return 0;
}

int qelCliOnuUniInfoShow(CliSession* s, const char* ponText, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(s, ponText, onu, uni, &w)) return 0;
    // Zero-filled before the read; the description is printed only after the read succeeds.
    char text[64] = {};
    if (qelCliOnuRspFailed(s, qelOnuUniInfoGet(0, w.pon, w.onu, std::uint8_t(uni - 1), text)))
        return 0;
    qelCliPrintLine(s, "  uni description : %s\r\n", text);
    return 0;
}

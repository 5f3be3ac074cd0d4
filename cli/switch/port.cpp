// GE port mode actions and the GE port reports.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_mode.h"
#include "cli/switch/cli_port.h"
#include "switch/port.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"
#include "system/board.h"

namespace {

// Printed for switch calls that fail, as opposed to the rule-layer refusals that qelCliRuleSay
// reports.
constexpr char kConfigureError[] = "Configure error ...";

// Which GE ports a setter takes.
enum class Takes { Uplinks, UplinksNotTrunk, AnyNotTrunk };

// The mode's switch port when the setter takes it, else 0 after the refusal.
int setter_port(CliSession* session, Takes takes) {
    // A GE number outside 1 to 8 is refused silently. Uplinks and UplinksNotTrunk also refuse GE 5
    // to 8 with a message. For example, GE 6 with Uplinks prints the refusal and returns 0.
    // Uplinks alone accepts a port that is in a trunk.
    int n = qelCliModeGePort(session);
    if (n < 1 || n > 8) return 0;
    if (takes != Takes::AnyNotTrunk && n > 4) {
        CLI_EXT_WriteStrLine(session, "Current Switch Port can't be configured!");
        return 0;
    }
    int port = qelGePortToSwPort(n);
    if (takes != Takes::Uplinks && isTrunkPort(port)) {
        CLI_EXT_WriteStrLine(session, "Current port is in trunk, can't be configured here.");
        return 0;
    }
    return port;
}

// One attribute of the mode's GE port through its rule.
void set_attr(CliSession* session, int attr, std::uint32_t value) {
    // The attribute is set by GE number, not switch port, and the rule's verdict is printed. An
    // out-of-range mode port prints nothing.
    int n = qelCliModeGePort(session);
    if (n < 1 || n > 8) return;
    qelCliRuleSay(session, qelSwPortAttrSet(n, attr, long(value)));
}

// One report line, as long as its values.
void line(CliSession* session, const char* format, auto... args) {
    // A first snprintf with no buffer measures the text. The string gets one extra byte for the
    // NUL, and is then cut back to the measured length. A negative length (a format error) drops
    // the line.
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n < 0) return;
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(n));
    CLI_EXT_WriteStrLine(session, text.c_str());
}

const char* enabled(std::uint32_t v) { return v ? "Enable" : "Disable"; }

// A rate of 0 means no limit and is shown as Disable.
void rate_line(CliSession* session, const char* label, std::uint32_t rate) {
    if (rate)
        line(session, "%s: %d", label, static_cast<int>(rate));
    else
        line(session, "%s: Disable", label);
}

}  // namespace

void qelCliSwPortAdminSet(CliSession* session, std::uint32_t enable) {
    set_attr(session, SW_PORT_ENABLE, enable);
}

void qelCliSwPortOuterTpidSet(CliSession* session, std::uint16_t tpid) {
    // Only GE 1 to 4 are accepted, trunk members included. Only a failing switch call prints an
    // error.
    int port = setter_port(session, Takes::Uplinks);
    if (port && kpx_outer_tpid_set(static_cast<std::uint16_t>(port), tpid) != 0)
        CLI_EXT_WriteStrLine(session, kConfigureError);
}

void qelCliSwPortFlowCtrlSet(CliSession* session, std::uint32_t enable) {
    set_attr(session, SW_PORT_FLOWCTRL, enable);
}

// A speed refused for its port or its state sets no duplex; one the switch failed to apply
// still goes on to the duplex.
void qelCliSwPortSpeedSet(CliSession* session, std::uint32_t speed, std::uint32_t duplex) {
    int n = qelCliModeGePort(session);
    if (n < 1 || n > 8) return;
    const RuleResult r = qelSwPortSpeedSet(n, long(speed));
    qelCliRuleSay(session, r);
    // Besides range and state refusals, any speed value of 2 or more also ends here without
    // setting the duplex.
    if (r.verdict == RuleVerdict::Range || r.verdict == RuleVerdict::State || speed >= 2) return;
    qelCliRuleSay(session, qelSwPortDuplexSet(n, long(duplex)));
}

void qelCliSwPortAutoNego(CliSession* session) {
    int n = qelCliModeGePort(session);
    if (n < 1 || n > 8) return;
    // Sets speed to auto; the duplex is left as it is.
    qelCliRuleSay(session, qelSwPortSpeedSet(n, kSwPortSpeedAuto));
}

void qelCliSwPortLearningSet(CliSession* session, std::uint32_t enable) {
    set_attr(session, SW_PORT_LEARNING, enable);
}

void qelCliSwPortIngressRateSet(CliSession* session, std::uint32_t rate) {
    set_attr(session, SW_PORT_INGRESS_RATE, rate);
}

void qelCliSwPortEgressRateSet(CliSession* session, std::uint32_t rate) {
    set_attr(session, SW_PORT_EGRESS_RATE, rate);
}

void qelCliSwPortStatisticsClear(CliSession* session) {
    int n = qelCliModeGePort(session);
    if (n < 1 || n > 8) return;
    if (kpx_port_statistics_clear(static_cast<std::uint8_t>(qelGePortToSwPort(n))) != 0)
        CLI_EXT_WriteStrLine(session, kConfigureError);
}

void qelCliSwPortStatisticsShow(CliSession* session, int n) {
    if (n < 1 || n > 8) return;
    auto port = static_cast<std::uint8_t>(qelGePortToSwPort(n));
    // Each failed read prints a line, but the report still goes on with zeros in the counters that
    // read failed. The rate call's result is ignored.
    std::uint32_t c[12] = {}, b[4] = {};
    if (kpx_port_stat_if_get32(port, c) != 0) CLI_EXT_WriteStrLine(session, "Get Statistics error ...");
    if (kpx_port_stat_if_rfc1573_get32(port, b) != 0) CLI_EXT_WriteStrLine(session, "Get Statistics error ...");
    std::uint64_t rxPkts = 0, txPkts = 0, rxBits = 0, txBits = 0;
    kpx_port_rate_get(port, &rxPkts, &txPkts, &rxBits, &txBits);
    line(session, " GE-%d Statistics:", n);
    line(session, "  InOctets     : %-10u  InDiscards      : %-10u", c[0], c[3]);
    line(session, "  InUcastPkts  : %-10u  InBcastPkts     : %-10u InMcastPkts  : %-10u", c[1], b[0], b[1]);
    line(session, "  InErrors     : %-10u  InUnknownProtos : %-10u", c[4], c[5]);
    // Bits are divided by 1024. For example, rxBits 2048 is shown as 2.00kb/s.
    line(session, "  InRate       : %0.2fkb/s", static_cast<double>(rxBits) / 1024);
    line(session, " ");
    line(session, "  OutOctets    : %-10u  OutDiscards     : %-10u", c[6], c[9]);
    line(session, "  OutUcastPkts : %-10u  OutBcastPkts    : %-10u OutMcastPkts : %-10u", c[7], b[2], b[3]);
    line(session, "  OutErrors    : %-10u  OutQueueLen     : %-10u", c[10], c[11]);
    line(session, "  OutRate      : %0.2fkb/s", static_cast<double>(txBits) / 1024);
}

void qelCliSwPortAttributeShow(CliSession* session, int n) {
    if (n < 1 || n > 8) return;
    auto port = static_cast<std::uint8_t>(qelGePortToSwPort(n));
    // A failed read leaves v at 0, which shows as Disable, Link-down or Half.
    auto attr = [&](int a) {
        std::uint32_t v = 0;
        kpx_port_ctrl_get(port, a, &v);
        return v;
    };
    line(session, "                        GE-%d STATE", n);
    // Link, admin, flow control, speed, duplex, TPID and admit-frame lines are shown only for GE 1
    // to 4.
    if (n <= 4) {
        line(session, "Link-State          : %s", attr(SW_PORT_LINK) ? "Link-up" : "Link-down");
        line(session, "Admin-State         : %s", enabled(attr(SW_PORT_ENABLE)));
        line(session, "Flow-Control        : %s", enabled(attr(SW_PORT_FLOWCTRL)));
        line(session, "Speed-State         : %d", static_cast<int>(attr(SW_PORT_SPEED_ACTUAL)));
        line(session, "Duplex-State        : %s", attr(SW_PORT_DUPLEX_ACTUAL) ? "Full" : "Half");
        std::uint16_t tpid = 0;
        kpx_outer_tpid_get(port, &tpid);
        line(session, "Outer-tpid          : %d(0x%04x)", tpid, tpid);
        std::uint32_t admit = 0;
        kpx_port_admit_frame_get(port, &admit);
        // Admit value 0 is shown as All and 1 as Taged. Any other value is shown as Untaged.
        line(session, "Admit-frame         : %s", admit == 0 ? "All" : admit == 1 ? "Taged" : "Untaged");
    }
    line(session, "Learning            : %s", enabled(attr(SW_PORT_LEARNING)));
    rate_line(session, "Egress-Rate-Limit   ", attr(SW_PORT_EGRESS_RATE));
    rate_line(session, "Ingress-Rate-Limit  ", attr(SW_PORT_INGRESS_RATE));
    std::uint8_t pri = 0;
    kpx_port_untagged_pri_get(port, &pri);
    line(session, "Priority            : %d", pri);
    std::uint16_t pvid = 0;
    kpx_port_untagged_pvid_get(port, &pvid);
    line(session, "PVID                : %d", pvid);
    SfpRealTimeInfo sfp{};
    // Optics are read only for GE 1 to 4, with the zero-based index n-1. A failed read ends the
    // report with no message.
    if (n > 4 || qelUpLinkSfpRealTimeInfoGet(static_cast<std::uint8_t>(n - 1), &sfp) != 0) return;
    line(session, "Bias Current        : %0.2fmA", static_cast<double>(sfp.bias));
    line(session, "Voltage             : %0.2fV", static_cast<double>(sfp.voltage));
    line(session, "TX Power            : %0.2fdBm", static_cast<double>(sfp.txPower));
    line(session, "RX Power            : %0.2fdBm", static_cast<double>(sfp.rxPower));
    line(session, "Temperature         : %0.1fC", static_cast<double>(sfp.temperature));
}

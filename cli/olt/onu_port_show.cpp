// The root mode's reports of the ONU and UNI port features: CATV, UNI
// isolation, FEC, spanning tree, storm control, speed and duplex, bridge
// limits, QoS and the learned MAC tables. Each takes the PON as typed, the
// ONU 1-64 and the UNI 1-24; the first failing read prints its ONU result
// line alone.
#include <cstdint>

#include "cli/engine/cli_engine.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_port.h"
#include "onu/core/admit.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "onu/vendor/tk.h"

namespace {

// Only the codes 0, 1, 3 and 7 name a band below 0 dBm. Any other code reads as 0 dBm or more.
const char* catv_level(std::uint8_t level) {
    switch (level) {
    case 0: return "P0<=-9dBm";
    case 1: return "-9dBm<=P0<-6dBm";
    case 3: return "-6dBm<=P0<-3dBm";
    case 7: return "-3dBm<=P0<0dBm";
    default: return "P0>=0dBm";
    }
}

// Indexed by the type bits the storm setter takes: 1 broadcast, 2 multicast, 4 unknown unicast.
// Each combination has its own name; for example, 5 = 1 + 4 is "broadcast-unknown-uc".
constexpr const char* kStormNames[] = {"none",       "broadcast",            "multicast",
                                       "broadcast-multicast", "unknown-uc",
                                       "broadcast-unknown-uc", "multicast-unknown-uc",
                                       "bc-mc-unknown-uc"};
// Indexed by the speed and duplex mode 0-5. Index 0 is auto-negotiation, matching the setter's
// mode 0.
constexpr const char* kSpeedNames[] = {"Auto Neg",  "10M Half",  "10M Full",
                                       "100M Half", "100M Full", "1G Full"};

// Maps the ingress policing traffic code 1-4. Any other code shows as "unknown".
const char* traffic_name(std::uint8_t t) {
    switch (t) {
    case 1: return "broadcast";
    case 2: return "broadcastAndMulticast";
    case 3: return "broadcastMulticastAndFloodedUnicast";
    case 4: return "all";
    default: return "unknown";
    }
}

// One UNI's learned addresses as "uni  index  mac  type" rows.
void mac_rows_print(CliSession* s, const OnuMacTable& t, int uni) {
    // The index column is 1-based. The type column is padded so that static and dynamic entries
    // line up.
    for (int i = 0; i < t.count; ++i) {
        const std::uint8_t* m = t.mac(i);
        qelCliPrintLine(s, "%-3d  %-5d  %02x:%02x:%02x:%02x:%02x:%02x  %s", uni, i + 1, m[0], m[1],
                        m[2], m[3], m[4], m[5], t.isStatic(i) ? " static" : "dynamic");
    }
}

// The column header shared by the single-UNI and all-UNI tables. It is not used for the vendor
// form.
constexpr const char* kMacHeader = "uni  index              mac     type";

}  // namespace

void qelCliOnuCatvShow(CliSession* session, const char* pon, int onu) {
    CliOnuAt w{};
    if (!qelCliReportOnu(session, pon, onu, &w)) return;
    OnuCatvState c{};
    if (qelCliOnuRspFailed(session, qelOnuFeatCatvGet(0, w.pon, w.onu, &c))) return;
    qelCliPrintLine(session, "CATV State: %s", c.state ? "Enable" : "Disable");
    // The receive power line appears only when the ONU's answer carries a level.
    if (c.leveled) qelCliPrintLine(session, "Rx   Power: %s", catv_level(c.level));
}

void qelCliOnuUniIsolateShow(CliSession* session, const char* pon, int onu) {
    CliOnuAt w{};
    if (!qelCliReportOnu(session, pon, onu, &w)) return;
    std::uint8_t v = 0;
    if (qelCliOnuRspFailed(session, qelOnuFeatIsolateGet(0, w.pon, w.onu, &v))) return;
    // A nonzero value means the UNIs are not isolated, so it prints Disable.
    qelCliPrintLine(session, "UNI ISOLATE STATE: %s", v ? "Disable" : "Enable");
}

void qelCliOnuFecGet(CliSession* session, const char* pon, int onu) {
    CliOnuAt w{};
    if (!qelCliReportOnu(session, pon, onu, &w)) return;
    std::uint8_t v = 0;
    if (qelCliOnuRspFailed(session, qelOnuFecGet(0, w.pon, w.onu, &v))) return;
    qelCliPrintLine(session, "FEC state:   %s",
                    v == ONU_FEC_ENABLED    ? "Enable"
                    : v == ONU_FEC_DISABLED ? "Disable"
                                            : "Unknown");
}

void qelCliOnuRstpShow(CliSession* session, const char* pon, int onu) {
    CliOnuAt w{};
    if (!qelCliReportOnu(session, pon, onu, &w)) return;
    std::uint8_t v = 0;
    if (qelCliOnuRspFailed(session, qelOnuTkRstpAdminGet(0, w.pon, w.onu, &v))) return;
    // Only 2 counts as enabled, matching the setter's 0 off and 2 on.
    qelCliPrintLine(session, "ONU Rapid Spanning Tree: %s", v == 2 ? "enable" : "disable");
}

void qelCliOnuUniStormCtrlShow(CliSession* session, const char* pon, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(session, pon, onu, uni, &w)) return;
    std::uint8_t state = 0, action = 0, mode = 0, type = 0;
    std::uint32_t rate = 0;
    if (qelCliOnuRspFailed(session, qelOnuUniStormCtrlGet(0, w.pon, w.onu, w.port, &state, &action,
                                                          &mode, &type, &rate)))
        return;
    qelCliPrintLine(session, " UNI-%d Storm Ctrl Configuration :", uni);
    // A type of 0 means storm control is off, whatever the state byte holds. The state, action and
    // mode bytes read here are never printed.
    if (type == 0) {
        qelCliPrintLine(session, "  state : disable");
        return;
    }
    qelCliPrintLine(session, "  state : enable");
    qelCliPrintLine(session, "  type  : %s",
                    type < std::size(kStormNames) ? kStormNames[type] : "");
    qelCliPrintLine(session, "  rate  : %d(kbps)", int(rate));
}

void qelCliOnuUniSpeedDuplexShow(CliSession* session, const char* pon, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(session, pon, onu, uni, &w)) return;
    OnuCapInfo cap{};
    if (qelCliOnuRspFailed(session, qelOnuCapGet(0, w.pon, w.onu, &cap))) return;
    // The UNI number is checked against the sum of the GE and FE counts in the capability answer.
    // For example, 1 GE and 3 FE refuse UNI 5 without reading its mode.
    if (uni > cap.geNum + cap.feNum) {
        qelCliPrintLine(session, "Error: UniPort is not exist!");
        return;
    }
    std::uint8_t mode = 0;
    if (qelCliOnuRspFailed(session, qelOnuUniSpeedDuplexGet(0, w.pon, w.onu, w.port, &mode)))
        return;
    qelCliPrintLine(session, " UNI-%d Speed Duplex Mode : %s", uni,
                    mode < std::size(kSpeedNames) ? kSpeedNames[mode] : "Unknown");
}

void qelCliOnuUniBridgeShow(CliSession* session, const char* pon, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(session, pon, onu, uni, &w)) return;
    // A CTC ONU's "no limit" shows as it is kept, 65535.
    std::uint16_t limit = 0;
    std::uint32_t age = 0;
    // OnuNoLimitRead::kept asks for the no-limit value as the ONU stores it, not translated.
    if (qelCliOnuRspFailed(session, qelOnuFeatBridgeGet(0, w.pon, w.onu, w.port, &limit, &age,
                                                        OnuNoLimitRead::kept)))
        return;
    qelCliPrintLine(session, "  automatic learning entry limit :%u", unsigned(limit));
    qelCliPrintLine(session, "  aging time                     :%us", unsigned(age));
}

void qelCliOnuUniQosEgressShappingShow(CliSession* session, const char* pon, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(session, pon, onu, uni, &w)) return;
    std::uint32_t rate = 0;
    std::uint8_t scheduling = 0;
    if (qelCliOnuRspFailed(
            session, qelOnuTkPortQosEgressShappingGet(0, w.pon, w.onu, w.port, &rate, &scheduling)))
        return;
    qelCliPrintLine(session, "  max traffic ouput rate  :%d(kbps)", int(rate));
    qelCliPrintLine(session, "  schedule algorithm      :%s",
                    scheduling == 0 ? "weighted-fair" : "strict priority");
}

void qelCliOnuUniQosIngressPolicingShow(CliSession* session, const char* pon, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(session, pon, onu, uni, &w)) return;
    std::uint32_t rate = 0;
    std::uint8_t traffic = 0;
    if (qelCliOnuRspFailed(
            session, qelOnuTkPortQosIngressPolicingGet(0, w.pon, w.onu, w.port, &rate, &traffic)))
        return;
    qelCliPrintLine(session, "  max traffic input rate  :%d(kbps)", int(rate));
    qelCliPrintLine(session, "  traffic type            :%s", traffic_name(traffic));
}

void qelCliOnuUniMacTableShow(CliSession* session, const char* pon, int onu, int uni) {
    CliOnuAt w{};
    if (!qelCliReportUni(session, pon, onu, uni, &w)) return;
    OnuMacTable t;
    if (qelCliOnuRspFailed(session, qelOnuFeatMacTableGet(0, w.pon, w.onu, w.port, &t))) return;
    // A vendor table is printed in its own form, with a 1-based index and MAC only and no type
    // column. An empty vendor table gets its own line. The first position field is always 1, and
    // the PON is shown 1-based.
    if (t.vendor) {
        if (t.count == 0) {
            qelCliPrintLine(session, "ONU(%d/%d/%d) UNI-%d dynamic mac table is empty.", 1,
                            w.pon + 1, onu, uni);
            return;
        }
        qelCliPrintLine(session, "ONU(%d/%d/%d) UNI-%d dynamic mac table:", 1, w.pon + 1, onu, uni);
        for (int i = 0; i < t.count; ++i) {
            const std::uint8_t* m = t.mac(i);
            qelCliPrintLine(session, "%2d  %02x:%02x:%02x:%02x:%02x:%02x", i + 1, m[0], m[1], m[2],
                            m[3], m[4], m[5]);
        }
        return;
    }
    // The standard form prints the header, then the rows, then the count of addresses found.
    qelCliPrintLine(session, kMacHeader);
    mac_rows_print(session, t, uni);
    qelCliPrintLine(session, "%d mac address found on uni-%d(onu-%d-%d-%d)", int(t.count), uni, 1,
                    w.pon + 1, onu);
}

void qelCliOnuAllUniMacTableShow(CliSession* session, const char* pon, int onu) {
    CliOnuAt w{};
    if (!qelCliReportOnu(session, pon, onu, &w)) return;
    qelCliPrintLine(session, kMacHeader);
    OnuMacTable t;
    // The UNI count is read again before each UNI: the ONU may go away.
    for (int u = 0; u < qelOnuUniNum(0, w.pon, w.onu) && u < ONU_UNI_MAX; ++u) {
        // UNIs are passed 0-based as ports, and each row is labelled u + 1.
        const std::uint8_t rc = qelOnuFeatMacTableGet(0, w.pon, w.onu, std::uint8_t(u), &t);
        // A failed UNI prints its result line and the loop moves on, so one UNI's failure does not
        // end the table for the others.
        if (rc != ONU_RSP_OK) {
            qelCliOnuRspPrint(session, rc);
            continue;
        }
        mac_rows_print(session, t, u + 1);
    }
}

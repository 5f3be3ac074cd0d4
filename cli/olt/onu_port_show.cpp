// The root mode's reports of the ONU and UNI port features: CATV, UNI
// isolation, FEC, spanning tree, storm control, speed and duplex, bridge
// limits, QoS and the learned MAC tables. Each takes the PON as typed, the
// ONU 1-64 and the UNI 1-24; the first failing read prints its ONU result
// line alone.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_port.h"
#include "onu/core/admit.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "onu/vendor/tk.h"

namespace {

constexpr int kLine = 80;
constexpr std::size_t kMacLen = 6;
constexpr std::size_t kMacAt = 4;     // in a private-OAM table entry
constexpr std::size_t kStaticAt = 12;  // non-zero: a static address

void out(CliSession* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void out(CliSession* s, const char* format, ...) {
    char line[kLine];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    CLI_EXT_WriteStrLine(s, line);
}

// 0-based PON and ONU of a report (and the UNI where `uni` is not -1).
struct Where {
    int ponNo;  // 1-based, for the texts
    std::uint8_t pon, onu, uni;
};
bool position(CliSession* s, const char* ponText, int onu, int uni, Where* w) {
    const int pon = qelCliPonText(ponText);
    if (pon < 1 || pon > ONU_PON_NUM || onu < 1 || onu > ONU_PER_PON || uni == 0 ||
        uni > ONU_UNI_MAX) {
        qelCliOnuRspPrint(s, ONU_RSP_BAD_VALUE);
        return false;
    }
    *w = {pon, std::uint8_t(pon - 1), std::uint8_t(onu - 1), std::uint8_t(uni > 0 ? uni - 1 : 0)};
    return true;
}

bool failed(CliSession* s, std::uint8_t rc) {
    if (rc == ONU_RSP_OK) return false;
    qelCliOnuRspPrint(s, rc);
    return true;
}

bool tk(const Where& w) { return qelOnuTkSupport(0, w.pon, w.onu) == 0; }

const char* catv_level(std::uint8_t level) {
    switch (level) {
    case 0: return "P0<=-9dBm";
    case 1: return "-9dBm<=P0<-6dBm";
    case 3: return "-6dBm<=P0<-3dBm";
    case 7: return "-3dBm<=P0<0dBm";
    default: return "P0>=0dBm";
    }
}

constexpr const char* kStormNames[] = {"none",       "broadcast",            "multicast",
                                       "broadcast-multicast", "unknown-uc",
                                       "broadcast-unknown-uc", "multicast-unknown-uc",
                                       "bc-mc-unknown-uc"};
constexpr const char* kSpeedNames[] = {"Auto Neg",  "10M Half",  "10M Full",
                                       "100M Half", "100M Full", "1G Full"};

const char* traffic_name(std::uint8_t t) {
    switch (t) {
    case 1: return "broadcast";
    case 2: return "broadcastAndMulticast";
    case 3: return "broadcastMulticastAndFloodedUnicast";
    case 4: return "all";
    default: return "unknown";
    }
}

// One UNI's learned addresses in the rows of the tables; false after
// printing the read's failure.
struct MacRows {
    std::vector<std::uint8_t> buf;
    std::uint16_t count = 0;
    bool tkOnu = false;
    std::uint8_t read(const Where& w, std::uint8_t uni) {
        count = 0;
        if (tkOnu) {
            buf.assign(std::size_t(ONU_MAC_TABLE_MAX) * kMacLen, 0);
            const std::uint8_t rc = qelOnuTkPortMacTblGet(0, w.pon, w.onu, uni, buf.data(), &count);
            if (count > ONU_MAC_TABLE_MAX) count = ONU_MAC_TABLE_MAX;
            return rc;
        }
        buf.assign(std::size_t(ONU_MAC_TABLE_MAX) * ONU_MAC_ENTRY_LEN, 0);
        const std::uint8_t rc =
            qelOnuUniMacTableGet(0, w.pon, w.onu, uni, buf.data(), ONU_MAC_TABLE_MAX, &count);
        if (count > ONU_MAC_TABLE_MAX) count = ONU_MAC_TABLE_MAX;
        return rc;
    }
    const std::uint8_t* mac(int i) const {
        return tkOnu ? buf.data() + std::size_t(i) * kMacLen
                     : buf.data() + std::size_t(i) * ONU_MAC_ENTRY_LEN + kMacAt;
    }
    bool isStatic(int i) const {
        return !tkOnu && buf[std::size_t(i) * ONU_MAC_ENTRY_LEN + kStaticAt] != 0;
    }
    // "uni  index  mac  type" rows.
    void print(CliSession* s, int uni) const {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* m = mac(i);
            out(s, "%-3d  %-5d  %02x:%02x:%02x:%02x:%02x:%02x  %s", uni, i + 1, m[0], m[1], m[2],
                m[3], m[4], m[5], isStatic(i) ? " static" : "dynamic");
        }
    }
};

constexpr const char* kMacHeader = "uni  index              mac     type";

}  // namespace

void qelCliOnuCatvShow(CliSession* session, const char* pon, int onu) {
    Where w{};
    if (!position(session, pon, onu, -1, &w)) return;
    if (tk(w)) {
        std::uint8_t state = 0;
        if (failed(session, qelOnuTkGpioValueGet(0, w.pon, w.onu, TK_GPIO_CATV, &state))) return;
        out(session, "CATV State: %s", state ? "Enable" : "Disable");
        return;
    }
    std::uint8_t state = 0, level = 0;
    if (failed(session, qelOnuCatvAdminGet(0, w.pon, w.onu, &state, &level))) return;
    out(session, "CATV State: %s", state ? "Enable" : "Disable");
    out(session, "Rx   Power: %s", catv_level(level));
}

void qelCliOnuUniIsolateShow(CliSession* session, const char* pon, int onu) {
    Where w{};
    if (!position(session, pon, onu, -1, &w)) return;
    std::uint8_t v = 0;
    if (failed(session, tk(w) ? qelOnuTkUniIsolateAdminGet(0, w.pon, w.onu, &v)
                              : qelOnuUniIsolateAdminGet(0, w.pon, w.onu, &v)))
        return;
    out(session, "UNI ISOLATE STATE: %s", v ? "Disable" : "Enable");
}

void qelCliOnuFecGet(CliSession* session, const char* pon, int onu) {
    Where w{};
    if (!position(session, pon, onu, -1, &w)) return;
    std::uint8_t v = 0;
    if (failed(session, qelOnuFecGet(0, w.pon, w.onu, &v))) return;
    out(session, "FEC state:   %s",
        v == ONU_FEC_ENABLED ? "Enable" : v == ONU_FEC_DISABLED ? "Disable" : "Unknown");
}

void qelCliOnuRstpShow(CliSession* session, const char* pon, int onu) {
    Where w{};
    if (!position(session, pon, onu, -1, &w)) return;
    std::uint8_t v = 0;
    if (failed(session, qelOnuTkRstpAdminGet(0, w.pon, w.onu, &v))) return;
    out(session, "ONU Rapid Spanning Tree: %s", v == 2 ? "enable" : "disable");
}

void qelCliOnuUniStormCtrlShow(CliSession* session, const char* pon, int onu, int uni) {
    Where w{};
    if (!position(session, pon, onu, uni, &w)) return;
    std::uint8_t state = 0, action = 0, mode = 0, type = 0;
    std::uint32_t rate = 0;
    if (failed(session,
               qelOnuUniStormCtrlGet(0, w.pon, w.onu, w.uni, &state, &action, &mode, &type, &rate)))
        return;
    out(session, " UNI-%d Storm Ctrl Configuration :", uni);
    if (type == 0) {
        out(session, "  state : disable");
        return;
    }
    out(session, "  state : enable");
    out(session, "  type  : %s", type < std::size(kStormNames) ? kStormNames[type] : "");
    out(session, "  rate  : %d(kbps)", int(rate));
}

void qelCliOnuUniSpeedDuplexShow(CliSession* session, const char* pon, int onu, int uni) {
    Where w{};
    if (!position(session, pon, onu, uni, &w)) return;
    OnuCapInfo cap{};
    if (failed(session, qelOnuCapGet(0, w.pon, w.onu, &cap))) return;
    if (uni > cap.geNum + cap.feNum) {
        out(session, "Error: UniPort is not exist!");
        return;
    }
    std::uint8_t mode = 0;
    if (failed(session, qelOnuUniSpeedDuplexGet(0, w.pon, w.onu, w.uni, &mode))) return;
    out(session, " UNI-%d Speed Duplex Mode : %s", uni,
        mode < std::size(kSpeedNames) ? kSpeedNames[mode] : "Unknown");
}

void qelCliOnuUniBridgeShow(CliSession* session, const char* pon, int onu, int uni) {
    Where w{};
    if (!position(session, pon, onu, uni, &w)) return;
    unsigned limit = 0, age = 0;
    if (tk(w)) {
        std::uint16_t a = 0, size = 0;
        std::uint8_t mode = 0;
        if (failed(session, qelOnuTkPortMacAgeGet(0, w.pon, w.onu, w.uni, &a)) ||
            failed(session, qelOnuTkPortMacTblSizeGet(0, w.pon, w.onu, w.uni, &size)) ||
            failed(session, qelOnuTkPortMacForwardModeGet(0, w.pon, w.onu, w.uni, &mode)))
            return;
        limit = mode ? size : 0;
        age = a;
    } else {
        std::uint16_t l = 0;
        std::uint32_t a = 0;
        if (failed(session, qelOnuUniMacLimitGet(0, w.pon, w.onu, w.uni, &l)) ||
            failed(session, qelOnuUniAgingTimeGet(0, w.pon, w.onu, w.uni, &a)))
            return;
        limit = l;
        age = a;
    }
    out(session, "  automatic learning entry limit :%u", limit);
    out(session, "  aging time                     :%us", age);
}

void qelCliOnuUniQosEgressShappingShow(CliSession* session, const char* pon, int onu, int uni) {
    Where w{};
    if (!position(session, pon, onu, uni, &w)) return;
    std::uint32_t rate = 0;
    std::uint8_t scheduling = 0;
    if (failed(session,
               qelOnuTkPortQosEgressShappingGet(0, w.pon, w.onu, w.uni, &rate, &scheduling)))
        return;
    out(session, "  max traffic ouput rate  :%d(kbps)", int(rate));
    out(session, "  schedule algorithm      :%s",
        scheduling == 0 ? "weighted-fair" : "strict priority");
}

void qelCliOnuUniQosIngressPolicingShow(CliSession* session, const char* pon, int onu, int uni) {
    Where w{};
    if (!position(session, pon, onu, uni, &w)) return;
    std::uint32_t rate = 0;
    std::uint8_t traffic = 0;
    if (failed(session,
               qelOnuTkPortQosIngressPolicingGet(0, w.pon, w.onu, w.uni, &rate, &traffic)))
        return;
    out(session, "  max traffic input rate  :%d(kbps)", int(rate));
    out(session, "  traffic type            :%s", traffic_name(traffic));
}

void qelCliOnuUniMacTableShow(CliSession* session, const char* pon, int onu, int uni) {
    Where w{};
    if (!position(session, pon, onu, uni, &w)) return;
    MacRows t;
    t.tkOnu = tk(w);
    if (failed(session, t.read(w, w.uni))) return;
    if (t.tkOnu) {
        if (t.count == 0) {
            out(session, "ONU(%d/%d/%d) UNI-%d dynamic mac table is empty.", 1, w.ponNo, onu, uni);
            return;
        }
        out(session, "ONU(%d/%d/%d) UNI-%d dynamic mac table:", 1, w.ponNo, onu, uni);
        for (int i = 0; i < t.count; ++i) {
            const std::uint8_t* m = t.mac(i);
            out(session, "%2d  %02x:%02x:%02x:%02x:%02x:%02x", i + 1, m[0], m[1], m[2], m[3], m[4],
                m[5]);
        }
        return;
    }
    out(session, kMacHeader);
    t.print(session, uni);
    out(session, "%d mac address found on uni-%d(onu-%d-%d-%d)", int(t.count), uni, 1, w.ponNo,
        onu);
}

void qelCliOnuAllUniMacTableShow(CliSession* session, const char* pon, int onu) {
    Where w{};
    if (!position(session, pon, onu, -1, &w)) return;
    out(session, kMacHeader);
    MacRows t;
    // The UNI count is read again before each UNI: the ONU may go away.
    for (int u = 0; u < qelOnuUniNum(0, w.pon, w.onu) && u < ONU_UNI_MAX; ++u) {
        t.tkOnu = tk(w);
        const std::uint8_t rc = t.read(w, std::uint8_t(u));
        if (rc != ONU_RSP_OK) {
            qelCliOnuRspPrint(session, rc);
            continue;
        }
        t.print(session, u + 1);
    }
}

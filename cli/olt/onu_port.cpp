// The ONU and UNI port features of the ONU and UNI modes: CATV, isolation
// of the UNIs, FEC, spanning tree, storm control, speed and duplex, the
// learned MAC table, the bridge limits and QoS. Where a feature has a
// vendor-extension form, the ONU's answer to the extension picks it on
// every call. Each setter prints the ONU result line, a blank on success.
#include <cstdint>

#include "cli/engine/cli_engine.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_port.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "onu/vendor/tk.h"

namespace {

constexpr std::uint8_t kAutoNegOn = 2;
constexpr std::uint16_t kNoMacLimit = 65535;  // the CTC limit meaning none

// The session's ONU and UNI, 0-based.
struct PortAt {
    std::uint8_t pon, onu, uni;
};
bool onu_at(CliSession* session, PortAt* out) {
    const CliPos p = qelCliPosGet(session);
    if (!qelCliPonPosValid(p.slot, p.pon) || p.onu < 1 || p.onu > ONU_PER_PON) return false;
    *out = {std::uint8_t(p.pon - 1), std::uint8_t(p.onu - 1), std::uint8_t(p.sub - 1)};
    return true;
}
bool uni_at(CliSession* session, PortAt* out) {
    return onu_at(session, out) && out->uni < ONU_UNI_MAX;
}

bool tk(const PortAt& p) { return qelOnuTkSupport(0, p.pon, p.onu) == 0; }

#define ONU_OR_BAD_VALUE(session, p) \
    PortAt p{};                      \
    if (!onu_at(session, &p)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE)
#define UNI_OR_BAD_VALUE(session, p) \
    PortAt p{};                      \
    if (!uni_at(session, &p)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE)

}  // namespace

int qelCliOnuCatvSet(CliSession* session, int state) {
    ONU_OR_BAD_VALUE(session, p);
    const auto v = std::uint8_t(state);
    return qelCliOnuRspPrint(session, tk(p) ? qelOnuTkGpioValueSet(0, p.pon, p.onu, TK_GPIO_CATV, v)
                                            : qelOnuCatvAdminSet(0, p.pon, p.onu, v));
}

int qelCliOnuUniIsolateSet(CliSession* session, int isolate) {
    ONU_OR_BAD_VALUE(session, p);
    const auto v = std::uint8_t(isolate);
    return qelCliOnuRspPrint(session, tk(p) ? qelOnuTkUniIsolateAdminSet(0, p.pon, p.onu, v)
                                            : qelOnuUniIsolateAdminSet(0, p.pon, p.onu, v));
}

int qelCliOnuFecSet(CliSession* session, int state) {
    ONU_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session, qelOnuFecSet(0, p.pon, p.onu, std::uint8_t(state)));
}

int qelCliOnuRstpSet(CliSession* session, int state) {
    ONU_OR_BAD_VALUE(session, p);
    // Other ONUs are refused by the operation ("Not support...").
    return qelCliOnuRspPrint(session, qelOnuTkRstpAdminSet(0, p.pon, p.onu, std::uint8_t(state)));
}

int qelCliOnuUniStormCtrlSet(CliSession* session, int type, int state, std::uint32_t rate) {
    UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session, qelOnuUniStormCtrlSet(0, p.pon, p.onu, p.uni,
                                                            std::uint8_t(state), 0, 0,
                                                            std::uint8_t(type), rate));
}

int qelCliOnuUniSpeedDuplexSet(CliSession* session, int mode) {
    UNI_OR_BAD_VALUE(session, p);
    // Auto-negotiation switches negotiation on and keeps the forced mode.
    const std::uint8_t rc =
        mode == 0 ? qelOnuUniAutoNegoSet(0, p.pon, p.onu, p.uni, kAutoNegOn)
                  : qelOnuUniSpeedDuplexSet(0, p.pon, p.onu, p.uni, std::uint8_t(mode));
    return qelCliOnuRspPrint(session, rc);
}

int qelCliOnuUniMacTblClear(CliSession* session) {
    PortAt p{};
    const int rc = uni_at(session, &p) ? qelOnuTkPortMacTblClear(0, p.pon, p.onu, p.uni)
                                       : int(ONU_RSP_BAD_VALUE);
    const char* text = rc >= 0 && rc < 10 ? ONU_RSP_STRING[rc] : nullptr;
    return CLI_EXT_WriteStrLine(session, text ? text : "");
}

int qelCliOnuUniBridgeMacLimitSet(CliSession* session, int limit) {
    UNI_OR_BAD_VALUE(session, p);
    if (!tk(p))
        return qelCliOnuRspPrint(
            session, qelOnuUniMacLimitSet(0, p.pon, p.onu, p.uni,
                                          limit == 0 ? kNoMacLimit : std::uint16_t(limit)));
    if (limit == 0)
        return qelCliOnuRspPrint(session, qelOnuTkPortMacForwardModeSet(0, p.pon, p.onu, p.uni, 0));
    // The table size is sent whatever the forwarding mode's answer.
    const std::uint8_t mode = qelOnuTkPortMacForwardModeSet(0, p.pon, p.onu, p.uni, 1);
    const std::uint8_t size =
        qelOnuTkPortMacTblSizeSet(0, p.pon, p.onu, p.uni, std::uint16_t(limit));
    qelCliOnuRspPrint(session, mode != ONU_RSP_OK ? mode : size);
    return mode == ONU_RSP_OK && size == ONU_RSP_OK ? 0 : CLI_ERR_SILENT;
}

int qelCliOnuUniBridgeAgeTimeSet(CliSession* session, int seconds) {
    UNI_OR_BAD_VALUE(session, p);
    const auto s = std::uint32_t(seconds);
    return qelCliOnuRspPrint(session, tk(p) ? qelOnuTkPortMacAgeSet(0, p.pon, p.onu, p.uni, s)
                                            : qelOnuUniAgingTimeSet(0, p.pon, p.onu, p.uni, s));
}

int qelCliOnuUniQosEgressShappingSet(CliSession* session, std::uint32_t rate, int scheduling) {
    UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session, qelOnuTkPortQosEgressShappingSet(
                                          0, p.pon, p.onu, p.uni, rate, std::uint8_t(scheduling)));
}

int qelCliOnuUniQosIngressPolicingSet(CliSession* session, std::uint32_t rate, int traffic) {
    UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session, qelOnuTkPortQosIngressPolicingSet(
                                          0, p.pon, p.onu, p.uni, rate, std::uint8_t(traffic)));
}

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

bool tk(const CliOnuAt& p) { return qelOnuTkSupport(0, p.pon, p.onu) == 0; }

}  // namespace

int qelCliOnuCatvSet(CliSession* session, int state) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, p);
    const auto v = std::uint8_t(state);
    return qelCliOnuRspPrint(session, tk(p) ? qelOnuTkGpioValueSet(0, p.pon, p.onu, TK_GPIO_CATV, v)
                                            : qelOnuCatvAdminSet(0, p.pon, p.onu, v));
}

int qelCliOnuUniIsolateSet(CliSession* session, int isolate) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, p);
    const auto v = std::uint8_t(isolate);
    return qelCliOnuRspPrint(session, tk(p) ? qelOnuTkUniIsolateAdminSet(0, p.pon, p.onu, v)
                                            : qelOnuUniIsolateAdminSet(0, p.pon, p.onu, v));
}

int qelCliOnuFecSet(CliSession* session, int state) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session, qelOnuFecSet(0, p.pon, p.onu, std::uint8_t(state)));
}

int qelCliOnuRstpSet(CliSession* session, int state) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, p);
    // Other ONUs are refused by the operation ("Not support...").
    return qelCliOnuRspPrint(session, qelOnuTkRstpAdminSet(0, p.pon, p.onu, std::uint8_t(state)));
}

int qelCliOnuUniStormCtrlSet(CliSession* session, int type, int state, std::uint32_t rate) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(
        session, qelOnuUniStormCtrlSet(0, p.pon, p.onu, p.port, std::uint8_t(state), 0, 0,
                                       std::uint8_t(type), rate));
}

int qelCliOnuUniSpeedDuplexSet(CliSession* session, int mode) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    // Auto-negotiation switches negotiation on and keeps the forced mode.
    const std::uint8_t rc =
        mode == 0 ? qelOnuUniAutoNegoSet(0, p.pon, p.onu, p.port, kAutoNegOn)
                  : qelOnuUniSpeedDuplexSet(0, p.pon, p.onu, p.port, std::uint8_t(mode));
    return qelCliOnuRspPrint(session, rc);
}

int qelCliOnuUniMacTblClear(CliSession* session) {
    CliOnuAt p{};
    return qelCliOnuRspLine(session, qelCliModeUni(session, &p)
                                         ? qelOnuTkPortMacTblClear(0, p.pon, p.onu, p.port)
                                         : int(ONU_RSP_BAD_VALUE));
}

int qelCliOnuUniBridgeMacLimitSet(CliSession* session, int limit) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    if (!tk(p))
        return qelCliOnuRspPrint(
            session, qelOnuUniMacLimitSet(0, p.pon, p.onu, p.port,
                                          limit == 0 ? kNoMacLimit : std::uint16_t(limit)));
    if (limit == 0)
        return qelCliOnuRspPrint(session,
                                 qelOnuTkPortMacForwardModeSet(0, p.pon, p.onu, p.port, 0));
    // The table size is sent whatever the forwarding mode's answer.
    const std::uint8_t mode = qelOnuTkPortMacForwardModeSet(0, p.pon, p.onu, p.port, 1);
    const std::uint8_t size =
        qelOnuTkPortMacTblSizeSet(0, p.pon, p.onu, p.port, std::uint16_t(limit));
    qelCliOnuRspPrint(session, mode != ONU_RSP_OK ? mode : size);
    return mode == ONU_RSP_OK && size == ONU_RSP_OK ? 0 : CLI_ERR_SILENT;
}

int qelCliOnuUniBridgeAgeTimeSet(CliSession* session, int seconds) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    const auto s = std::uint32_t(seconds);
    return qelCliOnuRspPrint(session, tk(p) ? qelOnuTkPortMacAgeSet(0, p.pon, p.onu, p.port, s)
                                            : qelOnuUniAgingTimeSet(0, p.pon, p.onu, p.port, s));
}

int qelCliOnuUniQosEgressShappingSet(CliSession* session, std::uint32_t rate, int scheduling) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session, qelOnuTkPortQosEgressShappingSet(
                                          0, p.pon, p.onu, p.port, rate, std::uint8_t(scheduling)));
}

int qelCliOnuUniQosIngressPolicingSet(CliSession* session, std::uint32_t rate, int traffic) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session, qelOnuTkPortQosIngressPolicingSet(
                                          0, p.pon, p.onu, p.port, rate, std::uint8_t(traffic)));
}

// The ONU and UNI port features of the ONU and UNI modes: CATV, isolation
// of the UNIs, FEC, spanning tree, storm control, speed and duplex, the
// learned MAC table, the bridge limits and QoS. Where a feature has a
// vendor-extension form, the ONU feature layer picks it on every call. Each
// setter prints the ONU result line, a blank on success.
#include <cstdint>

#include "cli/engine/cli_engine.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_port.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "onu/feature/onu_rules.h"
#include "onu/feature/uni_rules.h"
#include "onu/vendor/tk.h"

namespace {

constexpr std::uint8_t kAutoNegOn = 2;

}  // namespace

int qelCliOnuCatvSet(CliSession* session, int state) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, p);
    return qelCliOnuRuleSay(session, qelOnuCatvRuleSet(0, p.pon, p.onu, state));
}

int qelCliOnuUniIsolateSet(CliSession* session, int isolate) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, p);
    return qelCliOnuRuleSay(session, qelOnuIsolateRuleSet(0, p.pon, p.onu, isolate));
}

int qelCliOnuFecSet(CliSession* session, int state) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session, qelOnuFecSet(0, p.pon, p.onu, std::uint8_t(state)));
}

int qelCliOnuRstpSet(CliSession* session, int state) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, p);
    // Other ONUs are refused ("Not support...").
    return qelCliOnuRuleSay(session, qelOnuRstpRuleSet(0, p.pon, p.onu, state));
}

int qelCliOnuUniStormCtrlSet(CliSession* session, int type, int state, std::uint32_t rate) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session,
                             qelUniStormSet(0, p.pon, p.onu, p.port, state ? type : 0, long(rate)));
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
    return qelCliOnuRspPrint(
        session, qelOnuFeatMacLimitSet(0, p.pon, p.onu, p.port, std::uint16_t(limit)));
}

int qelCliOnuUniBridgeAgeTimeSet(CliSession* session, int seconds) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(
        session, qelOnuFeatMacAgeSet(0, p.pon, p.onu, p.port, std::uint32_t(seconds)));
}

int qelCliOnuUniQosEgressShappingSet(CliSession* session, std::uint32_t rate, int scheduling) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session,
                             qelUniQosSet(0, p.pon, p.onu, p.port, true, long(rate), scheduling));
}

int qelCliOnuUniQosIngressPolicingSet(CliSession* session, std::uint32_t rate, int traffic) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, p);
    return qelCliOnuRspPrint(session,
                             qelUniQosSet(0, p.pon, p.onu, p.port, false, long(rate), traffic));
}

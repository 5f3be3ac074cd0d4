// UNI mode: its entry and the standard settings of one UNI port
// (description, state, auto-negotiation, flow control, loop detection,
// shut-down on loop, rate limits, MAC aging, re-negotiation, statistics
// monitoring), and the PON statistics setter of the ONU mode. Each setter
// prints the ONU result line, a single blank on success.
#include <cstdint>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "onu/feature/onu_rules.h"
#include "onu/feature/uni_rules.h"
#include "onu/vendor/tk.h"
#include "osal/parse.h"

namespace {

constexpr std::uint32_t kIngressCbs = 2048;  // the burst sent with an ingress limit

}  // namespace

// Stores the UNI number in byte 4 of the session's custom data, which makes the session's UNI mode
// point at that port. A UNI of 0 returns 0 and leaves the byte unchanged. The session must be in
// ONU mode, and the UNI must not exceed that ONU's UNI count; a missing custom-data pointer
// returns CLI_ERR_SILENT.
int qel_cli_enter_onu_uni(CliSession* session, int uni) {
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    if (!md) return CLI_ERR_SILENT;
    if (uni == 0) return 0;
    CliOnuAt u{};
    if (!qelCliModeOnu(session, &u) || uni > qelOnuUniNum(0, u.pon, u.onu)) {
        CLI_EXT_WriteStrLine(session, "no such uni...");
        return CLI_ERR_SILENT;
    }
    md[4] = std::uint8_t(uni);
    return 0;
}

int qelCliOnuUniInfoSet(CliSession* session, const char* text) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    // A null description is rejected locally and nothing is sent.
    if (!text) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    return qelCliOnuRspPrint(session, qelUniInfoSet(0, u.pon, u.onu, u.port, text));
}

int qelCliOnuUniAdminSet(CliSession* session, int state) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session, qelUniAdminSet(0, u.pon, u.onu, u.port, state));
}

int qelCliOnuUniAutoNegSet(CliSession* session, int state) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session, qelUniAutoNegoSet(0, u.pon, u.onu, u.port, state));
}

int qelCliOnuFlowCtrlSet(CliSession* session, int state) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session, qelUniFlowCtrlSet(0, u.pon, u.onu, u.port, state));
}

int qelCliOnuUniLoopbackSet(CliSession* session, int state) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session,
                             qelOnuUniLoopbackSet(0, u.pon, u.onu, u.port, std::uint8_t(state)));
}

int qelCliOnuUniLoopedSet(CliSession* session, int state) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(
        session, qelOnuUniDisableLoopedSet(0, u.pon, u.onu, u.port, std::uint8_t(state)));
}

int qelCliOnuUniEgressRateSet(CliSession* session, std::uint32_t rate) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    // A nonzero rate is sent with the enable flag set to 1; a rate of 0 is sent with the flag at
    // 0.
    return qelCliOnuRspPrint(
        session, qelOnuUniDownstreamRateSet(0, u.pon, u.onu, u.port, rate ? 1 : 0, rate, 0));
}

int qelCliOnuUniIngressRateSet(CliSession* session, std::uint32_t rate) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    // Only an enabling limit carries the kIngressCbs burst; a rate of 0 sends the flag, rate and
    // burst all as zero.
    const std::uint8_t rc =
        rate ? qelOnuUniUpstreamRateSet(0, u.pon, u.onu, u.port, 1, rate, kIngressCbs, 0)
             : qelOnuUniUpstreamRateSet(0, u.pon, u.onu, u.port, 0, 0, 0, 0);
    return qelCliOnuRspPrint(session, rc);
}

int qelCliOnuUniAgingTime(CliSession* session, std::uint32_t seconds) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session, qelUniCtcAgingSet(0, u.pon, u.onu, u.port, long(seconds)));
}

// Unlike the other setters, this one checks the UNI mode itself, and when that check fails it
// prints the bad-value response through qelCliOnuRspLine.
int qelCliOnuUniReautoNeg(CliSession* session) {
    CliOnuAt u{};
    return qelCliOnuRspLine(session, qelCliModeUni(session, &u)
                                         ? qelOnuUniReAutoNego(0, u.pon, u.onu, u.port)
                                         : int(ONU_RSP_BAD_VALUE));
}

// This works in ONU mode rather than UNI mode; the result is a rule result, so qelCliOnuRuleSay
// prints it.
int qelCliOnuPonStatisticsSet(CliSession* session, int state, std::uint32_t period) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, u);
    return qelCliOnuRuleSay(session, qelOnuPonStatRuleSet(0, u.pon, u.onu, state, long(period)));
}

int qelCliOnuUniStatisticsSet(CliSession* session, int state, std::uint32_t period) {
    QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, u);
    // The state is cut to 8 bits and the period widened to long before sending.
    return qelCliOnuRspPrint(session, qelUniStatMonitorSet(0, u.pon, u.onu, u.port,
                                                           std::uint8_t(state), long(period)));
}

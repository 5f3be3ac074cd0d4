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
#include "onu/vendor/tk.h"
#include "osal/parse.h"

namespace {

constexpr std::size_t kUniDescriptionMax = 64;
constexpr std::uint32_t kIngressCbs = 2048;  // the burst sent with an ingress limit

// The ONU of the session's mode and its port byte, 0-based.
struct UniPos {
    std::uint8_t pon, onu, uni;
};
bool onu_pos(CliSession* session, UniPos* out) {
    const CliPos p = qelCliPosGet(session);
    if (!qelCliPonPosValid(p.slot, p.pon) || p.onu < 1 || p.onu > ONU_PER_PON) return false;
    *out = {std::uint8_t(p.pon - 1), std::uint8_t(p.onu - 1), std::uint8_t(p.sub - 1)};
    return true;
}
bool uni_pos(CliSession* session, UniPos* out) {
    return onu_pos(session, out) && out->uni < ONU_UNI_MAX;
}

#define UNI_POS_OR_BAD_VALUE(session, u) \
    UniPos u{};                          \
    if (!uni_pos(session, &u)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE)

}  // namespace

int qel_cli_enter_onu_uni(CliSession* session, int uni) {
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    if (!md) return CLI_ERR_SILENT;
    if (uni == 0) return 0;
    UniPos u{};
    if (!onu_pos(session, &u) || uni > qelOnuUniNum(0, u.pon, u.onu)) {
        CLI_EXT_WriteStrLine(session, "no such uni...");
        return CLI_ERR_SILENT;
    }
    md[4] = std::uint8_t(uni);
    return 0;
}

int qelCliOnuUniInfoSet(CliSession* session, const char* text) {
    UNI_POS_OR_BAD_VALUE(session, u);
    // Replayed inside quotes: no quote and no control character.
    if (!text || std::strlen(text) > kUniDescriptionMax || !qelCfgTextValid(text))
        return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    return qelCliOnuRspPrint(session, qelOnuUniInfoSet(0, u.pon, u.onu, u.uni, text));
}

int qelCliOnuUniAdminSet(CliSession* session, int state) {
    UNI_POS_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session,
                             qelOnuUniAdminSet(0, u.pon, u.onu, u.uni, std::uint8_t(state)));
}

int qelCliOnuUniAutoNegSet(CliSession* session, int state) {
    UNI_POS_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session,
                             qelOnuUniAutoNegoSet(0, u.pon, u.onu, u.uni, std::uint8_t(state)));
}

int qelCliOnuFlowCtrlSet(CliSession* session, int state) {
    UNI_POS_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session,
                             qelOnuUniFlowCtrlSet(0, u.pon, u.onu, u.uni, std::uint8_t(state)));
}

int qelCliOnuUniLoopbackSet(CliSession* session, int state) {
    UNI_POS_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session,
                             qelOnuUniLoopbackSet(0, u.pon, u.onu, u.uni, std::uint8_t(state)));
}

int qelCliOnuUniLoopedSet(CliSession* session, int state) {
    UNI_POS_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(
        session, qelOnuUniDisableLoopedSet(0, u.pon, u.onu, u.uni, std::uint8_t(state)));
}

int qelCliOnuUniEgressRateSet(CliSession* session, std::uint32_t rate) {
    UNI_POS_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(
        session, qelOnuUniDownstreamRateSet(0, u.pon, u.onu, u.uni, rate ? 1 : 0, rate, 0));
}

int qelCliOnuUniIngressRateSet(CliSession* session, std::uint32_t rate) {
    UNI_POS_OR_BAD_VALUE(session, u);
    const std::uint8_t rc =
        rate ? qelOnuUniUpstreamRateSet(0, u.pon, u.onu, u.uni, 1, rate, kIngressCbs, 0)
             : qelOnuUniUpstreamRateSet(0, u.pon, u.onu, u.uni, 0, 0, 0, 0);
    return qelCliOnuRspPrint(session, rc);
}

int qelCliOnuUniAgingTime(CliSession* session, std::uint32_t seconds) {
    UNI_POS_OR_BAD_VALUE(session, u);
    return qelCliOnuRspPrint(session, qelOnuUniAgingTimeSet(0, u.pon, u.onu, u.uni, seconds));
}

int qelCliOnuUniReautoNeg(CliSession* session) {
    UniPos u{};
    const int rc = uni_pos(session, &u) ? qelOnuUniReAutoNego(0, u.pon, u.onu, u.uni)
                                        : int(ONU_RSP_BAD_VALUE);
    const char* text = rc >= 0 && rc < 10 ? ONU_RSP_STRING[rc] : nullptr;
    return CLI_EXT_WriteStrLine(session, text ? text : "");
}

int qelCliOnuPonStatisticsSet(CliSession* session, int state, std::uint32_t period) {
    UniPos u{};
    if (!onu_pos(session, &u)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    return qelCliOnuRspPrint(session,
                             qelOnuPortStatisticMonitorSet(0, u.pon, u.onu, ONU_PORT_PON_IF,
                                                           std::uint8_t(state), period));
}

int qelCliOnuUniStatisticsSet(CliSession* session, int state, std::uint32_t period) {
    UNI_POS_OR_BAD_VALUE(session, u);
    const std::uint8_t rc =
        qelOnuTkSupport(0, u.pon, u.onu) == 0
            ? qelOnuTkPortHistStatMonitorSet(0, u.pon, u.onu, u.uni, std::uint8_t(state), period)
            : qelOnuPortStatisticMonitorSet(0, u.pon, u.onu, u.uni, std::uint8_t(state), period);
    return qelCliOnuRspPrint(session, rc);
}

// Storm control command actions.
#include "cli/switch/cli_storm.h"

#include <cstdio>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_mode.h"
#include "cli/switch/cli_port.h"
#include "switch/storm.h"

namespace {

// Names for kinds 1 to 3, read at kind - 1.
constexpr const char* kKindName[] = {"broadcast", "multicast", "unknown unicast"};
// Switch ports whose limits qelCliSwCpuStormCtrl sets.
constexpr int kCpuPorts[] = {2, 3};

}  // namespace

// given selects what changes: the enable is applied before the rate, and the first setting refused
// by qelCliRuleSay returns -1 without trying the next; given 0 changes nothing and returns 0.
int qelCliSwStormCtrl(CliSession* session, int kind, std::uint32_t enable, std::int32_t rate, int given) {
    // The GE port comes from the session's current mode, not from an argument.
    const int n = qelCliModeGePort(session);
    if ((given & STORM_GIVEN_ENABLE) &&
        !qelCliRuleSay(session, qelSwStormAdminSet(n, kind, long(enable))))
        return -1;
    if ((given & STORM_GIVEN_RATE) && !qelCliRuleSay(session, qelSwStormRateSet(n, kind, rate)))
        return -1;
    return 0;
}

void qelCliSwStormCtrlShow(CliSession* session, int n) {
    // Only GE 1 to 8 are shown; other numbers print nothing.
    if (n < 1 || n > 8) return;
    char text[96];
    std::snprintf(text, sizeof text, "GE%d storm control configuration:", n);
    CLI_EXT_WriteStrLine(session, text);
    CLI_EXT_WriteStrLine(session, "\ttype\t\tstatus\trate(pps)");
    for (int kind = 1; kind <= 3; ++kind) {
        std::uint32_t rate = 0, enable = 0;
        // A failed read is shown as disabled.
        if (kpx_storm_control_get(qelGePortToSwPort(n), kind, &rate, &enable) != 0) rate = enable = 0;
        if (enable)
            std::snprintf(text, sizeof text, "\t%s\t%s\t%d", kKindName[kind - 1], "enable", static_cast<int>(rate));
        else
            std::snprintf(text, sizeof text, "\t%s\t%s\t-", kKindName[kind - 1], "disable");
        CLI_EXT_WriteStrLine(session, text);
    }
}

void qelCliSwCpuStormCtrl(CliSession* session, std::int32_t broadcast, std::int32_t multicast, std::int32_t dlf) {
    const std::int32_t rates[] = {broadcast, multicast, dlf};
    for (int port : kCpuPorts)
        for (int kind = 1; kind <= 3; ++kind)
            kpx_storm_control_set(port, kind, static_cast<std::uint32_t>(rates[kind - 1]), 0);
    CLI_EXT_WriteStrLine(session, "Configurate CPU storm control rate success.");
}

// Entry actions and position of the GE port, trunk and VLAN modes.
#include "cli/switch/cli_mode.h"

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "switch/vlan.h"

namespace {

// Per-session mode bytes: byte 0 holds the mode kind, and byte 4 the GE port or trunk. In VLAN
// mode, bytes 4 and 5 hold the VLAN. A null session gives null, and callers then return
// CLI_ERR_SILENT or 0.
std::uint8_t* mode_data(CliSession* session) {
    return session ? static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session)) : nullptr;
}

}  // namespace

bool qelCliSwVlanModeOn(CliSession* session) {
    return qelCliRuleSay(session, qelSwVlanModeCheck());
}

bool qelCliSwVlanFree(CliSession* session, int vid) {
    return qelCliRuleSay(session, qelSwVlanFreeCheck(vid));
}

int qel_cli_enter_port(CliSession* session, int n) {
    std::uint8_t* md = mode_data(session);
    if (!md) return CLI_ERR_SILENT;
    // Port and trunk share byte 4, truncated to 8 bits.
    md[4] = static_cast<std::uint8_t>(n);
    return 0;
}

int qel_cli_enter_trunk(CliSession* session, int tid) { return qel_cli_enter_port(session, tid); }

int qel_cli_enter_vlan(CliSession* session, std::uint16_t vid) {
    std::uint8_t* md = mode_data(session);
    if (!md) return CLI_ERR_SILENT;
    // Any mode makes the VLAN, typed or replayed: the saved file brings a VLAN back this way.
    if (md[0] != CLI_MODE_TERMINAL && (!qelCliSwVlanModeOn(session) || !qelCliSwVlanFree(session, vid)))
        return CLI_ERR_SILENT;
    // Creation is tried only when kpx_vlan_exist returns nonzero. The mode is entered only if the
    // VLAN was found or created.
    if (kpx_vlan_exist(vid) != 0 && kpx_vlan_create(vid, 1) != 0) {
        CLI_EXT_WriteStrLine(session, " %Create vlan id error...");
        return CLI_ERR_SILENT;
    }
    // The VLAN is stored high byte first. For example, 300 is stored as 1 and 44, and
    // qelCliModeVlan rebuilds it as 1<<8|44.
    md[4] = static_cast<std::uint8_t>(vid >> 8);
    md[5] = static_cast<std::uint8_t>(vid);
    return 0;
}

int qelCliModeGePort(CliSession* session) {
    std::uint8_t* md = mode_data(session);
    // Returns 0 without mode data, which every port setter rejects as outside 1 to 8.
    return md ? md[4] : 0;
}

int qelCliModeTrunk(CliSession* session) { return qelCliModeGePort(session); }

std::uint16_t qelCliModeVlan(CliSession* session) {
    std::uint8_t* md = mode_data(session);
    return md ? static_cast<std::uint16_t>(md[4] << 8 | md[5]) : 0;
}

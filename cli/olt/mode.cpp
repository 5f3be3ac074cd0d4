// Mode entry actions of the OLT and ONU modes.
#include "cli/olt/cli_olt.h"

#include <cstdint>

#include "cli/engine/cli_engine.h"

// Stores the position; no PON state is checked yet.
int qel_cli_enter_olt(CliSession* session, int slot, int pon) {
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    if (!md) return CLI_ERR_SILENT;
    md[1] = static_cast<std::uint8_t>(slot);
    md[2] = static_cast<std::uint8_t>(pon);
    return 0;
}

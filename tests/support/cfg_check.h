// The lines of a written configuration file that its replay through the
// system's command tree would refuse.
#pragma once

#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/switch/cfg_script.h"

inline std::vector<std::string> cfg_lines_refused(const std::string& text, const CfgScriptCommands& commands) {
    CLI_DB_SetRootNode(nullptr);
    MemMgr_Init();  // the replay's session, when no test session made the pool
    return qelCfgScriptCheck(text, commands);
}

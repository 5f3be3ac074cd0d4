// The lines of a written configuration file that its replay through the
// system's command tree would refuse.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "config/cfg_script.h"

inline std::vector<std::string> cfg_lines_refused(const std::string& text, const CfgScriptCommands& commands) {
    CLI_DB_SetRootNode(nullptr);
    MemMgr_Init();  // the replay's session, when no test session made the pool
    return qelCfgScriptCheck(text, commands);
}

// Runs `text` through the script runner as a stored file of those commands.
inline int cfg_replay(const std::string& text, const CfgScriptCommands& commands) {
    std::FILE* f = text.empty() ? std::fopen("/dev/null", "r")
                                : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    int rc = qelCfgScriptRun(f, commands);
    std::fclose(f);
    return rc;
}

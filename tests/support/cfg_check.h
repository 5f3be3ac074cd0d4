// The lines of a written configuration file that its replay through the
// system's command tree would refuse.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "config/cfg_script.h"
#include "platform/switchsdk/sdk.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"

// What /mnt/link-1-1-1-1.cfg belongs to.
inline constexpr CfgScriptOwner kCfgLink1111{.name = "/mnt/link-1-1-1-1.cfg", .pon = 1, .onu = 1, .link = 1};

inline std::vector<std::string> cfg_lines_refused(const std::string& text, const CfgScriptCommands& commands,
                                                  const CfgScriptOwner& owner = {}) {
    CLI_DB_SetRootNode(nullptr);
    MemMgr_Init();  // the replay's session, when no test session made the pool
    return qelCfgScriptCheck(text, commands, owner);
}

// Runs `text` through the script runner as a stored file of those commands.
inline int cfg_replay(const std::string& text, const CfgScriptCommands& commands, const CfgScriptOwner& owner = {}) {
    std::FILE* f = text.empty() ? std::fopen("/dev/null", "r")
                                : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    int rc = qelCfgScriptRun(f, commands, owner);
    std::fclose(f);
    return rc;
}

// A new switch, as at a restart (the switch starts once per process).
inline void cfg_switch_start() {
    ASSERT_EQ(soc_sim_reset(0), 0);
    std::memset(&swCfg, 0, sizeof swCfg);
    testing::internal::CaptureStdout();
    qelSwitchInit();
    testing::internal::GetCapturedStdout();
    rstpSwCfgInit();
}

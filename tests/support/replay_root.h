// A unit root for the script runner's replays: every log line in the file, a fresh command
// pool and the command tree the replays run through.
#pragma once

#include <gtest/gtest.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "support/unit_root.h"
#include "system/syslog.h"

class ReplayRoot : public UnitRoot {
protected:
    explicit ReplayRoot(const CmdNode* tree) : tree_(tree) {}
    void SetUp() override {
        UnitRoot::SetUp();
        qelSysLogInit();
        sysLogL[SYSLOG_FILE] = 7;
        MemMgr_Shutdown();
        ASSERT_EQ(OCB_Init(nullptr), 0);
        CLI_DB_SetRootNode(tree_);
    }
    void TearDown() override {
        CLI_DB_SetRootNode(nullptr);
        UnitRoot::TearDown();
    }

private:
    const CmdNode* tree_;
};

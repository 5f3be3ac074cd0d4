// A script session on the system's command tree whose output the test reads
// and whose questions it answers: lines run as the replay runs them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "system/sysinfo.h"

class Term {
public:
    // With `input` the session reads answers from answer(); without, it has
    // no input at all (as the replay's session).
    explicit Term(bool input = true) {
        current_ = this;
        qelSysHostnameSet("epon", 4);
        MemMgr_Shutdown();
        EXPECT_EQ(OCB_Init(nullptr), 0);
        CLI_DB_SetRootNode(nullptr);
        CliSessionSetup setup{};
        setup.send = [](CliSession*, const char* bytes, int length) {
            current_->out_.append(bytes, std::size_t(length));
            return 0;
        };
        if (input)
            setup.recv = [](CliSession*, unsigned char* key) {
                std::string& keys = current_->keys_;
                if (keys.empty()) return int(CLI_ERR_CLOSED);
                *key = static_cast<unsigned char>(keys[0]);
                keys.erase(0, 1);
                return 0;
            };
        setup.type = CLI_SESSION_SCRIPT;
        setup.name = "Script";
        setup.idleTimeout = 600;
        EXPECT_EQ(CLI_DB_SessionSetup(setup, &s), 0);
        s->access = 15;
        std::strcpy(s->state->userName, "script");
        s->state->flags |= SF_ENTER_MODES;
        // Lines are compared whole: no wrapping, no paging.
        CLI_EXT_SetWidth(s, 1000);
        CLI_EXT_SetHeight(s, 30000);
        CLI_EXT_OutputReset(s);
    }
    ~Term() {
        CLI_DB_SessionTeardown(s);
        current_ = nullptr;
    }
    // Runs one line; what it printed, or the engine's error report.
    std::string run(const std::string& line) {
        out_.clear();
        if (int rc = CLI_DB_ExecuteCommand(s, line.c_str()))
            CLI_DB_ReportError(s, rc);
        return take();
    }
    // Keys the next question reads.
    void answer(const std::string& keys) { keys_ += keys; }
    std::string take() {
        std::string o;
        o.swap(out_);
        CLI_EXT_OutputReset(s);
        return o;
    }

    CliSession* s = nullptr;

private:
    static inline Term* current_ = nullptr;
    std::string out_, keys_;
};

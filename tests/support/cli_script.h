// Lines typed at the root of a script session of the command tree, and what it wrote back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"

namespace cli_script_detail {
inline std::string keys, out;
inline std::size_t next = 0;
inline int send_keys(CliSession*, const char* bytes, int length) {
    out.append(bytes, static_cast<std::size_t>(length));
    return 0;
}
inline int recv_key(CliSession*, unsigned char* key) {
    if (next == keys.size()) return CLI_ERR_CLOSED;
    *key = static_cast<unsigned char>(keys[next++]);
    return 0;
}
}  // namespace cli_script_detail

// Types the lines (CR-separated) as an administrator; the session's output.
inline std::string cli_script(const std::string& lines) {
    namespace d = cli_script_detail;
    d::keys = lines + "\r";
    d::next = 0;
    d::out.clear();
    MemMgr_Shutdown();
    EXPECT_EQ(OCB_Init(nullptr), 0);
    CLI_DB_SetRootNode(nullptr);
    CliSessionSetup setup{};
    setup.send = d::send_keys;
    setup.recv = d::recv_key;
    setup.type = CLI_SESSION_SCRIPT;
    setup.name = "Script";
    setup.idleTimeout = 600;
    CliSession* s = nullptr;
    EXPECT_EQ(CLI_DB_SessionSetup(setup, &s), 0);
    if (!s) return "";
    s->access = 0x1;
    std::strcpy(s->state->userName, "script");
    s->state->flags |= SF_ENTER_MODES;
    s->state->flags &= ~SF_REEDIT;
    CLI_EXT_SetHeight(s, 30000);
    CLI_TASK_LineEval(s);
    CLI_DB_SessionTeardown(s);
    return d::out;
}

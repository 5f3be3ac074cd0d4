// The command tree's records and the handler contract of its global, mode
// entry and exit handlers, run through the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/sysinfo.h"
#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/tree/cli_tree.h"

namespace {

std::string gOut;
int sendFn(CliSession*, const char* bytes, int length) {
    gOut.append(bytes, static_cast<std::size_t>(length));
    return 0;
}

const CmdNode* child(const CmdNode* n, const char* kw) {
    for (int i = 0; i < n->childCount; ++i)
        if (std::strcmp(n->children[i].keyword, kw) == 0) return &n->children[i];
    return nullptr;
}

// Every node under `n`, with the parameter ids its path offers.
void walk(const CmdNode* n, std::vector<std::uint32_t> ids,
          const std::function<void(const CmdNode*, const std::vector<std::uint32_t>&)>& f) {
    for (int i = 0; i < n->paramCount; ++i) ids.push_back(n->params[i].id);
    f(n, ids);
    for (int i = 0; i < n->childCount; ++i) walk(&n->children[i], ids, f);
}

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        qelSysHostnameSet("epon", 4);
        MemMgr_Shutdown();
        ASSERT_EQ(OCB_Init(nullptr), 0);
        CLI_DB_SetRootNode(nullptr);
        CliSessionSetup setup{};
        setup.send = sendFn;
        setup.type = CLI_SESSION_TELNET;
        setup.name = "telnet";
        setup.idleTimeout = 600;
        ASSERT_EQ(CLI_DB_SessionSetup(setup, &s), 0);
        std::strcpy(s->state->userName, "tester");
        gOut.clear();
    }
    void TearDown() override { CLI_DB_SessionTeardown(s); }
    int run(const std::string& line) {
        CLI_DB_SetCommand(s, line.c_str(), static_cast<int>(line.size()));
        return CLI_DB_Process_CLI(s);
    }
    std::string prompt() { return std::string(s->state->prompt) + s->state->promptTail; }
    CliSession* s = nullptr;
};

}  // namespace

TEST(TreeRecords, GlobalsModesAndHandlerParameters) {
    const CmdNode* root = &mRootCmdNode;
    EXPECT_EQ(root->keyword, nullptr);
    EXPECT_EQ(root->handlerCount, 0);
    for (const char* g : {"broadcast", "clear", "history", "logout", "ping", "who"}) {
        const CmdNode* n = child(root, g);
        ASSERT_NE(n, nullptr) << g;
        EXPECT_EQ(n->flags, CMD_GLOBAL) << g;
        EXPECT_EQ(n->handlerCount, 1) << g;
    }
    EXPECT_EQ(child(root, "tree")->flags, 0xCu);
    EXPECT_EQ(child(root, "who")->access, 0x1u);
    const CmdNode* olt = child(root, "olt");
    ASSERT_NE(olt, nullptr);
    EXPECT_EQ(olt->keyword, cliKwOlt);  // the mode table compares by identity
    EXPECT_EQ(olt->flags, CMD_MODE);
    EXPECT_EQ(olt->access, 0x1u);
    EXPECT_EQ(child(olt, "exit")->handlers[0].handler, olt_exit);
    // Every parameter a handler names is offered on its path.
    walk(root, {}, [](const CmdNode* n, const std::vector<std::uint32_t>& ids) {
        for (int h = 0; h < n->handlerCount; ++h)
            for (std::uint32_t p = 0; p < n->handlers[h].paramCount; ++p)
                EXPECT_NE(std::find(ids.begin(), ids.end(), n->handlers[h].params[p].id), ids.end())
                    << (n->keyword ? n->keyword : "(root)");
    });
}

TEST_F(TreeTest, OltModeEntryAndExit) {
    s->access = 0x1;
    EXPECT_EQ(run("olt 2"), 0);
    EXPECT_EQ(prompt(), "epon(olt-2)# ");
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(s));
    EXPECT_EQ(md[1], 1);
    EXPECT_EQ(md[2], 2);
    // Globals are offered inside the mode.
    EXPECT_EQ(run("clear"), 0);
    EXPECT_EQ(gOut.find("\033[2J") != std::string::npos, true);
    EXPECT_EQ(run("exit"), 0);
    EXPECT_EQ(prompt(), "epon# ");
    EXPECT_NE(run("olt 5"), 0);
    EXPECT_NE(run("exit"), 0);  // the root has no exit
    EXPECT_EQ(prompt(), "epon# ");
}

TEST_F(TreeTest, AccessWordsOfTheTree) {
    s->access = 0x0;
    EXPECT_NE(run("olt 1"), 0);
    EXPECT_NE(run("who"), 0);
    EXPECT_EQ(run("history"), 0);
    EXPECT_EQ(run("logout"), CLI_LOGOUT);
    s->access = 0x1;
    EXPECT_EQ(run("who"), 0);
    EXPECT_NE(gOut.find("Access-Type  User-Name"), std::string::npos);
}

TEST_F(TreeTest, TreeListsTheCommandsOfTheMode) {
    s->access = 0x1;
    ASSERT_EQ(run("olt 1"), 0);
    gOut.clear();
    EXPECT_EQ(run("tree"), 0);
    EXPECT_NE(gOut.find("exit"), std::string::npos) << gOut;
    EXPECT_EQ(gOut.find("broadcast"), std::string::npos) << gOut;
}

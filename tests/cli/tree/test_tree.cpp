// The command tree's records and the handler contract of its global, mode
// entry and exit handlers, run through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/tree/cli_tree.h"
#include "system/sysinfo.h"

namespace {

// Collects every byte the session sends, so tests can search the output of the commands they run.
std::string gOut;
int send_fn(CliSession*, const char* bytes, int length) {
    gOut.append(bytes, static_cast<std::size_t>(length));
    return 0;
}

// Looks only among the direct children, comparing keywords with strcmp, and returns nullptr when
// none matches.
const CmdNode* child(const CmdNode* n, const char* kw) {
    for (int i = 0; i < n->childCount; ++i)
        if (std::strcmp(n->children[i].keyword, kw) == 0) return &n->children[i];
    return nullptr;
}

// Every node under `n`, with the parameter ids its path offers.
void walk(const CmdNode* n, std::vector<std::uint32_t> ids,
          const std::function<void(const CmdNode*, const std::vector<std::uint32_t>&)>& f) {
    // ids is taken by value, so each branch's list grows only with the parameters of its own
    // ancestors. A node is visited before its children.
    for (int i = 0; i < n->paramCount; ++i) ids.push_back(n->params[i].id);
    f(n, ids);
    for (int i = 0; i < n->childCount; ++i) walk(&n->children[i], ids, f);
}

// Each test gets a fresh telnet session after the memory manager is shut down and OCB is
// initialised again. The host name "epon" gives prompts such as "epon# ".
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        qelSysHostnameSet("epon", 4);
        MemMgr_Shutdown();
        ASSERT_EQ(OCB_Init(nullptr), 0);
        CLI_DB_SetRootNode(nullptr);
        CliSessionSetup setup{};
        setup.send = send_fn;
        setup.type = CLI_SESSION_TELNET;
        setup.name = "telnet";
        setup.idleTimeout = 600;
        ASSERT_EQ(CLI_DB_SessionSetup(setup, &s), 0);
        std::strcpy(s->state->userName, "tester");
        gOut.clear();
    }
    void TearDown() override { CLI_DB_SessionTeardown(s); }
    // Passes the line with its explicit length and returns the engine's code for it: 0, CLI_LOGOUT
    // or an error.
    int run(const std::string& line) {
        CLI_DB_SetCommand(s, line.c_str(), static_cast<int>(line.size()));
        return CLI_DB_Process_CLI(s);
    }
    // The prompt and its tail joined, as in "epon(olt-2)# ".
    std::string prompt() { return std::string(s->state->prompt) + s->state->promptTail; }
    CliSession* s = nullptr;
};

}  // namespace

// The root has no keyword and no handler. Each of the six globals must be flagged exactly
// CMD_GLOBAL and have one handler.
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
    // The pointers are compared, not the texts, so the node must use the cliKwOlt object itself.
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

// What holds for every node of the tree, whatever mode file wrote it.
TEST(TreeRecords, InvariantsOfTheWholeTree) {
    // An access word is valid only if it appears in kCliTreeAccessWords.
    auto accessValid = [](std::uint32_t word) {
        return std::find(std::begin(kCliTreeAccessWords), std::end(kCliTreeAccessWords), word) !=
               std::end(kCliTreeAccessWords);
    };
    int nodes = 0;
    walk(&mRootCmdNode, {}, [&](const CmdNode* n, const std::vector<std::uint32_t>& ids) {
        ++nodes;
        std::string where = n->keyword ? n->keyword : "(root)";
        EXPECT_TRUE(accessValid(n->access)) << where;
        // No node may carry more than one handler.
        EXPECT_LE(n->handlerCount, 1) << where;
        if (n->flags & CMD_MODE) {
            EXPECT_EQ(n->handlerCount, 1) << where << ": a mode node enters by its handler";
            // The engine knows a mode by the identity of its keyword text.
            const char* modes[] = {cliKwAcl,   cliKwBtv,    cliKwOlt,
                                   cliKwOnu,   cliKwLink,   cliKwPots,
                                   cliKwUni,   cliKwSwport, cliKwOnuTemplateUser,
                                   cliKwTrunk, cliKwVlan,   cliKwMulticastVlan};
            EXPECT_NE(std::find(std::begin(modes), std::end(modes), n->keyword), std::end(modes))
                << where << ": a mode keyword is one of the engine's cliKw texts";
        }
        if (n->flags & CMD_PATH) {
            // CMD_PATH appears only together with CMD_GLOBAL.
            EXPECT_TRUE(n->flags & CMD_GLOBAL) << where;
        }
        // Parameter ids are positions on the path: no two alike.
        std::vector<std::uint32_t> sorted = ids;
        // Sorting puts equal ids next to each other, so adjacent_find finds any repeat: {2,1,2}
        // sorts to {1,2,2} and fails.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << where;
        for (int i = 0; i < n->childCount; ++i) {
            const CmdNode& c = n->children[i];
            ASSERT_NE(c.keyword, nullptr) << where;
            // Children of the root may be global; at any deeper level they must not be.
            if (n != &mRootCmdNode) {
                EXPECT_FALSE(c.flags & CMD_GLOBAL)
                    << c.keyword << ": only the root's children are global";
            }
            // Each child is compared with every earlier sibling, so a repeated keyword at any
            // position is caught.
            for (int j = 0; j < i; ++j)
                EXPECT_STRNE(n->children[j].keyword, c.keyword) << "siblings under " << where;
        }
        for (int i = 0; i < n->paramCount; ++i) {
            const ParamNode& p = n->params[i];
            if (p.flags & PARAM_POSITIONAL) {
                EXPECT_NE(p.info, nullptr) << where << " <" << p.name << ">";
            }
            // A positional parameter must have info. A parameter without info skips the type,
            // access and enumeration checks.
            if (!p.info) continue;
            EXPECT_EQ(p.info->type, p.type) << where << " <" << p.name << ">";
            EXPECT_EQ(p.info->access, 0u) << where << " <" << p.name << ">";
            if (p.type == DT_ENUM) {
                ASSERT_NE(p.info->enumeration, nullptr) << where << " <" << p.name << ">";
                ASSERT_NE(p.info->constraint, nullptr) << where << " <" << p.name << ">";
                // The enumeration count is read from the number after "N=" in the constraint text.
                // "N=3" gives 3, and entries 0 to 2 must then all have names.
                int count = std::atoi(std::strstr(p.info->constraint, "N=") + 2);
                for (int k = 0; k < count; ++k)
                    EXPECT_NE(p.info->enumeration[k].name, nullptr) << where;
            }
        }
        // Every parameter a handler fetches is offered on its path.
        for (int h = 0; h < n->handlerCount; ++h) {
            EXPECT_EQ(n->handlers[h].flags, 0u) << where;
            ASSERT_NE(n->handlers[h].handler, nullptr) << where;
            for (std::uint32_t k = 0; k < n->handlers[h].paramCount; ++k)
                EXPECT_NE(std::find(ids.begin(), ids.end(), n->handlers[h].params[k].id), ids.end())
                    << where;
        }
    });
    // A lower bound, so an empty or cut tree cannot pass the checks above by having nothing to
    // check.
    EXPECT_GT(nodes, 10);
}

TEST_F(TreeTest, OltModeEntryAndExit) {
    s->access = 0x1;
    // Entering the mode changes the prompt and writes 1 and 2 into bytes 1 and 2 of the session's
    // custom data, as checked next.
    EXPECT_EQ(run("olt 2"), 0);
    EXPECT_EQ(prompt(), "epon(olt-2)# ");
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(s));
    EXPECT_EQ(md[1], 1);
    EXPECT_EQ(md[2], 2);
    // Globals are offered inside the mode.
    EXPECT_EQ(run("clear"), 0);
    // clear sends the ANSI erase-screen sequence ESC [2J.
    EXPECT_EQ(gOut.find("\033[2J") != std::string::npos, true);
    EXPECT_EQ(run("exit"), 0);
    EXPECT_EQ(prompt(), "epon# ");
    // "olt 5" is refused, and so is "exit" at the root; the prompt stays at the root's.
    EXPECT_NE(run("olt 5"), 0);
    EXPECT_NE(run("exit"), 0);  // the root has no exit
    EXPECT_EQ(prompt(), "epon# ");
}

TEST_F(TreeTest, AccessWordsOfTheTree) {
    // With access 0, only history and logout still run. logout answers CLI_LOGOUT rather than 0,
    // while who needs 0x1.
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
    // Inside the OLT mode, tree lists the mode's own exit but not the global broadcast.
    EXPECT_EQ(run("tree"), 0);
    EXPECT_NE(gOut.find("exit"), std::string::npos) << gOut;
    EXPECT_EQ(gOut.find("broadcast"), std::string::npos) << gOut;
}

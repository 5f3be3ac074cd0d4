// The executor, modes and prompts, error reports and session records.
#include <cstring>
#include <memory>

#include "harness.h"

namespace {

using fixture::record;

TEST_F(EngineTest, ScriptSessionEntersAndLeavesModes) {
    Terminal script(CLI_SESSION_SCRIPT, false);
    // With the access field cleared first, setting level 15 returns the new level itself rather
    // than 0, which is what the ASSERT checks.
    script.s->access = 0;
    ASSERT_EQ(CLI_UTIL_SetAccessLevel(script.s, 15), 15);
    // Each step runs one line in the script session, then compares both the return code and the
    // rebuilt prompt. The table therefore traces the mode stack: it descends three levels, "exit"
    // pops one, "link 4" pushes a sibling, and "end" clears every mode at once.
    struct Step {
        const char* line;
        int rc;
        const char* prompt;
    } steps[] = {
        {"olt 2", 0, "epon(olt-2)# "},
        {"onu 7", 0, "epon(olt-2/onu-7)# "},
        {"uni 3", 0, "epon(olt-2/onu-7/uni-3)# "},
        {"exit", 0, "epon(olt-2/onu-7)# "},
        {"link 4", 0, "epon(olt-2/onu-7/link-4)# "},
        {"end", 0, "epon# "},
        {"olt 1", 0, "epon(olt-1)# "},
        {"onu 64", 0, "epon(olt-1/onu-64)# "},
        {"uni 25", CLI_ERR_INVALID_PARAM, "epon(olt-1/onu-64)# "},  // a failed line leaves the mode alone
    };
    // The line text is streamed into each failure message so a broken step can be identified
    // without a step index.
    for (const auto& st : steps) {
        EXPECT_EQ(CLI_DB_ExecuteCommand(script.s, st.line), st.rc) << st.line;
        EXPECT_EQ(script.prompt(), st.prompt) << st.line;
    }
    // A question in a script session is answered at once as "not y".
    ASSERT_EQ(CLI_DB_ExecuteCommand(script.s, "uni 5"), 0);
    // The question writes to stderr in a script session, so stderr is captured and discarded to
    // keep the test output quiet.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CLI_DB_ExecuteCommand(script.s, "ask"), 0);
    testing::internal::GetCapturedStderr();
    // The handler saw a negative answer. The recorded answer text is empty and the read result is
    // CLI_ENTER, as if Enter had been pressed on an empty line.
    EXPECT_EQ(record().calls.back(), "ask:no");
    EXPECT_EQ(record().answer, "");
    EXPECT_EQ(record().answerResult, CLI_ENTER);
    EXPECT_EQ(CLI_DB_ExecuteCommand(script.s, "end"), 0);
    // After "end" the depth is 0 and the mode node is the fixture's root, which is the starting
    // state of a fresh session.
    EXPECT_EQ(script.s->state->modeDepth, 0);
    EXPECT_EQ(script.s->state->modeNode, fixture::root());
}

// The handler of a mode command runs before the mode is entered, and "exit" clears the level it
// leaves.
TEST_F(EngineTest, ModeEntryRunsHandlerFirstAndExitDropsValues) {
    Terminal t;
    ASSERT_EQ(t.run("olt 2"), 0);
    // Only the "olt" handler ran, so entering the mode itself records no further call.
    EXPECT_EQ(record().calls, std::vector<std::string>{"olt"});
    EXPECT_EQ(cliEnvCurMode(t.s), CLI_MODE_OLT);
    ASSERT_EQ(t.run("show-pon"), 0);
    // "show-pon" takes its PON value from the mode line "olt 2", not from its own words.
    EXPECT_EQ(record().pon, "2");
    ASSERT_EQ(t.run("exit"), 0);
    EXPECT_EQ(t.prompt(), "epon# ");
    // The walk counts the levels left after "exit". Exactly one remains, and it holds no node, no
    // values and depth 0.
    int levels = 0;
    for (CmdLevel* l = t.s->state->levels; l; l = l->next, ++levels) {
        EXPECT_EQ(l->node, nullptr);
        EXPECT_EQ(l->valueCount, 0);
        EXPECT_EQ(l->depth, 0);
    }
    EXPECT_EQ(levels, 1);
    // A mode command whose handler fails enters nothing.
    EXPECT_EQ(t.run("acl 11500"), CLI_NO_RESULT);
    // The failed "acl 11500" leaves both the prompt and the mode depth at the root.
    EXPECT_EQ(t.prompt(), "epon# ");
    EXPECT_EQ(t.s->state->modeDepth, 0);
}

TEST_F(EngineTest, ExitAllFromThreeModes) {
    Terminal t;
    // Three nested modes are entered, so "end" has to unwind a depth of 3 in one step.
    for (const char* line : {"olt 1", "onu 2", "uni 3"}) ASSERT_EQ(t.run(line), 0) << line;
    EXPECT_EQ(t.s->state->modeDepth, 3);
    EXPECT_EQ(t.run("end"), 0);
    EXPECT_EQ(t.s->state->modeDepth, 0);
    EXPECT_EQ(t.prompt(), "epon# ");
    EXPECT_EQ(cliEnvCurMode(t.s), CLI_MODE_ROOT);
}

TEST_F(EngineTest, PromptsOfEveryMode) {
    // Modes entered through the tree, parent modes included.
    struct Entry {
        // The lines are run in order on a fresh Terminal. An empty list checks the prompt a new
        // session starts with.
        std::vector<const char*> lines;
        const char* prompt;
        int mode;
    } entries[] = {
        {{}, "epon# ", CLI_MODE_ROOT},
        {{"acl 1"}, "epon(acl-basic-1)# ", CLI_MODE_ACL},
        {{"acl 2000"}, "epon(acl-basic-2000)# ", CLI_MODE_ACL},
        {{"acl 2001"}, "epon(acl-adv-2001)# ", CLI_MODE_ACL},
        {{"acl 8000"}, "epon(acl-link-8000)# ", CLI_MODE_ACL},
        {{"acl 10000"}, "epon(acl-user-10000)# ", CLI_MODE_ACL},
        {{"acl 10001"}, "epon# ", CLI_MODE_ACL},
        {{"olt 1", "acl 5"}, "epon(config-acl-basic-5)# ", CLI_MODE_ACL},
        {{"olt 4"}, "epon(olt-4)# ", CLI_MODE_OLT},
        {{"olt 4", "onu 9"}, "epon(olt-4/onu-9)# ", CLI_MODE_ONU},
        {{"olt 4", "onu 9", "link 2"}, "epon(olt-4/onu-9/link-2)# ", CLI_MODE_LINK},
        {{"olt 4", "onu 9", "uni 24"}, "epon(olt-4/onu-9/uni-24)# ", CLI_MODE_UNI},
        {{"swport 3"}, "epon(GE-3)# ", CLI_MODE_SWPORT},
        {{"system onu-template-config-user 256"}, "epon(onu-template-256)# ", CLI_MODE_TEMPLATE},
        {{"trunk 2"}, "epon(trunk-2)# ", CLI_MODE_TRUNK},
        {{"vlan 100"}, "epon(vlan-100)# ", CLI_MODE_VLAN},
        {{"olt 1", "vlan 4094"}, "epon(config-vlan-4094)# ", CLI_MODE_VLAN},
    };
    // Each entry gets its own Terminal, so no mode entered by an earlier entry carries over.
    for (const auto& e : entries) {
        Terminal t;
        for (const char* line : e.lines) ASSERT_EQ(t.run(line), 0) << line;
        EXPECT_EQ(t.prompt(), e.prompt);
        // The first byte of the environment's custom data holds the current mode number.
        EXPECT_EQ(static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(t.s))[0], e.mode) << e.prompt;
    }
    // Modes no command of the tree enters: their nodes put in place directly.
    struct Direct {
        // The mode is chosen by the keyword pointer, not its text: the plain "enable" literal gets
        // no mode prompt, unlike cliKwEnable. The six data bytes are copied into the custom data,
        // from which the prompt takes its numbers.
        const char* keyword;
        std::uint8_t data[6];
        const char* prompt;
    } direct[] = {
        {cliKwEnable, {}, "epon# "},
        {cliKwTerminal, {}, "epon(config)# "},
        {cliKwDiagnose, {}, "epon(diagnose)% "},
        {cliKwManufacture, {}, "epon(manufacture)@ "},
        {cliKwBtv, {}, "epon(btv)# "},
        {cliKwGigabitEthernet, {0, 1, 0, 0, 5, 0}, "epon(config-if-ge-1/5)# "},
        {cliKwPon, {0, 1, 3, 0, 0, 0}, "epon(config-if-pon-1/3)# "},
        {cliKwOnu, {0, 1, 3, 12, 0, 0}, "epon(config-if-onu-1/3:12)# "},
        {cliKwPots, {0, 1, 2, 3, 1, 0}, "epon(olt-2/onu-3/pots-1)# "},
        {cliKwMulticastVlan, {0, 0, 0, 0, 0x01, 0x2C}, "epon(multicast-vlan-300)# "},
        {"enable", {}, "epon# "},  // same text, another object: no mode
    };
    for (const auto& d : direct) {
        Terminal t;
        // A stack node of kind CMD_MODE is built for each keyword and set as the mode node
        // directly, with no command run to enter it.
        CmdNode node{d.keyword, nullptr, nullptr, CMD_MODE, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr};
        t.s->state->modeNode = &node;
        // As worked examples, {0,1,3,12,0,0} gives "1/3:12" from bytes 1 to 3, and bytes 4 and 5
        // of {…,0x01,0x2C} read together as 0x012C = 300.
        std::memcpy(ENVIRONMENT_GetPointerToCustomData(t.s), d.data, 6);
        // The rebuild flag is set so that CLI_UTIL_UpdatePrompt recomputes the prompt instead of
        // keeping the cached one.
        t.s->state->flags |= SF_REBUILD_PROMPT;
        CLI_UTIL_UpdatePrompt(t.s);
        EXPECT_EQ(t.prompt(), d.prompt) << d.keyword;
        // The stored prompt length has to match the text exactly, e.g. 24 for
        // "epon(config-if-ge-1/5)# ".
        EXPECT_EQ(t.s->state->promptLength, static_cast<int>(std::strlen(d.prompt)));
        // The local node dies at the end of the iteration, so the mode node is pointed back at the
        // root before the Terminal is destroyed.
        t.s->state->modeNode = fixture::root();
    }
}

TEST_F(EngineTest, ValueMarksInPrompt) {
    Terminal t;
    char out[64] = "untouched";
    // Without a complete mark the call returns CLI_VALUEMARK_NONE and leaves the output buffer
    // untouched.
    EXPECT_EQ(CLI_ReplaceMarkData(t.s, "a$b%c#", out, sizeof out), CLI_VALUEMARK_NONE);
    EXPECT_STREQ(out, "untouched");
    // The mark "$%site#$" is replaced by nothing here, so "ho" + "st$" gives "host$". The trailing
    // lone "$" stays as text.
    EXPECT_EQ(CLI_ReplaceMarkData(t.s, "ho$%site#$st$", out, sizeof out), 0);
    EXPECT_STREQ(out, "host$");
    EXPECT_EQ(CLI_ReplaceMarkData(t.s, nullptr, out, sizeof out), CLI_NO_RESULT);
    std::strcpy(t.s->state->prompt, "ep$%name#$on");
    // Marking a prompt that contains a value mark sets SF_VALUEMARK_PROMPT. The length counts the
    // resolved "epon# " (6), not the raw text.
    CLI_UTIL_MarkPrompt(t.s, 0);
    EXPECT_TRUE(t.s->state->flags & SF_VALUEMARK_PROMPT);
    EXPECT_EQ(t.s->state->promptLength, 6);
    t.take();
    CLI_TASK_PrintPrompt(t.s);
    EXPECT_EQ(t.take(), "epon# ");
}

TEST_F(EngineTest, ErrorReportForms) {
    Terminal t;
    // The prompt is printed and drained first, so the caret offsets below count from its 6
    // columns.
    CLI_TASK_PrintPrompt(t.s);
    t.take();
    // Caret form.
    EXPECT_EQ(t.run("xyz"), CLI_ERR_BAD_COMMAND);
    // Six prompt columns plus error column 3 for "xyz" put the caret behind the word, after 9
    // spaces.
    EXPECT_EQ(t.take(), std::string(9, ' ') + "^\r\nError: Bad command\r\n");
    // Re-edit form: the line comes back with the cursor behind the value.
    EXPECT_EQ(t.run("set level 9 enable"), CLI_ERR_RANGE);
    // The line "set level 9 enable" is 18 characters and the cursor is at 11, so "\033[7D" moves
    // it back 7 to sit just behind "9".
    EXPECT_EQ(t.take(), "\r\nError: Out of range. Valid range is: 1 - 4\r\n\r\nepon# set level 9 enable\033[7D");
    EXPECT_TRUE(t.s->state->flags & SF_KEEP_LINE);
    EXPECT_EQ(t.s->state->cursor, 11);
    // SF_KEEP_LINE is cleared by hand after each re-edit report; otherwise the kept line would
    // carry into the next run.
    t.s->state->flags &= ~SF_KEEP_LINE;
    // A row with flag 3 shows no detail; a handler's -102 shows its text.
    EXPECT_EQ(t.run("olt 9"), CLI_ERR_INVALID_PARAM);
    EXPECT_EQ(t.take(), "\r\nError: Invalid parameter. \r\n\r\nepon# olt 9");
    t.s->state->flags &= ~SF_KEEP_LINE;
    EXPECT_EQ(t.run("notfound"), CLI_ERR_NOT_FOUND);
    EXPECT_EQ(t.take(), "Error: Not found: \r\n");
    EXPECT_EQ(t.run("fail"), CLI_NO_RESULT);
    EXPECT_EQ(t.take(), "Error: Bad command\r\n");
    // Without the re-edit flag every row takes the caret form.
    t.s->state->flags &= ~SF_REEDIT;
    EXPECT_EQ(t.run("tr"), CLI_ERR_AMBIG_COMMAND);
    // "tr" ends at column 2, so the caret follows 6 + 2 = 8 spaces.
    EXPECT_EQ(t.take(), std::string(8, ' ') + "^\r\nError: Ambiguous command\r\n");
    const char* text = nullptr;
    // CLI_ERR_SILENT maps to no text, and an unknown code also returns 0. The count pins the size
    // of the error table.
    EXPECT_EQ(CLI_TASK_EvalError(CLI_ERR_SILENT, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(CLI_TASK_EvalError(12345, &text), 0);
    EXPECT_EQ(gErrorTableCount, 34);
}

TEST_F(EngineTest, AccessLevelAndInterfaceNumbers) {
    Terminal t;
    // The value 0x102 shows that setting a level replaces only the low byte: level 15 gives 0x10F,
    // and 256 is refused with the field unchanged.
    t.s->access = 0x102;
    EXPECT_EQ(CLI_UTIL_SetAccessLevel(t.s, 256), CLI_ERR_RANGE);
    EXPECT_EQ(t.s->access, 0x102u);
    EXPECT_EQ(CLI_UTIL_SetAccessLevel(t.s, 15), 15);
    EXPECT_EQ(t.s->access, 0x10Fu);
    struct Case {
        const char* text;
        int kind;
        int rc;
        std::uint8_t a, b, c;
    } cases[] = {
        {"1/3:64", 2, 0, 1, 3, 64}, {"1/5:1", 2, 1, 0, 0, 0}, {"2/1:1", 2, 1, 0, 0, 0},
        {"1/4", 0, 0, 1, 4, 0},     {"1/4/1", 0, 1, 0, 0, 0}, {"1/3:65", 2, 1, 0, 0, 0},
        {"1/3", 2, 1, 0, 0, 0},     {"1/x", 0, 1, 0, 0, 0},   {"1/0004", 0, 0, 1, 4, 0},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::strcpy(buf, c.text);
        std::uint8_t out[3] = {};
        EXPECT_EQ(str2IfNum(buf, out, c.kind), c.rc) << c.text;
        // The outputs are compared only for accepted texts, since a refused text makes no promise
        // about them.
        if (c.rc == 0) {
            EXPECT_EQ(out[0], c.a);
            EXPECT_EQ(out[1], c.b);
            EXPECT_EQ(out[2], c.c);
        }
    }
}

TEST_F(EngineTest, EnvironmentLifeAndPool) {
    // The memory baseline is taken before any Terminal exists, so the check after the block
    // catches any record that is not freed.
    std::uint32_t base = MemMgr_GetMemoryUsage();
    {
        Terminal t;
        CliSession* same = t.s;
        // Creating into an existing session returns 0 and leaves the pointer as it was.
        EXPECT_EQ(CLI_DB_EnvironmentCreate(&same, nullptr), 0);
        EXPECT_EQ(same, t.s);
        // Continuation levels share their parse record; destroying the
        // session after such a line frees each record once.
        ASSERT_EQ(t.run("system onu-template-config-user 3"), 0);
        ASSERT_EQ(t.run("exit"), 0);
        ASSERT_EQ(t.run("description clear"), 0);
        EXPECT_GT(MemMgr_GetMemoryUsage(), base);
    }
    // Once the Terminal is gone, usage is back to the baseline, which means every record was freed
    // exactly once.
    EXPECT_EQ(MemMgr_GetMemoryUsage(), base);
    CliSession* none = nullptr;
    // A null out-pointer is reported as a missing argument, and destroying a null session as
    // empty.
    EXPECT_EQ(CLI_DB_EnvironmentCreate(nullptr, nullptr), CLI_ERR_MISSING_ARG);
    EXPECT_EQ(ENVIRONMENT_Destruct(&none), CLI_ERR_EMPTY);
}

TEST_F(EngineTest, PoolKeepsRoomForOneScriptSession) {
    std::vector<CliSession*> interactive;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Setup is tried up to 20 times and stops at the first refusal. The console and telnet banners
    // are captured so they do not mix into the test output.
    for (int i = 0; i < 20; ++i) {
        CliSessionSetup setup{};
        setup.send = DB_ExecuteWrite;
        setup.type = CLI_SESSION_TELNET;
        CliSession* s = nullptr;
        if (CLI_DB_SessionSetup(setup, &s) != 0) break;
        interactive.push_back(s);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The console and five telnet sessions fit beside the reserve.
    EXPECT_GE(interactive.size(), 6u);
    EXPECT_LT(interactive.size(), 20u);
    // Even with the interactive slots used up, a script session is still created and can walk the
    // modes.
    Terminal script(CLI_SESSION_SCRIPT, false);
    ASSERT_NE(script.s, nullptr);
    for (const char* line : {"olt 1", "onu 2", "uni 3", "end"})
        EXPECT_EQ(CLI_DB_ExecuteCommand(script.s, line), 0) << line;
    // Each interactive session is torn down so the pool is empty for the next test.
    for (CliSession* s : interactive) CLI_DB_SessionTeardown(s);
}

TEST_F(EngineTest, SerialisedHandlersUseTaskSlots) {
    ASSERT_EQ(CLI_DB_InitTasks(), 0);
    static int runs;
    runs = 0;
    // The handler is a captureless lambda so that it converts to a plain function pointer for the
    // constexpr entry. For the same reason the counter it bumps has to be static.
    static constexpr HandlerEntry entry{0, [](CliSession*, CmdLevel*, void*, int) { return ++runs; }, 0, nullptr};
    static constexpr CmdNode node{"serial", nullptr, nullptr, CMD_SERIAL, nullptr, 0, 0, nullptr, 0, nullptr, 1, &entry};
    Terminal t;
    // Setting executingNode to the serial node makes the queued handler run as that node's work.
    t.s->state->executingNode = &node;
    // The queue call returns the handler's own result, which here is the running count 1 and then
    // 2.
    EXPECT_EQ(CLI_DB_QueueHandler(t.s, &entry, 0, 0), 1);
    EXPECT_EQ(CLI_DB_QueueHandler(t.s, &entry, 0, 0), 2);
}

}  // namespace

#include <atomic>
#include <thread>

namespace {

TEST_F(EngineTest, TeardownWaitsForWritersHoldingTheSessionLock) {
    static std::atomic<int> written;
    written = 0;
    CliSessionSetup setup{};
    setup.type = CLI_SESSION_TELNET;
    // A captureless send callback adds each written length to a static atomic, which the closer
    // thread and the test thread both see.
    setup.send = [](CliSession*, const char*, int length) {
        written += length;
        return 0;
    };
    CliSession* s = nullptr;
    ASSERT_EQ(CLI_DB_SessionSetup(setup, &s), 0);
    std::atomic<bool> done{false};
    CLI_SESSION_Lock();
    // With the session lock held by the test, teardown on the closer thread blocks until the lock
    // is released.
    std::thread closer([&] {
        CLI_DB_SessionTeardown(s);
        done = true;
    });
    // A 20 ms sleep gives the closer thread time to reach the lock before the test checks that it
    // has not finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(CLI_EXT_PutStrLine(s, "log line"), 0);  // still safe to write
    // The 8 characters of "log line" plus the 2 of "\r\n" make 10 bytes sent.
    EXPECT_EQ(written.load(), 10);
    // Releasing the lock lets the blocked teardown finish, and join waits for it.
    CLI_SESSION_Unlock();
    closer.join();
    EXPECT_TRUE(done.load());
}

}  // namespace

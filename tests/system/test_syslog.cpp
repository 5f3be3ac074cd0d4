// GCC 12 warns of an uninitialised member inside std::regex's compiler when
// it optimises; the warning is the library's own.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/unit_root.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

struct Sink {
    std::vector<std::string> lines;
    static void write(void* ctx, const char* line) { static_cast<Sink*>(ctx)->lines.push_back(line); }
};

struct SysLog : UnitRoot {
    Sink console, telnet;
    int hc = -1, ht = -1;
    void SetUp() override {
        UnitRoot::SetUp();
        sysCfg = SysCfg{};
        qelSysLogInit();
        hc = qelSysLogSessionRegister(SysLogSessionKind::Console, &Sink::write, &console);
        ht = qelSysLogSessionRegister(SysLogSessionKind::Telnet, &Sink::write, &telnet);
        ASSERT_GE(hc, 0);
        ASSERT_GE(ht, 0);
    }
    void TearDown() override {
        qelSysLogSessionUnregister(hc);
        qelSysLogSessionUnregister(ht);
        UnitRoot::TearDown();
    }
};

TEST_F(SysLog, LineFormat) {
    qelSysConsoleAdminSet(1);
    qelSyslog(3, "(%s) hello %d\r\n", "fn", 42);
    std::string file = read("/mnt/log.txt");
    std::regex form(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d  \[\d+\] \(fn\) hello 42\r\n)");
    EXPECT_TRUE(std::regex_match(file, form)) << file;
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], file);
}

TEST_F(SysLog, RoutingByLevel) {
    struct Case {
        int level;
        std::uint8_t consoleFlag;
        bool file, console, telnet;
    };
    const Case cases[] = {
        {7, 1, false, false, false}, // debugging goes nowhere with the defaults
        {6, 1, true, true, false},
        {3, 1, true, true, true},
        {0, 1, true, true, true},
        {3, 0, true, false, false}, // before the CLI starts: the file only
    };
    for (const auto& c : cases) {
        console.lines.clear();
        telnet.lines.clear();
        ::unlink(host_path("/mnt/log.txt").c_str());
        qelSysConsoleAdminSet(c.consoleFlag);
        qelSyslog(c.level, "x\r\n");
        SCOPED_TRACE(c.level);
        EXPECT_EQ(!read("/mnt/log.txt").empty(), c.file);
        EXPECT_EQ(console.lines.size(), c.console ? 1u : 0u);
        EXPECT_EQ(telnet.lines.size(), c.telnet ? 1u : 0u);
    }
}

TEST_F(SysLog, LevelsFollowTheTable) {
    qelSysConsoleAdminSet(1);
    sysLogL[SYSLOG_TELNET] = 7;
    sysLogL[SYSLOG_FILE] = 2;
    qelSyslog(5, "y\r\n");
    EXPECT_EQ(telnet.lines.size(), 1u);
    EXPECT_EQ(console.lines.size(), 1u);
    EXPECT_TRUE(read("/mnt/log.txt").empty());
    std::uint8_t flag = 9;
    qelSysConsoleAdminGet(&flag);
    EXPECT_EQ(flag, 1);
    qelSysConsoleAdminGet(nullptr);
}

TEST_F(SysLog, LongTextIsCutAt255AndEndsItsLine) {
    std::string text(400, 'a');
    qelSyslog(3, "%s", text.c_str());
    std::string file = read("/mnt/log.txt");
    EXPECT_EQ(file.size(), 255u);
    EXPECT_TRUE(file.ends_with("aa\r\n")) << file;
}

// Each entry is one line of the file and of the sessions, whatever its text
// ends with: the next entry never runs into it.
TEST_F(SysLog, EveryEntryEndsItsLine) {
    qelSysConsoleAdminSet(1);
    const struct {
        const char* text;
        const char* entry;
    } cases[] = {
        {"link(1-1-1-1) restore cfg error.", "link(1-1-1-1) restore cfg error.\r\n"},
        {"cut\r", "cut\r\n"},
        {"ended\n", "ended\n"},
        {"ended\r\n", "ended\r\n"},
        {"reversed\n\r", "reversed\n\r"},
        {"", "\r\n"},
    };
    std::string all;
    for (const auto& c : cases) {
        console.lines.clear();
        qelSyslog(3, "%s", c.text);
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_TRUE(console.lines[0].ends_with(std::string("] ") + c.entry)) << c.text;
        all += console.lines[0];
    }
    EXPECT_EQ(read("/mnt/log.txt"), all);
}

TEST_F(SysLog, UnregisteredSessionGetsNothing) {
    qelSysConsoleAdminSet(1);
    qelSysLogSessionUnregister(ht);
    ht = -1;
    qelSyslog(0, "z\r\n");
    EXPECT_TRUE(telnet.lines.empty());
    EXPECT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(qelSysLogSessionRegister(SysLogSessionKind::Telnet, nullptr, nullptr), -1);
}

TEST_F(SysLog, SessionWriteThatLogsDoesNotRecurse) {
    struct Loud {
        static void write(void* ctx, const char*) {
            ++*static_cast<int*>(ctx);
            qelSyslog(0, "from inside\r\n");
        }
    };
    int calls = 0;
    int h = qelSysLogSessionRegister(SysLogSessionKind::Console, &Loud::write, &calls);
    qelSysConsoleAdminSet(1);
    qelSyslog(0, "outer\r\n");
    EXPECT_EQ(calls, 1);
    qelSysLogSessionUnregister(h);
}

// The kept file is the tail of the file before trimming, from just after a
// line end, at most SYSLOG_FILE_KEEP bytes.
void expect_whole_tail(const std::string& before, const std::string& after) {
    ASSERT_FALSE(after.empty());
    EXPECT_LE(after.size(), std::size_t(SYSLOG_FILE_KEEP));
    EXPECT_GT(after.size(), std::size_t(SYSLOG_FILE_KEEP) - 256);
    ASSERT_GE(before.size(), after.size());
    EXPECT_EQ(before.compare(before.size() - after.size(), after.size(), after), 0);
    EXPECT_EQ(before[before.size() - after.size() - 1], '\n');
}

TEST_F(SysLog, FileIsTrimmedOnTheTenthAppendPastTheLimit) {
    // The file is made so that one more log line of the same form ends
    // exactly at the limit.
    qelSyslog(3, "%s\r\n", std::string(60, 'p').c_str());
    std::size_t L = read("/mnt/log.txt").size();
    std::string body;
    long target = SYSLOG_FILE_LIMIT - long(L);
    // Whole 100-byte lines, then one line of 1 to 100 bytes, for any length
    // of the log line (it holds the thread id).
    while (long(body.size()) + 100 < target) body += std::string(98, 'b') + "\r\n";
    body += std::string(std::size_t(target - long(body.size()) - 1), 'c') + "\n";
    write("/mnt/log.txt", body);

    testing::internal::CaptureStdout();
    qelSyslog(3, "%s\r\n", std::string(60, 'p').c_str()); // reaches exactly 0x7FFFF
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read("/mnt/log.txt").size(), std::size_t(SYSLOG_FILE_LIMIT));

    std::string before;
    for (int i = 0; i < 10; ++i) {
        before = read("/mnt/log.txt");
        testing::internal::CaptureStdout();
        qelSyslog(3, "line %d\r\n", i);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "\r\n Please save the log.txt, system will delete some logs(" + std::to_string(i) +
                           ")!\r\n");
    }
    std::string after = read("/mnt/log.txt");
    ASSERT_TRUE(after.ends_with(" line 9\r\n"));
    std::string last = after.substr(after.rfind('\n', after.size() - 2) + 1);
    expect_whole_tail(before + last, after);
    // Logging goes on and the counter starts again.
    testing::internal::CaptureStdout();
    qelSyslog(3, "after\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SysLog, TrimmingCutsAPartialFirstLine) {
    // Lines whose ends do not fall on the kept size: the part of a line cut
    // by the position goes.
    std::string body;
    while (body.size() < std::size_t(SYSLOG_FILE_LIMIT) + 10) body += std::string(97, 'q') + "\r\n";
    write("/mnt/log.txt", body);
    testing::internal::CaptureStdout();
    std::string before;
    for (int i = 0; i < 10; ++i) {
        before = read("/mnt/log.txt");
        qelSyslog(3, "r%d\r\n", i);
    }
    testing::internal::GetCapturedStdout();
    std::string after = read("/mnt/log.txt");
    ASSERT_TRUE(after.ends_with(" r9\r\n"));
    std::string last = after.substr(after.rfind('\n', after.size() - 2) + 1);
    expect_whole_tail(before + last, after);
}

} // namespace

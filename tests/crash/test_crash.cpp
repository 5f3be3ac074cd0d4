// The crash reporter, in its own binary: its handlers are installed in every
// process that links it.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <thread>

#include "platform/host/host.h"
#include "system/crash.h"
#include "system/syslog.h"

namespace {

// Each test gets a temporary folder as the platform root, with /mnt created under it; TearDown
// removes the folder.
struct Crash : ::testing::Test {
    std::string dir;
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");   // the child keeps this root
        char tmpl[] = "/tmp/qelcrashXXXXXX";
        // mkdtemp replaces the XXXXXX in tmpl itself and returns it, and the result is copied into
        // dir.
        dir = ::mkdtemp(tmpl);
        platform_options().root = dir;
        host_mkdirs(host_path("/mnt"));
    }
    void TearDown() override { host_run({"rm", "-rf", dir}); }
    std::string read(const char* unit_path) {
        std::string data;
        host_read_file(host_path(unit_path), data);
        return data;
    }
};

// UBSan is turned off here so the null store reaches the signal handler instead of a sanitizer
// report. volatile keeps the store from being optimised away.
__attribute__((no_sanitize("undefined"))) void store_through_null() {
    volatile int* p = nullptr;
    *p = 1;
}

// Logging and the crash handlers are set up inside the death-test child, and the fault happens on
// a second thread, not the main one.
void fault_in_thread() {
    qelSysLogInit();
    crash_init();
    std::thread t(store_through_null);
    t.join();
}

TEST_F(Crash, NullDereferenceInThreadReportsAndExits255) {
    // stderr must show signal 11 with si_code 1 (SEGV_MAPERR), a nil address and registers of at
    // least 8 hex digits.
    EXPECT_EXIT(fault_in_thread(), ::testing::ExitedWithCode(255),
                "info.si_signo = 11\ninfo.si_errno = 0\ninfo.si_code = 1 \\(SEGV_MAPERR\\)\n"
                "info.si_addr = \\(nil\\)\nEPC=0x[0-9a-f]{8,}\nRA=0x[0-9a-f]{8,}\n\nrax = 0x[0-9a-f]{8,} +rbx = ");
    // The full dump: a root-only file under /mnt.
    std::string report = read(CRASH_REPORT_FILE);
    EXPECT_NE(report.find("exit ****\r\n* info.si_signo = 11"), std::string::npos);
    EXPECT_NE(report.find("\r\nrip = 0x"), std::string::npos);
    EXPECT_NE(report.find("stack top=0x"), std::string::npos);
    EXPECT_NE(report.find("stack:0x"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat(host_path(CRASH_REPORT_FILE).c_str(), &st), 0);
    // The report file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One summary line in the log, without the dump.
    std::string log = read("/mnt/log.txt");
    EXPECT_NE(log.find("exit: signal 11, code 1, EPC=0x"), std::string::npos) << log;
    // The log gets the one summary line, and nothing of the stack dump.
    EXPECT_EQ(log.find("stack"), std::string::npos);
}

TEST_F(Crash, AbortAndOtherCodesAreReported) {
    // A signal sent by raise arrives with a user-sent code, -6 on Linux, and no name is printed
    // between the parentheses.
    EXPECT_EXIT(
        {
            crash_init();
            std::raise(SIGFPE);
        },
        ::testing::ExitedWithCode(255), "info.si_signo = 8\ninfo.si_errno = 0\ninfo.si_code = -6 \\(\\)");
}

}  // namespace

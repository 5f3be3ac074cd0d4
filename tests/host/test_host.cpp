/*
 * Tests for the host platform layer: path mapping under a root, program runs and spawned servers,
 * file and tree helpers, the simulated record, factory settings, option parsing and the bounded
 * byte reader and writer. The TempRoot fixture points platform_options().root at a fresh temporary
 * folder and reloads factory settings, so each test starts from an empty root. TearDown removes
 * that folder and resets the options. The tests without the fixture need no root.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/bytes.h"
#include "platform/host/host.h"

namespace {

struct TempRoot : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/qelhostXXXXXX";
        dir = ::mkdtemp(tmpl);
        // Options are reset before setting root so that settings a previous test changed, such as
        // sim, do not carry over.
        platform_options() = PlatformOptions{};
        platform_options().root = dir;
        // Reloading after the root change makes factory settings come from the new, empty root.
        host_factory_reload();
    }
    void TearDown() override {
        std::string out;
        host_run({"rm", "-rf", dir}, &out);
        platform_options() = PlatformOptions{};
    }
};

TEST_F(TempRoot, PathsMapUnderTheRoot) {
    EXPECT_EQ(host_path("/mnt/log.txt"), dir + "/mnt/log.txt");
    // A relative path is also placed under the root, as if it began with "/".
    EXPECT_EQ(host_path("mnt/x"), dir + "/mnt/x");
    platform_options().root = "/";
    EXPECT_EQ(host_path("/mnt/log.txt"), "/mnt/log.txt");
}

TEST_F(TempRoot, FtokKeysDifferBetweenRoots) {
    key_t a = host_ftok("/tmp/", 1);
    ASSERT_NE(a, key_t(-1));
    char tmpl[] = "/tmp/qelhostXXXXXX";
    std::string other = ::mkdtemp(tmpl);
    platform_options().root = other;
    key_t b = host_ftok("/tmp/", 1);
    EXPECT_NE(a, b);
    // The fixture only removes dir, so this second root is removed here.
    host_run({"rm", "-rf", other});
}

TEST_F(TempRoot, AtomicWriteReplacesWithMode) {
    std::string f = host_path("/mnt/a.cfg");
    ASSERT_TRUE(host_mkdirs(host_path("/mnt")));
    ASSERT_TRUE(host_write_file_atomic(f, "one", 0600));
    ASSERT_TRUE(host_write_file_atomic(f, "two", 0600));
    std::string data;
    ASSERT_TRUE(host_read_file(f, data));
    EXPECT_EQ(data, "two");
    struct stat st{};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempRoot, RunPassesArgumentsWithoutShell) {
    std::string out;
    // Arguments go to the program as they are: "a b" stays one word and "$(id); echo x" is
    // printed, not run. printf repeats its format once for each argument.
    EXPECT_EQ(host_run({"printf", "%s|", "a b", "$(id); echo x"}, &out), 0);
    EXPECT_EQ(out, "a b|$(id); echo x|");
    EXPECT_EQ(host_run({"false"}), 1);
    // 127 is the result for a program that cannot be started.
    EXPECT_EQ(host_run({"/nonexistent/prog"}), 127);
    // The third argument limits the run; sleep is killed before it returns, and the result is 128
    // plus the signal number, 9 for SIGKILL.
    EXPECT_EQ(host_run({"sleep", "5"}, nullptr, 100), 128 + 9);
}

// A capped run stops its program at the cap: the copy holds the cap's bytes
// and the program ended on SIGXFSZ; a file within the cap is copied whole.
TEST_F(TempRoot, CappedRunStopsAFileAtItsCap) {
    const std::string from = dir + "/from", to = dir + "/to";
    ASSERT_TRUE(host_write_file_atomic(from, std::string(100, 'x'), 0600));
    const std::vector<std::string> copy{"dd", "if=" + from, "of=" + to, "bs=16", "status=none"};
    // dd writes 16-byte blocks, so a cap of 40 allows two whole blocks and 8 bytes of the third;
    // the next write over the cap raises SIGXFSZ.
    EXPECT_EQ(host_run_file_capped(copy, 40), 128 + SIGXFSZ);
    struct stat st{};
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 40);
    ::unlink(to.c_str());
    EXPECT_EQ(host_run_file_capped(copy, 100), 0);
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(host_run_file_capped({"/nonexistent/prog"}, 10), 127);
    // A cap of 0 is refused with -1.
    EXPECT_EQ(host_run_file_capped(copy, 0), -1);
}

// A child holds only its standard descriptors: none of the parent's files or
// sockets, whether or not they were opened close-on-exec.
TEST_F(TempRoot, RunChildInheritsOnlyStandardDescriptors) {
    std::string file = dir + "/held";
    // The file and socket are opened without O_CLOEXEC, so only host_run itself can keep them from
    // the child.
    int held = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 3);
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 3);
    std::string out;
    ASSERT_EQ(host_run({"ls", "-l", "/proc/self/fd/"}, &out), 0);
    ::close(held);
    ::close(sock);
    std::istringstream lines(out);
    std::string line;
    int listed = 0;
    while (std::getline(lines, line)) {
        auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        // Each "ls -l" link line ends in "N -> target"; the number is the word just before the
        // arrow.
        auto num_at = line.rfind(' ', arrow - 1) + 1;
        int fd = std::stoi(line.substr(num_at, arrow - num_at));
        std::string target = line.substr(arrow + 4);
        ++listed;
        // Besides 0-2, only the listing's own directory may be open.
        if (fd > 2) {
            // A descriptor above 2 may only be ls's own handle on /proc/self/fd.
            EXPECT_EQ(target.rfind("/proc/", 0), 0u) << line;
        }
        EXPECT_EQ(target.find("held"), std::string::npos) << line;
        EXPECT_EQ(target.find("socket:"), std::string::npos) << line;
    }
    // At least three entries means 0-2 were listed, so the parsing did run over real lines.
    EXPECT_GE(listed, 3) << out;
}

// A spawned server gets our environment with its own additions and stops on
// SIGTERM, or on SIGKILL when it ignores that; an ended one is only reaped.
TEST_F(TempRoot, SpawnedChildStopsOnTermOrKill) {
    std::string seen = dir + "/seen";
    // The script writes to a .tmp file and renames it, so wait_seen never reads a half-written
    // file.
    const char* script =
        "import os, signal, sys, time\n"
        "if sys.argv[2] == 'deaf': signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
        "open(sys.argv[1] + '.tmp', 'w').write(os.environ.get('QEL_X', '') + '|' + os.environ.get('HOME', ''))\n"
        "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
        "time.sleep(30)\n";
    ::setenv("QEL_X", "old", 1);
    auto wait_seen = [&] {
        // Polls every 10 ms for up to 6000 tries, about 60 seconds. The file is then removed so
        // the next child's write is the one seen.
        for (int i = 0; i < 6000 && ::access(seen.c_str(), F_OK) != 0; ++i) ::usleep(10000);
        std::string data;
        host_read_file(seen, data);
        ::unlink(seen.c_str());
        return data;
    };

    // QEL_X=new overrides the "old" value the child would otherwise inherit, while HOME comes
    // through unchanged.
    pid_t pid = host_spawn({"python3", "-c", script, seen, "polite"}, {"QEL_X=new"});
    ASSERT_GT(pid, 0);
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(wait_seen(), "new|" + home);
    EXPECT_EQ(host_stop(pid), 128 + SIGTERM);
    // The first stop reaped the child, so a second stop on the same pid returns -1.
    EXPECT_EQ(host_stop(pid), -1);  // reaped

    pid = host_spawn({"python3", "-c", script, seen, "deaf"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_seen(), "old|" + home);
    // The deaf script ignores SIGTERM, so after the grace of 200 host_stop sends SIGKILL.
    EXPECT_EQ(host_stop(pid, 200), 128 + SIGKILL);

    // Its output and errors go to the log file given, never to ours.
    const std::string log = seen + ".log";
    pid = host_spawn({"python3", "-c", "import sys; print('out'); print('err', file=sys.stderr)"},
                     {}, log);
    ASSERT_GT(pid, 0);
    siginfo_t done{};
    // WNOWAIT waits for the exit without reaping, so host_stop still finds the child and returns
    // its status, 0 here.
    ASSERT_EQ(::waitid(P_PID, id_t(pid), &done, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(host_stop(pid), 0);
    std::string logged;
    ASSERT_TRUE(host_read_file(log, logged));
    EXPECT_EQ(logged, "out\nerr\n");
    ::unlink(log.c_str());

    // Spawning a missing program still returns a pid; the failure shows only as the child's exit
    // status 127.
    pid = host_spawn({"/nonexistent/lighttpd"});
    ASSERT_GT(pid, 0);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(host_stop(pid), 127);
    ::unsetenv("QEL_X");
}

// A tree merged into another replaces files, keeps what only the target has
// and never follows a link in the way.
TEST_F(TempRoot, MergeTreeOverwritesAndKeeps) {
    std::string from = dir + "/from", to = dir + "/to", outside = dir + "/outside";
    ASSERT_TRUE(host_mkdirs(from + "/lighttpd/sbin") && host_mkdirs(from + "/lighttpd/web") &&
                host_mkdirs(to + "/lighttpd/web") && host_mkdirs(outside));
    ASSERT_TRUE(host_write_file_atomic(from + "/lighttpd/sbin/lighttpd", "new", 0755));
    ASSERT_TRUE(host_write_file_atomic(from + "/lighttpd/web/index.html", "new"));
    ASSERT_TRUE(host_write_file_atomic(from + "/libx.so", "lib"));
    ASSERT_TRUE(host_write_file_atomic(to + "/lighttpd/web/index.html", "old"));
    ASSERT_TRUE(host_write_file_atomic(to + "/lighttpd/web/kept.txt", "kept"));
    ASSERT_EQ(::symlink(outside.c_str(), (to + "/lighttpd/sbin").c_str()), 0);
    // The target itself may be a link to its folder.
    std::string to_link = dir + "/to-link";
    ASSERT_EQ(::symlink(to.c_str(), to_link.c_str()), 0);

    ASSERT_TRUE(host_merge_tree(from, to_link));
    struct stat link_st{};
    ASSERT_EQ(::lstat(to_link.c_str(), &link_st), 0);
    // The link that names the target is kept as a link; the merge goes through it into to.
    EXPECT_TRUE(S_ISLNK(link_st.st_mode));
    std::string data;
    EXPECT_TRUE(host_read_file(to + "/lighttpd/sbin/lighttpd", data));
    EXPECT_EQ(data, "new");
    struct stat st{};
    ASSERT_EQ(::lstat((to + "/lighttpd/sbin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(::access((outside + "/lighttpd").c_str(), F_OK), 0);
    ASSERT_EQ(::stat((to + "/lighttpd/sbin/lighttpd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(host_read_file(to + "/lighttpd/web/index.html", data));
    EXPECT_EQ(data, "new");
    EXPECT_TRUE(host_read_file(to + "/lighttpd/web/kept.txt", data));
    EXPECT_EQ(data, "kept");
    EXPECT_TRUE(host_read_file(to + "/libx.so", data));
    EXPECT_TRUE(host_remove_tree(from));
    EXPECT_TRUE(host_remove_tree(to));
    // Removing to does not follow the old link into outside.
    EXPECT_EQ(::access(outside.c_str(), F_OK), 0);
}

TEST_F(TempRoot, SimRecordsNetworkAndClock) {
    platform_options().sim = true;
    EXPECT_EQ(host_run_netcfg({"/sbin/ifconfig", "eth1", "up"}), 0);
    std::time_t want = 1700000000;
    EXPECT_EQ(host_clock_set(want), 0);
    // With sim on, host_time must be within 2 seconds of the clock just set.
    EXPECT_NEAR(double(host_time()), double(want), 2.0);
    std::string log;
    ASSERT_TRUE(host_read_file(host_record_path(), log));
    EXPECT_NE(log.find("run: /sbin/ifconfig eth1 up"), std::string::npos);
    EXPECT_NE(log.find("clock: 1700000000"), std::string::npos);
}

TEST_F(TempRoot, FactorySettingsWithDefaults) {
    EXPECT_EQ(host_factory_get("snmp.read_community", "public"), "public");
    ASSERT_TRUE(host_mkdirs(host_path("/etc/qelolt")));
    ASSERT_TRUE(host_write_file_atomic(host_path("/etc/qelolt/factory.conf"),
                                       "# comment\n snmp.read_community = secret \nbad line\n"));
    host_factory_reload();
    EXPECT_EQ(host_factory_get("snmp.read_community", "public"), "secret");
    EXPECT_EQ(host_factory_get("other", "d"), "d");
}

TEST(PlatformOptions, Parse) {
    struct Case { std::vector<const char*> args; bool ok; };
    const Case cases[] = {
        {{"x", "--root", "/r", "--sim", "--telnet-port", "2323"}, true},
        {{"x", "--chip-link", "unix:/tmp/s"}, true},
        {{"x", "--chip-link", "tcp:1"}, false},
        {{"x", "--snmp-port", "0"}, false},
        {{"x", "--snmp-port", "70000"}, false},
        {{"x", "--tftp-port", "6969"}, true},
        {{"x", "--tftp-port", "69x"}, false},
        {{"x", "--root"}, false},
    };
    for (const auto& c : cases) {
        PlatformOptions o;
        std::vector<std::string> rest;
        std::string err;
        std::vector<char*> argv;
        for (auto* a : c.args) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(platform_options_parse(int(argv.size()), argv.data(), o, rest, err), c.ok)
            << c.args[1];
    }
    PlatformOptions o;
    std::vector<std::string> rest;
    std::string err;
    EXPECT_EQ(o.tftp_port, 69);
    // "-r" is not a platform option, so it is passed back in rest instead of failing the parse.
    const char* a[] = {"x", "--root", "/r", "--sim", "--telnet-port", "2323", "-r",
                       "--tftp-port", "6969"};
    ASSERT_TRUE(platform_options_parse(9, const_cast<char**>(a), o, rest, err));
    EXPECT_EQ(o.root, "/r");
    EXPECT_TRUE(o.sim);
    EXPECT_EQ(o.telnet_port, 2323);
    EXPECT_EQ(o.tftp_port, 6969);
    EXPECT_EQ(rest, std::vector<std::string>{"-r"});
}

TEST(Bytes, WriterAndReaderAreBigEndianAndBounded) {
    std::uint8_t buf[7];
    ByteWriter w(buf);
    w.u16(0x0102);
    w.u32(0x03040506);
    // The buffer has 7 bytes and 6 are used, so a 2-byte value does not fit. Nothing of it is
    // written and size() stays 6.
    w.u16(0x0708);  // does not fit
    EXPECT_TRUE(w.overflow);
    EXPECT_EQ(w.size(), 6u);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[5], 6);
    ByteReader r(std::span<const std::uint8_t>(buf, 6));
    EXPECT_EQ(r.u16(), 0x0102);
    EXPECT_EQ(r.u32(), 0x03040506u);
    // With the 6 bytes used up, a further read yields 0 and sets underflow.
    EXPECT_EQ(r.u8(), 0);
    EXPECT_TRUE(r.underflow);
}

}  // namespace

// The configuration file: default, ownership mark, editors, web files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "harness.h"
#include "snmp/agent/agent_internal.h"
#include "system/syslog.h"

using namespace qeltest;

namespace {

// Each test gets a fresh directory from make_root and points platform_options().root at it, so the
// configuration, factory settings, log and web files all live under it; TearDown deletes it.
struct ConfTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        root = make_root();
        platform_options().root = root;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::string conf_path() const { return root + "/mnt/snmpd.conf"; }
    std::string conf() const { return read_text(conf_path()); }
    // Writes the configuration with mode 0600, the same mode the default file is expected to
    // carry.
    void put(const std::string& text) { host_write_file_atomic(conf_path(), text, 0600); }
};

const char* kDefault =
    "agentaddress udp:161\n"
    "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
    "view qelepon included .1.3.6.1.2.1.1\n"
    "view qelepon included .1.3.6.1.2.1.2\n"
    "view qelepon included .1.3.6.1.2.1.16\n"
    "view qelepon included .1.3.6.1.2.1.31\n"
    "rocommunity garnet default -V qelepon\n"
    "rwcommunity lantern default -V qelepon\n"
    "trap2sink 0.0.0.0 garnet\n"
    "trap2sink 0.0.0.0 garnet\n"
    "trap2sink 0.0.0.0 garnet\n"
    "trap2sink 0.0.0.0 garnet\n";

// st is zero-initialised and the stat result is ignored, so a missing file reports mode 0.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST_F(ConfTest, DefaultFileIsTheTwelveLinesReadableByOwnerOnly) {
    // A return of 0 means the default file was written; its text must match kDefault byte for
    // byte.
    ASSERT_EQ(qel_default_snmp_conf(), 0);
    EXPECT_EQ(conf(), kDefault);
    EXPECT_EQ(mode_of(conf_path()), 0600u);
}

TEST_F(ConfTest, BuiltInCommunitiesComeFromTheFactorySettings) {
    // The factory settings file sits at etc/qelolt/factory.conf under the root and is only read
    // again by host_factory_reload.
    host_write_file_atomic(root + "/etc/qelolt/factory.conf",
                           "snmp.community.read = amber\nsnmp.community.write = basalt\n", 0600);
    host_factory_reload();
    ASSERT_EQ(qel_default_snmp_conf(), 0);
    std::string c = conf();
    EXPECT_NE(c.find("rocommunity amber default -V qelepon\n"), std::string::npos);
    EXPECT_NE(c.find("rwcommunity basalt default -V qelepon\n"), std::string::npos);
    // The destination lines carry the factory read community, here amber.
    EXPECT_NE(c.find("trap2sink 0.0.0.0 amber\n"), std::string::npos);
    host_factory_reload();
}

// A factory community the rule refuses gives way to the built-in one, in the destinations' lines
// too, logged once and without its text.
TEST_F(ConfTest, AFactoryCommunityTheRuleRefusesGivesWayToTheBuiltInOne) {
    struct Case {
        const char* factory;
        const char* read_why;
        const char* write_why;
        const char* unlogged; // a part of the refused text the log never holds
    } cases[] = {
        {"snmp.community.read = #amber\nsnmp.community.write = bas alt\n", "a community cannot begin with \"#\"",
         "a community holds no blank, quote, backslash or control character", "amber"},
        {"snmp.community.read = -v\nsnmp.community.write = -v\n", "a community cannot be \"-v\"",
         "a community cannot be \"-v\"", nullptr},
    };
    // The log is initialised once, and log.txt is removed before each case so that the line count
    // covers that case alone.
    qelSysLogInit();
    for (const Case& c : cases) {
        std::filesystem::remove(root + "/mnt/log.txt");
        host_write_file_atomic(root + "/etc/qelolt/factory.conf", c.factory, 0600);
        host_factory_reload();
        ASSERT_EQ(qel_default_snmp_conf(), 0);
        // Both refused communities fall back to garnet and lantern, so the written file is exactly
        // kDefault.
        EXPECT_EQ(conf(), kDefault) << c.factory;
        EXPECT_EQ(qelSnmpReadCommunityDefault(), "garnet");
        EXPECT_EQ(qelSnmpWriteCommunityDefault(), "lantern");
        const std::string log = read_text(root + "/mnt/log.txt");
        EXPECT_NE(log.find(std::string("Factory setting snmp.community.read refused (") + c.read_why +
                           "): garnet used\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string("Factory setting snmp.community.write refused (") + c.write_why +
                           "): lantern used\r\n"),
                  std::string::npos)
            << log;
        // Two newlines means exactly one log line for each refused setting.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
        // The second case has no unlogged text because "-v" appears in the rule's own wording
        // inside the log line.
        if (c.unlogged) {
            EXPECT_EQ(log.find(c.unlogged), std::string::npos) << log;
        }
    }
    host_factory_reload();
}

// The destinations' lines carry the factory read community, never the one the operator set.
TEST_F(ConfTest, DestinationLinesCarryTheFactoryReadCommunity) {
    struct Case {
        const char* factory;
        const char* carried;
    } cases[] = {
        {"", "garnet"},
        {"snmp.community.read = amber\n", "amber"},
        {"snmp.community.read = -v\n", "garnet"},
    };
    for (const Case& c : cases) {
        host_write_file_atomic(root + "/etc/qelolt/factory.conf", c.factory, 0600);
        host_factory_reload();
        ASSERT_EQ(qel_default_snmp_conf(), 0);
        // The operator's read community and one destination address are set after the default file
        // is written. 0x0A000009 is 10.0.0.9.
        ASSERT_EQ(__qelSnmpCommunitySet(0, "opsR1"), 0);
        ASSERT_EQ(__qelSnmpTrapIpSet(1, 0x0A000009u), 0);
        std::string text = conf();
        // find equals rfind only when opsR1 occurs at most once, so it appears on the rocommunity
        // line and on no trap2sink line.
        EXPECT_EQ(text.find("opsR1"), text.rfind("opsR1")) << text; // on its own line only
        const std::string sink = std::string("trap2sink 0.0.0.0 ") + c.carried + "\n";
        // Everything from the first trap2sink line to the end: only the second of the four
        // destination lines changes, and it keeps the carried community.
        EXPECT_EQ(text.substr(text.find("trap2sink")),
                  sink + "trap2sink 10.0.0.9 " + c.carried + "\n" + sink + sink)
            << text;
    }
    host_factory_reload();
}

// The mark is 47163 at character 35 of a line. "view " (5), "qelepon " (8), "included " (9) and
// ".1.3.6.1.4.1." (13) add up to 35.
TEST(ConfMark, OwnershipMarkAtOffset35OfAnyLine) {
    struct Case {
        std::string text;
        bool own;
    } cases[] = {
        {kDefault, true},
        {"rocommunity x default\nview qelepon included .1.3.6.1.4.1.47163.1.3\n", true},     // last line only
        {"rocommunity x default\nview qelepon included .1.3.6.1.4.1.47163.1.3", true},       // no final LF
        {"view qelepon included .1.3.6.1.4.1.9999.1.3\nrocommunity public default\n", false}, // other enterprise
        {"view qelepon included  .1.3.6.1.4.1.47163.1.3\n", false},                         // shifted by one
        {"", false},
        // A 255-character piece ends the first read; the mark sits at 35 of the next piece.
        {std::string(255, 'x') + std::string(35, 'y') + "47163\n", true},
    };
    // The text is passed by pointer and length, so the case without a final LF is checked without
    // a terminator.
    for (const Case& c : cases) EXPECT_EQ(qelSnmpConfIsOwn(c.text.data(), c.text.size()), c.own) << c.text;
}

TEST_F(ConfTest, StartCheckReplacesMissingAndForeignFilesAndKeepsOwn) {
    // No configuration exists yet, so the check writes the default.
    qelSnmpConfCheck();
    EXPECT_EQ(conf(), kDefault);

    // A file without the mark counts as foreign and is replaced by the default.
    put("rocommunity public default\n");
    qelSnmpConfCheck();
    EXPECT_EQ(conf(), kDefault);

    // An owned file that already has both community lines is kept unchanged, comment included.
    std::string own = "# mine\nview qelepon included .1.3.6.1.4.1.47163.1.3\nrocommunity amber default\n"
                      "rwcommunity basalt default\n";
    put(own);
    qelSnmpConfCheck();
    EXPECT_EQ(conf(), own);
}

TEST_F(ConfTest, StartCheckAddsAMissingCommunityLineAndKeepsTheOthers) {
    const std::string mark = "view qelepon included .1.3.6.1.4.1.47163.1.3\n";
    const std::string ro = "rocommunity garnet default -V qelepon\n", rw = "rwcommunity lantern default -V qelepon\n";
    struct Case {
        std::string before, after;
    } cases[] = {
        {"# mine\n" + mark + "trap2sink 10.0.0.9 garnet", "# mine\n" + mark + "trap2sink 10.0.0.9 garnet\n" + ro + rw},
        {mark + "rwcommunity basalt default -V qelepon\n", mark + "rwcommunity basalt default -V qelepon\n" + ro},
        {mark + "rocommunity amber default -V qelepon\n", mark + "rocommunity amber default -V qelepon\n" + rw},
        // The built-in community is the other one's: the line stays missing.
        {mark + "rwcommunity garnet default -V qelepon\n", mark + "rwcommunity garnet default -V qelepon\n"},
        {mark + "rocommunity lantern default -V qelepon\n", mark + "rocommunity lantern default -V qelepon\n"},
    };
    // Each case runs the check twice. The second pass must leave the file unchanged, so a line is
    // added only while it is missing.
    for (const Case& c : cases) {
        put(c.before);
        qelSnmpConfCheck();
        EXPECT_EQ(conf(), c.after) << c.before;
        qelSnmpConfCheck();
        EXPECT_EQ(conf(), c.after) << c.before;
    }
}

TEST_F(ConfTest, CommunityGetReadsTheLineOfItsIndex) {
    put(kDefault);
    char buf[129];
    ASSERT_EQ(__qelSnmpCommunityGet(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "garnet");
    ASSERT_EQ(__qelSnmpCommunityGet(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "lantern");
    // A buffer of 4 holds three characters and the terminator, so lantern is cut to "lan" and the
    // call still returns 0.
    ASSERT_EQ(__qelSnmpCommunityGet(1, buf, 4), 0);
    EXPECT_STREQ(buf, "lan");
    // Return 1 covers an index other than 0 or 1, a null buffer, a file with no line for the
    // index, and a missing file.
    EXPECT_EQ(__qelSnmpCommunityGet(2, buf, sizeof buf), 1);
    EXPECT_EQ(__qelSnmpCommunityGet(-1, buf, sizeof buf), 1);
    EXPECT_EQ(__qelSnmpCommunityGet(0, nullptr, 10), 1);
    put("view qelepon included .1.3.6.1.4.1.47163.1.3\n");
    EXPECT_EQ(__qelSnmpCommunityGet(0, buf, sizeof buf), 1);
    std::remove(conf_path().c_str());
    EXPECT_EQ(__qelSnmpCommunityGet(0, buf, sizeof buf), 1);
}

TEST_F(ConfTest, CommunitySetReplacesOnlyItsLine) {
    put(std::string("# keep me\n") + kDefault);
    ASSERT_EQ(__qelSnmpCommunitySet(0, "amber"), 0);
    std::string expect = std::string("# keep me\n") + kDefault;
    // "rocommunity garnet" is 11 + 1 + 6 = 18 characters, so only that prefix is replaced and the
    // rest of the line is kept.
    expect.replace(expect.find("rocommunity garnet"), 18, "rocommunity amber");
    EXPECT_EQ(conf(), expect);
    // The rewrite keeps mode 0600.
    EXPECT_EQ(mode_of(conf_path()), 0600u);
    char buf[129];
    ASSERT_EQ(__qelSnmpCommunityGet(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "amber");
    // Destination lines keep the built-in community.
    EXPECT_NE(conf().find("trap2sink 0.0.0.0 garnet\n"), std::string::npos);
}

TEST_F(ConfTest, CommunitySetRefusesBadTextAndTheOtherCommunity) {
    put(kDefault);
    // Each of these is refused: empty, a blank, a newline, a tab, both quotes, a backslash, a
    // control character and DEL.
    const char* bad[] = {"",          "two words", "new\nline", "tab\tx", "quo\"te", "apos'x", "back\\slash",
                         "ctl\x01x", "del\x7f"};
    for (const char* b : bad) EXPECT_EQ(__qelSnmpCommunitySet(0, b), 1) << b;
    // The refusal names the rule broken.
    EXPECT_STREQ(qelSnmpCommunityRefusal(""), "a community cannot be empty");
    EXPECT_STREQ(qelSnmpCommunityRefusal(std::string(65, 'a').c_str()), "a community has at most 64 characters");
    EXPECT_STREQ(qelSnmpCommunityRefusal("two words"),
                 "a community holds no blank, quote, backslash or control character");
    EXPECT_EQ(qelSnmpCommunityRefusal("ops#2024"), nullptr);
    // The agent's reader takes a word that begins with "#" for a comment: one inside or at
    // the end is the word's.
    for (const char* hash : {"#", "#w8", "##"}) {
        EXPECT_STREQ(qelSnmpCommunityRefusal(hash), "a community cannot begin with \"#\"") << hash;
        EXPECT_EQ(__qelSnmpCommunitySet(1, hash), 1) << hash;
    }
    // qelSnmpCommunityCheck wraps the refusal reason as "Set snmp community failed: <reason>!".
    EXPECT_STREQ(qelSnmpCommunityCheck(1, "#w8").text, "Set snmp community failed: a community cannot begin with \"#\"!");
    for (const char* taken : {"wr#9", "x#"}) EXPECT_EQ(qelSnmpCommunityRefusal(taken), nullptr) << taken;
    // It takes the first word "-v" for an option; the other option-like words are communities.
    EXPECT_STREQ(qelSnmpCommunityRefusal("-v"), "a community cannot be \"-v\"");
    EXPECT_EQ(__qelSnmpCommunitySet(0, "-v"), 1);
    EXPECT_STREQ(qelSnmpCommunityCheck(0, "-v").text, "Set snmp community failed: a community cannot be \"-v\"!");
    // Only the exact word "-v" is refused. Longer words starting with -v, other option letters and
    // bare dashes are accepted.
    for (const char* taken : {"-v1", "-v2c", "-vx", "-V", "-c", "-Cn", "-w1", "-", "--"})
        EXPECT_EQ(qelSnmpCommunityRefusal(taken), nullptr) << taken;
    EXPECT_EQ(__qelSnmpCommunitySet(0, std::string(65, 'a').c_str()), 1);
    EXPECT_EQ(__qelSnmpCommunitySet(0, std::string(64, 'a').c_str()), 0);
    // The 64-character community was just written, so the file is reset before the refusals that
    // compare against the other community.
    put(kDefault);
    EXPECT_EQ(__qelSnmpCommunitySet(0, "lantern"), 1); // equals the read-write one
    EXPECT_EQ(__qelSnmpCommunitySet(1, "garnet"), 1);
    EXPECT_EQ(__qelSnmpCommunitySet(2, "x"), 1);
    EXPECT_EQ(__qelSnmpCommunitySet(0, nullptr), 1);
    EXPECT_EQ(conf(), kDefault);
}

TEST_F(ConfTest, CommunitySetAppendsAMissingLineOnALineOfItsOwn) {
    put("view qelepon included .1.3.6.1.4.1.47163.1.3\nrocommunity garnet default -V qelepon");
    // The read line has no final LF, so the write line is appended after a newline is added.
    ASSERT_EQ(__qelSnmpCommunitySet(1, "basalt"), 0);
    EXPECT_EQ(conf(),
              "view qelepon included .1.3.6.1.4.1.47163.1.3\nrocommunity garnet default -V qelepon\n"
              "rwcommunity basalt default -V qelepon\n");
    // Without the other community's line as well.
    put("view qelepon included .1.3.6.1.4.1.47163.1.3\n");
    // Missing lines are appended in the order they are set, so the write line comes before the
    // read line.
    ASSERT_EQ(__qelSnmpCommunitySet(1, "basalt"), 0);
    ASSERT_EQ(__qelSnmpCommunitySet(0, "amber"), 0);
    // basalt is now the write community and cannot also be the read one.
    EXPECT_EQ(__qelSnmpCommunitySet(0, "basalt"), 1);
    EXPECT_EQ(conf(),
              "view qelepon included .1.3.6.1.4.1.47163.1.3\nrwcommunity basalt default -V qelepon\n"
              "rocommunity amber default -V qelepon\n");
}

TEST_F(ConfTest, WebCommunityFilesFollowOnlyWhenBothExist) {
    put(kDefault);
    std::string cgi = root + "/opt/lighttpd/web/cgi";
    host_mkdirs(cgi);
    host_write_file_atomic(cgi + "/snmp_read.txt", "garnet", 0644);
    ASSERT_EQ(__qelSnmpCommunitySet(0, "amber"), 0);
    EXPECT_EQ(read_text(cgi + "/snmp_read.txt"), "garnet"); // only one of the two exists

    host_write_file_atomic(cgi + "/snmp_write.txt", "lantern", 0644);
    // With both web files present, each set rewrites its own file. The rewritten file ends with
    // mode 0600 even though it was created 0644.
    ASSERT_EQ(__qelSnmpCommunitySet(0, "cobalt"), 0);
    ASSERT_EQ(__qelSnmpCommunitySet(1, "dune"), 0);
    EXPECT_EQ(read_text(cgi + "/snmp_read.txt"), "cobalt");
    EXPECT_EQ(read_text(cgi + "/snmp_write.txt"), "dune");
    EXPECT_EQ(mode_of(cgi + "/snmp_write.txt"), 0600u);

    // The start-up's rewrite of both from the configuration.
    host_write_file_atomic(cgi + "/snmp_read.txt", "public", 0644);
    host_write_file_atomic(cgi + "/snmp_write.txt", "private", 0644);
    // qelSnmpWebCommunityFilesWrite rewrites both files from the configuration's communities,
    // cobalt and dune.
    qelSnmpWebCommunityFilesWrite();
    EXPECT_EQ(read_text(cgi + "/snmp_read.txt"), "cobalt");
    EXPECT_EQ(read_text(cgi + "/snmp_write.txt"), "dune");
    EXPECT_EQ(mode_of(cgi + "/snmp_read.txt"), 0600u);
    ::unlink((cgi + "/snmp_write.txt").c_str());
    host_write_file_atomic(cgi + "/snmp_read.txt", "public", 0644);
    qelSnmpWebCommunityFilesWrite();
    EXPECT_EQ(read_text(cgi + "/snmp_read.txt"), "public");
}

TEST_F(ConfTest, TrapDestinationsGetAndSet) {
    // Indexes count trap2sink lines only. The rocommunity line between them is skipped, and the
    // second destination line carries a trailing 1162.
    put("view qelepon included .1.3.6.1.4.1.47163.1.3\n"
        "trap2sink 10.1.2.3 garnet\n"
        "rocommunity garnet default -V qelepon\n"
        "trap2sink 192.168.0.200 garnet 1162\n");
    std::uint32_t a = 0;
    ASSERT_EQ(__qelSnmpTrapIpGet(0, &a), 0);
    EXPECT_EQ(a, 0x0A010203u);
    ASSERT_EQ(__qelSnmpTrapIpGet(1, &a), 0);
    EXPECT_EQ(a, 0xC0A800C8u);
    // With two destination lines, index 2 has no line to read. Index 4 and a null output are
    // refused too.
    EXPECT_EQ(__qelSnmpTrapIpGet(2, &a), 1);
    EXPECT_EQ(__qelSnmpTrapIpGet(4, &a), 1);
    EXPECT_EQ(__qelSnmpTrapIpGet(0, nullptr), 1);

    // Setting index 1 rewrites that line as address and community only, so the 1162 is dropped.
    ASSERT_EQ(__qelSnmpTrapIpSet(1, 0x7F000001u), 0);
    ASSERT_EQ(__qelSnmpTrapIpSet(3, 0x01020304u), 0); // two lines: appended as the third
    EXPECT_EQ(conf(),
              "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
              "trap2sink 10.1.2.3 garnet\n"
              "rocommunity garnet default -V qelepon\n"
              "trap2sink 127.0.0.1 garnet\n"
              "trap2sink 1.2.3.4 garnet\n");
    ASSERT_EQ(__qelSnmpTrapIpGet(2, &a), 0);
    EXPECT_EQ(a, 0x01020304u);
    // Index 4 is refused, and with the file removed a set of index 0 is refused as well.
    EXPECT_EQ(__qelSnmpTrapIpSet(4, 1), 1);
    std::remove(conf_path().c_str());
    EXPECT_EQ(__qelSnmpTrapIpSet(0, 1), 1);
}

TEST_F(ConfTest, ConcurrentEditsLoseNothing) {
    put(kDefault);
    std::vector<std::thread> threads;
    // Four threads each set their own destination 50 times while a fifth sets the read community
    // 50 times. Return values inside the threads are not checked; the final reads are.
    for (int n = 0; n < 4; ++n) {
        threads.emplace_back([n] {
            for (int i = 0; i < 50; ++i) __qelSnmpTrapIpSet(n, 0x0A000000u + static_cast<std::uint32_t>(n * 256 + i));
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < 50; ++i) __qelSnmpCommunitySet(0, ("c" + std::to_string(i)).c_str());
    });
    for (auto& t : threads) t.join();
    for (int n = 0; n < 4; ++n) {
        std::uint32_t a = 0;
        ASSERT_EQ(__qelSnmpTrapIpGet(n, &a), 0);
        // The last write of each thread wins. For n = 2 that is 0x0A000000 + 2*256 + 49, which is
        // 10.0.2.49.
        EXPECT_EQ(a, 0x0A000000u + static_cast<std::uint32_t>(n * 256 + 49));
    }
    char buf[129];
    ASSERT_EQ(__qelSnmpCommunityGet(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "c49");
    ASSERT_EQ(__qelSnmpCommunityGet(1, buf, sizeof buf), 0);
    // The write community is untouched by all the concurrent edits.
    EXPECT_STREQ(buf, "lantern");
}

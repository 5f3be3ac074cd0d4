// The agent running in this process, driven by the net-snmp tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "harness.h"
#include "snmp/agent/agent_internal.h"
#include "snmp/agent/trap.h"
#include "system/sysinfo.h"

using namespace qeltest;

namespace {

const char* kUptime = ".1.3.6.1.2.1.1.3.0";

bool answered(const std::string& out) { return !out.empty() && out.find("Timeout") == std::string::npos; }

struct AgentTest : ::testing::Test {
    InProcessAgent agent;
    void TearDown() override {
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }
    std::string conf() const { return read_text(agent.root + "/mnt/snmpd.conf"); }
};

} // namespace

TEST_F(AgentTest, WritesTheDefaultFileAndAnswersTheReadCommunity) {
    ASSERT_TRUE(agent.start(""));
    EXPECT_EQ(conf(), qelSnmpDefaultConfText());
    EXPECT_TRUE(answered(agent.get("garnet", kUptime)));
    EXPECT_TRUE(answered(agent.get("lantern", kUptime)));
    EXPECT_FALSE(answered(agent.get("public", kUptime, 500)));
    // The library's files stay under the root.
    EXPECT_TRUE(std::filesystem::exists(agent.root + "/var/net-snmp/snmpd.conf"));
}

// A GET of sysUpTime.0 with the community garnet, request id 0x01020304,
// sent to addr:port from a socket of its own: the source address of the
// answer, empty when none came within a second.
std::string answer_source(const char* addr, int port) {
    static const unsigned char kGet[] = {0x30, 0x29, 0x02, 0x01, 0x01, 0x04, 0x06, 'g',  'a',  'r',  'n',
                                         'e',  't',  0xa0, 0x1c, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04, 0x02,
                                         0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0e, 0x30, 0x0c, 0x06, 0x08,
                                         0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x05, 0x00};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, addr, &to.sin_addr);
    ::sendto(fd, kGet, sizeof kGet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    unsigned char buf[512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    ::close(fd);
    char text[INET_ADDRSTRLEN] = "";
    if (n > 0 && from.sin_port == to.sin_port) ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return text;
}

// Listening on every address, the agent answers from the address a request
// was sent to.
TEST_F(AgentTest, AnswersFromTheAddressEachRequestWasSentTo) {
    ASSERT_TRUE(agent.start(""));
    for (const char* addr : {"127.0.0.2", "127.0.0.1", "127.1.2.3"}) EXPECT_EQ(answer_source(addr, agent.port), addr);
}

TEST_F(AgentTest, ForeignFileIsReplacedBeforeStart) {
    ASSERT_TRUE(agent.start("agentaddress udp:161\nrocommunity public default\n"));
    EXPECT_EQ(conf(), qelSnmpDefaultConfText());
    EXPECT_FALSE(answered(agent.get("public", kUptime, 500)));
    EXPECT_TRUE(answered(agent.get("garnet", kUptime)));
}

TEST_F(AgentTest, ConfigErrorRewritesTheDefaultAndKeepsWhatWasRead) {
    std::string bad = test_conf();
    bad.replace(bad.find("rocommunity garnet"), 18, "rocommunity amber0");
    bad += "view brokenview included\n"; // a view without its subtree is an error
    ASSERT_TRUE(agent.start(bad, true, "amber0"));
    EXPECT_EQ(conf(), qelSnmpDefaultConfText());
    EXPECT_TRUE(answered(agent.get("amber0", kUptime))); // in force for this run
}

namespace {

// A folder of the test's own, removed when the test ends (after the receiver
// declared later has stopped writing to it).
struct ScratchDir {
    std::string path = make_root();
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

// The words the library's reader could take for an option where a community stands: "-" alone
// and with each letter and digit, and longer ones beginning so.
std::vector<std::string> option_like_words() {
    std::vector<std::string> words = {"-"};
    for (char c : std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
        words.push_back(std::string("-") + c);
    for (const char* w : {"--", "-Cn", "-Ci", "-Cs", "-v1", "-v2c", "-v3", "-vx", "-V1", "-w1", "-s1"})
        words.emplace_back(w);
    return words;
}

// The library's own report of each configuration line it found fault with: the line's number.
std::mutex g_reader_mutex;
std::set<int> g_reader_faults;

int note_reader_fault(int, int, void* server_arg, void*) {
    const auto* msg = static_cast<snmp_log_message*>(server_arg);
    const char* at = msg && msg->msg ? std::strstr(msg->msg, "/mnt/snmpd.conf: line ") : nullptr;
    if (at != nullptr && (std::strstr(at, ": Error: ") || std::strstr(at, ": Warning: "))) {
        std::lock_guard<std::mutex> lock(g_reader_mutex);
        g_reader_faults.insert(std::atoi(at + std::strlen("/mnt/snmpd.conf: line ")));
    }
    return 0;
}

void note_reader_faults() {
    init_testTable();
    {
        std::lock_guard<std::mutex> lock(g_reader_mutex);
        g_reader_faults.clear();
    }
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, note_reader_fault, nullptr);
}

} // namespace

// One file with a read-only community line for each word, read by the agent library: a word the
// rule takes is the community of its line, alone and with the rest of its line (the view) as
// written; a word the reader finds fault with or does not answer to is one the rule refuses.
TEST_F(AgentTest, TheReaderTakesEveryWordTheRuleTakesAsACommunityAndNothingElse) {
    const std::string mark = "view qelepon included .1.3.6.1.4.1.47163.1.3\n";
    std::string conf = "agentaddress udp:127.0.0.1:161\n" + mark + "view qelepon included .1.3.6.1.2.1.1.3\n" +
                       "rwcommunity lantern default -V qelepon\n";
    const std::vector<std::string> words = option_like_words();
    std::map<std::string, int> line_of;
    int line = 4;
    for (const std::string& w : words) {
        conf += "rocommunity " + w + " default -V qelepon\n";
        line_of[w] = ++line;
    }
    agent.extra_init = note_reader_faults;
    ASSERT_TRUE(agent.start(conf, true, "lantern"));

    std::vector<std::string> rejected;
    for (const std::string& w : words) {
        // sysUpTime in the view, sysName outside it; a busy machine answers within the retry, and
        // only a word the agent does not take waits it out.
        const std::string out = tool({"snmpget", "-v2c", "-c", w, "-On", "-r1", "-t", "3", agent.addr(),
                                      ".1.3.6.1.2.1.1.3.0", ".1.3.6.1.2.1.1.5.0"});
        const bool as_written = out.find(".1.3.6.1.2.1.1.3.0 = Timeticks: ") != std::string::npos &&
                                out.find(".1.3.6.1.2.1.1.5.0 = No Such Object") != std::string::npos;
        bool faulted = false;
        {
            std::lock_guard<std::mutex> lock(g_reader_mutex);
            faulted = g_reader_faults.count(line_of[w]) != 0;
        }
        if (qelSnmpCommunityRefusal(w.c_str()) == nullptr) {
            EXPECT_TRUE(as_written && !faulted) << w << ": " << out;
        }
        if (!as_written || faulted) {
            rejected.push_back(w);
            EXPECT_NE(qelSnmpCommunityRefusal(w.c_str()), nullptr) << w << " not read as a community: " << out;
        }
    }
    // No line gave its other words as a community.
    for (const char* other : {"default", "qelepon"}) EXPECT_FALSE(answered(agent.get(other, kUptime, 1000))) << other;
    std::string named;
    for (const std::string& w : rejected) named += " " + w;
    std::printf("words the reader does not take as a community:%s\n", named.c_str());
}

// The destinations' lines: the reader takes each word as the community notifications carry,
// "-v" too.
TEST_F(AgentTest, TheReaderTakesEveryWordAsTheCommunityOfADestination) {
    const ScratchDir scratch;
    const std::string& dir = scratch.path;
    TrapReceiver rx;
    ASSERT_TRUE(rx.start_receiver(dir, "%P"));
    std::string conf = test_conf();
    std::vector<std::string> words = option_like_words();
    for (const std::string& w : words) conf += "trap2sink 127.0.0.1:" + std::to_string(rx.port) + " " + w + "\n";
    agent.extra_init = note_reader_faults;
    ASSERT_TRUE(agent.start(conf));
    // The coldStart, once to each destination.
    ASSERT_TRUE(wait_until([&] { return rx.traps().size() >= words.size(); })) << rx.output();
    std::vector<std::string> carried;
    for (const std::string& t : rx.traps()) {
        const std::size_t at = t.find(", community ");
        carried.push_back(at == std::string::npos ? t : t.substr(at + 12));
    }
    std::sort(carried.begin(), carried.end());
    std::sort(words.begin(), words.end());
    EXPECT_EQ(carried, words);
    std::lock_guard<std::mutex> lock(g_reader_mutex);
    EXPECT_TRUE(g_reader_faults.empty());
}

TEST_F(AgentTest, CommunityChangeTakesEffectWithoutRestart) {
    ASSERT_TRUE(agent.start(test_conf()));
    std::string cgi = agent.root + "/opt/lighttpd/web/cgi";
    host_mkdirs(cgi);
    host_write_file_atomic(cgi + "/snmp_read.txt", "garnet", 0640);
    host_write_file_atomic(cgi + "/snmp_write.txt", "lantern", 0640);

    std::thread([] { EXPECT_EQ(__qelSnmpCommunitySet(0, "amber"), 0); }).join();
    EXPECT_TRUE(wait_until([&] { return answered(agent.get("amber", kUptime, 500)); }));
    EXPECT_FALSE(answered(agent.get("garnet", kUptime, 500)));
    EXPECT_EQ(read_text(cgi + "/snmp_read.txt"), "amber");
    EXPECT_EQ(read_text(cgi + "/snmp_write.txt"), "lantern");
}

TEST_F(AgentTest, NotificationsFromAnotherThreadReachTheReceiver) {
    const ScratchDir scratch;
    const std::string& dir = scratch.path;
    // Stopped before the folder goes: snmptrapd writes its state there as it ends.
    TrapReceiver rx;
    ASSERT_TRUE(rx.start_receiver(dir));
    ASSERT_TRUE(agent.start(test_conf(rx.port)));
    // coldStart at start.
    ASSERT_TRUE(wait_until([&] { return !rx.traps().empty(); }));
    EXPECT_NE(rx.traps()[0].find(".1.3.6.1.6.3.1.1.5.1"), std::string::npos) << rx.traps()[0];

    for (auto& u : sysCfg.users) u = {};
    std::snprintf(sysCfg.users[2].name, sizeof sysCfg.users[2].name, "%s", "admin");
    std::thread([] {
        const std::uint8_t mac[6] = {0x00, 0x0a, 0x7e, 0x3d, 0x10, 0xff};
        const unsigned long var[12] = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1, 5, 3};
        send_sniSFPStatusChange_trap(0, 0, 1);
        send_sniPortLinkChange_trap(0, 1, 2);
        send_powerStatusChange_trap(3);
        send_fanStatusChange_trap(1);
        send_ponRunningStatusChange_trap(0, 2);
        send_onuLinkStatusChange_trap(0, 0, 0, 0, 3);
        send_onuOnlineStatusChange_trap(0, 1, 4, 3);
        send_onuPortStatusChange_trap(0, 0, 1, 0, 1);
        send_swSniPortTrafficChange_trap(0, 2, 0, 1234);
        send_oltTrafficChange_trap(0, 1, 1, 99);
        send_onuTrafficChange_trap(0, 0, 0, 0, 0, 5);
        send_linkIdResourceExhaust_trap(0, 0, 1);
        send_onuIdResourceExhaust_trap(0, 3, 2);
        send_illegalRegisterAlarm_trap(0, 1, 0, mac);
        send_onuPortRstpStateChange_trap(0, 0, 0, 1, 4);
        send_rmonEventThreshold_trap(2, 10, 1, var, 2, 55, 50);
        send_onuDyingGasp_trap(0, 0, 2, mac);
        send_onuPortLoopBack_trap(0, 0, 0, 0, 1);
        send_oltSystemReboot_trap("admin");
    }).join();

    const std::string P = ".1.3.6.1.4.1.47163.1.3";
    const std::vector<std::pair<int, std::string>> expect = {
        {1, P + ".2.3.1.1.2.1 = INTEGER: 1"},
        {2, P + ".2.3.1.1.5.2 = INTEGER: 2"},
        {3, P + ".1.3.5.0 = Gauge32: 3"},
        {4, P + ".1.3.6.0 = Gauge32: 1"},
        {5, P + ".1.5.2.1.1.7.1 = INTEGER: 2"},
        {6, P + ".3.12.1.1.5.1.1.257 = INTEGER: 3"},
        {7, P + ".4.1.1.11.1.2.5 = INTEGER: 3"},
        {8, P + ".4.3.1.3.1.1.2.1 = INTEGER: 1"},
        {9, P + ".5.1.4.1.1.3.1 = Counter32: 1234"},
        {10, P + ".5.1.5.1.1.1.2.2 = Counter32: 99"},
        {11, P + ".5.1.6.1.1.1.1.1.1.1 = Counter32: 5"},
        {12, P + ".3.1.1.8.1.1 = INTEGER: 1"},
        {13, P + ".3.1.1.9.1.4 = INTEGER: 2"},
        {14, P + ".1.6.4.1.2.2.1 = Hex-STRING: 00 0A 7E 3D 10 FF"},
        {15, P + ".4.3.1.12.1.1.1.2 = INTEGER: 4"},
        {16, ".1.3.6.1.2.1.16.3.1.1.3.2 = OID: .1.3.6.1.2.1.16.1.1.1.5.3"},
        {17, P + ".4.1.1.11.1.1.3 = INTEGER: 1"},
        {18, P + ".4.3.1.3.1.1.1.1 = INTEGER: 1"},
        {19, P + ".1.7.1.1.2.3 = STRING: \"admin\""},
    };
    ASSERT_TRUE(wait_until([&] { return rx.traps().size() >= 1 + expect.size(); })) << rx.output();
    std::vector<std::string> got = rx.traps();
    for (const auto& [n, binding] : expect) {
        std::string trap_oid = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + P + ".6.0." + std::to_string(n) + "\t";
        bool found = false;
        for (const std::string& t : got) {
            if ((t + "\t").find(trap_oid) != std::string::npos) {
                found = true;
                EXPECT_NE(t.find(binding), std::string::npos) << t;
            }
        }
        EXPECT_TRUE(found) << "notification " << n;
    }

    // The library's own: reconfiguration (enterprise-specific 3), then node
    // down (2) when the loop ends.
    auto seen = [&](const std::string& oid) {
        for (const std::string& t : rx.traps())
            if ((t + "\t").find("OID: " + oid + "\t") != std::string::npos) return true;
        return false;
    };
    qel_reconfig_snmp();
    EXPECT_TRUE(wait_until([&] { return seen(".1.3.6.1.4.1.8072.4.0.3"); })) << rx.output();
    agent.stop();
    EXPECT_TRUE(wait_until([&] { return seen(".1.3.6.1.4.1.8072.4.0.2"); })) << rx.output();
}

// The loop sleeps until the library's next timer and runs it on the agent
// thread (never from a signal), at its period.
TEST_F(AgentTest, LibraryTimersRunOnTheAgentThreadAtTheirPeriod) {
    static std::atomic<int> fired{0};
    static std::atomic<bool> on_agent_thread{true};
    fired = 0;
    agent.extra_init = [] {
        init_testTable();
        snmp_alarm_register(1, SA_REPEAT, [](unsigned, void*) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            if (std::string(name) != "snmpd") on_agent_thread = false;
            ++fired;
        }, nullptr);
    };
    ASSERT_TRUE(agent.start(test_conf()));
    int at_start = fired;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    int n = fired - at_start;
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 3);
    EXPECT_TRUE(on_agent_thread);
    // A request is still answered at once while the loop waits for the timer.
    EXPECT_TRUE(answered(agent.get("garnet", kUptime, 1000)));
}

TEST_F(AgentTest, TestTableGetAndWalk) {
    test_app_fill(3);
    ASSERT_TRUE(agent.start(test_conf()));
    const std::string T = ".1.3.6.1.4.1.47163.1.3.99.1.1";
    std::string out = agent.get("garnet", T + ".2.2");
    EXPECT_NE(out.find("STRING: \"row2\""), std::string::npos) << out;
    out = agent.get("garnet", T + ".5.3");
    EXPECT_NE(out.find("Counter32: 30"), std::string::npos) << out;
    out = agent.get("garnet", T + ".2.9");
    EXPECT_NE(out.find("No Such Instance"), std::string::npos) << out;

    out = agent.getnext("garnet", T + ".2.1");
    EXPECT_NE(out.find(T + ".2.2 = STRING: \"row2\""), std::string::npos) << out;
    out = agent.walk("garnet", ".1.3.6.1.4.1.47163.1.3.99.1");
    std::vector<std::string> lines;
    for (std::size_t p = 0, e; p < out.size(); p = e + 1) {
        e = out.find('\n', p);
        if (e == std::string::npos) e = out.size();
        std::string line = out.substr(p, e - p);
        if (line.rfind(T, 0) == 0 && line.find("No more variables") == std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 18u) << out; // 6 columns x 3 rows, column by column
    EXPECT_EQ(lines[0], T + ".1.1 = INTEGER: 1");
    EXPECT_EQ(lines[3], T + ".2.1 = STRING: \"row1\"");
    EXPECT_EQ(lines[17], T + ".6.3 = INTEGER: 0");
    EXPECT_EQ(test_app_loads, 1); // one load serves the whole walk
}

// The TCP wrappers' tables under the root are read for each packet: one
// written or removed while the agent runs counts from the next request on.
TEST_F(AgentTest, WrappersTablesCountFromTheNextPacket) {
    ASSERT_TRUE(agent.start(test_conf(), false));
    ASSERT_TRUE(answered(agent.get("garnet", kUptime)));
    const std::string deny = agent.root + "/etc/hosts.deny";
    const std::string allow = agent.root + "/etc/hosts.allow";
    ASSERT_TRUE(host_write_file_atomic(deny, "snmpd: ALL\n", 0644));
    EXPECT_FALSE(answered(agent.get("garnet", kUptime, 1000)));
    ASSERT_TRUE(host_write_file_atomic(allow, "snmpd: 127.0.0.1\n", 0644));
    EXPECT_TRUE(answered(agent.get("garnet", kUptime)));
    std::filesystem::remove(allow);
    EXPECT_FALSE(answered(agent.get("garnet", kUptime, 1000)));
    std::filesystem::rename(deny, agent.root + "/etc/hosts.deny.old");
    EXPECT_TRUE(answered(agent.get("garnet", kUptime)));
    std::filesystem::rename(agent.root + "/etc/hosts.deny.old", deny);
    EXPECT_FALSE(answered(agent.get("garnet", kUptime, 1000)));
    std::filesystem::remove(deny);
    EXPECT_TRUE(answered(agent.get("garnet", kUptime)));
}

// The lines of a tool's output that name an object under the prefix.
std::vector<std::string> object_lines(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    for (std::size_t p = 0, e; p < out.size(); p = e + 1) {
        e = out.find('\n', p);
        if (e == std::string::npos) e = out.size();
        std::string line = out.substr(p, e - p);
        if (line.rfind(prefix, 0) == 0 && line.find("No more variables") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Bulk walks answer several repetitions per pass: cells without a value and
// cells outside the community's view are passed over, a walk goes on into
// the next table, and every repetition count gives the same walk as GETNEXT.
TEST_F(AgentTest, TestTableBulkWalkSparseCellsAndViews) {
    test_app_fill(9);
    test_app()[1].level = -1;
    test_app()[9].level = -1; // the column's last row
    test_app()[4].level = -1;
    std::string conf = test_conf() +
                       "view part included .1.3.6.1.4.1.47163.1.3\n"
                       "view part excluded .1.3.6.1.4.1.47163.1.3.99.1.1.4\n"
                       "view part excluded .1.3.6.1.4.1.47163.1.3.99.1.1.5.2\n"
                       "view part excluded .1.3.6.1.4.1.47163.1.3.99.1.1.2.9\n"
                       "rocommunity partial default -V part\n";
    ASSERT_TRUE(agent.start(conf));
    const std::string W = ".1.3.6.1.4.1.47163.1.3.99";
    const std::string T = W + ".1.1";
    auto walk = [&](const std::string& community, const std::string& reps) {
        return object_lines(tool({"snmpbulkwalk", "-v2c", "-c", community, "-On", "-r0", "-t", "5", "-Cr" + reps,
                                  agent.addr(), W}),
                            W);
    };
    const std::vector<std::string> full = object_lines(agent.walk("garnet", W), W);
    // 6 columns x 9 rows less 3 empty cells, then the re-stamping table's 2 x 9.
    ASSERT_EQ(full.size(), 6u * 9 - 3 + 2 * 9);
    for (const std::string& l : full)
        for (const char* empty : {".3.1 ", ".3.4 ", ".3.9 "}) EXPECT_NE(l.rfind(T + empty, 0), 0u) << l;
    EXPECT_EQ(full[18], T + ".3.2 = INTEGER: 2");
    for (const char* reps : {"1", "2", "7", "25", "100"}) EXPECT_EQ(walk("garnet", reps), full) << reps;

    std::vector<std::string> part;
    for (const std::string& l : full)
        if (l.rfind(T + ".4.", 0) != 0 && l.rfind(T + ".5.2 ", 0) != 0 && l.rfind(T + ".2.9 ", 0) != 0)
            part.push_back(l);
    ASSERT_EQ(part.size(), full.size() - 9 - 2);
    for (const char* reps : {"1", "3", "25"}) EXPECT_EQ(walk("partial", reps), part) << reps;
    EXPECT_EQ(object_lines(tool({"snmpwalk", "-v2c", "-c", "partial", "-On", "-r0", "-t", "5", agent.addr(), W}), W),
              part);
}

TEST_F(AgentTest, TestTableSetSteps) {
    test_app_fill(3);
    ASSERT_TRUE(agent.start(test_conf()));
    const std::string T = ".1.3.6.1.4.1.47163.1.3.99.1.1";

    // Success: applied to the application and answered at once.
    std::string out = agent.set("lantern", {T + ".2.1", "s", "alpha", T + ".3.1", "i", "42"});
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(test_app()[1].name, "alpha");
    EXPECT_EQ(test_app()[1].level, 42);
    EXPECT_NE(agent.get("garnet", T + ".2.1").find("\"alpha\""), std::string::npos);

    // A failing check leaves the row as it was.
    out = agent.set("lantern", {T + ".2.2", "s", "beta", T + ".3.2", "i", "13"});
    EXPECT_NE(out.find("inconsistentValue"), std::string::npos) << out;
    EXPECT_EQ(test_app()[2].name, "row2");
    EXPECT_NE(agent.get("garnet", T + ".2.2").find("\"row2\""), std::string::npos);

    // A rule across the row's columns sees the row as the whole SET leaves it: both columns in
    // one SET are taken, the name alone against the old level is inconsistentValue and changes
    // nothing.
    out = agent.set("lantern", {T + ".2.2", "s", "tall", T + ".3.2", "i", "60"});
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(test_app()[2].name, "tall");
    out = agent.set("lantern", {T + ".2.1", "s", "tall"});
    EXPECT_NE(out.find("inconsistentValue"), std::string::npos) << out;
    EXPECT_EQ(test_app()[1].name, "alpha");
    out = agent.set("lantern", {T + ".3.2", "i", "40"});
    EXPECT_NE(out.find("inconsistentValue"), std::string::npos) << out;
    EXPECT_EQ(test_app()[2].level, 60);

    // A failing commit answers genErr and the row shows its old values.
    out = agent.set("lantern", {T + ".4.3", "i", "2"});
    EXPECT_NE(out.find("genError"), std::string::npos) << out;
    EXPECT_NE(agent.get("garnet", T + ".4.3").find("INTEGER: 1"), std::string::npos);

    // Two rows, the second commit fails: the first row's change stays applied
    // in the application while its row is undone.
    out = agent.set("lantern", {T + ".2.1", "s", "gamma", T + ".4.2", "i", "2"});
    EXPECT_NE(out.find("genError"), std::string::npos) << out;
    EXPECT_EQ(test_app()[1].name, "gamma");
    EXPECT_NE(agent.get("garnet", T + ".2.1").find("\"alpha\""), std::string::npos);

    // A writable column whose commit was never written always fails.
    out = agent.set("lantern", {T + ".6.1", "i", "1"});
    EXPECT_NE(out.find("genError"), std::string::npos) << out;
}

TEST_F(AgentTest, TestTableSetRefusals) {
    test_app_fill(2);
    ASSERT_TRUE(agent.start(test_conf()));
    const std::string T = ".1.3.6.1.4.1.47163.1.3.99.1.1";
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{T + ".3.1", "i", "101"}, "wrongValue"},
        {{T + ".4.1", "i", "3"}, "wrongValue"},
        {{T + ".2.1", "s", std::string(33, 'x')}, "wrongLength"},
        {{T + ".2.1", "i", "5"}, "wrongType"},
        {{T + ".1.1", "i", "5"}, "notWritable"},
        {{T + ".5.1", "i", "5"}, "notWritable"},
        {{T + ".2.7", "s", "new"}, "noCreation"},
    };
    for (const Case& c : cases) {
        std::string out = agent.set("lantern", c.args);
        EXPECT_NE(out.find(c.error), std::string::npos) << c.args[0] << ": " << out;
    }
    // The read-only community cannot write.
    std::string out = agent.set("garnet", {T + ".2.1", "s", "x"});
    EXPECT_NE(out.find("noAccess"), std::string::npos) << out;
    EXPECT_EQ(test_app()[1].name, "row1");
}

TEST_F(AgentTest, TestTableCacheTimingAndEmptyTable) {
    test_app_fill(2);
    test_created() = {{5, "five"}};
    ASSERT_TRUE(agent.start(test_conf()));
    const std::string S = ".1.3.6.1.4.1.47163.1.3.99.2.1";
    // A table whose loader finds no row answers as empty: GETNEXT passes over it.
    std::string out = agent.getnext("garnet", ".1.3.6.1.4.1.47163.1.3.99.3");
    EXPECT_NE(out.find(".1.3.6.1.4.1.47163.1.3.99.4.1.1.5 = INTEGER: 5"), std::string::npos) << out;
    EXPECT_EQ(out.find(".99.3.1"), std::string::npos) << out;

    // A re-stamping table read more often than its timeout keeps its rows.
    // (The cache's load time is moved back instead of sleeping; the agent is
    // idle between two requests.)
    auto age = [](MibTableState& t, long ms) {
        auto* tv = static_cast<struct timeval*>(t.cache->timestampM);
        long us = tv->tv_usec - (ms % 1000) * 1000;
        tv->tv_sec -= ms / 1000 + (us < 0 ? 1 : 0);
        tv->tv_usec = us < 0 ? us + 1000000 : us;
    };
    ASSERT_NE(agent.get("garnet", S + ".2.1").find("\"row1\""), std::string::npos);
    testStampTable_state.cache->timeout = 30; // room for slow tool start-ups
    int loads = test_stamp_loads;
    test_app()[1].name = "changed";
    for (int i = 0; i < 3; ++i) {
        age(testStampTable_state, 25000);
        std::string o = agent.get("garnet", S + ".2.1");
        EXPECT_NE(o.find("\"row1\""), std::string::npos) << o;
    }
    EXPECT_EQ(test_stamp_loads, loads);
    // Left alone for its timeout, it reloads at the next read.
    age(testStampTable_state, 31000);
    EXPECT_NE(agent.get("garnet", S + ".2.1").find("\"changed\""), std::string::npos);
    EXPECT_EQ(test_stamp_loads, loads + 1);
    // Read every second (here: the clock moved on one second between two
    // reads), it still reloads once its rows are four timeouts old: a row
    // added behind the reader shows by then.
    testStampTable_state.cache->timeout = 3;
    test_app()[3].name = "added";
    loads = test_stamp_loads;
    int polls = 0;
    for (; polls < 4 * 3 + 1; ++polls) {
        age(testStampTable_state, 1000);
        testStampTable_state.loaded -= std::chrono::seconds(1);
        if (agent.get("garnet", S + ".2.3").find("\"added\"") != std::string::npos) break;
    }
    EXPECT_GT(polls, 0);
    EXPECT_LE(polls, 4 * 3);
    EXPECT_EQ(test_stamp_loads, loads + 1);
    // The test table does not re-stamp: 20 s twice is past its timeout.
    const std::string T = ".1.3.6.1.4.1.47163.1.3.99.1.1";
    ASSERT_NE(agent.get("garnet", T + ".2.2").find("\"row2\""), std::string::npos);
    test_app()[2].name = "other";
    testTable_state.cache->timeout = 30;
    age(testTable_state, 20000);
    std::string o = agent.get("garnet", T + ".2.2");
    EXPECT_NE(o.find("\"row2\""), std::string::npos) << o;
    age(testTable_state, 20000);
    EXPECT_NE(agent.get("garnet", T + ".2.2").find("\"other\""), std::string::npos);

    // A table registered read-only refuses every SET.
    out = agent.set("lantern", {S + ".2.1", "s", "x"});
    EXPECT_NE(out.find("notWritable"), std::string::npos) << out;
}

// A request reads a table's rows at most once, whichever of its bindings and
// SET steps reach the table: with a time-out of 0 the rows are stale at every
// look, so any further look within the request (another binding, a later SET
// step) would load them again, and a reload during a SET would free the rows
// its later steps hold. The next request loads them afresh.
TEST_F(AgentTest, TestTableRowsAreLoadedOncePerRequest) {
    test_app_fill(3);
    ASSERT_TRUE(agent.start(test_conf()));
    const std::string T = ".1.3.6.1.4.1.47163.1.3.99.1.1";
    const std::string S = ".1.3.6.1.4.1.47163.1.3.99.2.1";
    ASSERT_NE(agent.get("garnet", T + ".2.1").find("\"row1\""), std::string::npos);
    ASSERT_NE(agent.get("garnet", S + ".2.1").find("\"row1\""), std::string::npos);
    testTable_state.cache->timeout = 0;
    int loads = test_app_loads, stamp_loads = test_stamp_loads;

    std::string out = tool({"snmpget", "-v2c", "-c", "garnet", "-On", "-r0", "-t", "5", agent.addr(), T + ".2.1",
                            S + ".2.2", T + ".3.2", T + ".5.3", S + ".2.3", T + ".2.3"});
    EXPECT_NE(out.find(T + ".5.3 = Counter32: 30"), std::string::npos) << out;
    EXPECT_NE(out.find(S + ".2.3 = STRING: \"row3\""), std::string::npos) << out;
    EXPECT_EQ(test_app_loads, loads + 1);
    EXPECT_EQ(test_stamp_loads, stamp_loads); // not expired: no load

    // Two rows and three columns through every SET step, then a failing one
    // through the undo steps: one load each.
    loads = test_app_loads;
    out = agent.set("lantern", {T + ".2.1", "s", "alpha", T + ".3.2", "i", "42", T + ".2.2", "s", "beta"});
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(test_app_loads, loads + 1);
    EXPECT_EQ(test_app()[1].name, "alpha");
    EXPECT_EQ(test_app()[2].name, "beta");
    EXPECT_EQ(test_app()[2].level, 42);
    loads = test_app_loads;
    out = agent.set("lantern", {T + ".2.1", "s", "gamma", T + ".4.2", "i", "2"});
    EXPECT_NE(out.find("genError"), std::string::npos) << out;
    EXPECT_EQ(test_app_loads, loads + 1);

    // Each request looks again: the application's values from the next one.
    loads = test_app_loads;
    out = agent.get("garnet", T + ".2.1");
    EXPECT_NE(out.find("\"gamma\""), std::string::npos) << out;
    EXPECT_EQ(test_app_loads, loads + 1);
    testTable_state.cache->timeout = 30;
}

TEST_F(AgentTest, TestTableRowCreation) {
    test_created().clear();
    ASSERT_TRUE(agent.start(test_conf()));
    const std::string C = ".1.3.6.1.4.1.47163.1.3.99.4.1";
    std::string out = agent.set("lantern", {C + ".2.7", "s", "seven"});
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(test_created()[7], "seven");
    EXPECT_NE(agent.get("garnet", C + ".2.7").find("\"seven\""), std::string::npos);
    EXPECT_NE(agent.get("garnet", C + ".1.7").find("INTEGER: 7"), std::string::npos);

    out = agent.set("lantern", {C + ".2.101", "s", "x"});
    EXPECT_NE(out.find("wrongValue"), std::string::npos) << out;
    out = agent.set("lantern", {C + ".2.50", "s", "x"});
    EXPECT_NE(out.find("inconsistentName"), std::string::npos) << out;
    EXPECT_EQ(test_created().size(), 1u);
    EXPECT_NE(agent.get("garnet", C + ".2.50").find("No Such Instance"), std::string::npos);
}

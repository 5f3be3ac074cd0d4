// The configuration script runner over a small command tree of the tests'
// own: which lines reach a handler, the older forms' rewrites, tries and
// logs, refused lines; the restores' texts and results; template defaults.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "cli/tree/cli_tree.h"
#include "olt/olt_db.h"
#include "support/cfg_check.h"
#include "support/replay_root.h"
#include "switch/vlan.h"

namespace {

// The lines the handlers ran, as the session held them.
std::mutex gRanLock;
// Every handler appends here under gRanLock, and SetUp clears it, so a test can compare the whole
// list in the order the handlers ran. The two-thread replay test appends from both threads at
// once, which is why the lock is needed.
std::vector<std::string> gRan;
// Counts calls to flaky since SetUp. Because SetUp resets it, flaky fails its first two calls in
// each test and then succeeds.
int gFlaky = 0;

int rec(CliSession* s, CmdLevel*, void*, int) {
    // rec stores the session's current line exactly as the runner passed it. That includes
    // rewrites, leading blanks and any trailing "# ..." the runner left in place, which is what
    // the expected lists in the tests spell out.
    std::lock_guard<std::mutex> lock(gRanLock);
    gRan.emplace_back(s->state->line);
    return 0;
}
int fail(CliSession* s, CmdLevel* l, void* c, int r) {
    // The line is recorded before failing, so each try shows up in gRan. In the mixed test "fail"
    // appears three times but is logged once, so the runner tries a failing line three times.
    rec(s, l, c, r);
    return CLI_NO_RESULT;
}
// Records the first value as the parser read it, in brackets.
int value(CliSession*, CmdLevel* l, void*, int) {
    std::lock_guard<std::mutex> lock(gRanLock);
    // Shows the empty brackets when the parser read no value. In the hash test, "name rack#3 # its
    // name" gives "[rack#3]": the hash inside the word is kept and the trailing comment is
    // dropped.
    gRan.push_back(std::string("[") + (l->valueCount ? l->values[0].value : "") + "]");
    return 0;
}
// Fails twice, then runs.
int flaky(CliSession* s, CmdLevel* l, void* c, int r) {
    rec(s, l, c, r);
    // gFlaky reaches 1 and then 2 on the first two calls, and both fail. The third call returns 0,
    // so within the runner's three tries the line succeeds and is not logged.
    return ++gFlaky < 3 ? CLI_NO_RESULT : 0;
}

// Each entry pairs a parameter number (the third field of a ParamNode below) with its required
// flag. kReq12 makes both addresses of inband and outband mandatory.
constexpr HandlerParam kReq1[] = {{1, HPARAM_REQUIRED}};
constexpr HandlerParam kReq12[] = {{1, HPARAM_REQUIRED}, {2, HPARAM_REQUIRED}};
// hExit binds the engine's own cli_mode_exit, so "exit" leaves a mode and records nothing. For
// this reason, no "exit" ever appears in gRan.
constexpr HandlerEntry hRec[] = {cli_handler(rec)};
constexpr HandlerEntry hRec1[] = {cli_handler(rec, kReq1)};
constexpr HandlerEntry hRec12[] = {cli_handler(rec, kReq12)};
constexpr HandlerEntry hValue1[] = {cli_handler(value, kReq1)};
constexpr HandlerEntry hFail[] = {cli_handler(fail)};
constexpr HandlerEntry hFlaky[] = {cli_handler(flaky)};
constexpr HandlerEntry hExit[] = {cli_handler(cli_mode_exit)};

constexpr ParamInfo iIp{nullptr, nullptr, DT_IPADDR, nullptr, 0, nullptr, nullptr, nullptr};
// The bounds string limits a VLAN id to 1-4094. iTpl and iPon bound the template id and PON number
// the same way.
constexpr ParamInfo iVlan{nullptr, nullptr, DT_USHORT, "L=1 U=4094", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo iTpl{nullptr, nullptr, DT_USHORT, "L=1 U=256", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo iPon{nullptr, nullptr, DT_UCHAR, "L=1 U=4", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo iText{nullptr, nullptr, DT_STRING, nullptr, 0, nullptr, nullptr, nullptr};
constexpr EnumEntry kOnOff[] = {{"enable", 1}, {"disable", 0}};
// The only enumerated parameter in this tree: "enable" maps to 1 and "disable" to 0, used by the
// template mode's "config catv".
constexpr ParamInfo iOnOff{nullptr, nullptr, DT_ENUM, "N=2 D=| ", 0, nullptr, nullptr, kOnOff};

constexpr ParamNode pIpMask[] = {{"ip", DT_IPADDR, 1, PARAM_POSITIONAL, &iIp}, {"mask", DT_IPADDR, 2, PARAM_POSITIONAL, &iIp}};
constexpr ParamNode pIp[] = {{"ip", DT_IPADDR, 1, PARAM_POSITIONAL, &iIp}};
constexpr ParamNode pVlan[] = {{"vlan", DT_USHORT, 1, PARAM_POSITIONAL, &iVlan}};
constexpr ParamNode pTpl[] = {{"id", DT_USHORT, 1, PARAM_POSITIONAL, &iTpl}};
constexpr ParamNode pPon[] = {{"pon", DT_UCHAR, 1, PARAM_POSITIONAL, &iPon}};
constexpr ParamNode pText[] = {{"text", DT_STRING, 1, PARAM_POSITIONAL, &iText}};
constexpr ParamNode pOnOff[] = {{"state", DT_ENUM, 1, PARAM_POSITIONAL, &iOnOff}};

// These are the newer ipconfig forms the runner rewrites older lines into. "system mgmt-vlan N"
// becomes "system ipconfig mgmt-vlan N". A three-address "system ipconfig A M G" becomes an inband
// line plus a gateway line. In the mixed test, the first such line is also preceded by an outband
// line.
constexpr CmdNode kIpconfig[] = {
    cli_node("gateway", nullptr, 0, CLI_ACC_ALL, {}, pIp, hRec1),
    cli_node("inband", nullptr, 0, CLI_ACC_ALL, {}, pIpMask, hRec12),
    cli_node("mgmt-vlan", nullptr, 0, CLI_ACC_ALL, {}, pVlan, hRec1),
    cli_node("outband", nullptr, 0, CLI_ACC_ALL, {}, pIpMask, hRec12),
};
constexpr CmdNode kConfig[] = {cli_node("catv", nullptr, 0, CLI_ACC_ALL, {}, pOnOff, hRec1)};
// The commands reachable only inside the template-user mode. Here exit returns the session to the
// root.
constexpr CmdNode kTemplateMode[] = {
    cli_node("config", nullptr, 0, CLI_ACC_ALL, kConfig),
    cli_node("exit", nullptr, 0, CLI_ACC_ALL, {}, {}, hExit),
};
// CMD_MODE turns "system onu-template-config-user N" into a mode entry whose commands are
// kTemplateMode. The runner splits the one-line form "... 3 config catv disable" into the mode
// line and " config catv disable" (leading blank kept).
constexpr CmdNode kSystem[] = {
    cli_node("ipconfig", nullptr, 0, CLI_ACC_ALL, kIpconfig),
    cli_node(cliKwOnuTemplateUser, nullptr, CMD_MODE, CLI_ACC_ADMIN, kTemplateMode, pTpl, hRec1),
};
// "ctc igmp vlan add" is the target of the older "ctc igmp vlan-list" rewrite. The rewrite leaves
// two blanks before the list, as gRan shows.
constexpr CmdNode kVlanAdd[] = {cli_node("add", nullptr, 0, CLI_ACC_ALL, {}, pText, hRec1)};
constexpr CmdNode kIgmpVlan[] = {cli_node("vlan", nullptr, 0, CLI_ACC_ALL, kVlanAdd)};
constexpr CmdNode kCtcIgmp[] = {cli_node("igmp", nullptr, 0, CLI_ACC_ALL, kIgmpVlan)};
// "admin" exists only in the olt mode. After "exit" returns to the root, the same word is refused.
constexpr CmdNode kOltMode[] = {
    cli_node("exit", nullptr, 0, CLI_ACC_ALL, {}, {}, hExit),
    cli_node("admin", nullptr, 0, CLI_ACC_ALL, {}, {}, hRec),
};
constexpr CmdNode kRoot[] = {
    cli_node("ctc", nullptr, 0, CLI_ACC_ALL, kCtcIgmp),
    cli_node("fail", nullptr, 0, CLI_ACC_ALL, {}, {}, hFail),
    cli_node("flaky", nullptr, 0, CLI_ACC_ALL, {}, {}, hFlaky),
    cli_node("name", nullptr, 0, CLI_ACC_ALL, {}, pText, hValue1),
    cli_node(cliKwOlt, nullptr, CMD_MODE, CLI_ACC_ADMIN, kOltMode, pPon, hRec1),
    cli_node("system", nullptr, 0, CLI_ACC_ALL, kSystem),
    cli_node("vlan", nullptr, 0, CLI_ACC_ALL, {}, pVlan, hRec1),
    cli_node("vlan-pool", nullptr, 0, CLI_ACC_ALL, {}, pText, hRec1),
};
// The nameless top node handed to ReplayRoot, whose children are the root commands.
constexpr CmdNode kTree = cli_node(nullptr, nullptr, 0, CLI_ACC_ALL, kRoot);
// What the replays of this tree take.
constexpr const char* kTaken[] = {"ctc igmp vlan add",
                                  "fail",
                                  "flaky",
                                  "name",
                                  "olt",
                                  "olt admin",
                                  "olt exit",
                                  "system ipconfig",
                                  "system onu-template-config-user",
                                  "system onu-template-config-user config",
                                  "system onu-template-config-user exit",
                                  "vlan",
                                  "vlan-pool"};

// A session whose output the test reads.
std::string gOut;
int sendOut(CliSession*, const char* bytes, int length) {
    // The length is cast to size_t on the assumption that the session never passes a negative
    // length.
    gOut.append(bytes, static_cast<std::size_t>(length));
    return 0;
}

class CfgScript : public ReplayRoot {
protected:
    CfgScript() : ReplayRoot(&kTree) {}
    void SetUp() override {
        ReplayRoot::SetUp();
        gRan.clear();
        gFlaky = 0;
        gOut.clear();
        // Until chipRegistered runs, qelCliOltCfgRestore answers "slot 1 is not exist".
        qelDeviceStateSet(0, 0);  // the chip not registered yet
    }
    // Replays `text` through the runner as PON 2's file.
    int replay(const std::string& text) { return cfg_replay(text, CfgScriptCommands{kTaken}, {.pon = 2}); }
    static void chipRegistered() { qelDeviceStateSet(0, 1); }
};

// The result is 1 because at least one line ran nothing. Lines the runner skips ("system user
// add", "alarm ...") appear neither in gRan nor in the log.
TEST_F(CfgScript, MixedFileRunsRewritesSkipsAndRetries) {
    const std::string file =
        "olt 2\r\n"
        "admin\r\n"
        "exit\r\n"
        "admin\r\n"  // back at the root: no such command
        "system user add bob secret 1\r\n"
        "alarm onuDyingGaspTrap disable\r\n"
        "ctc igmp vlan-list 100\r\n"
        "system onu-template-config-user 3 config catv disable\r\n"
        "system onu-template-config-user 12\r\n"
        "config catv enable\r\n"
        "exit\r\n"
        "system mgmt-vlan 100\r\n"
        "system ipconfig 192.168.1.10 255.255.255.0 192.168.1.1\r\n"
        "system ipconfig 10.1.1.10 255.0.0.0 10.1.1.1\r\n"
        "system ipconfig 10.1.1.10 255.0.0.0\r\n"
        "system ipconfig inband 10.0.0.2 255.0.0.0\r\n"
        "system ipconfig gateway 10.0.0.1\r\n"
        // The forms are told by their words, whatever the blanks.
        "system ipconfig  inband 10.9.9.9 255.255.255.0\r\n"
        "system ipconfig  gateway 10.9.9.1\r\n"
        " system  ipconfig 10.2.2.2  255.0.0.0 10.2.2.1\r\n"
        "system  mgmt-vlan 200\r\n"
        "system onu-template-config-user  12  config catv disable\r\n"
        "system ipconfig 10.3.3.3 255.0.0.0 gateway\r\n"
        "\r\n"
        "flaky\r\n"
        "fail";  // the last line may lack its end
    // The runner echoes lines to stdout. The capture lets the test check that a rewritten line was
    // printed in its new form.
    testing::internal::CaptureStdout();
    EXPECT_EQ(replay(file), 1);
    std::string console = testing::internal::GetCapturedStdout();
    // Some rewrites keep the blanks as typed ("system ipconfig  inband", "onu-template-config-user
    // 12"). The three-address form is rebuilt with single blanks even from " system  ipconfig
    // ...". A two-address ipconfig matches no form and fails.
    EXPECT_EQ(gRan, (std::vector<std::string>{
                        "olt 2",
                        "admin",
                        "ctc igmp vlan add  100",
                        "system onu-template-config-user 3",
                        " config catv disable",
                        "system onu-template-config-user 12",
                        "config catv enable",
                        "system ipconfig mgmt-vlan 100",
                        "system ipconfig outband 192.168.2.100 255.255.255.0",
                        "system ipconfig inband 192.168.1.10 255.255.255.0",
                        "system ipconfig gateway 192.168.1.1",
                        "system ipconfig inband 10.1.1.10 255.0.0.0",
                        "system ipconfig gateway 10.1.1.1",
                        "system ipconfig inband 10.0.0.2 255.0.0.0",
                        "system ipconfig gateway 10.0.0.1",
                        "system ipconfig  inband 10.9.9.9 255.255.255.0",
                        "system ipconfig  gateway 10.9.9.1",
                        "system ipconfig inband 10.2.2.2 255.0.0.0",
                        "system ipconfig gateway 10.2.2.1",
                        "system ipconfig mgmt-vlan 200",
                        "system onu-template-config-user  12",
                        "  config catv disable",
                        "flaky",
                        "flaky",
                        "flaky",
                        "fail",
                        "fail",
                        "fail",
                    }));
    // The console shows the rewritten "mgmt-vlan" line, not the older one that was in the file.
    EXPECT_NE(console.find("system ipconfig mgmt-vlan 100\r\n"), std::string::npos);
    // Each line that ran nothing is logged once; the skipped, rewritten and
    // retried-to-success lines are not.
    EXPECT_EQ(logged("Restore configuration"),
              (std::vector<std::string>{"Restore configuration refused, cmd:admin",
                                        "Restore configuration failed, cmd:system ipconfig 10.1.1.10 255.0.0.0",
                                        "Restore configuration failed, cmd:system ipconfig 10.3.3.3 255.0.0.0 gateway",
                                        "Restore configuration failed, cmd:fail"}));
}

// A hand-edited file: "#" begins a comment only where a word would begin,
// in the older forms and a refused block too.
TEST_F(CfgScript, CommentsAndWordsHoldingAHash) {
    // "olt 3" is refused because the replay is for PON 2. The lines inside its block are refused
    // until the block's exit, except the comment line, which is never logged. Normal replay
    // resumes after that exit.
    const std::string file =
        "# written by hand\r\n"
        "name rack#3 # its name\r\n"
        "  # indented\r\n"
        "olt 3 # not this file's PON\r\n"
        "# inside the refused block\r\n"
        "admin\r\n"
        "exit\r\n"
        "system mgmt-vlan 300 # older form\r\n"
        "system \"mgmt-vlan\" 301\r\n"
        "system ipconfig 10.4.4.4 255.0.0.0 10.4.4.1 # older form\r\n"
        "system ipconfig 10.4.4.4 255.0.0.0 \"10.4.4.1\"#x\r\n"  // six words: no older form
        "system onu-template-config-user \"7\" config catv enable\r\n"
        "system onu-template-config-user 8 # a mode line, not the one-line form\r\n"
        "config catv disable\r\n"
        "exit\r\n"
        "name \"a # b\"#c\r\n"  // a quoted word, then the word "#c": too many
        "system onu-template-config-user \"9\"#x config catv enable\r\n";  // "#x config ..." alone: a comment
    testing::internal::CaptureStdout();
    EXPECT_EQ(replay(file), 1);
    // The echo is captured only to keep it off the test output. Its text is discarded.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gRan, (std::vector<std::string>{
                        "[rack#3]",
                        "system ipconfig mgmt-vlan 300 # older form",
                        "system ipconfig \"mgmt-vlan\" 301",
                        "system ipconfig inband 10.4.4.4 255.0.0.0",
                        "system ipconfig gateway 10.4.4.1",
                        "system onu-template-config-user \"7\"",
                        " config catv enable",
                        "system onu-template-config-user 8 # a mode line, not the one-line form",
                        "config catv disable",
                    }));
    // Each refused or failed line is logged with its text as written, including the hash and the
    // quotes.
    EXPECT_EQ(logged("Restore configuration"),
              (std::vector<std::string>{"Restore configuration refused, cmd:olt 3 # not this file's PON",
                                        "Restore configuration refused, cmd:admin",
                                        "Restore configuration refused, cmd:exit",
                                        "Restore configuration failed, cmd:system ipconfig 10.4.4.4 255.0.0.0 \"10.4.4.1\"#x",
                                        "Restore configuration failed, cmd:name \"a # b\"#c",
                                        "Restore configuration failed, cmd:system onu-template-config-user \"9\"#x "
                                        "config catv enable"}));
}

TEST_F(CfgScript, FailedLinesAreLoggedWithTheirSecretMasked) {
    // No such commands in this tree: every line is refused.
    EXPECT_EQ(replay("auth ctc-mode add-loid abc password pw1 \r\n"
                     "auth ctc-mode add-loid abc \r\n"
                     "auth ctc-mode delete-loid abc pw1\r\n"),
              1);
    // The word after "password" and the last word of delete-loid become eight stars. The trailing
    // blank on the second line is gone in its log entry.
    EXPECT_EQ(logged("Restore configuration"),
              (std::vector<std::string>{
                  "Restore configuration refused, cmd:auth ctc-mode add-loid abc password ********",
                  "Restore configuration refused, cmd:auth ctc-mode add-loid abc",
                  "Restore configuration refused, cmd:auth ctc-mode delete-loid abc ********"}));
}

TEST_F(CfgScript, ResultIsZeroOnlyWhenEveryLineRan) {
    // A null file yields 1 without running anything.
    EXPECT_EQ(qelCfgScriptRun(nullptr, CfgScriptCommands{kTaken}), 1);
    // An empty file runs no line and yields 0.
    EXPECT_EQ(replay(""), 0);
    EXPECT_EQ(replay("olt 2\r\nadmin\r\nexit\r\n"), 0);
    // The replaced older forms run once.
    EXPECT_EQ(replay("system ipconfig 1.2.3.4 255.0.0.0 9.9.9.9\r\n"
                     "system onu-template-config-user 3 config catv enable\r\n"),
              0);
    // Lines that ran, including both rewritten forms, leave no log entry.
    EXPECT_TRUE(logged("Restore configuration").empty());
}

TEST_F(CfgScript, OverlongAndControlLinesAreRefusedWhole) {
    // "ctc igmp vlan add " is 18 characters, and 18 + 235 = 253. With CR LF that makes 255, the
    // longest line that is accepted.
    std::string list255 = "ctc igmp vlan add " + std::string(235, '1');  // 253 characters and CR LF
    // 10 + 290 = 300 characters, well past the limit.
    std::string overlong = "vlan-pool " + std::string(290, '2');
    ASSERT_EQ(list255.size() + 2, 255u);
    EXPECT_EQ(replay(overlong + "\r\n" + list255 + "\r\nolt 2\tx\r\nolt 2\x01\r\nolt 2\r\n"), 1);
    EXPECT_EQ(gRan, (std::vector<std::string>{list255, "olt 2"}));
    EXPECT_EQ(logged("Restore configuration"),
              (std::vector<std::string>{"Restore configuration refused, line 1 is longer than 255 characters",
                                        "Restore configuration refused, line 3 holds a control character",
                                        "Restore configuration refused, line 4 holds a control character"}));
    // A line of 256 characters with its end is refused too.
    gRan.clear();
    // 18 + 236 = 254 characters, or 256 with its end, so the line is refused and nothing runs.
    EXPECT_EQ(replay("ctc igmp vlan add " + std::string(236, '1') + "\r\n"), 1);
    EXPECT_TRUE(gRan.empty());
}

TEST_F(CfgScript, AControlByteOfEveryClassRefusesItsLine) {
    // NUL, the blanks tab and vertical tab, a lone CR, an escape, other C0
    // bytes, and DEL, each between the words of a line that would run.
    const char bytes[] = {'\0', '\t', '\v', '\r', '\x1b', '\x01', '\x1f', '\x7f'};
    std::string text;
    // Each byte is the only separator between "olt" and "2". Even tab, a blank, refuses the line.
    for (char b : bytes) text += std::string("olt") + b + "2\r\n";
    EXPECT_EQ(replay(text + "olt 2\r\n"), 1);
    EXPECT_EQ(gRan, std::vector<std::string>{"olt 2"});
    std::vector<std::string> expected;
    for (std::size_t n = 1; n <= sizeof bytes; ++n)
        expected.push_back("Restore configuration refused, line " + std::to_string(n) + " holds a control character");
    EXPECT_EQ(logged("Restore configuration"), expected);
}

TEST_F(CfgScript, AFileOfBadLinesLogsAFewOfEachReason) {
    std::string text;
    // Each round adds three bad lines (a failing command, a control byte and 300 characters), so
    // 500 rounds make 1500.
    for (int i = 0; i < 500; ++i) text += "fail\r\nolt 2\x01\r\n" + std::string(300, 'x') + "\r\n";
    EXPECT_EQ(replay(text + "olt 2\r\n"), 1);
    EXPECT_EQ(gRan.back(), "olt 2");
    // Only the first 10 of each reason are logged: 3 × 10 = 30, and 1500 - 30 = 1470 go into one
    // summary line.
    EXPECT_EQ(logged("Restore configuration failed, cmd:fail").size(), 10u);
    EXPECT_EQ(logged("holds a control character").size(), 10u);
    // The trailing CR picks the overlong reason, since the control reason ends in "character"
    // without an "s".
    EXPECT_EQ(logged("characters\r").size(), 10u);
    EXPECT_EQ(logged("Restore configuration: "),
              (std::vector<std::string>{"Restore configuration: 1470 more lines failed or were refused"}));
}

TEST_F(CfgScript, VlanLineSwitches8021QModeOn) {
    // Seeded with 9 so that a get which leaves the value unwritten would be noticed.
    std::uint8_t mode = 9;
    kpx_8021Q_vlan_set(0);
    // Neither a "vlan-pool" line nor a line that matches no command turns the mode on.
    EXPECT_EQ(replay("vlan-pool 100-200\r\nvlanx\r\n"), 1);  // "vlanx" is no command
    ASSERT_EQ(kpx_8021Q_vlan_get(&mode), 0);
    EXPECT_EQ(mode, 0);
    // Both lines run, and the first of them switches 802.1Q on.
    EXPECT_EQ(replay("vlan 100\r\nvlan 200\r\n"), 0);
    ASSERT_EQ(kpx_8021Q_vlan_get(&mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(gRan, (std::vector<std::string>{"vlan-pool 100-200", "vlan 100", "vlan 200"}));
}

TEST_F(CfgScript, ReplaysOnTwoThreadsKeepTheirOwnModes) {
    // If the two replays shared one mode, the admin lines would run in the template mode, or the
    // other way round, and be refused.
    std::string olt = "olt 2\r\n", tpl = "system onu-template-config-user 5\r\n";
    for (int i = 0; i < 200; ++i) {
        olt += "admin\r\n";
        tpl += "config catv enable\r\n";
    }
    olt += "exit\r\n";
    tpl += "exit\r\n";
    int a = -1, b = -1;
    std::thread ta([&] { a = replay(olt); });
    std::thread tb([&] { b = replay(tpl); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // Each thread records its mode line plus 200 commands (exit records nothing), and 2 × 201 =
    // 402.
    EXPECT_EQ(gRan.size(), 402u);
}

TEST_F(CfgScript, OltRestoreArgumentsSlotAndFile) {
    CliSession* s = nullptr;
    ASSERT_EQ(CLI_TELNETD_SessionCreate(nullptr, nullptr, nullptr, sendOut, CLI_SESSION_TELNET, "telnet", &s), 0);
    struct Bad {
        std::uint8_t slot, pon;
    };
    // The four pairs put slot or PON out of range: PON 0 and 5, slot 2 and slot 0.
    for (Bad b : {Bad{1, 0}, Bad{1, 5}, Bad{2, 1}, Bad{0, 1}}) {
        gOut.clear();
        EXPECT_EQ(qelCliOltCfgRestore(s, b.slot, b.pon), 1);
        EXPECT_EQ(gOut, "Error: Bad parameters.\r\n");
        EXPECT_EQ(qelCliOltCfgRestore(nullptr, b.slot, b.pon), 1);
    }
    // Four entries across the eight calls, one call with a session and one without for each pair.
    EXPECT_EQ(logged("(qelCliOltCfgRestore) Bad parameters.").size(), 4u);

    gOut.clear();
    // With valid arguments, a chip that is not registered still gives 1.
    EXPECT_EQ(qelCliOltCfgRestore(s, 1, 2), 1);  // the chip is not registered
    EXPECT_EQ(gOut, "Error: slot 1 is not exist. \r\n\r\n");

    chipRegistered();
    gOut.clear();
    // A missing file is reported on the session but still returns 0.
    EXPECT_EQ(qelCliOltCfgRestore(s, 1, 2), 0);
    EXPECT_EQ(gOut, "Slot 1 olt 2 configuration file doesn't exist!\r\n\r\n");

    write("/mnt/olt-1-2.cfg", "olt 2\r\nadmin\r\nexit\r\n");
    // The PON 3 file's "fail" line fails its replay. That is reported as "failed", yet the call
    // still returns 0.
    write("/mnt/olt-1-3.cfg", "olt 3\r\nfail\r\nexit\r\n");
    gOut.clear();
    EXPECT_EQ(qelCliOltCfgRestore(s, 1, 2), 0);
    EXPECT_EQ(qelCliOltCfgRestore(s, 1, 3), 0);
    EXPECT_EQ(gOut, "Restore slot 1 olt 2 configurations successfully!\r\n\r\n"
                    "Restore slot 1 olt 3 configurations failed!\r\n\r\n");
    // Without a session only a failed replay is logged.
    EXPECT_EQ(qelCliOltCfgRestore(nullptr, 1, 2), 0);
    EXPECT_EQ(qelCliOltCfgRestore(nullptr, 1, 3), 0);
    // Without a session, the successful PON 2 restore leaves no log line.
    EXPECT_EQ(logged("(qelCliOltCfgRestore) Restore slot"),
              (std::vector<std::string>{"(qelCliOltCfgRestore) Restore slot 1 olt 3 configurations failed!"}));
    CLI_TASK_Cleanup(s);
}

TEST_F(CfgScript, SwitchAuthAndLinkRestores) {
    onuTempCfg[0].portNum = 4;
    // With no file, the template defaults are still put back: portNum returns to 24.
    EXPECT_EQ(qelSwitchRestore(), 1);  // no file: the defaults stay
    EXPECT_EQ(onuTempCfg[0].portNum, 24);
    EXPECT_EQ(qelOltAuthRestore(), 1);

    // Both files hold a failing line. Both restores still return 0, and each logs its failure
    // once.
    write("/mnt/sw.cfg", "system onu-template-config-user 3\r\nexit\r\nfail\r\n");
    write("/mnt/auth.cfg", "olt 1\r\nfail\r\n");
    EXPECT_EQ(qelSwitchRestore(), 0);
    EXPECT_EQ(qelOltAuthRestore(), 0);
    EXPECT_EQ(logged("Restore system configurations failed...").size(), 1u);
    EXPECT_EQ(logged("(qelOltAuthRestore) Restore OLT-Auth configurations failed...").size(), 1u);

    // Each line logged names its file, a long line cut short before the name.
    const std::string longLine = "unknown " + std::string(240, 'x');
    // The line is 8 + 240 = 248 characters. Its log entry keeps the first 150, then "..." and the
    // file's path.
    write("/mnt/sw.cfg", longLine + "\r\n");
    // The log is emptied so that only this restore's entries are counted.
    write("/mnt/log.txt", "");
    EXPECT_EQ(qelSwitchRestore(), 0);
    EXPECT_EQ(logged("Restore configuration refused"),
              std::vector<std::string>{"Restore configuration refused, cmd:" + longLine.substr(0, 150) +
                                       "... (file /mnt/sw.cfg)"});

    // A link that is not up: its file is not read.
    write("/mnt/link-1-1-1-1.cfg", "olt 1\r\n");
    gRan.clear();
    // The link file exists, but because the link is not up, no line of it runs and the result is
    // 1.
    EXPECT_EQ(qelCliLinkCfgRestore(1, 1, 1, 1), 1);
    EXPECT_TRUE(gRan.empty());
}

TEST_F(CfgScript, TemplateDefaults) {
    // These fields are changed first so the test proves the init rewrites them, in a user template
    // as well as in template 0.
    onuTempCfg[7].capacitySet = 1;
    onuTempCfg[7].uni[3].macAgingTime = 9;
    onuTempCfg[0].onuFlags = 0;
    qelonuTempCfgInit();
    const OnuTemplate& sys = onuTempCfg[0];
    EXPECT_EQ(sys.capacitySet, 1);
    EXPECT_STREQ(sys.templateName, "default");
    EXPECT_EQ(sys.portNum, 24);
    EXPECT_EQ(sys.catvNum, 1);
    EXPECT_EQ(sys.potsNum, 2);
    // CATV on, IGMP pass-through, FEC off, RSTP on, bits 14-15 at 1, the rest 0.
    EXPECT_EQ(sys.onuFlags, 0xFFC24000u);
    for (const OnuTemplateUni& u : sys.uni) {
        // enabled, auto-negotiation and loop detection on, alarm 2, statistics off
        EXPECT_EQ(u.portFlags, 0xA290u);
        EXPECT_EQ(u.vlan[0], 1);
        EXPECT_EQ(u.vlan[1], TPL_VLAN_TRANSPARENT);
        EXPECT_EQ(u.igmpMaxGroup, 0);
        EXPECT_EQ(u.tagHandleMode, 1);
        EXPECT_EQ(u.macAgingTime, 300u);
    }
    EXPECT_EQ(sys.slaUpFir, 0u);
    EXPECT_EQ(sys.slaUpCir, 1u);
    EXPECT_EQ(sys.slaUpPir, 1000000u);
    EXPECT_EQ(sys.slaUpWeight, 1);
    EXPECT_EQ(sys.slaDnPir, 1000000u);
    EXPECT_EQ(sys.slaDnBurst, 512u);
    EXPECT_EQ(sys.slaDnWeight, 1);
    // A user template: the system template's settings, nothing of its head.
    OnuTemplate expected = sys;
    // A user template equals the system template with its name, capacity flag and port, CATV and
    // POTS counts zeroed.
    expected.capacitySet = 0;
    expected.portNum = expected.catvNum = expected.potsNum = 0;
    std::memset(expected.templateName, 0, sizeof expected.templateName);
    // Id 7 was altered before the init, and 512 lies past iTpl's 256. All four ids must match.
    for (int id : {1, 7, 256, 512}) EXPECT_EQ(onuTempCfg[id], expected) << id;
}

}  // namespace

// A line that keeps failing is logged with its secret arguments masked, and
// its terminal controls escaped.
TEST_F(CfgScript, FailedLinesAreLoggedWithoutTheirSecrets) {
    // None of the first four commands exist in this tree, so they are refused. Only "fail" runs,
    // and its failure is logged.
    EXPECT_EQ(replay("ctc sip-user-config acc user pw1\r\n"
                     "ctc voip global-config pppoe chap u1 p1\r\n"
                     "ctc sip-user-config acc\r\n"
                     "system snmp community read-write Sup3rS3cret extra\r\n"
                     "fail \x9b" "31m\r\n"),
              1);
    // Masking replaces the trailing secret words, so the SNMP community and its extra word become
    // a single mask. "acc" alone has nothing to mask. The 0x9b byte is not refused as a control
    // character: the line runs, and the byte is logged as the text \x9b.
    EXPECT_EQ(logged("Restore configuration"),
              (std::vector<std::string>{
                  "Restore configuration refused, cmd:ctc sip-user-config acc user ********",
                  "Restore configuration refused, cmd:ctc voip global-config pppoe chap u1 ********",
                  "Restore configuration refused, cmd:ctc sip-user-config acc",
                  "Restore configuration refused, cmd:system snmp community read-write ********",
                  "Restore configuration failed, cmd:fail \\x9b31m"}));
}

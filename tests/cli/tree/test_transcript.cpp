// Transcripts of the command tree, one per mode: a script session types
// tests/cli/tree/<mode>.in through the session loop and its output must be
// <mode>.out. QEL_TRANSCRIPT_UPDATE=1 rewrites the .out files from the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "config/cfg_script.h"
#include "olt/olt_apply.h"
#include "onu/core/onu_fixture.h"
#include "onu/core/template.h"
#include "platform/switchsdk/sdk.h"
#include "switch/igmp_cfg.h"
#include "switch/iptv.h"
#include "switch/loop.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

extern const char kSourceDir[];

namespace {

std::string gKeys;
std::size_t gNext = 0;
std::string gOut;

int send_keys(CliSession*, const char* bytes, int length) {
    gOut.append(bytes, static_cast<std::size_t>(length));
    return 0;
}

int recv_key(CliSession*, unsigned char* key) {
    if (gNext == gKeys.size()) return CLI_ERR_CLOSED;
    *key = static_cast<unsigned char>(gKeys[gNext++]);
    return 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the mode's transcript at the given access word and compares.
void transcript(const std::string& mode, std::uint32_t access) {
    std::string dir = std::string(kSourceDir) + "/tests/cli/tree/";
    gKeys = read_file(dir + mode + ".in");
    ASSERT_FALSE(gKeys.empty()) << dir + mode + ".in";
    for (auto& c : gKeys)
        if (c == '\n') c = '\r';
    gNext = 0;
    gOut.clear();
    qelSysHostnameSet("epon", 4);
    MemMgr_Shutdown();
    ASSERT_EQ(OCB_Init(nullptr), 0);
    CLI_DB_SetRootNode(nullptr);
    CliSessionSetup setup{};
    setup.send = send_keys;
    setup.recv = recv_key;
    setup.type = CLI_SESSION_SCRIPT;
    setup.name = "Script";
    setup.idleTimeout = 600;
    CliSession* s = nullptr;
    ASSERT_EQ(CLI_DB_SessionSetup(setup, &s), 0);
    s->access = access;
    std::strcpy(s->state->userName, "script");
    s->state->flags |= SF_ECHO | SF_ENTER_MODES;
    s->state->flags &= ~SF_REEDIT;  // a refused line is not kept for editing
    CLI_EXT_SetHeight(s, 30000);       // the whole tree on one page, however it grows
    CLI_TASK_LineEval(s);
    CLI_DB_SessionTeardown(s);
    const char* update = std::getenv("QEL_TRANSCRIPT_UPDATE");
    if (update && std::strcmp(update, "1") == 0) {
        std::ofstream(dir + mode + ".out", std::ios::binary) << gOut;
        return;
    }
    EXPECT_EQ(gOut, read_file(dir + mode + ".out")) << "transcript of " << mode;
}

}  // namespace

// The switch modes' commands act on a started simulated switch, with the
// settings and lists of a fresh process (the switch starts once per process).
void start_switch() {
    ASSERT_EQ(soc_sim_reset(0), 0);
    std::memset(&swCfg, 0, sizeof swCfg);
    sysCfg = SysCfg{};
    g_loop_detect = LoopDetectCfg{};
    nonstd_sa_fwd_set(1);
    testing::internal::CaptureStdout();
    qelSwitchInit();
    testing::internal::GetCapturedStdout();
    rstpSwCfgInit();
    std::lock_guard g(qelIgmpMutex);
    iptvTableFlush();
    std::memset(gMultiVlan, 0, sizeof gMultiVlan);
}

// The root and OLT modes' ONU admission commands work on the ONU tables and
// binding files of a unit root of their own.
class TreeTranscriptOnu : public OnuRootTest {
protected:
    void SetUp() override {
        OnuRootTest::SetUp();
        qelonuTempCfgInit();
    }
};
TEST_F(TreeTranscriptOnu, Root) { transcript("root", 0x1); }
TEST_F(TreeTranscriptOnu, OltMode) { transcript("olt", 0x1); }
// The system settings of the root, on a started switch.
TEST(TreeTranscript, SystemSettings) {
    start_switch();
    qelSysLogInit();
    sysCfg.auxEnable = 1;
    transcript("system", 0x1);
}
TEST(TreeTranscript, SwportMode) {
    start_switch();
    transcript("swport", 0x1);
}
TEST(TreeTranscript, TrunkMode) {
    start_switch();
    transcript("trunk", 0x1);
}
TEST(TreeTranscript, BtvMode) {
    start_switch();
    transcript("btv", 0x1);
}
TEST(TreeTranscript, MulticastVlanMode) {
    start_switch();
    transcript("mvlan", 0x1);
}
TEST(TreeTranscript, AclMode) {
    start_switch();
    transcript("acl", 0x1);
}
TEST(TreeTranscript, VlanMode) {
    start_switch();
    transcript("vlan", 0x1);
}
TEST(TreeTranscript, OnuTemplateMode) {
    qelonuTempCfgInit();
    transcript("onu_template", 0x1);
}

// The link and UNI modes below ONU 1 of PON 1, online with four UNIs and a
// settings cache (no chip: the link settings find no link 2).
class OnuModes : public OnuRootTest {
protected:
    void SetUp() override {
        OnuRootTest::SetUp();
        qelonuTempCfgInit();
        const std::uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
        onu_put_online(0, 0, 0, 0x21, mac);
        cache.uni = uni;
        onuCfg[0][0].cache = &cache;
    }
    void TearDown() override {
        onuCfg[0][0].cache = nullptr;
        OnuRootTest::TearDown();
    }
    OnuCfgCache cache{};
    OnuUniCache uni[ONU_UNI_MAX]{};
};
TEST_F(OnuModes, LinkModeTranscript) { transcript("link", 0x1); }
TEST_F(OnuModes, UniModeTranscript) { transcript("uni", 0x1); }
// The POTS mode and the ONU mode's voice rows; no line reaches the ONU.
TEST_F(OnuModes, PotsModeTranscript) { transcript("pots", 0x1); }
// The ONU mode's alarms and port features, the UNI mode's, the OLT mode's laser
// checks: help, refusals and the reports of the cache (no chip, no OAM).
TEST_F(OnuModes, PortFeatureTranscript) {
    cache.alarm[0] = {2, 80, 70};                                  // device onuTempHigh
    cache.alarm[ONU_ALARM_PON_AT + 9] = {1, std::uint32_t(-5), 0};  // pon-if TempLow
    cache.alarm[ONU_ALARM_UNI_AT + 3 * ONU_ALARM_INDEX_NUM + 4] = {2, 0, 0};  // uni 4
    cache.alarm[ONU_ALARM_POTS_AT + 1] = {2, 1, 2};                // pots 2
    uni[0].word[1] = 3u << 24;                                     // storm broadcast-multicast
    uni[0].word[2] = 640;
    transcript("onu_port", 0x1);
}

// The ONU voice commands against olt-sim's ONU 1-1-1 (two POTS ports): the
// POTS mode, the settings as they reach the ONU, the reports, and the lines
// the per-link file keeps of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "config/onu_save.h"
#include "onu/voice/voice_fixture.h"
#include "support/cfg_check.h"
#include "term.h"

namespace {

// The two exit lines close the ONU block at the end of the saved link file, and whole-tail
// comparisons append them.
constexpr char kOnuBlockEnd[] = "exit\r\nexit\r\n";

class VoiceCli : public VoiceTest {
protected:
    // Runs the base set-up first, stopping if it was skipped or failed fatally. It then
    // initialises the template config, puts the ONU online as CTC 3.0 with its link up, and
    // creates /mnt under the host path because saved_voice reads the stored file there. Finally
    // the terminal enters olt 1 and onu 1, and each answers with nothing.
    void SetUp() override {
        VoiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qelonuTempCfgInit();
        put_online(CTC_VER_30);
        link_up();
        std::filesystem::create_directories(host_path("/mnt"));
        term = std::make_unique<Term>(false);
        ASSERT_EQ(term->run("olt 1"), "");
        ASSERT_EQ(term->run("onu 1"), "");
    }
    void TearDown() override {
        // The terminal is dropped before the base fixture tears down.
        term.reset();
        VoiceTest::TearDown();
    }
    // What a line printed; a refusal's silent code reaches Term's report as
    // "Bad command", which the telnet user never sees.
    std::string run(const std::string& line) {
        // Only a trailing copy of the silent report is cut, so a message printed before it, such
        // as "Bad value...", stays in the result.
        std::string out = term->run(line);
        const std::string silent = "Error: Bad command\r\n";
        if (out.ends_with(silent)) out.erase(out.size() - silent.size());
        return out;
    }
    // Gives the session's current CLI mode, which the tests use to check whether a pots line
    // entered or left the POTS mode.
    int mode() { return cliEnvCurMode(term->s); }
    void set_pots(int n) {
        OnuCfgEntry& e = onuCfg[0][0];
        // Replaces only the 2-bit POTS count in ONU 1-1-1's link status and keeps the other bits.
        // n must be 0 to 3, because it is not masked before the shift.
        e.linkStatus = (e.linkStatus & ~(3u << ONU_LS_POTS_SHIFT)) | std::uint32_t(n) << ONU_LS_POTS_SHIFT;
    }
    // The stored link-1 file from its first POTS block on.
    std::string saved_voice() {
        // Saves ONU 1-1-1's stored config, reads the link file back, and checks that the link
        // command set accepts every line, so the saved text would replay. When no "pots 1" block
        // exists the whole file is returned, which lets callers search it for voice lines.
        EXPECT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
        std::ifstream in(host_path("/mnt/link-1-1-1-1.cfg"), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(cfg_lines_refused(text, kCfgLinkCommands, kCfgLink1111), std::vector<std::string>{}) << text;
        const std::size_t at = text.find("pots 1\r\n");
        return at == std::string::npos ? text : text.substr(at);
    }
    std::unique_ptr<Term> term;
};
INSTANTIATE_TEST_SUITE_P(Unix, VoiceCli, testing::Values(LinkKind::Unix), link_name);

TEST_P(VoiceCli, PotsModeTakesOnlyThePortsTheOnuHas) {
    set_pots(1);
    // The ONU reports one POTS port, so port 2 is refused and the mode stays ONU.
    EXPECT_EQ(run("pots 2"), "no such pots...\r\n");
    EXPECT_EQ(mode(), CLI_MODE_ONU);
    EXPECT_EQ(run("pots 1"), "");
    EXPECT_EQ(mode(), CLI_MODE_POTS);
    // The lock state is required: alone the engine refuses the line.
    const std::uint64_t before = requests();
    // The bare admin line and a TID line without a value send no request, as the count check below
    // shows.
    EXPECT_NE(run("ctc admin"), " \r\n");
    EXPECT_EQ(run("ctc h248-user-tid"), "Bad value...\r\n");
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(run("ctc admin enable"), " \r\n");
    // Reads back the ONU variable that the admin line wrote for port 1.
    EXPECT_EQ(onu_var(0xC7, 0x0014, 1), "ok 01");
    EXPECT_EQ(run("exit"), "");
    EXPECT_EQ(mode(), CLI_MODE_ONU);
    // Without POTS ports the mode is never entered and every voice setting
    // is refused by the ONU's operations.
    set_pots(0);
    EXPECT_EQ(run("pots 1"), "no such pots...\r\n");
    for (const char* line : {"ctc voip fax-modem t38 auto-vbd", "ctc voip global-config ip-mode dhcp",
                             "ctc voip iad-operation reset",
                             "ctc voip sip-config parameter misc 5060 3600"})
        EXPECT_EQ(run(line), "Not support...\r\n") << line;
    EXPECT_EQ(run("show olt 1 onu 1 ctc voip global-config"), "Not support...\r\n");
    // The single extra request is the admin enable above. None of the refused voice lines, nor the
    // show, reached the ONU.
    EXPECT_EQ(requests(), before + 1);
}

TEST_P(VoiceCli, SipUserReachesThePortAndItsPasswordIsNeverShown) {
    // The ONU has two ports in this test, so pots 2 is entered.
    ASSERT_EQ(run("pots 2"), "");
    EXPECT_EQ(run("ctc sip-user-config acc user pw"), " \r\n");
    // The ONU variable holds the account, user and password in fields of the widths passed to hex:
    // 16, 32 and 16.
    EXPECT_EQ(onu_var(0xC7, 0x0068, 2),
              "ok " + hex("acc", 16) + hex("user", 32) + hex("pw", 16));
    // Texts the replay could not read back are refused before anything is
    // sent.
    const std::uint64_t before = requests();
    for (const char* line : {"ctc sip-user-config acc \"a b\" pw", "ctc sip-user-config \"a'b\" u p",
                             "ctc sip-user-config acc u \"p#w\"", "ctc h248-user-tid 'x\"y'"})
        EXPECT_EQ(run(line), "Bad value...\r\n") << line;
    // A password of 17 characters is refused by the engine as an invalid parameter.
    EXPECT_NE(run("ctc sip-user-config acc u 01234567890123456").find("Error: Invalid parameter"),
              std::string::npos);
    EXPECT_EQ(requests(), before);
    // The show prints eight stars for the two-character password.
    EXPECT_EQ(run("show olt 1 onu 1 pots 2 ctc sip-user-config"),
              " SipUser-account\t\t: acc\r\n SipUser-user\t\t\t: user\r\n"
              " SipUser-password\t\t: ********\r\n");
    // Port 3 does not exist on this ONU and is refused.
    EXPECT_NE(run("show olt 1 onu 1 pots 3 ctc sip-user-config").find("Error: Invalid parameter"),
              std::string::npos);
}

TEST_P(VoiceCli, SipParametersKeepTheirSelectors) {
    // Each parameter selector writes only its own fields. misc sets the MG port and the register
    // interval, and each server selector sets its own address and port, so the proxy, never set,
    // still reads 0.0.0.0.
    EXPECT_EQ(run("ctc voip sip-config parameter misc 5060 3600"), " \r\n");
    EXPECT_EQ(voice().sipMgPort, 5060);
    EXPECT_EQ(voice().sipRegInterval, 3600u);
    EXPECT_EQ(run("ctc voip sip-config parameter reg-server 10.0.0.3 5062"), " \r\n");
    EXPECT_EQ(run("ctc voip sip-config parameter outbound-server 10.0.0.5 5065"), " \r\n");
    EXPECT_EQ(run("ctc voip sip-config heartbeat disable 30 4"), " \r\n");
    const std::string sip = run("show olt 1 onu 1 ctc voip sip-config");
    for (const char* line :
         {" SipConfig-MGPortNo\t\t: 5060\r\n", " SipConfig-proxyIp\t\t: 0.0.0.0\r\n",
          " SipConfig-outBoundIp\t\t: 10.0.0.5\r\n", " SipConfig-outBoundPort\t\t: 5065\r\n",
          " SipConfig-regIp\t\t: 10.0.0.3\r\n", " SipConfig-regPortNo\t\t: 5062\r\n",
          " SipConfig-regInterval\t\t: 3600s\r\n", " SipConfig-Heartbeatmode\t: Disable\r\n",
          " SipConfig-Heartbeatcycle\t: 30\r\n", " SipConfig-Heartbeatcount\t: 4\r\n"})
        EXPECT_NE(sip.find(line), std::string::npos) << line << sip;
}

TEST_P(VoiceCli, ReportsFollowTheOnusAnswers) {
    // DHCP: the static address lines are printed all the same.
    EXPECT_EQ(run("ctc voip global-config ip-mode dhcp"), " \r\n");
    EXPECT_EQ(run("show olt 1 onu 1 ctc voip global-config"),
              " IADGlobalCfg-IPMode\t\t: dhcp\r\n IADGlobalCfg-ip\t\t\t: 0.0.0.0\r\n"
              " IADGlobalCfg-netmask\t\t: 0.0.0.0\r\n IADGlobalCfg-gateway\t\t: 0.0.0.0\r\n"
              " VoiceTag-mode\t\t: transparent\r\n VoiceTag-CVLAN\t\t: 0\r\n"
              " VoiceTag-SVLAN\t\t: 0\r\n VoiceTag-priority\t: 0\r\n");
    // An account the ONU keeps in DHCP mode is shown after the address.
    EXPECT_EQ(run("ctc voip global-config pppoe chap u1 p1"), " \r\n");
    const std::string dhcp = run("show olt 1 onu 1 ctc voip global-config");
    EXPECT_NE(dhcp.find(" IADGlobalCfg-gateway\t\t: 0.0.0.0\r\n IADGlobalCfg-PppoeMode\t\t: CHAP\r\n"
                        " IADGlobalCfg-Pppoeuser\t\t: u1\r\n IADGlobalCfg-Pppoepassword\t: ********\r\n"
                        " VoiceTag-mode"),
              std::string::npos)
        << dhcp;
    EXPECT_EQ(run("ctc voip global-config ip-mode pppoe"), " \r\n");
    const std::string pppoe = run("show olt 1 onu 1 ctc voip global-config");
    EXPECT_NE(pppoe.find(" IADGlobalCfg-PppoeMode\t\t: CHAP\r\n IADGlobalCfg-Pppoeuser\t\t: u1\r\n"
                         " IADGlobalCfg-Pppoepassword\t: ********\r\n"),
              std::string::npos)
        << pppoe;
    EXPECT_EQ(pppoe.find("p1"), std::string::npos);

    // POTS status names, an unknown state an empty line.
    ASSERT_EQ(cmd("onu pots 0 1 1 7 3 2"), "ok");
    EXPECT_EQ(run("show olt 1 onu 1 pots 1 ctc status"),
              "\t\t\t ONU-1/1 POTS-1 Attibute\r\n Admin-State\t\t\t: Disable\r\n"
              " IADPots-State\t\t\t: Connected\r\n IADPots-ServiceState\t\t: Normal\r\n"
              " IADPots-CodeMode\t\t\t: G711U\r\n");
    ASSERT_EQ(cmd("onu pots 0 1 1 11 9 6"), "ok");
    EXPECT_NE(run("show olt 1 onu 1 pots 1 ctc status")
                  .find(" IADPots-State\t\t\t: \r\n IADPots-ServiceState\t\t: \r\n"
                        " IADPots-CodeMode\t\t\t: \r\n"),
              std::string::npos);

    // H.248: no MGC 0.0.0.0 (the saved line cannot carry it), nothing sent.
    const std::uint64_t sent = requests();
    for (const char* line : {"ctc voip h248-config parameter 2944 0.0.0.0 2945 ip-addr m 10.1.1.2 2946",
                             "ctc voip h248-config parameter 2944 10.1.1.1 2945 ip-addr m 0.0.0.0 2946"})
        EXPECT_EQ(run(line), "Bad value...\r\n") << line;
    EXPECT_EQ(requests(), sent);
    // H.248: the active MGC from its own value; a MID of 64 characters whole.
    const std::string mid(64, 'm');
    // The 64-character MID is shown whole, and after this set the active MGC reads backup.
    EXPECT_EQ(run("ctc voip h248-config parameter 2944 10.1.1.1 2945 domain-name " + mid +
                  " 10.1.1.2 2946"),
              " \r\n");
    std::string h248 = run("show olt 1 onu 1 ctc voip h248-config");
    EXPECT_NE(h248.find(" H248Param-ActiveMGC\t\t: backup\r\n"), std::string::npos) << h248;
    EXPECT_NE(h248.find(" H248Param-mid\t\t\t\t: " + mid + "\r\n"), std::string::npos) << h248;
    EXPECT_NE(h248.find(" H248Param-regMode\t\t\t: domain-name\r\n"), std::string::npos);
    // Drops the "ok " prefix. Byte 14 starts at hex digit 28, because each byte is two digits, and
    // it is set to 01 so the show reads active.
    std::string value = onu_var(0xC7, 0x0063, 0).substr(3);
    value.replace(28, 2, "01");  // byte 14: the active MGC
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0063 " + value), "ok");
    h248 = run("show olt 1 onu 1 ctc voip h248-config");
    EXPECT_NE(h248.find(" H248Param-ActiveMGC\t\t: active\r\n"), std::string::npos) << h248;
    EXPECT_NE(h248.find(" H248Param-Heartbeatmode\t\t: close\r\n"), std::string::npos) << h248;

    // IAD status after an operation; a status beyond the list prints nothing.
    EXPECT_EQ(run("ctc voip iad-operation log-off"), " \r\n");
    EXPECT_EQ(run("show olt 1 onu 1 ctc voip iad-infor"), " IadInfor-mode\t\t: log-off\r\n");
    // A status value of 07 has no name, so the show prints nothing at all.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x006A 07"), "ok");
    EXPECT_EQ(run("show olt 1 onu 1 ctc voip iad-infor"), "");

    EXPECT_EQ(run("ctc voip fax-modem t38 Negotiation"), " \r\n");
    EXPECT_EQ(run("show olt 1 onu 1 ctc voip fax-modem"),
              " FaxModem-Mode    : T38\r\n FaxModem-Control : Nego\r\n");
    EXPECT_EQ(run("ctc voip h248-rtp-tid 8 rtp/ 100 no-alignment 4"), " \r\n");
    EXPECT_EQ(run("show olt 1 onu 1 ctc voip h248-rtp-tid"),
              " H248RtpTid-num\t\t\t: 8\r\n H248RtpTid-prefix\t\t: rtp/\r\n"
              " H248RtpTid-digit\t\t\t: 100\r\n H248RtpTid-mode\t\t\t: no-alignment\r\n"
              " H248RtpTid-length\t\t: 4\r\n");
    // olt 5 is refused as an invalid parameter.
    EXPECT_NE(run("show olt 5 onu 1 ctc voip fax-modem").find("Error: Invalid parameter"),
              std::string::npos);
}

TEST_P(VoiceCli, NothingSetWritesNoVoiceLine) {
    // Before any set the file holds no voice or POTS line. With no POTS block, saved_voice returns
    // the whole file here.
    std::string saved = saved_voice();
    EXPECT_EQ(saved.find("ctc voip"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("pots "), std::string::npos) << saved;
    // A setter that reads its block first learns the ONU's other values:
    // those no command could have set (no MGC, a heartbeat cycle of 0, a
    // VLAN of 4096) write no line that would fail on replay.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0062 " + std::string(158, '0') + "1000000000"), "ok");
    // These setters read the block written by the var command above before writing their own
    // values.
    EXPECT_EQ(run("ctc voip global-config ip-mode dhcp"), " \r\n");
    EXPECT_EQ(run("ctc voip h248-config heartbeat china-ctc 30 3"), " \r\n");
    EXPECT_EQ(run("ctc voip sip-config parameter reg-server 10.0.0.3 5062"), " \r\n");
    saved = saved_voice();
    // min keeps substr in range if no voice line was saved. The comparison includes the trailing
    // space that some lines carry and the two closing exit lines.
    EXPECT_EQ(saved.substr(std::min(saved.size(), saved.find("ctc voip"))),
              "ctc voip global-config ip-mode dhcp\r\n"
                     "ctc voip h248-config heartbeat china-ctc 30 3 \r\n"
                     "ctc voip sip-config parameter reg-server 10.0.0.3 5062 \r\nexit\r\nexit\r\n");
}

TEST_P(VoiceCli, SettingsAreSavedAsTheCommandsThatMadeThem) {
    // The lines are typed in one order and saved in the saver's order. Within pots 1 the TID comes
    // before the SIP user, and the largest 32-bit value, 4294967295, is saved as typed.
    ASSERT_EQ(run("pots 1"), "");
    for (const char* line : {"ctc sip-user-config acc user pw", "ctc h248-user-tid tid-1", "exit",
                             "pots 2", "ctc admin enable", "exit",
                             "ctc voip fax-modem t38 auto-vbd",
                             "ctc voip global-config pppoe chap u1 p1",
                             "ctc voip global-config ip-mode pppoe",
                             "ctc voip global-config tagged-handle tag 100 200 5",
                             "ctc voip h248-config heartbeat china-ctc 30 3",
                             "ctc voip h248-config parameter 2944 10.1.1.1 2945 ip-addr \"\" "
                             "10.1.1.2 2946",
                             "ctc voip h248-rtp-tid 8 rtp/ 4294967295 alignment 4",
                             "ctc voip sip-config heartbeat enable 60 3",
                             "ctc voip sip-config parameter proxy-server 10.0.0.1 5060",
                             "ctc voip sip-config parameter backup-reg-server 10.0.0.4 0",
                             "ctc voip sip-config parameter misc 5060 4294967295"})
        EXPECT_NE(run(line), "Bad value...\r\n") << line;
    EXPECT_EQ(saved_voice(),
              std::string("pots 1\r\nctc h248-user-tid tid-1\r\nctc sip-user-config acc user pw\r\n"
                          "exit\r\npots 2\r\nctc admin enable\r\nexit\r\n"
                          "ctc voip fax-modem t38 auto-vbd\r\n"
                          "ctc voip global-config pppoe chap u1 p1\r\n"
                          "ctc voip global-config ip-mode pppoe\r\n"
                          "ctc voip global-config tagged-handle tag 100 200 5\r\n"
                          "ctc voip h248-config heartbeat china-ctc 30 3 \r\n"
                          "ctc voip h248-config parameter 2944 10.1.1.1 2945 ip-addr \"\" "
                          "10.1.1.2 2946\r\n"
                          "ctc voip h248-rtp-tid 8 rtp/ 4294967295 alignment 4 \r\n"
                          "ctc voip sip-config heartbeat enable 60 3\r\n"
                          "ctc voip sip-config parameter proxy-server 10.0.0.1 5060 \r\n"
                          "ctc voip sip-config parameter backup-reg-server 10.0.0.4 0 \r\n"
                          "ctc voip sip-config parameter misc 5060 4294967295 \r\n") +
                  kOnuBlockEnd);

    // The account and a static address set in another address mode are both kept, the mode's
    // line after them (its replay sends both on).
    const std::string kept =
        "ctc voip global-config pppoe chap u1 p1\r\n"
        "ctc voip global-config static-ip 10.2.0.9 255.255.0.0 10.2.0.1\r\n";
    // The static address is set while the mode is pppoe; the loop then switches through each mode
    // and saves after each switch.
    EXPECT_EQ(run("ctc voip global-config static-ip 10.2.0.9 255.255.0.0 10.2.0.1"), " \r\n");
    for (const char* mode : {"dhcp", "static-ip", "pppoe"}) {
        EXPECT_EQ(run(std::string("ctc voip global-config ip-mode ") + mode), " \r\n");
        const std::string saved = saved_voice();
        EXPECT_NE(saved.find(kept + "ctc voip global-config ip-mode " + mode + "\r\n"), std::string::npos)
            << saved;
    }
    // An address the ONU reports in DHCP mode (its lease) is not one a set gave: not kept.
    link_up();
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0062 010a090909ffffff000a090901" + std::string(142, '0')), "ok");
    // This setter reads the block and picks up the address the var command wrote, which the show
    // then reports as the ONU's own.
    EXPECT_EQ(run("ctc voip global-config tagged-handle tag 100 200 5"), " \r\n");
    EXPECT_NE(run("show olt 1 onu 1 ctc voip global-config").find(" IADGlobalCfg-ip\t\t\t: 10.9.9.9\r\n"),
              std::string::npos);
    std::string saved = saved_voice();
    // In DHCP mode the address is not saved as a static-ip line, and the mode line saved is dhcp.
    EXPECT_EQ(saved.find("static-ip"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ip-mode dhcp"), std::string::npos) << saved;

    // A text the ONU answered that the replay could not read is left out.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0064 1 610d0a62" + std::string(56, '0')), "ok");
    char tid[ONU_TID_MAX + 1];
    // Reads the TID the ONU now answers and copies it into the stored voice settings, so the saver
    // sees it. The saver then leaves it out and logs that it did.
    ASSERT_EQ(qelOnuVoipPotsH248UserTidGet(0, 0, 0, 0, tid), ONU_RSP_OK);
    std::strcpy(voice().h248Tid[0], tid);
    saved = saved_voice();
    EXPECT_EQ(saved.find("h248-user-tid"), std::string::npos) << saved;
    EXPECT_TRUE(log.has("Save onu-1-1-1 H.248 user TID not saved"));
}

}  // namespace

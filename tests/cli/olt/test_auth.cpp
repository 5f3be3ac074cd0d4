// ONU admission by hand through the command tree: the authentication lists
// and their shows in each mode, the refused ONUs, the authentication file's
// text and its replay; ONU ids bound, provisioned and unbound in the OLT mode,
// their list and the OLT file's binding section.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/olt/cli_olt.h"
#include "cli/olt/onu_model.h"
#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "onu/core/auth.h"
#include "onu/core/binding.h"
#include "onu/core/onu_fixture.h"
#include "snmp/agent/trap.h"
#include "term.h"

namespace {

// Runs one save function into a temporary file and returns what it wrote, up to 64 KiB. A nonzero
// return from the save fails the test's expectation.
std::string written(int (*save)(std::FILE*)) {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(save(f), 0);
    std::string text(1 << 16, '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}
std::string auth_file() { return written([](std::FILE* f) { return qelCliOltAuthSave(f, 1); }); }
std::string bind_section(int pon) {
    // A lambda that converts to a plain function pointer cannot capture, so the PON goes through
    // this static, which each call sets just before the save runs.
    static int p;
    p = pon;
    return written([](std::FILE* f) { return qelCliOltOnuBindSave(f, 1, p); });
}

class AuthCli : public OnuRootTest {
protected:
    // The mode as a finished mode change leaves it (the change itself takes
    // the PON ports down and up at the chip).
    void mode(std::uint8_t m) { oltCfg[0].authMode = m; }
    // The two MACs differ only in their last byte, so either one can pass or fail checks that the
    // other does not.
    const std::uint8_t mac1[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::uint8_t mac2[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
};

TEST_F(AuthCli, ListEditsAndShowsFollowTheMode) {
    Term t;
    mode(AUTH_MODE_LOID);
    // In LOID mode the blacklist add is refused with the slot's mode line, and the list does not
    // change.
    EXPECT_EQ(t.run("auth blacklist add 1 onu 00-11-22-33-44-55"),
              "Slot 1 current auth-mode is ctc-mode loid.\r\n\r\n");
    EXPECT_EQ(t.run("show auth whitelist"), "Slot 1 current auth-mode is ctc-mode loid.\r\n\r\n");
    // The refused add left mac1 off the list, so the check gives 1, as after the refused PON 6 add
    // further down.
    EXPECT_EQ(qelOltBlackListOnuAuthCheck(0, 0, mac1), 1);

    mode(AUTH_MODE_WHITE);
    EXPECT_EQ(t.run("auth whitelist add 1 onu 00-11-22-33-44-55"),
              "Add ONU (00-11-22-33-44-55) to slot 1 PON 1 whitelist successfully.\r\n\r\n");
    EXPECT_EQ(t.run("auth whitelist add 3 onu 00-11-22-33-44-66"),
              "Add ONU (00-11-22-33-44-66) to slot 1 PON 3 whitelist successfully.\r\n\r\n");
    // A group MAC (low bit of the first byte set) and the all-zero MAC are both refused.
    for (const char* bad : {"01-00-5E-00-00-01", "00-00-00-00-00-00"})
        EXPECT_EQ(t.run(std::string("auth whitelist add 1 onu ") + bad), "ERROR: Bad mac address!\r\n");
    // In whitelist mode a LOID add is refused with the mode line, just as the blacklist add was in
    // LOID mode.
    EXPECT_EQ(t.run("auth ctc-mode add-loid abc"), "Slot 1 current auth-mode is whitelist.\r\n\r\n");
    EXPECT_EQ(t.run("show auth whitelist"),
              " whitelist onu mac: \r\n pon-1    00-11-22-33-44-55\r\n pon-3    00-11-22-33-44-66\r\n"
              " Total is 2.\n\r\n");
    EXPECT_EQ(t.run("show auth whitelist 3"),
              " whitelist onu mac: \r\n pon-3    00-11-22-33-44-66\r\n Total is 1.\n\r\n");
    // PON 0 is taken as a filter that matches nothing, not as bad input.
    EXPECT_EQ(t.run("show auth whitelist 0"), " whitelist onu mac: \r\n Total is 0.\n\r\n");
    // 12 and 9 are out of range, and 01 is refused for its leading zero.
    for (const char* bad : {"12", "9", "01"})
        EXPECT_EQ(t.run(std::string("show auth whitelist ") + bad),
                  std::string("Input bad value: ") + bad + "\r\n");
    EXPECT_EQ(t.run("auth whitelist delete 3 onu 00-11-22-33-44-66"),
              "Delete ONU (00-11-22-33-44-66) from slot 1 PON 3 whitelist successfully.\r\n\r\n");
    // The entry is already gone, so the second delete reports failure.
    EXPECT_EQ(t.run("auth whitelist delete 3 onu 00-11-22-33-44-66"),
              "Delete ONU (00-11-22-33-44-66) from slot 1 PON 3 whitelist failed.\r\n\r\n");

    // The lists' PONs are 1-4, as their lines come back.
    mode(AUTH_MODE_BLACK);
    EXPECT_NE(t.run("auth blacklist add 6 onu 00-11-22-33-44-55").find("Error: Invalid parameter."),
              std::string::npos);
    EXPECT_EQ(qelOltAuthCheckAllBlackList(mac1), 1);
    EXPECT_EQ(t.run("show auth mode"), "Slot 1 current auth-mode is blacklist.\r\n\r\n");
}

TEST_F(AuthCli, LoidsLandInTheFirstTableThatTakesThemAndShowMasked) {
    Term t;
    mode(AUTH_MODE_HYBRID);
    // PON 1's table full: the next LOID goes to PON 2.
    char loid[16];
    // Fills PON index 0's whole LOID table, so the CLI adds below must go elsewhere.
    for (int i = 0; i < OLT_LOID_TABLE; ++i) {
        std::snprintf(loid, sizeof loid, "x%d", i);
        ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 0, loid, nullptr), 0);
    }
    EXPECT_EQ(t.run("auth ctc-mode add-loid abc password pw1"),
              "Add ONU Loid(abc) to slot 1 successfully.\r\n\r\n");
    EXPECT_EQ(t.run("auth ctc-mode add-loid def"), "Add ONU Loid(def) to slot 1 successfully.\r\n\r\n");
    // A '#' in a word is the word's; the LOID refuses it, as the unquoted
    // LOID of a stored file could begin a comment with it.
    EXPECT_EQ(t.run("auth ctc-mode add-loid a#b"), "Add ONU Loid(a#b) to slot 1 failed.\r\n\r\n");
    // The password shows as eight asterisks whatever its length ("pw1" has three characters). A
    // LOID without a password shows none. Each PON's own listing numbers its LOIDs from 01.
    EXPECT_EQ(t.run("show auth loid 2"),
              " valid onu loid: \r\n pon-2\t  loid[01] abc ********\r\n pon-2     loid[02] def\r\n"
              " Total is 2.\n\r\n");
    const std::string all = t.run("show auth loid");
    // The slot-wide listing numbers LOIDs across PONs, with PON 1's full table first. abc is
    // therefore entry OLT_LOID_TABLE + 1.
    EXPECT_NE(all.find(" pon-2     loid[" + std::to_string(OLT_LOID_TABLE + 1) + "] abc ********\r\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("pw1"), std::string::npos);
    EXPECT_EQ(t.run("show auth loid 12"), "Input bad value: 12\r\n");
    EXPECT_EQ(t.run("show auth loid 0"), " valid onu loid: \r\n Total is 0.\n\r\n");
    // Deleting needs the stored password. pw2 fails and leaves abc in place.
    EXPECT_EQ(t.run("auth ctc-mode delete-loid abc pw2"),
              "Delete ONU Loid(abc) from slot 1 failed.\r\n\r\n");
    EXPECT_EQ(t.run("auth ctc-mode delete-loid abc pw1"),
              "Delete ONU Loid(abc) from slot 1 successfully.\r\n\r\n");
}

TEST_F(AuthCli, RefusedOnusShowAnOfferedPasswordMasked) {
    Term t;
    mode(AUTH_MODE_LOID);
    // Both records are made on PON index 0 and 2, shown as pon-1 and pon-3. Only the one given a
    // LOID shows the loid and the masked password.
    ASSERT_EQ(qelOnuInvaildOnuRecord(0, 0, 3, mac1, "abc", "pw2"), 0);
    ASSERT_EQ(qelOnuInvaildOnuRecord(0, 2, 5, mac2, nullptr, nullptr), 0);
    EXPECT_EQ(t.run("show auth illegal-onu"),
              " Authentication failed onu mac: \r\n"
              " pon-1    00-11-22-33-44-55.(tries:  1)  loid[abc], password[********]\r\n"
              " pon-3    00-11-22-33-44-66.(tries:  1)\r\n Total is 2.\r\n");
    EXPECT_EQ(t.run("show auth illegal-onu 3"),
              " Authentication failed onu mac: \r\n pon-3    00-11-22-33-44-66.(tries:  1)\r\n"
              " Total is 1.\r\n");
    // Unlike the whitelist show, 0 is refused here, along with 9, the leading zero and a
    // non-number.
    for (const char* bad : {"0", "9", "03", "x"})
        EXPECT_EQ(t.run(std::string("show auth illegal-onu ") + bad),
                  std::string("Input bad value: ") + bad + "\r\n");
    // Manual mode lists the PON's unbound ONUs instead.
    mode(AUTH_MODE_MANUAL);
    // In manual mode the listing reads this table instead of the refused-ONU records. The entry is
    // cleared after, since it outlives the test.
    illegalOnuCfg[0][0] = {1, 0, {0x00, 0x0a, 0x5e, 0, 0, 1}, {'S', 'I', 'M', '1'}};
    const std::string manual = t.run("show auth illegal-onu 1");
    EXPECT_NE(manual.find("1/1    0x1101     00-0a-5e-00-00-01"), std::string::npos) << manual;
    illegalOnuCfg[0][0] = {};
}

TEST_F(AuthCli, AuthFileByMode) {
    // PON index 0 and 1 come out as PONs 1 and 2 in the lines.
    qelOltWhiteListOnuAdd(0, 0, mac1);
    qelOltBlackListOnuAdd(0, 1, mac2);
    qelOltCtcAuthLoidOnuAdd(0, 0, "abc", "pw1");
    qelOltCtcAuthLoidOnuAdd(0, 3, "def", nullptr);
    const std::string black = "auth blacklist add 2 onu 00-11-22-33-44-66 \r\n";
    const std::string white = "auth whitelist add 1 onu 00-11-22-33-44-55 \r\n";
    // A LOID's password is written only when it has one.
    const std::string loids = "auth ctc-mode add-loid abc password pw1 \r\nauth ctc-mode add-loid def \r\n";
    const struct {
        std::uint8_t mode;
        std::string text;
    } cases[] = {
        {AUTH_MODE_DISABLE, ""},
        {AUTH_MODE_MAC, "auth ctc-mode mac \r\n" + black + white},
        {AUTH_MODE_LOID, "auth ctc-mode loid \r\n" + loids},
        {AUTH_MODE_HYBRID, "auth ctc-mode hybrid \r\n" + black + white + loids},
        {AUTH_MODE_BLACK, "auth blacklist enable \r\n" + black},
        {AUTH_MODE_WHITE, "auth whitelist enable \r\n" + white},
        {AUTH_MODE_MANUAL, "auth manual \r\n"},
    };
    for (const auto& c : cases) {
        mode(c.mode);
        // Each mode writes its own header line and only the lists it uses. In hybrid mode the
        // blacklist comes before the whitelist and the LOIDs. Disable writes nothing, and manual
        // writes only its header.
        EXPECT_EQ(auth_file(), c.text) << int(c.mode);
    }
    // 7 is not one of the listed modes: the save returns 1, and so does a null file.
    mode(7);
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(qelCliOltAuthSave(f, 1), 1);
    EXPECT_EQ(qelCliOltAuthSave(nullptr, 1), 1);
    std::fclose(f);
}

TEST_F(AuthCli, AuthFileReplaysToTheSameLists) {
    Term t;  // the engine and the system's command tree the replay runs on
    mode(AUTH_MODE_HYBRID);
    qelOltWhiteListOnuAdd(0, 2, mac1);
    qelOltBlackListOnuAdd(0, 1, mac2);
    qelOltCtcAuthLoidOnuAdd(0, 0, "abc", "pw1");
    qelOltCtcAuthLoidOnuAdd(0, 0, "def", nullptr);
    const std::string text = auth_file();
    // The tables as a restart finds them, the mode already the file's (its
    // change needs the chip).
    onu_tables_start();
    mode(AUTH_MODE_HYBRID);
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    // Replays the saved text through the auth command set. Saving again must give the same text,
    // byte for byte.
    EXPECT_EQ(qelCfgScriptRun(f, kCfgAuthCommands), 0);
    std::fclose(f);
    EXPECT_EQ(auth_file(), text);
}

// ---------------------------------------------------------------- binding
class BindCli : public AuthCli {
protected:
    void SetUp() override {
        AuthCli::SetUp();
        // Each BindCli test starts with the templates reset and admission traps queued for
        // snmp_trap_queue_take.
        qelonuTempCfgInit();
        onu_admission_traps_to_agent();
    }
    std::string mac_file(int pon) {
        char path[40];
        std::snprintf(path, sizeof path, "/mnt/olt-1-%d.macTable", pon);
        return read(path);
    }
    std::string entry(int pon, int onu) {
        const std::string f = mac_file(pon);
        // The binding file holds 6 bytes per ONU: ONU 3 is bytes 12 to 17. A missing file or one
        // of any other size gives "", which never equals a 6-byte MAC.
        return f.size() == ONU_MAC_FILE_LEN ? f.substr(6 * (onu - 1), 6) : "";
    }
    static std::string bytes(const std::uint8_t* m) { return std::string(reinterpret_cast<const char*>(m), 6); }
};

TEST_F(BindCli, BindProvisionAndListAnId) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    // The type is matched without regard to case and reported in upper case.
    EXPECT_EQ(t.run("bind onu-id 3 mac-address 00-11-22-33-44-55 type qel2"), "");
    EXPECT_EQ(entry(1, 3), bytes(mac1));
    EXPECT_EQ(cliOnuTypeReport(onuCfg[0][2].modelId), std::string("QEL2"));
    // A MAC can hold only one id, and an id only one MAC.
    EXPECT_EQ(t.run("bind onu-id 4 mac-address 00-11-22-33-44-55 type QEL2"), "MAC is been bound.\r\n");
    EXPECT_EQ(t.run("bind onu-id 3 mac-address 00-11-22-33-44-66 type QEL2"), "Onu id has been bound.\r\n");
    // A leading zero in the id is refused, as in the shows.
    EXPECT_EQ(t.run("bind onu-id 05 mac-address 00-11-22-33-44-66 type QEL2"), "Input bad value: 05\r\n");
    EXPECT_EQ(t.run("bind onu-id 5 mac-address 00-11-22-33-44-66 type Q241"),
              "no support this type devices, error...\r\n");

    // Template 3 is not set up (capacitySet 0), so it is refused. Template 0 is always accepted
    // here.
    EXPECT_EQ(t.run("offline-onu add 4 00-11-22-33-44-66 3"), "Current onu template configure is not exist.\r\n");
    EXPECT_EQ(t.run("offline-onu add 4 00-11-22-33-44-66 0"), "");
    EXPECT_EQ(entry(1, 4), bytes(mac2));
    // Repeating the same id, MAC and template prints nothing and changes nothing.
    EXPECT_EQ(t.run("offline-onu add 4 00-11-22-33-44-66 0"), "");  // the same: nothing
    EXPECT_EQ(t.run("offline-onu add 5 00-11-22-33-44-66 0"), "ONU(1/1/4) with this MAC was exist.\r\n");
    onuTempCfg[7].capacitySet = 1;
    // Template 7 now exists, but ONU 4 was bound with template 0, so the message differs from the
    // plain duplicate one.
    EXPECT_EQ(t.run("offline-onu add 4 00-11-22-33-44-66 7"),
              "ONU(1/1/4) with this MAC was exist, but not using this template.\r\n");

    // ONU 1 online, ONU 3 bound but never linked up, ONU 4 offline with a template.
    onu_put_online(0, 0, 0, 0x30, kSysMac);
    onuCfg[0][0].flags = std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT;
    std::strcpy(onuCfg[0][0].swVer, "V1.0");
    // ONU 4 gets template 7 through the flags word. ONU 3 has no LINKUP_DONE flag, which is why it
    // shows as powerdown.
    onuCfg[0][3].flags |= ONU_FLAG_LINKUP_DONE | (7u << ONU_FLAG_TEMPLATE_SHIFT);
    EXPECT_EQ(t.run("show olt 1 all-onu-info"),
              "-----------------------------------------------------------------------------\r\n"
              "  Port  ONU  MAC                State      Software-Ver  Template\r\n"
              " ----------------------------------------------------------------------------\r\n"
              "  1     1    00-0a-5e-10-ff-fe  online     V1.0          0(system)\r\n"
              "  1     3    00-11-22-33-44-55  powerdown                0(system)\r\n"
              "  1     4    00-11-22-33-44-66  offline                  7\r\n"
              "-----------------------------------------------------------------------------\r\n"
              "  Total: 3, online 1.\r\n\r\n");
    EXPECT_EQ(t.run("show olt 2 all-onu-info"), "Info: There is no ONT available.\r\n\r\n");

    // The manual-mode binding section; a model not known yet gets the default name.
    mode(AUTH_MODE_MANUAL);
    // The section is written only in manual mode. ONU 4 was added offline without a type and gets
    // the default model name.
    EXPECT_EQ(bind_section(1),
              "bind onu-id 1 mac-address 00-0a-5e-10-ff-fe type QEL1\r\n"
              "bind onu-id 3 mac-address 00-11-22-33-44-55 type QEL2\r\n"
              "bind onu-id 4 mac-address 00-11-22-33-44-66 type QEL1\r\n");
    EXPECT_EQ(bind_section(2), "");
    mode(AUTH_MODE_DISABLE);
    EXPECT_EQ(bind_section(1), "");
}

TEST_F(BindCli, UnbindingAnOnlineOnuTakesItOff) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    onu_put_online(0, 0, 0, 0x30, mac1);
    onuCfg[0][0].flags = (std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT) | ONU_FLAG_TK;
    ASSERT_EQ(qelOnuMacRecord(0, 0, 0, mac1), 0);
    write("/mnt/link-1-1-1-1.cfg", "olt 1\r\nonu 1\r\nexit\r\nexit\r\n");
    // Drains the traps raised so far, so the count below sees only those from the unbind.
    snmp_trap_queue_take();

    // Deleting asks first; anything but "y" changes nothing.
    t.answer("n\r");
    // The answer's keys are echoed into the output after the question.
    EXPECT_EQ(t.run("offline-onu del 1"), "Current ONU is online.\r\nDeregister and delete it<y/n>?n\r\n");
    EXPECT_EQ(entry(1, 1), bytes(mac1));
    EXPECT_TRUE(exists("/mnt/link-1-1-1-1.cfg"));
    EXPECT_NE(onuCfg[0][0].firstLink, nullptr);

    OnuLinkRecord* link = onuCfg[0][0].firstLink;
    // no-bind does not ask: it clears the file entry and the link's file, returns the links to the
    // pool, and clears the ONU's bind state and its LLID.
    EXPECT_EQ(t.run("no-bind onu-id 1"), "");
    EXPECT_EQ(entry(1, 1), std::string(6, '\0'));
    EXPECT_FALSE(exists("/mnt/link-1-1-1-1.cfg"));
    EXPECT_EQ(onuCfg[0][0].firstLink, nullptr);
    EXPECT_EQ(link->mark, 0);  // back in the pool
    EXPECT_EQ(onuCfg[0][0].flags.load() & (ONU_FLAG_BIND_MASK | ONU_FLAG_TK), 0u);
    EXPECT_EQ(onuCfg[0][0].linkStatus.load() >> ONU_LS_ONLINE_SHIFT, 0u);
    EXPECT_EQ(llidCfg[0][0].state.load() & LLID_ONU_MASK, ONU_ID_NONE);
    // onuOnlineStatusChange (7) of ONU 1 of PON 1, status 2.
    int offline = 0;
    // The last two parts of the first binding's name pick ONU 1 of PON 1, and integer 2 is the
    // status. Exactly one such trap must be seen.
    for (const TrapMsg& m : snmp_trap_queue_take()) {
        const auto& b = m.bindings.at(0);
        offline += m.number == 7 && b.name.back() == 1 && b.name[b.name.size() - 2] == 1 && b.integer == 2;
    }
    EXPECT_EQ(offline, 1);
    EXPECT_EQ(t.run("no-bind onu-id 1"), "ONU was not exist.\r\n");
    // 65 is beyond the PON's ONU ids and is refused as bad input.
    EXPECT_EQ(t.run("no-bind onu-id 65"), "Input bad value: 65\r\n");
}

TEST_F(BindCli, DeletingAllOfflineOnusLeavesOnlineOnesBound) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    onu_put_online(0, 0, 0, 0x30, mac1);
    onuCfg[0][0].flags = std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT;
    ASSERT_EQ(qelOnuMacRecord(0, 0, 0, mac1), 0);
    ASSERT_EQ(t.run("offline-onu add 2 00-11-22-33-44-66 0"), "");
    // delete all only removes offline ONUs. ONU 1 is online and keeps both its entry and its
    // links.
    EXPECT_EQ(t.run("offline-onu del all"), "");
    EXPECT_EQ(entry(1, 1), bytes(mac1));
    EXPECT_EQ(entry(1, 2), std::string(6, '\0'));
    EXPECT_NE(onuCfg[0][0].firstLink, nullptr);
    EXPECT_EQ(onuCfg[0][1].firstLink, nullptr);
    // Unbinding every id empties the binding file.
    EXPECT_EQ(t.run("no-bind onu-id all"), "");
    // Once every id is unbound, the file reads back as "".
    EXPECT_EQ(mac_file(1), "");
    EXPECT_EQ(onuCfg[0][0].firstLink, nullptr);
}

// A deleted ONU's id goes back to the template every free id holds, so the
// next ONU bound to it does not take the deleted one's.
TEST_F(BindCli, DeletingAnOnuClearsItsTemplate) {
    onuTempCfg[5].capacitySet = 1;
    onuTempCfg[7].capacitySet = 1;
    // Three delete commands, each run with apply-to-all 0 and 5, make six runs, each with a fresh
    // Term and ONU 4 bound to template 7.
    for (const char* del : {"offline-onu del 4", "offline-onu del all", "no-bind onu-id 4"})
        for (std::uint16_t all : {0, 5}) {
            SCOPED_TRACE(std::string(del) + ", apply-to-all " + std::to_string(all));
            onuTempApply2All = all;
            Term t;
            ASSERT_EQ(t.run("olt 1"), "");
            ASSERT_EQ(t.run("offline-onu add 4 00-11-22-33-44-66 7"), "");
            ASSERT_EQ(qelOnuTempOf(0, 3), 7);
            EXPECT_EQ(t.run(del), "");
            EXPECT_EQ(onuCfg[0][3].firstLink, nullptr);
            // The freed id takes the apply-to-all template, 0 or 5, not the deleted ONU's 7.
            EXPECT_EQ(qelOnuTempOf(0, 3), all);
        }
    // The apply-to-all template is global, so it is set back to 0 for later tests.
    onuTempApply2All = 0;
}

TEST_F(BindCli, BindAllTakesTheLowestFreeIdsForUnboundOnus) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    // ONU 1 is taken, so the lowest free ids are 2 and 3.
    ASSERT_EQ(t.run("offline-onu add 1 00-11-22-33-44-66 0"), "");
    illegalOnuCfg[0][5] = {1, 5, {0x00, 0x0a, 0x5e, 0, 0, 5}, {}};
    illegalOnuCfg[0][7] = {1, 7, {0x00, 0x0a, 0x5e, 0, 0, 7}, {}};
    // Bound by hand since it registered: left to its registration.
    illegalOnuCfg[0][9] = {1, 9, {0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, {}};
    EXPECT_EQ(t.run("bind all"), "");
    // The unbound ONUs in slots 5 and 7 get ids 2 and 3, in that order. The one in slot 9 carries
    // ONU 1's MAC and is skipped, so ONU 4 stays unbound.
    EXPECT_EQ(entry(1, 2), std::string("\x00\x0a\x5e\x00\x00\x05", 6));
    EXPECT_EQ(entry(1, 3), std::string("\x00\x0a\x5e\x00\x00\x07", 6));
    EXPECT_EQ(onuCfg[0][3].firstLink, nullptr);
    // The unbound-ONU table is global and is emptied for later tests.
    for (auto& x : illegalOnuCfg[0]) x = {};
}

// A restart gives the ids back from the binding file, without their models, before the OLT file
// is replayed: its lines of the same bindings bring the models back, and nothing else binds again.
TEST_F(BindCli, BindingSectionReplaysOverTheBindingFile) {
    mode(AUTH_MODE_MANUAL);
    onuTempCfg[7].capacitySet = 1;
    {
        Term t;
        ASSERT_EQ(t.run("olt 1"), "");
        ASSERT_EQ(t.run("bind onu-id 3 mac-address 00-11-22-33-44-55 type qel2"), "");
        ASSERT_EQ(t.run("offline-onu add 4 00-11-22-33-44-66 7"), "");
    }
    const std::string section = bind_section(1);
    ASSERT_EQ(section,
              "bind onu-id 3 mac-address 00-11-22-33-44-55 type QEL2\r\n"
              "bind onu-id 4 mac-address 00-11-22-33-44-66 type QEL1\r\n");

    onu_tables_start();
    mode(AUTH_MODE_MANUAL);
    // After the restart the ids and MACs are back, but both models read as the default name.
    ASSERT_EQ(bind_section(1), "bind onu-id 3 mac-address 00-11-22-33-44-55 type QEL1\r\n"
                               "bind onu-id 4 mac-address 00-11-22-33-44-66 type QEL1\r\n");
    std::FILE* f = std::tmpfile();
    std::fputs(("olt 1\r\n" + section + "exit\r\n").c_str(), f);
    std::rewind(f);
    // The section is wrapped in "olt 1" and "exit", as it sits in the OLT file. The replay brings
    // ONU 3's model back and binds nothing new.
    EXPECT_EQ(qelCfgScriptRun(f, kCfgOltCommands, {.pon = 1}), 0);
    std::fclose(f);
    EXPECT_EQ(bind_section(1), section);
    EXPECT_EQ(entry(1, 3), bytes(mac1));
    EXPECT_EQ(entry(1, 4), bytes(mac2));

    // Only the same id and MAC, offline and of no model yet, take the line's model.
    const struct {
        const char* line;
        const char* answer;
        const char* model;  // of ONU 3 after the line
    } cases[] = {
        {"bind onu-id 3 mac-address 00-11-22-33-44-55 type qel4", "MAC is been bound.\r\n", "QEL2"},
        {"bind onu-id 5 mac-address 00-11-22-33-44-55 type qel4", "MAC is been bound.\r\n", "QEL2"},
        {"bind onu-id 4 mac-address 00-11-22-33-44-55 type qel4", "MAC is been bound.\r\n", "QEL2"},
    };
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    for (const auto& c : cases) {
        EXPECT_EQ(t.run(c.line), c.answer) << c.line;
        EXPECT_EQ(cliOnuTypeReport(onuCfg[0][2].modelId), std::string(c.model)) << c.line;
    }
    // ONU 3 is put online with its model cleared. The line is still refused and leaves the model
    // empty.
    onuCfg[0][2].flags = std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT;
    std::memset(onuCfg[0][2].modelId, 0, 4);
    EXPECT_EQ(t.run("bind onu-id 3 mac-address 00-11-22-33-44-55 type qel4"), "MAC is been bound.\r\n");
    EXPECT_EQ(onuCfg[0][2].modelId[0], 0);
}

}  // namespace

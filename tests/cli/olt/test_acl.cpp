// The OLT and link ACL commands against olt-sim's chip: add, replace,
// delete and show through the command tree, the system's own ids, the
// output TPID and the configuration lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/olt/cli_olt.h"
#include "olt/ess_fixture.h"
#include "onu/core/onu_fixture.h"
#include "onu/core/state.h"
#include "switch/port.h"
#include "term.h"

namespace {

class AclTest : public EssTest {
protected:
    void SetUp() override {
        EssTest::SetUp();
        // Each test starts with the output TPID at 0x8100 (33024), which the saved lines treat as
        // the slot's default and leave out. That is why SavedLinesAreTheAddCommands gets an empty
        // first save, and why its later 0x88A8 produces a tpid line.
        oltCfg[0].outTpid = 0x8100;  // the slot's default
    }
    // The chip's rules of device 0, in the order they were added.
    int chip_rules() {
        int n = 0;
        EssClsRule r;
        // The walk starts at ESS_CLS_FIRST, and each rule's entry field names the next place to
        // read. It stops at the first ess_cls_get that does not return 0, so an empty chip counts
        // 0.
        for (std::uint32_t at = ESS_CLS_FIRST; ess_cls_get(0, at, &r) == 0; at = r.entry) ++n;
        return n;
    }
    // ACL ids are 1-based and the slots are 0-based: id 1 is acl[0] of PON index 0 on slot index
    // 0.
    AclSlot& pon1(int id) { return oltCfg[0].pon[0].acl[id - 1]; }
};

// Saves slot 1's lines for one PON into a temporary file, then reads back at most 4096 bytes. The
// string is cut to what fread returned, so an empty save gives "".
std::string saved(int pon) {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(qelCliOltAclSave(f, 1, pon), 0);
    std::string text(4096, '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

TEST_P(AclTest, AddShowReplaceAndDeleteAPonRule) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    EXPECT_EQ(t.run("acl 1 rule upstream 4 matching \"top-vid=10\" action \"cos=3\""), "");
    ASSERT_TRUE(pon1(1).used);
    // An upstream PON 1 rule binds port 0 and the LLID 0xFFFF. The downstream rule below binds
    // port 4, and a link rule binds its link's LLID instead.
    EXPECT_EQ(pon1(1).rule.bind_port, 0);
    EXPECT_EQ(pon1(1).rule.bind_llid, 0xFFFF);
    EXPECT_EQ(chip_rules(), 1);
    const std::string shown =
        "=================== SLOT 1 OLT 1 ACL  1 =================== \r\n"
        " Direction       : upstream \r\n"
        " Precedence      : 4 \r\n"
        " Matching string : \"top-vid=10 \"\r\n"
        " Action string   : \"cos=3 \"\r\n";
    EXPECT_EQ(t.run("show olt 1 acl 1"), shown);
    // The full listing ends each rule's block with an extra "\r\n". A PON without rules gives that
    // "\r\n" alone, as for OLT 2.
    EXPECT_EQ(t.run("show olt 1 acl"), shown + "\r\n");
    EXPECT_EQ(t.run("show olt 2 acl"), "\r\n");
    EXPECT_EQ(t.run("show olt 1 acl 3"), "ERROR: ACL 3 do not exist.\r\n\r\n");

    // Over an id in use: "n" keeps the rule, "y" with a refused string frees it.
    const std::string ask = "Current acl Id was in using.\r\nDelete it and continue<y/n>?";
    t.answer("n\r");
    // rfind with start 0 only matches at position 0, so this checks that the output begins with
    // the question. After "n" the old rule with top-vid 10 stays in both the slot and the chip.
    EXPECT_EQ(t.run("acl 1 rule upstream 5 matching \"top-vid=20\" action \"cos=1\"").rfind(ask, 0), 0u);
    EXPECT_EQ(pon1(1).rule.vidHigh, 10);
    EXPECT_EQ(chip_rules(), 1);
    t.answer("y\r");
    // After "y" the old rule is deleted first. The new string is then refused, so the id is left
    // empty rather than restored: the slot is unused and the chip holds no rule.
    const std::string out = t.run("acl 1 rule upstream 4 matching \"top-vid=5000\" action \"cos=3\"");
    EXPECT_NE(out.find("ERROR: [top-vid] Bad top-vid value."), std::string::npos) << out;
    EXPECT_FALSE(pon1(1).used);
    EXPECT_EQ(chip_rules(), 0);

    EXPECT_EQ(t.run("acl 2 rule downstream 7 matching \"dst-port=80\" action \"fwd=deny\""), "");
    // The downstream rule on PON 1 binds port 4.
    EXPECT_EQ(pon1(2).rule.bind_port, 4);
    EXPECT_NE(t.run("show olt 1 acl 2").find(" Direction       : downstream \r\n"), std::string::npos);
    EXPECT_EQ(t.run("acl 1 delete"), "ERROR: ACL 1 do not exist. \r\n");
    EXPECT_EQ(t.run("acl 2 delete"), "Delete ACL 2 successfuly. \r\n");
    EXPECT_EQ(chip_rules(), 0);
    EXPECT_EQ(t.run("show olt 1 acl"), "\r\n");
}

TEST_P(AclTest, ChipRefusalsLeaveTheSlotAsTheChipHasIt) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    // Both MACs with an IP item: the grammar refuses it, the chip never sees it.
    EXPECT_EQ(t.run("acl 3 rule upstream 4 matching \"dst-mac=1:2:3:4:5:6 src-mac=1:2:3:4:5:7 "
                    "dst-ip=1.1.1.1\" action \"cos=1\""),
              "ERROR: Such matching keywords can not coexist in one rule!\r\n");
    // Makes the chip's rule-set call return 5. The comma operator lets the lambda return 0 after
    // setting it.
    sim_.with_chip([](sim::Chip& c) { return c.set_result(API_olt_cls_g_rule_set, 5), 0; });
    const std::string out = t.run("acl 3 rule upstream 4 matching \"top-vid=3\" action \"cos=1\"");
    EXPECT_EQ(out.rfind("add acl 3 failed, return: ", 0), 0u) << out;
    EXPECT_NE(out.find("..\r\n\r\n"), std::string::npos) << out;
    // The chip refused the add, so the slot is not marked used.
    EXPECT_FALSE(pon1(3).used);
}

TEST_P(AclTest, AReplayNeverReplacesALiveRule) {
    // Without recv the replace question cannot be answered. The second add therefore leaves the
    // first rule, precedence 4 and top-vid 10, in place, with one rule on the chip.
    Term t(false);  // no input, as the replay's session
    ASSERT_EQ(t.run("olt 1"), "");
    t.run("acl 4 rule upstream 4 matching \"top-vid=10\" action \"cos=3\"");
    t.run("acl 4 rule upstream 6 matching \"top-vid=11\" action \"cos=2\"");
    EXPECT_EQ(pon1(4).rule.precedence, 4);
    EXPECT_EQ(pon1(4).rule.vidHigh, 10);
    EXPECT_EQ(chip_rules(), 1);
}

TEST_P(AclTest, SystemIdsForTheSwitchSide) {
    Term t;
    ASSERT_EQ(t.run("olt 2"), "");
    std::uint8_t id = 0;
    // The first free system id on PON 2 is 31. After 31 and 32 are taken it is 33.
    ASSERT_EQ(qelOltAclValidIdGet(t.s, &id), 0);
    EXPECT_EQ(id, 31);
    // Direction 0 on PON 2 binds port 1 and direction 1 binds port 5. Both are one above PON 1's 0
    // and 4.
    EXPECT_EQ(qelCliOltAclAdd(t.s, 31, 0, 4, "top-vid=100", "top-vlan,swap,vid=200"), 0);
    EXPECT_EQ(qelCliOltAclAdd(t.s, 32, 1, 4, "top-vid=200", "top-vlan,swap,vid=100"), 0);
    ASSERT_EQ(qelOltAclValidIdGet(t.s, &id), 0);
    EXPECT_EQ(id, 33);
    EXPECT_EQ(oltCfg[0].pon[1].acl[30].rule.bind_port, 1);
    EXPECT_EQ(oltCfg[0].pon[1].acl[31].rule.bind_port, 5);
    // The user's delete-all and show leave the system's ids alone.
    EXPECT_EQ(t.run("acl delete"), "");
    EXPECT_EQ(t.run("show olt 2 acl"), "\r\n");
    EXPECT_EQ(saved(2), "");
    // The switch removes them by its port: 18 faces PON 2.
    EXPECT_EQ(qelOltAclDelByPort(18, 31), 0);
    // Deleting 31 again returns 1, since it is already gone. Port 17 is not PON 2's, so rule 32
    // survives that call and is only removed through port 18.
    EXPECT_EQ(qelOltAclDelByPort(18, 31), 1);
    EXPECT_EQ(qelOltAclDelByPort(17, 32), 1);
    EXPECT_EQ(qelOltAclDelByPort(18, 32), 0);
    EXPECT_EQ(chip_rules(), 0);
    // With all ten ids 31 to 40 in use, the lookup returns 1 and leaves id at 0.
    for (int i = 31; i <= 40; ++i) oltCfg[0].pon[1].acl[i - 1].used = 1;
    id = 0;
    EXPECT_EQ(qelOltAclValidIdGet(t.s, &id), 1);
    EXPECT_EQ(id, 0);
}

TEST_P(AclTest, SavedLinesAreTheAddCommands) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    EXPECT_EQ(saved(1), "");  // a PON at its defaults writes nothing
    t.run("acl 1 rule upstream 4 matching \"top-vid=10\" action \"cos=3\"");
    t.run("acl 7 rule downstream 5 matching \"src-ip=10.0.0.1-10.0.0.9,proto=17\" action "
          "\"rate cir=1000,cbs=100,pir=2000,pbs=200\"");
    // The lines come from the stored rule, not from the typed text: items are reordered (proto
    // before src-ip) and each is followed by a space.
    EXPECT_EQ(saved(1),
              "acl 1 rule upstream 4 matching \"top-vid=10 \" action \"cos=3 \" \r\n"
              "acl 7 rule downstream 5 matching \"proto=17 src-ip=10.0.0.1-10.0.0.9 \" action "
              "\"rate cir=1000,cbs=100,pir=2000,pbs=200 \" \r\n");
    oltCfg[0].outTpid = 0x88A8;
    // 0x88A8 is 34984. PON 3 has no rules, so only the tpid line is written.
    EXPECT_EQ(saved(3), "tpid out-tpid 34984 \r\n");
    // A null file makes the save return 1.
    EXPECT_EQ(qelCliOltAclSave(nullptr, 1, 1), 1);
}

TEST_P(AclTest, OutputTpidGoesToTheSwitchPortsAndTheChip) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    EXPECT_EQ(t.run("tpid out-tpid 34984"), "");
    // Setting the TPID in OLT 1 mode writes it to switch ports 17 to 20 and to the slot's stored
    // value.
    for (std::uint16_t port = 17; port <= 20; ++port) {
        std::uint16_t tpid = 0;
        ASSERT_EQ(kpx_outer_tpid_get(port, &tpid), 0);
        EXPECT_EQ(tpid, 0x88A8) << port;
    }
    EXPECT_EQ(oltCfg[0].outTpid, 0x88A8);
    EXPECT_EQ(t.run("show olt 1 tpid out-tpid"), "Output tpid : 34984(0X88A8) \r\n\r\n");
    // Without a value the command prints the current TPID, the same as the show.
    EXPECT_EQ(t.run("tpid out-tpid"), "Output tpid : 34984(0X88A8) \r\n\r\n");

    // The chip's VLAN call is made to fail with 7. The failed set leaves the switch ports and the
    // stored value at 0x88A8.
    sim_.with_chip([](sim::Chip& c) { return c.set_result(API_olt_vlan_cfg_set, 7), 0; });
    EXPECT_EQ(t.run("tpid out-tpid 33024"),
              "Set special tpid to 33024(0X8100) failed, return: 7.\r\n\r\n");
    for (std::uint16_t port = 17; port <= 20; ++port) {
        std::uint16_t tpid = 0;
        ASSERT_EQ(kpx_outer_tpid_get(port, &tpid), 0);
        EXPECT_EQ(tpid, 0x88A8) << port;
    }
    EXPECT_EQ(oltCfg[0].outTpid, 0x88A8);
}

TEST_P(AclTest, LinkRulesBindTheLinksLlid) {
    onu_tables_start();
    const std::uint8_t mac[6] = {0, 0x0A, 0x5E, 0, 0, 7};
    // The 5 given here returns below as the link rule's bind_llid.
    onu_put_online(0, 2, 5, 0x30, mac);
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    // The session's custom data holds the ONU and link numbers of the current mode in bytes 3 and
    // 4.
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(t.s));
    md[3] = 3;  // ONU 3, link 1, as their mode entries store them
    md[4] = 1;
    // Id 2, direction 1 (downstream), precedence 6. It is stored in link->acl[1], and its
    // bind_port is 0 even though it is downstream. The MAC is shown back in upper case.
    EXPECT_EQ(qelCliLinkAclAdd(t.s, 2, 1, 6, "dst-mac=00:0a:5e:00:00:01", "cos=5"), 0);
    OnuLinkRecord* link = nullptr;
    ASSERT_EQ(qelGetLinkCfg(0, 0, 2, 0, &link), 0);
    EXPECT_EQ(link->acl[1].rule.bind_llid, 5);
    EXPECT_EQ(link->acl[1].rule.bind_port, 0);
    EXPECT_EQ(chip_rules(), 1);
    t.take();
    EXPECT_EQ(qelCliShowLinkAcl(t.s, 1, 1, 3, 1, 0, 0), 0);
    EXPECT_EQ(t.take(),
              "============= SLOT 1 OLT 1 ONU  3 LINK 1 ACL  2 ============ \r\n"
              " Direction       : downstream \r\n"
              " Precedence      : 6 \r\n"
              " Matching string : \"dst-mac=00:0A:5E:00:00:01 \"\r\n"
              " Action string   : \"cos=5 \"\r\n\r\n");

    std::FILE* f = std::tmpfile();
    int onuHeader = 0, linkHeader = 0;
    // Both header flags start at 0, so this save writes the olt, onu and link header lines and
    // then sets each flag to 1.
    EXPECT_EQ(qelCliLinkAclSave(f, link, &onuHeader, &linkHeader, 1, 3, 1), 0);
    EXPECT_EQ(onuHeader, 1);
    EXPECT_EQ(linkHeader, 1);
    std::string text(1024, '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    EXPECT_EQ(text, "olt 1\r\nonu 3\r\nlink 1\r\n"
                    "acl 2 rule downstream 6 matching \"dst-mac=00:0A:5E:00:00:01 \" action "
                    "\"cos=5 \" \r\n");

    // A link that does not exist: nothing printed, nothing done.
    md[4] = 2;
    // With link 2 absent, the add returns CLI_ERR_SILENT and the delete returns 0, both printing
    // nothing. The rule on link 1 stays until md[4] points back at it.
    EXPECT_EQ(qelCliLinkAclAdd(t.s, 1, 0, 4, "top-vid=1", "cos=1"), CLI_ERR_SILENT);
    EXPECT_EQ(qelCliLinkAclDel(t.s, 2, 1), 0);
    EXPECT_EQ(t.take(), "");
    md[4] = 1;
    EXPECT_EQ(qelCliLinkAclDel(t.s, 2, 1), 0);
    EXPECT_EQ(t.take(), "Delete ACL 2 successfuly. \r\n");
    EXPECT_EQ(chip_rules(), 0);
}

INSTANTIATE_TEST_SUITE_P(Unix, AclTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace

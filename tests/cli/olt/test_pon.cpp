// The PON port commands against olt-sim's chip: admin, encryption, P2P,
// MPCP and VLAN pools through the command tree, and the admin section of the
// OLT file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/olt/cli_olt.h"
#include "olt/ess_fixture.h"
#include "onu/core/vlan_pool.h"
#include "term.h"

namespace {

class PonTest : public EssTest {
protected:
    // Runs the base set-up first and stops if it was skipped or failed fatally, so the device
    // calls below only run against a live simulator. Then it marks device 0 registered, loads the
    // slot's chip defaults and initialises the VLAN pools, in that order, before any test types a
    // command.
    void SetUp() override {
        EssTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qelDeviceStateSet(0, 1);  // registered
        qelOltDevChipCfgDefault(0);  // the slot's defaults, as the start-up sets them
        onu_VlanPool_Init();
    }
};

// Writes slot 1's admin section and then its alarm section for PON `pon` into one temporary file,
// and returns the text. Both writers must return 0, and anything past 4096 bytes is cut off. The
// PON number is 1-based, so section(2) reads oltCfg[0].pon[1].
std::string section(int pon) {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(qelCliOltAdminSave(f, 1, pon), 0);
    EXPECT_EQ(qelCliOltAlarmSave(f, 1, pon), 0);
    std::string text(4096, '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

// Each setter answers with its own message, and the matching show reads the value back. The
// encryption show adds the interval only while encryption is enabled.
TEST_P(PonTest, SettersPrintTheirMessageAndShowsTheSetting) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    EXPECT_EQ(t.run("admin"), "Slot 1 olt 1 admin status: Enable.\r\n\r\n");
    EXPECT_EQ(t.run("encrypt enable"),
              "Set slot 1 olt 1 encrypt status to Enable successfully. \r\n\r\n");
    EXPECT_EQ(t.run("show olt 1 encrypt"),
              "Slot 1 olt 1 encrypt status: Enable, interval:9996ms.\r\n\r\n");
    EXPECT_EQ(t.run("encrypt disable"),
              "Set slot 1 olt 1 encrypt status to Disable successfully. \r\n\r\n");
    EXPECT_EQ(t.run("show olt 1 encrypt"), "Slot 1 olt 1 encrypt status: Disable.\r\n\r\n");
    EXPECT_EQ(t.run("p2p"), "Slot 1 olt 1 p2p status: Disable \r\n\r\n");
    EXPECT_EQ(t.run("p2p enable"), "Set slot 1 olt 1 p2p status to Enable successfully.\r\n\r\n");
    EXPECT_EQ(t.run("show olt 1 p2p"), "Slot 1 olt 1 p2p status: Enable \r\n\r\n");
    EXPECT_EQ(t.run("admin disable"),
              "Set slot 1 olt 1 admin status to Disable successfully. \r\n\r\n");
    EXPECT_EQ(t.run("show olt 1 admin"), "Slot 1 olt 1 admin status: Disable.\r\n\r\n");

    // Only the grant mode and frequency are typed, so the grant size keeps its value of 3076,
    // which the show reports.
    EXPECT_EQ(t.run("mpcp-config grant periodical 6000"),
              "Configure slot 1 olt 1 MPCP Grant successfully. \r\n\r\n");
    EXPECT_EQ(t.run("mpcp-config gate 200 300"),
              "Configure slot 1 olt 1 MPCP Gate successfully. \r\n\r\n");
    EXPECT_EQ(t.run("show olt 1 mpcp-config"),
              "slot 1 olt 1 MPCP configuration:\r\n\r\n"
              "  grant mode: periodical\r\n"
              "  grant freq: 6000(unit:0.1ms)\r\n"
              "  grant size: 3076(unit:TQ)\r\n"
              "  gate size: 200(unit:TQ)\r\n"
              "  gate tmr: 300(unit:0.1ms)\r\n\r\n");
    // The one-shot form takes an explicit size, and 400 replaces 3076.
    t.run("mpcp-config grant one-shot 6000 400");
    EXPECT_NE(t.run("show olt 1 mpcp-config").find("  grant size: 400(unit:TQ)"), std::string::npos);

    EXPECT_EQ(t.run("vlan-pool 2 start-vlan 100 end-vlan 200"),
              "Set slot 1 olt 1 VLAN POOL from 100 to 200 successfully.\r\n\r\n");
    // The range's two values are named; the pool is 1-4.
    EXPECT_NE(t.run("vlan-pool 2 100 200").find("Error: Invalid parameter."), std::string::npos);
    EXPECT_NE(t.run("vlan-pool 5 start-vlan 1 end-vlan 2").find("Error: Invalid parameter."),
              std::string::npos);
    EXPECT_NE(t.run("encrypt enable 100").find("Error: Invalid parameter."), std::string::npos);
    EXPECT_EQ(t.run("show olt 1 vlan-pool 2"), "Slot 1 olt 1 VLAN POOL 2 Range : 100-200.\r\n\r\n");
    EXPECT_EQ(t.run("show olt 1 vlan-pool all"),
              "Slot 1 olt 1 VLAN POOL 1 Range : 1-4094.\r\n\r\n"
              "Slot 1 olt 1 VLAN POOL 2 Range : 100-200.\r\n\r\n"
              "Slot 1 olt 1 VLAN POOL 3 Range : 1-4094.\r\n\r\n"
              "Slot 1 olt 1 VLAN POOL 4 Range : 1-4094.\r\n\r\n");
    // The pool selector takes only 1 to 4 or the lower-case word all, exactly as written. A
    // leading zero, 0, 5 and upper case are refused by the engine with its own message and no
    // blank line.
    for (const char* bad : {"01", "5", "0", "ALL"})
        EXPECT_EQ(t.run(std::string("show olt 1 vlan-pool ") + bad),
                  std::string("Bad value: ") + bad + "\r\n");

    // Encryption is back at its default (disabled), so it writes no line. The lines come in the
    // saver's fixed order (admin, MPCP grant, gate, VLAN pools, p2p), not in the order they were
    // typed, and the grant line keeps the one-shot size.
    EXPECT_EQ(section(1),
              "admin disable \r\n"
              "mpcp-config grant one-shot 6000 400 \r\n"
              "mpcp-config gate 200 300 \r\n"
              "vlan-pool 2 start-vlan 100 end-vlan 200 \r\n"
              "p2p enable \r\n");
}

// A setting is written only where it differs from the defaults loaded in SetUp.
TEST_P(PonTest, SectionsAtTheDefaultsAreEmpty) {
    Term t;
    EXPECT_EQ(section(2), "");
    ASSERT_EQ(t.run("olt 2"), "");
    // The interval 9996 is the one shown earlier for an enabled link without a typed interval. The
    // grant 5000/3076 and the gate 200/200 equal the defaults, so only the encryption line
    // appears.
    t.run("encrypt enable 9996");
    t.run("mpcp-config grant periodical 5000 3076");
    t.run("mpcp-config gate 200 200");
    EXPECT_EQ(section(2), "encrypt enable 9996 \r\n");
    // Changing only the grant size, from 3076 to 3000, writes the whole grant line.
    t.run("mpcp-config grant periodical 5000 3000");
    EXPECT_EQ(section(2), "encrypt enable 9996 \r\nmpcp-config grant periodical 5000 3000 \r\n");
    // The alarm section follows the admin section. Of the three values, 15 and 7 each write a
    // line, and the 0 writes none.
    oltCfg[0].pon[1].alarmStats = {15, 0, 7};
    EXPECT_EQ(section(2), "encrypt enable 9996 \r\nmpcp-config grant periodical 5000 3000 \r\n"
                          "alarm statistics interval 15\r\n"
                          "alarm statistics type Upstream-error 7\r\n");
    // Without a file, both writers return 1 and write nothing.
    EXPECT_EQ(qelCliOltAdminSave(nullptr, 1, 2), 1);
    EXPECT_EQ(qelCliOltAlarmSave(nullptr, 1, 2), 1);
}

// Works like section but for a single writer that takes a file, slot 1 and a 1-based PON; the
// writer must return 0, and output past 4096 bytes is cut off.
std::string lines(int (*writer)(std::FILE*, int, int), int pon) {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(writer(f, 1, pon), 0);
    std::string text(4096, '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

// The bridge settings are one set for the whole device: they are set from olt 1, shown for olt 3,
// and saved identically for PONs 1 and 4.
TEST_P(PonTest, BridgeSettingsAreTheDevicesAndWrittenInEveryPonFile) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    // At the defaults shown below (aging 300 s, learning on) nothing is written.
    EXPECT_EQ(lines(qelCliOltBridgeSave, 1), "");
    EXPECT_EQ(t.run("mac-address-table aging-time"), " Aging time   : 300(s) \r\n\r\n");
    EXPECT_EQ(t.run("mac-address-table aging-time 100"),
              "Set slot 1 olt 1 bridge cfg successfully! \r\n\r\n");
    EXPECT_EQ(t.run("mac-address-table learning disable"),
              "Set slot 1 olt 1 bridge cfg successfully! \r\n\r\n");
    EXPECT_EQ(t.run("mac-address-table move"), " MAC move     : Enable.\r\n\r\n");
    EXPECT_EQ(t.run("show olt 3 mac-learning"),
              "================= SLOT 1 OLT 3 BRIDGE CFG ================== \r\n"
              " MAC move     : Enable \r\n MAC learning : Disable \r\n Aging time   : 100(s) \r\n\r\n");
    // A flush changes no setting, so the saved lines below are unaffected by it.
    EXPECT_EQ(t.run("mac-address-table flush"),
              "Flush slot 1 olt 1 mac address table successfully!\r\n\r\n");
    const std::string bridge = "mac-address-table aging-time 100 \r\nmac-address-table learning disable \r\n";
    EXPECT_EQ(lines(qelCliOltBridgeSave, 1), bridge);
    EXPECT_EQ(lines(qelCliOltBridgeSave, 4), bridge);
}

TEST_P(PonTest, PacketFiltersTakeTheSystemIds) {
    Term t;
    ASSERT_EQ(t.run("olt 1"), "");
    EXPECT_EQ(t.run("packet-filter dhcp enable"), "");
    EXPECT_EQ(t.run("packet-filter netbios enable"), "");
    // Filters take ACL slots from 30 upward, and pktFilter[i] holds the slot of filter i, with 0
    // meaning off. Here dhcp got slot 30 and netbios slot 31.
    const AclSlot* acl = oltCfg[0].pon[0].acl;
    ASSERT_TRUE(acl[30].used && acl[31].used);
    EXPECT_EQ(acl[30].rule.l4Sel, 2);
    EXPECT_EQ(acl[30].rule.srcPortHigh, 67);
    EXPECT_EQ(acl[31].rule.srcPortLow, 137);
    EXPECT_EQ(acl[31].rule.forward, 254);
    EXPECT_EQ(acl[31].rule.bind_llid, 0xFFFF);
    EXPECT_EQ(t.run("packet-filter dhcp enable"), "");  // on already: nothing
    EXPECT_EQ(t.run("packet-filter dhcp disable"), "");
    EXPECT_FALSE(acl[30].used);
    // Once dhcp has freed slot 30, the next filter reuses it, so eoc_mme's entry in pktFilter[2]
    // is 30.
    EXPECT_EQ(t.run("packet-filter eoc_mme enable"), "");
    EXPECT_EQ(acl[30].rule.etherType, 0x88E1);
    EXPECT_EQ(oltCfg[0].pon[0].pktFilter[2], 30);
    EXPECT_EQ(t.run("show olt 1 packet-filter"),
              "=================== SLOT 1 OLT 1 Packet Filter=================== \r\n"
              " DHCP : disable\r\n Netbios : enable\r\n EOC MME : enable\r\n"
              " 8036 RTK loopback : disable\r\n\r\n\r\n");
    EXPECT_EQ(t.run("show olt 1 packet-filter eoc_mme"),
              "=================== SLOT 1 OLT 1 Packet Filter=================== \r\n"
              " EOC MME : enable\r\n");
    // Only the enabled filters are saved, in filter order; dhcp is off and writes nothing.
    EXPECT_EQ(lines(qelCliOltPktFilterSave, 1),
              "packet-filter netbios enable \r\npacket-filter eoc_mme enable \r\n");
    // The user's rules never list or delete them.
    EXPECT_EQ(t.run("show olt 1 acl"), "\r\n");
    // With all ten system ids taken a filter cannot go on.
    for (int i = 30; i < 40; ++i) oltCfg[0].pon[0].acl[i].used = 1;
    // With slots 30 to 39 all marked used, the enable fails and pktFilter[3] stays 0.
    EXPECT_EQ(t.run("packet-filter 8306_rtk_loopback enable"), "enable packet filter failed.\r\n");
    EXPECT_EQ(oltCfg[0].pon[0].pktFilter[3], 0);
    // A chip refusal leaves the filter on.
    sim_.with_chip([](sim::Chip& c) { return c.set_result(API_olt_cls_g_rule_set, 5), 0; });
    EXPECT_EQ(t.run("packet-filter netbios disable"), "disable packet filter failed.\r\n");
    // The failed disable keeps netbios on its slot 31.
    EXPECT_EQ(oltCfg[0].pon[0].pktFilter[1], 31);
}

// Runs PonTest only over the Unix link, with names from link_name.
INSTANTIATE_TEST_SUITE_P(Unix, PonTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace

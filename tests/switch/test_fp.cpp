// The field rules over the simulated switch: the start-up's groups and fixed
// entries, the management, out-band, ether-type and ARP rules, and the VLAN
// translation table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frames.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "support/unit_root.h"
#include "switch/acl.h"
#include "switch/fp.h"
#include "switch/init_steps.h"
#include "switch/knet.h"
#include "switch/receivers.h"
#include "switch/swcfg.h"
#include "system/syslog.h"

namespace {

using namespace test_frames;

constexpr std::uint32_t kInband = 0xC0A80864;   // 192.168.8.100, the start-up's

// Each fixed entry's line sits at a set position in the dump, so tests pick rules by index: 5 for
// the ARP rule and 6 to 9 for the uplinks' BPDU rules.
std::vector<std::string> entries() { return lines_of(soc_sim_dump("field"), "entry "); }

// The trailing space after the id keeps, for example, id 1 from matching "entry 12 ...". An empty
// string means no such entry, which tests use to show that a destroyed entry is gone.
std::string entry(bcm_field_entry_t id) {
    for (auto& e : entries())
        if (e.rfind("entry " + std::to_string(id) + " ", 0) == 0) return e;
    return "";
}

// Ports 2, 21 and 22 get link, so a frame sent on 21 and switched as usual can be counted on 22.
struct Fp : SwitchUp {
    void SetUp() override {
        SwitchUp::SetUp();
        for (int p : {2, 21, 22}) soc_sim_link_set(p, true);
    }
};

TEST_F(Fp, StartUpMakesTheGroupsAndTheFixedEntries) {
    // The field processor's OK must come right after the step before it and right before the cos
    // step, which pins its place in the start-up order.
    EXPECT_NE(console.find("OK\r\ninit switch field processor ..........................OK\r\ninit switch cos"),
              std::string::npos) << console;
    auto groups = lines_of(soc_sim_dump("field"), "group ");
    // The first two groups share one qualifier set and the third has its own.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_NE(groups[0].find("qset=0x0200420c0"), std::string::npos) << groups[0];   // 6 7 13 18 29
    EXPECT_NE(groups[1].find("qset=0x0200420c0"), std::string::npos) << groups[1];
    EXPECT_NE(groups[2].find("qset=0x0d80026c0"), std::string::npos) << groups[2];   // 6 7 9 10 13 27 28 30 31
    auto e = entries();
    ASSERT_EQ(e.size(), 10u);
    // Every fixed entry belongs to the L2 group at priority 2 and is installed.
    std::string g = "group=" + std::to_string(gSwFpGroup[SW_FP_GROUP_L2]) + " prio=2 installed=1";
    for (auto& line : e) EXPECT_NE(line.find(g), std::string::npos) << line;
    const char* want[] = {
        "q13=0x1ffffc/0x1ffffff q7=0x180c2000000/0xffffffffffff a10(7,0)",
        "q13=0x1fffffc/0x1ffffff q6=0x1325000000/0xffffff000000 a39(0,0)",
        "q13=0x1fffffc/0x1ffffff q7=0x1325000000/0xffffff000000 a39(0,0)",
        "q13=0x1fffffc/0x1ffffff q7=0x11325000000/0xffffff000000 a39(0,0)",
        "q13=0x2/0x1ffffff q6=0x1325000000/0xffffff000000 a23(0,0) a39(0,0)",
        "q29=0x806/0xffff a139(0,0)",
        // The uplinks' BPDUs, a rule and a rate per port; no copy while RSTP is off.
        "policer=2 q13=0x200000/0x1ffffff q7=0x180c2000000/0xffffffffffff a10(7,0)",
        "policer=3 q13=0x400000/0x1ffffff q7=0x180c2000000/0xffffffffffff a10(7,0)",
        "policer=4 q13=0x800000/0x1ffffff q7=0x180c2000000/0xffffffffffff a10(7,0)",
        "policer=5 q13=0x1000000/0x1ffffff q7=0x180c2000000/0xffffffffffff a10(7,0)",
    };
    // The entries are matched by position, so a change to the order of the fixed entries breaks
    // every index used below.
    for (int i = 0; i < 10; ++i) EXPECT_NE(e[i].find(want[i]), std::string::npos) << e[i];
    // The ARP rule has no policer; the uplink rules below have no a139 until BPDU copying is asked
    // for.
    EXPECT_EQ(e[5].find("policer=0"), std::string::npos) << e[5];
    for (int i = 6; i < 10; ++i) EXPECT_EQ(e[i].find("a139"), std::string::npos) << e[i];
    EXPECT_NE(soc_sim_dump("field").find("policer 1 mode=3 ckbits=64/256 pkbits=64/256"), std::string::npos);
    EXPECT_NE(soc_sim_dump("field").find("policer 5 mode=3 ckbits=16/4 pkbits=16/4"), std::string::npos);
}

// Each row fails one call on its nth use. The left column counts the entries that stay: none when
// init itself fails, two when the third install fails (so no half-built third one), and five when
// the ARP entry's qualify fails. The ACL list and VLAN translation must still work afterwards.
TEST_F(Fp, AFailedStartUpLeavesNoHalfBuiltEntryAndTheAclListUsable) {
    struct Row { const char* call; int nth; std::size_t left; } rows[] = {
        {"bcm_field_init", 1, 0},
        {"bcm_field_entry_install", 3, 2},       // the third fixed entry
        {"bcm_field_qualify_EtherType", 1, 5},   // the ARP entry
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        // Row one expects no entries, so each row starts from an emptied table.
        ASSERT_EQ(soc_sim_reset(0), 0);
        soc_sim_fail(r.call, SOC_E_PARAM, r.nth);
        testing::internal::CaptureStdout();
        EXPECT_EQ(kpx_fp_init(), 1);
        // Only the ERR line may be printed; the OK text must not appear.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "init switch field processor .........................ERR\r\n");
        EXPECT_EQ(entries().size(), r.left);
        SwAclNode* n = nullptr;
        ASSERT_EQ(qelSwAclListNodeCreate(&n), 0);
        n->id = 7;
        EXPECT_EQ(qelSwAclListNodeAdd(n), 0);
        EXPECT_EQ(qelSwAclListNodeCnt(), 1);
        EXPECT_EQ(qelSwModVlan(17, 10, 20, 8, nullptr), 0);
        EXPECT_EQ(qelSwAclListNodeDel(n), 0);
    }
}

TEST_F(Fp, ChipFramesFromOutsideAreDroppedAndArpIsDroppedOnlyWhileAsked) {
    // A frame claiming the chip's source prefix from GE 1 goes nowhere.
    std::uint8_t chip[6] = {0x00, 0x13, 0x25, 0x00, 0x00, 0x09};
    send(21, ipv4(1, 2, 17, 1, 2, chip));
    EXPECT_TRUE(sent(22).empty());

    // This is a broadcast ARP frame, ether type 0x0806, padded to the 60-byte Ethernet minimum.
    Bytes arp = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0x21, 0x08, 0x06};
    arp.resize(60, 0);
    send(21, arp);
    EXPECT_EQ(sent(22).size(), 1u);
    ASSERT_EQ(kpx_fp_arp_drop_set(1), 0);
    // Asking for the state already in place still returns 0.
    EXPECT_EQ(kpx_fp_arp_drop_set(1), 0);   // already so
    // With the drop on, the ARP entry gains a39 after its a139.
    EXPECT_NE(entries()[5].find("a139(0,0) a39(0,0)"), std::string::npos) << entries()[5];
    send(21, arp);
    // The count stays at 1, so the second ARP did not leave on 22.
    EXPECT_EQ(sent(22).size(), 1u);
    ASSERT_EQ(kpx_fp_arp_drop_set(0), 0);
    EXPECT_EQ(entries()[5].find("a39"), std::string::npos);
    send(21, arp);
    EXPECT_EQ(sent(22).size(), 2u);
    // A refused change leaves the rule as it was.
    soc_sim_fail("bcm_field_entry_reinstall", SOC_E_PARAM);
    // After the failed reinstall the call returns 1 and the entry still lacks a39.
    EXPECT_EQ(kpx_fp_arp_drop_set(1), 1);
    EXPECT_EQ(entries()[5].find("a39"), std::string::npos);
}

TEST_F(Fp, UplinkBpduRulesCopyToTheProtocolQueueOnlyWhileAsked) {
    auto copying = [] {
        int n = 0;
        auto e = entries();
        // A rule is counted as copying only if the extra actions follow its a10 in this exact
        // order.
        for (int i = 6; i < 10; ++i) n += e[std::size_t(i)].find("a10(7,0) a139(0,0) a2(7,0)") != std::string::npos;
        return n;
    };
    ASSERT_EQ(kpx_fp_bpdu_to_cpu(1), 0);
    EXPECT_EQ(copying(), 4);
    ASSERT_EQ(kpx_fp_bpdu_to_cpu(0), 0);
    EXPECT_EQ(copying(), 0);
    // Once copying is off, no entry anywhere keeps the copy actions.
    EXPECT_EQ(soc_sim_dump("field").find("a139(0,0) a2(7,0)"), std::string::npos);
    // Refused on the third uplink: the first two stop copying again.
    soc_sim_fail("bcm_field_entry_reinstall", SOC_E_PARAM, 3);
    // The third reinstall fails, so the call returns 1 and the two uplinks already changed are put
    // back; the dump check shows none copying.
    EXPECT_EQ(kpx_fp_bpdu_to_cpu(1), 1);
    EXPECT_EQ(soc_sim_dump("field").find("a139(0,0) a2(7,0)"), std::string::npos) << soc_sim_dump("field");
    EXPECT_EQ(kpx_fp_bpdu_to_cpu(1), 0);
    EXPECT_EQ(copying(), 4);
}

TEST_F(Fp, ManagementRulesMatchTheExactInbandAddress) {
    ASSERT_EQ(kpx_fp_add_ip_to_cpu(0, 0x0A000000, 0xFF000000), 0);
    std::string e = entry(gSwFpMgmtEntry[0]);
    EXPECT_NE(e.find("group=" + std::to_string(gSwFpGroup[SW_FP_GROUP_IP])), std::string::npos);
    // q10 carries the in-band address with a full mask, so only that exact host matches.
    EXPECT_NE(e.find("q13=0x1fffff8/0x1ffffff q9=0xa000000/0xff000000 q10=0xc0a80864/0xffffffff a23(0,0) a39(0,0)"),
              std::string::npos) << e;
    // Allowed source to the in-band address: to the CPU only. To another host
    // sharing the address's low 16 bits: switched as usual.
    send(21, ipv4(0x0A000001, kInband, 17, 1000, 23));
    EXPECT_TRUE(sent(22).empty());
    send(21, ipv4(0x0A000001, 0x0B000864, 17, 1000, 23));
    EXPECT_EQ(sent(22).size(), 1u);

    std::uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x21}, mask[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(kpx_fp_add_mac_to_cpu(4, mac, mask), 0);
    // The MAC slot's rule is also tied to the exact in-band address.
    EXPECT_NE(entry(gSwFpMgmtEntry[4]).find("q6=0x20000000021/0xffffffffffff q10=0xc0a80864/0xffffffff"),
              std::string::npos);
    EXPECT_EQ(kpx_fp_add_ip_to_cpu(4, 1, 1), 1);
    EXPECT_EQ(kpx_fp_add_mac_to_cpu(3, mac, mask), 1);
    EXPECT_EQ(kpx_fp_del_ip_to_cpu(8), 1);

    ASSERT_EQ(kpx_fp_del_ip_to_cpu(0), 0);
    // Deleting sets the slot's entry id to 0, and a second delete returns 0.
    EXPECT_EQ(gSwFpMgmtEntry[0], 0);
    EXPECT_EQ(kpx_fp_del_ip_to_cpu(0), 0);   // nothing left to remove
    soc_sim_fail("bcm_field_entry_destroy", SOC_E_PARAM);
    // When destroy fails, the delete returns 1 and the slot keeps its id. Eleven entries remain:
    // the ten fixed ones and the MAC rule.
    EXPECT_EQ(kpx_fp_del_mac_to_cpu(4), 1);
    EXPECT_NE(gSwFpMgmtEntry[4], 0);
    EXPECT_EQ(entries().size(), 11u);
    // A failing rule leaves no entry behind.
    soc_sim_fail("bcm_field_qualify_DstIp", SOC_E_PARAM);
    EXPECT_EQ(kpx_fp_add_ip_to_cpu(1, 1, 1), 1);
    // The failed DstIp qualify leaves the count at 11, so the half-made entry was removed.
    EXPECT_EQ(entries().size(), 11u);
    // A slot holds one rule: adding again replaces it (access control on
    // installs the rules of the listed sources again).
    ASSERT_EQ(kpx_fp_add_ip_to_cpu(1, 0x0A000000, 0xFF000000), 0);
    ASSERT_EQ(kpx_fp_add_ip_to_cpu(1, 0x0B000000, 0xFF000000), 0);
    // Twelve entries means the second add replaced slot 1's rule instead of adding one.
    EXPECT_EQ(entries().size(), 12u);
    EXPECT_NE(entry(gSwFpMgmtEntry[1]).find("q9=0xb000000/0xff000000"), std::string::npos);
}

TEST_F(Fp, OutbandRuleFollowsItsAddress) {
    EXPECT_EQ(kpx_fp_outband_to_cpu(0, 1), 1);
    EXPECT_EQ(kpx_fp_outband_to_cpu(1, 3), 1);
    // With no outband rule installed, mode 2 does nothing and returns 0.
    EXPECT_EQ(kpx_fp_outband_to_cpu(0x0A000001, 2), 0);   // none installed: nothing
    EXPECT_EQ(entries().size(), 10u);
    ASSERT_EQ(kpx_fp_outband_to_cpu(0x0A000001, 1), 0);
    bcm_field_entry_t first = gSwFpOutbandEntry;
    EXPECT_NE(entry(first).find("q13=0x4/0x1ffffff q10=0xa000001/0xffffffff a23(0,0) a39(0,0)"), std::string::npos);
    auto creates = soc_sim_calls("bcm_field_entry_create");
    EXPECT_EQ(kpx_fp_outband_to_cpu(0x0A000001, 1), 0);
    // Asking for the same address again creates no new entry.
    EXPECT_EQ(soc_sim_calls("bcm_field_entry_create"), creates);
    ASSERT_EQ(kpx_fp_outband_to_cpu(0x0A000002, 2), 0);   // follows a new address
    // Moving to a new address destroys the old entry, so the count stays at 11.
    EXPECT_EQ(entry(first), "");
    EXPECT_NE(entry(gSwFpOutbandEntry).find("q10=0xa000002/"), std::string::npos);
    EXPECT_EQ(entries().size(), 11u);
    // A failure leaves no rule and no address, so the same address is tried
    // again in full.
    soc_sim_fail("bcm_field_entry_install", SOC_E_PARAM);
    EXPECT_EQ(kpx_fp_outband_to_cpu(0x0A000003, 1), 1);
    EXPECT_EQ(entries().size(), 10u);
    // After the failed install the entry id is -1 and the address is cleared, so the next call
    // with 0x0A000003 builds the rule afresh.
    EXPECT_EQ(gSwFpOutbandEntry, -1);
    EXPECT_EQ(kpx_fp_outband_to_cpu(0x0A000003, 1), 0);
    EXPECT_EQ(entries().size(), 11u);
    ASSERT_EQ(kpx_fp_outband_to_cpu(0x0A000003, 0), 0);
    EXPECT_EQ(entries().size(), 10u);
    // Mode 0 removes the rule and resets the stored address to 0.
    EXPECT_EQ(gSwFpOutbandIp, 0u);
}

TEST_F(Fp, EtherTypeRuleTrapsTheTypeAndReportsTheSdkCode) {
    ASSERT_EQ(kpx_fp_ethtype_to_cpu(0x8400, 1), 0);
    // The ether-type rule matches 0x8400 exactly and has no policer.
    EXPECT_NE(entry(gSwFpEthTypeEntry).find("q29=0x8400/0xffff a139(0,0) a39(0,0) a2(7,0)"), std::string::npos);
    EXPECT_EQ(entry(gSwFpEthTypeEntry).find("policer=0"), std::string::npos);
    Bytes f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0x21, 0x84, 0x00};
    f.resize(60, 0xA5);
    send(21, f);
    EXPECT_TRUE(sent(22).empty());
    ASSERT_EQ(kpx_fp_ethtype_to_cpu(0x8400, 0), 0);
    // Turning it off sets the entry id to -1; turning it off again still returns 0.
    EXPECT_EQ(gSwFpEthTypeEntry, -1);
    EXPECT_EQ(kpx_fp_ethtype_to_cpu(0x8400, 0), 0);
    send(21, f);
    EXPECT_EQ(sent(22).size(), 1u);
    soc_sim_fail("bcm_field_qualify_EtherType", SOC_E_RESOURCE);
    // The SDK's own code comes back unchanged rather than as 1, and no entry is left behind.
    EXPECT_EQ(kpx_fp_ethtype_to_cpu(0x8400, 1), SOC_E_RESOURCE);
    EXPECT_EQ(entries().size(), 10u);
}

std::vector<std::pair<int, int>> g_olt_deleted;
// This stands in for the OLT ACL delete receiver. It logs each (port, rule id) pair and reports
// success.
int record_delete(int port, int id) {
    g_olt_deleted.push_back({port, id});
    return 0;
}

// open_memstream updates text and len only on fflush or fclose, so the file is closed before the
// string is built; the buffer is then the caller's to free.
std::string saved(int port, int* rc) {
    char* text = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&text, &len);
    *rc = qelSwModVlanCfgSave(f, port);
    std::fclose(f);
    std::string out(text, len);
    std::free(text);
    return out;
}

TEST_F(Fp, VlanTranslationsShareEntriesAndLeaveWithTheirOltRules) {
    int a = -1, b = -1, c = -1, rc = 0;
    ASSERT_EQ(qelSwModVlan(17, 100, 200, 8, &a), 0);
    ASSERT_EQ(qelSwModVlanOltAclIdSet(a, 17, 31, 32), 0);
    // Return 2 means the port already translates VLAN 100 to another VLAN.
    EXPECT_EQ(qelSwModVlan(17, 100, 300, 8, nullptr), 2);   // the port translates 100 already
    ASSERT_EQ(qelSwModVlan(18, 100, 200, 8, &b), 0);
    // The same 100-to-200 translation on a second port reuses entry a; portMask holds both ports.
    EXPECT_EQ(b, a);                                         // same translation: one entry
    ASSERT_EQ(qelSwModVlanOltAclIdSet(b, 18, 41, 42), 0);   // each port keeps its own rule ids
    // Port 25 has not joined this entry, so it returns 1.
    EXPECT_EQ(qelSwModVlanOltAclIdSet(b, 25, 1, 2), 1);
    ASSERT_EQ(qelSwModVlan(18, 100, 300, 8, nullptr), 2);
    ASSERT_EQ(qelSwModVlan(17, 101, 201, 8, &c), 0);
    EXPECT_NE(c, a);
    EXPECT_EQ(qelSwModVlan(25, 1, 2, 8, nullptr), 1);
    EXPECT_EQ(saved(17, &rc), "modified-vlan add 100 200\r\nmodified-vlan add 101 201\r\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(saved(18, &rc), "modified-vlan add 100 200\r\n");
    EXPECT_EQ(saved(19, &rc), "");
    // Port 19 has no translation: the text is empty and the save returns 1.
    EXPECT_EQ(rc, 1);

    g_olt_deleted.clear();
    switch_receivers.swOltAclDelByPort = record_delete;
    // Return 3 means port 17 has no translation for VLAN 999.
    EXPECT_EQ(qelSwNoModVlan(17, 999), 3);
    ASSERT_EQ(qelSwNoModVlan(17, 100), 0);
    EXPECT_EQ(g_olt_deleted, (std::vector<std::pair<int, int>>{{17, 31}, {17, 32}}));
    // Removing 100 from port 17 deletes its two OLT rule ids and leaves only port 18's bit in the
    // mask.
    EXPECT_EQ(ModVlan[a].portMask, 1u << 18);
    // VLAN 0 removes every translation of the port, which frees entry a once port 18 leaves too.
    ASSERT_EQ(qelSwNoModVlan(18, 0), 0);                     // the last port: the entry is free again
    EXPECT_EQ(g_olt_deleted, (std::vector<std::pair<int, int>>{{17, 31}, {17, 32}, {18, 41}, {18, 42}}));
    EXPECT_EQ(ModVlan[a].valid, 0);
    ASSERT_EQ(qelSwNoModVlan(17, 0), 0);
    EXPECT_EQ(ModVlan[c].valid, 0);
    // With nothing left on port 17, the call still returns 0.
    EXPECT_EQ(qelSwNoModVlan(17, 0), 0);
    switch_receivers.swOltAclDelByPort = nullptr;

    // Port 20 fills every entry with distinct VLANs 1 and up, so one more translation returns 5.
    for (int i = 0; i < MOD_VLAN_ENTRIES; ++i) ASSERT_EQ(qelSwModVlan(20, std::uint16_t(i + 1), 7, 8, nullptr), 0);
    EXPECT_EQ(qelSwModVlan(20, 4000, 7, 8, nullptr), 5);
    EXPECT_EQ(qelSwModVlanPortRemove(128, 20), 1);
}

}  // namespace

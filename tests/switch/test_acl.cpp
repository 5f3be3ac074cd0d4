// Switch ACLs over the simulated switch: the list, rule edits and their
// refusals, programming deny rules as drop entries over the bound ports, and
// the configuration lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "switch/acl.h"
#include "switch/fp.h"
#include "switch/init_steps.h"
#include "frames.h"

namespace {

using namespace test_frames;

// Keeps the field-dump entries that carry action a39(0,0), minus those whose q13 is 0x1fffffc or
// 0x2. The tests compare the rest by count and by qualifier text.
std::vector<std::string> acl_entries() {
    std::vector<std::string> out;
    for (auto& e : lines_of(soc_sim_dump("field"), "entry "))
        if (e.find("a39(0,0)") != std::string::npos && e.find("q13=0x1fffffc/") == std::string::npos &&
            e.find("q13=0x2/") == std::string::npos)
            out.push_back(e);
    return out;
}

// Runs a save function on an in-memory stream and returns what it wrote; rc receives the
// function's return value.
template <class F>
std::string written(F save, int* rc = nullptr) {
    char* text = nullptr;
    std::size_t len = 0;
    // open_memstream grows a malloc'd buffer. text and len are valid only after fclose, and the
    // buffer must then be freed.
    std::FILE* f = open_memstream(&text, &len);
    int r = save(f);
    if (rc) *rc = r;
    std::fclose(f);
    std::string out(text, len);
    std::free(text);
    return out;
}

// Only the switch model and field processor are set up, with no unit root. Ports 21 to 23 get
// links up and are enabled, so frames can pass between them.
struct Acl : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(soc_sim_reset(0), 0);
        testing::internal::CaptureStdout();
        // Setup output is captured and dropped.
        kpx_fp_init();
        testing::internal::GetCapturedStdout();
        clear_sent();
        soc_sim_port_sink_set(sink);
        for (int p : {21, 22, 23}) {
            soc_sim_link_set(p, true);
            bcm_port_enable_set(0, p, 1);
        }
    }
    void TearDown() override {
        soc_sim_port_sink_set(nullptr);
        // Deletes every node from the ACL list, which would otherwise carry into the next test.
        SwAclNode* n = nullptr;
        while (qelSwAclListNodeGetFirst(&n) == 0) qelSwAclListNodeDel(n);
    }
    static void create(std::uint16_t id) {
        SwAclNode* n = nullptr;
        // The node gets its id before it is added. ASSERT failures only leave this helper.
        ASSERT_EQ(qelSwAclListNodeCreate(&n), 0);
        n->id = id;
        ASSERT_EQ(qelSwAclListNodeAdd(n), 0);
    }
    static SwAclNode* find(std::uint16_t id) {
        SwAclNode* n = nullptr;
        // Returns nullptr when Find leaves n unset.
        qelSwAclListNodeFind(id, &n);
        return n;
    }
    // ACL 3000: rule 1 denies TCP to port 80.
    static void web_deny() {
        create(3000);
        ASSERT_EQ(qelSwAclRuleAdd(3000, 1), 0);
        ASSERT_EQ(qelSwAclRuleActionSet(3000, 1, SW_ACL_ACTION_DENY), 0);
        ASSERT_EQ(qelSwAclRuleMatchSet(3000, 1, SW_ACL_IP_PROTOCOL, SW_ACL_PROTO_TCP, 0), 0);
        ASSERT_EQ(qelSwAclRuleMatchSet(3000, 1, SW_ACL_DST_PORT, 80, 80), 0);
    }
};

TEST_F(Acl, RuleEditsAnswerWithTheirCodes) {
    create(10);
    std::uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    // Braced initializers run in order, so each row sees the state the rows above left behind; for
    // example, rule 1 of ACL 10 exists from the second row on.
    struct Row { const char* what; int got; int want; } rows[] = {
        {"add to a missing ACL", qelSwAclRuleAdd(11, 1), 1},
        {"add", qelSwAclRuleAdd(10, 1), 0},
        {"add again", qelSwAclRuleAdd(10, 1), 2},
        {"action of a missing rule", qelSwAclRuleActionSet(10, 2, 2), 3},
        {"port before a protocol", qelSwAclRuleMatchSet(10, 1, SW_ACL_DST_PORT, 80, 80), 9},
        {"icmp", qelSwAclRuleMatchSet(10, 1, SW_ACL_IP_PROTOCOL, SW_ACL_PROTO_ICMP, 0), 0},
        {"port with icmp", qelSwAclRuleMatchSet(10, 1, SW_ACL_SRC_PORT, 80, 80), 9},
        {"tos", qelSwAclRuleMatchSet(10, 1, SW_ACL_TOS, 3, 0), 0},
        {"dscp after tos", qelSwAclRuleMatchSet(10, 1, SW_ACL_DSCP, 5, 0), 8},
        {"precedence after tos", qelSwAclRuleMatchSet(10, 1, SW_ACL_IP_PRECEDENCE, 5, 0), 8},
        {"mac of a missing rule", qelSwAclRuleMatchMacSet(10, 3, SW_ACL_SRC_MAC, mac, mac), 3},
        {"mac", qelSwAclRuleMatchMacSet(10, 1, SW_ACL_SRC_MAC, mac, mac), 0},
        {"delete a missing rule", qelSwAclRuleDel(10, 3), 3},
    };
    // Codes seen: 1 missing ACL, 2 rule already there, 3 missing rule, 9 port match without TCP or
    // UDP, 8 DSCP or precedence after TOS.
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    // Only the accepted matches set bits: protocol, TOS and source MAC.
    EXPECT_EQ(find(10)->rule[0].match, (1u << SW_ACL_IP_PROTOCOL) | (1u << SW_ACL_TOS) | (1u << SW_ACL_SRC_MAC));

    // Installed (a rule without action programs nothing): every edit refused,
    // deleting and clearing rules too.
    ASSERT_EQ(qelSwAclInstall(10, 21), 0);
    // Returns 0 while the ACL is installed and 1 once it is not.
    EXPECT_EQ(isQelSwAclBusy(10), 0);
    // Rule 1 has no action, so nothing is programmed.
    EXPECT_EQ(acl_entries().size(), 0u);
    // Every edit is refused with 6 while the ACL is installed.
    EXPECT_EQ(qelSwAclRuleAdd(10, 2), 6);
    EXPECT_EQ(qelSwAclRuleActionSet(10, 1, 2), 6);
    EXPECT_EQ(qelSwAclRuleMatchSet(10, 1, SW_ACL_VLAN, 5, 5), 6);
    EXPECT_EQ(qelSwAclRuleMatchMacSet(10, 1, SW_ACL_DST_MAC, mac, mac), 6);
    EXPECT_EQ(qelSwAclRuleDel(10, 1), 6);
    EXPECT_EQ(qelSwAclRuleClear(10), 6);
    EXPECT_EQ(find(10)->rule[0].state, 1);
    ASSERT_EQ(qelSwAclUnInstall(10, 21), 0);
    EXPECT_EQ(isQelSwAclBusy(10), 1);
    EXPECT_EQ(qelSwAclRuleAdd(10, 2), 0);
    // Clearing ACL 10, which holds rules 1 and 2, returns 2; ACL 11 does not exist and gives 0.
    EXPECT_EQ(qelSwAclRuleClear(10), 2);
    EXPECT_EQ(qelSwAclRuleClear(11), 0);
}

TEST_F(Acl, TheListHoldsAtMost513AndClearKeepsInstalledOnes) {
    // 513 ACLs fill the list.
    for (int id = 1; id <= 513; ++id) create(std::uint16_t(id));
    SwAclNode* extra = nullptr;
    ASSERT_EQ(qelSwAclListNodeCreate(&extra), 0);
    extra->id = 600;
    // Add fails with 1 when the list is full and leaves the node with the caller, hence the
    // delete.
    EXPECT_EQ(qelSwAclListNodeAdd(extra), 1);
    delete extra;
    EXPECT_EQ(qelSwAclListNodeAdd(nullptr), 1);
    ASSERT_EQ(qelSwAclRuleAdd(7, 1), 0);
    ASSERT_EQ(qelSwAclInstall(7, 22), 0);
    // ACL 7 is installed on port 22, so it survives the clear and the list keeps one node.
    EXPECT_EQ(qelSwAclListNodeClear(), 513);
    EXPECT_EQ(qelSwAclListNodeCnt(), 1);
    EXPECT_NE(find(7), nullptr);
}

TEST_F(Acl, ADenyRuleDropsOnEveryBoundPortThroughOneEntry) {
    web_deny();
    // 1 for port 25, 3 for a missing ACL.
    EXPECT_EQ(qelSwAclInstall(3000, 25), 1);
    EXPECT_EQ(qelSwAclInstall(3001, 21), 3);
    ASSERT_EQ(qelSwAclInstall(3000, 21), 0);
    auto first = acl_entries();
    ASSERT_EQ(first.size(), 1u);
    // q13 holds one bit per bound port, so port 21 is 1 << 21 = 0x200000. q28 is destination port
    // 80 (0x50) and q30 is protocol 6.
    EXPECT_NE(first[0].find("q13=0x200000/0x1ffffff q28=0x50/0xffff q30=0x6/0xff a39(0,0)"), std::string::npos)
        << first[0];
    // 2 for a port that is already bound.
    EXPECT_EQ(qelSwAclInstall(3000, 21), 2);
    ASSERT_EQ(qelSwAclInstall(3000, 22), 0);
    auto both = acl_entries();
    ASSERT_EQ(both.size(), 1u);
    // Ports 21 and 22: 0x200000 | 0x400000 = 0x600000.
    EXPECT_NE(both[0].find("q13=0x600000/0x1ffffff"), std::string::npos) << both[0];
    // The entry id at the start of the line differs, because binding another port replaces the
    // entry.
    EXPECT_NE(both[0].substr(0, 9), first[0].substr(0, 9));   // a new entry; the first is gone
    EXPECT_EQ(find(3000)->rule[0].fpGroup, std::uint32_t(gSwFpGroup[SW_FP_GROUP_IP]));

    // TCP/80 from GE 1 goes nowhere; TCP/81 and TCP/80 from GE 3 pass.
    send(21, ipv4(0x0A000001, 0x0A000002, 6, 1234, 80));
    EXPECT_TRUE(sent(23).empty());
    send(21, ipv4(0x0A000001, 0x0A000002, 6, 1234, 81));
    EXPECT_EQ(sent(23).size(), 1u);
    send(23, ipv4(0x0A000001, 0x0A000002, 6, 1234, 80));
    EXPECT_EQ(sent(21).size(), 1u);

    // Taking ports away: reprogrammed, then gone with the flag; rules stay.
    EXPECT_EQ(qelSwAclUnInstall(3000, 23), 7);
    ASSERT_EQ(qelSwAclUnInstall(3000, 21), 0);
    ASSERT_EQ(acl_entries().size(), 1u);
    // Only port 22 is left: 1 << 22 = 0x400000.
    EXPECT_NE(acl_entries()[0].find("q13=0x400000/"), std::string::npos);
    // Removing the last port destroys the entry and resets installed and fpEntry to 0, while the
    // rule itself is kept.
    ASSERT_EQ(qelSwAclUnInstallAll(22), 0);
    EXPECT_TRUE(acl_entries().empty());
    EXPECT_EQ(find(3000)->installed, 0);
    EXPECT_EQ(find(3000)->rule[0].fpEntry, 0u);
    EXPECT_EQ(find(3000)->rule[0].state, 1);
    send(21, ipv4(0x0A000001, 0x0A000002, 6, 1234, 80));
    // Two frames, counting the TCP/81 frame from earlier.
    EXPECT_EQ(sent(23).size(), 2u);
}

TEST_F(Acl, AFailedProgrammingLeavesNoEntryAndThePortOut) {
    web_deny();
    // 3 before ACL 5000 exists, 5 once it exists but has no rule.
    EXPECT_EQ(qelSwAclInstall(5000, 21), 3);
    create(5000);
    EXPECT_EQ(qelSwAclInstall(5000, 21), 5);
    // Failing at the first entry, and at the qualifier of the second port's pass.
    soc_sim_fail("bcm_field_qualify_L4DstPort", SOC_E_RESOURCE);
    EXPECT_EQ(qelSwAclInstall(3000, 21), 1);
    // The failure returns 1 and leaves the port unbound and the ACL not installed.
    EXPECT_EQ(find(3000)->ports, 0u);
    EXPECT_EQ(find(3000)->installed, 0);
    EXPECT_TRUE(acl_entries().empty());
    ASSERT_EQ(qelSwAclInstall(3000, 21), 0);
    soc_sim_fail("bcm_field_entry_install", SOC_E_RESOURCE);
    EXPECT_EQ(qelSwAclInstall(3000, 22), 1);
    // The second port is not recorded, and the entry for port 21 alone stays.
    EXPECT_EQ(find(3000)->ports, 1u << 21);
    ASSERT_EQ(acl_entries().size(), 1u);
    EXPECT_NE(acl_entries()[0].find("q13=0x200000/"), std::string::npos);
    // The old entry cannot go: the new one goes instead, the rule keeps the old.
    bcm_field_entry_t old = bcm_field_entry_t(find(3000)->rule[0].fpEntry);
    soc_sim_fail("bcm_field_entry_destroy", SOC_E_RESOURCE);
    EXPECT_EQ(qelSwAclInstall(3000, 22), 1);
    EXPECT_EQ(find(3000)->rule[0].fpEntry, std::uint32_t(old));
    EXPECT_EQ(acl_entries().size(), 1u);
    // Uninstall failing: the port stays.
    soc_sim_fail("bcm_field_entry_destroy", SOC_E_RESOURCE);
    EXPECT_EQ(qelSwAclUnInstall(3000, 21), 1);
    EXPECT_EQ(find(3000)->ports, 1u << 21);
    // UnInstallAll removes port 21, the ACL's only port, and with it the entry.
    EXPECT_EQ(qelSwAclUnInstallAll(21), 0);
    EXPECT_TRUE(acl_entries().empty());
}

TEST_F(Acl, LinkAclsFallBackToTheSecondL2Group) {
    // The first group full beside the start-up's ten fixed entries.
    for (int i = 0; i < BCM_FIELD_GROUP_ENTRIES - 10; ++i) {
        bcm_field_entry_t e;
        ASSERT_EQ(bcm_field_entry_create(0, gSwFpGroup[SW_FP_GROUP_L2], &e), 0);
    }
    create(6000);
    std::uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x21}, none[6] = {};
    ASSERT_EQ(qelSwAclRuleAdd(6000, 2), 0);
    ASSERT_EQ(qelSwAclRuleActionSet(6000, 2, SW_ACL_ACTION_DENY), 0);
    // The all-zero mask is programmed as a full match, as q6's mask 0xffffffffffff below shows.
    // The eth-type mask 0 likewise becomes 0xffff.
    ASSERT_EQ(qelSwAclRuleMatchMacSet(6000, 2, SW_ACL_SRC_MAC, mac, none), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(6000, 2, SW_ACL_ETH_TYPE, 0x0800, 0), 0);
    ASSERT_EQ(qelSwAclInstall(6000, 21), 0);
    // Rule 2 lives at rule[1].
    EXPECT_EQ(find(6000)->rule[1].fpGroup, std::uint32_t(gSwFpGroup[SW_FP_GROUP_L2_SECOND]));
    auto e = acl_entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("q6=0x20000000021/0xffffffffffff q29=0x800/0xffff"), std::string::npos) << e[0];
    // The helper's default source is 02:00:00:00:00:21, the MAC being matched, so the frame is
    // dropped and nothing reaches port 22.
    send(21, ipv4(1, 2, 17, 1, 2));
    EXPECT_TRUE(sent(22).empty());
}

TEST_F(Acl, SavedLinesDescribeEveryAclAndTheirPorts) {
    create(1);
    create(2500);
    ASSERT_EQ(qelSwAclRuleAdd(2500, 3), 0);
    // Rule 3 is added before rule 1, yet the save lists the rules by number.
    ASSERT_EQ(qelSwAclRuleAdd(2500, 1), 0);
    ASSERT_EQ(qelSwAclRuleActionSet(2500, 1, SW_ACL_ACTION_DENY), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 1, SW_ACL_DSCP, 46, 0), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 1, SW_ACL_DST_IP, 0x0A000001, 0x000000FF), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 1, SW_ACL_SRC_IP, 0xC0A80001, 0), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 1, SW_ACL_IP_PROTOCOL, SW_ACL_PROTO_UDP, 0), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 1, SW_ACL_SRC_PORT, 68, 68), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 1, SW_ACL_DST_PORT, 67, 67), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 1, SW_ACL_VLAN, 100, 100), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 1, SW_ACL_ETH_TYPE, 0x88a8, 0), 0);
    ASSERT_EQ(qelSwAclRuleActionSet(2500, 3, SW_ACL_ACTION_PERMIT), 0);
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 3, SW_ACL_IP_PRECEDENCE, 5, 0), 0);
    // 8: TOS is refused after precedence, just as DSCP and precedence were refused after TOS
    // above.
    ASSERT_EQ(qelSwAclRuleMatchSet(2500, 3, SW_ACL_TOS, 1, 0), 8);
    std::uint8_t mac[6] = {0x00, 0x0a, 0x7e, 0x01, 0x02, 0x03}, mask[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(qelSwAclRuleMatchMacSet(2500, 3, SW_ACL_DST_MAC, mac, mask), 0);
    ASSERT_EQ(qelSwAclRuleAdd(1, 16), 0);
    ASSERT_EQ(qelSwAclInstall(1, 17), 0);
    ASSERT_EQ(qelSwAclInstall(2500, 17), 0);
    ASSERT_EQ(qelSwAclInstall(2500, 24), 0);
    int rc = 0;
    // ACLs and rules come out by number, and matches in a fixed order rather than the order set
    // (src-port was set before dst-port). The dst-ip mask 0x000000FF is written as 0.0.0.255.
    EXPECT_EQ(written([](std::FILE* f) { return qelSwAclCfgSave(f); }, &rc),
              "acl 1\r\n"
              "rule 16\r\n"
              "exit\r\n"
              "acl 2500\r\n"
              "rule 1\r\n"
              "rule 1 action deny\r\n"
              "rule 1 match dscp 46\r\n"
              "rule 1 match dst-ip 10.0.0.1 0.0.0.255\r\n"
              "rule 1 match src-ip 192.168.0.1 0.0.0.0\r\n"
              "rule 1 match ip-protocol udp\r\n"
              "rule 1 match dst-port 67\r\n"
              "rule 1 match src-port 68\r\n"
              "rule 1 match eth-type 0x88a8\r\n"
              "rule 1 match vlan 100\r\n"
              // No command sets permit or ip-precedence: no line for either.
              "rule 3\r\n"
              "rule 3 match dst-mac 00-0a-7e-01-02-03 00-00-00-ff-ff-ff\r\n"
              "exit\r\n");
    // CfgSave returns 1 here. Each port save returns 0 when it wrote lines and 1 when it wrote
    // none.
    EXPECT_EQ(rc, 1);
    // 0 for port 17, which has ACLs bound, and 1 for port 21, which has none.
    EXPECT_EQ(isSwAclPortCfgNeedSave(17), 0);
    EXPECT_EQ(isSwAclPortCfgNeedSave(21), 1);
    EXPECT_EQ(written([](std::FILE* f) { return qelSwAclPortCfgSave(f, 17); }, &rc),
              "packet-filter install 1\r\npacket-filter install 2500\r\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(written([](std::FILE* f) { return qelSwAclPortCfgSave(f, 21); }, &rc), "");
    EXPECT_EQ(rc, 1);
    // The deny rule is one entry with every programmed field in type order.
    auto e = acl_entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("q13=0x1020000/0x1ffffff q31=0x2e/0xff q10=0xa000001/0xffffff00 q9=0xc0a80001/0xffffffff "
                        "q28=0x43/0xffff q27=0x44/0xffff q29=0x88a8/0xffff q30=0x11/0xff q18=0x64/0xfff a39(0,0)"),
              std::string::npos) << e[0];
    // Both ports are unbound before TearDown deletes the list.
    EXPECT_EQ(qelSwAclUnInstallAll(17), 0);
    EXPECT_EQ(qelSwAclUnInstallAll(24), 0);
}

}  // namespace

// VLAN services against olt-sim's chip: LLID VLAN modes, ranges, NNI VLAN
// types, VLAN operation rules in rule-pair halves, cross-connects in rule
// zones, the host lists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "chip/olt_ops.h"
#include "ess_fixture.h"
#include "olt/ess_vlan.h"
#include "onu/core/llid.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class EssVlanTest : public EssTest {};

// Builds a QinQ operation config for a port, LLID and type; the remaining fields are fixed, and
// the rule bytes below are checked against them.
EssVlanOpCfg qinq(std::uint16_t port, std::uint16_t llid, std::uint16_t type = 1) {
    return EssVlanOpCfg{port, llid, type, 100, 200, 0x8100, 0x05, 300, 0xFFFF, 0};
}

TEST_P(EssVlanTest, ModeListKeepsOneEntryPerLlid) {
    // A second set for the same LLID replaces the first entry: the get returns the later mode,
    // PVID and flag, while LLID 6 was never set and gives -1.
    ASSERT_EQ(ess_vlan_llid_mode_set(0, 1, 5, 2, 10, 0), 0);
    ASSERT_EQ(ess_vlan_llid_mode_set(0, 1, 5, 0, 20, 1), 0);
    std::uint16_t mode = 9, pvid = 9, flag = 9;
    ASSERT_EQ(ess_vlan_llid_mode_get(0, 1, 5, &mode, &pvid, &flag), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(pvid, 20);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ess_vlan_llid_mode_get(0, 1, 6, &mode, &pvid, &flag), -1);
    const B s = stored(API_olt_sub_ingress_behavior_get, {517});
    EXPECT_EQ(slice(s, 34, 3), (B{1, 0, 0}));
    EXPECT_EQ(stored(API_olt_llid_ingress_behavior_get, {1, 5})[4], 0);  // flag 1

    const auto before = requests();
    CaptureStdout();
    // Mode 4 is refused with -1, PVID 0 and 4095 with 2; none of them sends a request.
    EXPECT_EQ(ess_vlan_llid_mode_set(0, 1, 5, 4, 10, 0), -1);
    EXPECT_EQ(ess_vlan_llid_mode_set(0, 1, 5, 3, 0, 0), 2);
    EXPECT_EQ(ess_vlan_llid_mode_set(0, 1, 5, 3, 4095, 0), 2);
    GetCapturedStdout();
    EXPECT_EQ(requests(), before);
}

// Mode changes rewrite the LLID ingress record whole while the ONU core
// switches the LLID's traffic: each switch stays in the record once a mode
// change begun after it is done.
TEST_P(EssVlanTest, TrafficSwitchesBesideModeChangesAreKept) {
    std::atomic<bool> stop{false};
    std::atomic<unsigned> modeCalls{0};
    // Cycles modes 0-3 and PVIDs 10-109 on port 1, LLID 5 as fast as it can, counting each
    // finished call.
    std::thread modes([&] {
        for (std::uint16_t i = 0; !stop; ++i) {
            ess_vlan_llid_mode_set(0, 1, 5, std::uint16_t(i % 4), std::uint16_t(10 + i % 100), 0);
            ++modeCalls;
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    int rounds = 0, lost = 0;
    for (bool on = true; std::chrono::steady_clock::now() < end; on = !on, ++rounds) {
        ASSERT_EQ(on ? epon_drv_llid_traffic_enable(0, 1, 5) : epon_drv_llid_traffic_disable(0, 1, 5), 0);
        // Waiting for two more finished calls makes sure one mode change began after the switch
        // returned; a single call could be one that read the record before the switch.
        const unsigned after = modeCalls + 2;
        while (modeCalls < after) std::this_thread::yield();
        const B rec = stored(API_olt_llid_ingress_behavior_get, {1, 5});
        // Bytes 6 and 21 of the LLID record both follow the traffic switch; a round counts as lost
        // if either misses.
        lost += rec.at(6) != on || rec.at(21) != on;
    }
    stop = true;
    modes.join();
    // More than 20 rounds in 1.2 s shows the race was exercised.
    EXPECT_GT(rounds, 20);
    EXPECT_EQ(lost, 0) << rounds;
}

TEST_P(EssVlanTest, RangesAndNniTypes) {
    // Sets entry 4 of port 2, LLID 3 to VLANs 100-200 with both flags; after the clear, the get
    // fails with -1.
    ASSERT_EQ(ess_vlan_llid_range_set(0, 2, 3, 4, 100, 200, 1, 1), 0);
    std::uint16_t start = 0, end = 0;
    std::uint8_t p2p = 0, untag = 0;
    ASSERT_EQ(ess_vlan_llid_range_get(0, 2, 3, 4, &start, &end, &p2p, &untag), 0);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 200);
    EXPECT_EQ(p2p, 1);
    EXPECT_EQ(untag, 1);
    EXPECT_EQ(slice(stored(API_olt_vlan_pon_md_table_get, {2, 3, 4}), 8 + 20, 2), (B{1, 2}));
    ASSERT_EQ(ess_vlan_llid_range_clr(0, 2, 3, 4), 0);
    EXPECT_EQ(ess_vlan_llid_range_get(0, 2, 3, 4, &start, &end, &p2p, &untag), -1);

    // Each NNI VLAN type 0-4 reads back as set for VLAN 1000; the table record checked afterwards
    // is the one left by type 4, and 0x03E8 is 1000.
    for (std::uint8_t type = 0; type <= 4; ++type) {
        ASSERT_EQ(ess_vlan_type_set(0, 1000, type), 0);
        std::uint8_t got = 9;
        ASSERT_EQ(ess_vlan_type_get(0, 1000, &got), 0);
        EXPECT_EQ(got, type);
    }
    const B nni = stored(API_olt_vlan_nni_table_get, {1000, 1});
    EXPECT_EQ(slice(nni, 0, 6), (B{1, 0, 0, 3, 0, 4}));
    EXPECT_EQ(slice(nni, 14, 2), (B{0x03, 0xE8}));
    CaptureStdout();
    // Type 5 and VLAN 4095 are refused with 2.
    EXPECT_EQ(ess_vlan_type_set(0, 1000, 5), 2);
    EXPECT_EQ(ess_vlan_type_set(0, 4095, 1), 2);
    GetCapturedStdout();
}

TEST_P(EssVlanTest, OperationRulesShareRulePairs) {
    // One general rule at a time: id 0, general pair 0.
    EssVlanOpCfg g = qinq(0, 0xFFFF);
    ASSERT_EQ(ess_vlan_op_qinq_add(0, &g), 0);
    EXPECT_EQ(g.rule_id, 0u);
    const B p = stored(API_olt_cls_g_rule_get, {0});
    EXPECT_EQ(slice(p, 0, 2), (B{1, 1}));
    EXPECT_EQ(slice(p, 4, 8), (B{2, 0, 3, 0, 0, 0, 0, 4}));
    EXPECT_EQ(slice(p, 4 + 25, 10), (B{1, 1, 0, 0x00, 0x64, 0x00, 0x64, 1, 5, 5}));
    EXPECT_EQ(slice(p, 204, 14), (B{1, 1, 0x01, 0x2C, 1, 1, 0, 0, 7, 0, 7, 0, 0, 0}));
    const auto before = requests();
    EssVlanOpCfg g2 = qinq(1, 0xFFFF);
    EXPECT_EQ(ess_vlan_op_qinq_add(0, &g2), -1);
    EXPECT_EQ(requests(), before);

    // LLID 1 of PON 0: ids 16-31, two rules in pair 8.
    EssVlanOpCfg a = qinq(0, 1, 2), b = qinq(0, 1, 7);
    ASSERT_EQ(ess_vlan_op_qinq_add(0, &a), 0);
    ASSERT_EQ(ess_vlan_op_qinq_add(0, &b), 0);
    EXPECT_EQ(a.rule_id, 16u);
    EXPECT_EQ(b.rule_id, 17u);
    const B s = stored(API_olt_cls_s_rule_get, {1, 0, 8});
    EXPECT_EQ(slice(s, 4 + 30, 2), (B{0x00, 0xC8}));       // type 2: the second VID
    EXPECT_EQ(slice(s, 104 + 4, 4), (B{0, 0, 0, 20}));    // type 7
    // Deleting id 16 rewrites the pair's first half; deleting it again gives 3.
    ASSERT_EQ(ess_vlan_op_del(0, a.rule_id), 0);
    const B d = stored(API_olt_cls_s_rule_get, {1, 0, 8});
    EXPECT_EQ(d[4], 5);
    EXPECT_EQ(d[104], 2);
    EXPECT_EQ(ess_vlan_op_del(0, a.rule_id), 3);
    // b plus 15 more fill all 16 ids, so the next add gets -1.
    for (int i = 0; i < 15; ++i) {
        EssVlanOpCfg more = qinq(0, 1);
        ASSERT_EQ(ess_vlan_op_qinq_add(0, &more), 0) << i;
    }
    EssVlanOpCfg full = qinq(0, 1);
    EXPECT_EQ(ess_vlan_op_qinq_add(0, &full), -1);

    // A translation type outside the table leaves its fields as read.
    EssVlanOpCfg t = qinq(2, 0, 41), t36 = qinq(2, 0, 36);
    ASSERT_EQ(ess_vlan_op_trans_add(0, &t), 0);
    ASSERT_EQ(ess_vlan_op_trans_add(0, &t36), 0);
    const B tr = stored(API_olt_cls_s_rule_get, {1024, 0, 1024});
    EXPECT_EQ(slice(tr, 4 + 4, 4), (B{0, 0, 0, 0}));
    EXPECT_EQ(slice(tr, 204 + 4, 4), (B{3, 0, 3, 0}));
    EXPECT_EQ(slice(tr, 104 + 4, 4), (B{0, 0, 0, 4}));
    EXPECT_EQ(slice(tr, 232 + 4, 4), (B{3, 0, 3, 1}));

    // Flush by PON: only PON 2's rules go.
    EssVlanOpCfg tmpl{};
    tmpl.port = 2;
    // Mask 0x01 matches rules by the template's port; mask 0 matches every rule.
    ASSERT_EQ(ess_vlan_op_flush(0, 0x01, &tmpl), 0);
    EssVlanOpCfg c{};
    std::uint32_t at = ESS_VLAN_RULE_FIRST;
    int left = 0;
    while (ess_vlan_op_get(0, at, &c) == 0) {
        EXPECT_NE(c.port, 2);
        at = c.rule_id;
        ++left;
    }
    // The general rule and LLID 1's 16 rules are left.
    EXPECT_EQ(left, 17);
    ASSERT_EQ(ess_vlan_op_flush(0, 0, &tmpl), 0);
    EXPECT_EQ(ess_vlan_op_get(0, ESS_VLAN_RULE_FIRST, &c), 3);
}

TEST_P(EssVlanTest, CrossConnectsTakeAZoneAndAnUpstreamRule) {
    EssVlanCrossCfg c{0, 1, 6, 100, 0, 0};
    // The chip refuses each downstream rule add with 1; the cross add tries two zones, then
    // returns 1.
    ASSERT_EQ(cmd("result 1 olt_sub_dn_rule_add"), "ok");
    auto before = requests();
    EXPECT_EQ(ess_vlan_cross_add(0, &c), 1);
    EXPECT_EQ(requests() - before, 2u);  // zones 2 and 3
    EXPECT_EQ(last_request().key_word(0), 3u);
    ASSERT_EQ(cmd("result off olt_sub_dn_rule_add"), "ok");

    ASSERT_EQ(ess_vlan_cross_add(0, &c), 0);
    // At M = 64, 1 * 3 = 3 is the LLID's first cross id.
    EXPECT_EQ(c.rule_id, 3u);  // LLID 1 of PON 0: ids 3-5
    const B up = stored(API_olt_sub_up_rule_get, {3});
    EXPECT_EQ(slice(up, 0, 9), (B{8, 0, 0, 0, 0, 0, 0, 100, 1}));
    EXPECT_EQ(slice(up, 12, 10), (B{2, 1, 0, 1, 1, 1, 1, 1, 0x04, 0x80}));
    EssVlanCrossCfg got{};
    std::uint16_t zone = 9;
    ASSERT_EQ(ess_vlan_cross_get_from_list(0, 3, &got, &zone), 0);
    EXPECT_EQ(zone, 2);
    EXPECT_EQ(got.top_vlan, 100);

    EssVlanCrossCfg inner{0, 1, 4, 100, 7, 0};
    // With an inner VLAN of 7 the rule lands in zone 0 instead of zone 2.
    ASSERT_EQ(ess_vlan_cross_add(0, &inner), 0);
    ASSERT_EQ(ess_vlan_cross_get_from_list(0, inner.rule_id, &got, &zone), 0);
    EXPECT_EQ(zone, 0);

    // The delete's last request rewrites the upstream rule with the bytes checked below; deleting
    // again gives 3.
    ASSERT_EQ(ess_vlan_cross_del(0, 3), 0);
    const ChipRequest del = last_request();
    EXPECT_EQ(del.api, std::uint32_t(API_olt_sub_up_rule_set));
    EXPECT_EQ(slice(del.record, 12, 4), (B{2, 0, 1, 0}));
    EXPECT_EQ(ess_vlan_cross_del(0, 3), 3);

    CaptureStdout();
    EssVlanCrossCfg bad{0, 1, 3, 100, 0, 0};
    // A third field of 3 is refused with 2.
    EXPECT_EQ(ess_vlan_cross_add(0, &bad), 2);
    GetCapturedStdout();
    EssVlanCrossCfg tmpl{};
    // Mask 0 flushes every cross-connect, so the walk from the first id ends at once with 3.
    ASSERT_EQ(ess_vlan_cross_flush(0, 0, &tmpl), 0);
    EXPECT_EQ(ess_vlan_cross_get(0, ESS_VLAN_RULE_FIRST, &got), 3);
}

INSTANTIATE_TEST_SUITE_P(Unix, EssVlanTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace

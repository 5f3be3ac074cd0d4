// Classification rules against the records olt-sim's chip stores: where a
// rule lands, its match and action bytes, IP range pairs, metered rules and
// their trTCM, the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "chip/olt_ops.h"
#include "ess_fixture.h"
#include "olt/ess_cls.h"
#include "osal/modlog.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class EssClsTest : public EssTest {};

// A rule as the command line starts one: nothing selected, VLAN 1.
EssClsRule blank(std::uint16_t port, std::uint16_t llid, std::uint8_t dir = 0) {
    EssClsRule r;
    std::memset(&r, ESS_CLS_UNSET, sizeof r);
    r.bind_port = port;
    r.bind_llid = llid;
    r.direction = dir;
    r.precedence = 5;
    r.dscpRemark = ESS_CLS_DSCP_REMARK_UNSET;
    r.set_vlan_id = 1;
    r.entry = 0;
    return r;
}

void ipv4(std::uint8_t* w, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    std::memset(w, 0, 16);
    w[0] = a;
    w[1] = b;
    w[2] = c;
    w[3] = d;
}

TEST_P(EssClsTest, PortRuleOnAnUplinkFillsItsEntriesInPairHalves) {
    EssClsRule r = blank(5, 3);  // an uplink rule is always a port rule
    r.vidSel = 0;
    r.vidFlags[0] = r.vidFlags[1] = 1;
    r.vidHigh = 100;
    r.vidLow = 200;
    r.extra1 = 200;  // not a match: set to unset beside a double layer-2 field
    r.cos = 3;
    r.forward = 6;
    ASSERT_EQ(ess_cls_add(0, &r), 0);
    EXPECT_EQ(r.entry, 8512u);
    EXPECT_EQ(r.bind_llid, 0xFFFF);
    EXPECT_EQ(r.extra1, ESS_CLS_UNSET);

    const B p = stored(API_olt_cls_g_rule_get, {160});
    ASSERT_EQ(p.size(), 260u);
    EXPECT_EQ(slice(p, 0, 3), (B{1, 1, 0}));
    // Match entry 0: state, precedence, mask (VID), the VID fields.
    EXPECT_EQ(slice(p, 4, 8), (B{2, 0, 5, 0, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(slice(p, 4 + 25, 7), (B{0, 1, 1, 0x00, 0x64, 0x00, 0xC8}));
    EXPECT_EQ(p[104], 5);  // the other half free
    // Action entry 0: VLAN 1, queue 3, forward value 6, permit.
    EXPECT_EQ(slice(p, 204, 25), (B{1, 1, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 3, 0, 0, 1, 1, 0, 0x00,
                                    0x06, 0, 0, 0x00, 0x00, 1, 3, 1}));

    EssClsRule deny = blank(5, 0xFFFF);
    deny.forward = 254;
    ASSERT_EQ(ess_cls_add(0, &deny), 0);
    EXPECT_EQ(deny.entry, 8513u);
    const B q = stored(API_olt_cls_g_rule_get, {160});
    EXPECT_EQ(q[4], 2);        // the first rule kept
    EXPECT_EQ(q[104], 2);
    EXPECT_EQ(q[232 + 22], 0);  // deny

    for (int i = 2; i < 52; ++i) {
        EssClsRule more = blank(5, 0xFFFF);
        ASSERT_EQ(ess_cls_add(0, &more), 0) << i;
    }
    EssClsRule extra = blank(5, 0xFFFF);
    EXPECT_EQ(ess_cls_add(0, &extra), -1);

    // A PON port's rules start at its 32nd entry: pair 48 for port 1.
    EssClsRule pon = blank(1, 0xFFFF);
    ASSERT_EQ(ess_cls_add(0, &pon), 0);
    EXPECT_EQ(pon.entry, 8288u);
    EXPECT_EQ(stored(API_olt_cls_g_rule_get, {48})[4], 2);
}

TEST_P(EssClsTest, LlidRulesLandInTheirSubscriberPairsAndFlushByOwner) {
    EssClsRule up = blank(0, 2, 0), dn = blank(0, 2, 1), port = blank(0, 0xFFFF);
    up.macSel = 1;
    const std::uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(up.dstMac, mac, 6);
    std::memcpy(up.srcMac, mac, 6);
    up.protoUnset = 0;
    up.proto = 17;
    ASSERT_EQ(ess_cls_add(0, &up), 0);
    ASSERT_EQ(ess_cls_add(0, &dn), 0);
    ASSERT_EQ(ess_cls_add(0, &port), 0);
    EXPECT_EQ(up.entry, 80u);
    EXPECT_EQ(dn.entry, 64u);

    const B u = stored(API_olt_cls_s_rule_get, {2, 0, 8});
    // Layer-3 rule: state 4; a source-MAC match is kind 4 then.
    EXPECT_EQ(slice(u, 4, 9), (B{4, 0, 5, 0, 0x00, 0x00, 0x00, 0x41, 4}));
    EXPECT_EQ(slice(u, 4 + 12, 12), (B{0, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(u[4 + 37], 17);
    EXPECT_EQ(stored(API_olt_cls_s_rule_get, {2, 1, 0})[4], 2);

    // The whole port: only its port rules.
    EXPECT_EQ(ess_cls_flush_llid(0, 0, 0xFFFF), 0);
    EssClsRule r{};
    EXPECT_EQ(ess_qos_cls_get(0, 8224, &r), -1);
    ASSERT_EQ(ess_cls_get(0, ESS_CLS_FIRST, &r), 0);
    EXPECT_EQ(r.entry, 80u);
    EXPECT_EQ(ess_cls_flush_llid(0, 0, 2), 0);
    EXPECT_EQ(ess_cls_get(0, ESS_CLS_FIRST, &r), 3);
    EXPECT_EQ(stored(API_olt_cls_s_rule_get, {2, 0, 8})[4], 5);
    EXPECT_EQ(ess_cls_del(0, 80), 3);
}

TEST_P(EssClsTest, IpRangeRuleTakesAWholeFreePair) {
    // Entries 80 and 81 in use, then 80 freed: pair 8 still holds 81's rule.
    EssClsRule a = blank(0, 2), b = blank(0, 2);
    ASSERT_EQ(ess_cls_add(0, &a), 0);
    ASSERT_EQ(ess_cls_add(0, &b), 0);
    ASSERT_EQ(ess_cls_del(0, a.entry), 0);

    EssClsRule ip = blank(0, 2);
    ip.ipSel = 1;  // source range 10.0.0.1 - 10.0.0.9
    ipv4(ip.ipLow, 10, 0, 0, 1);
    ipv4(ip.ipHigh, 10, 0, 0, 9);
    ASSERT_EQ(ess_cls_add(0, &ip), 0);
    EXPECT_EQ(ip.entry, 82u);
    EXPECT_EQ(stored(API_olt_cls_s_rule_get, {2, 0, 8})[104], 2);  // 81's rule untouched

    const B p = stored(API_olt_cls_s_rule_get, {2, 0, 9});
    EXPECT_EQ(slice(p, 0, 3), (B{1, 0, 0}));
    EXPECT_EQ(slice(p, 4, 8), (B{0, 0, 5, 0, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(p[4 + 39], 2);
    EXPECT_EQ(slice(p, 4 + 40, 4), (B{10, 0, 0, 9}));
    EXPECT_EQ(slice(p, 4 + 56, 2), (B{31, 31}));
    EXPECT_EQ(slice(p, 4 + 60, 4), (B{10, 0, 0, 1}));

    ASSERT_EQ(ess_cls_del(0, ip.entry), 0);
    const B d = stored(API_olt_cls_s_rule_get, {2, 0, 9});
    EXPECT_EQ(slice(d, 0, 3), (B{1, 1, 0}));
    EXPECT_EQ(d[4], 5);
    EXPECT_EQ(d[104], 5);
    EssClsRule r{};
    EXPECT_EQ(ess_qos_cls_get(0, 83, &r), -1);  // both entries given back

    // A single destination address 0.0.0.0 is no range: one half, state 4.
    EssClsRule any = blank(0, 2);
    any.ipSel = 0;
    ipv4(any.ipLow, 0, 0, 0, 0);
    ipv4(any.ipHigh, 0, 0, 0, 0);
    ASSERT_EQ(ess_cls_add(0, &any), 0);
    const B h = stored(API_olt_cls_s_rule_get, {2, 0, any.entry / 2 - 32});
    const std::size_t m = 4 + 100 * (any.entry & 1);
    EXPECT_EQ(h[m], 4);
    EXPECT_EQ(h[m + 39], 5);
}

TEST_P(EssClsTest, MeteredRulesTakeFlowsAndTheirTrtcm) {
    EssClsRule m = blank(0, 0xFFFF);
    m.rateUnset = 0;
    m.cir = 1000;
    m.pir = 2000;
    m.cbs = 10;
    m.pbs = 20;
    ASSERT_EQ(ess_cls_add(0, &m), 0);
    const B p = stored(API_olt_cls_g_rule_get, {16});
    EXPECT_EQ(slice(p, 204 + 18, 4), (B{1, 1, 0x00, 0x01}));
    EXPECT_EQ(stored(API_olt_te_flow_trtcm_get, {1}),
              (B{0x00, 0x01, 0x00, 0x28, 0, 0, 0, 4, 0x00, 0x01, 0x00, 0x50, 0, 0, 0, 8}));
    EssClsRule m2 = m;
    ASSERT_EQ(ess_cls_add(0, &m2), 0);
    EXPECT_EQ(stored(API_olt_cls_g_rule_get, {16})[232 + 21], 2);  // flow 2

    ASSERT_EQ(ess_cls_del(0, m.entry), 0);
    EXPECT_EQ(stored(API_olt_te_flow_trtcm_get, {1}), B(16, 0));

    // A meter the chip refuses: the rule's half goes back to free and
    // nothing is kept (entry and flow are taken again by the next add).
    ASSERT_EQ(cmd("result 1 olt_te_flow_trtcm_set"), "ok");
    EssClsRule m3 = m;
    EXPECT_EQ(ess_cls_add(0, &m3), 1);
    EXPECT_EQ(stored(API_olt_cls_g_rule_get, {16})[4], 5);
    ASSERT_EQ(cmd("result off olt_te_flow_trtcm_set"), "ok");
    EssClsRule m4 = m;
    ASSERT_EQ(ess_cls_add(0, &m4), 0);
    EXPECT_EQ(m4.entry, m.entry);
    EXPECT_EQ(stored(API_olt_cls_g_rule_get, {16})[204 + 21], 1);  // flow 1 again
}

TEST(EssRate, TimerAndDelta) {
    struct Case {
        std::uint32_t rate, delta;
        std::uint16_t timer;
    };
    for (const Case& c : {Case{1000, 4, 1}, Case{2000, 8, 1}, Case{375, 3, 2},
                          Case{333, 208, 250}, Case{1000000, 0, 0}, Case{999999, 65000, 26}}) {
        std::uint32_t delta = 7;
        std::uint16_t timer = 7;
        ess_te_calc_parameter(c.rate, &delta, &timer);
        EXPECT_EQ(delta, c.delta) << c.rate;
        EXPECT_EQ(timer, c.timer) << c.rate;
    }
}

TEST_P(EssClsTest, RefusalsComeBeforeAnythingIsTaken) {
    cs_log_print_level_set(CS_MOD_ESS, 6);
    EssClsRule both = blank(0, 0xFFFF);
    both.macSel = 2;
    both.dscpUnset = 0;
    CaptureStdout();
    EXPECT_EQ(ess_cls_add(0, &both), 2);
    EssClsRule port = blank(8, 0xFFFF), llid = blank(0, 128), vlan = blank(0, 1), dir = blank(0, 1, 2);
    vlan.set_vlan_id = 4095;
    EXPECT_EQ(ess_cls_add(0, &port), 2);
    EXPECT_EQ(ess_cls_add(0, &llid), 2);
    EXPECT_EQ(ess_cls_add(0, &vlan), 2);
    EXPECT_EQ(ess_cls_add(0, &dir), 2);
    const std::string out = GetCapturedStdout();
    for (const char* line :
         {"ess_cls_add(): Such Cls parameter can not coexist in one rule! \n",
          "ess_cls_add()  check parameter cfg->bind_port failed, cfg->bind_port = 8, valid range(0 - 7)\n",
          "ess_cls_add() check parameter cfg->bind_llid failed, cfg->bind_llid = 128 ,valid range (0 - 127) \n",
          "ess_cls_add()  check parameter cfg->set_vlan_id failed, cfg->set_vlan_id = 4095, valid range(1 - 4094)\n",
          "ess_cls_add() check parameter cfg->direction failed, cfg->direction = 2 ,valid vlaue [1, 0] \n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EssClsRule r{};
    EXPECT_EQ(ess_cls_get(0, ESS_CLS_FIRST, &r), 3);  // nothing kept
}

INSTANTIATE_TEST_SUITE_P(Unix, EssClsTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace

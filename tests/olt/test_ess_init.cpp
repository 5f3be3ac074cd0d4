// Device and LLID initialisation, QoS modes, weights and port rates against
// the records olt-sim's chip stores.
#include <gtest/gtest.h>

#include "chip/olt_ops.h"
#include "ess_fixture.h"
#include "olt/ess_qos.h"
#include "olt/ess_vlan.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Runs against the simulated chip through the EssTest fixture: stored reads the record the chip
// holds for an API and key, and slice takes that many bytes from an offset.
class EssInitTest : public EssTest {};

TEST_P(EssInitTest, DeviceDefaults) {
    // Zones {2, 12} twice then {2, 8} twice.
    for (std::uint32_t z = 0; z < 4; ++z)
        EXPECT_EQ(stored(API_olt_sub_dn_rule_zone_get, {z}), (B{2, std::uint8_t(z < 2 ? 12 : 8)}));
    // Port 7's general pairs start at 224; port 3's virtual subscriber is 1664.
    const B port7 = stored(API_olt_port_ingress_behavior_get, {7});
    EXPECT_EQ(slice(port7, 16, 3), (B{1, 32, 224}));
    const B vsub = stored(API_olt_sub_ingress_behavior_get, {1664});
    EXPECT_EQ(slice(vsub, 16, 8), (B{1, 1, 1, 1, 2, 0, 0, 3}));
    EXPECT_EQ(slice(vsub, 36, 4), (B{0, 1, 0x00, 0x07}));
    // FIB entries, P2P bytes.
    EXPECT_EQ(slice(stored(API_olt_vlan_fib_get, {2, 1}), 0, 9), (B{0, 0, 0, 240, 0, 0, 0, 1, 1}));
    EXPECT_EQ(slice(stored(API_olt_vlan_fib_get, {4, 2}), 0, 8), (B{0, 0, 0, 255, 0, 0, 0, 1}));
    EXPECT_EQ(slice(stored(API_olt_p2p_cfg_get, {}), 6, 2), (B{1, 1}));
    // The identity 802.1p map of port 7: pairs 250-253, priority 2i and 2i + 1.
    std::uint8_t map[ESS_PORT_MAP_LEN] = {};
    // The map has two halves of eight, and both send each priority to itself.
    ASSERT_EQ(ess_qos_port_map_get(0, 7, map), 0);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(map[p], p);
        EXPECT_EQ(map[8 + p], p);
    }
    // Pair 251 is 250 + 1, so its halves hold priorities 2 and 3; the halves start at bytes 4 and
    // 104, and the priority fields sit 32 bytes into each.
    const B pair = stored(API_olt_cls_g_rule_get, {251});
    EXPECT_EQ(slice(pair, 4 + 32, 3), (B{1, 2, 2}));
    EXPECT_EQ(slice(pair, 104 + 32, 3), (B{1, 3, 3}));
}

TEST_P(EssInitTest, NewLlidGetsItsSharesVlanModeAndDefaultRule) {
    // Port 1, LLID 5 uses subscriber 1 * 512 + 5 = 517, and at M = 64 its slot is 69: classes
    // start at 69 * 4 = 276 and domain entries at 69 * 16 = 1104, as the record bytes below show.
    ess_llid_init(0, 1, 5);
    const std::uint32_t sub = 517;
    const B llid = stored(API_olt_llid_ingress_behavior_get, {1, 5});
    EXPECT_EQ(llid[4], 0);  // VLAN mode 3
    EXPECT_EQ(slice(llid, 10, 2), (B{0, 1}));  // PVID 1
    EXPECT_EQ(slice(llid, 13, 3), (B{4, 0x01, 0x14}));  // classification 276, 4 entries
    EXPECT_EQ(slice(llid, 17, 3), (B{16, 0x04, 0x50}));  // domain 1104, 16 entries
    const B s = stored(API_olt_sub_ingress_behavior_get, {sub});
    EXPECT_EQ(slice(s, 34, 3), (B{0, 0, 0}));
    EXPECT_EQ(slice(s, 41, 6), (B{0x0D, 0x0D, 0, 0, 0, 0}));
    EXPECT_EQ(slice(s, 50, 2), (B{0, 1}));
    EXPECT_EQ(slice(s, 10, 3), (B{2, 2, 1}));  // no DHCP snooping, IGMP snooping
    EXPECT_EQ(slice(s, 22, 11), (B{0, 2, 15, 0, 1, 15, 0, 0, 0, 1, 31}));  // QoS modes 0, 0, 0
    // TLS entry 15 of the domain holds the PVID.
    const B md = stored(API_olt_vlan_pon_md_table_get, {1, 5, 15});
    EXPECT_EQ(slice(md, 0, 8), (B{1, 0, 0, 0, 0, 0, 0x0F, 0xFF}));
    EXPECT_EQ(slice(md, 8 + 14, 2), (B{0, 1}));
    const B up = stored(API_olt_sub_up_rule_get, {sub});
    EXPECT_EQ(slice(up, 12, 10), (B{2, 1, 1, 1, 1, 1, 1, 1, 0x02, 0x05}));
    // Preset to 9 so each output is seen to be written.
    std::uint16_t mode = 9, pvid = 9, flag = 9;
    ASSERT_EQ(ess_vlan_llid_mode_get(0, 1, 5, &mode, &pvid, &flag), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(pvid, 1);
    EXPECT_EQ(flag, 0);
}

TEST_P(EssInitTest, QosModesEncodeAndReadBack) {
    ASSERT_EQ(ess_qos_mode_set(0, 1, 5, 0, 0, 0), 0);
    const ChipRequest r = last_request();
    EXPECT_EQ(r.api, std::uint32_t(API_olt_sub_ingress_behavior_set));
    EXPECT_EQ(r.key_word(0), 517u);
    EXPECT_EQ(r.key_word(1), 0x2E000u);
    EXPECT_EQ(slice(r.record, 22, 11), (B{0, 2, 15, 0, 1, 15, 0, 0, 0, 1, 31}));
    ASSERT_EQ(ess_qos_mode_set(0, 6, 3, 2, 1, 3), 0);
    EXPECT_EQ(last_request().key_word(1), 0x5Cu);  // port 6: the port's behaviour
    std::uint16_t c = 0, p = 0, d = 0;
    // LLID 0xFFFF reads back the port-level modes just written for port 6.
    ASSERT_EQ(ess_qos_mode_get(0, 6, 0xFFFF, &c, &p, &d), 0);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(d, 3);
    const auto before = requests();
    CaptureStdout();
    // A last argument of 4 and port 8 are refused with 2 before any chip request, so the request
    // list is unchanged.
    EXPECT_EQ(ess_qos_mode_set(0, 1, 5, 0, 0, 4), 2);
    EXPECT_EQ(ess_qos_mode_set(0, 8, 0, 0, 0, 0), 2);
    GetCapturedStdout();
    EXPECT_EQ(requests(), before);
}

TEST_P(EssInitTest, WeightsAndRates) {
    // Pairs of weight and expected ratio code: 1-24 give 0, 25 starts code 1, and 248 and above
    // give 15.
    const int codes[][2] = {{1, 0}, {16, 0}, {24, 0}, {25, 1}, {32, 1}, {247, 14}, {248, 15}, {255, 15}};
    for (const auto& c : codes) EXPECT_EQ(ess_qos_weight_ratio_get(0, std::uint8_t(c[0])), c[1]) << c[0];

    ASSERT_EQ(ess_port_rate_ingress_set(0, 2, 1000, 256), 0);
    EXPECT_EQ(slice(stored(API_olt_te_port_rate_get, {2}), 0, 8), (B{0, 1, 0, 128, 0, 0, 0, 4}));
    std::uint32_t rate = 0, burst = 0;
    ASSERT_EQ(ess_port_rate_ingress_get(0, 2, &rate, &burst), 0);
    EXPECT_EQ(rate, 1000u);
    EXPECT_EQ(burst, 256u);
    // The ingress read also depends on the traffic-engineering config: once that record is
    // overwritten with 40 bytes of 1, the same port reads rate 40.
    store(API_olt_te_cfg_get, {}, B(40, 1));
    ASSERT_EQ(ess_port_rate_ingress_get(0, 2, &rate, &burst), 0);
    EXPECT_EQ(rate, 40u);

    // Egress rate 0 turns the limit on with a zero rate; weights keep it.
    ASSERT_EQ(ess_port_rate_egress_set(0, 3, 0, 0), 0);
    const std::uint8_t w[8] = {5, 3, 0, 7, 1, 1, 1, 1};
    // A zero weight ends the list: queue 2's 0 clears queues 3-7 in the stored record, though 7
    // and 1s follow it.
    ASSERT_EQ(ess_port_sched_set(0, 3, 0xFFFF, w), 0);
    const B ps = stored(API_olt_sched_port_cfg_get, {3});
    EXPECT_EQ(ps[2], 1);
    EXPECT_EQ(slice(ps, 8, 8), (B{5, 3, 0, 0, 0, 0, 0, 0}));

    // LLID weights: queue 3 without weight keeps its old code beside bit 7.
    B onu(656, 0);
    onu[28 + 3] = 0x05;
    store(API_olt_sched_onu_cfg_get, {0, 1}, onu);
    const std::uint8_t lw[8] = {16, 32, 48, 0, 64, 80, 96, 255};
    // The other queues get the ratio codes of the table above: 16 gives 0, 32 gives 1 and 255
    // gives 15.
    ASSERT_EQ(ess_port_sched_set(0, 0, 1, lw), 0);
    EXPECT_EQ(slice(stored(API_olt_sched_onu_cfg_get, {0, 1}), 28, 8), (B{0, 1, 2, 0x85, 3, 4, 5, 15}));

    CaptureStdout();
    // The limits are 0-999999 for rate and 0-32767 for burst, each refusal printed under the
    // function's name.
    EXPECT_EQ(ess_port_rate_ingress_set(0, 2, 1000000, 0), 2);
    EXPECT_EQ(ess_port_rate_egress_set(0, 2, 0, 32768), 2);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("ess_port_rate_ingress_set()  check rate failed, rate = 1000000, valid range(0 - 999999)\n"), std::string::npos);
    EXPECT_NE(out.find("ess_port_rate_egress_set()  check burst failed, burst = 32768, valid range(0 - 32767)\n"), std::string::npos);
}

TEST_P(EssInitTest, LlidSla) {
    EssLlidSlaCfg c{0, 1000, 2000, 4, 16, 1000, 512};
    // The set writes the upstream DBA record and the LLID's scheduler record; get reads every
    // value back.
    ASSERT_EQ(ess_llid_sla_set(0, 2, 7, &c), 0);
    EXPECT_EQ(stored(API_olt_dba_upstream_sla_cfg_get, {2, 7}),
              (B{0, 0, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0x07, 0xD0, 0, 4, 0, 0}));
    EXPECT_EQ(stored(API_olt_sched_onu_cfg_get, {2, 7})[2], 15);
    EssLlidSlaCfg out{};
    ASSERT_EQ(ess_llid_sla_get(0, 2, 7, &out), 0);
    EXPECT_EQ(out.up_cir, 1000u);
    EXPECT_EQ(out.up_pir, 2000u);
    EXPECT_EQ(out.up_weight, 4);
    EXPECT_EQ(out.dn_weight, 16);
    EXPECT_EQ(out.dn_pir, 1000u);
    EXPECT_EQ(out.dn_pbs, 512u);
    const auto before = requests();
    CaptureStdout();
    EssLlidSlaCfg bad = c;
    bad.up_pir = 511;
    // A PIR of 511 and LLID 0xFFFF are both refused with 2, and nothing reaches the chip.
    EXPECT_EQ(ess_llid_sla_set(0, 2, 7, &bad), 2);
    EXPECT_EQ(ess_llid_sla_set(0, 2, 0xFFFF, &c), 2);
    GetCapturedStdout();
    EXPECT_EQ(requests(), before);
}

INSTANTIATE_TEST_SUITE_P(Unix, EssInitTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace

// The configuration push against olt-sim's ONUs: the set requests byte by
// byte, the cache written, pool VLANs, and the results.
#include <gtest/gtest.h>

#include "life_fixture.h"
#include "onu/core/download.h"
#include "onu/ctc/ctc.h"
#include "onu/core/vlan_pool.h"

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Bytes kUni1 = {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01};
const Bytes kAllUni = {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0xFF, 0xFF};

class DownloadTest : public LifeTest {
protected:
    void SetUp() override {
        LifeTest::SetUp();
        onu_VlanPool_Init();
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, DownloadTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(DownloadTest, TemplateSendsOneRequestPerUniAndPotsPortWithItsContainers) {
    online(0, 2, 2);
    OnuTemplate& t = onuTempCfg[7];
    t.capacitySet = 1;
    OnuTemplateUni& u = t.uni[0];
    u.vlan = {};
    u.vlan[1] = 2;  // pool 2
    u.igmpVlanList = {100, 200, 0, 300};
    u.tagHandleMode = 2;
    u.switchRule[0] = {10, 20};
    u.switchRule[1] = {0, 30};
    ASSERT_EQ(qelOnuTempletCfgDownLoad(0, 0, 2, 7), ONU_RSP_OK);
    const auto got = received(0, 2);
    ASSERT_EQ(got.size(), 6u);  // 4 UNIs, 2 POTS ports
    // 07/013A FEC 3, C7/0043 IGMP 127, C9/0048 fast leave 1 (the template's
    // 0 is off), then UNI 1:
    // admin 2, auto-negotiation 2, tag mode with pool 2's VLAN 1, flow
    // control 0, loop detection 2, looped-port shutdown 0 (CTC 3.0),
    // policing and rate limiting off, 0 groups, VLANs cleared then 100 and
    // 200, tag switching with one pair, and statistics for all UNIs.
    const Bytes want = cat({
        {0x07, 0x01, 0x3A, 0x04, 0, 0, 0, 3, 0xC7, 0x00, 0x43, 0x01, 0x7F, 0xC9, 0x00, 0x48, 0x04,
         0, 0, 0, 1},
        kUni1, {0x09, 0x00, 0x05, 0x04, 0, 0, 0, 2},
        kUni1, {0x09, 0x00, 0x0C, 0x04, 0, 0, 0, 2},
        kUni1, {0xC7, 0x00, 0x21, 0x05, 0x01, 0x81, 0x00, 0x00, 0x01},
        kUni1, {0xC7, 0x00, 0x12, 0x01, 0x00},
        kUni1, {0xC7, 0x00, 0x17, 0x04, 0, 0, 0, 2},
        kUni1, {0xC7, 0x00, 0x18, 0x04, 0, 0, 0, 0},
        kUni1, {0xC7, 0x00, 0x13, 0x01, 0x00},
        kUni1, {0xC7, 0x00, 0x16, 0x01, 0x00},
        kUni1, {0xC7, 0x00, 0x45, 0x01, 0x00},
        kUni1, {0xC7, 0x00, 0x41, 0x01, 0x02},
        kUni1, {0xC7, 0x00, 0x41, 0x05, 0x01, 0x00, 0x64, 0x00, 0xC8},
        kUni1, {0xC7, 0x00, 0x42, 0x06, 0x02, 0x01, 0x00, 0x0A, 0x00, 0x14},
        kAllUni, {0xC7, 0x00, 0xB1, 0x06, 0x00, 0x01, 0, 0, 0, 0},
    });
    EXPECT_EQ(payload(got[0], got[0].size()), want);
    // UNI 2 starts at its own admin container; the POTS requests follow.
    EXPECT_EQ(payload(got[1], 38), cat({{0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x02},
                                        {0x09, 0x00, 0x05, 0x04, 0, 0, 0, 2}}));
    EXPECT_EQ(payload(got[4], got[4].size()),
              cat({{0x37, 0x00, 0x01, 0x04, 0x02, 0x00, 0x00, 0x01}, {0xC7, 0x00, 0x14, 0x04, 0, 0, 0, 0}}));
    // Cached: the pool VLAN held by ONU 2, the UNI's image, the pairs sent.
    EXPECT_EQ(onu_VlanPool_Owner(0, 1, 1), 0x82);
    const OnuUniCache& c = onuCfg[0][2].cache->uni[0];
    EXPECT_EQ(Bytes(c.vlanMode, c.vlanMode + 7), (Bytes{5, 1, 0x81, 0, 0, 1, 0}));
    EXPECT_EQ((c.word[0] >> 9) & 0xF, 1u);   // one switching pair
    EXPECT_EQ((c.word[0] >> 13) & 0x3, 2u);  // tag mode 2
    EXPECT_EQ(c.mcVlan[3], 300);
    EXPECT_EQ((onuCfg[0][2].cache->settings >> 4) & 3, 2u);  // isolation: not set
}

TEST_P(DownloadTest, PushedGroupLimitAndAgingTimeReadBackThroughTheGetters) {
    online(0, 2, 2);
    OnuTemplate& t = onuTempCfg[6];
    t.capacitySet = 1;
    t.uni[1].igmpMaxGroup = 64;
    t.uni[1].macAgingTime = 70000;  // wider than 16 bits
    ASSERT_EQ(qelOnuTempletCfgDownLoad(0, 0, 2, 6), ONU_RSP_OK);
    std::uint8_t groups = 0;
    std::uint32_t aging = 0;
    ASSERT_EQ(qelOnuUniMaxMulticastGroupGet(0, 0, 2, 1, &groups), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniAgingTimeGet(0, 0, 2, 1, &aging), ONU_RSP_OK);
    EXPECT_EQ(groups, 64);
    EXPECT_EQ(aging, 70000u);
}

TEST_P(DownloadTest, DefaultSendsOneRequestForAllUnisAndOneForAllPotsPorts) {
    online(0, 1, 1);
    ASSERT_EQ(qelOnuDefaultCfgDownLoad(0, 0, 1), ONU_RSP_OK);
    auto got = received(0, 1);
    ASSERT_EQ(got.size(), 2u);
    const Bytes want = cat({
        {0x07, 0x01, 0x3A, 0x04, 0, 0, 0, 3, 0xC7, 0x00, 0x43, 0x01, 0x7F, 0xC9, 0x00, 0x48, 0x04,
         0, 0, 0, 1},
        kAllUni, {0x09, 0x00, 0x05, 0x04, 0, 0, 0, 2},
        kAllUni, {0x09, 0x00, 0x0C, 0x04, 0, 0, 0, 2},
        kAllUni, {0xC7, 0x00, 0x21, 0x01, 0x00},
        kAllUni, {0xC7, 0x00, 0x12, 0x01, 0x00},
        kAllUni, {0xC7, 0x00, 0x17, 0x04, 0, 0, 0, 2},
        kAllUni, {0xC7, 0x00, 0x18, 0x04, 0, 0, 0, 0},
        kAllUni, {0xC7, 0x00, 0x81, 0x06, 0x03, 0x04, 0, 0, 0, 2},
        kAllUni, {0xC7, 0x00, 0x13, 0x01, 0x00},
        kAllUni, {0xC7, 0x00, 0x16, 0x01, 0x00},
        kAllUni, {0xC7, 0x00, 0xB1, 0x06, 0x00, 0x01, 0, 0, 0, 0},
    });
    EXPECT_EQ(payload(got[0], got[0].size()), want);
    EXPECT_EQ(payload(got[1], got[1].size()),
              cat({{0x37, 0x00, 0x01, 0x04, 0x02, 0x00, 0xFF, 0xFF}, {0xC7, 0x00, 0x14, 0x04, 0, 0, 0, 0}}));
    // Fast leave read back as sent; every UNI cached with the loopback alarm
    // on and tag mode 3.
    std::uint8_t leave = 0;
    ASSERT_EQ(qelOnuIgmpFastleaveGet(0, 0, 1, &leave), ONU_RSP_OK);
    EXPECT_EQ(leave, 1);
    for (int u = 0; u < 4; ++u) {
        EXPECT_EQ(onuCfg[0][1].cache->alarm[ONU_ALARM_UNI_AT + u * 10 + 3].admin, 2) << u;
        EXPECT_EQ((onuCfg[0][1].cache->uni[u].word[0] >> 13) & 3, 3u) << u;
    }
}

TEST_P(DownloadTest, VersionAndKindDecideTheContainers) {
    online(0, 1, 1, CTC_VER_21);
    online(0, 2, 2);
    onuCfg[0][2].flags |= ONU_FLAG_TK;
    ASSERT_EQ(qelOnuDefaultCfgDownLoad(0, 0, 1), ONU_RSP_OK);
    ASSERT_EQ(qelOnuTempletCfgDownLoad(0, 0, 2, 0), ONU_RSP_OK);
    auto has = [](const Bytes& f, std::uint16_t leaf) {
        for (std::size_t i = 22; i + 3 <= f.size(); ++i)
            if (f[i] == 0xC7 && f[i + 1] == (leaf >> 8) && f[i + 2] == (leaf & 0xFF)) return true;
        return false;
    };
    const Bytes v21 = received(0, 1)[0];
    EXPECT_FALSE(has(v21, 0x0018));
    EXPECT_FALSE(has(v21, 0x00B1));
    EXPECT_TRUE(has(v21, 0x0013));
    for (const Bytes& f : received(0, 2)) {
        EXPECT_FALSE(has(f, 0x0013));
        EXPECT_FALSE(has(f, 0x0016));
    }
}

TEST_P(DownloadTest, ResultsOfOfflineUncachedEmptyAndUnsentPushes) {
    EXPECT_EQ(qelOnuTempletCfgDownLoad(0, 0, 9, 0), ONU_RSP_OFFLINE);
    // No UNI: nothing sent, not even the ONU-level containers.
    online(0, 3, 3);
    onuCfg[0][3].linkStatus &= ~(0xFFu << ONU_LS_UNI_SHIFT | 3u << ONU_LS_POTS_SHIFT);
    EXPECT_EQ(qelOnuTempletCfgDownLoad(0, 0, 3, 0), ONU_RSP_OK);
    EXPECT_TRUE(received(0, 3).empty());
    // No cache: the ONU is reset to register again.
    online(0, 4, 4);
    onuCfg[0][4].cache = nullptr;
    EXPECT_EQ(qelOnuDefaultCfgDownLoad(0, 0, 4), ONU_RSP_OFFLINE);
    EXPECT_TRUE(log.has("onu(1-1-5) llid-4 is not online."));
    ASSERT_EQ(received(0, 4).size(), 1u);
    EXPECT_EQ(received(0, 4)[0][22], 0xC9);  // the reset action
    // A request that cannot be sent makes the push fail; the cache is
    // written all the same.
    online(0, 5, 5);
    cmd("result 1 olt_app_oam_send");
    EXPECT_EQ(qelOnuTempletCfgDownLoad(0, 0, 5, 0), ONU_RSP_SEND_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-6) (qelOnuTempletCfgDownLoad) Send oam error-1..."));
    EXPECT_EQ((onuCfg[0][5].cache->uni[3].word[0] >> 30) & 3, 2u);
}

}  // namespace

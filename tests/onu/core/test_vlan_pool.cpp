// Per-PON VLAN pools: taking, freeing, range changes that move holders onto
// the new range, and the release at link loss.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "life_fixture.h"
#include "onu/core/download.h"
#include "onu/core/vlan_pool.h"

namespace {

std::uint16_t take(std::uint8_t pool, std::uint8_t onu, std::uint16_t keep = 0) {
    std::uint16_t v = 0;
    return onu_VlanPool_Take(0, pool, onu, keep, &v) == 0 ? v : 0;
}

TEST(VlanPool, TakesLowestFreeWithinStartUpToEnd) {
    onu_VlanPool_Init();
    EXPECT_EQ(take(0, 0), 1);
    EXPECT_EQ(onu_VlanPool_Owner(0, 0, 1), 0x80);  // ONU 0 holds it
    EXPECT_EQ(take(0, 5), 2);
    for (int i = 3; i <= 10; ++i) take(0, 5);
    onu_VlanPool_BitMap_Clr(0, 0, 5);
    EXPECT_EQ(take(0, 6), 5);
    // Pools and PONs are independent.
    EXPECT_EQ(take(1, 6), 1);
    // 100-100 gives nothing; 100-101 only 100; 4094 never.
    onu_VlanPool_Range_Set(0, 2, 100, 100);
    std::uint16_t v = 7;
    EXPECT_EQ(onu_VlanPool_BitMap_GetUnused(0, 2, &v), 1);
    EXPECT_EQ(v, 7);
    onu_VlanPool_Range_Set(0, 2, 100, 101);
    EXPECT_EQ(take(2, 1), 100);
    EXPECT_EQ(take(2, 1), 0);
    onu_VlanPool_Range_Set(0, 3, 4093, 4094);
    EXPECT_EQ(take(3, 1), 4093);
    EXPECT_EQ(take(3, 1), 0);
    // Keeping: a VLAN of the range that is free or the ONU's own.
    EXPECT_EQ(take(1, 9, 300), 300);
    EXPECT_EQ(take(1, 9, 300), 300);
    EXPECT_EQ(take(1, 8, 300), 2);  // held by ONU 9
}

TEST(VlanPool, ConcurrentTakersNeverShareAVlan) {
    onu_VlanPool_Init();
    std::vector<std::thread> ts;
    std::vector<std::vector<std::uint16_t>> got(4);
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) got[t].push_back(take(0, std::uint8_t(t)));
        });
    for (auto& t : ts) t.join();
    std::vector<int> seen(4095);
    for (const auto& g : got)
        for (std::uint16_t v : g) ++seen[v];
    for (int v = 1; v <= 2000; ++v) EXPECT_EQ(seen[v], 1) << v;
}

class VlanPoolOnuTest : public LifeTest {
protected:
    // Template 5: UNI 1 from pool 1, UNI 2 its own VLAN, UNI 3 from pool 2.
    void pool_template(std::uint8_t pon, std::uint8_t onu) {
        OnuTemplate& t = onuTempCfg[5];
        t.capacitySet = 1;
        t.uni[0].vlan = {};
        t.uni[0].vlan[1] = 1;
        t.uni[2].vlan = {};
        t.uni[2].vlan[1] = 2;
        onuCfg[pon][onu].flags |= 5u << ONU_FLAG_TEMPLATE_SHIFT;
    }
    std::uint16_t cached(std::uint8_t pon, std::uint8_t onu, int uni) {
        return onu_uni_cached_vlan(onuCfg[pon][onu].cache->uni[uni].vlanMode);
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, VlanPoolOnuTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(VlanPoolOnuTest, RangeChangeMovesHoldersBeforeFreeingAndLossReleases) {
    onu_VlanPool_Init();
    online(0, 3, 3);
    pool_template(0, 3);
    // ONU 0 holds VLAN 1 of pool 1 (not online: its download fails), ONU 3
    // takes 2 and, in pool 2, 1.
    onu_VlanPool_BitMap_Set(0, 0, 0, 1);
    ASSERT_EQ(qelOnuTempletCfgDownLoad(0, 0, 3, 5), ONU_RSP_OK);
    EXPECT_EQ(cached(0, 3, 0), 2);
    EXPECT_EQ(cached(0, 3, 2), 1);
    // A second download keeps the UNIs' VLANs.
    ASSERT_EQ(qelOnuTempletCfgDownLoad(0, 0, 3, 5), ONU_RSP_OK);
    EXPECT_EQ(cached(0, 3, 0), 2);
    EXPECT_EQ(onu_VlanPool_Owner(0, 0, 3), 0);
    // 1-4094 to 100-4094: ONU 3 is downloaded again and takes 100, then 1-99 go.
    onu_VlanPool_Range_Set(0, 0, 100, 4094);
    EXPECT_EQ(cached(0, 3, 0), 100);
    EXPECT_EQ(onu_VlanPool_Owner(0, 0, 100), 0x83);
    EXPECT_EQ(onu_VlanPool_Owner(0, 0, 1), 0);
    EXPECT_EQ(onu_VlanPool_Owner(0, 0, 2), 0);
    // The end moving down: VLANs from the new end on are freed.
    onu_VlanPool_Range_Set(0, 1, 1, 1);
    EXPECT_EQ(onu_VlanPool_Owner(0, 1, 1), 0);
    // Loss: the ONU's pool VLANs go; a UNI without one does not stop it.
    onuCfg[0][3].cache->uni[2].vlanMode[0] = 0;
    onu_VlanPool_BitMap_Set(0, 1, 3, 40);
    std::memcpy(onuCfg[0][3].cache->uni[2].vlanMode, "\x05\x01\x81\x00\x00\x28", 6);
    onuCfg[0][3].cache->uni[0].vlanMode[0] = 0;
    qelOnuVlanPoolRelease(0, 0, 3);
    EXPECT_EQ(onu_VlanPool_Owner(0, 1, 40), 0);
    EXPECT_EQ(onu_VlanPool_Owner(0, 0, 100), 0x83);  // UNI 1 had no cached VLAN
}

TEST_P(VlanPoolOnuTest, PerUniTakeNeedsAnOnlineOnuAndABinding) {
    onu_VlanPool_Init();
    EXPECT_EQ(qelOnuUniVlanPoolVlanTake(0, 0, 4, 0), ONU_RSP_OFFLINE);
    EXPECT_EQ(onu_VlanPool_Owner(0, 0, 1), 0);
    online(0, 4, 4);
    EXPECT_EQ(qelOnuUniVlanPoolVlanTake(0, 0, 4, 0), ONU_RSP_ERROR);  // no pool bound
    onuCfg[0][4].cache->uni[0].vlanPool = 2;
    EXPECT_EQ(qelOnuUniVlanPoolVlanFree(0, 0, 4, 0), ONU_RSP_ERROR);  // nothing cached
    // Taken, set on the ONU (tag mode, VLAN 1) and cached by the set.
    EXPECT_EQ(qelOnuUniVlanPoolVlanTake(0, 0, 4, 0), ONU_RSP_OK);
    EXPECT_EQ(onu_VlanPool_Owner(0, 1, 1), 0x84);
    EXPECT_EQ(onu_uni_cached_vlan(onuCfg[0][4].cache->uni[0].vlanMode), 1);
    EXPECT_EQ(qelOnuUniVlanPoolVlanFree(0, 0, 4, 0), ONU_RSP_OK);
    EXPECT_EQ(onu_VlanPool_Owner(0, 1, 1), 0);
}

}  // namespace

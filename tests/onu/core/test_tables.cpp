// ONU and LLID tables, state queries and the PON MAC addresses.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>

#include "onu/core/llid.h"
#include "onu/core/tables.h"
#include "onu_fixture.h"

namespace {

using TablesTest = OnuRootTest;

// A configuration line replayed before the OLT start-up takes the tables'
// locks: they exist from the process's start, before any table set-up.
TEST(TablesLocks, TakenBeforeAnySetUp) {
    // Runs without the fixture, so no table set-up has happened yet. The calls go to a second
    // thread so that a lock that never comes free shows up as the ten-second wait below not
    // reaching ready.
    auto taken = std::async(std::launch::async, [] {
        qelAuthLock();
        qelAuthUnlock();
        qelLinkCfgRestoreLock();
        qelLinkCfgRestoreUnlock();
        return epon_drv_llid_state_get(0, 0, 0);
    });
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Checks every ONU of every PON. Each has its own cache with UNI, extension and voice parts in
// place, and none has a link record yet.
TEST_F(TablesTest, StartUpLinksEveryOnuToItsOwnCache) {
    for (int p = 0; p < ONU_PON_NUM; ++p)
        for (int o = 0; o < ONU_PER_PON; ++o) {
            OnuCfgCache* c = onuCfg[p][o].cache;
            ASSERT_NE(c, nullptr);
            ASSERT_NE(c->uni, nullptr);
            ASSERT_NE(c->ext, nullptr);
            ASSERT_NE(c->ext->uni, nullptr);
            ASSERT_NE(c->voice, nullptr);
            EXPECT_EQ(onuCfg[p][o].firstLink, nullptr);
        }
    // Neighbours never share a record.
    EXPECT_EQ(onuCfg[0][1].cache->uni - onuCfg[0][0].cache->uni, ONU_UNI_MAX);
    // Adjacent caches' UNI arrays lie exactly ONU_UNI_MAX entries apart, and the last two ONUs of
    // PON 3 have distinct extension UNI records.
    EXPECT_NE(onuCfg[3][63].cache->ext->uni, onuCfg[3][62].cache->ext->uni);
}

// Each PON owns a slice of ONU_PER_PON records in onuLinkPool. Allocation hands out the lowest
// free record of that slice, and nullptr once the slice is used up, without borrowing from another
// PON's slice.
TEST_F(TablesTest, LinkPoolTakesLowestFreeRecordOfThePon) {
    std::array<OnuLinkRecord*, ONU_PER_PON> taken{};
    for (auto& r : taken) ASSERT_NE(r = qelOnuLinkAlloc(0, 2), nullptr);
    // PON 2's slice begins at index 2 * ONU_PER_PON, so the first record handed out is that entry.
    EXPECT_EQ(taken[0], &onuLinkPool[2 * ONU_PER_PON]);
    EXPECT_EQ(qelOnuLinkAlloc(0, 2), nullptr);  // the PON's 64 are in use
    EXPECT_NE(qelOnuLinkAlloc(0, 3), nullptr);  // another PON's are not
    // Freeing resets the record's LLID, here from 7 back to 0. With records 0 to 4 and 6 to 63
    // still taken, the freed one is the lowest free and comes back on the next call.
    taken[5]->llid = 7;
    qelOnuLinkFree(taken[5]);
    EXPECT_EQ(taken[5]->llid, 0);
    EXPECT_EQ(qelOnuLinkAlloc(0, 2), taken[5]);
    // Slot 1 and PON 4 lie outside the pool, so both calls give nullptr.
    EXPECT_EQ(qelOnuLinkAlloc(1, 0), nullptr);
    EXPECT_EQ(qelOnuLinkAlloc(0, 4), nullptr);
}

TEST_F(TablesTest, DistanceFromRoundTrip) {
    struct Case { std::uint16_t rtt, metres; };
    // Round trips of 0, 50 and 100 all read back as 6 metres, 101 as 8 and 1000 as 1482. Each case
    // overwrites the same LLID 9 of PON 1.
    for (Case c : {Case{0, 6}, Case{50, 6}, Case{100, 6}, Case{101, 8}, Case{1000, 1482}}) {
        qelLlidDistSet(0, 1, 9, c.rtt);
        EXPECT_EQ(qelLlidDistGet(0, 1, 9), c.metres) << c.rtt;
    }
    EXPECT_EQ(qelLlidDistGet(0, 1, 64), 0);
    EXPECT_EQ(qelLlidDistGet(1, 1, 9), 0);
    qelLlidDistSet(0, 1, 64, 1000);  // out of the table: nothing written
}

// The state word carries flags and a count beside the service-init field, and only the bits under
// LLID_ESS_MASK may change.
TEST_F(TablesTest, ServiceInitStateKeepsTheRestOfTheWord) {
    llidCfg[0][3].state = LLID_ONLINE | LLID_OAM_PENDING | 17;
    qelLlidEssInitSet(0, 0, 3, 1);
    EXPECT_EQ(qelLlidEssInitGet(0, 0, 3), 1);
    qelLlidEssInitSet(0, 0, 3, 6);  // only the low two bits
    // 6 is binary 110; keeping its low two bits leaves binary 10, so 2 reads back.
    EXPECT_EQ(qelLlidEssInitGet(0, 0, 3), 2);
    EXPECT_EQ(llidCfg[0][3].state & ~LLID_ESS_MASK, LLID_ONLINE | LLID_OAM_PENDING | 17);
}

// Both counts come from the same ponLlidCount entry, so 9 registered also means 9 online.
TEST_F(TablesTest, LlidCountersAgree) {
    ponLlidCount[2] = 9;
    EXPECT_EQ(qelOltLlidRegNumGet(0, 2), 9);
    EXPECT_EQ(qelOltLlidOnlineNumGet(0, 2), 9);
}

// The helper brings ONU 5 of PON 1 online on LLID 12 with CTC 2.1, and ONU 6 stays offline as the
// contrast. Some queries answer 0 for yes: CTC support is 0 for the online ONU and 1 for the
// absent one.
TEST_F(TablesTest, StateQueriesReadTheOnuRecord) {
    const std::uint8_t mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
    onu_put_online(1, 5, 12, CTC_VER_21, mac);
    EXPECT_EQ(qelOnuStateGet(0, 1, 5), 1);
    EXPECT_EQ(qelOnuStateGet(0, 1, 6), 0);
    EXPECT_EQ(qelOnuLinkStateGet(0, 1, 5, 0), 1);
    EXPECT_EQ(qelOnuLinkStateGet(0, 1, 5, 1), 0);
    EXPECT_EQ(qelOnuLinkStateSet(0, 1, 5, 2, 1), 0);
    EXPECT_EQ(qelOnuLinkStateGet(0, 1, 5, 2), 1);
    EXPECT_EQ(qelOnuLinkStateSet(0, 1, 5, 8, 1), 1);
    EXPECT_EQ(qelOnuCtcSupport(0, 1, 5), 0);
    EXPECT_EQ(qelOnuCtcSupport(0, 1, 6), 1);
    EXPECT_EQ(qelOnuCtcVer(0, 1, 5), CTC_VER_21);
    EXPECT_EQ(qelOnuUniNum(0, 1, 5), 4);
    EXPECT_EQ(qelOnuPotsNum(0, 1, 5), 2);
    EXPECT_EQ(qelOnuCatvNum(0, 1, 5), 0);
    // TK support and firmware-by-CTC read 1 until their flag is set, then 0. The CATV count
    // follows the ONU_LS_CATV bit in linkStatus.
    EXPECT_EQ(qelOnuTkSupport(0, 1, 5), 1);
    EXPECT_EQ(qelOnuGetFwByCTC(0, 1, 5), 1);
    onuCfg[1][5].flags |= ONU_FLAG_TK | ONU_FLAG_FW_BY_CTC;
    onuCfg[1][5].linkStatus |= ONU_LS_CATV;
    EXPECT_EQ(qelOnuTkSupport(0, 1, 5), 0);
    EXPECT_EQ(qelOnuGetFwByCTC(0, 1, 5), 0);
    EXPECT_EQ(qelOnuCatvNum(0, 1, 5), 1);
    std::memcpy(onuCfg[1][5].modelId, "AB12", 4);
    // The model id bytes are read big-endian: "AB12" puts 'A' (0x41) in the top byte.
    EXPECT_EQ(qelOnuTypeGet(0, 1, 5), 0x41423132u);

    // Op state 1 means idle and 0 busy. The setter returns 0 when it wrote and 1 for PON 4, which
    // is out of range.
    EXPECT_EQ(qelOnuOpStateGet(0, 1, 5), 1);
    EXPECT_EQ(qelOnuOpStateSet(0, 1, 5, 0), 0);
    EXPECT_EQ(qelOnuOpStateGet(0, 1, 5), 0);
    EXPECT_EQ(qelOnuOpStateGet(0, 4, 5), 0);  // out of range reads as busy
    EXPECT_EQ(qelOnuOpStateSet(0, 4, 5, 1), 1);

    // The LLID and ONU id lookups invert each other for the online ONU. An unmapped ONU gives
    // LLID_NONE. An LLID whose state holds ONU_ID_NONE gives 255, and so does LLID 64.
    EXPECT_EQ(qelGetLlidByOnuId(0, 1, 5), 12);
    EXPECT_EQ(qelGetLlidByOnuId(0, 1, 6), LLID_NONE);
    EXPECT_EQ(qelGetOnuIdByLlid(0, 1, 12), 5);
    llidCfg[1][13].state = ONU_ID_NONE;
    EXPECT_EQ(qelGetOnuIdByLlid(0, 1, 13), 255);
    EXPECT_EQ(qelGetLlidIndex(0, 1, 12), 12);
    EXPECT_EQ(qelGetLlidIndex(0, 1, 13), 255);
    EXPECT_EQ(qelGetLlidIndex(0, 1, 64), 255);

    // The cache's first word packs the IGMP mode at ONU_CACHE_IGMP_SHIFT next to the CATV flag,
    // and the mode 5 comes back without the flag bit. A null output pointer or ONU 64 returns 1.
    onuCfg[1][5].cache->first = (5u << ONU_CACHE_IGMP_SHIFT) | ONU_CACHE_CATV_ON;
    std::uint8_t mode = 0;
    EXPECT_EQ(qelOnuIgmpModeGet(0, 1, 5, &mode), 0);
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(qelOnuIgmpModeGet(0, 1, 5, nullptr), 1);
    EXPECT_EQ(qelOnuIgmpModeGet(0, 1, 64, &mode), 1);
}

// Clearing the send flag removes only LLID_OAM_PENDING and leaves LLID_ONLINE set in the atomic
// state word.
TEST_F(TablesTest, FlagClearKeepsConcurrentStateChanges) {
    auto& w = llidCfg[0][0].state;
    w = LLID_ONLINE | LLID_OAM_PENDING;
    qelOnuSendPktFlagFree(0, 0, 0, "test", __LINE__);
    EXPECT_EQ(w.load(), LLID_ONLINE);
    llidCfg[0][63].state = LLID_OAM_PENDING;
    qelOnuSendPktFlagFree(0, 0, 64, "test", __LINE__);  // no such LLID: nothing
    // Slot 1 is out of range too, so LLID 63 keeps its pending flag.
    qelOnuSendPktFlagFree(1, 0, 63, "test", __LINE__);
    EXPECT_EQ(llidCfg[0][63].state.load(), LLID_OAM_PENDING);
}

// Link n is matched by MAC, the base MAC plus n in the low 24 bits. Link 1 would be 00:00:00 after
// FF:FF:FF, which no record carries. Link 2's record carries 00:00:01.
TEST_F(TablesTest, LinkRecordOfLinkNIsFoundByItsMac) {
    const std::uint8_t base[6] = {0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF};
    onu_put_online(0, 2, 4, CTC_VER_30, base);
    OnuLinkRecord* extra = qelOnuLinkAlloc(0, 0);
    const std::uint8_t mac2[6] = {0x00, 0x11, 0x22, 0x00, 0x00, 0x01};  // base + 2, 24-bit wrap
    std::memcpy(extra->mac, mac2, 6);
    onuCfg[0][2].firstLink->next = extra;
    // Link 0's bit comes from bringing the ONU online, so the log shows the status as 0x7.
    onuCfg[0][2].linkStatus |= (0x6u << ONU_LS_ONLINE_SHIFT);  // links 1 and 2 up

    OnuLinkRecord* found = nullptr;
    // The log prints slot, PON, ONU and link one-based, so PON 0, ONU 2, link 1 appear as olt 1
    // onu 3 link 2.
    EXPECT_EQ(qelGetLinkCfg(0, 0, 2, 0, &found), 0);
    EXPECT_EQ(found, onuCfg[0][2].firstLink);
    EXPECT_EQ(qelGetLinkCfg(0, 0, 2, 2, &found), 0);
    EXPECT_EQ(found, extra);
    EXPECT_EQ(qelGetLinkCfg(0, 0, 2, 1, &found), 1);
    EXPECT_TRUE(log.has("(qelGetLinkCfg) Slot 1 olt 1 onu 3 link 2 is not exist. link mac:00:11:22:00:00:00"));
    // Link 3's status bit is clear, so its failure logs the status word rather than a MAC.
    EXPECT_EQ(qelGetLinkCfg(0, 0, 2, 3, &found), 1);
    EXPECT_TRUE(log.has("link 4 is not exist. link status:0x7"));
    EXPECT_EQ(qelGetLinkCfg(0, 0, 2, 8, &found), 1);
    EXPECT_TRUE(log.has("(qelGetLinkCfg) Bad parameters. "));
    // With no first link, the whole ONU counts as absent.
    onuCfg[0][2].firstLink = nullptr;
    EXPECT_EQ(qelGetLinkCfg(0, 0, 2, 0, &found), 1);
    EXPECT_TRUE(log.has("(qelGetLinkCfg) Slot 1 olt 1 onu 3 is not exist."));
}

// Each PON's MAC takes its first four bytes from the system MAC. The last two are FF FF for PON 0,
// then 00 00, 00 01 and 00 02 for PONs 1 to 3.
TEST_F(TablesTest, PonMacsFromTheSystemMac) {
    std::uint8_t m[6];
    const std::uint8_t want[4][2] = {{0xFF, 0xFF}, {0x00, 0x00}, {0x00, 0x01}, {0x00, 0x02}};
    for (std::uint16_t p = 0; p < 4; ++p) {
        ASSERT_EQ(olt_pon_mac_get_by_mem(0, p, m), 0);
        EXPECT_EQ(0, std::memcmp(m, kSysMac, 4)) << p;
        EXPECT_EQ(m[4], want[p][0]) << p;
        EXPECT_EQ(m[5], want[p][1]) << p;
    }
    // PON 4 and slot 1 return 2 and leave the buffer as it was.
    std::uint8_t untouched[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(olt_pon_mac_get_by_mem(0, 4, untouched), 2);
    EXPECT_EQ(olt_pon_mac_get_by_mem(1, 0, untouched), 2);
    EXPECT_EQ(untouched[0], 9);
}

}  // namespace

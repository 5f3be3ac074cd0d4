// The private OAM's CATV, isolation and MAC-table operations against
// olt-sim's ONU: their frames, the support states an ONU earns by
// answering or loses by keeping quiet, and the paged MAC-table read.
#include <gtest/gtest.h>

#include <chrono>

#include "ctc_fixture.h"
#include "onu/core/llid.h"

namespace {

using Clock = std::chrono::steady_clock;

class PrivateOamTest : public CtcTest {
protected:
    std::uint32_t support(const CacheField& f) { return ctc_field_get(onuCfg[0][0].cache, f); }
    std::string macs(const std::string& pages) { return cmd("onu macs 0 1 1 " + pages); }
};
INSTANTIATE_TEST_SUITE_P(Unix, PrivateOamTest, testing::Values(LinkKind::Unix), link_name);

Bytes private_head(std::uint8_t opcode) {
    Bytes f = request_head(opcode);
    f[18] = 0x0A;
    f[19] = 0x7E;
    f[20] = 0x3D;
    return f;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(PrivateOamTest, CatvAndIsolationFramesAndCache) {
    put_online(CTC_VER_21);
    std::uint8_t admin = 0xEE, level = 0xEE;
    // No CATV port: 7, the state untouched.
    EXPECT_EQ(qelOnuCatvAdminSet(0, 0, 0, 1), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuCatvAdminSet) doestn't have CATV ...\r\n"));
    EXPECT_EQ(requests(), 0u);
    onuCfg[0][0].linkStatus |= ONU_LS_CATV;

    ASSERT_EQ(qelOnuCatvAdminSet(0, 0, 0, 1), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(private_head(OAM_OP_SET_REQ), {0xC7, 0x01, 0x01, 0x01, 0x01}));
    EXPECT_EQ(onuCfg[0][0].cache->first >> 31, 1u);
    EXPECT_EQ(support(kCatvSupport), CTC_SUPPORT_YES);
    ASSERT_EQ(cmd("onu var 0 1 private 0xC7 0x0101 0103"), "ok");
    ASSERT_EQ(qelOnuCatvAdminGet(0, 0, 0, &admin, &level), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(private_head(OAM_OP_GET_REQ), {0xC7, 0x01, 0x01}));
    EXPECT_EQ(admin, 1);
    EXPECT_EQ(level, 3);
    // Without its level byte: the read fails, the outputs stay.
    ASSERT_EQ(cmd("onu var 0 1 private 0xC7 0x0101 00"), "ok");
    EXPECT_EQ(qelOnuCatvAdminGet(0, 0, 0, &admin, &level), ONU_RSP_ERROR);
    EXPECT_EQ(std::pair(admin, level), std::pair(std::uint8_t(1), std::uint8_t(3)));
    EXPECT_EQ(qelOnuCatvAdminSet(0, 0, 0, 2), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuCatvAdminGet(0, 0, 0, &admin, nullptr), ONU_RSP_BAD_VALUE);

    // Isolation: 0 means isolated; the get reads the cache but needs the LLID.
    std::uint8_t iso = 0xEE;
    ASSERT_EQ(qelOnuUniIsolateAdminSet(0, 0, 0, 0), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(private_head(OAM_OP_SET_REQ), {0xC7, 0x01, 0x02, 0x01, 0x00}));
    EXPECT_EQ(cmd("onu get 0 1 private 0xC7 0x0102"), "ok 00");
    ASSERT_EQ(qelOnuUniIsolateAdminSet(0, 0, 0, 1), ONU_RSP_OK);
    const std::uint64_t before = requests();
    ASSERT_EQ(qelOnuUniIsolateAdminGet(0, 0, 0, &iso), ONU_RSP_OK);
    EXPECT_EQ(iso, 1);
    EXPECT_EQ(requests(), before);
    llidCfg[0][kLlid].state &= ~LLID_ONLINE;
    EXPECT_EQ(qelOnuUniIsolateAdminGet(0, 0, 0, &iso), ONU_RSP_OFFLINE);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniIsolateAdminGet) llid-1 is not exist ...\r\n"));
    llidCfg[0][kLlid].state |= LLID_ONLINE;
    ctc_field_set(onuCfg[0][0].cache, kIsolateSupport, CTC_SUPPORT_NO);
    EXPECT_EQ(qelOnuUniIsolateAdminGet(0, 0, 0, &iso), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(requests(), before);
}

// An ONU that ignores the private OUI: two timeouts of 0.57-1.14 s, then
// refusals without a frame, until its last link is lost.
TEST_P(PrivateOamTest, SilenceEndsInNotSupportedUntilTheLinkIsLost) {
    put_online(CTC_VER_21);
    onuCfg[0][0].linkStatus |= ONU_LS_CATV;
    ASSERT_EQ(cmd("onu private 0 1 off"), "ok");
    for (std::uint32_t want : {1u, 2u}) {
        const auto t0 = Clock::now();
        EXPECT_EQ(qelOnuCatvAdminSet(0, 0, 0, 1), ONU_RSP_TIMEOUT);
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_GE(took, 0.5);
        EXPECT_LE(took, 1.14 + 0.3);
        EXPECT_EQ(support(kCatvSupport), want);
    }
    const std::uint64_t before = requests();
    log.clear();
    EXPECT_EQ(qelOnuCatvAdminSet(0, 0, 0, 1), ONU_RSP_NOT_SUPPORT);
    std::uint8_t admin, level;
    EXPECT_EQ(qelOnuCatvAdminGet(0, 0, 0, &admin, &level), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuCatvAdminSet) not support private OAM ...\r\n"));
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(onuCfg[0][0].cache->first >> 31, 0u);
    // The isolation has its own state: still tried.
    EXPECT_EQ(qelOnuUniIsolateAdminSet(0, 0, 0, 0), ONU_RSP_TIMEOUT);
    EXPECT_EQ(requests(), before + 1);

    // The last link lost and back: sent again.
    epon_drv_llid_link_release(0, 0, 0, 0);
    EXPECT_EQ(support(kCatvSupport), 0u);
    onuCfg[0][0].linkStatus |= 1u << ONU_LS_ONLINE_SHIFT;
    ASSERT_EQ(cmd("onu private 0 1 on"), "ok");
    ASSERT_EQ(qelOnuCatvAdminSet(0, 0, 0, 1), ONU_RSP_OK);
    EXPECT_EQ(support(kCatvSupport), CTC_SUPPORT_YES);
    // Once answered, timeouts no longer count.
    ASSERT_EQ(cmd("onu private 0 1 off"), "ok");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qelOnuCatvAdminSet(0, 0, 0, 0), ONU_RSP_TIMEOUT);
    EXPECT_EQ(support(kCatvSupport), CTC_SUPPORT_YES);
}

TEST_P(PrivateOamTest, MacTableIsReadPageByPage) {
    put_online(CTC_VER_21);
    // Room for more than a table's 2112 entries: the read keeps no more.
    constexpr std::uint16_t kRoom = 2200;
    std::vector<std::uint8_t> buf(kRoom * ONU_MAC_ENTRY_LEN);
    std::uint16_t count = 0xEEEE;
    const auto read = [&] { return qelOnuUniMacTableGet(0, 0, 0, 0, buf.data(), kRoom, &count); };
    // 50 entries (more), then 30: two requests, page byte 0 then 1.
    ASSERT_EQ(macs("50,30"), "ok");
    const std::uint64_t before = requests();
    ASSERT_EQ(read(), ONU_RSP_OK);
    EXPECT_EQ(count, 80);
    EXPECT_EQ(requests(), before + 2);
    EXPECT_EQ(last_frame(), cat(private_head(OAM_OP_GET_REQ),
                                {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01, 0xC7, 0x01, 0x03,
                                 0x01}));
    // Entry 51 is the second page's second: 02:00:00:01:01:01, static.
    const std::uint8_t* e = &buf[51 * ONU_MAC_ENTRY_LEN];
    EXPECT_EQ(Bytes(e + 4, e + 10), Bytes({0x02, 0x00, 0x00, 0x01, 0x01, 0x01}));
    EXPECT_EQ(buf[3 * ONU_MAC_ENTRY_LEN + 12], 1);
    EXPECT_EQ(support(kMacTableSupport), CTC_SUPPORT_YES);

    // A silent second page: 6, the first page kept, the state still 3.
    ASSERT_EQ(macs("50,silent"), "ok");
    EXPECT_EQ(read(), ONU_RSP_TIMEOUT);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(support(kMacTableSupport), CTC_SUPPORT_YES);

    // 25 pages of 84 and one of 20, then one more: 2,112 kept.
    std::string pages;
    for (int i = 0; i < 25; ++i) pages += "84,";
    ASSERT_EQ(macs(pages + "20,5"), "ok");
    ASSERT_EQ(read(), ONU_RSP_OK);
    EXPECT_EQ(count, 2112);

    // A page claiming 100 but carrying 87: the 87 inside the answer.
    ASSERT_EQ(macs("87/100"), "ok");
    ASSERT_EQ(read(), ONU_RSP_OK);
    EXPECT_EQ(count, 87);

    // A smaller buffer: the read stops writing at its capacity.
    std::vector<std::uint8_t> small(64 * ONU_MAC_ENTRY_LEN);
    ASSERT_EQ(macs("87,87"), "ok");
    ASSERT_EQ(qelOnuUniMacTableGet(0, 0, 0, 0, small.data(), 64, &count), ONU_RSP_OK);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(Bytes(small.end() - 12, small.end() - 6), Bytes({0x02, 0, 0, 0x01, 0, 63}));

    // An ONU that never stops flagging more pages: 5 after 2,112 pages.
    ASSERT_EQ(macs("87,0+"), "ok");
    const std::uint64_t first = requests();
    EXPECT_EQ(read(), ONU_RSP_ERROR);
    EXPECT_EQ(requests(), first + 2112);
    EXPECT_EQ(count, 87);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniMacTableGet) MAC table read ended after 2112 pages, 87 entries..."));

    // Refusals: no buffer or count; not supported: 7 without a line.
    EXPECT_EQ(qelOnuUniMacTableGet(0, 0, 0, 0, nullptr, ONU_MAC_TABLE_MAX, &count), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniMacTableGet(0, 0, 0, 0, buf.data(), ONU_MAC_TABLE_MAX, nullptr), ONU_RSP_BAD_VALUE);
    ctc_field_set(onuCfg[0][0].cache, kMacTableSupport, CTC_SUPPORT_NO);
    log.clear();
    EXPECT_EQ(read(), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(count, 87);
    EXPECT_FALSE(log.has("onu(1-1-1)"));
}

}  // namespace

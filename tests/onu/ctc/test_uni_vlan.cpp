// UNI VLAN modes against olt-sim's ONU: the record as sent and read back,
// the mode check, the gate order of the setter, what the cache keeps, and
// the VLAN-pool binding.
#include <gtest/gtest.h>

#include "ctc_fixture.h"

namespace {

class UniVlanTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, UniVlanTest, testing::Values(LinkKind::Unix), link_name);

// A tag: TPID 0x8100, priority, VLAN id.
void put_tag(Bytes& b, std::uint8_t prio, std::uint16_t vid) {
    const std::uint16_t tci = std::uint16_t(prio << 13 | vid);
    b.insert(b.end(), {0x81, 0x00, std::uint8_t(tci >> 8), std::uint8_t(tci)});
}

// A trunk record: default VLAN 10, then `n` permitted VLANs from 100.
Bytes trunk(int n) {
    Bytes r = {0, ONU_VLAN_TRUNK};
    put_tag(r, 0, 10);
    for (int i = 0; i < n; ++i) put_tag(r, 0, std::uint16_t(100 + i));
    r[0] = std::uint8_t(r.size() - 1);
    return r;
}

TEST_P(UniVlanTest, RecordsGoOutWholeAndComeBackByteForByte) {
    put_online(CTC_VER_21);
    // Tag mode, VLAN 100, priority 5: width 5, 01 81 00 A0 64.
    const Bytes tag = {5, ONU_VLAN_TAG, 0x81, 0x00, 0xA0, 0x64};
    ASSERT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, tag.data()), ONU_RSP_OK);
    const Bytes inst = {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01};
    Bytes want = request_head(OAM_OP_SET_REQ);
    want.insert(want.end(), inst.begin(), inst.end());
    want.insert(want.end(), {0xC7, 0x00, 0x21, 0x05, 0x01, 0x81, 0x00, 0xA0, 0x64});
    EXPECT_EQ(last_frame(), want);

    // Trunk of 60 VLANs (width 245), then transparent: the cache starts
    // 01 00 and still holds the trunk list after it.
    const Bytes t = trunk(60);
    ASSERT_EQ(t[0], 245);
    ASSERT_EQ(qelOnuUniVlanSet(0, 0, 0, 1, t.data()), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 22u + 8 + 4 + 245);
    std::uint8_t got[ONU_VLAN_RECORD_BUF];
    ASSERT_EQ(qelOnuUniVlanGet(0, 0, 0, 1, got), ONU_RSP_OK);
    EXPECT_EQ(Bytes(got, got + t.size()), t);
    // The get: instance, C7 00 21 and one zero byte.
    want = request_head(OAM_OP_GET_REQ);
    want.insert(want.end(), {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x02});
    want.insert(want.end(), {0xC7, 0x00, 0x21, 0x00});
    EXPECT_EQ(last_frame(), want);

    const Bytes transparent = {1, ONU_VLAN_TRANSPARENT};
    ASSERT_EQ(qelOnuUniVlanSet(0, 0, 0, 1, transparent.data()), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 35u);
    const std::uint8_t* cached = uni_cache(1).vlanMode;
    EXPECT_EQ(Bytes(cached, cached + 2), Bytes({1, 0}));
    EXPECT_EQ(Bytes(cached + 2, cached + t.size()), Bytes(t.begin() + 2, t.end()));
    ASSERT_EQ(qelOnuUniVlanGet(0, 0, 0, 1, got), ONU_RSP_OK);
    EXPECT_EQ(Bytes(got, got + 2), transparent);
    EXPECT_EQ(Bytes(uni_cache(0).vlanMode, uni_cache(0).vlanMode + tag.size()), tag);

    // 32 bytes to a CTC 2.0 ONU.
    ASSERT_EQ(cmd("onu del 0 1"), "ok");
    put_online(CTC_VER_20);
    ASSERT_EQ(qelOnuUniVlanSet(0, 0, 0, 1, transparent.data()), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 32u);
}

TEST_P(UniVlanTest, RefusalsAndWhatTheCacheKeeps) {
    // Not CTC: the setter refuses before the online gate, the getter after it.
    const Bytes tag = {5, ONU_VLAN_TAG, 0x81, 0x00, 0xA0, 0x64};
    std::uint8_t got[ONU_VLAN_RECORD_BUF];
    EXPECT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, tag.data()), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniVlanSet) is not support CTC ...\r\n"));
    EXPECT_EQ(qelOnuUniVlanGet(0, 0, 0, 0, got), ONU_RSP_OFFLINE);

    put_online(CTC_VER_30);
    ASSERT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, tag.data()), ONU_RSP_OK);
    const std::uint64_t sent = requests();
    // Mode 5: 7 with its line at level 5 (the others are at 7), nothing sent.
    const Bytes mode5 = {1, 5};
    log.clear();
    sysLogL[SYSLOG_CONSOLE] = 5;
    EXPECT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, mode5.data()), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("(qelOnuUniVlanSet) onu-1-1-1 invalid vlan mode 5\n"));
    EXPECT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, nullptr), ONU_RSP_BAD_VALUE);
    EXPECT_FALSE(log.has("input parameter error"));
    sysLogL[SYSLOG_CONSOLE] = 7;
    // Widths the variable cannot carry, no record, a UNI past 23: 2.
    const Bytes w0 = {0, 0}, w254 = {254, 4};
    for (const std::uint8_t* r :
         {w0.data(), w254.data(), static_cast<const std::uint8_t*>(nullptr)})
        EXPECT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, r), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniVlanSet(0, 0, 0, 24, tag.data()), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniVlanGet(0, 0, 0, 0, nullptr), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests(), sent);

    // Refused by the ONU: the cache keeps the tag mode.
    ASSERT_EQ(fault("0xC7 0x0021 ind 0x86"), "ok");
    const Bytes t = trunk(3);
    EXPECT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, t.data()), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(Bytes(uni_cache(0).vlanMode, uni_cache(0).vlanMode + tag.size()), tag);
    // A get answered 0x86: 5 with its line, the buffer as it was.
    std::memset(got, 0xEE, sizeof got);
    log.clear();
    EXPECT_EQ(qelOnuUniVlanGet(0, 0, 0, 0, got), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniVlanGet) Get parameter error-0x86...\r\n"));
    EXPECT_EQ(got[0], 0xEE);
    ASSERT_EQ(fault("0xC7 0x0021 off"), "ok");
    // A record of mode 2 whose width does not match its pairs goes as it is.
    const Bytes odd = {7, ONU_VLAN_TRANSLATION, 0x81, 0x00, 0x00, 0x0A, 0x12, 0x34};
    ASSERT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, odd.data()), ONU_RSP_OK);
    EXPECT_EQ(onu_var(0xC7, 0x0021, 1),
              "ok 02810000"
              "0a1234");
}

TEST_P(UniVlanTest, PoolBindingIsKeptWhateverTheOnusState) {
    std::uint8_t pool = 0xEE;
    ASSERT_EQ(qelOnuUniVlanVlanPoolGet(0, 0, 0, 23, &pool), ONU_RSP_OK);  // offline, no CTC
    EXPECT_EQ(pool, 0);
    ASSERT_EQ(qelOnuUniVlanVlanPoolSet(0, 0, 0, 23, 3), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniVlanVlanPoolGet(0, 0, 0, 23, &pool), ONU_RSP_OK);
    EXPECT_EQ(pool, 3);
    EXPECT_EQ(qelOnuUniVlanVlanPoolSet(0, 0, 0, 24, 3), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuUniVlanVlanPoolSet input parameter error.."));
    EXPECT_EQ(qelOnuUniVlanVlanPoolGet(0, 0, 0, 24, &pool), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniVlanVlanPoolGet(0, 4, 0, 0, &pool), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniVlanVlanPoolGet(0, 0, 0, 0, nullptr), ONU_RSP_BAD_VALUE);
}

}  // namespace

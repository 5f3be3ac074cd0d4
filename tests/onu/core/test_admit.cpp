// The admission exchanges against olt-sim's ONUs: the CTC version
// negotiation, the identity reads, reset and deregistration.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "chip/pon_pkt.h"
#include "oam_fixture.h"
#include "onu/core/admit.h"
#include "platform/host/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The version chosen from an ONU's organisation-specific TLV.
TEST(CtcVersionChoice, HighestKnownVersionUnderTheCtcOui) {
    // Each case is a whole TLV as the ONU sends it: 0xFE, its length, an OUI, an extended-support
    // byte and a version, then zero or more 4-byte entries of OUI plus version; chosen is the
    // expected result, 0 where nothing is accepted.
    struct Case {
        const char* what;
        Bytes tlv;
        std::uint8_t chosen;
    };
    const Case cases[] = {
        {"single version 0x21", {0xFE, 7, 0x11, 0x11, 0x11, 1, 0x21}, 0x21},
        {"single version, no extended support", {0xFE, 7, 0x11, 0x11, 0x11, 0, 0x21}, 0},
        {"0x30 listed", {0xFE, 11, 0x11, 0x11, 0x11, 1, 0x30, 0x11, 0x11, 0x11, 0x30}, 0x30},
        {"0x20 then 0x30",
         {0xFE, 15, 0x11, 0x11, 0x11, 1, 0x20, 0x11, 0x11, 0x11, 0x20, 0x11, 0x11, 0x11, 0x30},
         0x30},
        {"0x21 not lowered by 0x20",
         {0xFE, 15, 0x11, 0x11, 0x11, 1, 0x21, 0x11, 0x11, 0x11, 0x21, 0x11, 0x11, 0x11, 0x20},
         0x21},
        {"another OUI", {0xFE, 11, 0x11, 0x11, 0x11, 1, 0x30, 0x00, 0x0D, 0xB6, 0x30}, 0},
        {"unknown versions", {0xFE, 15, 0x11, 0x11, 0x11, 1, 0x13, 0x11, 0x11, 0x11, 0x13,
                              0x11, 0x11, 0x11, 0x01}, 0},
        // The entry starts inside the TLV and is read whole.
        {"entry past the length", {0xFE, 8, 0x11, 0x11, 0x11, 1, 0x13, 0x11, 0x11, 0x11, 0x30}, 0x30},
    };
    for (const Case& c : cases) {
        Bytes buf = c.tlv;
        // Four zero bytes are appended so that an entry which starts inside the stated length but
        // runs past it, as in the last case, is read from the buffer rather than from beyond it.
        buf.resize(buf.size() + 4, 0);
        // The length handed over is the TLV's own length byte, not the buffer size, so the padding
        // never counts as an entry.
        EXPECT_EQ(qelOnuCtcVerChoose(buf.data(), c.tlv[1]), c.chosen) << c.what;
    }
}

// The OLT side starts every test at CTC 3.0; tests that need another version set it themselves.
class AdmitTest : public OamTest {
protected:
    void SetUp() override {
        OamTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qelCtcOamVersionSet(CTC_VER_30);
    }
    // The ONU at (pon, llid) with the link event's information stored.
    void registered(std::uint8_t pon, std::uint8_t llid) {
        // The ONU id is the LLID, so llidCfg[pon][llid] and onuCfg[pon][llid] belong to the same
        // ONU.
        online(pon, llid, llid);
        auto& e = llidCfg[pon][llid];
        // The stored block is replaced with 32 known bytes (0xA0 to 0xBF) so the offer's two
        // 16-byte information blocks can be told apart; the old block is freed with delete[]
        // first.
        delete[] e.oamInfo;
        e.oamInfo = new std::uint8_t[32];
        for (int i = 0; i < 32; ++i) e.oamInfo[i] = std::uint8_t(0xA0 + i);
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, AdmitTest, testing::Values(LinkKind::Unix), link_name);

// The offer is 18 head bytes, two 16-byte blocks and a 19-byte (0x13) TLV: 18 + 32 + 19 = 69.
TEST_P(AdmitTest, NegotiationOffersThreeVersionsPicksTheHighestAndConfirmsIt) {
    registered(0, 3);
    EXPECT_EQ(qelOnuCtcVerNego(0, 0, 3), ONU_RSP_OK);
    EXPECT_EQ(llidCfg[0][3].ctcVer, CTC_VER_30);
    const auto got = received(0, 3);
    ASSERT_EQ(got.size(), 2u);
    // The offer: 01 80 c2 00 00 02, PON 1's MAC, 88 09 03 00 50, code 00
    // (Information), the OLT's information block, the ONU's, then the
    // organisation-specific TLV fe 13 11 11 11 01 30 and the entries
    // 11 11 11 30, 11 11 11 21, 11 11 11 20.
    const Bytes& offer = got[0];
    ASSERT_EQ(offer.size(), 69u);
    const Bytes head = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x5E,
                        0x10, 0xFF, 0xFF, 0x88, 0x09, 0x03, 0x00, 0x50, 0x00};
    EXPECT_EQ(Bytes(offer.begin(), offer.begin() + 18), head);
    // The second half of the stored block (0xA0 + 16) goes first, and the first half (0xA0)
    // follows at byte 34.
    EXPECT_EQ(offer[18], 0xA0 + 16);  // the OLT's own block is the local one
    EXPECT_EQ(offer[34], 0xA0);
    const Bytes tlv = {0xFE, 0x13, 0x11, 0x11, 0x11, 0x01, 0x30, 0x11, 0x11, 0x11, 0x30,
                       0x11, 0x11, 0x11, 0x21, 0x11, 0x11, 0x11, 0x20};
    // The TLV starts at byte 50, right after the head and the two blocks.
    EXPECT_EQ(Bytes(offer.begin() + 50, offer.end()), tlv);
    // The confirmation: the same frame cut to 57 bytes, TLV length 7.
    const Bytes& confirm = got[1];
    // 50 shared bytes plus a 7-byte TLV with no entries give 57.
    ASSERT_EQ(confirm.size(), 57u);
    EXPECT_EQ(confirm[51], 0x07);
    EXPECT_EQ(confirm[56], 0x30);
    EXPECT_EQ(Bytes(confirm.begin(), confirm.begin() + 50), Bytes(offer.begin(), offer.begin() + 50));
    // The ONU got two requests but sent one answer: the confirmation is not answered.
    EXPECT_NE(cmd("onu list").find("0/3=00:0a:5e:00:00:03,requests=2,answers=1,ctc=30"),
              std::string::npos);
}

// With the OLT at 2.0 the offer carries one entry: a 7-byte TLV plus one 4-byte entry is 11
// (0x0B), so 50 + 11 = 61 bytes.
TEST_P(AdmitTest, NegotiationOfferedAs20AndAnOnuOf21) {
    registered(1, 4);
    ASSERT_EQ(qelCtcOamVersionSet(CTC_VER_20), 0);
    EXPECT_EQ(onu_cmd("ctc", 1, 4, "0x21,0x20"), "ok");
    EXPECT_EQ(qelOnuCtcVerNego(0, 1, 4), ONU_RSP_OK);
    EXPECT_EQ(llidCfg[1][4].ctcVer, CTC_VER_21);
    const auto got = received(1, 4);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 61u);
    EXPECT_EQ(got[0][51], 0x0B);
    // Byte 56 is the version after the OUI and extended-support byte; the offer names 0x20 but the
    // confirmation carries 0x21, the ONU's highest known version.
    EXPECT_EQ(got[0][56], 0x20);
    EXPECT_EQ(got[1][56], 0x21);
}

// Neither 0x13 nor 0x01 is a known version, so negotiation ends with no version stored and no
// confirmation.
TEST_P(AdmitTest, AnOnuNamingNoKnownVersionGets7) {
    registered(0, 5);
    EXPECT_EQ(onu_cmd("ctc", 0, 5, "0x13,0x01"), "ok");
    EXPECT_EQ(qelOnuCtcVerNego(0, 0, 5), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(llidCfg[0][5].ctcVer, 0);
    EXPECT_EQ(received(0, 5).size(), 1u);  // no confirmation
}

// Before the answer a keep-alive (an Information OAMPDU without the CTC
// TLV) arrives: it is dropped and the wait goes on.
TEST_P(AdmitTest, AKeepAliveDuringTheWaitIsIgnored) {
    // The ONU's answer is delayed by 400 so there is time to slip the keep-alive in while the
    // request is outstanding.
    const sim::Mac mac = online(0, 6, 6);
    EXPECT_EQ(onu_cmd("delay", 0, 6, "400"), "ok");
    auto nego = std::async(std::launch::async, [] { return qelOnuCtcVerNego(0, 0, 6); });
    // The keep-alive is only sent once the request is pending; sent earlier, it would arrive
    // before the wait began.
    for (int i = 0; i < 2000 && !(llidCfg[0][6].state & LLID_OAM_PENDING); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The keep-alive uses the same head as an Information OAMPDU with the ONU's MAC as source and
    // code 00, zero-padded to the 60-byte minimum frame.
    Bytes keep_alive = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
    keep_alive.insert(keep_alive.end(), mac.begin(), mac.end());
    const Bytes rest = {0x88, 0x09, 0x03, 0x00, 0x50, 0x00};
    keep_alive.insert(keep_alive.end(), rest.begin(), rest.end());
    keep_alive.resize(60);
    from_onu(0, 6, keep_alive);
    EXPECT_EQ(nego.get(), ONU_RSP_OK);
    EXPECT_EQ(llidCfg[0][6].ctcVer, CTC_VER_30);
    EXPECT_EQ(received(0, 6).size(), 2u);  // one offer, one confirmation
    // The text is matched exactly as the log writes it, spelling included.
    EXPECT_FALSE(log.has("response pameter error"));
}

// Three offers go unanswered (about 3 s each): 6, and the LLID is free again.
TEST_P(AdmitTest, ASilentOnuIsTriedThreeTimes) {
    // With the ONU silent, each of the three offers times out; afterwards the pending flag must be
    // clear so the LLID can take new requests.
    registered(0, 7);
    EXPECT_EQ(onu_cmd("ctc", 0, 7, "off"), "ok");
    EXPECT_EQ(qelOnuCtcVerNego(0, 0, 7), ONU_RSP_TIMEOUT);
    EXPECT_EQ(received(0, 7).size(), 3u);
    EXPECT_TRUE(log.has("(qelOnuCtcVerNego) slolt-1 olt-1 llid-7(mac-00-0a-5e-00-00-07) response timeout...\r\n"));
    EXPECT_FALSE(llidCfg[0][7].state & LLID_OAM_PENDING);
}

// The capability read sends two requests, leaf 0xC7/0x0007 and then 0xC7/0x0001, and fills the
// record from both answers.
TEST_P(AdmitTest, IdentityOfACtc30Onu) {
    const sim::Mac mac = online(0, 2, 2);
    OnuCapInfo info{};
    ASSERT_EQ(qelOnuCtcCapabilities(0, 0, 2, &info), ONU_RSP_OK);
    EXPECT_EQ(info.llid, 2);
    EXPECT_EQ(Bytes(info.baseMac, info.baseMac + 6), Bytes(mac.begin(), mac.end()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.vendorId), 4), "QSIM");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.modelId), 4), "SIM1");
    EXPECT_STREQ(reinterpret_cast<char*>(info.hwVer), "HW-1.0");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.swVer), 8), "SW-1.0.0");
    EXPECT_EQ(info.geNum, 4);
    EXPECT_EQ(info.potsNum, 2);
    EXPECT_EQ(info.llidNum, 1);
    EXPECT_TRUE(log.has("[qelOnuCtcCapabilities:"));
    EXPECT_TRUE(log.has("]llid(0-0-2) baseMAC 00:0a:5e:00:00:02\r\n"));
    // The capability request asked for 0xC7/0x0007 (CTC 3.0).
    const auto got = received(0, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 26u);
    // Bytes 21 on of the 26-byte request: a count of 1, the branch, the leaf and a zero width.
    EXPECT_EQ(Bytes(got[0].begin() + 21, got[0].end()), Bytes({0x01, 0xC7, 0x00, 0x07, 0x00}));
    EXPECT_EQ(Bytes(got[1].begin() + 21, got[1].end()), Bytes({0x01, 0xC7, 0x00, 0x01, 0x00}));
}

// A CTC 2.0 ONU is asked for leaf 0xC7/0x0004; the 26-byte value sets byte 1 to 1, byte 10 to 8,
// byte 19 to 2 and byte 25 to 1, and the test expects these as GE, FE, POTS and battery.
TEST_P(AdmitTest, ACtc20OnuIsAskedForTheOldCapabilities) {
    online(0, 2, 2, CTC_VER_20);
    Bytes v(26, 0);
    v[1] = 1;
    v[10] = 8;
    v[19] = 2;
    v[25] = 1;
    std::string hex;
    // Each byte becomes two lowercase hex digits, the form the "var" command takes.
    for (auto b : v) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(onu_cmd("var", 0, 2, "0xC7 0x0004 " + hex), "ok");
    OnuCapInfo info{};
    ASSERT_EQ(qelOnuCapGetByLlid(0, 0, 2, &info), ONU_RSP_OK);
    EXPECT_EQ(info.geNum, 1);
    EXPECT_EQ(info.feNum, 8);
    EXPECT_EQ(info.potsNum, 2);
    EXPECT_EQ(info.battery, 1);
    EXPECT_EQ(info.llidNum, 0);
    EXPECT_EQ(info.catvNum, 0);
    EXPECT_EQ(info.onuType, 0u);
}

// Capabilities-2 values: type, LLIDs, 3 bytes, N, N x {type u32, count u16},
// battery.
TEST_P(AdmitTest, CapabilitiesTwoValues) {
    online(0, 2, 2);
    struct Case {
        const char* what;
        const char* hex;
        std::uint8_t ge, fe, pots, catv, battery, llids;
        std::uint32_t type;
    };
    const Case cases[] = {
        {"no entries: battery right after the count", "00000001" "02" "000000" "00" "01",
         0, 0, 0, 0, 1, 2, 1},
        {"FE count 300 keeps 44", "00000000" "01" "000000" "01" "00000001012c" "00",
         0, 44, 0, 0, 0, 1, 0},
        {"CATV and an unknown type", "00000000" "01" "000000" "02" "000000080001" "000000050009" "01",
         0, 0, 0, 1, 1, 1, 0},
        {"the later entry wins", "00000000" "01" "000000" "02" "000000000004" "000000000002" "00",
         2, 0, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onu_cmd("var", 0, 2, std::string("0xC7 0x0007 ") + c.hex), "ok") << c.what;
        OnuCapInfo info{};
        ASSERT_EQ(qelOnuCapGetByLlid(0, 0, 2, &info), ONU_RSP_OK) << c.what;
        EXPECT_EQ(info.geNum, c.ge) << c.what;
        EXPECT_EQ(info.feNum, c.fe) << c.what;
        EXPECT_EQ(info.potsNum, c.pots) << c.what;
        EXPECT_EQ(info.catvNum, c.catv) << c.what;
        EXPECT_EQ(info.battery, c.battery) << c.what;
        EXPECT_EQ(info.llidNum, c.llids) << c.what;
        EXPECT_EQ(info.onuType, c.type) << c.what;
    }
}

// Values shorter than their form: the read fails and the record stays.
TEST_P(AdmitTest, ShortIdentityValuesFailTheRead) {
    online(0, 2, 2);
    struct Case {
        const char* what;
        const char* var;  // leaf and value
        std::uint8_t (*read)(std::uint16_t, std::uint16_t, std::uint8_t, OnuCapInfo*);
    };
    const Case cases[] = {
        {"fewer entries than counted", "0x0007 00000000" "01" "000000" "03" "000000000004",
         qelOnuCapGetByLlid},
        {"no battery byte", "0x0007 00000000" "01" "000000" "01" "000000000004", qelOnuCapGetByLlid},
        {"no interface count", "0x0007 0000000001", qelOnuCapGetByLlid},
        {"serial number without its software version",
         "0x0001 51534d3153494d31001122334455" "48572d312e300000", qelOnuSnGetByLlid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onu_cmd("var", 0, 2, std::string("0xC7 ") + c.var), "ok") << c.what;
        OnuCapInfo info{};
        // Sentinel values show that nothing was written into the record on failure.
        info.geNum = 77;
        info.baseMac[0] = 0xEE;
        EXPECT_EQ(c.read(0, 0, 2, &info), ONU_RSP_ERROR) << c.what;
        EXPECT_EQ(info.geNum, 77) << c.what;
        EXPECT_EQ(info.baseMac[0], 0xEE) << c.what;
    }
    EXPECT_TRUE(log.has("Get parameter width error-"));
}

TEST_P(AdmitTest, FailedReadsLeaveTheRecordAlone) {
    online(0, 2, 2);
    OnuCapInfo info{};
    info.geNum = 77;
    // LLID 255 is not online, so the read fails before anything is sent.
    EXPECT_EQ(qelOnuCapGetByLlid(0, 0, 255, &info), ONU_RSP_OFFLINE);
    EXPECT_TRUE(log.has("onu(1-1) (qelOnuCapGetByLlid) llid-255 is not exist ...\r\n"));
    // The ONU answers with indication 0x86 instead of a value, and the read reports it as an
    // error.
    EXPECT_EQ(onu_cmd("ind", 0, 2, "0x86"), "ok");
    EXPECT_EQ(qelOnuSnGetByLlid(0, 0, 2, &info), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-2) (qelOnuSnGetByLlid) Get parameter error-0x86...\r\n"));
    // A capability read that times out sends no serial-number request.
    EXPECT_EQ(onu_cmd("ind", 0, 2, "off"), "ok");
    EXPECT_EQ(onu_cmd("silent", 0, 2, "on"), "ok");
    // The ONU now ignores requests; a timed-out capability read must stop there, so exactly one
    // more frame reaches it.
    const std::size_t before = received(0, 2).size();
    EXPECT_EQ(qelOnuCtcCapabilities(0, 0, 2, &info), ONU_RSP_TIMEOUT);
    EXPECT_EQ(received(0, 2).size(), before + 1);
    EXPECT_EQ(info.geNum, 77);
}

TEST_P(AdmitTest, ReadsByOnuIdPassTheGates) {
    online(0, 9, 4);
    OnuCapInfo info{};
    // The gates are checked in order: PON 4 is refused as a bad value, ONU 10 is offline, and only
    // ONU 9 passes.
    EXPECT_EQ(qelOnuSnGet(0, 4, 9, &info), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuSnGet(0, 0, 10, &info), ONU_RSP_OFFLINE);
    ASSERT_EQ(qelOnuSnGet(0, 0, 9, &info), ONU_RSP_OK);
    // A serial-number read does not fill in the LLID; the record started zeroed.
    EXPECT_EQ(info.llid, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.vendorId), 4), "QSIM");
    // With op state 0 the ONU is busy: the capability read is refused, but passing true to the
    // serial read lets it through.
    qelOnuOpStateSet(0, 0, 9, 0);  // busy
    EXPECT_EQ(qelOnuCapGet(0, 0, 9, &info), ONU_RSP_BUSY);
    EXPECT_EQ(qelOnuSnGet(0, 0, 9, &info, true), ONU_RSP_OK);
    qelOnuOpStateSet(0, 0, 9, 1);
    ASSERT_EQ(qelOnuCapGet(0, 0, 9, &info), ONU_RSP_OK);
    EXPECT_EQ(info.geNum, 4);
}

// The reset goes to the LLID of the ONU's first link, here 5, not to the ONU id 1.
TEST_P(AdmitTest, ResetGoesToTheFirstLinksLlid) {
    online(2, 1, 5);
    EXPECT_EQ(qelOnuReboot(0, 2, 1), 0);
    const auto got = received(2, 5);
    ASSERT_EQ(got.size(), 1u);
    // Set request (03) of the extended action c9/0001 with no value.
    EXPECT_EQ(got[0].size(), 26u);
    // From byte 17: the CTC TLV head, 03 for a set request, the branch 0xC9, leaf 0x0001 and a
    // zero width.
    EXPECT_EQ(Bytes(got[0].begin() + 17, got[0].end()),
              Bytes({0xFE, 0x11, 0x11, 0x11, 0x03, 0xC9, 0x00, 0x01, 0x00}));
    // Not a CTC ONU, no ONU, or no online LLID: 1 and nothing sent.
    onuCfg[2][1].linkStatus &= ~ONU_LS_CTC_MASK;
    EXPECT_EQ(qelOnuReboot(0, 2, 1), 1);
    EXPECT_EQ(qelOnuReboot(0, 2, 2), 1);
    onuCfg[2][1].linkStatus |= CTC_VER_30;
    llidCfg[2][5].state &= ~LLID_ONLINE;
    EXPECT_EQ(qelOnuReboot(0, 2, 1), 1);
    EXPECT_EQ(received(2, 5).size(), 1u);
}

// The ONU has one link with LLID 7 and a second link with no LLID; only the first produces a chip
// request.
TEST_P(AdmitTest, DeregistrationAsksTheChipPerLink) {
    online(1, 3, 7);
    // A second link without an LLID is skipped.
    OnuLinkRecord* extra = qelOnuLinkAlloc(0, 1);
    ASSERT_NE(extra, nullptr);
    extra->llid = LLID_NONE;
    onuCfg[1][3].firstLink->next = extra;
    const std::uint64_t before = sim_requests();
    EXPECT_EQ(qelOnuDeregister(0, 1, 3), ONU_RSP_OK);
    EXPECT_EQ(sim_requests(), before + 1);
    const Bytes msg = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
    ASSERT_GE(msg.size(), 48u);
    EXPECT_EQ(get_be32(&msg[24]), 15u);  // olt_mpcp_dereg_llid_set
    // Keys after the head: PON 1, LLID 7, and 2 for a deregistration by ONU.
    EXPECT_EQ(get_be32(&msg[36]), 1u);
    EXPECT_EQ(get_be32(&msg[40]), 7u);
    EXPECT_EQ(get_be32(&msg[44]), 2u);
    EXPECT_EQ(qelOnuDeregisterByDeviceNack(0, 1, 7), ONU_RSP_OK);
    // The device-nack form sends the same request with 4 as its third key.
    EXPECT_EQ(get_be32(&sim_.with_chip([](sim::Chip& c) { return c.last_request(); })[44]), 4u);
    // PON 4 has no online LLID 7 here, so it reports offline; ONU 4 is not online; ONU 3 on PON 4
    // is refused as a bad value.
    EXPECT_EQ(qelOnuDeregisterByDeviceNack(0, 4, 7), ONU_RSP_OFFLINE);
    EXPECT_EQ(qelOnuDeregister(0, 1, 4), ONU_RSP_OFFLINE);
    EXPECT_EQ(qelOnuDeregister(0, 4, 3), ONU_RSP_BAD_VALUE);
}

}  // namespace

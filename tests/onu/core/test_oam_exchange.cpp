// ONU gets and sets through the chip to olt-sim's ONUs: values, time-outs,
// the one-request-per-LLID rule, set indications, the record limit, answers
// that match nothing, and the record hand-over under load.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "oam_fixture.h"
#include "onu/core/ctc_oam.h"
#include "platform/host/bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Elapsed time on the steady clock, used to bound how long a time-out or an answer took.
double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A per-UNI set of the UNI's alarm admin (C7/0081) and a per-UNI get of
// the same variable.
constexpr OnuOamOp kUniSet{"testUniSet", OAM_OP_SET_REQ, OAM_OUI_CTC, OAM_BR_EXT_ATTR, 0x0081,
                           ONU_GATE_CTC, false};
// Same branch and leaf as kUniSet, so a get after an accepted set reads back what the set wrote.
constexpr OnuOamOp kUniGet{"testUniGet", OAM_OP_GET_REQ, OAM_OUI_CTC, OAM_BR_EXT_ATTR, 0x0081,
                           ONU_GATE_CTC, false};

// Maps the UNI to its OAM port and opens a call for that ONU. It appends the UNI index and one
// 6-byte C7/0081 container, then runs the call. A failure to begin or run returns its code;
// otherwise call.state() carries the ONU's answer to the set.
std::uint8_t uni_set(std::uint8_t onu, std::uint8_t uni) {
    const std::uint8_t port = qelOnuUniExchange(0, 0, onu, uni);
    OnuOamCall call(kUniSet, 0, 0, onu, port);
    std::uint8_t rc = call.begin();
    if (rc != ONU_RSP_OK) return rc;
    // call.len advances by each builder's byte count, so every item lands right after the previous
    // one in call.frame().
    call.len += qelOnuBuildUniIndex(0, 0, onu, uni, call.frame() + call.len);
    const std::uint8_t v[6] = {0x03, 0x04, 0, 0, 0, 2};
    call.len = std::uint16_t(call.len + oam_put_container(call.frame() + call.len,
                                                          OAM_BR_EXT_ATTR, 0x0081, 6, v));
    if ((rc = call.run()) != ONU_RSP_OK) return rc;
    return call.state();
}

// Builds the same request as uni_set but ends it with a bare descriptor instead of a container. On
// success it copies the answered value into *value.
std::uint8_t uni_get(std::uint8_t onu, std::uint8_t uni, Bytes* value) {
    const std::uint8_t port = qelOnuUniExchange(0, 0, onu, uni);
    OnuOamCall call(kUniGet, 0, 0, onu, port);
    std::uint8_t rc = call.begin();
    if (rc != ONU_RSP_OK) return rc;
    call.len += qelOnuBuildUniIndex(0, 0, onu, uni, call.frame() + call.len);
    // The descriptor carries only branch and leaf, which asks the ONU for that variable's current
    // value.
    call.len = std::uint16_t(call.len + oam_put_desc(call.frame() + call.len, OAM_BR_EXT_ATTR, 0x0081));
    if ((rc = call.run()) != ONU_RSP_OK) return rc;
    std::span<const std::uint8_t> v;
    if ((rc = call.value(&v)) != ONU_RSP_OK) return rc;
    value->assign(v.begin(), v.end());
    return ONU_RSP_OK;
}

// A get answer from the ONU's side: head, then the TLVs given.
Bytes answer(const sim::Mac& onu_mac, std::uint8_t opcode, const Bytes& tlvs) {
    // The destination is the same six bytes the request frame carries as its source, so the answer
    // is addressed back to the PON. The ONU's MAC comes next as the source.
    Bytes f = {0x00, 0x0A, 0x5E, 0x10, 0xFF, 0xFF};
    f.insert(f.end(), onu_mac.begin(), onu_mac.end());
    const Bytes rest = {0x88, 0x09, 0x03, 0x00, 0x50, 0xFE, 0x11, 0x11, 0x11, opcode};
    f.insert(f.end(), rest.begin(), rest.end());
    f.insert(f.end(), tlvs.begin(), tlvs.end());
    // Frames shorter than the 60-byte Ethernet minimum are zero-padded after the TLVs.
    if (f.size() < 60) f.resize(60);
    return f;
}

class OnuExchangeTest : public OamTest {};
INSTANTIATE_TEST_SUITE_P(Unix, OnuExchangeTest, testing::Values(LinkKind::Unix), link_name);

// Leaf 0x0003 is given 8 bytes on the ONU. A get with an 8-byte capacity copies all of them, and
// len comes back as the length copied.
TEST_P(OnuExchangeTest, GetOfALeafReturnsItsValueAndCapacityBoundsTheCopy) {
    online(0, 1, 3);
    ASSERT_EQ(onu_cmd("var", 0, 3, "0xC7 0x0003 0102030405060708"), "ok");
    std::uint8_t out[8] = {};
    std::uint32_t len = sizeof out;
    ASSERT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 0x0003, out, &len), ONU_RSP_OK);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(Bytes(out, out + 8), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));

    // The request olt-sim got (API 19): key {port 0, LLID 3, 26 bytes}, then
    // the frame: 01 80 c2 00 00 02, PON 1's MAC, 88 09 03 00 50 fe 11 11 11
    // 01 (get request), c7 00 03 (extended attribute 0x0003), 00.
    Bytes msg = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
    // The request message has 36 bytes before a 12-byte key of three big-endian words (port, LLID,
    // frame length), followed by the 26-byte frame at offset 48.
    ASSERT_GE(msg.size(), 36u + 12 + 26);
    EXPECT_EQ(get_be32(&msg[36]), 0u);
    EXPECT_EQ(get_be32(&msg[40]), 3u);
    EXPECT_EQ(get_be32(&msg[44]), 26u);
    const Bytes frame = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x5E, 0x10, 0xFF,
                         0xFF, 0x88, 0x09, 0x03, 0x00, 0x50, 0xFE, 0x11, 0x11, 0x11, 0x01,
                         0xC7, 0x00, 0x03, 0x00};
    EXPECT_EQ(Bytes(msg.begin() + 48, msg.begin() + 74), frame);

    // With capacity 4 and an 8-byte value, len comes back as 4: the capacity bounds the copy.
    len = 4;
    ASSERT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 0x0003, out, &len), ONU_RSP_OK);
    EXPECT_EQ(len, 4u);
    // A variable nobody set answers its default: the management address is 17 bytes.
    std::uint8_t addr[32];
    len = sizeof addr;
    ASSERT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 0x0009, addr, &len), ONU_RSP_OK);
    EXPECT_EQ(len, 17u);
    // Once the get has returned, LLID 3 is no longer pending, so its next request may go out.
    EXPECT_EQ(llidCfg[0][3].state & LLID_OAM_PENDING, 0u);
}

// Each call is refused before a frame is built. The causes are PON index 4, zero capacity, an ONU
// that is not online, no CTC version, a busy op state, and an LLID that is not registered. The
// final request count of 0 shows none reached the ONU.
TEST_P(OnuExchangeTest, RefusalsBeforeAnythingIsSent) {
    online(0, 1, 3);
    std::uint8_t out[4];
    std::uint32_t len = 4, zero = 0;
    EXPECT_EQ(qelOnuOamGetSend(0, 4, 1, 0, 3, out, &len), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-5-2) configure qelOnuOamGetSend input parameter error..\r\n"));
    EXPECT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 3, out, &zero), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuOamGetSend(0, 0, 2, 0, 3, out, &len), ONU_RSP_OFFLINE);  // not online
    onuCfg[0][1].linkStatus &= ~ONU_LS_CTC_MASK;
    EXPECT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 3, out, &len), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-2) (qelOnuOamGetSend) is not support CTC ...\r\n"));
    // Restores a CTC version so that the next refusal comes from the busy op state alone.
    onuCfg[0][1].linkStatus |= CTC_VER_30;
    qelOnuOpStateSet(0, 0, 1, 0);
    EXPECT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 3, out, &len), ONU_RSP_BUSY);
    EXPECT_TRUE(log.has("onu(1-1-2) (qelOnuOamGetSend) is busy..."));
    qelOnuOpStateSet(0, 0, 1, 1);
    llidCfg[0][3].state &= ~LLID_ONLINE;  // the ONU is online, its LLID is not registered
    EXPECT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 3, out, &len), ONU_RSP_OFFLINE);
    EXPECT_TRUE(log.has("onu(1-1-2) (qelOnuOamGetSend) llid-3 is not exist ...\r\n"));
    EXPECT_EQ(sim_.with_chip([](sim::Chip& c) { return c.onus().find(0, 3)->requests; }), 0u);
}

// A silent ONU makes the get wait out its time-out, measured at 2.84 s to 3.42 s. The quick OK
// after silence ends shows the time-out released the LLID.
TEST_P(OnuExchangeTest, SilentOnuTimesOutAndTheLlidIsFreeAtOnce) {
    online(0, 1, 3);
    ASSERT_EQ(onu_cmd("silent", 0, 3, "on"), "ok");
    std::uint8_t out[8];
    std::uint32_t len = sizeof out;
    auto t0 = Clock::now();
    EXPECT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 0x0003, out, &len), ONU_RSP_TIMEOUT);
    const double took = seconds_since(t0);
    EXPECT_GE(took, 2.84);
    EXPECT_LE(took, 3.42 + 0.3);  // the tick's own bound and scheduling slack
    EXPECT_TRUE(log.has(" device-0 pon-0 llid-3 OAM response timeout...c7-0003 \r\n"));
    EXPECT_TRUE(log.has("onu(1-1-2) (qelOnuOamGetSend) response timeout...\r\n"));
    ASSERT_EQ(onu_cmd("silent", 0, 3, "off"), "ok");
    t0 = Clock::now();
    EXPECT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 0x0003, out, &len), ONU_RSP_OK);
    EXPECT_LT(seconds_since(t0), 1.0);
}

// The 400 ms answer delay keeps the first get pending. wait_pending waits until LLID 3 is marked
// pending, so the second get meets a busy LLID and returns within 0.2 s instead of queuing.
TEST_P(OnuExchangeTest, SecondRequestToABusyLlidIsRefused) {
    online(0, 1, 3);
    ASSERT_EQ(onu_cmd("delay", 0, 3, "400"), "ok");
    std::uint8_t out[8];
    std::uint32_t len = sizeof out;
    auto first = std::async(std::launch::async, [&] {
        std::uint8_t o[8];
        std::uint32_t l = sizeof o;
        return qelOnuOamGetSend(0, 0, 1, 0, 0x0003, o, &l);
    });
    ASSERT_TRUE(wait_pending(0, 3));
    auto t0 = Clock::now();
    EXPECT_EQ(qelOnuOamGetSend(0, 0, 1, 0, 0x0003, out, &len), ONU_RSP_BUSY);
    EXPECT_LT(seconds_since(t0), 0.2);
    EXPECT_TRUE(log.has("onu(1-1-2) (qelOnuOamGetSend) llid-3 get recard error or busy...\r\n"));
    EXPECT_EQ(first.get(), ONU_RSP_OK);
}

// Each indication the ONU answers with maps to one result: none gives OK, 0x86 gives bad value,
// and 0x87 and 0x81 give error.
TEST_P(OnuExchangeTest, SetIndicationsGiveTheirResults) {
    online(0, 1, 3);
    struct Case { const char* ind; std::uint8_t result; };
    for (Case c : {Case{"off", ONU_RSP_OK}, Case{"0x86", ONU_RSP_BAD_VALUE},
                   Case{"0x87", ONU_RSP_ERROR}, Case{"0x81", ONU_RSP_ERROR}}) {
        ASSERT_EQ(onu_cmd("ind", 0, 3, c.ind), "ok");
        EXPECT_EQ(uni_set(1, 1), c.result) << c.ind;
    }
    // The accepted set is kept by the ONU for its port: UNI 2 is OAM port 2.
    ASSERT_EQ(onu_cmd("ind", 0, 3, "off"), "ok");
    Bytes v;
    ASSERT_EQ(uni_get(1, 1, &v), ONU_RSP_OK);
    // The value read back is the 6 bytes uni_set wrote.
    EXPECT_EQ(v, Bytes({0x03, 0x04, 0, 0, 0, 2}));
    // A get answered with an indication has no value.
    ASSERT_EQ(onu_cmd("ind", 0, 3, "0x86"), "ok");
    // The same 0x86 that makes a set return bad value makes a get return a plain error.
    EXPECT_EQ(uni_get(1, 1, &v), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-2) (testUniGet) Get parameter error-0x86..."));
}

// The test takes all 100 records, then checks the 101st refusal, argument checks, the one-per-LLID
// rule and reuse of the lowest freed record.
TEST_P(OnuExchangeTest, TheLastFreeRecordAndThe101st) {
    online(3, 1, 63);
    // 100 records: all taken, the 101st refused.
    constexpr int kRecords = 100;
    std::vector<std::uint8_t> taken;
    // io goes in as the LLID and comes back as the record number. i % 50 and i / 50 give 100
    // distinct port and LLID pairs, so the one-per-LLID rule never refuses here.
    for (int i = 0; i < kRecords; ++i) {
        std::uint8_t io = std::uint8_t(i % 50);
        const std::uint8_t port = std::uint8_t(i / 50);
        ASSERT_EQ(qelOnuOamRecardBuildEx(port, &io, OAM_BR_EXT_ATTR, 3, OAM_OP_GET_REQ,
                                         OAM_OUI_CTC, 0, "test"),
                  ONU_RSP_OK);
        taken.push_back(io);
    }
    // The last record handed out is 99, so records are given lowest first, from 0.
    EXPECT_EQ(taken.back(), kRecords - 1);
    std::uint8_t io = 60;
    EXPECT_EQ(qelOnuOamRecardBuildEx(2, &io, OAM_BR_EXT_ATTR, 3, OAM_OP_GET_REQ, OAM_OUI_CTC, 0,
                                     "test"),
              ONU_RSP_NO_RECORD);
    EXPECT_TRUE(log.has("Can't get RECORD for onu!!!"));
    std::uint8_t out[4];
    std::uint32_t len = 4;
    // With no record free, a get on PON 3 LLID 63 answers no-record and leaves the LLID not
    // pending.
    EXPECT_EQ(qelOnuOamGetSend(0, 3, 1, 0, 3, out, &len), ONU_RSP_NO_RECORD);
    EXPECT_TRUE(log.has("onu(1-4-2) (qelOnuOamGetSend) llid-63 get recard error or busy...\r\n"));
    EXPECT_EQ(llidCfg[3][63].state & LLID_OAM_PENDING, 0u);
    // Bad arguments, and the one-per-LLID rule.
    io = 64;
    // These calls probe the argument checks: LLID 64 and ports 0x10 and 4 are out of range, and a
    // null io is refused.
    EXPECT_EQ(qelOnuOamRecardBuildEx(0, &io, 0xC7, 3, 1, 0, 0, "t"), ONU_RSP_BAD_VALUE);
    io = 0;
    EXPECT_EQ(qelOnuOamRecardBuildEx(0x10, &io, 0xC7, 3, 1, 0, 0, "t"), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuOamRecardBuildEx(4, &io, 0xC7, 3, 1, 0, 0, "t"), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuOamRecardBuildEx(0, nullptr, 0xC7, 3, 1, 0, 0, "t"), ONU_RSP_BAD_VALUE);
    // Port 0 LLID 0 still holds taken[0], so the same pair is busy until that record is freed.
    EXPECT_EQ(qelOnuOamRecardBuildEx(0, &io, 0xC7, 3, 1, 0, 0, "t"), ONU_RSP_BUSY);
    qelOnuOamRecardFree(taken[0]);
    EXPECT_EQ(qelOnuOamRecardBuildEx(0, &io, 0xC7, 3, 1, 0, 0, "t"), ONU_RSP_OK);
    EXPECT_EQ(io, taken[0]);  // the lowest free record
    for (std::uint8_t t : taken) qelOnuOamRecardFree(t);
}

// The ONU answers naming another port. Reception counts that answer as unmatched, and the set
// waits out its full time-out.
TEST_P(OnuExchangeTest, AnswerNamingAnotherPortTimesOut) {
    online(0, 1, 3, CTC_VER_21);
    ASSERT_EQ(onu_cmd("instance", 0, 3, "wrong"), "ok");
    const auto unmatched = oam_rx_drop_count(OamDrop::Unmatched);
    auto t0 = Clock::now();
    EXPECT_EQ(uni_set(1, 0), ONU_RSP_TIMEOUT);
    EXPECT_GE(seconds_since(t0), 2.84);
    EXPECT_EQ(oam_rx_drop_count(OamDrop::Unmatched), unmatched + 1);
    ASSERT_EQ(onu_cmd("instance", 0, 3, "right"), "ok");
    EXPECT_EQ(uni_set(1, 0), ONU_RSP_OK);
}

TEST_P(OnuExchangeTest, SecondAnswerAndLongAnswer) {
    // The MAC online() returns is used as the source of the injected answers. Silence keeps the
    // ONU's own answers out.
    const sim::Mac mac = online(0, 1, 3);
    ASSERT_EQ(onu_cmd("silent", 0, 3, "on"), "ok");
    const auto unmatched = oam_rx_drop_count(OamDrop::Unmatched);

    // Two identical answers: the first completes the request, the second is dropped.
    auto get = [] {
        return std::async(std::launch::async, [] {
            std::uint8_t o[4];
            std::uint32_t l = sizeof o;
            std::uint8_t rc = qelOnuOamGetSend(0, 0, 1, 0, 0x0003, o, &l);
            return std::make_pair(rc, Bytes(o, o + l));
        });
    };
    auto r = get();
    ASSERT_TRUE(wait_pending(0, 3));
    // One C7/0003 container with a 4-byte value.
    const Bytes ans = answer(mac, OAM_OP_GET_RSP, {0xC7, 0x00, 0x03, 0x04, 9, 8, 7, 6});
    from_onu(0, 3, ans);
    from_onu(0, 3, ans);
    auto [rc, value] = r.get();
    EXPECT_EQ(rc, ONU_RSP_OK);
    EXPECT_EQ(value, Bytes({9, 8, 7, 6}));
    // The second answer is counted as dropped asynchronously, so this polls for up to 200 × 5 ms =
    // 1 s.
    for (int i = 0; i < 200 && oam_rx_drop_count(OamDrop::Unmatched) == unmatched; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(oam_rx_drop_count(OamDrop::Unmatched), unmatched + 1);

    // More than 1,400 bytes from the container on: 1,400 are kept and the
    // request completes at once instead of waiting for its time-out.
    r = get();
    ASSERT_TRUE(wait_pending(0, 3));
    // An 8-byte container followed by 0x55 filler up to 1450 bytes. The value is still the
    // container's 4 bytes.
    Bytes tlvs = {0xC7, 0x00, 0x03, 0x04, 1, 2, 3, 4};
    tlvs.resize(1450, 0x55);
    auto t0 = Clock::now();
    from_onu(0, 3, answer(mac, OAM_OP_GET_RSP, tlvs));
    std::tie(rc, value) = r.get();
    EXPECT_EQ(rc, ONU_RSP_OK);
    EXPECT_EQ(value, Bytes({1, 2, 3, 4}));
    EXPECT_LT(seconds_since(t0), 1.0);
}

// Every ONU answers at random around the time-out, so answers land before
// it, just after it (on a freed record or on the LLID's next request) and
// during the hand-over; a request returns its own ONU's value or a
// time-out, never another's.
TEST_P(OnuExchangeTest, AnswersAroundTheTimeOutNeverReachAnotherRequest) {
    // 256 ONUs, 64 per PON, each answer after a random 2600 ms to 3600 ms, around the roughly 3 s
    // time-out measured above.
    for (std::uint8_t pon = 0; pon < 4; ++pon)
        for (std::uint8_t l = 0; l < 64; ++l) {
            online(pon, l, l);
            ASSERT_EQ(onu_cmd("delay", pon, l, "2600 3600"), "ok");
        }
    std::atomic<int> answered{0}, timed_out{0}, wrong{0};
    const auto end = Clock::now() + std::chrono::seconds(30);
    std::vector<std::thread> threads;
    for (std::uint8_t pon = 0; pon < 4; ++pon)
        threads.emplace_back([&, pon] {
            // Each thread cycles LLIDs 0 to 63 on its own PON until the 30 s end. Leaf 0x0001
            // answers 38 bytes, and bytes 8 to 13 must be the asked ONU's default MAC.
            for (std::uint8_t l = 0; Clock::now() < end; l = std::uint8_t((l + 1) % 64)) {
                std::uint8_t sn[38] = {};
                std::uint32_t len = sizeof sn;
                const std::uint8_t rc = qelOnuOamGetSend(0, pon, l, 0, 0x0001, sn, &len);
                const sim::Mac mac = sim::OnuSet::default_mac(pon, l);
                // An OK with the wrong length or another ONU's MAC, or any other code, counts as
                // wrong.
                if (rc == ONU_RSP_OK && len == 38 && std::memcmp(sn + 8, mac.data(), 6) == 0)
                    ++answered;
                else if (rc == ONU_RSP_TIMEOUT)
                    ++timed_out;
                else
                    ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    // Requiring both answers and time-outs shows the delays really straddled the time-out.
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(answered.load(), 0);
    EXPECT_GT(timed_out.load(), 0);
}

// Checks that a record's late release does not clear the pending flag the LLID's next record set.
TEST_P(OnuExchangeTest, ALateReleaseLeavesTheNextRequestsFlag) {
    // Record a is answered (its flag cleared), b takes the LLID; a's release
    // after its wait must leave b's flag, or c would go out beside b.
    const OamRecordKey key{OAM_OP_GET_REQ, {0x11, 0x11, 0x11}, OAM_BR_EXT_ATTR, 3, 0};
    std::uint8_t a = 5, b = 5, c = 5;
    ASSERT_EQ(qelOnuOamRecardBuildEx(0, &a, OAM_BR_EXT_ATTR, 3, OAM_OP_GET_REQ, OAM_OUI_CTC, 0,
                                     "t"),
              ONU_RSP_OK);
    const std::uint8_t data[4] = {};
    // Completing record a for port 0 LLID 5 clears that LLID's pending flag, which lets b be built
    // for LLID 5 with leaf 4.
    ASSERT_EQ(qelOnuOamRecardComplete(0, 0, 5, key, {ONU_RSP_OK, data, 4}), 0);
    ASSERT_EQ(qelOnuOamRecardBuildEx(0, &b, OAM_BR_EXT_ATTR, 4, OAM_OP_GET_REQ, OAM_OUI_CTC, 0,
                                     "t"),
              ONU_RSP_OK);
    qelOnuOamRecardPendingFree(a);
    qelOnuOamRecardFree(a);
    // If a's late release had cleared b's flag, c would be accepted. Busy shows b still holds LLID
    // 5.
    EXPECT_EQ(qelOnuOamRecardBuildEx(0, &c, OAM_BR_EXT_ATTR, 5, OAM_OP_GET_REQ, OAM_OUI_CTC, 0,
                                     "t"),
              ONU_RSP_BUSY);
    qelOnuOamRecardFree(b);
    // Freeing b, the record that holds the LLID, clears the flag.
    EXPECT_EQ(llidCfg[0][5].state & LLID_OAM_PENDING, 0u);
}

// Four threads call uni_get on one LLID for 30 s while the ONU answers after 0 ms to 3 ms. The
// ONU's overlap count of 0 shows no two requests were ever outstanding at once. Busy results above
// 0 show the threads really contended.
TEST_P(OnuExchangeTest, FourThreadsOnOneLlidNeverHaveTwoRequestsOnTheWire) {
    online(0, 1, 3);
    ASSERT_EQ(onu_cmd("delay", 0, 3, "0 3"), "ok");
    std::atomic<int> answered{0}, busy{0}, wrong{0};
    const auto end = Clock::now() + std::chrono::seconds(30);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (Clock::now() < end) {
                Bytes v;
                const std::uint8_t rc = uni_get(1, 0, &v);
                if (rc == ONU_RSP_OK) ++answered;
                else if (rc == ONU_RSP_BUSY) ++busy;
                else ++wrong;
                // A short pause after a busy or failed call lets the thread holding the LLID
                // finish.
                if (rc != ONU_RSP_OK) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(onu_cmd("overlaps", 0, 3, ""), "ok 0");
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(answered.load(), 100);
    EXPECT_GT(busy.load(), 0);
}

}  // namespace

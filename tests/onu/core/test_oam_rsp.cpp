// Answer processing of the three dialects, record matching and the
// time-out passes, on frames built here and records taken directly.
#include <gtest/gtest.h>

#include <vector>

#include "onu/core/ctc_oam.h"
#include "onu_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests how answer frames of the CTC, private and TK dialects are matched to waiting request
// records, and which state each record ends in. take() reserves a record on PON 1 for a branch,
// leaf, opcode, OUI and instance and returns its index. process() wraps TLVs in a 22-byte head
// carrying that dialect's OUI and opcode, then passes the frame to the dialect's processing
// function. rec() reads the record back from recordGroup[0]. The tests check final states, drop
// counters by reason, the time-out tick, key comparison, and random scrambled frames against live
// records.
class RspTest : public OnuRootTest {
protected:
    // A waiting record for PON 1, LLID 7.
    std::uint8_t take(std::uint8_t branch, std::uint16_t leaf, std::uint8_t opcode,
                      OamOuiType oui, std::uint8_t instance, std::uint8_t llid = 7) {
        // io goes in as the LLID and comes back as the index of the reserved record.
        std::uint8_t io = llid;
        EXPECT_EQ(qelOnuOamRecardBuildEx(1, &io, branch, leaf, opcode, oui, instance, "test"),
                  ONU_RSP_OK);
        return io;
    }
    static const OamRequestRecord& rec(std::uint8_t i) { return recordGroup[0].rec[i]; }
    // An answer frame of the dialect from PON 1, LLID 7: head, then TLVs.
    static void process(OamOuiType oui, std::uint8_t opcode, const Bytes& tlvs,
                        std::uint16_t llid = 7) {
        // Offsets 12-13 hold the Slow Protocols type, 14 the subtype, 17 the organization-specific
        // code, 18-20 the OUI and 21 the opcode. All other head bytes stay zero.
        Bytes f(22, 0);
        f[12] = 0x88;
        f[13] = 0x09;
        f[14] = 0x03;
        f[17] = 0xFE;
        std::memcpy(&f[18], OAM_OUI_BYTES[oui], 3);
        f[21] = opcode;
        f.insert(f.end(), tlvs.begin(), tlvs.end());
        // The processing function is chosen from the OUI, so the frame's OUI and the function
        // always agree here.
        auto fn = oui == OAM_OUI_CTC ? cs_ctc_oam_process
                : oui == OAM_OUI_PRIVATE ? cs_qel_oam_process : cs_tk_oam_process;
        fn(0, 1, llid, f.data(), std::uint32_t(f.size()));
    }
};

TEST_F(RspTest, SetAnswersOfTheThreeDialects) {
    struct Case {
        const char* what;
        OamOuiType oui;
        std::uint8_t branch;
        std::uint16_t leaf;
        std::uint8_t instance;
        Bytes tlvs;
        std::uint8_t state;
    };
    // The two TK gpio cases send the same indication 0x87 but end in different states. Which
    // answers accept any indication therefore depends on the leaf, not only on the indication.
    const Case cases[] = {
        {"ctc one container bad value", OAM_OUI_CTC, 0xC7, 0x0081, 2,
         {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x02, 0xC7, 0x00, 0x81, 0x86}, 2},
        {"ctc two containers, one bad", OAM_OUI_CTC, 0x09, 0x0005, 0xFF,
         {0x36, 0x00, 0x01, 0x01, 0xFF, 0x09, 0x00, 0x05, 0x80, 0xC7, 0x00, 0x12, 0x86}, 3},
        {"private action refused", OAM_OUI_PRIVATE, 0xC9, 0x0101, 0,
         {0xC9, 0x01, 0x01, 0x87}, 5},
        {"tk gpio action takes any indication", OAM_OUI_TK, 0x09, 0x008C, 1,
         {0x06, 0x00, 0x03, 0x02, 0x00, 0x01, 0x09, 0x00, 0x8C, 0x87}, 3},
        {"tk other action refused", OAM_OUI_TK, 0x09, 0x008D, 1,
         {0x06, 0x00, 0x03, 0x02, 0x00, 0x01, 0x09, 0x00, 0x8D, 0x87}, 5},
        {"tk bad value", OAM_OUI_TK, 0x07, 0x0010, 0, {0x07, 0x00, 0x10, 0x86}, 2},
    };
    for (const Case& c : cases) {
        const std::uint8_t i = take(c.branch, c.leaf, OAM_OP_SET_REQ, c.oui, c.instance);
        process(c.oui, OAM_OP_SET_RSP, c.tlvs);
        EXPECT_EQ(rec(i).state(), c.state) << c.what;
        // Every set answer here clears LLID_OAM_PENDING for LLID 7 on PON 1, whatever state the
        // record ends in.
        EXPECT_EQ(llidCfg[1][7].state & LLID_OAM_PENDING, 0u) << c.what;
        // Freeing the record after each case means the next case's answer cannot match a record
        // left over from an earlier one.
        qelOnuOamRecardFree(i);
    }
}

TEST_F(RspTest, AnswersThatMatchNothingAreCountedAndDropped) {
    struct Case {
        const char* what;
        OamOuiType oui;
        std::uint8_t opcode;
        Bytes tlvs;
        OamDrop why;
    };
    // The waiting record is a CTC get of 0xC7/0x0081 on instance 1. Each row differs from a valid
    // answer in one way: instance, leaf, OUI or opcode, no 0xC7 container, a length running past
    // the frame, or an unknown opcode.
    const Case cases[] = {
        {"other instance", OAM_OUI_CTC, OAM_OP_GET_RSP,
         {0x36, 0x00, 0x01, 0x01, 0x02, 0xC7, 0x00, 0x81, 0x01, 0x05}, OamDrop::Unmatched},
        {"other leaf", OAM_OUI_CTC, OAM_OP_GET_RSP, {0xC7, 0x00, 0x82, 0x01, 0x05},
         OamDrop::Unmatched},
        {"other OUI", OAM_OUI_PRIVATE, OAM_OP_GET_RSP, {0xC7, 0x00, 0x81, 0x01, 0x05},
         OamDrop::Unmatched},
        {"set answer to a get", OAM_OUI_CTC, OAM_OP_SET_RSP, {0xC7, 0x00, 0x81, 0x80},
         OamDrop::Unmatched},
        {"only an action", OAM_OUI_CTC, OAM_OP_GET_RSP, {0x09, 0x00, 0x05, 0x01, 0x01},
         OamDrop::NoContainer},
        {"value past the end", OAM_OUI_CTC, OAM_OP_GET_RSP, {0xC7, 0x00, 0x81, 0x08, 0x05},
         OamDrop::Truncated},
        {"instance cut short", OAM_OUI_CTC, OAM_OP_GET_RSP, {0x37, 0x00, 0x01, 0x04, 0x01},
         OamDrop::Truncated},
        {"unknown opcode", OAM_OUI_CTC, 0x07, {0xC7, 0x00, 0x81, 0x01, 0x05}, OamDrop::Opcode},
        {"tk has no 0xc7 set containers", OAM_OUI_TK, OAM_OP_SET_RSP, {0xC7, 0x00, 0x81, 0x80},
         OamDrop::NoContainer},
    };
    // The same record serves every row, so a row that wrongly matched it would leave it out of
    // OAM_REC_WAIT for all later rows.
    const std::uint8_t i = take(0xC7, 0x0081, OAM_OP_GET_REQ, OAM_OUI_CTC, 1);
    for (const Case& c : cases) {
        const auto before = oam_rx_drop_count(c.why);
        process(c.oui, c.opcode, c.tlvs);
        EXPECT_EQ(oam_rx_drop_count(c.why), before + 1) << c.what;
        EXPECT_EQ(rec(i).state(), OAM_REC_WAIT) << c.what;
    }
    // The right answer still completes it: instance 1, then the container.
    process(OAM_OUI_CTC, OAM_OP_GET_RSP,
            {0x09, 0x00, 0x05, 0x01, 0x01, 0x36, 0x00, 0x01, 0x01, 0x01, 0xC7, 0x00, 0x81, 0x01, 0x05});
    EXPECT_EQ(rec(i).state(), ONU_RSP_OK);
    EXPECT_EQ(rec(i).length, OAM_ANSWER_ONE_CONTAINER);
    EXPECT_EQ(Bytes(rec(i).data, rec(i).data + 5), Bytes({0xC7, 0x00, 0x81, 0x01, 0x05}));
}

TEST_F(RspTest, MultiContainerAnswers) {
    // The private UNI MAC table page: 6 + 16 x n bytes from its container.
    std::uint8_t i = take(0xC7, 0x0103, OAM_OP_GET_REQ, OAM_OUI_PRIVATE, 1);
    // n is read from the container's fifth and sixth bytes (0x0002), so 6 + 16 × 2 = 38 bytes are
    // copied, and the 10 extra bytes after the entries are not.
    Bytes tlvs = {0x36, 0x00, 0x01, 0x01, 0x01, 0xC7, 0x01, 0x03, 0x22, 0x00, 0x02};
    tlvs.resize(tlvs.size() + 32 + 10, 0xAB);  // two entries, then more bytes
    process(OAM_OUI_PRIVATE, OAM_OP_GET_RSP, tlvs);
    EXPECT_EQ(rec(i).state(), ONU_RSP_OK);
    EXPECT_EQ(rec(i).length, OAM_ANSWER_ONE_CONTAINER);
    EXPECT_EQ(rec(i).data[6 + 31], 0xAB);
    EXPECT_EQ(rec(i).data[6 + 32], 0);  // nothing past the entries
    qelOnuOamRecardFree(i);

    // Teknovus firmware revision: every byte from the first container on.
    i = take(0x07, 0x0080, OAM_OP_GET_REQ, OAM_OUI_TK, 0);
    // The first TLV is already the container, so all 11 bytes are kept.
    process(OAM_OUI_TK, OAM_OP_GET_RSP,
            {0x07, 0x00, 0x80, 0x02, 0x02, 0x00, 0x07, 0x00, 0x80, 0x01, 0x10});
    EXPECT_EQ(rec(i).state(), ONU_RSP_OK);
    EXPECT_EQ(rec(i).length, 11);
    EXPECT_EQ(rec(i).data[10], 0x10);
}

TEST_F(RspTest, DbaAnswersAndShortFrames) {
    testing::internal::CaptureStdout();
    // Codes 0 and 2 print an invalid-code line; codes 1 and 3 print nothing.
    for (std::uint8_t code : {0, 1, 2, 3}) process(OAM_OUI_CTC, OAM_OP_DBA, {code, 1, 0, 0});
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "OAM_PDU_CTC_DBA: invalid dba code 0\nOAM_PDU_CTC_DBA: invalid dba code 2\n");

    std::uint8_t f[10] = {};
    const auto before = oam_rx_drop_count(OamDrop::Short);
    // A 10-byte frame is shorter than the 22-byte head. The CTC processor logs it, the other two
    // processors log nothing, and each of the three calls, including the null frame of length 0,
    // adds one to the Short counter.
    cs_ctc_oam_process(1, 1, 5, f, sizeof f);
    EXPECT_TRUE(log.has("(cs_ctc_oam_process) solt-1 olt-6 llid-5 get OAM packet length-10 error..."));
    log.clear();
    cs_qel_oam_process(0, 1, 5, f, sizeof f);
    cs_tk_oam_process(0, 1, 5, nullptr, 0);
    EXPECT_FALSE(log.has("error"));
    EXPECT_EQ(oam_rx_drop_count(OamDrop::Short), before + 3);
}

TEST_F(RspTest, TimeOutPassesByDialect) {
    const std::uint8_t ctc = take(0xC7, 0x0003, OAM_OP_GET_REQ, OAM_OUI_CTC, 0, 1);
    const std::uint8_t qel = take(0xC7, 0x0101, OAM_OP_GET_REQ, OAM_OUI_PRIVATE, 0, 2);
    const std::uint8_t tk = take(0x07, 0x0080, OAM_OP_GET_REQ, OAM_OUI_TK, 0, 3);
    // The tick returns true while any record is still waiting after the pass.
    EXPECT_TRUE(qelOnuOamTimeoutTick());  // still waiting: the thread ticks on
    EXPECT_EQ(rec(qel).state(), OAM_REC_WAIT);
    // The private and TK records time out on the second tick; the CTC record outlasts ticks 3 to
    // 5.
    qelOnuOamTimeoutTick();
    EXPECT_EQ(rec(qel).state(), ONU_RSP_TIMEOUT);
    EXPECT_EQ(rec(tk).state(), ONU_RSP_TIMEOUT);
    EXPECT_TRUE(log.has(" device-0 pon-1 llid-2 OAM response timeout...c7-0101 \r\n"));
    for (int n = 3; n <= 5; ++n) {
        qelOnuOamTimeoutTick();
        EXPECT_EQ(rec(ctc).state(), OAM_REC_WAIT) << n;
    }
    // On the sixth tick the CTC record times out, which leaves nothing waiting, so the tick
    // returns false.
    EXPECT_FALSE(qelOnuOamTimeoutTick());  // none left waiting: the thread blocks
    EXPECT_EQ(rec(ctc).state(), ONU_RSP_TIMEOUT);
    // The record's age is reset to 0 when it times out.
    EXPECT_EQ(rec(ctc).age(), 0);
    // The waiter sees the verdict at once; a late answer changes nothing.
    EXPECT_EQ(qelOnuOamRecardWait(ctc), ONU_RSP_TIMEOUT);
    // Once timed out, the record is no longer waiting, so the late answer cannot move it back to a
    // success state.
    process(OAM_OUI_CTC, OAM_OP_GET_RSP, {0xC7, 0x00, 0x03, 0x01, 0x05}, 1);
    EXPECT_EQ(rec(ctc).state(), ONU_RSP_TIMEOUT);
}

TEST_F(RspTest, CompareFindsTheFirstWaitingRecordOnAllKeys) {
    const std::uint8_t i = take(0xC7, 0x0021, OAM_OP_SET_REQ, OAM_OUI_CTC, 3);
    OamRecordKey k;
    k.opcode = OAM_OP_SET_REQ;
    std::memcpy(k.oui, OAM_OUI_BYTES[OAM_OUI_CTC], 3);
    k.branch = 0xC7;
    k.leaf = 0x0021;
    k.instance = 3;
    std::uint8_t found = 0xEE;
    // An exact match returns 0 and writes the record's index to found.
    EXPECT_EQ(qelOnuOamRecardCompare(0, 1, 7, k, &found), 0);
    EXPECT_EQ(found, i);
    // Any difference in the first three arguments gives 1, as does any single changed key field
    // below.
    EXPECT_EQ(qelOnuOamRecardCompare(0, 1, 8, k, &found), 1);
    EXPECT_EQ(qelOnuOamRecardCompare(0, 2, 7, k, &found), 1);
    EXPECT_EQ(qelOnuOamRecardCompare(1, 1, 7, k, &found), 1);
    // The unary + turns each capture-free lambda into a plain function pointer, so the braced list
    // has a single element type.
    for (auto change : {+[](OamRecordKey& x) { x.instance = 4; },
                        +[](OamRecordKey& x) { x.leaf = 0x22; },
                        +[](OamRecordKey& x) { x.branch = 0x07; },
                        +[](OamRecordKey& x) { x.opcode = 1; },
                        +[](OamRecordKey& x) { x.oui[0] = 0; }}) {
        OamRecordKey other = k;
        change(other);
        EXPECT_EQ(qelOnuOamRecardCompare(0, 1, 7, other, &found), 1);
    }
    qelOnuOamRecardFree(i);
    // Once freed, the record no longer matches even the exact key.
    EXPECT_EQ(qelOnuOamRecardCompare(0, 1, 7, k, &found), 1);
}

}  // namespace

namespace {

// Frames cut and scrambled at random from well-formed answers of the three
// dialects, against waiting records: nothing is read outside the frame
// (AddressSanitizer watches), and a record only ever ends in a valid state.
TEST_F(RspTest, ScrambledAnswersAreReadWithinTheirBytes) {
    const Bytes seeds[] = {
        {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x02, 0xC7, 0x00, 0x81, 0x02, 0x01, 0x02},
        {0x36, 0x00, 0x01, 0x01, 0xFF, 0x09, 0x00, 0x05, 0x80, 0xC7, 0x00, 0x12, 0x86},
        {0x06, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x07, 0x00, 0x80, 0x02, 0x02, 0x00},
        {0x06, 0x00, 0x03, 0x02, 0x00, 0x01, 0x09, 0x00, 0x8C, 0x87},
        {0xC7, 0x01, 0x03, 0x22, 0x00, 0x05, 0x00, 0x11, 0x22},
        {0x01, 0x01},
    };
    const std::uint8_t opcodes[] = {OAM_OP_GET_RSP, OAM_OP_SET_RSP, OAM_OP_DBA, OAM_OP_AUTH};
    // A fixed seed keeps the 20000 cases the same on every run.
    std::uint32_t seed = 2024;
    // The comma expression advances the linear congruential state, then yields its upper bits.
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    testing::internal::CaptureStdout();  // the DBA lines
    for (int n = 0; n < 20000; ++n) {
        const std::uint8_t i = take(rnd() & 1 ? 0xC7 : 0x07, 0x0081,
                                    rnd() & 1 ? OAM_OP_GET_REQ : OAM_OP_SET_REQ,
                                    OamOuiType(rnd() % 3), std::uint8_t(rnd() % 3));
        Bytes f(22, 0);
        f[17] = 0xFE;
        // The frame's OUI is drawn apart from the record's, so many frames come from a dialect
        // other than the one the record waits for.
        const OamOuiType oui = OamOuiType(rnd() % 3);
        std::memcpy(&f[18], OAM_OUI_BYTES[oui], 3);
        f[21] = opcodes[rnd() % 4];
        Bytes body = seeds[rnd() % std::size(seeds)];
        // Up to three random bytes are overwritten in the chosen seed.
        for (unsigned k = rnd() % 4; k > 0; --k) body[rnd() % body.size()] = std::uint8_t(rnd());
        // The new length runs from 0 to two past the seed; growing pads with zero bytes.
        body.resize(rnd() % (body.size() + 3));
        f.insert(f.end(), body.begin(), body.end());
        auto fn = oui == OAM_OUI_CTC ? cs_ctc_oam_process
                : oui == OAM_OUI_PRIVATE ? cs_qel_oam_process : cs_tk_oam_process;
        Bytes exact(f);  // exactly as long as the frame: any over-read is caught
        fn(0, 1, 7, exact.data(), std::uint32_t(exact.size()));
        // Whatever the frame, the record may only stay waiting or end in one of three answer
        // states.
        const std::uint8_t st = rec(i).state();
        ASSERT_TRUE(st == OAM_REC_WAIT || st == ONU_RSP_OK || st == ONU_RSP_BAD_VALUE ||
                    st == ONU_RSP_ERROR)
            << int(st);
        qelOnuOamRecardFree(i);
    }
    // The captured DBA lines are discarded.
    testing::internal::GetCapturedStdout();
}

}  // namespace

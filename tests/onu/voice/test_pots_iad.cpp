// POTS ports and the IAD against olt-sim's ONU, and the voice gate every
// voice operation passes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "voice_fixture.h"

namespace {

// The fixture adds nothing to VoiceTest; the suite runs once, over the Unix link only, and
// link_name names each instance.
class PotsIadTest : public VoiceTest {};
INSTANTIATE_TEST_SUITE_P(Unix, PotsIadTest, testing::Values(LinkKind::Unix), link_name);

// The name builds the expected "onu(1-1-1) (name) " log prefix and labels each failed expectation;
// the call returns the operation's response code.
struct Op {
    const char* name;
    std::function<std::uint8_t()> call;
};

// Every voice operation, with arguments it accepts.
std::vector<Op> every_voice_op() {
    // The buffers are static so the lambdas, which capture nothing, can still point into them.
    // Their contents are never checked, so different getters can share them.
    static std::uint8_t b[8], mac[6];
    static std::uint16_t w[8];
    static std::uint32_t d[8];
    static char t[4][80];
    return {
        {"qelOnuVoipPotsAdminSet", [] { return qelOnuVoipPotsAdminSet(0, 0, 0, 0, 1); }},
        {"qelOnuVoipPotsAdminGet", [] { return qelOnuVoipPotsAdminGet(0, 0, 0, 0, b); }},
        {"qelOnuPotsState", [] { return qelOnuPotsState(0, 0, 0, 0, b, b + 1, b + 2); }},
        {"qelOnuFaxModemModeSet", [] { return qelOnuFaxModemModeSet(0, 0, 0, 1, 0); }},
        {"qelOnuFaxModemModeGet", [] { return qelOnuFaxModemModeGet(0, 0, 0, b, b + 1); }},
        {"qelOnuVoipIadOpSet", [] { return qelOnuVoipIadOpSet(0, 0, 0, 0); }},
        {"qelOnuVoipIadOpGet", [] { return qelOnuVoipIadOpGet(0, 0, 0, b); }},
        {"qelOnuIadInfoGet", [] { return qelOnuIadInfoGet(0, 0, 0, mac, b, t[0], t[1], b + 1); }},
        {"qelOnuVoipPotsH248UserTidSet",
         [] { return qelOnuVoipPotsH248UserTidSet(0, 0, 0, 0, "tid"); }},
        {"qelOnuVoipPotsH248UserTidGet", [] { return qelOnuVoipPotsH248UserTidGet(0, 0, 0, 0, t[0]); }},
        {"qelOnuVoipPotsSipUserConfigSet",
         [] { return qelOnuVoipPotsSipUserConfigSet(0, 0, 0, 0, "1", "u", "p"); }},
        {"qelOnuVoipPotsSipUserConfigGet",
         [] { return qelOnuVoipPotsSipUserConfigGet(0, 0, 0, 0, t[0], t[1], t[2]); }},
        {"qelOnuVoipModeSet", [] { return qelOnuVoipModeSet(0, 0, 0, 1); }},
        {"qelOnuVoipModeGet", [] { return qelOnuVoipModeGet(0, 0, 0, b); }},
        {"qelOnuVoipPppoeSet", [] { return qelOnuVoipPppoeSet(0, 0, 0, 0, "u", "p"); }},
        {"qelOnuVoipPppoeGet", [] { return qelOnuVoipPppoeGet(0, 0, 0, b, t[0], t[1]); }},
        {"qelOnuVoipStaticIpSet", [] { return qelOnuVoipStaticIpSet(0, 0, 0, 1, 2, 3); }},
        {"qelOnuVoipStaticIpGet", [] { return qelOnuVoipStaticIpGet(0, 0, 0, d, d + 1, d + 2); }},
        {"qelOnuVoiceTagSet", [] { return qelOnuVoiceTagSet(0, 0, 0, 1, 2, 3, 4); }},
        {"qelOnuVoiceTagGet", [] { return qelOnuVoiceTagGet(0, 0, 0, b, w, w + 1, b + 1); }},
        {"qelOnuVoipH248RtpTipSet", [] { return qelOnuVoipH248RtpTipSet(0, 0, 0, 1, "p", 1, 0, 4); }},
        {"qelOnuVoipH248RtpTipGet",
         [] { return qelOnuVoipH248RtpTipGet(0, 0, 0, b, t[0], d, b + 1, b + 2); }},
        {"qelOnuVoipH248RtpTipInfoGet", [] { return qelOnuVoipH248RtpTipInfoGet(0, 0, 0, b, t[0]); }},
        {"qelOnuVoipH248HearbeatSet", [] { return qelOnuVoipH248HearbeatSet(0, 0, 0, 1, 2, 3); }},
        {"qelOnuVoipH248HearbeatGet", [] { return qelOnuVoipH248HearbeatGet(0, 0, 0, b, w, b + 1); }},
        {"qelOnuVoipH248ParameterSet",
         [] { return qelOnuVoipH248ParameterSet(0, 0, 0, 1, 2, 3, 0, "mid", 4, 5); }},
        {"qelOnuVoipH248ParameterGet",
         [] {
             // Ports and cycle go to w, w+1 and w+2, addresses to d and d+1, and the mode and
             // active flag to b and b+1, all within the eight-element arrays.
             return qelOnuVoipH248ParameterGet(0, 0, 0, w, d, w + 1, b, t[0], d + 1, w + 2, b + 1);
         }},
        {"qelOnuVoipSipHeartbeatSet", [] { return qelOnuVoipSipHeartbeatSet(0, 0, 0, 0, 1, 2); }},
        {"qelOnuVoipSipHeartbeatGet", [] { return qelOnuVoipSipHeartbeatGet(0, 0, 0, b, w, w + 1); }},
        {"qelOnuVoipSipParameterSet", [] { return qelOnuVoipSipParameterSet(0, 0, 0, 1, 2, 1); }},
        {"qelOnuVoipSipParameterGet",
         [] {
             // The getter takes 13 outputs, so w reaches w+5 and d reaches d+6, still inside the
             // arrays.
             return qelOnuVoipSipParameterGet(0, 0, 0, w, d, w + 1, d + 1, w + 2, d + 2, w + 3,
                                              d + 3, d + 4, w + 4, d + 5, w + 5, d + 6);
         }},
    };
}

// Offline 1 without a line, not CTC 7, no POTS 7 with the voice line; each
// operation sends nothing then, and every one passes once the ONU has POTS.
TEST_P(PotsIadTest, EveryVoiceOperationPassesTheVoiceGateLast) {
    put_online(CTC_VER_21);
    OnuCfgEntry& e = onuCfg[0][0];
    // The full status from put_online is restored after the loop, so the final pass sees the ONU
    // as it was put online.
    const std::uint32_t full = e.linkStatus;
    for (const Op& op : every_voice_op()) {
        const std::string who = std::string("onu(1-1-1) (") + op.name + ") ";
        // With only the two POTS bits cleared, the ONU is still online and CTC, so the POTS check
        // is the one that refuses it.
        e.linkStatus = full & ~(3u << ONU_LS_POTS_SHIFT);
        log.clear();
        EXPECT_EQ(op.call(), ONU_RSP_NOT_SUPPORT) << op.name;
        EXPECT_TRUE(log.has(who + "doesn't have VOIP ...\r\n")) << op.name;
        // CTC is cleared as well as POTS, and the log names CTC and never VOIP. This shows that
        // the CTC check runs before the POTS check.
        e.linkStatus = full & ~ONU_LS_CTC_MASK & ~(3u << ONU_LS_POTS_SHIFT);
        log.clear();
        EXPECT_EQ(op.call(), ONU_RSP_NOT_SUPPORT) << op.name;
        EXPECT_TRUE(log.has(who + "is not support CTC ...\r\n")) << op.name;
        EXPECT_FALSE(log.has("VOIP")) << op.name;
        // The online byte is cleared while POTS stays set, and the answer is OFFLINE with no
        // "onu(" line at all. The online check therefore comes first and logs nothing.
        e.linkStatus = full & ~(0xFFu << ONU_LS_ONLINE_SHIFT) & ~ONU_LS_CTC_MASK;
        log.clear();
        EXPECT_EQ(op.call(), ONU_RSP_OFFLINE) << op.name;
        EXPECT_FALSE(log.has("onu(")) << op.name;
    }
    // Every refusal above, three per operation, was decided locally without a single request
    // reaching the ONU.
    EXPECT_EQ(requests(), 0u);
    e.linkStatus = full;
    // With the full status back, each operation returns OK. This also shows that the arguments in
    // every_voice_op pass every validator.
    for (const Op& op : every_voice_op()) EXPECT_EQ(op.call(), ONU_RSP_OK) << op.name;
}

TEST_P(PotsIadTest, PotsAdminCarriesThePotsInstanceAndKeepsEachPort) {
    put_online(CTC_VER_21);
    // The port argument counts from zero, so port 1 is the ONU's second POTS; the frame carries
    // kPots2Inst21, and olt-sim stores the value under instance 2.
    ASSERT_EQ(qelOnuVoipPotsAdminSet(0, 0, 0, 1, 1), ONU_RSP_OK);
    // Width 1 and four zero bytes counted: 39 bytes.
    EXPECT_EQ(last_frame(), cat(cat(request_head(OAM_OP_SET_REQ), kPots2Inst21),
                                {0xC7, 0x00, 0x14, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(onu_var(0xC7, 0x0014, 2), "ok 01");
    std::uint8_t admin = 0xEE;
    // 0xEE is a sentinel, so a getter that leaves its output untouched fails the check.
    ASSERT_EQ(qelOnuVoipPotsAdminGet(0, 0, 0, 1, &admin), ONU_RSP_OK);
    EXPECT_EQ(admin, 1);
    // Port 0 was never set and reads 0.
    ASSERT_EQ(qelOnuVoipPotsAdminGet(0, 0, 0, 0, &admin), ONU_RSP_OK);
    EXPECT_EQ(admin, 0);
    // After the successful set, the cached flags are exactly 0x10000000. The refused set further
    // down must leave them so.
    EXPECT_EQ(voice().flags, 0x10000000u);

    // Port 2 and admin 2: refused, nothing sent; the getter refuses port 2.
    const std::uint64_t before = requests();
    log.clear();
    // Port 2 is past the two POTS ports and admin 2 is past the on/off range. The getter likewise
    // refuses port 2 and a null output. Only the setter's input line is checked.
    EXPECT_EQ(qelOnuVoipPotsAdminSet(0, 0, 0, 2, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipPotsAdminSet(0, 0, 0, 0, 2), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipPotsAdminGet(0, 0, 0, 2, &admin), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipPotsAdminGet(0, 0, 0, 0, nullptr), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuVoipPotsAdminSet input parameter error..\r\n"));
    EXPECT_EQ(requests(), before);

    // Refused by the ONU: 2, the cache as it was.
    ASSERT_EQ(fault("0xC7 0x0014 ind 0x86"), "ok");
    // The ONU's indication 0x86 comes back as BAD_VALUE, and the unchanged flags show that a set
    // the ONU refuses does not touch the cache.
    EXPECT_EQ(qelOnuVoipPotsAdminSet(0, 0, 0, 0, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(voice().flags, 0x10000000u);
    // The fault is switched off so the later sets are answered normally.
    ASSERT_EQ(fault("0xC7 0x0014 off"), "ok");

    // The getter still needs the LLID.
    llidCfg[0][kLlid].state &= ~LLID_ONLINE;
    log.clear();
    EXPECT_EQ(qelOnuVoipPotsAdminGet(0, 0, 0, 1, &admin), ONU_RSP_OFFLINE);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuVoipPotsAdminGet) llid-1 is not exist ...\r\n"));
    llidCfg[0][kLlid].state |= LLID_ONLINE;

    // CTC 2.0: the five-byte instance, 36 bytes; port 1 of the ONU goes out
    // whatever its POTS count.
    ASSERT_EQ(cmd("onu del 0 1"), "ok");
    put_online(CTC_VER_20);
    // Under CTC 2.0, port 0 goes out as kPots1Inst20. The frame is 36 bytes against 39 under 2.1
    // (22 head + 9 container), which leaves 5 bytes for this instance and 8 for the 2.1 one.
    ASSERT_EQ(qelOnuVoipPotsAdminSet(0, 0, 0, 0, 0), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(cat(request_head(OAM_OP_SET_REQ), kPots1Inst20),
                                {0xC7, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // The ONU's POTS count field is forced to 1. Port index 1 is still sent and answered OK, so
    // this path does not check the index against the reported count.
    onuCfg[0][0].linkStatus =
        (onuCfg[0][0].linkStatus & ~(3u << ONU_LS_POTS_SHIFT)) | 1u << ONU_LS_POTS_SHIFT;
    EXPECT_EQ(qelOnuVoipPotsAdminSet(0, 0, 0, 1, 1), ONU_RSP_OK);
}

TEST_P(PotsIadTest, FaxIadOperationAndPotsStatusFrames) {
    put_online(CTC_VER_30);
    link_up();
    // a, b and c are reused as outputs by several cases and later reads, so each check depends on
    // the call just before it.
    std::uint8_t a = 0, b = 0, c = 0;
    // Sets (fax 1 0, IAD reset) and gets: the container after the head.
    struct Case {
        const char* what;
        std::function<std::uint8_t()> call;
        Bytes after_head;
    };
    const Case cases[] = {
        {"fax set", [] { return qelOnuFaxModemModeSet(0, 0, 0, 1, 0); },
         {0xC7, 0x00, 0x69, 0x02, 0x01, 0x00}},
        {"fax get", [&] { return qelOnuFaxModemModeGet(0, 0, 0, &a, &b); },
         {0xC7, 0x00, 0x69, 0x00}},
        {"IAD reset", [] { return qelOnuVoipIadOpSet(0, 0, 0, 2); },
         {0xC9, 0x00, 0x6C, 0x04, 0x00, 0x00, 0x00, 0x02}},
        {"IAD status", [&] { return qelOnuVoipIadOpGet(0, 0, 0, &a); }, {0xC7, 0x00, 0x6A, 0x00}},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(k.call(), ONU_RSP_OK) << k.what;
        // A tail of exactly 4 bytes is a bare get container (branch, leaf, width 0), so it takes a
        // GET head; longer tails carry a value and take a SET head. For example, the fax set's
        // 6-byte tail gets OAM_OP_SET_REQ.
        const Bytes head = request_head(k.after_head.size() == 4 ? OAM_OP_GET_REQ : OAM_OP_SET_REQ);
        EXPECT_EQ(last_frame(), cat(head, k.after_head)) << k.what;
    }
    // The last frame is the IAD status get, and 26 bytes minus its 4-byte container gives the
    // 22-byte request head used in the sizes below.
    EXPECT_EQ(last_frame().size(), 26u);
    // The IAD status get filled a after the reset request (operation 2) sent just before it.
    EXPECT_EQ(a, 4);  // the ONU reset its IAD
    // Reading the fax mode back returns the pair just set, 1 and 0.
    ASSERT_EQ(qelOnuFaxModemModeGet(0, 0, 0, &a, &b), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(a, b), std::tuple(1, 0));
    // Fax and IAD operation known; the rest of bits 8-27 still unknown.
    EXPECT_EQ(voice().flags, 0x04FFFB00u);

    // Out of range: 2, nothing sent.
    const std::uint64_t before = requests();
    // Each fax argument above 1, IAD operation 3 and a null fax output are refused before sending,
    // so the request count does not move.
    EXPECT_EQ(qelOnuFaxModemModeSet(0, 0, 0, 2, 0), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuFaxModemModeSet(0, 0, 0, 0, 2), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipIadOpSet(0, 0, 0, 3), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuFaxModemModeGet(0, 0, 0, &a, nullptr), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests(), before);

    // POTS status as the ONU reports it, out-of-range values passed on; the
    // request carries the POTS instance and one zero byte.
    ASSERT_EQ(cmd("onu pots 0 1 2 11 3 5"), "ok");
    ASSERT_EQ(qelOnuPotsState(0, 0, 0, 1, &a, &b, &c), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(a, b, c), std::tuple(11, 3, 5));
    EXPECT_EQ(last_frame(), cat(cat(request_head(OAM_OP_GET_REQ), kPots2Inst21),
                                {0xC7, 0x00, 0x6B, 0x00}));
    // Port 0 was never given a status and reads all zeros.
    ASSERT_EQ(qelOnuPotsState(0, 0, 0, 0, &a, &b, &c), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(a, b, c), std::tuple(0, 0, 0));
    // Refused by the ONU: 5 with the get's line, outputs untouched.
    ASSERT_EQ(fault("0xC7 0x006B ind 0x87"), "ok");
    log.clear();
    EXPECT_EQ(qelOnuPotsState(0, 0, 0, 1, &a, &b, &c), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuPotsState) Get parameter error-0x87...\r\n"));
    // The refused read leaves a at 0 from the previous port-0 read.
    EXPECT_EQ(a, 0);
}

TEST_P(PotsIadTest, IadInformationTextsLoseTheirZeroBytes) {
    put_online(CTC_VER_21);
    // MAC 00:11:00:22:00:33, protocol 9, version "ab\0cd", a 32-byte time,
    // 2 users.
    const std::string time(32, 't');
    // The value is 6 MAC bytes, protocol 09, and "ab\0cd" plus 27 zero bytes (54 hex zeros) making
    // a 32-byte version field. The 32-byte time and a user count of 02 follow.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0061 001100220033" "09" "6162006364" + std::string(54, '0') +
                  hex(time, 32) + "02"),
              "ok");
    std::uint8_t mac[6], protocol = 0, users = 0;
    char version[ONU_IAD_TEXT_MAX + 1], when[ONU_IAD_TEXT_MAX + 1];
    // Filling with 'x' makes the terminator visible. The time fills all 32 characters, so
    // when[32], the last slot of ONU_IAD_TEXT_MAX + 1, must be the zero the getter wrote.
    std::memset(when, 'x', sizeof when);
    ASSERT_EQ(qelOnuIadInfoGet(0, 0, 0, mac, &protocol, version, when, &users), ONU_RSP_OK);
    EXPECT_EQ(Bytes(mac, mac + 6), Bytes({0x00, 0x11, 0x00, 0x22, 0x00, 0x33}));
    EXPECT_EQ(protocol, 9);
    // The zero byte inside the version is dropped rather than ending the text, so "ab\0cd" reads
    // as "abcd", not "ab".
    EXPECT_STREQ(version, "abcd");
    EXPECT_EQ(std::string(when, sizeof when - 1), time);
    EXPECT_EQ(when[32], '\0');
    EXPECT_EQ(users, 2);
    EXPECT_EQ(last_frame(), cat(request_head(OAM_OP_GET_REQ), {0xC7, 0x00, 0x61, 0x00}));

    // As a test gives it in words; a missing output gives 2.
    ASSERT_EQ(cmd("onu iad 0 1 00:0a:5e:00:00:01 1 V2.1 - 4"), "ok");
    ASSERT_EQ(qelOnuIadInfoGet(0, 0, 0, mac, &protocol, version, when, &users), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(std::string(version), std::string(when), protocol, users),
              std::tuple(std::string("V2.1"), std::string(), std::uint8_t(1), std::uint8_t(4)));
    EXPECT_EQ(qelOnuIadInfoGet(0, 0, 0, mac, &protocol, version, nullptr, &users),
              ONU_RSP_BAD_VALUE);
    // The commands lack a user count, carry a bad MAC, give 256 for a byte, or give too few status
    // values. rfind at position 0 checks that each answer starts with "error: usage".
    for (const char* bad : {"onu iad 0 1 00:0a:5e:00:00:01 1 V2.1 -", "onu iad 0 1 x 1 a b 1",
                            "onu pots 0 1 1 256 0 0", "onu pots 0 1 1 0 0"})
        EXPECT_EQ(cmd(bad).rfind("error: usage", 0), 0u) << bad;
}

}  // namespace

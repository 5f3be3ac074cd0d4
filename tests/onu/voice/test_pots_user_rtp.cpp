// Per-POTS H.248 user TIDs and SIP accounts, and the H.248 RTP termination
// ids, against olt-sim's ONU; the SIP password never shows in the dump.
#include <gtest/gtest.h>

#include <cstring>

#include "onu/core/oam_frame.h"
#include "voice_fixture.h"

namespace {

// As in the other voice suites, the fixture adds nothing and runs over the Unix link only.
class PotsUserRtpTest : public VoiceTest {};
INSTANTIATE_TEST_SUITE_P(Unix, PotsUserRtpTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(PotsUserRtpTest, UserTidTravelsWholeInBothInstanceForms) {
    const std::string tid(32, 't');
    for (std::uint8_t ver : {CTC_VER_21, CTC_VER_20}) {
        put_online(ver);
        // Port 1 under 2.1 and port 0 under 2.0 match the instance constants used below. The 32
        // bytes are 22 head, then 8 or 5 instance, 4 container, 32 TID and 4 zero bytes.
        ASSERT_EQ(qelOnuVoipPotsH248UserTidSet(0, 0, 0, ver == CTC_VER_21 ? 1 : 0, tid.c_str()),
                  ONU_RSP_OK);
        const Bytes& inst = ver == CTC_VER_21 ? kPots2Inst21 : kPots1Inst20;
        // No terminator, then four zero bytes counted: 70 and 67 bytes.
        EXPECT_EQ(last_frame(), cat(cat(cat(request_head(OAM_OP_SET_REQ), inst),
                                        {0xC7, 0x00, 0x64, 0x20}),
                                    cat(bytes(tid, 32), Bytes(4, 0))));
        // Deleting the ONU lets the next pass bring it online under the other version.
        ASSERT_EQ(cmd("onu del 0 1"), "ok");
    }
    put_online(CTC_VER_30);
    ASSERT_EQ(qelOnuVoipPotsH248UserTidSet(0, 0, 0, 1, tid.c_str()), ONU_RSP_OK);
    // The cache keeps the whole 32-character TID for port 1.
    EXPECT_EQ(std::string(voice().h248Tid[1]), tid);
    char out[ONU_TID_MAX + 1];
    ASSERT_EQ(qelOnuVoipPotsH248UserTidGet(0, 0, 0, 1, out), ONU_RSP_OK);
    EXPECT_EQ(std::string(out), tid);
    // The getter asks the ONU with the same instance rather than answering from the cache.
    EXPECT_EQ(last_frame(), cat(cat(request_head(OAM_OP_GET_REQ), kPots2Inst21), {0xC7, 0x00, 0x64, 0x00}));
    // An empty TID is 32 zero bytes; an answered one loses its zero bytes.
    ASSERT_EQ(qelOnuVoipPotsH248UserTidSet(0, 0, 0, 0, ""), ONU_RSP_OK);
    // Port 0 is the ONU's instance 1, and an empty TID is stored there as 64 hex zeros, i.e. 32
    // zero bytes.
    EXPECT_EQ(onu_var(0xC7, 0x0064, 1), "ok " + std::string(64, '0'));
    // The value is "ab\0cd" followed by 27 zero bytes (54 hex zeros), filling the 32-byte field.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0064 1 6162006364" + std::string(54, '0')), "ok");
    ASSERT_EQ(qelOnuVoipPotsH248UserTidGet(0, 0, 0, 0, out), ONU_RSP_OK);
    EXPECT_STREQ(out, "abcd");
    // Shorter than the TID's 32 bytes: the read fails.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0064 1 6162006364"), "ok");
    // A 5-byte answer is shorter than the field and gives ERROR, and out keeps the text from the
    // last good read.
    EXPECT_EQ(qelOnuVoipPotsH248UserTidGet(0, 0, 0, 0, out), ONU_RSP_ERROR);
    EXPECT_STREQ(out, "abcd");

    const std::uint64_t before = requests();
    const std::string tid33(33, 't');
    // Refused in turn: 33 characters, a space, either quote, '#', a carriage return and null. Port
    // 2 and a null output are refused too. Nothing is sent and the cached TID stays.
    for (const char* bad : {tid33.c_str(), "a b", "a\"b", "a'b", "a#b", "a\rb",
                            static_cast<const char*>(nullptr)})
        EXPECT_EQ(qelOnuVoipPotsH248UserTidSet(0, 0, 0, 0, bad), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipPotsH248UserTidSet(0, 0, 0, 2, "t"), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipPotsH248UserTidGet(0, 0, 0, 0, nullptr), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(std::string(voice().h248Tid[1]), tid);
}

TEST_P(PotsUserRtpTest, SipAccountTravelsWholeAndItsPasswordIsMasked) {
    const std::string account(16, '1'), user(32, 'u'), password(16, 'p');
    for (std::uint8_t ver : {CTC_VER_21, CTC_VER_20}) {
        put_online(ver);
        ASSERT_EQ(qelOnuVoipPotsSipUserConfigSet(0, 0, 0, 0, account.c_str(), user.c_str(),
                                                 password.c_str()),
                  ONU_RSP_OK);
        // The sizes are 22 head, 8 or 5 instance, 4 container, 64 value (16 account + 32 user + 16
        // password) and 4 zero bytes.
        EXPECT_EQ(last_frame().size(), ver == CTC_VER_21 ? 102u : 99u);
        ASSERT_EQ(cmd("onu del 0 1"), "ok");
    }
    put_online(CTC_VER_21);
    // The OAM dump is switched on only while stdout is captured. The flush makes sure buffered
    // dump text is captured before it is read.
    qelDebugOam(1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(qelOnuVoipPotsSipUserConfigSet(0, 0, 0, 1, account.c_str(), user.c_str(),
                                             password.c_str()),
              ONU_RSP_OK);
    char acc[ONU_SIP_ACCOUNT_MAX + 1], name[ONU_SIP_USER_MAX + 1], pwd[ONU_SIP_ACCOUNT_MAX + 1];
    ASSERT_EQ(qelOnuVoipPotsSipUserConfigGet(0, 0, 0, 1, acc, name, pwd), ONU_RSP_OK);
    std::fflush(stdout);
    const std::string dump = testing::internal::GetCapturedStdout();
    qelDebugOam(0);
    const auto frames = received(0, kLlid);
    ASSERT_GE(frames.size(), 2u);
    // end()[-2] is the second-to-last frame, the set, because the get came last.
    EXPECT_EQ(frames.end()[-2],
              cat(cat(cat(request_head(OAM_OP_SET_REQ), kPots2Inst21), {0xC7, 0x00, 0x68, 0x40}),
                  cat(cat(cat(bytes(account, 16), bytes(user, 32)), bytes(password, 16)),
                      Bytes(4, 0))));
    // 'p' is 70: only masks where the password was, in the set and the answer.
    EXPECT_EQ(dump.find("70 "), std::string::npos) << dump;
    std::size_t masks = 0;
    for (auto at = dump.find("** "); at != std::string::npos; at = dump.find("** ", at + 1)) ++masks;
    // The 32 masks are the 16 password bytes of the set plus the 16 in the ONU's answer.
    EXPECT_EQ(masks, 32u);
    EXPECT_EQ(std::tuple(std::string(acc), std::string(name), std::string(pwd)),
              std::tuple(account, user, password));
    // Masking affects only the dump: the cache and the getter keep the password in full, yet the
    // log never holds it.
    const OnuSipUser& u = voice().sipUser[1];
    EXPECT_EQ(std::tuple(std::string(u.account), std::string(u.name), std::string(u.password)),
              std::tuple(account, user, password));
    EXPECT_FALSE(log.has(password));

    const std::uint64_t before = requests();
    const std::string long17(17, 'x'), long33(33, 'x');
    // Each tuple breaks one limit: a 17-character account, a 33-character user, a 17-character
    // password, a space in the user, and a null password.
    for (const auto& [a, n, p] : {std::tuple(long17.c_str(), "u", "p"), std::tuple("1", long33.c_str(), "p"),
                                  std::tuple("1", "u", long17.c_str()), std::tuple("1", "u u", "p"),
                                  std::tuple("1", "u", static_cast<const char*>(nullptr))})
        EXPECT_EQ(qelOnuVoipPotsSipUserConfigSet(0, 0, 0, 0, a, n, p), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests(), before);
}

TEST_P(PotsUserRtpTest, RtpTidsAreSentCachedAndReported) {
    put_online(CTC_VER_30);
    link_up();
    std::uint8_t count = 0, mode = 0, len = 0;
    std::uint32_t begin = 0;
    char prefix[ONU_RTP_PREFIX_MAX + 1];
    // Before a set: mode 3, as the link-up left it.
    ASSERT_EQ(qelOnuVoipH248RtpTipGet(0, 0, 0, &count, prefix, &begin, &mode, &len), ONU_RSP_OK);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(requests(), 0u);

    const std::string pre(16, 'r');
    ASSERT_EQ(qelOnuVoipH248RtpTipSet(0, 0, 0, 8, pre.c_str(), 0xFFFFFFFF, 1, 4), ONU_RSP_OK);
    const Bytes frame = last_frame();
    // 53 bytes are 22 head, 4 container and a 27-byte value. The value is count, 16-byte prefix,
    // four zero bytes, begin 0xFFFFFFFF, then mode and length.
    ASSERT_EQ(frame.size(), 53u);
    EXPECT_EQ(value_of(frame), cat(cat(Bytes{8}, bytes(pre, 16)),
                                   {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 4}));
    // The set updated the cache, so the getter returns exactly what was sent, including the
    // largest begin value.
    ASSERT_EQ(qelOnuVoipH248RtpTipGet(0, 0, 0, &count, prefix, &begin, &mode, &len), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(count, std::string(prefix), begin, mode, len),
              std::tuple(std::uint8_t(8), pre, 0xFFFFFFFFu, std::uint8_t(1), std::uint8_t(4)));

    // Mode 2, a 17-character prefix: 2, nothing sent.
    const std::string pre17(17, 'r');
    EXPECT_EQ(qelOnuVoipH248RtpTipSet(0, 0, 0, 8, "r", 0, 2, 4), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipH248RtpTipSet(0, 0, 0, 8, pre17.c_str(), 0, 0, 4), ONU_RSP_BAD_VALUE);
    // The only request so far is the one set, so both refusals stayed local.
    EXPECT_EQ(requests(), 1u);

    // The information: number and the first name without its zero bytes.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0066 05" + hex(std::string("ab\0cd", 5), 32)), "ok");
    char name[ONU_RTP_NAME_MAX + 1];
    ASSERT_EQ(qelOnuVoipH248RtpTipInfoGet(0, 0, 0, &count, name), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(count, std::string(name)), std::tuple(std::uint8_t(5), std::string("abcd")));
    EXPECT_EQ(last_frame(), cat(request_head(OAM_OP_GET_REQ), {0xC7, 0x00, 0x66, 0x00}));

    // The cache getter still needs the LLID.
    llidCfg[0][kLlid].state &= ~LLID_ONLINE;
    log.clear();
    EXPECT_EQ(qelOnuVoipH248RtpTipGet(0, 0, 0, &count, prefix, &begin, &mode, &len),
              ONU_RSP_OFFLINE);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuVoipH248RtpTipGet) llid-1 is not exist ...\r\n"));
}

}  // namespace

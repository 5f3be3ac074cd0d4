// The ONU's own settings against olt-sim's ONU: management address, SNMP
// agent, description, optical diagnosis, holdover and protection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "ctc_fixture.h"

namespace {

// The suite adds nothing to CtcTest; it exists so the tests can be instantiated per link kind,
// here only the Unix link.
class OnuMngTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, OnuMngTest, testing::Values(LinkKind::Unix), link_name);

// Takes `a` by value so calls can nest without temporaries, as in cat(cat(head, tlv), value)
// below.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Renders the first n bytes of text as lowercase hex pairs and pads with "00" past its end, e.g.
// hex("ab", 3) is "616200", to match a fixed-width, zero-padded field as onu_var prints it.
std::string hex(const std::string& text, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        // The cast to unsigned char keeps a byte above 0x7F from sign-extending into "ffffff.."
        // under %02x; b holds two digits and the terminator.
        std::snprintf(b, sizeof b, "%02x", i < text.size() ? (unsigned char)text[i] : 0);
        s += b;
    }
    return s;
}

TEST_P(OnuMngTest, ManagementAddressReachesTheOnuAndBothCachedCopies) {
    put_online(CTC_VER_21);
    // Value layout: ip C0A8010A, mask FFFFFF00, gateway C0A80101, cvlan 0x0064 = 100, svlan 0,
    // priority 5, so 4+4+4+2+2+1 = 17 bytes, the width 0x11 after branch C7 and leaf 0009; 22 head
    // + 4 + 17 = 43 bytes.
    const Bytes value = {0xC0, 0xA8, 0x01, 0x0A, 0xFF, 0xFF, 0xFF, 0x00, 0xC0,
                         0xA8, 0x01, 0x01, 0x00, 0x64, 0x00, 0x00, 0x05};
    ASSERT_EQ(qelOnuMngIpSet(0, 0, 0, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 100, 0, 5), ONU_RSP_OK);
    const Bytes frame = last_frame();
    EXPECT_EQ(frame.size(), 43u);
    EXPECT_EQ(frame, cat(cat(request_head(OAM_OP_SET_REQ), {0xC7, 0x00, 0x09, 0x11}), value));
    const OnuCfgCache& c = *onuCfg[0][0].cache;
    // An accepted set must leave the configured and the current copy equal.
    for (const OnuMngAddr& a : {c.mngCfg, c.mngCur}) {
        EXPECT_EQ(a.ip, 0xC0A8010Au);
        EXPECT_EQ(a.mask, 0xFFFFFF00u);
        EXPECT_EQ(a.gateway, 0xC0A80101u);
        EXPECT_EQ(a.cvlan, 100);
        EXPECT_EQ(a.svlan, 0);
        EXPECT_EQ(a.priority, 5);
    }

    std::uint32_t ip = 0, mask = 0, gw = 0;
    // svlan starts at 1 so that reading 0 shows the getter wrote it.
    std::uint16_t cvlan = 0, svlan = 1;
    std::uint8_t prio = 0;
    ASSERT_EQ(qelOnuMngIpGet(0, 0, 0, &ip, &mask, &gw, &cvlan, &svlan, &prio), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(request_head(OAM_OP_GET_REQ), {0xC7, 0x00, 0x09, 0x00}));
    EXPECT_EQ(std::tuple(ip, mask, gw, cvlan, svlan, prio),
              std::tuple(0xC0A8010Au, 0xFFFFFF00u, 0xC0A80101u, std::uint16_t(100),
                         std::uint16_t(0), std::uint8_t(5)));
    // Only the address asked for.
    ip = 0;
    // Only the address is asked for, so the other outputs may be null.
    ASSERT_EQ(qelOnuMngIpGet(0, 0, 0, &ip, nullptr, nullptr, nullptr, nullptr, nullptr),
              ONU_RSP_OK);
    EXPECT_EQ(ip, 0xC0A8010Au);
    // The reverse is refused: with no ip output the getter returns 2 whatever else is asked for.
    EXPECT_EQ(qelOnuMngIpGet(0, 0, 0, nullptr, &mask, nullptr, nullptr, nullptr, nullptr),
              ONU_RSP_BAD_VALUE);

    // An answer of width 0x10: 5 without a line, outputs untouched.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0009 c0a8010bffffff00c0a8010100640000"), "ok");
    // The stored answer is 16 bytes (32 hex digits), one short of 17, so the getter fails silently
    // and leaves ip at its preset 7.
    log.clear();
    ip = 7;
    EXPECT_EQ(qelOnuMngIpGet(0, 0, 0, &ip, nullptr, nullptr, nullptr, nullptr, nullptr),
              ONU_RSP_ERROR);
    EXPECT_EQ(ip, 7u);
    EXPECT_FALSE(log.has("onu(1-1-1)"));
    // From here the ONU answers this variable with indication 0x86, and the getter logs that code.
    ASSERT_EQ(fault("0xC7 0x0009 ind 0x86"), "ok");
    EXPECT_EQ(qelOnuMngIpGet(0, 0, 0, &ip, nullptr, nullptr, nullptr, nullptr, nullptr),
              ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuMngIpGet) Get parameter error-0x86...\r\n"));

    // A refused set keeps both copies; the clear empties them.
    EXPECT_EQ(qelOnuMngIpSet(0, 0, 0, 1, 2, 3, 4, 5, 6), ONU_RSP_BAD_VALUE);
    // The 0x86 fault is still on for this set, so it is refused and both cached copies keep
    // 192.168.1.10.
    EXPECT_EQ(c.mngCfg.ip, 0xC0A8010Au);
    EXPECT_EQ(c.mngCur.ip, 0xC0A8010Au);
    ASSERT_EQ(fault("0xC7 0x0009 off"), "ok");
    ASSERT_EQ(qelOnuMngIpSet(0, 0, 0, 0, 0, 0, 0, 0, 0), ONU_RSP_OK);
    // An all-zero set stores 17 zero bytes, shown as 34 hex zeros.
    EXPECT_EQ(onu_var(0xC7, 0x0009, 0), "ok " + std::string(34, '0'));
    // The OR is zero only if every one of these fields was cleared.
    EXPECT_EQ(c.mngCfg.ip | c.mngCur.ip | c.mngCfg.priority, 0u);

    // Not a CTC ONU: 7 with its line, nothing sent.
    const std::uint64_t before = requests();
    // Clearing the CTC version bits makes the ONU non-CTC; the gate refuses before any frame goes
    // out, so the request count stays.
    onuCfg[0][0].linkStatus &= ~ONU_LS_CTC_MASK;
    EXPECT_EQ(qelOnuMngIpSet(0, 0, 0, 1, 2, 3, 4, 5, 6), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuMngIpSet) is not support CTC ...\r\n"));
    EXPECT_EQ(requests(), before);
}

TEST_P(OnuMngTest, SnmpParametersPassThroughWithTheirCommunitiesInPlace) {
    put_online(CTC_VER_30);
    // Argument order is write community ("private") then read community ("public").
    ASSERT_EQ(qelOnuMngSnmpSet(0, 0, 0, 2, 0x0A000001, 162, 161, "private", "public"), ONU_RSP_OK);
    const Bytes frame = last_frame();
    // 131 = 22 head + 4 (branch, leaf, width 0x69) + 105 value bytes: version 1, host 4, trap port
    // 2, agent port 2, 32 zero bytes, then two 32-byte communities.
    ASSERT_EQ(frame.size(), 131u);
    // Bytes 22-34 are the branch, leaf, width and the nine fixed value bytes: version 2, host
    // 0A000001, trap 0x00A2 = 162, agent 0x00A1 = 161.
    EXPECT_EQ(Bytes(frame.begin() + 22, frame.begin() + 35),
              Bytes({0xC7, 0x00, 0x0A, 0x69, 0x02, 0x0A, 0x00, 0x00, 0x01, 0x00, 0xA2, 0x00,
                     0xA1}));
    // Value bytes 9-40 zero, then read and write community, zero-padded.
    EXPECT_EQ(onu_var(0xC7, 0x000A, 0), "ok 020a00000100a200a1" + std::string(64, '0') +
                                            hex("public", 32) + hex("private", 32));

    std::uint8_t version = 0;
    std::uint32_t host = 0;
    std::uint16_t trap = 0, agent = 0;
    char wr[ONU_COMMUNITY_BUF], rd[ONU_COMMUNITY_BUF];
    // Filling with 'x' shows that the getter writes a terminator after each community.
    std::memset(wr, 'x', sizeof wr);
    std::memset(rd, 'x', sizeof rd);
    ASSERT_EQ(qelOnuMngSnmpGet(0, 0, 0, &version, &host, &trap, &agent, wr, rd), ONU_RSP_OK);
    // A get is 26 bytes: the head plus branch, leaf and a zero width.
    EXPECT_EQ(last_frame().size(), 26u);
    EXPECT_EQ(std::tuple(version, host, trap, agent),
              std::tuple(std::uint8_t(2), 0x0A000001u, std::uint16_t(162), std::uint16_t(161)));
    EXPECT_STREQ(wr, "private");
    EXPECT_STREQ(rd, "public");

    // 32 characters fill the field unterminated and come back terminated.
    const std::string full(32, 'c');
    // 32 'c' fill the read community field with no room for a terminator; the getter must add it.
    ASSERT_EQ(qelOnuMngSnmpSet(0, 0, 0, 1, 0, 1, 1, "w", full.c_str()), ONU_RSP_OK);
    std::memset(rd, 'x', sizeof rd);
    ASSERT_EQ(qelOnuMngSnmpGet(0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, rd),
              ONU_RSP_OK);
    EXPECT_EQ(std::string(rd), full);

    // What the ONU took is cached, the read community first; a set refused changes nothing.
    const OnuMngSnmp& kept = onuCfg[0][0].cache->mngSnmp;
    // The cached struct holds the last accepted set, here version 1, host 0, ports 1 and 1.
    EXPECT_EQ(std::tuple(kept.version, kept.trapHost, kept.trapPort, kept.agentPort, std::string(kept.readCommunity),
                         std::string(kept.writeCommunity)),
              std::tuple(std::uint8_t(1), 0u, std::uint16_t(1), std::uint16_t(1), full, std::string("w")));

    // Too long, control bytes, DEL or none: 2, nothing sent.
    const std::uint64_t before = requests();
    // 34 characters exceed the 32-byte field, '\n' is a control byte, 0x7F is DEL; each is tried
    // as write and as read community, and each refusal happens before sending.
    for (const char* bad : {"0123456789012345678901234567890123", "a\nb", "a\x7f", static_cast<const char*>(nullptr)}) {
        log.clear();
        EXPECT_EQ(qelOnuMngSnmpSet(0, 0, 0, 2, 0, 1, 1, bad, "public"), ONU_RSP_BAD_VALUE);
        EXPECT_EQ(qelOnuMngSnmpSet(0, 0, 0, 2, 0, 1, 1, "private", bad), ONU_RSP_BAD_VALUE);
        EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuMngSnmpSet input parameter error..\r\n"));
    }
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(kept.version, 1);
    EXPECT_EQ(std::string(kept.writeCommunity), "w");

    // An answer of another width: 5, outputs untouched.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x000A 02"), "ok");
    // The stored answer is a single byte, so version keeps its preset 9.
    version = 9;
    EXPECT_EQ(qelOnuMngSnmpGet(0, 0, 0, &version, nullptr, nullptr, nullptr, wr, rd),
              ONU_RSP_ERROR);
    EXPECT_EQ(version, 9);
}

// The dump prints the communities as "**"; no log line carries them.
TEST_P(OnuMngTest, CommunitiesNeverShowInTheDump) {
    put_online(CTC_VER_21);
    // qelDebugOam(1) turns on the frame dump to stdout, captured here and turned off again after.
    qelDebugOam(1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(qelOnuMngSnmpSet(0, 0, 0, 2, 0x0A000001, 162, 161, "private", "public"), ONU_RSP_OK);
    char wr[ONU_COMMUNITY_BUF], rd[ONU_COMMUNITY_BUF];
    ASSERT_EQ(qelOnuMngSnmpGet(0, 0, 0, nullptr, nullptr, nullptr, nullptr, wr, rd), ONU_RSP_OK);
    // The flush makes buffered output reach the capture before it is read.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    qelDebugOam(0);
    // 'p' of "public" and "private" is 70.
    EXPECT_EQ(out.find("70 "), std::string::npos) << out;
    std::size_t masks = 0;
    for (auto at = out.find("** "); at != std::string::npos; at = out.find("** ", at + 1)) ++masks;
    // 128 = two 32-byte communities in the set plus two in the get's answer, every byte, padding
    // included, printed as "** ".
    EXPECT_EQ(masks, 128u);  // the set and its get's answer
    EXPECT_FALSE(log.has("public"));
    EXPECT_FALSE(log.has("private"));
}

TEST_P(OnuMngTest, DescriptionStaysOnTheOlt) {
    put_online(CTC_VER_21);
    char out[64];
    // 63 characters plus the terminator fill the 64-byte buffer; the description is kept on the
    // OLT only, so no request is sent.
    const std::string full(63, 'd');
    ASSERT_EQ(qelOnuInfoSet(0, 0, 0, full.c_str()), ONU_RSP_OK);
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(qelOnuInfoGet(0, 0, 0, out), ONU_RSP_OK);
    EXPECT_EQ(std::string(out), full);
    // 64 characters are one too many; a tab and double quotes are refused as well.
    for (const std::string& bad : {std::string(64, 'd'), std::string("a\tb"), std::string("\"q\"")}) {
        log.clear();
        EXPECT_EQ(qelOnuInfoSet(0, 0, 0, bad.c_str()), ONU_RSP_BAD_VALUE);
        EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuInfoSet input parameter error.."));
    }
    EXPECT_EQ(requests(), 0u);

    // The get logs nothing for 2 and 7.
    log.clear();
    // Slot 1 is refused with 2, and the getter logs nothing for it.
    EXPECT_EQ(qelOnuInfoGet(1, 0, 0, out), ONU_RSP_BAD_VALUE);
    onuCfg[0][0].linkStatus &= ~ONU_LS_CTC_MASK;
    EXPECT_EQ(qelOnuInfoGet(0, 0, 0, out), ONU_RSP_NOT_SUPPORT);
    EXPECT_FALSE(log.has("qelOnuInfoGet"));
    EXPECT_EQ(qelOnuInfoSet(0, 0, 0, "x"), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuInfoSet) is not support CTC ...\r\n"));
    onuCfg[0][0].linkStatus |= CTC_VER_21;

    // Offline: 1, the text kept.
    onuCfg[0][0].linkStatus &= ~(0xFFu << ONU_LS_ONLINE_SHIFT);
    EXPECT_EQ(qelOnuInfoSet(0, 0, 0, "other"), ONU_RSP_OFFLINE);
    EXPECT_EQ(std::string(onuCfg[0][0].cache->description), full);
}

TEST_P(OnuMngTest, OpticalDiagnosisReadsFixedOffsets) {
    put_online(CTC_VER_21);
    // Ten bytes at fixed offsets: temperature FF00 read signed = -256, vcc 0x80E8 = 33000, bias
    // 0x1388 = 5000, tx 0x2710 = 10000, rx 0x0064 = 100.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0005 ff0080e8138827100064"), "ok");
    std::int16_t temp = 0;
    std::uint16_t vcc = 0, bias = 0, tx = 0, rx = 0;
    ASSERT_EQ(qelOnuOpticalParameterGet(0, 0, 0, &temp, &vcc, &bias, &tx, &rx), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(request_head(OAM_OP_GET_REQ), {0xC7, 0x00, 0x05, 0x00}));
    EXPECT_EQ(std::tuple(temp, vcc, bias, tx, rx),
              std::tuple(std::int16_t(-256), std::uint16_t(33000), std::uint16_t(5000),
                         std::uint16_t(10000), std::uint16_t(100)));
    // Powers only; a short answer fails the read and leaves them.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0005 ff0080e8138827"), "ok");
    // The 7-byte answer ends inside the tx field, so the read fails with a width error naming 7
    // and tx and rx keep 7.
    tx = rx = 7;
    log.clear();
    ASSERT_EQ(qelOnuOpticalParameterGet(0, 0, 0, nullptr, nullptr, nullptr, &tx, &rx), ONU_RSP_ERROR);
    EXPECT_EQ(std::tuple(tx, rx), std::tuple(std::uint16_t(7), std::uint16_t(7)));
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuOpticalParameterGet) Get parameter width error-7..."));
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0005 ff0080e8138827100064"), "ok");
    ASSERT_EQ(qelOnuOpticalParameterGet(0, 0, 0, nullptr, nullptr, nullptr, &tx, &rx), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(tx, rx), std::tuple(std::uint16_t(10000), std::uint16_t(100)));
    // Any output left null beside the others is refused, here rx.
    EXPECT_EQ(qelOnuOpticalParameterGet(0, 0, 0, &temp, &vcc, &bias, &tx, nullptr),
              ONU_RSP_BAD_VALUE);

    // A download running: 8 with its line, nothing sent; holdover goes on.
    const std::uint64_t before = requests();
    // ONU_FLAG_BUSY marks a download running; the optical get refuses with 8 before sending, while
    // the holdover set is not held back by it.
    onuCfg[0][0].flags |= ONU_FLAG_BUSY;
    EXPECT_EQ(qelOnuOpticalParameterGet(0, 0, 0, &temp, &vcc, &bias, &tx, &rx), ONU_RSP_BUSY);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuOpticalParameterGet) is busy...\r\n"));
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(qelOnuHoldoverSet(0, 0, 0, 1, 5), ONU_RSP_OK);
}

TEST_P(OnuMngTest, HoldoverAndProtection) {
    put_online(CTC_VER_21);
    // Preset to 9 so the first get shows that a never-set holdover reads as state 0, time 0.
    std::uint8_t state = 9;
    std::uint32_t value = 9;
    ASSERT_EQ(qelOnuHoldoverGet(0, 0, 0, &state, &value), ONU_RSP_OK);
    EXPECT_EQ(std::pair(state, value), std::pair(std::uint8_t(0), 0u));
    ASSERT_EQ(qelOnuHoldoverSet(0, 0, 0, 127, 10), ONU_RSP_OK);
    // Width 8: the state and the time each as four big-endian bytes, 0x7F and 0x0A.
    EXPECT_EQ(last_frame(), cat(request_head(OAM_OP_SET_REQ),
                                {0xC7, 0x00, 0x08, 0x08, 0, 0, 0, 0x7F, 0, 0, 0, 0x0A}));
    ASSERT_EQ(qelOnuHoldoverGet(0, 0, 0, &state, &value), ONU_RSP_OK);
    EXPECT_EQ(std::pair(state, value), std::pair(std::uint8_t(127), 10u));
    // A state of 2 is not accepted, and the get needs both outputs.
    EXPECT_EQ(qelOnuHoldoverSet(0, 0, 0, 2, 10), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuHoldoverGet(0, 0, 0, &state, nullptr), ONU_RSP_BAD_VALUE);
    // A refused set keeps the cache.
    ASSERT_EQ(fault("0xC7 0x0008 ind 0x87"), "ok");
    EXPECT_EQ(qelOnuHoldoverSet(0, 0, 0, 1, 3), ONU_RSP_ERROR);
    ASSERT_EQ(qelOnuHoldoverGet(0, 0, 0, &state, &value), ONU_RSP_OK);
    EXPECT_EQ(std::pair(state, value), std::pair(std::uint8_t(127), 10u));

    // Protection needs CTC 3.0 exactly, in place of the CTC gate.
    std::uint16_t p1 = 0, p2 = 0;
    const std::uint64_t before = requests();
    EXPECT_EQ(qelOnuProtectionSet(0, 0, 0, 1, 2), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(qelOnuProtectionGet(0, 0, 0, &p1, &p2), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuProtectionSet) is not support CTC-3.0 ...\r\n"));
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuProtectionGet) is not support CTC-3.0 ...\r\n"));
    EXPECT_EQ(requests(), before);
    ASSERT_EQ(cmd("onu del 0 1"), "ok");

    // CTC 2.0: the holdover set goes out, its get is refused.
    put_online(CTC_VER_20);
    // Under CTC 2.0 the holdover set still goes out, but its get needs CTC 2.1 or later.
    EXPECT_EQ(qelOnuHoldoverSet(0, 0, 0, 0, 1), ONU_RSP_OK);
    EXPECT_EQ(qelOnuHoldoverGet(0, 0, 0, &state, &value), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuHoldoverGet) is not support >= CTC-2.1 ...\r\n"));
    ASSERT_EQ(cmd("onu del 0 1"), "ok");

    put_online(CTC_VER_30);
    ASSERT_EQ(qelOnuProtectionSet(0, 0, 0, 1, 2), ONU_RSP_OK);
    const Bytes frame = last_frame();
    // 30 = 22 head + 4 + two 16-bit big-endian values, which are also cached in ext->protection.
    EXPECT_EQ(frame.size(), 30u);
    EXPECT_EQ(frame, cat(request_head(OAM_OP_SET_REQ), {0xC7, 0x00, 0x0F, 0x04, 0, 1, 0, 2}));
    EXPECT_EQ(onuCfg[0][0].cache->ext->protection[0], 1);
    EXPECT_EQ(onuCfg[0][0].cache->ext->protection[1], 2);
    ASSERT_EQ(qelOnuProtectionGet(0, 0, 0, &p1, &p2), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 26u);
    EXPECT_EQ(std::pair(p1, p2), std::pair(std::uint16_t(1), std::uint16_t(2)));
}

}  // namespace

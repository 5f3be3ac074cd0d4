// IGMP and MAC settings and FEC against olt-sim's ONU: the bytes each
// operation sends, what the cache keeps and reads back, the refusals, the
// CTC 3.0 gate and the aging-time getter's own lines, and the FEC ability
// gate.
#include <gtest/gtest.h>

#include <functional>

#include "ctc_fixture.h"
#include "onu/core/state.h"

namespace {

class IgmpFecTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, IgmpFecTest, testing::Values(LinkKind::Unix), link_name);

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kUni1 = {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01};

TEST_P(IgmpFecTest, EachOperationSendsItsFrame) {
    struct Case {
        const char* what;
        std::function<std::uint8_t()> call;
        std::uint8_t opcode;
        Bytes tlvs;  // after the head
    };
    std::uint8_t b = 0xEE;
    const Case cases[] = {
        {"IGMP mode", [] { return qelOnuIgmpAdminSet(0, 0, 0, 127); }, OAM_OP_SET_REQ,
         {0xC7, 0x00, 0x43, 0x01, 0x7F}},
        {"IGMP mode get", [&] { return qelOnuIgmpAdminGet(0, 0, 0, &b); }, OAM_OP_GET_REQ,
         {0xC7, 0x00, 0x43, 0x00}},
        {"fast leave", [] { return qelOnuIgmpFastleaveSet(0, 0, 0, 2); }, OAM_OP_SET_REQ,
         {0xC9, 0x00, 0x48, 0x04, 0x00, 0x00, 0x00, 0x02}},
        {"group limit", [] { return qelOnuUniMaxMulticastGroupSet(0, 0, 0, 0, 200); },
         OAM_OP_SET_REQ, cat(kUni1, {0xC7, 0x00, 0x45, 0x01, 0xC8})},
        {"multi-LLID", [] { return qelOnuMutiLlidSet(0, 0, 0, 8); }, OAM_OP_SET_REQ,
         {0xC9, 0x02, 0x02, 0x04, 0x00, 0x00, 0x00, 0x08}},
        {"FEC", [] { return qelOnuFecSet(0, 0, 0, ONU_FEC_DISABLED); }, OAM_OP_SET_REQ,
         {0x07, 0x01, 0x3A, 0x04, 0x00, 0x00, 0x00, 0x03}},
        {"FEC ability", [&] { return qelOnuFecSupportStateGet(0, 0, 0, &b); }, OAM_OP_GET_REQ,
         {0x07, 0x01, 0x39, 0x00}},
        {"aging", [] { return qelOnuUniAgingTimeSet(0, 0, 0, 0, 70000); }, OAM_OP_SET_REQ,
         cat(kUni1, {0xC7, 0x00, 0x19, 0x04, 0x00, 0x01, 0x11, 0x70})},
    };
    put_online(CTC_VER_30);
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(), ONU_RSP_OK) << c.what;
        EXPECT_EQ(last_frame(), cat(request_head(c.opcode), c.tlvs)) << c.what;
    }
    EXPECT_EQ(b, ONU_FEC_SUPPORTED);  // olt-sim's ONU has FEC
    // 27 bytes for the IGMP mode, 26 for its get, 30 for FEC, 38 for aging.
    ASSERT_EQ(qelOnuIgmpAdminSet(0, 0, 0, 127), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 27u);
    ASSERT_EQ(qelOnuIgmpAdminGet(0, 0, 0, &b), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 26u);
    EXPECT_EQ(b, 127);
    ASSERT_EQ(qelOnuFecSet(0, 0, 0, ONU_FEC_ENABLED), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 30u);
    ASSERT_EQ(qelOnuUniAgingTimeSet(0, 0, 0, 0, 0), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 38u);
}

TEST_P(IgmpFecTest, AcceptedValuesAreCachedWholeRefusedOnesNotSent) {
    put_online(CTC_VER_30);
    std::uint8_t b = 0xEE;
    std::uint32_t secs = 0xEEEEEEEE;
    // Never set: 0.
    ASSERT_EQ(qelOnuIgmpFastleaveGet(0, 0, 0, &b), ONU_RSP_OK);
    EXPECT_EQ(b, 0);
    ASSERT_EQ(qelOnuFecGet(0, 0, 0, &b), ONU_RSP_OK);
    EXPECT_EQ(b, 0);
    ASSERT_EQ(qelOnuUniAgingTimeGet(0, 0, 0, 4, &secs), ONU_RSP_OK);
    EXPECT_EQ(secs, 0u);

    ASSERT_EQ(qelOnuIgmpAdminSet(0, 0, 0, ONU_IGMP_PASS_THROUGH), ONU_RSP_OK);
    ASSERT_EQ(qelOnuIgmpFastleaveSet(0, 0, 0, 2), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniMaxMulticastGroupSet(0, 0, 0, 4, 200), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniAgingTimeSet(0, 0, 0, 4, 70000), ONU_RSP_OK);
    ASSERT_EQ(qelOnuMutiLlidSet(0, 0, 0, 8), ONU_RSP_OK);
    ASSERT_EQ(qelOnuFecSet(0, 0, 0, ONU_FEC_ENABLED), ONU_RSP_OK);
    EXPECT_EQ(onu_var(0xC7, 0x0019, 5), "ok 00011170");
    EXPECT_EQ(onu_var(0xC7, 0x0045, 5), "ok c8");
    // The group limit and the aging time read back whole: 200 and 70,000.
    ASSERT_EQ(qelOnuIgmpModeGet(0, 0, 0, &b), 0);
    EXPECT_EQ(b, 127);
    ASSERT_EQ(qelOnuIgmpFastleaveGet(0, 0, 0, &b), ONU_RSP_OK);
    EXPECT_EQ(b, 2);
    ASSERT_EQ(qelOnuUniMaxMulticastGroupGet(0, 0, 0, 4, &b), ONU_RSP_OK);
    EXPECT_EQ(b, 200);
    ASSERT_EQ(qelOnuUniAgingTimeGet(0, 0, 0, 4, &secs), ONU_RSP_OK);
    EXPECT_EQ(secs, 70000u);
    EXPECT_EQ(onuCfg[0][0].cache->ext->agingTime, 70000u);
    ASSERT_EQ(qelOnuFecGet(0, 0, 0, &b), ONU_RSP_OK);
    EXPECT_EQ(b, ONU_FEC_ENABLED);
    // The LLID count comes from the link records: one link, none beyond it.
    EXPECT_EQ(onuCfg[0][0].cache->settings & 0xF, 8u);
    ASSERT_EQ(qelOnuMutiLlidGet(0, 0, 0, &b), ONU_RSP_OK);
    EXPECT_EQ(b, 0);

    // Refused: 2 with the line, nothing sent, the cache kept.
    const std::uint64_t before = requests();
    struct Bad {
        const char* name;
        std::function<std::uint8_t()> call;
    };
    const Bad bad[] = {
        {"qelOnuIgmpAdminSet", [] { return qelOnuIgmpAdminSet(0, 0, 0, 2); }},
        {"qelOnuIgmpAdminSet", [] { return qelOnuIgmpAdminSet(0, 0, 0, 126); }},
        {"qelOnuIgmpFastleaveSet", [] { return qelOnuIgmpFastleaveSet(0, 0, 0, 0); }},
        {"qelOnuIgmpFastleaveSet", [] { return qelOnuIgmpFastleaveSet(0, 0, 0, 3); }},
        {"qelOnuMutiLlidSet", [] { return qelOnuMutiLlidSet(0, 0, 0, 9); }},
        {"qelOnuFecSet", [] { return qelOnuFecSet(0, 0, 0, 1); }},
        {"qelOnuFecSet", [] { return qelOnuFecSet(0, 0, 0, 4); }},
        {"qelOnuUniMaxMulticastGroupSet",
         [] { return qelOnuUniMaxMulticastGroupSet(0, 0, 0, 24, 1); }},
        {"qelOnuIgmpAdminGet", [] { return qelOnuIgmpAdminGet(0, 0, 0, nullptr); }},
        {"qelOnuFecSupportStateGet", [] { return qelOnuFecSupportStateGet(0, 0, 0, nullptr); }},
        {"qelOnuMutiLlidGet", [] { return qelOnuMutiLlidGet(0, 0, 0, nullptr); }},
        {"qelOnuFecGet", [] { return qelOnuFecGet(0, 4, 0, nullptr); }},
    };
    for (const Bad& x : bad) {
        log.clear();
        EXPECT_EQ(x.call(), ONU_RSP_BAD_VALUE) << x.name;
        EXPECT_TRUE(log.has(std::string(x.name == std::string("qelOnuFecGet") ? "onu(1-5-1)"
                                                                                : "onu(1-1-1)") +
                            " configure " + x.name + " input parameter error..\r\n"))
            << x.name;
    }
    // The aging getter's argument line ends with " \r\n".
    log.clear();
    EXPECT_EQ(qelOnuUniAgingTimeGet(0, 0, 0, 24, &secs), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniAgingTimeGet(0, 0, 0, 0, nullptr), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has(
        "onu(1-1-1) configure qelOnuUniAgingTimeGet input parameter error.. \r\n"));
    EXPECT_EQ(requests(), before);
    ASSERT_EQ(qelOnuIgmpModeGet(0, 0, 0, &b), 0);
    EXPECT_EQ(b, 127);

    // Refused by the ONU: the cache keeps the value.
    ASSERT_EQ(fault("0xC7 0x0019 ind 0x86"), "ok");
    EXPECT_EQ(qelOnuUniAgingTimeSet(0, 0, 0, 4, 10), ONU_RSP_BAD_VALUE);
    ASSERT_EQ(qelOnuUniAgingTimeGet(0, 0, 0, 4, &secs), ONU_RSP_OK);
    EXPECT_EQ(secs, 70000u);
    EXPECT_EQ(onuCfg[0][0].cache->ext->agingTime, 70000u);
}

TEST_P(IgmpFecTest, GatesAndTheAgingGettersOwnLines) {
    std::uint8_t b = 0xEE;
    std::uint32_t secs = 0xEEEEEEEE;
    // Offline: the aging getter says so with CR LF, the other getters are silent.
    ASSERT_EQ(cmd("onu add 0 1"), "ok");
    EXPECT_EQ(qelOnuUniAgingTimeGet(0, 0, 0, 0, &secs), ONU_RSP_OFFLINE);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniAgingTimeGet) is offline...\r\n"));
    log.clear();
    EXPECT_EQ(qelOnuIgmpFastleaveGet(0, 0, 0, &b), ONU_RSP_OFFLINE);
    EXPECT_EQ(qelOnuFecGet(0, 0, 0, &b), ONU_RSP_OFFLINE);
    EXPECT_EQ(qelOnuUniAgingTimeSet(0, 0, 0, 0, 1), ONU_RSP_OFFLINE);
    EXPECT_FALSE(log.has("onu(1-1-1)"));
    ASSERT_EQ(cmd("onu del 0 1"), "ok");

    // CTC 2.1 and no version at all: the CTC 3.0 gate's line, not the CTC gate's.
    put_online(CTC_VER_21);
    for (std::uint8_t ver : {CTC_VER_21, std::uint8_t(0)}) {
        onuCfg[0][0].linkStatus = (onuCfg[0][0].linkStatus & ~ONU_LS_CTC_MASK) | ver;
        log.clear();
        EXPECT_EQ(qelOnuUniAgingTimeSet(0, 0, 0, 0, 70000), ONU_RSP_NOT_SUPPORT);
        EXPECT_EQ(qelOnuUniAgingTimeGet(0, 0, 0, 0, &secs), ONU_RSP_NOT_SUPPORT);
        EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniAgingTimeSet) is not support CTC-3.0 ...\r\n"));
        EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniAgingTimeGet) is not support CTC-3.0 ...\r\n"));
    }
    // Not CTC: the cache getters refuse with the CTC line too.
    EXPECT_EQ(qelOnuFecGet(0, 0, 0, &b), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuFecGet) is not support CTC ...\r\n"));
    EXPECT_EQ(qelOnuMutiLlidGet(0, 0, 0, &b), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(requests(), 0u);
    onuCfg[0][0].linkStatus |= CTC_VER_21;

    // An ability of 1 (unknown) is passed on, the cached ability stays 0:
    // the FEC set goes out.
    ASSERT_EQ(cmd("onu var 0 1 0x07 0x0139 00000001"), "ok");
    ASSERT_EQ(qelOnuFecSupportStateGet(0, 0, 0, &b), ONU_RSP_OK);
    EXPECT_EQ(b, 1);
    ASSERT_EQ(qelOnuFecSet(0, 0, 0, ONU_FEC_ENABLED), ONU_RSP_OK);
    // Not supported: every FEC operation refuses, nothing sent.
    ASSERT_EQ(cmd("onu var 0 1 0x07 0x0139 00000003"), "ok");
    ASSERT_EQ(qelOnuFecSupportStateGet(0, 0, 0, &b), ONU_RSP_OK);
    EXPECT_EQ(b, ONU_FEC_NOT_SUPPORTED);
    const std::uint64_t before = requests();
    log.clear();
    EXPECT_EQ(qelOnuFecSet(0, 0, 0, ONU_FEC_DISABLED), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(qelOnuFecGet(0, 0, 0, &b), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(qelOnuFecSupportStateGet(0, 0, 0, &b), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuFecSet) is not-support..\r\n"));
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuFecGet) is not-support..\r\n"));
    EXPECT_EQ(requests(), before);

    // An ability answer refused with 0x87: 5, the out untouched.
    onuCfg[0][0].cache->settings = 0;
    ASSERT_EQ(fault("0x07 0x0139 ind 0x87"), "ok");
    b = 0xEE;
    EXPECT_EQ(qelOnuFecSupportStateGet(0, 0, 0, &b), ONU_RSP_ERROR);
    EXPECT_EQ(b, 0xEE);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuFecSupportStateGet) Get parameter error-0x87...\r\n"));
}

}  // namespace

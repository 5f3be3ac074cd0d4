// UNI rate limits against olt-sim's ONU: the values sent on and off, what
// the getters give back, and the refusals.
#include <gtest/gtest.h>

#include <functional>

#include "ctc_fixture.h"

namespace {

class UniRateTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, UniRateTest, testing::Values(LinkKind::Unix), link_name);

// Builds a set request for UNI 1 in the CTC 2.1 instance form, followed by the given container.
Bytes with_uni1(const Bytes& container) {
    Bytes f = request_head(OAM_OP_SET_REQ);
    f.insert(f.end(), {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01});
    f.insert(f.end(), container.begin(), container.end());
    return f;
}

TEST_P(UniRateTest, OnSendsTheRatesOffTheOperationAlone) {
    put_online(CTC_VER_21);
    ASSERT_EQ(qelOnuUniUpstreamRateSet(0, 0, 0, 0, 1, 1000, 2048, 0), ONU_RSP_OK);
    // The width is 0x0A: one on byte plus three 24-bit big-endian values. For example, 1000
    // becomes 00 03 E8, 2048 becomes 00 08 00 and 0 becomes 00 00 00.
    EXPECT_EQ(last_frame(), with_uni1({0xC7, 0x00, 0x13, 0x0A, 0x01, 0x00, 0x03, 0xE8, 0x00, 0x08,
                                       0x00, 0x00, 0x00, 0x00}));
    ASSERT_EQ(qelOnuUniDownstreamRateSet(0, 0, 0, 0, 1, 5000, 0), ONU_RSP_OK);
    // The width is 7: the on byte, then 5000 as 00 13 88, then 0 as 00 00 00.
    EXPECT_EQ(last_frame(),
              with_uni1({0xC7, 0x00, 0x16, 0x07, 0x01, 0x00, 0x13, 0x88, 0x00, 0x00, 0x00}));
    // Worked size: 41 bytes, made up of a 22-byte request head, the 8-byte instance and the
    // 11-byte container.
    EXPECT_EQ(last_frame().size(), 33u + 8);
    // Switching a direction off sends only the one zero byte at width 1. The rate arguments are
    // not sent.
    ASSERT_EQ(qelOnuUniUpstreamRateSet(0, 0, 0, 0, 0, 0, 0, 0), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), with_uni1({0xC7, 0x00, 0x13, 0x01, 0x00}));
    ASSERT_EQ(qelOnuUniDownstreamRateSet(0, 0, 0, 0, 0, 0, 0), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), with_uni1({0xC7, 0x00, 0x16, 0x01, 0x00}));
    EXPECT_EQ(onu_var(0xC7, 0x0016, 1), "ok 00");
}

TEST_P(UniRateTest, GettersGiveTheCirOnlyWhenOn) {
    put_online(CTC_VER_30);
    std::uint8_t op = 0xEE;
    std::uint32_t cir = 0xEEEEEEEE;
    // A UNI that was never set reads as off, and the getter leaves the CIR output untouched when
    // the direction is off.
    ASSERT_EQ(qelOnuUniUpstreamRateGet(0, 0, 0, 7, &op, &cir), ONU_RSP_OK);
    EXPECT_EQ(op, 0);
    EXPECT_EQ(cir, 0xEEEEEEEEu);

    // 0xFFFFFF is the largest value the 24-bit field can carry, and it is accepted.
    ASSERT_EQ(qelOnuUniUpstreamRateSet(0, 0, 0, 7, 1, 0xFFFFFF, 2048, 7), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniDownstreamRateSet(0, 0, 0, 7, 1, 5000, 6000), ONU_RSP_OK);
    // u is a reference into the live cache, so the reads below see each later change.
    const OnuUniCache& u = uni_cache(7);
    // Both on bits are set after both setters have been called. Words 3 to 7 hold the five values
    // as given: three for upstream, then two for downstream.
    EXPECT_EQ(u.word[0] & 0x00808000u, 0x00808000u);
    EXPECT_EQ(u.word[3], 0xFFFFFFu);
    EXPECT_EQ(u.word[4], 2048u);
    EXPECT_EQ(u.word[5], 7u);
    EXPECT_EQ(u.word[6], 5000u);
    EXPECT_EQ(u.word[7], 6000u);
    ASSERT_EQ(qelOnuUniDownstreamRateGet(0, 0, 0, 7, &op, &cir), ONU_RSP_OK);
    EXPECT_EQ(op, 1);
    EXPECT_EQ(cir, 5000u);

    // Off: the bit only; the rates cached before stay, the CIR out untouched.
    ASSERT_EQ(qelOnuUniUpstreamRateSet(0, 0, 0, 7, 0, 0, 0, 0), ONU_RSP_OK);
    cir = 0xEEEEEEEE;
    ASSERT_EQ(qelOnuUniUpstreamRateGet(0, 0, 0, 7, &op, &cir), ONU_RSP_OK);
    EXPECT_EQ(op, 0);
    EXPECT_EQ(cir, 0xEEEEEEEEu);
    // Turning the rate off clears only the on bit. The upstream values cached before stay in
    // place.
    EXPECT_EQ(u.word[3], 0xFFFFFFu);
    ASSERT_EQ(qelOnuUniUpstreamRateSet(0, 0, 0, 7, 1, 64, 2048, 0), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniUpstreamRateGet(0, 0, 0, 7, &op, &cir), ONU_RSP_OK);
    EXPECT_EQ(op, 1);
    EXPECT_EQ(cir, 64u);

    // Refused by the ONU: the cache as it was.
    ASSERT_EQ(fault("0xC7 0x0013 ind 0x87"), "ok");
    EXPECT_EQ(qelOnuUniUpstreamRateSet(0, 0, 0, 7, 0, 0, 0, 0), ONU_RSP_ERROR);
    ASSERT_EQ(qelOnuUniUpstreamRateGet(0, 0, 0, 7, &op, &cir), ONU_RSP_OK);
    EXPECT_EQ(op, 1);
}

TEST_P(UniRateTest, RefusalsSendNothing) {
    std::uint8_t op = 0xEE;
    std::uint32_t cir = 0;
    // Not CTC: 7 with the CTC line, for a getter too.
    put_online(0);
    EXPECT_EQ(qelOnuUniUpstreamRateGet(0, 0, 0, 0, &op, &cir), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniUpstreamRateGet) is not support CTC ...\r\n"));
    EXPECT_EQ(qelOnuUniDownstreamRateSet(0, 0, 0, 0, 1, 5, 0), ONU_RSP_NOT_SUPPORT);
    // Restores CTC 2.1 so that the bad-argument cases below reach the argument checks.
    onuCfg[0][0].linkStatus |= CTC_VER_21;

    struct Bad {
        const char* name;
        std::function<std::uint8_t()> call;
    };
    // The refused arguments are op 2, 16777216 (one past the 24-bit maximum) in the first or third
    // rate, 0xFFFFFFFF, UNI index 24, and null outputs.
    const Bad bad[] = {
        {"qelOnuUniUpstreamRateSet",
         [] { return qelOnuUniUpstreamRateSet(0, 0, 0, 0, 2, 1000, 0, 0); }},
        // A rate the 24-bit field cannot carry, not cut to it.
        {"qelOnuUniUpstreamRateSet",
         [] { return qelOnuUniUpstreamRateSet(0, 0, 0, 0, 1, 16777216, 0, 0); }},
        {"qelOnuUniUpstreamRateSet",
         [] { return qelOnuUniUpstreamRateSet(0, 0, 0, 0, 1, 1000, 0, 0x1000000); }},
        {"qelOnuUniDownstreamRateSet",
         [] { return qelOnuUniDownstreamRateSet(0, 0, 0, 0, 1, 1000, 0xFFFFFFFF); }},
        {"qelOnuUniDownstreamRateSet",
         [] { return qelOnuUniDownstreamRateSet(0, 0, 0, 24, 0, 0, 0); }},
        {"qelOnuUniUpstreamRateGet",
         [&] { return qelOnuUniUpstreamRateGet(0, 0, 0, 0, &op, nullptr); }},
        {"qelOnuUniDownstreamRateGet",
         [&] { return qelOnuUniDownstreamRateGet(0, 0, 0, 0, nullptr, &cir); }},
    };
    for (const Bad& b : bad) {
        log.clear();
        EXPECT_EQ(b.call(), ONU_RSP_BAD_VALUE) << b.name;
        EXPECT_TRUE(
            log.has(std::string("onu(1-1-1) configure ") + b.name + " input parameter error..\r\n"))
            << b.name;
    }
    // Neither the non-CTC refusals nor the argument refusals sent a request to the ONU.
    EXPECT_EQ(requests(), 0u);
}

}  // namespace

// Per-link settings against olt-sim's chip: SLA checks and the records
// written, the shaper, learning limit and encryption.
#include <gtest/gtest.h>

#include "chip/api_ids.h"
#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "life_fixture.h"
#include "onu/core/link_cfg.h"

namespace {

// Each rate goes to qelLinkShaperCalc with both outputs preset to 9, so an expected 0 shows the
// function wrote that output rather than leaving it. Rates of 1000000 and 0 both come back as 0
// tokens and 0 interval.
TEST(LinkShaper, TokensAndIntervalByRate) {
    struct Case {
        std::uint32_t rate, tokens, interval;
    };
    // The {333, 208, 250} case is the one the downstream SLA test relies on: a PIR of 333 is
    // written to the chip as interval 250 and 208 tokens.
    const Case cases[] = {{1000000, 0, 0}, {0, 0, 0},     {800, 2, 1},    {600, 3, 2},
                          {300, 3, 4},     {333, 208, 250}, {100100, 1001, 4}, {999999, 65000, 26}};
    for (const Case& c : cases) {
        std::uint32_t t = 9, i = 9;
        qelLinkShaperCalc(c.rate, &t, &i);
        EXPECT_EQ(t, c.tokens) << c.rate;
        EXPECT_EQ(i, c.interval) << c.rate;
    }
}

// Uses the LifeTest fixture, instantiated for the Unix link kind only.
class LinkCfgTest : public LifeTest {};
INSTANTIATE_TEST_SUITE_P(Unix, LinkCfgTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(LinkCfgTest, UpstreamSlaChecksThenWritesAndKeeps) {
    online(1, 2, 7);
    struct Case {
        const char* what;
        LinkUpSla sla;
        int rc;
    };
    // rc 0 means accepted and 1 refused. PIR 511 is refused where 512 passes, and weight 21 where
    // 20 passes. CIR 0 is refused, and so is a CIR above the PIR. The "top" case is the last one
    // accepted, so it is the value the getter and the chip must hold afterwards.
    const Case cases[] = {
        {"least accepted", {0, 1, 512, 1}, 0},
        {"PIR 511", {0, 1, 511, 1}, 1},
        {"weight 21", {0, 1, 512, 21}, 1},
        {"CIR 0", {0, 0, 512, 1}, 1},
        {"FIR = PIR - 16", {496, 500, 512, 1}, 1},
        {"CIR above PIR", {0, 600, 512, 1}, 1},
        {"top", {950000, 950000, 1000000, 20}, 0},
    };
    // online(1, 2, 7) put ONU 2 of PON 1 at LLID 7, so link index 0 of that ONU writes the chip's
    // LLID 7 record.
    for (const Case& c : cases)
        EXPECT_EQ(qelLinkUpStreamSlaSet(0, 1, 2, 0, &c.sla, nullptr), c.rc) << c.what;
    EXPECT_TRUE(log.has("(qelLinkUpStreamSlaSet) Bad parameters. "));
    LinkUpSla got{};
    EXPECT_EQ(qelLinkUpStreamSlaGet(0, 1, 2, 0, &got, nullptr), 0);
    EXPECT_EQ(got.pir, 1000000u);
    std::uint8_t rec[16] = {};
    // The chip's record for LLID 7 holds the top case's 950000 as a 32-bit field at offset 4 and
    // its weight 20 as a 16-bit field at offset 12.
    ASSERT_EQ(olt_dba_upstream_sla_cfg_get(0, 1, 7, rec), 0);
    EXPECT_EQ(rec_get32(rec, 4), 950000u);
    EXPECT_EQ(rec_get16(rec, 12), 20);
    // A chip refusal keeps the stored value.
    cmd("result 3 olt_dba_upstream_sla_cfg_set");
    const LinkUpSla other{0, 1, 512, 1};
    EXPECT_EQ(qelLinkUpStreamSlaSet(0, 1, 2, 0, &other, nullptr), 1);
    EXPECT_TRUE(log.has("(qelLinkUpStreamSlaSet) Set device 0 port 1 llid 7 sla cfg failed, return 3."));
    EXPECT_EQ(qelLinkUpStreamSlaGet(0, 1, 2, 0, &got, nullptr), 0);
    EXPECT_EQ(got.pir, 1000000u);
    // No such link: 1 without the parameter line.
    EXPECT_EQ(qelLinkUpStreamSlaSet(0, 1, 2, 3, &other, nullptr), 1);
}

TEST_P(LinkCfgTest, DownstreamSlaWritesShaperFieldsAndKeepsTheRest) {
    online(0, 1, 1);
    // Filling the 656-byte record with the 0x5A marker makes every byte the SLA set does not touch
    // visible when the record is read back.
    std::uint8_t rec[656];
    std::memset(rec, 0x5A, sizeof rec);
    ASSERT_EQ(olt_sched_onu_cfg_set(0, 0, 1, rec), 0);
    // What the `sla downstream` line cannot carry is refused and sends nothing.
    for (const LinkDnSla bad : {LinkDnSla{333, 127, 7}, LinkDnSla{333, 16384, 7}, LinkDnSla{333, 128, 16},
                                LinkDnSla{1000001, 128, 7}})
        EXPECT_EQ(qelLinkDnStreamSlaSet(0, 0, 1, 0, &bad, nullptr), 1) << bad.pir << " " << bad.burst;
    std::memset(rec, 0, sizeof rec);
    ASSERT_EQ(olt_sched_onu_cfg_get(0, 0, 1, rec), 0);
    // rec[2] still holds the marker, so none of the four refused sets reached the chip.
    EXPECT_EQ(rec[2], 0x5A);
    // Each field sits just inside a bound the refused cases probe: burst 16383 where 16384 was
    // refused, and weight 15 where 16 was.
    const LinkDnSla sla{333, 16383, 15};
    OnuLinkRecord* cache = nullptr;
    // Passing &cache hands back the ONU's first link record, the same pointer as
    // onuCfg[0][1].firstLink.
    EXPECT_EQ(qelLinkDnStreamSlaSet(0, 0, 1, 0, &sla, &cache), 0);
    EXPECT_EQ(cache, onuCfg[0][1].firstLink);
    std::memset(rec, 0, sizeof rec);
    ASSERT_EQ(olt_sched_onu_cfg_get(0, 0, 1, rec), 0);
    // PIR 333 takes the same shaper calculation as the LinkShaper case, giving interval 250 and
    // 208 tokens. Burst and weight are written as given.
    EXPECT_EQ(rec[2], 15);                   // the weight
    EXPECT_EQ(rec_get16(rec, 4), 250);       // interval
    EXPECT_EQ(rec_get16(rec, 6), 16383);     // burst
    EXPECT_EQ(rec_get32(rec, 8), 208u);      // tokens
    // The first and last bytes keep the marker, so the set rewrites only the shaper fields and
    // keeps the rest of the record it read.
    EXPECT_EQ(rec[0], 0x5A);
    EXPECT_EQ(rec[655], 0x5A);
    LinkDnSla got{};
    EXPECT_EQ(qelLinkDnStreamSlaGet(0, 0, 1, 0, &got, &cache), 0);
    EXPECT_EQ(got.burst, 16383u);
}

TEST_P(LinkCfgTest, DefaultSlaLearningLimitAndEncryption) {
    // Puts ONU 0 of PON 2 on LLID 4, the subscriber the learning-limit key is checked against
    // below.
    online(2, 0, 4);
    EXPECT_EQ(qelLinkSlaDefault(0, 2, 0, 0, nullptr), 0);
    LinkUpSla up{};
    EXPECT_EQ(qelLinkUpStreamSlaGet(0, 2, 0, 0, &up, nullptr), 0);
    // The default SLA's upstream PIR is template 0's slaUpPir.
    EXPECT_EQ(up.pir, onuTempCfg[0].slaUpPir);
    // An equal limit sends nothing.
    EXPECT_EQ(qelLlidLearningSet(0, 2, 0, 0, 64, nullptr), 0);
    // The count is taken after a first set of 64, so the second set with the same limit must add
    // no request.
    const auto before = chip_requests(API_olt_l2_fdb_sub_limit_set).size();
    EXPECT_EQ(qelLlidLearningSet(0, 2, 0, 0, 64, nullptr), 0);
    const auto sent = chip_requests(API_olt_l2_fdb_sub_limit_set);
    ASSERT_EQ(sent.size(), before);
    // The subscriber key is PON × 512 + LLID: 2 × 512 + 4 = 1028.
    EXPECT_EQ(sent.back().key_word(0), 2u * 512 + 4);  // subscriber of PON 2 LLID 4
    // Enable 2: "on" to the chip, 2 kept.
    EXPECT_EQ(qelLinkEncryptSet(0, 2, 0, 0, 2), 0);
    // Mode 2 reaches the chip as 1 in key word 2. The link's mark keeps 2 in its 4-bit crypt
    // field.
    EXPECT_EQ(chip_requests(API_olt_crypto_llid_enable_set).back().key_word(2), 1u);
    EXPECT_EQ((onuCfg[2][0].firstLink->mark >> LINK_MARK_CRYPT_SHIFT) & 0xF, 2);
}

}  // namespace

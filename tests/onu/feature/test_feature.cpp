// The settings with a CTC and a vendor-extension form, against olt-sim's
// ONU as a CTC ONU and as a vendor-extension ONU: the form each sends, what
// it sends around it, and the "no limit" value both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "onu/feature/feature.h"
#include "onu/vendor/tk_fixture.h"

namespace {

class FeatureTest : public TkTest {
protected:
    void put(bool vendor) {
        put_online_as(vendor);
        onuCfg[0][0].linkStatus |= ONU_LS_CATV;
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, FeatureTest, testing::Values(LinkKind::Unix), link_name);

bool ends_with(const Bytes& frame, const Bytes& tail) {
    return frame.size() >= tail.size() && std::equal(tail.begin(), tail.end(), frame.end() - tail.size());
}

constexpr TkMacLimitSend kMib = {.clearSize = true, .sizeSends = 2, .modeDecides = false};

// Each setting through one call for both kinds of ONU: the last frame's
// variable and value, and the number of frames the call sent.
TEST_P(FeatureTest, EachSettingSendsItsFormAndValue) {
    struct Form {
        Bytes tail;  // the frame's variable and value
        int frames;
    };
    struct Case {
        const char* what;
        std::function<std::uint8_t()> call;
        Form ctc, vendor;
    };
    const Case cases[] = {
        {"no limit", [] { return qelOnuFeatMacLimitSet(0, 0, 0, 0, 0); },
         {{0xC7, 0x00, 0x1C, 0x02, 0xFF, 0xFF}, 1}, {{0x07, 0x00, 0xD0, 0x01, 0x00}, 1}},
        {"limit 8", [] { return qelOnuFeatMacLimitSet(0, 0, 0, 0, 8); },
         {{0xC7, 0x00, 0x1C, 0x02, 0x00, 0x08}, 1}, {{0x07, 0x00, 0x82, 0x02, 0x00, 0x08}, 2}},
        {"no limit, MIB", [] { return qelOnuFeatMacLimitSet(0, 0, 0, 0, 0, kMib); },
         {{0xC7, 0x00, 0x1C, 0x02, 0xFF, 0xFF}, 1}, {{0x07, 0x00, 0x82, 0x02, 0x00, 0x00}, 2}},
        {"limit 8, MIB", [] { return qelOnuFeatMacLimitSet(0, 0, 0, 0, 8, kMib); },
         {{0xC7, 0x00, 0x1C, 0x02, 0x00, 0x08}, 1}, {{0x07, 0x00, 0x82, 0x02, 0x00, 0x08}, 3}},
        {"age 286", [] { return qelOnuFeatMacAgeSet(0, 0, 0, 0, 286); },
         {{0xC7, 0x00, 0x19, 0x04, 0x00, 0x00, 0x01, 0x1E}, 1}, {{0x07, 0x00, 0x83, 0x02, 0x7F, 0xAD}, 1}},
        {"isolated", [] { return qelOnuFeatIsolateSet(0, 0, 0, 0); },
         {{0xC7, 0x01, 0x02, 0x01, 0x00}, 1}, {{0x07, 0x00, 0xD5, 0x01, 0x00}, 1}},
        {"egress 100000 strict",
         [] { return qelOnuFeatRateSet(0, 0, 0, 0, OnuRateDir::egress, {true, 100000, 1}); },
         {{0xC7, 0x00, 0x16, 0x07, 0x01, 0x01, 0x86, 0xA0, 0x00, 0x00, 0x00}, 1},
         {{0x07, 0x00, 0xB8, 0x10, 0x1F, 0x00, 0x01, 0x00, 0x00, 0x01, 0x86, 0xA0, 0x00, 0x00, 0x01,
           0x04, 0x08, 0x04, 0x02, 0x01},
          1}},
        // The CTC limit goes off; the vendor block takes the rate as it stands.
        {"ingress off", [] { return qelOnuFeatRateSet(0, 0, 0, 0, OnuRateDir::ingress, {false, 5000, 3}); },
         {{0xC7, 0x00, 0x13, 0x01, 0x00}, 1},
         {{0x07, 0x00, 0xB9, 0x07, 0x00, 0x01, 0x13, 0x00, 0x00, 0x13, 0x88}, 1}},
        {"CATV on", [] { return qelOnuFeatCatvSet(0, 0, 0, 1); },
         {{0xC7, 0x01, 0x01, 0x01, 0x01}, 1},
         {{0x09, 0x00, 0x8C, 0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00}, 1}},
    };
    for (bool vendor : {false, true}) {
        put(vendor);
        for (const Case& c : cases) {
            const Form& want = vendor ? c.vendor : c.ctc;
            const std::uint64_t before = requests();
            ASSERT_EQ(c.call(), ONU_RSP_OK) << c.what << (vendor ? " vendor" : " CTC");
            EXPECT_TRUE(ends_with(last_frame(), want.tail)) << c.what << (vendor ? " vendor" : " CTC");
            EXPECT_EQ(requests() - before, std::uint64_t(want.frames)) << c.what;
        }
        OnuRateLimit in;
        ASSERT_EQ(qelOnuFeatRateGet(0, 0, 0, 0, OnuRateDir::ingress, &in), ONU_RSP_OK);
        EXPECT_EQ(in.on, vendor);
        EXPECT_EQ(in.rate, vendor ? 5000u : 0u);
        if (vendor) {
            EXPECT_EQ(in.mode, 3);
        }
        ASSERT_EQ(cmd("onu del 0 1"), "ok");
    }
}

// "No limit" is typed 0 and kept by a CTC ONU as 65535; a vendor-extension
// ONU keeps it as forwarding mode 0. Read back, both give 0 as typed, and
// the CTC ONU its 65535 when asked for the kept value.
TEST_P(FeatureTest, NoLimitMapsBothWays) {
    struct Case {
        bool vendor;
        std::uint16_t typed, kept;
    };
    for (const Case& c : {Case{false, 0, 65535}, Case{false, 8, 8}, Case{true, 0, 0}, Case{true, 8, 8}}) {
        put(c.vendor);
        ASSERT_EQ(qelOnuFeatMacLimitSet(0, 0, 0, 1, c.typed), ONU_RSP_OK);
        if (!c.vendor) {
            EXPECT_EQ(uni_cache(1).macLimit, c.kept);
        }
        std::uint16_t limit = 0xEEEE;
        std::uint32_t age = 0;
        ASSERT_EQ(qelOnuFeatMacLimitGet(0, 0, 0, 1, &limit), ONU_RSP_OK);
        EXPECT_EQ(limit, c.typed) << c.vendor << " " << c.typed;
        ASSERT_EQ(qelOnuFeatBridgeGet(0, 0, 0, 1, &limit, &age, OnuNoLimitRead::kept), ONU_RSP_OK);
        EXPECT_EQ(limit, c.kept) << c.vendor << " " << c.typed;
        ASSERT_EQ(cmd("onu del 0 1"), "ok");
    }
    EXPECT_EQ(onu_mac_limit_to_ctc(0), 65535);
    EXPECT_EQ(onu_mac_limit_from_ctc(65535), 0);
    EXPECT_EQ(onu_mac_limit_from_ctc(onu_mac_limit_to_ctc(64)), 64);
}

// A refused forwarding mode: the commands' form reports it, the MIB's form
// reports the table size's answer; both send the size.
TEST_P(FeatureTest, VendorLimitResultFollowsTheCallersForm) {
    put(true);
    ASSERT_EQ(tk("fault 0 1 tk 7 0xD0 ind 0x86"), "ok");
    std::uint64_t before = requests();
    EXPECT_EQ(qelOnuFeatMacLimitSet(0, 0, 0, 0, 8), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests() - before, 2u);
    before = requests();
    EXPECT_EQ(qelOnuFeatMacLimitSet(0, 0, 0, 0, 8, kMib), ONU_RSP_OK);
    EXPECT_EQ(requests() - before, 3u);
    EXPECT_EQ(qelOnuFeatMacLimitSet(0, 0, 0, 0, 0), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuFeatMacLimitSet(0, 0, 0, 0, 0, kMib), ONU_RSP_OK);
}

}  // namespace

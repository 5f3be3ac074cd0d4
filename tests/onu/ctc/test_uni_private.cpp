// UNI settings in the private OAM against olt-sim's ONU: storm control and
// speed and duplex go out with the private OUI, are cached on acceptance
// and read back from the cache.
#include <gtest/gtest.h>

#include "ctc_fixture.h"

namespace {

class UniPrivateTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, UniPrivateTest, testing::Values(LinkKind::Unix), link_name);

Bytes private_set(const Bytes& container) {
    Bytes f = request_head(OAM_OP_SET_REQ);
    f[18] = 0x0A;
    f[19] = 0x7E;
    f[20] = 0x3D;
    f.insert(f.end(), {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01});
    f.insert(f.end(), container.begin(), container.end());
    return f;
}

TEST_P(UniPrivateTest, StormControlAndSpeedGoOutPrivateAndReadBack) {
    put_online(CTC_VER_21);
    ASSERT_EQ(qelOnuUniStormCtrlSet(0, 0, 0, 0, 1, 0, 0, 7, 64), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), private_set({0xC7, 0x00, 0x13, 0x05, 0x40, 0x07, 0x00, 0x00, 0x40}));
    EXPECT_EQ(cmd("onu get 0 1 private 0xC7 0x0013 1"), "ok 4007000040");
    EXPECT_EQ(onu_var(0xC7, 0x0013, 1), "ok 00");  // the CTC variable is another one
    // Action and mode packed beside the state, passed through, not kept.
    ASSERT_EQ(qelOnuUniStormCtrlSet(0, 0, 0, 3, 1, 5, 2, 3, 0xFFFFFF), ONU_RSP_OK);
    EXPECT_EQ(last_frame().back(), 0xFF);
    EXPECT_EQ(last_frame()[34], 0x40 | 5 << 3 | 2);
    std::uint8_t state = 0xEE, action = 0xEE, mode = 0xEE, type = 0xEE;
    std::uint32_t rate = 0;
    ASSERT_EQ(qelOnuUniStormCtrlGet(0, 0, 0, 0, &state, &action, &mode, &type, &rate), ONU_RSP_OK);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(rate, 64u);
    EXPECT_EQ(action, 0xEE);
    EXPECT_EQ(mode, 0xEE);

    ASSERT_EQ(qelOnuUniSpeedDuplexSet(0, 0, 0, 0, 5), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), private_set({0xC7, 0x01, 0x04, 0x01, 0x05}));
    std::uint8_t speed = 0xEE;
    ASSERT_EQ(qelOnuUniSpeedDuplexGet(0, 0, 0, 0, &speed), ONU_RSP_OK);
    EXPECT_EQ(speed, 5);

    // Refused, nothing sent, the cache kept: mode 6, a rate the 24 bits
    // cannot carry, an out missing.
    const std::uint64_t before = requests();
    EXPECT_EQ(qelOnuUniSpeedDuplexSet(0, 0, 0, 0, 6), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniStormCtrlSet(0, 0, 0, 0, 1, 0, 0, 7, 16777216), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuUniStormCtrlSet input parameter error..\r\n"));
    EXPECT_EQ(qelOnuUniStormCtrlGet(0, 0, 0, 0, &state, nullptr, &mode, &type, &rate),
              ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests(), before);
    ASSERT_EQ(qelOnuUniStormCtrlGet(0, 0, 0, 0, &state, &action, &mode, &type, &rate), ONU_RSP_OK);
    EXPECT_EQ(rate, 64u);

    // Refused by the ONU: the cache as it was.
    ASSERT_EQ(fault("private 0xC7 0x0104 ind 0x86"), "ok");
    EXPECT_EQ(qelOnuUniSpeedDuplexSet(0, 0, 0, 0, 1), ONU_RSP_BAD_VALUE);
    ASSERT_EQ(qelOnuUniSpeedDuplexGet(0, 0, 0, 0, &speed), ONU_RSP_OK);
    EXPECT_EQ(speed, 5);

    // Not CTC: 7 with the CTC line.
    onuCfg[0][0].linkStatus &= ~ONU_LS_CTC_MASK;
    EXPECT_EQ(qelOnuUniStormCtrlGet(0, 0, 0, 0, &state, &action, &mode, &type, &rate),
              ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniStormCtrlGet) is not support CTC ...\r\n"));
}

}  // namespace

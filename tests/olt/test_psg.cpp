// PON protection groups: creation refusals, the switch-over printed for
// either member, and the failure for a port in no group (also through the
// chip's PSG-active event from olt-sim).
#include <gtest/gtest.h>

#include <string>

#include "chip/olt_ops.h"
#include "olt/psg.h"
#include "olt_fixture.h"

namespace {

std::string printed(const std::function<int()>& call, int* rc) {
    testing::internal::CaptureStdout();
    *rc = call();
    return testing::internal::GetCapturedStdout();
}

TEST(Psg, CreateDeleteAndSwitch) {
    psg_demo_init();
    int rc = 0;
    EXPECT_EQ(printed([] { return psg_demo_active(0, 1); }, &rc),
              "\r\n PSG switch failed(dev_id=0 , pon_port=1)");
    EXPECT_EQ(rc, -1);

    EXPECT_EQ(printed([] { return psg_demo_create(0, 1, 0, 1); }, &rc),
              "\r\n Create failed, You specified PSG with the same pon port and same dev.");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(psg_demo_create(0, 0, 0, 1), 0);
    EXPECT_EQ(printed([] { return psg_demo_create(0, 1, 0, 3); }, &rc),
              "\r\n Create failed, You specified PSG with wrong pon port and same dev.");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(psg_demo_create(0, 2, 0, 3), 1);
    // No free group: refused without a message, the same-port check never reached.
    EXPECT_EQ(printed([] { return psg_demo_create(1, 0, 1, 0); }, &rc), "");
    EXPECT_EQ(rc, -1);

    EXPECT_EQ(printed([] { return psg_demo_active(0, 3); }, &rc),
              "\r\nPSG switch : From(dev-0 pon-2) To(dev-0 pon-3)");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(printed([] { return psg_demo_active(0, 0); }, &rc),
              "\r\nPSG switch : From(dev-0 pon-1) To(dev-0 pon-0)");

    EXPECT_EQ(psg_demo_delete(2), -1);
    EXPECT_EQ(psg_demo_delete(0), 0);
    EXPECT_EQ(printed([] { psg_demo_show(); return 0; }, &rc),
              "\r\n    0   ---   ---   ---   ---\r\n    1     0     2     0     3\r\n");
}

class PsgEventTest : public OltTest {};

TEST_P(PsgEventTest, ChipEventReachesTheGroups) {
    psg_demo_init();
    ASSERT_EQ(psg_demo_create(0, 0, 0, 2), 0);
    testing::internal::CaptureStdout();
    // PSG-active record: port 2, 2 bytes, four LLID bitmap words.
    ASSERT_EQ(cmd("event 15 000200000000000100000000000000000000000f"), "ok");
    // The core thread handles frames in order: once an answer came back,
    // the event before it has been handled.
    std::uint8_t p2p[10];
    ASSERT_EQ(olt_p2p_cfg_get(0, p2p), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\r\nPSG switch : From(dev-0 pon-0) To(dev-0 pon-2)"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\n EVT_PSG_ACTIVE: llid_bmp 1-0-0-f"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Unix, PsgEventTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace

// olt-sim's ONU as the operations meet it: the variables it holds from the
// start, what a set keeps per port, sets of several containers, the
// per-variable faults, and the control commands that read its variables
// and its received frames.
#include <gtest/gtest.h>

#include <chrono>

#include "chip/olt_ops.h"
#include "ctc_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class SimOnuTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, SimOnuTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(SimOnuTest, VariablesHaveDefaultsAndSetsArePerPort) {
    put_online(CTC_VER_30);
    // A few of the catalogue's defaults, by their width.
    struct Default {
        std::string var;
        std::size_t hex_len;
    };
    for (const Default& d : {Default{"0xC7 0x0009", 34}, Default{"0xC7 0x000A", 210},
                             Default{"0xC7 0x0062", 168}, Default{"0xC7 0x00B2", 592},
                             Default{"private 0xC7 0x0101", 4}, Default{"0xC9 0x0202", 8}}) {
        const std::string got = cmd("onu get 0 1 " + d.var);
        ASSERT_EQ(got.rfind("ok ", 0), 0u) << d.var;
        EXPECT_EQ(got.size() - 3, d.hex_len) << d.var;
    }
    // UNI 1 and UNI 2 keep their own values.
    ASSERT_EQ(qelOnuUniMacLimitSet(0, 0, 0, 0, 16), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniMacLimitSet(0, 0, 0, 1, 32), ONU_RSP_OK);
    EXPECT_EQ(onu_var(0xC7, 0x001C, 1), "ok 0010");
    EXPECT_EQ(onu_var(0xC7, 0x001C, 2), "ok 0020");
    EXPECT_EQ(onu_var(0xC7, 0x001C, 3), "ok 0000");

    // One set of three containers behind the all-ports instance: every one
    // applied, POTS admin at width 4 as well as 1.
    Bytes f = request_head(OAM_OP_SET_REQ);
    f.insert(f.end(), {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0xFF, 0xFF,  // all UNIs
                       0xC7, 0x00, 0x12, 0x01, 0x01,                    // flow control on
                       0xC7, 0x00, 0x17, 0x04, 0x00, 0x00, 0x00, 0x02,  // loop detection
                       0x37, 0x00, 0x01, 0x04, 0x02, 0x00, 0x00, 0x01,  // POTS 1
                       0xC7, 0x00, 0x14, 0x04, 0x00, 0x00, 0x00, 0x01});
    ASSERT_EQ(olt_app_oam_send(0, 0, kLlid, f.data(), std::uint16_t(f.size())), 0);
    for (int i = 0; i < 200 && onu_var(0xC7, 0x0014, 1) != "ok 00000001"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(onu_var(0xC7, 0x0014, 1), "ok 00000001");
    EXPECT_EQ(onu_var(0xC7, 0x0012, 5), "ok 01");  // what all ports got
    EXPECT_EQ(onu_var(0xC7, 0x0017, 2), "ok 00000002");
    f = request_head(OAM_OP_SET_REQ);
    f.insert(f.end(), {0x37, 0x00, 0x01, 0x04, 0x02, 0x00, 0x00, 0x02, 0xC7, 0x00, 0x14, 0x01, 0x01,
                       0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(olt_app_oam_send(0, 0, kLlid, f.data(), std::uint16_t(f.size())), 0);
    for (int i = 0; i < 200 && onu_var(0xC7, 0x0014, 2) != "ok 01"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(onu_var(0xC7, 0x0014, 2), "ok 01");

    // The frames it received, oldest first, in hex.
    const std::string frames = cmd("onu frames 0 1");
    ASSERT_EQ(frames.rfind("ok ", 0), 0u);
    EXPECT_NE(frames.find(sim::hex_text(last_frame())), std::string::npos);
    EXPECT_EQ(frames.substr(frames.size() - last_frame().size() * 2), sim::hex_text(last_frame()));
}

TEST_P(SimOnuTest, FaultsHitOneVariableOnly) {
    put_online(CTC_VER_21);
    std::uint8_t link = 0;
    // A wrong instance for one variable: its request times out, others pass.
    ASSERT_EQ(fault("0xC7 0x0011 instance"), "ok");
    EXPECT_EQ(qelOnuUniLinkSateGet(0, 0, 0, 0, &link), ONU_RSP_TIMEOUT);
    EXPECT_EQ(qelOnuUniMacLimitSet(0, 0, 0, 0, 1), ONU_RSP_OK);
    // A late answer is still matched.
    ASSERT_EQ(fault("0xC7 0x0011 off"), "ok");
    ASSERT_EQ(fault("0xC7 0x0011 delay 300"), "ok");
    const auto t0 = Clock::now();
    EXPECT_EQ(qelOnuUniLinkSateGet(0, 0, 0, 0, &link), ONU_RSP_OK);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(300));
    // Half the value: a VLAN record comes back cut, with a width that says so.
    const Bytes tag = {5, ONU_VLAN_TAG, 0x81, 0x00, 0xA0, 0x64};
    ASSERT_EQ(qelOnuUniVlanSet(0, 0, 0, 0, tag.data()), ONU_RSP_OK);
    ASSERT_EQ(fault("0xC7 0x0021 short"), "ok");
    std::uint8_t got[ONU_VLAN_RECORD_BUF] = {};
    ASSERT_EQ(qelOnuUniVlanGet(0, 0, 0, 0, got), ONU_RSP_OK);
    EXPECT_EQ(Bytes(got, got + 3), Bytes({2, 0x01, 0x81}));
    EXPECT_EQ(got[3], 0);
    // Bad words are refused with their usage.
    for (const char* bad :
         {"0xC7 0x0021 ind 0x20", "0xC7 0x0021 delay", "0xC7 0x0021 loud", "0xC7", "0xC7 0x0021"})
        EXPECT_EQ(fault(bad).rfind("error: usage: onu fault", 0), 0u) << bad;
    EXPECT_EQ(cmd("onu get 0 1 0xC7").rfind("error: usage: onu get", 0), 0u);
    EXPECT_EQ(cmd("onu frames 0 1 x").rfind("error: usage: onu frames", 0), 0u);
}

}  // namespace

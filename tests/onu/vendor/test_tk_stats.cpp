// Vendor-extension answers decoded (revision, MAC items, counters), the
// counter reads against olt-sim's ONU, and the history sampling.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "onu/vendor/tk_decode.h"
#include "tk_fixture.h"

namespace {

Bytes counter(std::uint16_t leaf, std::uint64_t v, std::uint8_t width = 8) {
    Bytes c{0x07, std::uint8_t(leaf >> 8), std::uint8_t(leaf), width};
    for (int i = width - 1; i >= 0; --i) c.push_back(std::uint8_t(v >> (8 * i)));
    return c;
}

TEST(TkDecode, FirmwareRevisionIsBoundedByWidthAndLength) {
    std::uint8_t rev[64];
    const Bytes three{0x07, 0x00, 0x80, 0x03, 0x02, 0x00, 0x10};
    ASSERT_EQ(tk_fw_rev_decode(three, rev), 3);
    EXPECT_EQ(Bytes(rev, rev + 3), (Bytes{0x02, 0x00, 0x10}));
    // Width 0x80: as many as the answer is long, the bytes past it zero.
    const Bytes wide{0x07, 0x00, 0x80, 0x80, 0x05, 0x06};
    ASSERT_EQ(tk_fw_rev_decode(wide, rev), 6);
    EXPECT_EQ(Bytes(rev, rev + 6), (Bytes{0x05, 0x06, 0, 0, 0, 0}));
    EXPECT_EQ(tk_fw_rev_decode(Bytes(200, 0xFF), rev), 64);
}

TEST(TkDecode, MacItemsStopBeforeOneThatDoesNotFit) {
    std::uint8_t macs[63 * 6];
    Bytes fifty(50, 0);
    fifty[0] = 0x07;
    fifty[3] = 46;
    for (int i = 0; i < 6; ++i) {
        fifty[15 + i] = std::uint8_t(0xA0 + i);
        fifty[37 + i] = std::uint8_t(0xB0 + i);
    }
    ASSERT_EQ(tk_mac_items_decode(fifty, macs, 63), 2);
    EXPECT_EQ(Bytes(macs, macs + 12),
              (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}));
    fifty[3] = 0x80;  // an empty table
    EXPECT_EQ(tk_mac_items_decode(fifty, macs, 63), 0);
    EXPECT_EQ(tk_mac_items_decode(Bytes(22 * 70, 0x07), macs, 63), 63);
}

TEST(TkDecode, CountersByLeaf) {
    TkPortCounters c;
    // Transmit frames: the later of 0x0002 and 0x0097 stays; 0x0098 times 8.
    Bytes a = join(join(counter(0x0008, 1000), counter(0x0002, 5)),
                   join(counter(0x0097, 7), counter(0x0098, 3)));
    a = join(a, counter(0x0062, 99));  // read and dropped
    ASSERT_EQ(tk_counters_decode(a, false, &c), 3);
    EXPECT_EQ(c.c[0], 1000u);
    EXPECT_EQ(c.c[1], 7u);
    EXPECT_EQ(c.c[9], 24u);
    EXPECT_EQ(c.c[2] + c.c[3] + c.c[8] + c.c[10], 0u);
    // The receive side does not take transmit leaves.
    ASSERT_EQ(tk_counters_decode(a, true, &c), 3);
    EXPECT_EQ(c.c[0] + c.c[1] + c.c[9], 0u);
    // A container of width 4: 5, those before it kept.
    a = join(join(counter(0x000E, 11), counter(0x0005, 4, 4)), counter(0x0016, 9));
    EXPECT_EQ(tk_counters_decode(a, true, &c), 5);
    EXPECT_EQ(c.c[0], 11u);
    EXPECT_EQ(c.c[3], 0u);
    // A last container cut short is not read.
    a = join(counter(0x000E, 11), {0x07, 0x00, 0x05, 0x08, 0x01});
    EXPECT_EQ(tk_counters_decode(a, true, &c), 3);
    EXPECT_EQ(c.c[1], 0u);
}

class TkStatsTest : public TkTest {
protected:
    void counter_var(std::uint16_t leaf, std::uint64_t v, int width = 8) {
        char hex[40];
        std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)v);
        ASSERT_EQ(tk("var 0 1 tk 7 " + std::to_string(leaf) + " 1 " + std::string(hex + 16 - 2 * width)),
                  "ok");
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, TkStatsTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(TkStatsTest, CountersReadFromTheOnu) {
    put_tk_online();
    counter_var(0x000E, 0x1122334455667788ull);
    counter_var(0x0086, 3);
    counter_var(0x0002, 5);
    counter_var(0x0097, 7);
    counter_var(0x0098, 3);
    TkPortCounters rx, tx;
    ASSERT_EQ(qelOnuTkPortRxStatGet(0, 0, 0, 0, &rx), ONU_RSP_OK);
    EXPECT_EQ(rx.c[0], 0x1122334455667788ull);
    EXPECT_EQ(rx.c[6], 3u);
    ASSERT_EQ(qelOnuTkPortTxStatGet(0, 0, 0, 0, &tx), ONU_RSP_OK);
    EXPECT_EQ(tx.c[1], 7u);
    EXPECT_EQ(tx.c[9], 24u);
    counter_var(0x0013, 1, 4);
    EXPECT_EQ(qelOnuTkPortTxStatGet(0, 0, 0, 0, &tx), ONU_RSP_ERROR);
    EXPECT_EQ(tx.c[1], 5u);  // 0x0097 comes after the bad container
}

TEST_P(TkStatsTest, HistoryHoldsTheIncreasePerPeriod) {
    put_tk_online();
    TkPortCounters h;
    std::uint8_t state = 0;
    std::uint32_t period = 9;
    // Off: 88 zero bytes; state 1 on a port never on leaves it off.
    ASSERT_EQ(qelOnuTkPortHistStatMonitorSet(0, 0, 0, 0, TK_HIST_OFF, 30), ONU_RSP_OK);
    ASSERT_EQ(qelOnuTkPortHistStatMonitorGet(0, 0, 0, 0, &state, &period), ONU_RSP_OK);
    EXPECT_EQ(state, TK_HIST_OFF);
    EXPECT_EQ(period, 0u);
    std::memset(&h, 0xEE, sizeof h);
    ASSERT_EQ(qelOnuTkPortRxHistStatGet(0, 0, 0, 0, &h), ONU_RSP_OK);
    EXPECT_EQ(h.c[0] | h.c[10], 0u);

    // Period 0: each pass samples. The first history is the counters whole,
    // the next their increase.
    ASSERT_EQ(qelOnuTkPortHistStatMonitorSet(0, 0, 0, 0, TK_HIST_ON, 0), ONU_RSP_OK);
    counter_var(0x000E, 1000);
    counter_var(0x0008, 400);
    qelOnuTkPortHistStatHandle();
    ASSERT_EQ(qelOnuTkPortRxHistStatGet(0, 0, 0, 0, &h), ONU_RSP_OK);
    EXPECT_EQ(h.c[0], 1000u);
    counter_var(0x000E, 1500);
    qelOnuTkPortHistStatHandle();
    ASSERT_EQ(qelOnuTkPortRxHistStatGet(0, 0, 0, 0, &h), ONU_RSP_OK);
    EXPECT_EQ(h.c[0], 500u);
    ASSERT_EQ(qelOnuTkPortTxHistStatGet(0, 0, 0, 0, &h), ONU_RSP_OK);
    EXPECT_EQ(h.c[0], 0u);
    // After a clear of all counters: the difference modulo 2^64.
    ASSERT_EQ(qelOnuTkAllStatClear(0, 0, 0), ONU_RSP_OK);
    counter_var(0x000E, 100);
    qelOnuTkPortHistStatHandle();
    ASSERT_EQ(qelOnuTkPortRxHistStatGet(0, 0, 0, 0, &h), ONU_RSP_OK);
    EXPECT_EQ(h.c[0], std::uint64_t(100) - 1500u);
    ASSERT_EQ(qelOnuTkPortTxHistStatGet(0, 0, 0, 0, &h), ONU_RSP_OK);
    EXPECT_EQ(h.c[0], std::uint64_t(0) - 400u);

    // A long period is not due yet; off and on again starts from zero.
    ASSERT_EQ(qelOnuTkPortHistStatMonitorSet(0, 0, 0, 0, TK_HIST_ON, 3600), ONU_RSP_OK);
    ASSERT_EQ(qelOnuTkPortHistStatMonitorGet(0, 0, 0, 0, &state, &period), ONU_RSP_OK);
    EXPECT_EQ(state, TK_HIST_ON);
    EXPECT_EQ(period, 3600u);
    const std::uint64_t reqs = requests();
    qelOnuTkPortHistStatHandle();
    EXPECT_EQ(requests(), reqs);
    ASSERT_EQ(qelOnuTkPortHistStatMonitorSet(0, 0, 0, 0, TK_HIST_OFF, 0), ONU_RSP_OK);
    ASSERT_EQ(qelOnuTkPortHistStatMonitorSet(0, 0, 0, 0, TK_HIST_ON, 0), ONU_RSP_OK);
    ASSERT_EQ(qelOnuTkPortRxHistStatGet(0, 0, 0, 0, &h), ONU_RSP_OK);
    EXPECT_EQ(h.c[0], 0u);
    qelOnuTkPortHistStatHandle();
    ASSERT_EQ(qelOnuTkPortRxHistStatGet(0, 0, 0, 0, &h), ONU_RSP_OK);
    EXPECT_EQ(h.c[0], 100u);
}

// Switching ports on and off while passes sample them: no record is used
// after its release (AddressSanitizer watches).
TEST_P(TkStatsTest, SwitchingPortsDuringPassesIsClean) {
    put_tk_online();
    std::atomic<bool> stop{false};
    std::thread sampler([&] {
        while (!stop) qelOnuTkPortHistStatHandle();
    });
    TkPortCounters h;
    for (int i = 0; i < 200; ++i) {
        const std::uint8_t uni = std::uint8_t(i % 3);
        ASSERT_EQ(qelOnuTkPortHistStatMonitorSet(0, 0, 0, uni, TK_HIST_ON, 0), ONU_RSP_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(qelOnuTkPortRxHistStatGet(0, 0, 0, uni, &h), ONU_RSP_OK);
        ASSERT_EQ(qelOnuTkPortHistStatMonitorSet(0, 0, 0, uni, TK_HIST_OFF, 0), ONU_RSP_OK);
    }
    stop = true;
    sampler.join();
}

}  // namespace

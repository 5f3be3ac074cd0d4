// Power saving, sleep control and port statistics against olt-sim's ONU:
// the reads before the sets, what the cache keeps, and the counter answers
// in both forms.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "ctc_fixture.h"

namespace {

// The fixture is instantiated for the Unix link kind only, so each test below runs once.
class OnuStatsTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, OnuStatsTest, testing::Values(LinkKind::Unix), link_name);

// Returns a copy of a with b appended; the tests use it to build expected frames as head, then
// optional instance, then TLV.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Per the expected frames below, requests for port 136 carry this instance container after the
// head.
const Bytes kPonInst = {0x37, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00};

using Counters = std::array<std::uint64_t, ONU_PORT_COUNTERS>;

// Under CTC 2.1 all ten operations must refuse before sending anything; each one logs its own
// name, and the last three use a shorter text than the first seven.
TEST_P(OnuStatsTest, EveryOperationNeedsCtc30) {
    put_online(CTC_VER_21);
    std::uint8_t a = 0, b[6] = {};
    std::uint32_t x = 0, y = 0;
    Counters cnt{};
    struct Case {
        const char* name;
        std::function<std::uint8_t()> call;
        const char* text;
    };
    const Case cases[] = {
        {"qelOnuPowerSavingCap", [&] { return qelOnuPowerSavingCap(0, 0, 0, &a, &a); }, "CTC-3.0 ..."},
        {"qelOnuPowerSavingConfigGet", [&] { return qelOnuPowerSavingConfigGet(0, 0, 0, &a, b); },
         "CTC-3.0 ..."},
        {"qelOnuPowerSavingConfigSet", [&] { return qelOnuPowerSavingConfigSet(0, 0, 0, 1, b); },
         "CTC-3.0 ..."},
        {"qelOnuSleepControlSet", [&] { return qelOnuSleepControlSet(0, 0, 0, 1, 1, 5, 6); },
         "CTC-3.0 ..."},
        {"qelOnuSleepControlGet", [&] { return qelOnuSleepControlGet(0, 0, 0, &a, &a, &x, &y); },
         "CTC-3.0 ..."},
        {"qelOnuPortStatisticMonitorSet",
         [&] { return qelOnuPortStatisticMonitorSet(0, 0, 0, 0, 2, 900); }, "CTC-3.0 ..."},
        {"qelOnuPortStatisticClear", [&] { return qelOnuPortStatisticClear(0, 0, 0, 0); },
         "CTC-3.0 ..."},
        {"qelOnuPortStatisticMonitorGet",
         [&] { return qelOnuPortStatisticMonitorGet(0, 0, 0, 0, &a, &x); }, "CTC ..."},
        {"qelOnuPortCurrentStatisticGet",
         [&] { return qelOnuPortCurrentStatisticGet(0, 0, 0, 136, cnt.data()); }, "CTC ..."},
        {"qelOnuPortLastStatisticGet",
         [&] { return qelOnuPortLastStatisticGet(0, 0, 0, 136, cnt.data()); }, "CTC ..."},
    };
    // The log is cleared per case, so the has() check below can only match the line written by
    // this call.
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(c.call(), ONU_RSP_NOT_SUPPORT) << c.name;
        EXPECT_TRUE(log.has("onu(1-1-1) (" + std::string(c.name) + ") is not support " + c.text +
                            "\r\n"))
            << c.name;
    }
    // No frame left at all, so every refusal happened before a request was built.
    EXPECT_EQ(requests(), 0u);
}

TEST_P(OnuStatsTest, PowerSavingSetsFollowTheirRead) {
    put_online(CTC_VER_30);
    std::uint8_t cap = 0, second = 0;
    ASSERT_EQ(qelOnuPowerSavingCap(0, 0, 0, &cap, &second), ONU_RSP_OK);
    // A get request carries only branch 0xC7, leaf 0x000D and a zero width byte.
    EXPECT_EQ(last_frame(), cat(request_head(OAM_OP_GET_REQ), {0xC7, 0x00, 0x0D, 0x00}));
    EXPECT_EQ(std::pair(cap, second), std::pair(std::uint8_t(3), std::uint8_t(1)));

    // Configuration: a read, then the set; the cache keeps it.
    const std::uint8_t value[6] = {1, 2, 3, 4, 5, 6};
    std::uint64_t before = requests();
    // The set first reads leaf 0x000E and only then sends the set, which is why two requests are
    // counted.
    ASSERT_EQ(qelOnuPowerSavingConfigSet(0, 0, 0, 1, value), ONU_RSP_OK);
    EXPECT_EQ(requests(), before + 2);
    // Width 7 is the config byte followed by the six value bytes.
    EXPECT_EQ(last_frame(), cat(request_head(OAM_OP_SET_REQ),
                                {0xC7, 0x00, 0x0E, 0x07, 0x01, 1, 2, 3, 4, 5, 6}));
    const OnuExtCache& ext = *onuCfg[0][0].cache->ext;
    EXPECT_EQ(ext.powerSavingCfg, 1);
    EXPECT_EQ(Bytes(ext.powerSavingValue, ext.powerSavingValue + 6), Bytes(value, value + 6));
    // Config 2 is outside the accepted range, and a null value pointer is refused even for config
    // 0.
    EXPECT_EQ(qelOnuPowerSavingConfigSet(0, 0, 0, 2, value), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuPowerSavingConfigSet(0, 0, 0, 0, nullptr), ONU_RSP_BAD_VALUE);

    // 0xFF: the get gives 3 with the buffer untouched, the set 7 after it.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x000E ff010101010101"), "ok");
    std::uint8_t cfg = 0, buf[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(qelOnuPowerSavingConfigGet(0, 0, 0, &cfg, buf), ONU_RSP_OK);
    EXPECT_EQ(cfg, 0xFF);
    // 9 + 9 = 18 shows the first and last bytes of buf still hold their fill, so no value bytes
    // were copied for config 0xFF.
    EXPECT_EQ(buf[0] + buf[5], 18);
    before = requests();
    log.clear();
    // With config 0xFF read back, the set stops after its read: one request, no log line, and the
    // cached config stays 1.
    EXPECT_EQ(qelOnuPowerSavingConfigSet(0, 0, 0, 0, value), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(requests(), before + 1);
    EXPECT_FALSE(log.has("onu(1-1-1)"));
    EXPECT_EQ(ext.powerSavingCfg, 1);

    // The read times out: its 6, no set.
    ASSERT_EQ(fault("0xC7 0x000E silent"), "ok");
    before = requests();
    // The silent read ends the call with a timeout, and the count shows the set was never sent.
    EXPECT_EQ(qelOnuPowerSavingConfigSet(0, 0, 0, 0, value), ONU_RSP_TIMEOUT);
    EXPECT_EQ(requests(), before + 1);
}

TEST_P(OnuStatsTest, SleepControlAsTheCapabilityAllows) {
    put_online(CTC_VER_30);
    ASSERT_EQ(qelOnuSleepControlSet(0, 0, 0, 1, 2, 1000, 200), ONU_RSP_OK) << log.text;  // capability 3
    // Sleep 1000 (0x3E8) and wait 200 (0xC8) go out first as big-endian 32-bit values, then flag 1
    // and mode 2, for width 0x0A.
    EXPECT_EQ(last_frame(), cat(request_head(OAM_OP_SET_REQ),
                                {0xC9, 0x00, 0x02, 0x0A, 0, 0, 0x03, 0xE8, 0, 0, 0, 0xC8, 1, 2}));
    // Flag 0: ten zero bytes, the durations and mode kept.
    ASSERT_EQ(qelOnuSleepControlSet(0, 0, 0, 0, 1, 5, 5), ONU_RSP_OK);
    const Bytes frame = last_frame();
    // 36 = 22-byte head + 4-byte TLV header + 10 value bytes, so the value starts at offset 26.
    EXPECT_EQ(frame.size(), 36u);
    EXPECT_EQ(Bytes(frame.begin() + 26, frame.end()), Bytes(10, 0));
    std::uint8_t flag = 9, mode = 9;
    std::uint32_t sleep_tq = 0, wait_tq = 0;
    // The get reports what the ONU stored, so mode 2 and the durations from the first set come
    // back after the flag-0 set.
    ASSERT_EQ(qelOnuSleepControlGet(0, 0, 0, &flag, &mode, &sleep_tq, &wait_tq), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(flag, mode, sleep_tq, wait_tq),
              std::tuple(std::uint8_t(0), std::uint8_t(2), 1000u, 200u));

    // Capability 1 refuses mode 2 after one get, silently; mode 1 goes out.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x000D 0100"), "ok");
    std::uint64_t before = requests();
    log.clear();
    EXPECT_EQ(qelOnuSleepControlSet(0, 0, 0, 1, 2, 1, 1), ONU_RSP_NOT_SUPPORT);
    // The single request is the capability read; the set itself is never sent.
    EXPECT_EQ(requests(), before + 1);
    EXPECT_FALSE(log.has("onu(1-1-1)"));
    EXPECT_EQ(qelOnuSleepControlSet(0, 0, 0, 1, 1, 1, 1), ONU_RSP_OK);
    // Flag 3 is out of range.
    EXPECT_EQ(qelOnuSleepControlSet(0, 0, 0, 3, 1, 1, 1), ONU_RSP_BAD_VALUE);

    // Capability 0: the getter refuses even with a cached value.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x000D 0000"), "ok");
    EXPECT_EQ(qelOnuSleepControlGet(0, 0, 0, &flag, &mode, &sleep_tq, &wait_tq),
              ONU_RSP_NOT_SUPPORT);
    // A null duration pointer is refused as a bad value.
    EXPECT_EQ(qelOnuSleepControlGet(0, 0, 0, &flag, &mode, nullptr, &wait_tq), ONU_RSP_BAD_VALUE);
}

TEST_P(OnuStatsTest, MonitoringOfThePonInterfaceAndAUni) {
    put_online(CTC_VER_30);
    OnuExtCache& ext = *onuCfg[0][0].cache->ext;
    ASSERT_EQ(qelOnuPortStatisticMonitorSet(0, 0, 0, 136, 2, 900), ONU_RSP_OK);
    // For port 136 the frame has the PON instance, then leaf 0x00B1 width 6: state as two bytes
    // (0x0002) and period as four bytes (900 = 0x384).
    EXPECT_EQ(last_frame(), cat(cat(request_head(OAM_OP_SET_REQ), kPonInst),
                                {0xC7, 0x00, 0xB1, 0x06, 0x00, 0x02, 0x00, 0x00, 0x03, 0x84}));
    // The PON monitor state is cached in the flags word starting at bit 26, and the period goes to
    // its own field.
    EXPECT_EQ(ext.flags, 2u << 26);
    EXPECT_EQ(ext.ponStatPeriod, 900u);
    // Setting the PON interface leaves every UNI entry zero.
    for (int u = 0; u < ONU_UNI_MAX; ++u) EXPECT_EQ(ext.uni[u].word[0] | ext.uni[u].word[1], 0u);

    // UNI 3: its entry only, bit 31 (shut-down on loop) kept.
    ASSERT_EQ(qelOnuUniDisableLoopedSet(0, 0, 0, 3, 1), ONU_RSP_OK);
    ASSERT_EQ(qelOnuPortStatisticMonitorSet(0, 0, 0, 3, 1, 60), ONU_RSP_OK);
    // The loop setting put bit 31 in uni[3].word[0]. The monitor state 1 lands at bit 29 without
    // clearing it, and the period goes to word[1].
    EXPECT_EQ(ext.uni[3].word[0], 0x80000000u | (1u << 29));
    EXPECT_EQ(ext.uni[3].word[1], 60u);
    EXPECT_EQ(ext.ponStatPeriod, 900u);
    // The neighbouring UNI entries stay zero.
    EXPECT_EQ(ext.uni[2].word[0] | ext.uni[4].word[1], 0u);

    std::uint8_t state = 0;
    std::uint32_t period = 0;
    ASSERT_EQ(qelOnuPortStatisticMonitorGet(0, 0, 0, 136, &state, &period), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(cat(request_head(OAM_OP_GET_REQ), kPonInst),
                                {0xC7, 0x00, 0xB1, 0x00}));
    EXPECT_EQ(std::pair(state, period), std::pair(std::uint8_t(2), 900u));

    // Bad state, bad port: 2, nothing sent.
    const std::uint64_t before = requests();
    // States 0 and 3 are outside the accepted range.
    for (std::uint8_t s : {0, 3})
        EXPECT_EQ(qelOnuPortStatisticMonitorSet(0, 0, 0, 0, s, 1), ONU_RSP_BAD_VALUE);
    // Ports 24, 135 and 255 are refused, while 0, 3 and 136 are accepted above.
    for (std::uint8_t p : {24, 135, 255})
        EXPECT_EQ(qelOnuPortStatisticMonitorSet(0, 0, 0, p, 1, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests(), before);

    // The clear: 128 zero bytes behind width 0x80.
    ASSERT_EQ(qelOnuPortStatisticClear(0, 0, 0, 136), ONU_RSP_OK);
    const Bytes frame = last_frame();
    EXPECT_EQ(frame.size(), 162u);
    // 30 = 22-byte head + 8-byte instance; after the 4-byte TLV header come 128 zero bytes, for 30
    // + 4 + 128 = 162.
    EXPECT_EQ(Bytes(frame.begin() + 30, frame.begin() + 34), Bytes({0xC7, 0x00, 0xB2, 0x80}));
}

TEST_P(OnuStatsTest, CountersInBothFormsThroughOneDecoder) {
    put_online(CTC_VER_30);
    // 64-bit form: counter i is i * 2^32 + i + 1.
    std::string wide;
    for (std::uint64_t i = 0; i < ONU_PORT_COUNTERS; ++i) {
        char b[17];
        // Each counter is 16 hex digits; for example, i = 2 gives 0000000200000003.
        std::snprintf(b, sizeof b, "%016llx", (unsigned long long)((i << 32) | (i + 1)));
        wide += b;
    }
    // API port 1 is answered through OAM port 2, per the trailing comment.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x00B2 2 " + wide), "ok");  // UNI 1's OAM port
    Counters cnt{};
    ASSERT_EQ(qelOnuPortCurrentStatisticGet(0, 0, 0, 1, cnt.data()), ONU_RSP_OK);
    // Every counter decodes as a full 64-bit value, high word i and low word i + 1.
    for (std::uint64_t i = 0; i < ONU_PORT_COUNTERS; ++i) EXPECT_EQ(cnt[i], (i << 32) | (i + 1));

    // 32-bit form: word w is 100 + w.
    std::string narrow;
    // There are 34 words of 8 hex digits each, 136 bytes in all.
    for (unsigned w = 0; w < 34; ++w) {
        char b[9];
        std::snprintf(b, sizeof b, "%08x", 100 + w);
        narrow += b;
    }
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x00B3 " + narrow), "ok");  // the PON interface
    ASSERT_EQ(qelOnuPortLastStatisticGet(0, 0, 0, 136, cnt.data()), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(cat(request_head(OAM_OP_GET_REQ), kPonInst),
                                {0xC7, 0x00, 0xB3, 0x00}));
    // Entry i names the 32-bit word that counter i takes. Words 10, 15, 16 and 32 each feed two
    // counters, and word 17 feeds none.
    const unsigned words[ONU_PORT_COUNTERS] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                               10, 10, 11, 12, 13, 14, 15, 15, 16, 16,
                                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                               28, 29, 30, 31, 32, 32, 33};
    for (std::size_t i = 0; i < ONU_PORT_COUNTERS; ++i) EXPECT_EQ(cnt[i], 100u + words[i]) << i;

    // First width 0x86, or an answer of neither form: 5, the record kept.
    const Counters kept = cnt;
    ASSERT_EQ(fault("0xC7 0x00B3 ind 0x86"), "ok");
    // An error indication as the first width yields ONU_RSP_ERROR and logs that width.
    EXPECT_EQ(qelOnuPortLastStatisticGet(0, 0, 0, 136, cnt.data()), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuPortLastStatisticGet) Get parameter error-0x86...\r\n"));
    ASSERT_EQ(fault("0xC7 0x00B3 off"), "ok");
    // 240 hex digits give a 120-byte (0x78) answer. This matches neither the 136-byte 32-bit form
    // nor the 64-bit form, which is 37 × 8 = 296 bytes.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x00B3 " + narrow.substr(0, 120 * 2)), "ok");
    EXPECT_EQ(qelOnuPortLastStatisticGet(0, 0, 0, 136, cnt.data()), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuPortLastStatisticGet) Get parameter error-0x78...\r\n"));
    // Both failures left the caller's array as it was after the last good read.
    EXPECT_EQ(cnt, kept);
    EXPECT_EQ(qelOnuPortCurrentStatisticGet(0, 0, 0, 1, nullptr), ONU_RSP_BAD_VALUE);

    // A clear resets the ONU's counters.
    ASSERT_EQ(qelOnuPortStatisticClear(0, 0, 0, 1), ONU_RSP_OK);
    ASSERT_EQ(qelOnuPortCurrentStatisticGet(0, 0, 0, 1, cnt.data()), ONU_RSP_OK);
    // After the clear, the current-statistics read returns all counters as zero.
    EXPECT_EQ(cnt, Counters{});
}

}  // namespace

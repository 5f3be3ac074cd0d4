// Alarm settings of CTC 2.1+ ONUs against olt-sim's ONUs: the bytes sent, the
// gates, and the cache that keeps what the ONU accepted.
#include <gtest/gtest.h>

#include "life_fixture.h"
#include "onu/core/alarm.h"

namespace {

class AlarmCfgTest : public LifeTest {};
INSTANTIATE_TEST_SUITE_P(Unix, AlarmCfgTest, testing::Values(LinkKind::Unix), link_name);

// Each case must send exactly one frame, and its bytes from offset 22 must match the case. The
// gets after the loop then read back what each accepted set left in the cache. In the PON
// threshold case the instance TLV 37 00 04 04 00 00 00 00 comes first, then leaf C7 00 82 with
// length 0x0A: id 01 01, raise 10 and clear 5, each as four big-endian bytes.
TEST_P(AlarmCfgTest, SetsSendIdAndValuesBehindTheirInstanceAndCacheWhatWasAccepted) {
    online(0, 0, 0);
    struct Case {
        const char* what;
        std::uint8_t (*set)();
        Bytes payload;  // from byte 22 on
    };
    // The expected bytes fix how each index maps to an id. UNI 0 index 3 gives id 0x0304 behind
    // instance 1. ONU index 9 gives id 0x000A with no instance TLV. POTS port 1 index 4 gives id
    // 0x0405 behind instance 2. Admin leaves are 0x0081 with 6 bytes; threshold leaves are 0x0082
    // with 10 bytes.
    const Case cases[] = {
        // PON interface, index 0: id 0x0101 behind 37 00 04 04 00 00 00 00.
        {"port threshold, PON interface",
         [] { return qelOnuPortAlarmThresholdSet(0, 0, 0, ONU_PORT_PON_IF, 0, 10, 5); },
         {0x37, 0x00, 0x04, 0x04, 0, 0, 0, 0, 0xC7, 0x00, 0x82, 0x0A, 0x01, 0x01, 0, 0, 0, 10,
          0, 0, 0, 5}},
        // UNI 0, index 3: id 0x0304 behind the UNI 1 instance.
        {"port admin, UNI 0 index 3",
         [] { return qelOnuPortAlarmTypeAdminSet(0, 0, 0, 0, 3, 2); },
         {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01, 0xC7, 0x00, 0x81, 0x06, 0x03, 0x04, 0,
          0, 0, 2}},
        {"ONU admin, index 9: no instance",
         [] { return qelOnuAlarmTypeAdminSet(0, 0, 0, 9, 1); },
         {0xC7, 0x00, 0x81, 0x06, 0x00, 0x0A, 0, 0, 0, 1}},
        {"POTS threshold, port 1 index 4",
         [] { return qelOnuPotsAlarmThresholdSet(0, 0, 0, 1, 4, 0x01020304, 7); },
         {0x37, 0x00, 0x01, 0x04, 0x02, 0x00, 0x00, 0x02, 0xC7, 0x00, 0x82, 0x0A, 0x04, 0x05,
          1, 2, 3, 4, 0, 0, 0, 7}},
    };
    for (const Case& c : cases) {
        // Dropping the captured frames before each case makes received() hold only the frame this
        // case sends.
        forget_received(0, 0);
        EXPECT_EQ(c.set(), ONU_RSP_OK) << c.what;
        const auto got = received(0, 0);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(payload(got[0], got[0].size()), c.payload) << c.what;
    }
    // These gets run after every set has been answered, so each one reads the cached values the
    // loop left behind.
    std::uint32_t raise = 0, clear = 0;
    std::uint8_t state = 0;
    EXPECT_EQ(qelOnuPortAlarmThresholdGet(0, 0, 0, ONU_PORT_PON_IF, 0, &raise, &clear), ONU_RSP_OK);
    EXPECT_EQ(raise, 10u);
    EXPECT_EQ(clear, 5u);
    EXPECT_EQ(qelOnuPortAlarmTypeAdminGet(0, 0, 0, 0, 3, &state), ONU_RSP_OK);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(qelOnuAlarmTypeAdminGet(0, 0, 0, 9, &state), ONU_RSP_OK);
    EXPECT_EQ(state, 1);
    // One record per POTS port, whatever the index.
    EXPECT_EQ(qelOnuPotsAlarmThresholdGet(0, 0, 0, 1, 0, &raise, &clear), ONU_RSP_OK);
    EXPECT_EQ(raise, 0x01020304u);
    // Two writes to POTS port 0 under indexes 2 and 0 land in one record. The get under index 7
    // therefore sees the later value, 1.
    EXPECT_EQ(qelOnuPotsAlarmTypeAdminSet(0, 0, 0, 0, 2, 2), ONU_RSP_OK);
    EXPECT_EQ(qelOnuPotsAlarmTypeAdminSet(0, 0, 0, 0, 0, 1), ONU_RSP_OK);
    EXPECT_EQ(qelOnuPotsAlarmTypeAdminGet(0, 0, 0, 0, 7, &state), ONU_RSP_OK);
    EXPECT_EQ(state, 1);
}

TEST_P(AlarmCfgTest, RefusalsSendNothingAndLeaveTheCache) {
    // ONU 0 registers as CTC 2.0, below the 2.1 gate that each alarm set checks.
    online(0, 0, 0, CTC_VER_20);
    online(0, 1, 1);
    // Clearing the POTS bits of linkStatus makes ONU 1 look as if it has no VOIP port, which trips
    // the POTS gate below.
    onuCfg[0][1].linkStatus &= ~(3u << ONU_LS_POTS_SHIFT);  // no POTS port
    online(0, 2, 2);
    // This prepares ONU 2 in olt-sim so that the later admin set is refused by the ONU itself
    // rather than by a gate.
    cmd("onu ind 0 2 0x86");
    forget_received(0, 0);
    forget_received(0, 1);
    EXPECT_EQ(qelOnuAlarmTypeAdminSet(0, 0, 0, 0, 2), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuAlarmTypeAdminSet) is not support >= CTC-2.1 ..."));
    EXPECT_EQ(qelOnuPotsAlarmTypeAdminSet(0, 0, 1, 0, 0, 2), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-2) (qelOnuPotsAlarmTypeAdminSet) doesn't have VOIP ..."));
    // Both gate refusals above happen before anything is sent, so neither ONU has captured a
    // frame.
    EXPECT_TRUE(received(0, 0).empty());
    EXPECT_TRUE(received(0, 1).empty());
    // Out of range: refused before anything else.
    EXPECT_EQ(qelOnuPortAlarmTypeAdminSet(0, 0, 1, 24, 0, 2), ONU_RSP_BAD_VALUE);
    // ONU alarm index 10 is out of range, like UNI 24 and POTS port 2 on the lines around it. Each
    // is refused with ONU_RSP_BAD_VALUE.
    EXPECT_EQ(qelOnuAlarmThresholdSet(0, 0, 1, 10, 1, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuPotsAlarmTypeAdminSet(0, 0, 1, 2, 0, 2), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-1-2) configure qelOnuPotsAlarmTypeAdminSet input parameter error.."));
    // Refused by the ONU (bad value): 2, the cache keeps 0.
    EXPECT_EQ(qelOnuAlarmTypeAdminSet(0, 0, 2, 0, 2), ONU_RSP_BAD_VALUE);
    // Starting at 9 shows whether the get really wrote the cached 0 that the refused set left in
    // place.
    std::uint8_t state = 9;
    EXPECT_EQ(qelOnuAlarmTypeAdminGet(0, 0, 2, 0, &state), ONU_RSP_OK);
    EXPECT_EQ(state, 0);
    // Offline: 1.
    EXPECT_EQ(qelOnuAlarmTypeAdminGet(0, 0, 5, 0, &state), ONU_RSP_OFFLINE);
}

// With "onu silent" on, the ONU never answers. The set then ends in ONU_RSP_TIMEOUT and logs the
// timeout, and the cache keeps its zeros.
TEST_P(AlarmCfgTest, ATimedOutSetReturnsSixAndLeavesTheCache) {
    online(0, 0, 0);
    cmd("onu silent 0 0 on");
    EXPECT_EQ(qelOnuPortAlarmThresholdSet(0, 0, 0, 2, 1, 100, 50), ONU_RSP_TIMEOUT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuPortAlarmThresholdSet) response timeout..."));
    // Both outputs start at 1 so that a get which writes nothing would fail the zero checks.
    std::uint32_t raise = 1, clear = 1;
    EXPECT_EQ(qelOnuPortAlarmThresholdGet(0, 0, 0, 2, 1, &raise, &clear), ONU_RSP_OK);
    EXPECT_EQ(raise, 0u);
    EXPECT_EQ(clear, 0u);
}

}  // namespace

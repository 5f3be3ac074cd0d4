// RMON over the simulated switch's counters: the tables' adds and refusals,
// history buckets, alarms with their events, log and notifications, and the
// housekeeping periods. Passes run with explicit times far apart, so each
// samples every entry exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "switch/rmon.h"
#include "switch/rmon_internal.h"
#include "switch/receivers.h"
#include "switch/swcfg.h"

namespace {

// One recorded call of the rmonEventThreshold receiver, its fields in the order of record_trap's
// parameters.
struct Trap {
    int alarm, time, direction;
    std::vector<unsigned long> variable;
    int type, value, threshold;
};
// SetUp clears this, record_trap fills it, and the alarm tests read it to see which notifications
// were sent.
std::vector<Trap> g_traps;

// Copies exactly 12 components of variable, so every caller must pass an OID of at least 12
// components. The alarm tests compare this against a 12-component etherStats OID.
int record_trap(int alarm, int time, int direction, const unsigned long* variable, int type, int value,
                int threshold) {
    g_traps.push_back({alarm, time, direction, {variable, variable + 12}, type, value, threshold});
    return 0;
}

// Starts each test with a fresh simulated chip, a zeroed switch configuration and empty RMON
// tables. Notifications go to g_traps.
class Rmon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(soc_sim_reset(0), 0);
        // Zeroing swCfg starts historyCount, alarmCount and eventCount at 0, which the count
        // checks depend on.
        std::memset(&swCfg, 0, sizeof swCfg);
        rmon_tables_clear();
        g_traps.clear();
        // TearDown sets the receiver back to null, so code outside this fixture never feeds
        // g_traps.
        switch_receivers.rmonEventThreshold = record_trap;
        // Event-log times and notification times are checked against base plus whole hours, so
        // base must be the same value that pass() uses.
        base = std::uint32_t(std::time(nullptr)) + 5;
    }
    void TearDown() override { switch_receivers.rmonEventThreshold = nullptr; }

    // Pass k of both tables (an hour apart).
    void pass(int k) {
        // History runs before alarms in each pass. An etherHistory alarm can therefore read a
        // bucket written in the same pass, as the etherHistoryOctets.7 alarm does below.
        rmonHistoryPass(base + 3600u * std::uint32_t(k));
        rmonAlarmPass(base + 3600u * std::uint32_t(k));
    }
    std::uint32_t base = 0;
};

// Index 0 returns every entry; any other index returns that entry alone, or nothing when it does
// not exist.
std::vector<RmonHistoryEntry> history(int index = 0) {
    std::vector<RmonHistoryEntry> v;
    rmonHistoryGetByIndex(index, v);
    return v;
}

// Checks f's return value against want and returns everything f printed to stdout, so a refusal's
// message can be compared.
std::string say(const std::function<int()>& f, int want) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(f(), want);
    return testing::internal::GetCapturedStdout();
}

TEST_F(Rmon, HistoryAddsGroupByPortAndRefuseWithTheirReasons) {
    EXPECT_EQ(rmonHistoryTableAdd(3, 30, 200, 300, "ops"), 0);
    EXPECT_EQ(rmonHistoryTableAdd(1, 12, 3, 60, "a"), 0);
    EXPECT_EQ(rmonHistoryTableAdd(3, 20, 256, 30, "b"), 0);
    EXPECT_EQ(rmonHistoryTableAdd(1, 10, 5, 30, "c"), 0);
    std::vector<int> order, granted;
    for (const auto& e : history()) {
        order.push_back(e.index);
        granted.push_back(e.bucketsGranted);
    }
    // Within a port the entries come by ascending index, and the port-3 pair is listed before the
    // port-1 pair.
    EXPECT_EQ(order, (std::vector<int>{20, 30, 10, 12}));
    // Requests of 200 and 256 buckets are granted as 50; requests of 5 and 3 are granted as asked.
    EXPECT_EQ(granted, (std::vector<int>{50, 50, 5, 3}));
    EXPECT_EQ(history(30).at(0).interval, 300);
    // historyCount is indexed by port minus one: port 1 is at 0 and port 3 is at 2.
    EXPECT_EQ(swCfg.rmon.historyCount[0], 2);
    EXPECT_EQ(swCfg.rmon.historyCount[2], 2);

    EXPECT_EQ(say([] { return rmonHistoryTableAdd(2, 12, 5, 5, "x"); }, 1), "Current entry-number was exit!\r\n");
    // Entry 12 is also on port 1 with a 60 s interval. The differing bucket count does not make
    // the new entry distinct.
    EXPECT_EQ(say([] { return rmonHistoryTableAdd(1, 13, 5, 60, "x"); }, 1),
              "There was a same config in current port!\r\n");
    // Port 9 and an owner holding a quote are refused with 1 and print nothing.
    EXPECT_EQ(say([] { return rmonHistoryTableAdd(9, 14, 5, 60, "x"); }, 1), "");
    EXPECT_EQ(say([] { return rmonHistoryTableAdd(2, 14, 5, 60, "a\"b"); }, 1), "");   // not storable
    EXPECT_EQ(rmonHistoryTableDel(99), 1);
    EXPECT_EQ(rmonHistoryTableDel(12), 0);
    EXPECT_EQ(rmonHistoryEntryCount(), 3);
    EXPECT_TRUE(history(12).empty());

    // Intervals 5+i are all distinct per port, so none of these 97 adds meets the same-config
    // rule. Three left plus 97 fills the table at 100.
    for (int i = 3; i < 100; ++i) ASSERT_EQ(rmonHistoryTableAdd(1 + i % 8, 100 + i, 3, 5 + i, ""), 0) << i;
    EXPECT_EQ(rmonHistoryEntryCount(), 100);
    EXPECT_EQ(say([] { return rmonHistoryTableAdd(1, 999, 3, 4000, ""); }, 1),
              "Too much items in the history table!\r\n");
}

TEST_F(Rmon, AlarmVariablesByNameAbbreviationOrOid) {
    struct Case {
        const char* text;
        int ok;
        std::uint32_t column, instance;
        const char* shown;
    } cases[] = {
        {"etherStats.2", 0, 3, 2, "etherStatsDropEvents.2"},
        {"etherStatsOctets.1", 0, 4, 1, "etherStatsOctets.1"},
        {"1.3.6.1.2.1.16.1.1.1.4.3", 0, 4, 3, "etherStatsOctets.3"},
        {"etherHistoryDropEnents.12345", 0, 4, 12345, "etherHistoryDropEnents.1234"},
        {"etherHistoryUtil.7", 0, 15, 7, "etherHistoryUtilization.7"},
        {"etherStatsOctets.17", 1, 0, 0, nullptr},                  // a statistics instance past 16
        {"etherStatsOctets", 1, 0, 0, nullptr},                     // no instance
        {"ifInOctets.1", 1, 0, 0, nullptr},
        {"1.3.6.1.2.1.16.1.1.1.2.1", 1, 0, 0, nullptr},             // column 2 is no variable
        {"1.3.6.1.2.1.16.1.1.1.4.1.7", 1, 0, 0, nullptr},           // thirteen components
        {"etherStatsOctets.99999999999", 1, 0, 0, nullptr},
    };
    // Advances only on accepted cases, so the five accepted variables take indices 1 to 5 and
    // alarmCount ends at 5.
    int index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStdout();
        // Every case uses the same interval, type and thresholds, so only the variable text
        // decides acceptance.
        EXPECT_EQ(rmonAlarmTableAdd(index, c.text, 10, 1, 100, 0, 50, 0, "o"), c.ok);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.ok) continue;
        std::vector<RmonAlarmEntry> a;
        rmonAlarmTableGet(index++, a);
        ASSERT_EQ(a.size(), 1u);
        // variable holds the full 12-component OID, and its last two components are the column and
        // the instance.
        EXPECT_EQ(a[0].variable[10], c.column);
        EXPECT_EQ(a[0].variable[11], c.instance);
        EXPECT_STREQ(a[0].variableText, c.shown);
    }
    EXPECT_EQ(swCfg.rmon.alarmCount, 5);
    EXPECT_EQ(say([] { return rmonAlarmTableAdd(9, "ifInOctets.1", 10, 1, 1, 0, 0, 0, ""); }, 1),
              "bad variable value, error ...\r\n");
    // Same variable and settings as the accepted entry 2, so it is refused even under a free
    // index.
    EXPECT_EQ(say([] { return rmonAlarmTableAdd(9, "etherStatsOctets.1", 10, 1, 100, 0, 50, 0, "x"); }, 1),
              "There was a same Alarm!\r\n");
    EXPECT_EQ(say([] { return rmonAlarmTableAdd(2, "etherStatsPkts.1", 10, 1, 100, 0, 50, 0, "x"); }, 1),
              "Current entry-number was exit!\r\n");
    // 55 more alarms bring the table to 60; the 61st is refused.
    for (int i = 6; i <= 60; ++i) ASSERT_EQ(rmonAlarmTableAdd(i, "etherStatsPkts.1", i, 2, 1, 0, 0, 0, ""), 0);
    EXPECT_EQ(say([] { return rmonAlarmTableAdd(61, "etherStatsPkts.2", 1, 2, 1, 0, 0, 0, ""); }, 1),
              "Too much items in the alarm table!\r\n");
    EXPECT_EQ(rmonAlarmTableDel(61), 1);
    EXPECT_EQ(rmonAlarmTableDel(60), 0);
    EXPECT_EQ(swCfg.rmon.alarmCount, 59);
}

TEST_F(Rmon, EventsRefuseRepeatsAndTheSixtyFirst) {
    EXPECT_EQ(rmonEventTableAdd(5, "port busy", 4, "ops"), 0);
    // Same description but another type counts as a different event.
    EXPECT_EQ(rmonEventTableAdd(2, "port busy", 2, "ops"), 0);   // another type
    EXPECT_EQ(say([] { return rmonEventTableAdd(7, "port busy", 4, "x"); }, 1), "There was a same Event!\r\n");
    EXPECT_EQ(say([] { return rmonEventTableAdd(5, "other", 4, "x"); }, 1), "Current entry-number was exit!\r\n");
    // Text with CR LF and event type 5 are both refused with 1.
    EXPECT_EQ(rmonEventTableAdd(8, "bad\r\ntext", 2, ""), 1);
    EXPECT_EQ(rmonEventTableAdd(8, "x", 5, ""), 1);
    std::vector<RmonEventEntry> ev;
    rmonEventTableGet(0, ev);
    ASSERT_EQ(ev.size(), 2u);
    // Index 0 lists every event in ascending index, although 5 was added before 2.
    EXPECT_EQ(ev[0].index, 2);
    for (int i = 10; i < 68; ++i) ASSERT_EQ(rmonEventTableAdd(i, std::to_string(i).c_str(), 1, ""), 0);
    EXPECT_EQ(say([] { return rmonEventTableAdd(99, "one more", 1, ""); }, 1), "Too much items in the event table!\r\n");
    EXPECT_EQ(rmonEventTableDel(5), 0);
    EXPECT_EQ(swCfg.rmon.eventCount, 59);
}

TEST_F(Rmon, HistoryBucketsFormARingOfDifferencesSharedByThePort) {
    // Both entries are on the same port. Their intervals of 10 s and 20 s are under an hour, so
    // each pass samples each entry once.
    ASSERT_EQ(rmonHistoryTableAdd(1, 1, 3, 10, ""), 0);      // GE1: switch port 21
    ASSERT_EQ(rmonHistoryTableAdd(1, 2, 50, 20, ""), 0);
    const std::uint64_t octets[] = {1000, 1500, 4000, 4100};
    for (int k = 0; k < 4; ++k) {
        soc_sim_counter_set(21, snmpEtherStatsOctets, octets[k]);
        soc_sim_counter_set(21, snmpEtherStatsPkts, 10u * std::uint64_t(k + 1));
        pass(k + 1);
    }
    auto e = history(1).at(0);
    // The fourth sample went to bucket 0; the other entry took every
    // sample in between, so each difference is against its sample.
    EXPECT_EQ(e.samples[0].octets, 100u);
    EXPECT_EQ(e.samples[1].octets, 500u);
    EXPECT_EQ(e.samples[2].octets, 2500u);
    EXPECT_EQ(e.samples[0].pkts, 10u);
    EXPECT_EQ(e.nextBucket, 1);
    EXPECT_EQ(history(2).at(0).samples[0].octets, 0u);   // the first sample of the port went to entry 1
    // Utilization: (octets + 20 x packets) x 8 bits over the interval at 1 Gbit/s.
    soc_sim_counter_set(21, snmpEtherStatsOctets, 4100 + 125000000ull * 3);   // 3 Gbit over 10 s: 30 %
    // Packets stay at 40 from pass 4, so the 20-bytes-per-packet term adds nothing. 375,000,000
    // octets × 8 is 3e9 bits, which over 10 s at 1e9 bit/s is 30 %. The sample lands in bucket 1
    // because nextBucket was 1.
    pass(5);
    EXPECT_EQ(history(1).at(0).samples[1].utilization, 30u);
}

TEST_F(Rmon, HistoryCountsPastThirtyTwoBitsSaturateAndAClearedCounterCountsFromZero) {
    ASSERT_EQ(rmonHistoryTableAdd(5, 1, 10, 3600, ""), 0);   // PON 1: switch port 17
    soc_sim_counter_set(17, snmpEtherStatsOctets, 0xFFFFFF00ull);
    pass(1);
    soc_sim_counter_set(17, snmpEtherStatsOctets, 0x100000100ull);   // wrapped in 32 bits
    pass(2);
    soc_sim_counter_set(17, snmpEtherStatsOctets, 0x500000100ull);   // 16 GiB in one interval
    pass(3);
    soc_sim_counter_set(17, snmpEtherStatsOctets, 7);                // cleared
    pass(4);
    auto e = history(1).at(0);
    // Bucket 1 is 0x100000100 − 0xFFFFFF00 = 0x200. Bucket 2's difference of 0x400000000 does not
    // fit in 32 bits, so it saturates at 0xFFFFFFFF. In bucket 3 the counter fell to 7, so it
    // counts from zero.
    EXPECT_EQ(e.samples[1].octets, 0x200u);
    EXPECT_EQ(e.samples[2].octets, 0xFFFFFFFFu);
    EXPECT_EQ(e.samples[3].octets, 7u);
}

TEST_F(Rmon, AlarmRaisesRisingAndFallingInTurnWithLogAndNotifications) {
    ASSERT_EQ(rmonEventTableAdd(1, "octets", 4, "ops"), 0);
    ASSERT_EQ(rmonAlarmTableAdd(1, "etherStatsOctets.1", 10, 1, 100, 1, 50, 1, "ops"), 0);
    // With rising 100 and falling 50, the crossings are 120 (rising), 40 (falling) and 110
    // (rising). 130 and 45 repeat the current state, which gives three log entries and three
    // notifications.
    const std::uint64_t values[] = {120, 130, 40, 45, 110};
    for (int k = 0; k < 5; ++k) {
        soc_sim_counter_set(21, snmpEtherStatsOctets, values[k]);
        pass(k + 1);
    }
    std::vector<RmonEventLogEntry> log;
    rmonEventlogTableGet(1, log);
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(log[std::size_t(i)].logIndex, std::uint32_t(i + 1));
    // The first entry comes from pass 1 at base + 3600.
    EXPECT_EQ(log[0].time, base + 3600);
    EXPECT_STREQ(log[1].description,
                 "The alarm formula defined in prialarmEntry 1,\r\n\t\tless than(or =) 50 with alarm value 40. "
                 "Alarm sample type is absolute.");
    ASSERT_EQ(g_traps.size(), 3u);
    // direction 1 marks a rising crossing and 2 a falling one. Each notification carries the
    // threshold that was crossed.
    EXPECT_EQ(g_traps[0].direction, 1);
    EXPECT_EQ(g_traps[0].threshold, 100);
    EXPECT_EQ(g_traps[1].direction, 2);
    EXPECT_EQ(g_traps[1].value, 40);
    EXPECT_EQ(g_traps[1].threshold, 50);
    EXPECT_EQ(g_traps[2].value, 110);
    EXPECT_EQ(g_traps[2].time, int(base + 5 * 3600));
    EXPECT_EQ(g_traps[2].variable, (std::vector<unsigned long>{1, 3, 6, 1, 2, 1, 16, 1, 1, 1, 4, 1}));
    std::vector<RmonEventEntry> ev;
    rmonEventTableGet(1, ev);
    // Pass 5 gave the last crossing, so its time is the event's lastTimeSent.
    EXPECT_EQ(ev.at(0).lastTimeSent, base + 5 * 3600);
}

TEST_F(Rmon, AlarmValuesAbsoluteClampedDeltaAndFromHistory) {
    ASSERT_EQ(rmonEventTableAdd(1, "log", 2, ""), 0);
    // Absolute above 0x7FFFFFFF compares as 0x7FFFFFFF.
    ASSERT_EQ(rmonAlarmTableAdd(1, "etherStatsPkts.2", 10, 1, 0x7FFFFFFF, 1, 0, 0, ""), 0);
    // Delta: the first sample is the whole counter.
    ASSERT_EQ(rmonAlarmTableAdd(2, "etherStatsBroadcastPkts.2", 10, 2, 1000, 0, 10, 0, ""), 0);
    // History: the last filled bucket of history entry 7; missing at first.
    ASSERT_EQ(rmonAlarmTableAdd(3, "etherHistoryOctets.7", 10, 1, 1000, 0, 10, 0, ""), 0);
    // Names an event that does not exist: state changes, nothing else.
    ASSERT_EQ(rmonAlarmTableAdd(4, "etherStatsPkts.9", 10, 1, 5, 42, 1, 0, ""), 0);
    soc_sim_counter_set(22, snmpEtherStatsPkts, 0x90000000ull);
    soc_sim_counter_set(22, snmpEtherStatsBroadcastPkts, 5000);
    // Instance 9 reads switch port 9 here, while instance 2 reads port 22.
    soc_sim_counter_set(9, snmpEtherStatsPkts, 6);
    pass(1);
    std::vector<RmonAlarmEntry> a;
    rmonAlarmTableGet(0, a);
    // 0x90000000 is clamped to 0x7FFFFFFF, which still meets a rising threshold of 0x7FFFFFFF, so
    // the rising state is set.
    EXPECT_EQ(a[0].value, 0x7FFFFFFF);
    EXPECT_EQ(a[0].alarmState, 1);
    EXPECT_EQ(a[1].value, 5000);
    EXPECT_EQ(a[2].alarmState, 0);   // no history entry 7 yet
    EXPECT_EQ(a[3].alarmState, 1);
    soc_sim_counter_set(22, snmpEtherStatsBroadcastPkts, 5004);
    ASSERT_EQ(rmonHistoryTableAdd(2, 7, 5, 10, ""), 0);
    soc_sim_counter_set(22, snmpEtherStatsOctets, 4000);
    pass(2);
    rmonAlarmTableGet(0, a);
    // 5004 − 5000 = 4 is at or below the falling threshold 10, so the state turns falling; with
    // event 0 nothing is logged.
    EXPECT_EQ(a[1].value, 4);
    EXPECT_EQ(a[1].alarmState, 2);
    // Entry 7 was added after pass 1, and its bucket filled in pass 2 holds 4000, which the alarm
    // reads in that same pass.
    EXPECT_EQ(a[2].value, 4000);
    std::vector<RmonEventLogEntry> log;
    rmonEventlogTableGet(0, log);
    // Only alarm 1's rising crossing names an existing event, and with type 2 that event logs
    // without a notification.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(g_traps.empty());
}

TEST_F(Rmon, EventLogKeepsItsNewestThousandEntries) {
    ASSERT_EQ(rmonEventTableAdd(3, "up", 2, ""), 0);
    ASSERT_EQ(rmonEventTableAdd(1, "down", 2, ""), 0);
    ASSERT_EQ(rmonAlarmTableAdd(1, "etherStatsOctets.1", 10, 1, 100, 3, 50, 1, ""), 0);
    // Odd passes rise and even passes fall, giving 501 rising and 500 falling crossings, which is
    // one over the log's limit.
    for (int k = 1; k <= 1001; ++k) {
        soc_sim_counter_set(21, snmpEtherStatsOctets, k % 2 ? 120 : 40);
        pass(k);
    }
    std::vector<RmonEventLogEntry> log;
    rmonEventlogTableGet(0, log);
    ASSERT_EQ(log.size(), 1000u);
    // Grouped by event: 500 falling entries (event 1), then the rising ones,
    // the first of which was dropped.
    EXPECT_EQ(log.front().eventIndex, 1);
    EXPECT_EQ(log[499].logIndex, 500u);
    EXPECT_EQ(log[500].eventIndex, 3);
    EXPECT_EQ(log[500].logIndex, 2u);
    // Each event numbers its own entries, so after the oldest rising entry is dropped the rising
    // indices run from 2 to 501.
    EXPECT_EQ(log.back().logIndex, 501u);
}

TEST(RmonPeriod, CountsElapsedSecondsOnlyWhileOn) {
    RmonPeriod ntp;
    int loops = 0;
    while (!ntp.due(true, 600, 0.1)) ++loops;
    // 6000 steps of 0.1 s make 600 s. The tolerance absorbs the rounding of summing 0.1.
    EXPECT_NEAR(loops, 6000, 2);     // due on about the 6,001st loop
    // Becoming due restarts the count, so the very next call is not due.
    EXPECT_FALSE(ntp.due(true, 600, 0.1));
    RmonPeriod every;
    // A zero period is due on every call.
    EXPECT_TRUE(every.due(true, 0, 0.1));
    EXPECT_TRUE(every.due(true, 0, 0.1));
    RmonPeriod paused;
    for (int i = 0; i < 50; ++i) paused.due(true, 10, 0.1);
    for (int i = 0; i < 500; ++i) EXPECT_FALSE(paused.due(false, 10, 0.1));
    int more = 0;
    while (!paused.due(true, 10, 0.1)) ++more;
    // 50 steps gave 5 s, and 500 calls while off added nothing. About 50 more steps reach 10 s.
    EXPECT_NEAR(more, 50, 2);        // off and on again keeps the count
}

}  // namespace

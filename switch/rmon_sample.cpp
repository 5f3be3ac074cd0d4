// RMON sampling (history buckets, alarms, the event log, the threshold
// notification) and the housekeeping thread that runs it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "olt/olt_db.h"
#include "onu/vendor/tk_stats.h"
#include "platform/host/host.h"
#include "platform/switchsdk/bcm.h"
#include "switch/port.h"
#include "switch/rmon_internal.h"
#include "switch/receivers.h"
#include "switch/sw_thread.h"
#include "switch/swcfg.h"
#include "system/cpu_load.h"
#include "system/ntp.h"
#include "system/settings.h"
#include "system/syslog.h"

namespace {

// Positions of the port counters (kpx_port_stat_get32 order).
enum Counter : int {
    // Only the counter positions this file reads are named. C_PKTS64 starts a run of six
    // consecutive counters that rmonStatsCounter reaches as C_PKTS64 + 0 to + 5.
    C_DROP = 0, C_MCAST = 1, C_BCAST = 2, C_UNDERSIZE = 3, C_FRAGMENTS = 4, C_PKTS64 = 5,
    C_OVERSIZE = 11, C_JABBERS = 14, C_OCTETS = 15, C_PKTS = 16, C_COLLISIONS = 17, C_CRC = 18,
};
// The counters of a bucket, in bucket order (utilization follows).
constexpr int kBucketCounters[11] = {C_DROP, C_OCTETS, C_PKTS, C_BCAST, C_MCAST, C_CRC,
                                     C_UNDERSIZE, C_OVERSIZE, C_FRAGMENTS, C_JABBERS, C_COLLISIONS};
// Eleven counters plus the computed utilization make up a bucket. The static_assert below ties
// this count to the struct's size, so fields() can treat a sample as an array.
constexpr int kBucketFields = 12;

// Treats the twelve uint32 members of a sample as one array starting at dropEvents, in declaration
// order. Both the kBucketCounters loop and the bucket columns of alarm_raw index it this way.
std::uint32_t* fields(RmonHistorySample& s) { return &s.dropEvents; }
static_assert(sizeof(RmonHistorySample) == kBucketFields * sizeof(std::uint32_t));

}  // namespace

int rmonStatsCounter(std::uint32_t column) {
    // Maps etherStatsEntry columns 3-19 in order: column 3 gives C_DROP, column 14 gives C_PKTS64
    // and column 19 gives C_PKTS64 + 5, which is position 10.
    constexpr int kByColumn[17] = {C_DROP, C_OCTETS, C_PKTS, C_BCAST, C_MCAST, C_CRC, C_UNDERSIZE, C_OVERSIZE,
                                   C_FRAGMENTS, C_JABBERS, C_COLLISIONS, C_PKTS64, C_PKTS64 + 1,
                                   C_PKTS64 + 2, C_PKTS64 + 3, C_PKTS64 + 4, C_PKTS64 + 5};
    return column >= 3 && column <= 19 ? kByColumn[column - 3] : -1;
}

namespace {

// Counter difference since the snapshot, held to 32 bits; a counter that went
// back (cleared) counts from 0.
std::uint64_t since(std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : now; }
// A value above 0xFFFFFFFF becomes 0xFFFFFFFF instead of wrapping, so 0x100000005 gives 0xFFFFFFFF
// rather than 5.
std::uint32_t saturated(std::uint64_t v) { return std::uint32_t(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); }

void sample_history(RmonHistoryEntry& e) {
    std::uint64_t now[RMON_COUNTERS];
    // A failed read returns before the snapshot is touched, so the next sample of this port still
    // takes its differences from the last good reading.
    if (kpx_port_stat_get(std::uint8_t(rmonSwitchPort(e.port)), now) != 0) return;
    std::uint64_t* snap = gRmonPortSnapshot[e.port - 1];
    std::uint64_t diff[RMON_COUNTERS];
    for (int c = 0; c < RMON_COUNTERS; ++c) diff[c] = since(now[c], snap[c]);
    // nextBucket is held inside the array, and an out-of-range value writes bucket 0.
    std::uint32_t* f = fields(e.samples[e.nextBucket < RMON_BUCKETS_MAX ? e.nextBucket : 0]);
    for (int k = 0; k < 11; ++k) f[k] = saturated(diff[kBucketCounters[k]]);
    // Each packet adds 20 bytes to its octets, and the result is the percentage of 1,000,000,000
    // bits a second. With interval 5, 600,000,000 octets and 400,000 packets: (600,000,000 +
    // 8,000,000) * 8 = 4,864,000,000 bits, divided by 50,000,000 gives 97. An interval of 0 is
    // taken as 1.
    std::uint64_t bits = (diff[C_OCTETS] + 20 * diff[C_PKTS]) * 8;
    f[11] = saturated(bits / (std::uint64_t(std::max<std::uint16_t>(e.interval, 1)) * 10000000u));
    // The new readings are stored last, so the next sample on this port takes its differences from
    // this one.
    std::copy(now, now + RMON_COUNTERS, snap);
}

// The raw value of an alarm's variable; false when it cannot be read now.
bool alarm_raw(const RmonAlarmEntry& a, std::int32_t* raw) {
    // A variable whose first nine components equal this prefix is read live from the switch
    // counters. Any other variable is taken as a history bucket column, with the instance naming
    // the history entry.
    static constexpr std::uint32_t kStats[9] = {1, 3, 6, 1, 2, 1, 16, 1, 1};
    std::uint32_t column = a.variable[10], instance = a.variable[11];
    if (std::equal(kStats, kStats + 9, a.variable)) {
        // Instance 1-8 is an RMON port mapped to its switch port, and 9-16 is used as the switch
        // port number itself. Any other instance cannot be read.
        int port = instance >= 1 && instance <= 8 ? rmonSwitchPort(int(instance))
                   : instance >= 9 && instance <= 16 ? int(instance) : -1;
        std::uint32_t c[RMON_COUNTERS];
        if (port < 0 || kpx_port_stat_get32(std::uint8_t(port), c) != 0) return false;
        // A column outside 3-19 leaves *raw as the caller set it and still returns true.
        if (int k = rmonStatsCounter(column); k >= 0) *raw = std::int32_t(c[k]);
        return true;
    }
    // This is reached from rmonAlarmPass with alarmSem held, so historySem is taken second, in the
    // alarm-then-history order.
    std::lock_guard lock(gRmon.historySem);
    auto& list = gRmon.history;
    auto h = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.index == (instance & 0xFFFF); });
    if (h == list.end()) return false;
    // Columns 4-15 map to the twelve bucket fields in order, with column 4 as dropEvents. The
    // value comes from the bucket written last, the one before nextBucket: with 10 buckets
    // granted, nextBucket 3 reads bucket 2 and nextBucket 0 reads bucket 9.
    if (column >= 4 && column <= 15 && h->bucketsGranted > 0) {
        int last = h->nextBucket == 0 ? h->bucketsGranted - 1 : h->nextBucket - 1;
        *raw = std::int32_t(fields(h->samples[std::min(last, RMON_BUCKETS_MAX - 1)])[column - 4]);
    }
    return true;
}

bool rising(const RmonAlarmEntry& a, std::int32_t value) { return value >= a.risingThreshold; }

// Appends the alarm's entry to the log, dropping the oldest one when full.
void rmonEventlogTableAdd(const RmonAlarmEntry& a, std::int32_t value) {
    // The direction is recomputed from the value: at or above the rising threshold counts as
    // rising, anything else as falling. This picks both the event index and the text.
    bool up = rising(a, value);
    RmonEventLogEntry e{};
    e.eventIndex = up ? a.risingEvent : a.fallingEvent;
    e.time = a.lastSampleTime;
    char text[256];
    std::snprintf(text, sizeof text,
                  "The alarm formula defined in prialarmEntry %d,\r\n\t\t%s %ld with alarm value %ld. Alarm sample type is %s.",
                  a.index, up ? "uprise" : "less than(or =)", long(up ? a.risingThreshold : a.fallingThreshold),
                  long(value), a.sampleType == 1 ? "absolute" : "delta");
    // e was zero-initialised, so copying at most 127 bytes keeps the description terminated.
    std::memcpy(e.description, text, std::min(std::strlen(text), sizeof e.description - 1));   // cut to 127
    std::lock_guard lock(gRmon.eventLogSem);
    auto& log = gRmon.eventLog;
    // When the log is full, the slot with the smallest write counter is removed. That slot is the
    // oldest in the whole log, whichever event it belongs to.
    if (log.size() >= RMON_EVENT_LOG_MAX)
        log.erase(std::min_element(log.begin(), log.end(),
                                   [](const auto& x, const auto& y) { return x.written < y.written; }));
    // Inserting before the first entry of a higher event index keeps the log grouped by event and,
    // within a group, in writing order. The log index continues from the group's last entry:
    // entries 1 and 2 of event 3 make the new one 3, and an empty group starts at 1.
    auto pos = std::find_if(log.begin(), log.end(), [&](const auto& s) { return s.entry.eventIndex > e.eventIndex; });
    e.logIndex = pos != log.begin() && std::prev(pos)->entry.eventIndex == e.eventIndex
                     ? std::prev(pos)->entry.logIndex + 1 : 1;
    log.insert(pos, RmonLogSlot{e, ++gRmon.logWritten});
}

void rmonThresholdTrapSend(const RmonAlarmEntry& a, std::int32_t value) {
    // Without a registered receiver, no notification is sent.
    if (!switch_receivers.rmonEventThreshold) return;
    // The receiver takes the OID as unsigned long, so the components are widened into a local
    // copy.
    unsigned long variable[RMON_OID_LEN];
    std::copy(a.variable, a.variable + RMON_OID_LEN, variable);
    bool up = rising(a, value);
    // The notification carries 1 for rising or 2 for falling, together with the threshold that
    // matched.
    switch_receivers.rmonEventThreshold(a.index, int(a.lastSampleTime), up ? 1 : 2, variable, a.sampleType, value,
                                    up ? a.risingThreshold : a.fallingThreshold);
}

void fire(const RmonAlarmEntry& a, int event_index, std::int32_t value) {
    int type = 0;
    {
        // eventSem is held only to find the event and stamp lastTimeSent. It is released before
        // the log and trap calls, so this path never holds eventSem and eventLogSem together.
        std::lock_guard lock(gRmon.eventSem);
        auto& list = gRmon.events;
        auto ev = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.index == event_index; });
        // An event index with no entry fires nothing. Type 1 only updates lastTimeSent.
        if (ev == list.end()) return;
        ev->lastTimeSent = a.lastSampleTime;
        type = ev->type;
    }
    if (type == 2 || type == 4) rmonEventlogTableAdd(a, value);
    if (type == 3 || type == 4) rmonThresholdTrapSend(a, value);
}

}  // namespace

void rmonHistoryPass(std::uint32_t now) {
    std::lock_guard lock(gRmon.historySem);
    for (auto& e : gRmon.history) {
        // The difference is taken in double, so a clock set back (now below lastSampleTime) gives
        // a negative value and the entry waits instead of sampling at once. With interval 30 and
        // last 1000, now 1029 skips and 1030 samples.
        if (double(now) - double(e.lastSampleTime) < e.interval) continue;
        e.lastSampleTime = now;
        sample_history(e);
        // The bucket ring wraps at bucketsGranted: with 5 granted it runs 0, 1, 2, 3, 4, 0.
        if (++e.nextBucket >= e.bucketsGranted) e.nextBucket = 0;
    }
}

void rmonAlarmPass(std::uint32_t now) {
    std::lock_guard lock(gRmon.alarmSem);
    for (auto& a : gRmon.alarms) {
        if (double(now) - double(a.lastSampleTime) < a.interval) continue;
        a.lastSampleTime = now;
        // raw starts at the previous raw value. A read that leaves it untouched therefore gives an
        // unchanged absolute value and a delta of 0.
        std::int32_t raw = a.prevRaw;
        // An unreadable variable skips the comparison, but lastSampleTime has already moved, so
        // the next attempt waits a full interval.
        if (!alarm_raw(a, &raw)) continue;
        // Absolute takes the raw bits as unsigned and caps them at 0x7FFFFFFF, so a raw of
        // 0xFFFFFFF0 gives 2147483647. Delta subtracts in unsigned arithmetic so a wrapped counter
        // still gives the step: prevRaw 0xFFFFFFF0 and raw 0x10 give 32.
        std::int32_t value = a.sampleType == 1
                                 ? std::int32_t(std::min<std::uint32_t>(std::uint32_t(raw), 0x7FFFFFFF))
                                 : std::int32_t(std::uint32_t(raw) - std::uint32_t(a.prevRaw));
        a.value = value;
        a.prevRaw = raw;
        // A rising event fires only on the change into state 1, and a falling event only on the
        // change into state 2. Values between the thresholds keep the state, and state 0 lets the
        // first crossing in either direction fire. A value meeting both thresholds counts as
        // rising.
        if (value >= a.risingThreshold) {
            if (a.alarmState != 1) {
                a.alarmState = 1;
                if (a.risingEvent) fire(a, a.risingEvent, value);
            }
        } else if (value <= a.fallingThreshold && a.alarmState != 2) {
            a.alarmState = 2;
            if (a.fallingEvent) fire(a, a.fallingEvent, value);
        }
    }
}

bool RmonPeriod::due(bool on, double period, double seconds) {
    // While off, nothing is added, so the count resumes where it stopped when the feature comes
    // back on.
    if (!on) return false;
    double before = elapsed;
    elapsed += seconds;
    // The test uses the count from before this call. With period 60 and one-second calls, the 61st
    // call is the first that is due, and the count then restarts at 0.
    if (before < period) return false;
    elapsed = 0;
    return true;
}

namespace {

// Sleeps until just after the clock's next whole second, where the RMON
// intervals (whole seconds of the clock) fall due; false when the switch
// stops.
bool sleep_to_next_second() {
    // A clock reading of 100.7 s wakes the thread at 101.010 s.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // 10 ms in: the coarse clock behind time() has moved on by then.
    const std::chrono::system_clock::time_point next(std::chrono::seconds(now.tv_sec + 1) +
                                                     std::chrono::milliseconds(10));
    // Returns false once the switch threads stop, which ends qelTimeThread.
    return sw_thread_sleep_until(next);
}

}  // namespace

// One loop a second: every interval it serves (RMON samples, the NTP and
// backup intervals, the vendor-extension history periods) is whole seconds,
// and the CPU sample counts for the tenths of a second it covers.
void* qelTimeThread(void*) {
    prctl(PR_SET_NAME, "qelTimeThread");
    RmonPeriod ntp, backup;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        // Sampling runs on every loop before the slot check, so RMON keeps sampling whatever
        // qelSlotStateGet reports.
        auto now = std::uint32_t(host_time());
        rmonHistoryPass(now);
        rmonAlarmPass(now);
        if (!sleep_to_next_second()) return nullptr;
        auto t = std::chrono::steady_clock::now();
        // Elapsed time is measured on the steady clock across the whole loop, passes included, so
        // the periods count real time even if the wall clock is stepped.
        double seconds = std::chrono::duration<double>(t - last).count();
        last = t;
        // The remaining duties run only while slot 0 reports state 1. Seconds skipped here are not
        // added to the NTP or backup periods.
        if (qelSlotStateGet(0) != 1) continue;
        const SwitchReceivers& up = switch_receivers;
        cpu_load_monitor();
        qelOnuTkPortHistStatHandle();
        if (ntp.due(qelNtpAdminGet() != 0, double(qelNtpIntervalGet()), seconds))
            update_ntp_time();
        // The backup interval is in days of 86400 seconds each. The period restarts when due even
        // if no backup receiver is set.
        if (backup.due(qelAutoBakAdminGet() != 0, qelAutoBakIntervalGet() * 86400.0, seconds) &&
            up.qelCliAutoBackUpCfg)
            up.qelCliAutoBackUpCfg();
    }
}

int kpx_rmon_init() {
    // Snapshots are zero before the statistics start, so the first sample of each port counts from
    // 0.
    rmon_tables_clear();
    if (bcm_stat_init(0) != 0) {
        std::puts("init switch rmon .....................................Fail\r");
        return 1;
    }
    // The thread starts only after the statistics are up. Each failure prints the same Fail line
    // and returns 1.
    if (sw_thread_start(qelTimeThread, 17, nullptr) != 0) {
        qelSyslog(2, "(%s) Create rmon handle thread error...\r\n", "kpx_rmon_init");
        std::puts("init switch rmon .....................................Fail\r");
        return 1;
    }
    std::puts("init switch rmon .....................................OK\r");
    return 0;
}

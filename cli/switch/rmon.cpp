// RMON command actions and the RMON reports.
#include "cli/switch/cli_rmon.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "switch/port.h"
#include "switch/rmon.h"

namespace {

// Positions of the port counters (kpx_port_stat_get32 order).
enum Counter : int {
    // Each value is an index into the array filled by kpx_port_stat_get32. Indices 12 and 13 have
    // no name here.
    C_DROP = 0, C_MCAST = 1, C_BCAST = 2, C_UNDERSIZE = 3, C_FRAGMENTS = 4, C_PKTS64 = 5, C_PKTS65 = 6,
    C_PKTS128 = 7, C_PKTS256 = 8, C_PKTS512 = 9, C_PKTS1024 = 10, C_OVERSIZE = 11, C_JABBERS = 14,
    C_OCTETS = 15, C_PKTS = 16, C_COLLISIONS = 17, C_CRC = 18,
};

// Report lines are cut to the width of their buffer.
constexpr std::size_t kLine = 80;
constexpr std::size_t kLogLine = 160;

// A null or empty owner is shown as NULL.
const char* owner_of(const char* owner) { return owner && *owner ? owner : "NULL"; }

// Status 1 to 3 have names, and every other value is shown as INVALID.
const char* status_text(std::uint8_t status) {
    switch (status) {
    case 1: return "VALID";
    case 2: return "CREATEREQUEST";
    case 3: return "UNDERCREATION";
    default: return "INVALID";
    }
}

// Prints its line only for a nonzero result. This is the only report the add, delete and clear
// actions give.
void failed(CliSession* session, int rc, const char* line) {
    if (rc != 0) CLI_EXT_WriteStrLine(session, line);
}

// listed is true when every alarm is shown. It only changes the spacing before the tab in the
// interval and falling-threshold lines.
void alarm_block(CliSession* session, const RmonAlarmEntry& a, bool listed) {
    qelCliPrintLine(session, "\tAlarmEntry %d owned by %s is %s", int(a.index), owner_of(a.owner),
                    status_text(a.status));
    // Sample type 1 is absolute, and any other value is delta.
    qelCliPrintLine(session, "\t  Samples type\t\t: %s", a.sampleType == 1 ? "absolute" : "delta");
    const std::uint32_t* v = a.variable;
    // All twelve numbers of variable are printed, dot-joined, followed by the text in angle
    // brackets. Since qelCliPrintLine cuts at 127 characters, a long formula can lose its tail.
    qelCliPrintLine(
        session, "\t  Variable formula\t: %lu.%lu.%lu.%lu.%lu.%lu.%lu.%lu.%lu.%lu.%lu.%lu<%s>",
        (unsigned long)v[0], (unsigned long)v[1], (unsigned long)v[2], (unsigned long)v[3],
        (unsigned long)v[4], (unsigned long)v[5], (unsigned long)v[6], (unsigned long)v[7],
        (unsigned long)v[8], (unsigned long)v[9], (unsigned long)v[10], (unsigned long)v[11],
        a.variableText);
    qelCliPrintLine(
        session, listed ? "\t  Sampling interval \t: %d(sec)" : "\t  Sampling interval\t: %d(sec)",
        int(a.interval));
    qelCliPrintLine(session, "\t  Rising threshold\t: %ld(linked with event %d)",
                    long(a.risingThreshold), int(a.risingEvent));
    qelCliPrintLine(session,
                    listed ? "\t  Falling threshold \t: %ld(linked with event %d)"
                           : "\t  Falling threshold\t: %ld(linked with event %d)",
                    long(a.fallingThreshold), int(a.fallingEvent));
    // Startup 1 is rising and 2 is falling. Any other value is shown as risingOrFalling.
    qelCliPrintLine(session, "\t  When startup enables\t: %s",
                    a.startupAlarm == 1   ? "risingAlarm"
                    : a.startupAlarm == 2 ? "fallingAlarm"
                                          : "risingOrFallingAlarm");
    qelCliPrintLine(session, "\t  Latest value\t\t: %ld", long(a.value));
    CLI_EXT_WriteStrLine(session, "");
}

// Types 2 to 4 have names, and every other value, 1 included, is shown as none.
const char* event_kind(std::uint8_t type) {
    switch (type) {
    case 2: return "log";
    case 3: return "trap";
    case 4: return "log-trap";
    default: return "none";
    }
}

// The log time is seconds, formatted as local time with the caller's format. If localtime_r fails,
// the time is printed empty.
void log_entry(CliSession* session, const RmonEventLogEntry& e, const char* time_format) {
    char when[32] = "";
    std::time_t t = std::time_t(e.time);
    std::tm tm{};
    if (localtime_r(&t, &tm)) std::strftime(when, sizeof when, time_format, &tm);
    qelCliPrintLine(session, "\t  Generates eventLog %d.%d at %s", int(e.eventIndex),
                    int(e.logIndex), when);
    qelCliPrintLine(session, "\t  Description : %s", e.description);
}

}  // namespace

void qelCliRmonStatisticsClear(CliSession* session, int port) {
    // The CLI port goes through rmonSwitchPort before the clear.
    failed(session, kpx_port_statistics_clear(std::uint8_t(rmonSwitchPort(port))), "Configure error ...");
}

void qelCliRmonStatisticsClearAll(CliSession* session) {
    // Clears switch ports 9 to 24 one by one. Each failing port prints its own error line, and the
    // loop does not stop.
    for (int port = 9; port <= 24; ++port)
        failed(session, kpx_port_statistics_clear(std::uint8_t(port)), "Configure error ...");
}

void qelCliRmonHistoryAdd(CliSession* session, int port, int index, int buckets, int interval,
                          const char* owner) {
    // These wrappers pass the arguments straight to the RMON tables. Only a nonzero result is
    // reported, as a fixed line.
    failed(session, rmonHistoryTableAdd(port, index, buckets, interval, owner), "Add History error ...");
}
void qelCliRmonHistoryDel(CliSession* session, int index) {
    failed(session, rmonHistoryTableDel(index), "Del History error ...");
}
void qelCliRmonAlarmAdd(CliSession* session, int index, const char* variable, int interval, int type,
                        std::int32_t rising, int rising_event, std::int32_t falling, int falling_event,
                        const char* owner) {
    failed(session,
           rmonAlarmTableAdd(index, variable, interval, type, rising, rising_event, falling, falling_event, owner),
           "Add Alarm error ...");
}
void qelCliRmonAlarmDel(CliSession* session, int index) {
    failed(session, rmonAlarmTableDel(index), "Del Alarm error ...");
}
void qelCliRmonEventAdd(CliSession* session, int index, const char* description, int type, const char* owner) {
    failed(session, rmonEventTableAdd(index, description, type, owner), "Add Event error ...");
}
void qelCliRmonEventDel(CliSession* session, int index) {
    failed(session, rmonEventTableDel(index), "Del Event error ...");
}

void qelCliRmonStatisticsShow(CliSession* session, int port) {
    // Indices up to C_CRC (18) are read, so RMON_COUNTERS must be greater than 18.
    std::uint32_t c[RMON_COUNTERS] = {};
    // A failed read returns before the header is printed.
    if (kpx_port_stat_get32(std::uint8_t(rmonSwitchPort(port)), c) != 0) {
        CLI_EXT_WriteStrLine(session, "Get Statistics error ...");
        return;
    }
    qelCliPrintLine(session, " GE-%d Statistics:", port);
    qelCliPrintLine(session, "  etherStatsOctets        : %-10u etherStatsPkts          : %-10u",
                    c[C_OCTETS], c[C_PKTS]);
    qelCliPrintLine(session, "  etherStatsBroadcastPkts\t: %-10u etherStatsMulticastPkts : %-10u",
                    c[C_BCAST], c[C_MCAST]);
    qelCliPrintLine(session, "  etherStatsUndersizePkts : %-10u etherStatsOversizePkts  : %-10u",
                    c[C_UNDERSIZE], c[C_OVERSIZE]);
    qelCliPrintLine(session, "  etherStatsFragments     : %-10u etherStatsJabbers       : %-10u",
                    c[C_FRAGMENTS], c[C_JABBERS]);
    qelCliPrintLine(session, "  etherStatsCRCAlignErrors: %-10u etherStatsCollisions    : %-10u",
                    c[C_CRC], c[C_COLLISIONS]);
    qelCliPrintLine(session, "  etherStatsDropEvents\t: %-10u", c[C_DROP]);
    CLI_EXT_WriteStrLine(session, "  Packets received according to length:");
    qelCliPrintLine(session, "  64      : %-10u 65-127   : %-10u 128-255   : %-10u", c[C_PKTS64],
                    c[C_PKTS65], c[C_PKTS128]);
    qelCliPrintLine(session, "  256-511\t: %-10u 512-1023 : %-10u 1024-1518 : %-10u", c[C_PKTS256],
                    c[C_PKTS512], c[C_PKTS1024]);
}

void qelCliRmonHistoryShow(CliSession* session, int port) {
    std::vector<RmonHistoryEntry> list;
    // A failed read is reported but not returned on. An empty list then also prints the no-entry
    // line.
    if (rmonHistoryTableGet(port, list) != 0) CLI_EXT_WriteStrLine(session, "Get History error ...");
    if (list.empty()) {
        CLI_EXT_WriteStrLine(session, "No HistoryControlEntry in currnet port ...");
        return;
    }
    for (const RmonHistoryEntry& e : list) {
        qelCliPrintLine(session, " HistoryControlEntry %d owned by %s is %s", int(e.index),
                        owner_of(e.owner), status_text(e.status));
        qelCliPrintLine(session, "  Samples interface\t: GE-%d", int(e.port));
        qelCliPrintLine(session, "  Sampling interval\t: %d(sec) with %d buckets max",
                        int(e.interval), int(e.bucketsGranted));
        // The record count is bounded by both bucketsGranted and RMON_BUCKETS_MAX. Record k reads
        // samples[k-1]. For example, 3 granted buckets print records 1 to 3 from samples 0 to 2.
        for (int k = 1; k <= e.bucketsGranted && k <= RMON_BUCKETS_MAX; ++k) {
            const RmonHistorySample& s = e.samples[k - 1];
            qelCliPrintLine(session, "  Sampled values of record %d :", k);
            qelCliPrintLine(session, "    dropevents        : %-10u  octets               : %-10u",
                            s.dropEvents, s.octets);
            qelCliPrintLine(session, "    packets           : %-10u  broadcast packets    : %-10u",
                            s.pkts, s.broadcastPkts);
            qelCliPrintLine(session, "    multicast packets : %-10u  CRC alignment errors : %-10u",
                            s.multicastPkts, s.crcAlignErrors);
            qelCliPrintLine(session, "    undersize packets : %-10u  oversize packets     : %-10u",
                            s.undersizePkts, s.oversizePkts);
            qelCliPrintLine(session, "    fragments         : %-10u  jabbers              : %-10u",
                            s.fragments, s.jabbers);
            qelCliPrintLine(session, "    collisions        : %-10u  utilization          : %-10u",
                            s.collisions, s.utilization);
        }
        CLI_EXT_WriteStrLine(session, "");
    }
}

void qelCliRmonAlarmShow(CliSession* session, int index) {
    std::vector<RmonAlarmEntry> list;
    // Index 0 asks for every alarm, which also picks the messages and the listed layout.
    if (rmonAlarmTableGet(index, list) != 0) CLI_EXT_WriteStrLine(session, "Get Alarm error ...");
    if (list.empty()) {
        CLI_EXT_WriteStrLine(session, index == 0 ? "No Alarm ..." : "No such Alarm ...");
        return;
    }
    for (const RmonAlarmEntry& a : list) alarm_block(session, a, index == 0);
}

void qelCliRmonEventShow(CliSession* session, int index) {
    std::vector<RmonEventEntry> list;
    if (rmonEventTableGet(index, list) != 0) CLI_EXT_WriteStrLine(session, "Get Event error ...");
    if (list.empty()) {
        CLI_EXT_WriteStrLine(session, index == 0 ? "No Event ..." : "No such Event ...");
        return;
    }
    for (const RmonEventEntry& e : list) {
        qelCliPrintLine(session, "\tEventEntry %d owned by %s is %s", int(e.index),
                        owner_of(e.owner), status_text(e.status));
        qelCliPrintLine(session, "\t  Description : %s", e.description);
        qelCliPrintLine(session, "\t  Will cause %s when triggered.", event_kind(e.type));
        CLI_EXT_WriteStrLine(session, "");
    }
}

void qelCliRmonEventlogShow(CliSession* session, int event_index) {
    std::vector<RmonEventLogEntry> list;
    if (rmonEventlogTableGet(event_index, list) != 0) CLI_EXT_WriteStrLine(session, "Get Eventlog error ...");
    if (list.empty()) {
        CLI_EXT_WriteStrLine(session, event_index == 0 ? "No Eventlog ..." : "No such Eventlog ...");
        return;
    }
    // For a single event there is one header, and the time format carries wider padding.
    if (event_index != 0) {
        qelCliPrintLine(session, "\tlogEntry %d is VALID.", event_index);
        for (const RmonEventLogEntry& e : list) log_entry(session, e, "%D %T        ");
        return;
    }
    // For the full log, a header is printed whenever eventIndex differs from the previous entry,
    // and a blank line after the last entry of each run. For example, indices 1,1,2 give header 1,
    // two entries, a blank line, header 2, one entry and a blank line. Entries of one event are
    // grouped only if they are adjacent in the list.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i == 0 || list[i].eventIndex != list[i - 1].eventIndex)
            qelCliPrintLine(session, "\tlogEntry %d is VALID.", int(list[i].eventIndex));
        log_entry(session, list[i], "%D %T \t   ");
        if (i + 1 == list.size() || list[i + 1].eventIndex != list[i].eventIndex) CLI_EXT_WriteStrLine(session, "");
    }
}

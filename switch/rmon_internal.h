// The RMON lists and their locks, shared by the tables and the sampling.
// Lock order: alarm, then history, event, event log.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "switch/rmon.h"

struct RmonLogSlot {
    RmonEventLogEntry entry;
    std::uint64_t written;   // order of writing; the oldest goes when the log is full
};

struct RmonTables {
    std::mutex historySem, alarmSem, eventSem, eventLogSem;   // qelRmon*Sem
    std::vector<RmonHistoryEntry> history;   // grouped by port, ascending index in a group
    std::vector<RmonAlarmEntry> alarms;      // ascending index
    std::vector<RmonEventEntry> events;      // ascending index
    std::vector<RmonLogSlot> eventLog;       // grouped by event index, in writing order
    std::uint64_t logWritten = 0;
};
extern RmonTables& gRmon;

// The counters of each RMON port's last history sample.
extern std::uint64_t gRmonPortSnapshot[RMON_PORTS][RMON_COUNTERS];

// Empties every list and clears the counts and snapshots.
void rmon_tables_clear();

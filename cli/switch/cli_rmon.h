// RMON command actions: clearing port counters, adding and deleting history,
// alarm and event entries, and the five reports. Ports are RMON ports 1-8
// (GE 1-4 the uplinks, GE 5-8 the PON-side ports). A refused add or delete
// prints one failure line; the table's reason goes to the console.
#pragma once

#include <cstdint>

struct CliSession;

void qelCliRmonStatisticsClear(CliSession* session, int port);
// Clears switch ports 9-24.
void qelCliRmonStatisticsClearAll(CliSession* session);
void qelCliRmonHistoryAdd(CliSession* session, int port, int index, int buckets, int interval,
                          const char* owner);
void qelCliRmonHistoryDel(CliSession* session, int index);
// type 1 absolute, 2 delta.
void qelCliRmonAlarmAdd(CliSession* session, int index, const char* variable, int interval, int type,
                        std::int32_t rising, int rising_event, std::int32_t falling, int falling_event,
                        const char* owner);
void qelCliRmonAlarmDel(CliSession* session, int index);
// type 1 none, 2 log, 3 trap, 4 log and trap.
void qelCliRmonEventAdd(CliSession* session, int index, const char* description, int type, const char* owner);
void qelCliRmonEventDel(CliSession* session, int index);

void qelCliRmonStatisticsShow(CliSession* session, int port);
void qelCliRmonHistoryShow(CliSession* session, int port);
// index 0: every entry.
void qelCliRmonAlarmShow(CliSession* session, int index);
void qelCliRmonEventShow(CliSession* session, int index);
void qelCliRmonEventlogShow(CliSession* session, int event_index);

// RMON of the uplink switch: history control entries with their sample
// buckets, alarms on statistics or history variables, events and the event
// log, their sampling, and the housekeeping thread "qelTimeThread" that runs
// the sampling. RMON port 1-4 is switch port 21-24 (GE 1-4), 5-8 is switch
// port 17-20 (PON 1-4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osal/rule.h"

constexpr int RMON_PORTS = 8;

// The entries' settings as the `rmon ... add` commands take them (over SNMP the same columns of
// the control tables); an owner or description is kept up to its field's size.
inline constexpr SettingRule kRmonHistoryIndexRule{"rmon history add entry-number", 1, 65535};
inline constexpr SettingRule kRmonHistoryBucketsRule{"rmon history add buckets-number", 1, 65535};
inline constexpr SettingRule kRmonHistoryIntervalRule{"rmon history add interval", 5, 3600};
inline constexpr SettingRule kRmonAlarmIndexRule{"rmon alarm add entry-number", 1, 65535};
inline constexpr SettingRule kRmonAlarmIntervalRule{"rmon alarm add interval", 5, 65535};
inline constexpr SettingRule kRmonAlarmRisingRule{"rmon alarm add rising-value", -2147483648L,
                                                  2147483647L};
inline constexpr SettingRule kRmonAlarmFallingRule{"rmon alarm add falling-value", -2147483648L,
                                                   2147483647L};
inline constexpr SettingRule kRmonAlarmRisingEventRule{"rmon alarm add rising-event", 0, 65535};
inline constexpr SettingRule kRmonAlarmFallingEventRule{"rmon alarm add falling-event", 0, 65535};
inline constexpr SettingRule kRmonEventIndexRule{"rmon event add entry-number", 1, 65535};
inline constexpr SettingRule kRmonOwnerRule{"rmon owner", 0, 31};
inline constexpr SettingRule kRmonDescriptionRule{"rmon event add description", 0, 127};
// The choices of the lines: the alarm's sampling type (1 absolute, 2 delta) and the event's type
// (1 none, 2 log, 3 trap, 4 log and trap). An alarm starts on either threshold (3, over SNMP the
// one startup alarm taken): its line carries no other.
inline constexpr SettingRule kRmonAlarmTypeRule{"rmon alarm add type", 1, 2};
inline constexpr SettingRule kRmonAlarmStartupRule{"rmon alarm add startup-alarm", 3, 3};
inline constexpr SettingRule kRmonEventTypeRule{"rmon event add type", 1, 4};
// Over SNMP the history's port and the alarm's variable are OIDs, taken by their number of
// sub-identifiers: the port as ifIndex.<1-8> (11), the variable with its instance (12).
inline constexpr SettingRule kRmonHistoryPortRule{"rmon history add port", 11, 11};
inline constexpr SettingRule kRmonAlarmVariableRule{"rmon alarm add alarm-variable", 12, 12};
constexpr int RMON_COUNTERS = 21;   // the port counters, in kpx_port_stat_get32 order
constexpr int RMON_HISTORY_MAX = 100;
constexpr int RMON_BUCKETS_MAX = 50;
constexpr int RMON_ALARM_MAX = 60;
constexpr int RMON_EVENT_MAX = 60;
constexpr int RMON_EVENT_LOG_MAX = 1000;   // the newest entries are kept
constexpr int RMON_OID_LEN = 12;

// Switch port of RMON port 1-8; 0 for any other number.
int rmonSwitchPort(int rmon_port);
// Position in the kpx_port_stat_get32 counters of etherStatsEntry column
// 3-19; -1 for another column.
int rmonStatsCounter(std::uint32_t column);

struct RmonHistorySample {
    std::uint32_t dropEvents, octets, pkts, broadcastPkts, multicastPkts, crcAlignErrors,
        undersizePkts, oversizePkts, fragments, jabbers, collisions, utilization;
};

struct RmonHistoryEntry {
    std::uint32_t lastSampleTime;   // host_time() seconds; creation time until the first sample
    std::uint8_t nextBucket;
    std::uint16_t index;
    std::uint8_t port;              // RMON port 1-8
    std::uint16_t bucketsRequested;
    std::uint16_t bucketsGranted;
    std::uint16_t interval;         // seconds
    char owner[32];
    std::uint8_t status;            // 1 valid
    RmonHistorySample samples[RMON_BUCKETS_MAX];
};

struct RmonAlarmEntry {
    std::uint16_t index;
    std::uint16_t interval;
    std::uint32_t variable[RMON_OID_LEN];  // eleven of the variable, then the instance
    char variableText[40];
    std::uint8_t sampleType;         // 1 absolute, 2 delta
    std::uint32_t lastSampleTime;
    std::int32_t value;              // the value last compared
    std::int32_t prevRaw;            // the raw value of the last sample
    std::uint8_t alarmState;         // 0 none raised yet, 1 rising, 2 falling
    std::uint8_t startupAlarm;
    std::int32_t risingThreshold, fallingThreshold;
    std::uint16_t risingEvent, fallingEvent;   // 0 none
    char owner[32];
    std::uint8_t status;
};

struct RmonEventEntry {
    std::uint16_t index;
    char description[128];
    std::uint8_t type;               // 1 none, 2 log, 3 trap, 4 log and trap
    std::uint32_t lastTimeSent;
    char owner[32];
    std::uint8_t status;
};

struct RmonEventLogEntry {
    std::uint16_t eventIndex;
    std::uint32_t logIndex;
    std::uint32_t time;
    char description[128];
};

// Creates the locks, starts the statistics, clears the counts and the port
// snapshots and starts "qelTimeThread"; prints its start-up line. 0 or 1.
int kpx_rmon_init();

// Adds a history control entry (port 1-8; owner at most 31 characters, no
// control character or double quote). 0 or 1; refusals print their reason.
int rmonHistoryTableAdd(int port, int index, int buckets, int interval, const char* owner);
int rmonHistoryTableDel(int index);
// Copies of the entries, never the live ones: those of one port, in order;
// or by index (0: every entry). Always 0; none found leaves out empty.
int rmonHistoryTableGet(int port, std::vector<RmonHistoryEntry>& out);
int rmonHistoryGetByIndex(int index, std::vector<RmonHistoryEntry>& out);
// The number of history entries.
std::uint8_t rmonHistoryEntryCount();

// Adds an alarm on a twelve-component variable, or on its text form (a dotted
// OID beginning 1.3.6.1.2.1.16, or a variable name, possibly abbreviated, a
// dot and the instance). 0 or 1.
int rmonAlarmTableAddByOid(int index, const std::uint32_t* variable, int interval, int sample_type,
                           std::int32_t rising, int rising_event, std::int32_t falling,
                           int falling_event, const char* owner);
int rmonAlarmTableAdd(int index, const char* variable, int interval, int sample_type,
                      std::int32_t rising, int rising_event, std::int32_t falling,
                      int falling_event, const char* owner);
int rmonAlarmTableDel(int index);
// A variable the alarms sample: one of the 30 and its instance (1-16 for the port counters).
RuleResult qelRmonAlarmVariableCheck(const std::uint32_t* variable);
// The variable as the alarm's line names it: the name and the whole instance.
std::string rmonAlarmVariableName(const RmonAlarmEntry& a);
// Copies: index 0 every alarm, else the one with that index.
int rmonAlarmTableGet(int index, std::vector<RmonAlarmEntry>& out);

// Adds an event (description at most 127 characters, type 1-4). 0 or 1.
int rmonEventTableAdd(int index, const char* description, int type, const char* owner);
int rmonEventTableDel(int index);
int rmonEventTableGet(int index, std::vector<RmonEventEntry>& out);
// Copies of the log: event index 0 the whole log, else that event's entries.
int rmonEventlogTableGet(int event_index, std::vector<RmonEventLogEntry>& out);

// One sampling pass over the history entries and one over the alarms, at
// `now` (seconds since the epoch).
void rmonHistoryPass(std::uint32_t now);
void rmonAlarmPass(std::uint32_t now);

// A period measured in elapsed seconds while its feature is on: due() adds
// the seconds since the last call and says whether the period (seconds) had
// passed before them, restarting it then. Off, the count stands still.
struct RmonPeriod {
    double elapsed = 0;
    bool due(bool on, double period, double seconds);
};

// The housekeeping thread's body; never returns.
void* qelTimeThread(void*);

// RMON tables: history control entries, alarms, events and the event log.
#include "switch/rmon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "osal/parse.h"
#include "platform/host/host.h"
#include "platform/switchsdk/bcm.h"
#include "switch/rmon_internal.h"
#include "switch/swcfg.h"

namespace {

// The ten leading components of the etherStatsEntry column OIDs; the column goes eleventh and the
// instance twelfth.
constexpr std::uint32_t kStatsBase[10] = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1};
constexpr std::uint32_t kHistoryBase[10] = {1, 3, 6, 1, 2, 1, 16, 2, 2, 1};

// One alarm-variable row: history picks kHistoryBase over kStatsBase, and column becomes the OID's
// eleventh component.
struct AlarmVariable {
    const char* name;
    bool history;
    std::uint32_t column;
};

// The alarm variables in table order: etherStatsEntry columns 3-19, then
// etherHistoryEntry columns 3-15.
constexpr AlarmVariable kAlarmVariables[] = {
    {"etherStatsDropEvents", false, 3},
    {"etherStatsOctets", false, 4},
    {"etherStatsPkts", false, 5},
    {"etherStatsBroadcastPkts", false, 6},
    {"etherStatsMulticastPkts", false, 7},
    {"etherStatsCRCAlignErrors", false, 8},
    {"etherStatsUndersizePkts", false, 9},
    {"etherStatsOversizePkts", false, 10},
    {"etherStatsFragments", false, 11},
    {"etherStatsJabbers", false, 12},
    {"etherStatsCollisions", false, 13},
    {"etherStatsPkts64Octets", false, 14},
    {"etherStatsPkts65to127Octets", false, 15},
    {"etherStatsPkts128to255Octets", false, 16},
    {"etherStatsPkts256to511Octets", false, 17},
    {"etherStatsPkts512to1023Octets", false, 18},
    {"etherStatsPkts1024to1518Octets", false, 19},
    {"etherHistoryIntervalStart", true, 3},
    {"etherHistoryDropEnents", true, 4},
    {"etherHistoryOctets", true, 5},
    {"etherHistoryPkts", true, 6},
    {"etherHistoryBroadcastPkts", true, 7},
    {"etherHistoryMulticastPkts", true, 8},
    {"etherHistoryCRCAlignErrors", true, 9},
    {"etherHistoryUndersizePkts", true, 10},
    {"etherHistoryOversizePkts", true, 11},
    {"etherHistoryFragments", true, 12},
    {"etherHistoryJabbers", true, 13},
    {"etherHistoryCollisions", true, 14},
    {"etherHistoryUtilization", true, 15},
};
// The first 17 rows are etherStats columns, the only ones whose instance is range-checked.
constexpr int kStatsVariables = 17;

// Writes eleven components, the base's ten plus the column; the caller's buffer must hold at least
// that many.
void variable_oid(const AlarmVariable& v, std::uint32_t* out) {
    std::copy(std::begin(v.history ? kHistoryBase : kStatsBase),
              std::end(v.history ? kHistoryBase : kStatsBase), out);
    out[10] = v.column;
}

// The table row whose eleven components the variable starts with; -1 none.
int variable_row(const std::uint32_t* variable) {
    for (int i = 0; i < int(std::size(kAlarmVariables)); ++i) {
        std::uint32_t oid[11];
        variable_oid(kAlarmVariables[i], oid);
        if (std::equal(oid, oid + 11, variable)) return i;
    }
    return -1;
}

void say(const char* text) {
    std::printf("%s\n", text);
    // Flushed so each message appears at once on the console.
    std::fflush(stdout);
}

void copy_text(char* dst, std::size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "");
}

// A null text is allowed and is stored as empty by copy_text.
bool storable(const char* text) { return !text || qelCfgTextValid(text); }

// Removes the entry with that index and counts it off; 1 when there is none.
template <class T>
int erase_index(std::mutex& sem, std::vector<T>& list, int index, std::uint8_t& count) {
    std::lock_guard lock(sem);
    auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.index == index; });
    if (it == list.end()) return 1;
    list.erase(it);
    --count;
    return 0;
}

// Copies of the entries with that index (0: every entry); 0.
template <class T>
int copy_index(std::mutex& sem, const std::vector<T>& list, int index, std::vector<T>& out) {
    std::lock_guard lock(sem);
    out.clear();
    for (const T& e : list)
        if (index == 0 || e.index == index) out.push_back(e);
    return 0;
}

}  // namespace

// Never destroyed: the housekeeping thread may still sample while the process exits.
RmonTables& gRmon = *new RmonTables;
std::uint64_t gRmonPortSnapshot[RMON_PORTS][RMON_COUNTERS];

// The RMON ports map like the QinQ flags: 1-4 to 21-24 and 5-8 to 17-20, so 2 gives 22 and 6 gives
// 18; anything else gives 0.
int rmonSwitchPort(int rmon_port) {
    if (rmon_port >= 1 && rmon_port <= 4) return rmon_port + 20;
    if (rmon_port >= 5 && rmon_port <= 8) return rmon_port + 12;
    return 0;
}

// Sums the per-port counts; the result is cut to eight bits.
std::uint8_t rmonHistoryEntryCount() {
    int n = 0;
    for (std::uint8_t c : swCfg.rmon.historyCount) n += c;
    return std::uint8_t(n);
}

int rmonHistoryTableAdd(int port, int index, int buckets, int interval, const char* owner) {
    if (port < 1 || port > RMON_PORTS || index < 1 || index > 0xFFFF || buckets < 0 || interval < 0 ||
        !storable(owner))
        return 1;
    std::lock_guard lock(gRmon.historySem);
    auto& list = gRmon.history;
    // The limit and duplicate checks run only when the list already holds entries; a duplicate
    // index or the same port and interval are refused.
    if (!list.empty()) {
        if (list.size() >= RMON_HISTORY_MAX) return say("Too much items in the history table!\r"), 1;
        for (const auto& e : list)
            if (e.index == index) return say("Current entry-number was exit!\r"), 1;
        for (const auto& e : list)
            if (e.port == port && e.interval == interval)
                return say("There was a same config in current port!\r"), 1;
    }
    // Within the port's group before the first higher index, else after the
    // group; a port's first entry goes to the end.
    auto pos = list.end();
    // Example: port 2 holding indices 3 and 7 gets 5 between them and 9 after 7, still ahead of
    // the next port's group.
    auto first = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.port == port; });
    if (first != list.end()) {
        pos = first;
        while (pos != list.end() && pos->port == port && pos->index < index) ++pos;
    }
    RmonHistoryEntry e{};
    e.lastSampleTime = std::uint32_t(host_time());
    e.index = std::uint16_t(index);
    e.port = std::uint8_t(port);
    // The requested count is clamped to 0xFFFF, the granted one to RMON_BUCKETS_MAX: 100000 asks
    // 65535.
    e.bucketsRequested = std::uint16_t(std::min(buckets, 0xFFFF));
    e.bucketsGranted = std::uint16_t(std::min(buckets, RMON_BUCKETS_MAX));
    e.interval = std::uint16_t(std::min(interval, 0xFFFF));
    copy_text(e.owner, sizeof e.owner, owner);
    e.status = 1;
    list.insert(pos, e);
    // Counts are per port at port - 1, kept in step with the list.
    swCfg.rmon.historyCount[port - 1]++;
    return 0;
}

int rmonHistoryTableDel(int index) {
    std::lock_guard lock(gRmon.historySem);
    auto& list = gRmon.history;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.index == index; });
    if (it == list.end()) return 1;
    // Counted off through the iterator before the erase invalidates it.
    swCfg.rmon.historyCount[it->port - 1]--;
    list.erase(it);
    return 0;
}

int rmonHistoryTableGet(int port, std::vector<RmonHistoryEntry>& out) {
    std::lock_guard lock(gRmon.historySem);
    out.clear();
    for (const auto& e : gRmon.history)
        if (e.port == port) out.push_back(e);
    return 0;
}

int rmonHistoryGetByIndex(int index, std::vector<RmonHistoryEntry>& out) {
    return copy_index(gRmon.historySem, gRmon.history, index, out);
}

RuleResult qelRmonAlarmVariableCheck(const std::uint32_t* variable) {
    const int row = variable ? variable_row(variable) : -1;
    // Stats variables need an instance of 1 to 16; history variables take any instance.
    if (row < 0 || (row < kStatsVariables && (variable[11] < 1 || variable[11] > 16)))
        return rule_range("bad variable value, error ...");
    return kRuleTaken;
}

// The report's text cuts the instance to four digits; the line keeps it whole.
std::string rmonAlarmVariableName(const RmonAlarmEntry& a) {
    const int row = variable_row(a.variable);
    if (row < 0) return a.variableText;
    return std::string(kAlarmVariables[row].name) + "." + std::to_string(a.variable[11]);
}

int rmonAlarmTableAddByOid(int index, const std::uint32_t* variable, int interval, int sample_type,
                           std::int32_t rising, int rising_event, std::int32_t falling,
                           int falling_event, const char* owner) {
    // Argument checks run before the lock, the variable check after the copy.
    if (!variable || index < 1 || index > 0xFFFF || interval < 0 || !storable(owner)) return 1;
    std::lock_guard lock(gRmon.alarmSem);
    RmonAlarmEntry a{};
    std::copy(variable, variable + RMON_OID_LEN, a.variable);
    // Only the 30 variables can be sampled: any other is refused.
    if (!qelRmonAlarmVariableCheck(variable).taken()) return 1;
    const int row = variable_row(variable);
    // The instance text keeps at most four digits: 123456 is written as "1234".
    std::string instance = std::to_string(variable[11]).substr(0, 4);
    std::snprintf(a.variableText, sizeof a.variableText, "%s.%s", kAlarmVariables[row].name, instance.c_str());
    auto& list = gRmon.alarms;
    if (!list.empty()) {
        if (list.size() >= RMON_ALARM_MAX) return say("Too much items in the alarm table!\r"), 1;
        for (const auto& e : list) {
            // An alarm matches another when variable, interval, sample type and both thresholds
            // agree; the events are not compared.
            bool same = std::equal(a.variable, a.variable + RMON_OID_LEN, e.variable) && e.interval == interval &&
                        e.sampleType == sample_type && e.risingThreshold == rising && e.fallingThreshold == falling;
            if (e.index == index || same)
                return say(e.index == index ? "Current entry-number was exit!\r" : "There was a same Alarm!\r"), 1;
        }
    }
    a.index = std::uint16_t(index);
    a.interval = std::uint16_t(std::min(interval, 0xFFFF));
    a.sampleType = std::uint8_t(sample_type);
    a.lastSampleTime = std::uint32_t(host_time());
    a.risingThreshold = rising;
    a.fallingThreshold = falling;
    a.risingEvent = std::uint16_t(rising_event);
    a.fallingEvent = std::uint16_t(falling_event);
    copy_text(a.owner, sizeof a.owner, owner);
    a.status = 1;
    // Kept sorted by index: the new alarm goes before the first higher one.
    auto pos = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.index > index; });
    list.insert(pos, a);
    swCfg.rmon.alarmCount++;
    return 0;
}

namespace {

// One decimal component of at most ten digits that fits 32 bits.
bool component(const std::string& text, std::uint32_t* out) {
    // Up to ten digits and no sign; "4294967296" has ten digits but is refused by the 32-bit
    // bound.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) return false;
    *out = std::uint32_t(v);
    return true;
}

// The twelve components of a variable text; false when it names none.
bool parse_variable(const std::string& text, std::uint32_t* oid) {
    // Unfilled components stay 0, so a numeric text of fewer than twelve parts ends with zeros.
    std::fill(oid, oid + RMON_OID_LEN, 0);
    if (text.rfind("1.3.6.1.2.1.16", 0) == 0) {
        std::size_t n = 0, start = 0;
        for (;;) {
            std::size_t dot = text.find('.', start);
            // A thirteenth component, or an empty or non-numeric one, makes the text invalid.
            if (n == RMON_OID_LEN || !component(text.substr(start, dot - start), &oid[n++])) return false;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return variable_row(oid) >= 0;
    }
    std::size_t dot = text.find('.');
    if (dot == std::string::npos) return false;
    std::string name = text.substr(0, dot);
    for (const auto& v : kAlarmVariables) {
        // The text's name is compared only over its own length, so a leading part picks the first
        // row it starts: "etherStatsPkts" matches row 2.
        if (std::strncmp(v.name, name.c_str(), name.size()) != 0) continue;
        variable_oid(v, oid);
        return component(text.substr(dot + 1), &oid[11]);
    }
    return false;
}

}  // namespace

int rmonAlarmTableAdd(int index, const char* variable, int interval, int sample_type,
                      std::int32_t rising, int rising_event, std::int32_t falling,
                      int falling_event, const char* owner) {
    std::uint32_t oid[RMON_OID_LEN];
    if (!variable || !parse_variable(variable, oid)) return say("bad variable value, error ...\r"), 1;
    return rmonAlarmTableAddByOid(index, oid, interval, sample_type, rising, rising_event, falling,
                                  falling_event, owner) != 0;
}

int rmonAlarmTableDel(int index) { return erase_index(gRmon.alarmSem, gRmon.alarms, index, swCfg.rmon.alarmCount); }

int rmonAlarmTableGet(int index, std::vector<RmonAlarmEntry>& out) {
    return copy_index(gRmon.alarmSem, gRmon.alarms, index, out);
}

int rmonEventTableAdd(int index, const char* description, int type, const char* owner) {
    // Event types 1 to 4 are accepted; a description or owner that fails storable is refused.
    if (index < 1 || index > 0xFFFF || type < 1 || type > 4 || !storable(description) || !storable(owner)) return 1;
    std::lock_guard lock(gRmon.eventSem);
    RmonEventEntry ev{};
    copy_text(ev.description, sizeof ev.description, description);
    auto& list = gRmon.events;
    if (!list.empty()) {
        if (list.size() >= RMON_EVENT_MAX) return say("Too much items in the event table!\r"), 1;
        for (const auto& e : list)
            if (e.index == index || (e.type == type && std::strcmp(e.description, ev.description) == 0))
                return say(e.index == index ? "Current entry-number was exit!\r" : "There was a same Event!\r"), 1;
    }
    ev.index = std::uint16_t(index);
    ev.type = std::uint8_t(type);
    copy_text(ev.owner, sizeof ev.owner, owner);
    ev.status = 1;
    // Kept sorted by index, like the alarms.
    auto pos = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.index > index; });
    list.insert(pos, ev);
    swCfg.rmon.eventCount++;
    return 0;
}

int rmonEventTableDel(int index) { return erase_index(gRmon.eventSem, gRmon.events, index, swCfg.rmon.eventCount); }

int rmonEventTableGet(int index, std::vector<RmonEventEntry>& out) {
    return copy_index(gRmon.eventSem, gRmon.events, index, out);
}

int rmonEventlogTableGet(int event_index, std::vector<RmonEventLogEntry>& out) {
    std::lock_guard lock(gRmon.eventLogSem);
    out.clear();
    for (const auto& e : gRmon.eventLog)
        if (event_index == 0 || e.entry.eventIndex == event_index) out.push_back(e.entry);
    return 0;
}

void rmon_tables_clear() {
    // scoped_lock takes all four locks together without the order causing a deadlock, then the
    // counts in swCfg and the port snapshot are reset with the lists.
    std::scoped_lock lock(gRmon.alarmSem, gRmon.historySem, gRmon.eventSem, gRmon.eventLogSem);
    gRmon.history.clear();
    gRmon.alarms.clear();
    gRmon.events.clear();
    gRmon.eventLog.clear();
    swCfg.rmon = SwRmonCfg{};
    std::memset(gRmonPortSnapshot, 0, sizeof gRmonPortSnapshot);
}

// The RMON tables: etherStatsTable on the switch's port counters, and the
// history control, Ethernet history, alarm, event and log tables on the
// switch side's RMON lists, which the housekeeping thread samples. The
// control tables create and delete entries through their status column; the
// rows are built from copies of the lists, never the live entries.
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host/host.h"
#include "snmp/agent/scalar.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/rmon_oid.h"
#include "switch/port.h"
#include "switch/rmon.h"
#include "system/sysinfo.h"

namespace {

// Index type lists: one integer for most tables, two for etherHistoryTable and logTable.
const u_char one_index[] = {ASN_INTEGER};
const u_char two_indexes[] = {ASN_INTEGER, ASN_INTEGER};
// A new row of a creatable table must take an index from 1 to 65535.
const MibIndexRange kNewRowIndex[] = {{1, 65535}};
// Largest octet count of the writable owner, description and community strings.
constexpr std::size_t kTextMax = 127;   // owners and descriptions

// EntryStatus
constexpr long ES_VALID = 1, ES_CREATE_REQUEST = 2, ES_UNDER_CREATION = 3, ES_INVALID = 4;
// The values every status column accepts; any other value is refused before commit is reached.
const long kEntryStatusValues[] = {ES_VALID, ES_CREATE_REQUEST, ES_UNDER_CREATION, ES_INVALID};

// A time of the switch side (host_time() seconds) as agent uptime in
// hundredths; 0 stays 0 and a time before the agent started reads 0.
long uptime_ticks(std::uint32_t seconds) {
    // A zero switch-side time reads as 0 ticks instead of being turned into a time before the
    // agent started.
    if (seconds == 0) return 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Age in seconds of the switch-side time, with the realtime clock shifted by
    // host_clock_offset(); for example, now 1000.5 s and seconds 990 give ago 10.5.
    double ago = double(now.tv_sec + host_clock_offset()) + now.tv_nsec / 1e9 - double(seconds);
    // Agent uptime minus the age in hundredths: uptime 5000 with ago 10.5 gives 3950; a time older
    // than the agent's start goes negative and is clamped to 0.
    double ticks = double(netsnmp_get_agent_uptime()) - ago * 100;
    return ticks <= 0 ? 0 : long(ticks);
}

// A switch-side text field may fill its array with no NUL; strnlen stops at size, so a full field
// yields exactly size characters.
std::string text_of(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Texts kept by the switch side land in sw.cfg.
int stored_text_check(MibRowCtx&, const MibValue& v) { return mib_cfg_text_check(v); }

// ---- the row-status commit of the control tables ----

struct RowStatusTable {
    // Each writable column owns one bit of column_set_flags, given in column order (see the loop
    // in row_status_commit).
    std::uint32_t required;     // column-set bits that complete a createRequest
    // The bit of the status column within that same numbering.
    std::uint32_t status_bit;
    // Also the index into row.data and into def.columns, since both use the same column order.
    std::size_t status_pos;     // the status column's position in the row data
    // add creates the switch-side entry from the row data and del removes the entry with the given
    // index; both return 0 on success.
    int (*add)(MibRowCtx& row);
    int (*del)(int index);
};

// Applies the status written in this request: the only column that reaches
// the switch side. A write of another column on a row that exists, or on a
// new row without a status, would reach nothing: inconsistentValue, unless
// the same request makes the row invalid.
int row_status_commit(MibRowCtx& row, const RowStatusTable& rs) {
    const MibTableDef& def = *row.table->def;
    std::uint32_t flags = row.column_set_flags;
    // The flags are cleared here and rebuilt below with only the columns that committed.
    row.column_set_flags = 0;
    // True when this request made the row.
    const bool created = row.rowreq_flags & MFD_ROW_CREATED;
    // A reference, so that the promotion to underCreation and then to valid is written back into
    // the row data.
    long& status = row.data[rs.status_pos].num;
    const bool invalidates = (flags & rs.status_bit) && status == ES_INVALID;
    // Writing only historyControlOwner on an existing row is refused, and so is a new row with no
    // status, but an owner write alongside status invalid passes through to the delete.
    if (((flags & ~rs.status_bit) && !created && !invalidates) || (created && !(flags & rs.status_bit)))
        return MFD_NOT_VALID_NOW;
    // Example for historyControlTable: status 2 with source, buckets, interval and owner sets
    // flags 0x1F, and (0x1F & 0xF) == 0xF, so the row is added in this same commit; if one of
    // those columns is left out, the status stays createRequest and falls to the default case
    // below.
    if (status == ES_CREATE_REQUEST && (flags & rs.required) == rs.required) status = ES_UNDER_CREATION;

    bool failed = false;
    if (flags & rs.status_bit) {
        // The row's status before this request, taken from the undo copy; 0 when there is none.
        const long before = row.undo ? (*row.undo)[rs.status_pos].num : 0;
        switch (status) {
        case ES_UNDER_CREATION:
            failed = rs.add(row) != 0;
            // Promoted to valid only when the switch side accepted the entry.
            if (!failed) status = ES_VALID;
            break;
        case ES_INVALID:
            // A row that is new or never reached the switch side is simply dropped; a valid row is
            // marked deleted only when del returns 0, and otherwise it stays with nothing failed.
            if (created || before == ES_CREATE_REQUEST || before == ES_UNDER_CREATION ||
                (before == ES_VALID && rs.del(int(row.index_num(0))) == 0))
                row.rowreq_flags |= MFD_ROW_DELETED;
            break;
        case ES_VALID:
            // Writing valid to an existing row changes nothing, while a new row cannot be made
            // valid in one step.
            failed = created;
            break;
        default:
            // Reached by a createRequest without all of its required columns, or by the status 0
            // that rowreq_ctx_init leaves.
            failed = true;
            break;
        }
        // The status column's own bit is recorded only when the status commit worked.
        if (failed)
            snmp_log(LOG_ERR, "%s column %s commit failed\n", def.name, def.columns[rs.status_pos].name);
        else
            row.column_set_flags |= rs.status_bit;
    }
    // The bit moves on only at writable columns, so for historyControlTable the source is 0x1,
    // requested 0x2, interval 0x4, owner 0x8 and status 0x10, the same numbering the required
    // masks use.
    for (std::size_t i = 0, bit = 1; i < def.columns.size(); ++i) {
        if (!def.columns[i].writable) continue;
        if ((flags & bit) && bit != rs.status_bit) {
            // When the status commit failed, every other column set in the request fails with it:
            // it is logged and not recorded.
            if (failed)
                snmp_log(LOG_ERR, "%s column %s commit failed\n", def.name, def.columns[i].name);
            else
                row.column_set_flags |= std::uint32_t(bit);
        }
        // Each handled bit is cleared, so any bit left after the loop matches no writable column.
        flags &= ~std::uint32_t(bit);
        bit <<= 1;
    }
    // Only a row whose commit worked is marked changed.
    if (!failed) row.rowreq_flags |= MFD_ROW_DIRTY;
    // Leftover bits give MFD_ERROR even when the known columns did commit.
    if (flags) {
        snmp_log(LOG_ERR, "unhandled columns (0x%x) in commit\n", flags);
        return MFD_ERROR;
    }
    return failed ? -1 : MFD_SUCCESS;
}

// ---- etherStatsTable ----

const oid etherStatsTable_oid[] = {1, 3, 6, 1, 2, 1, 16, 1, 1};
// One row for each port whose counters can be read, rebuilt from the counters on every load.
int etherStatsTable_container_load(MibTableState& t) {
    // The owner column shows the factory admin user, or "admin" when none is stored.
    const std::string owner = host_factory_get(FACTORY_ADMIN_USER, "admin");
    bool any = false;
    // Ports in the switch's order: PON 1-4 (17-20), then GE 1-4 (21-24).
    for (int port : {5, 6, 7, 8, 1, 2, 3, 4}) {
        std::uint32_t c[RMON_COUNTERS];
        // A port whose counters cannot be read is skipped, which leaves a gap in the indexes.
        if (kpx_port_stat_get32(std::uint8_t(rmonSwitchPort(port)), c) != 0) continue;
        // One slot per column; slot 0 stands for the index column and stays unset.
        std::vector<MibValue> d(21);
        // The data source always reads as an empty OID.
        d[1] = mib_oid({});
        // Columns 3 to 19 go into slots 2 to 18, and rmonStatsCounter picks which counter each one
        // takes.
        for (unsigned col = 3; col <= 19; ++col) d[col - 1] = mib_int(long(c[rmonStatsCounter(col)]), ASN_COUNTER);
        d[19] = mib_str(owner);
        d[20] = mib_int(ES_VALID);
        int rc = mib_table_row_add(t, {mib_int(port)}, std::move(d));
        // Only a resource shortage ends the load; any other add failure just leaves that port out.
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any = any || rc == MFD_SUCCESS;
    }
    // MFD_ERROR only when not one port produced a row.
    return any ? MFD_SUCCESS : MFD_ERROR;
}

#define STATS_COUNTER(n, text) {.num = n, .name = text, .type = ASN_COUNTER}
const MibColumn etherStatsTable_columns[] = {
    {.num = 1, .name = "etherStatsIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "etherStatsDataSource", .type = ASN_OBJECT_ID, .writable = true},
    STATS_COUNTER(3, "etherStatsDropEvents"),
    STATS_COUNTER(4, "etherStatsOctets"),
    STATS_COUNTER(5, "etherStatsPkts"),
    STATS_COUNTER(6, "etherStatsBroadcastPkts"),
    STATS_COUNTER(7, "etherStatsMulticastPkts"),
    STATS_COUNTER(8, "etherStatsCRCAlignErrors"),
    STATS_COUNTER(9, "etherStatsUndersizePkts"),
    STATS_COUNTER(10, "etherStatsOversizePkts"),
    STATS_COUNTER(11, "etherStatsFragments"),
    STATS_COUNTER(12, "etherStatsJabbers"),
    STATS_COUNTER(13, "etherStatsCollisions"),
    STATS_COUNTER(14, "etherStatsPkts64Octets"),
    STATS_COUNTER(15, "etherStatsPkts65to127Octets"),
    STATS_COUNTER(16, "etherStatsPkts128to255Octets"),
    STATS_COUNTER(17, "etherStatsPkts256to511Octets"),
    STATS_COUNTER(18, "etherStatsPkts512to1023Octets"),
    STATS_COUNTER(19, "etherStatsPkts1024to1518Octets"),
    {.num = 20, .name = "etherStatsOwner", .type = ASN_OCTET_STR, .writable = true, .max_size = kTextMax},
    {.num = 21, .name = "etherStatsStatus", .type = ASN_INTEGER, .writable = true, .enums = kEntryStatusValues},
};
#undef STATS_COUNTER

// Registered read-only: a SET answers notWritable.
const MibTableDef etherStatsTable_def = {
    .name = "etherStatsTable",
    .table_oid = etherStatsTable_oid,
    .index_types = one_index,
    .columns = etherStatsTable_columns,
    .read_only = true,
    .creatable = true,
    .index_ranges = kNewRowIndex,
    .container_load = etherStatsTable_container_load,
};

// Per-table agent state, paired with its definition in the modules at the end of the file.
MibTableState etherStatsTable_state;

// ---- historyControlTable ----

const oid historyControlTable_oid[] = {1, 3, 6, 1, 2, 1, 16, 2, 1};
// Values a new row starts from before its columns are written: an interval of 1800 and 50 buckets.
constexpr long kDefaultInterval = 1800, kDefaultBuckets = 50;
// Positions in the row data; slot 0 is kept for the index column.
enum : std::size_t { kHcSource = 1, kHcRequested = 2, kHcGranted = 3, kHcInterval = 4, kHcOwner = 5, kHcStatus = 6 };

int historyControlTable_container_load(MibTableState& t) {
    std::vector<RmonHistoryEntry> list;
    // The rows are built from this copy of the switch-side list.
    rmonHistoryGetByIndex(0, list);
    for (const RmonHistoryEntry& e : list) {
        std::vector<MibValue> d(7);
        d[kHcSource] = mib_oid(rmonDataSourceOid(e.port));
        d[kHcRequested] = mib_int(e.bucketsRequested);
        d[kHcGranted] = mib_int(e.bucketsGranted);
        d[kHcInterval] = mib_int(e.interval);
        d[kHcOwner] = mib_str(text_of(e.owner, sizeof e.owner));
        d[kHcStatus] = mib_int(e.status);
        if (mib_table_row_add(t, {mib_int(e.index)}, std::move(d)) == MFD_RESOURCE_UNAVAILABLE)
            return MFD_RESOURCE_UNAVAILABLE;
    }
    // No entries at all gives MFD_ERROR.
    return list.empty() ? MFD_ERROR : MFD_SUCCESS;
}

// A new row starts with an empty source, the defaults, 0 buckets granted and status 0, which is
// not an EntryStatus, so the row can only commit once a status is written.
int historyControlTable_rowreq_ctx_init(MibRowCtx& row) {
    row.data[kHcSource] = mib_oid({});
    row.data[kHcRequested] = mib_int(kDefaultBuckets);
    row.data[kHcGranted] = mib_int(0);
    row.data[kHcInterval] = mib_int(kDefaultInterval);
    row.data[kHcOwner] = mib_str("");
    row.data[kHcStatus] = mib_int(0);
    return MFD_SUCCESS;
}

// A data source names one of the eight interfaces.
int historyControlDataSource_check_value(MibRowCtx&, const MibValue& v) {
    // Only ifIndex.1 to ifIndex.8 is accepted; anything else is notValidEver, so retrying the same
    // value cannot succeed.
    return rmonDataSourcePort(v.oids()) != 0 ? MFD_SUCCESS : MFD_NOT_VALID_EVER;
}

int historyControl_add(MibRowCtx& row) {
    const auto& d = row.data;
    // The buckets granted are not passed on: only the port, the index, the buckets requested, the
    // interval and the owner are.
    return rmonHistoryTableAdd(rmonDataSourcePort(d[kHcSource].oids()), int(row.index_num(0)), int(d[kHcRequested].num),
                               int(d[kHcInterval].num), d[kHcOwner].str.c_str());
}

// All four non-status writable columns are required before a createRequest is added.
const RowStatusTable historyControl_rs = {
    .required = 0x1 | 0x2 | 0x4 | 0x8, .status_bit = 0x10, .status_pos = kHcStatus,
    .add = historyControl_add, .del = rmonHistoryTableDel};

int historyControlTable_commit(MibRowCtx& row) { return row_status_commit(row, historyControl_rs); }

const MibColumn historyControlTable_columns[] = {
    {.num = 1, .name = "historyControlIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "historyControlDataSource", .type = ASN_OBJECT_ID, .writable = true,
     .rule = &kRmonHistoryPortRule, .check_value = historyControlDataSource_check_value},
    {.num = 3, .name = "historyControlBucketsRequested", .type = ASN_INTEGER, .writable = true,
     .rule = &kRmonHistoryBucketsRule},
    {.num = 4, .name = "historyControlBucketsGranted", .type = ASN_INTEGER},
    {.num = 5, .name = "historyControlInterval", .type = ASN_INTEGER, .writable = true,
     .rule = &kRmonHistoryIntervalRule},
    {.num = 6, .name = "historyControlOwner", .type = ASN_OCTET_STR, .writable = true, .max_size = kTextMax,
     .rule = &kRmonOwnerRule, .check_value = stored_text_check},
    {.num = 7, .name = "historyControlStatus", .type = ASN_INTEGER, .writable = true, .enums = kEntryStatusValues},
};

const MibTableDef historyControlTable_def = {
    .name = "historyControlTable",
    .table_oid = historyControlTable_oid,
    .index_types = one_index,
    .columns = historyControlTable_columns,
    .creatable = true,
    .index_ranges = kNewRowIndex,
    .container_load = historyControlTable_container_load,
    .rowreq_ctx_init = historyControlTable_rowreq_ctx_init,
    .commit = historyControlTable_commit,
};

MibTableState historyControlTable_state;

// ---- etherHistoryTable ----

const oid etherHistoryTable_oid[] = {1, 3, 6, 1, 2, 1, 16, 2, 2};

// One row for every bucket of every history entry.
int etherHistoryTable_container_load(MibTableState& t) {
    std::vector<RmonHistoryEntry> list;
    rmonHistoryGetByIndex(0, list);
    for (const RmonHistoryEntry& e : list) {
        // Every bucket of an entry shows the same interval start, which is taken from the entry's
        // last sample time.
        const long start = uptime_ticks(e.lastSampleTime);
        // The bucket count is clamped to the range 1 to RMON_BUCKETS_MAX, so 0 buckets granted
        // still gives one row.
        const int slots = std::max<int>(1, std::min<int>(e.bucketsGranted, RMON_BUCKETS_MAX));
        for (int i = 1; i <= slots; ++i) {
            // Reads twelve consecutive 32-bit fields starting at dropEvents: eleven counters, then
            // the utilization.
            const std::uint32_t* f = &e.samples[i - 1].dropEvents;
            std::vector<MibValue> d(15);
            d[2] = mib_int(start, ASN_TIMETICKS);
            // f[0] to f[10] fill columns 4 to 14, which are slots 3 to 13.
            for (std::size_t k = 0; k < 11; ++k) d[3 + k] = mib_int(long(f[k]), ASN_COUNTER);
            // The twelfth field is the utilization, a plain integer in column 15.
            d[14] = mib_int(long(f[11]));
            // Indexed by the entry's index and then by the bucket number, 1 to slots.
            if (mib_table_row_add(t, {mib_int(e.index), mib_int(i)}, std::move(d)) == MFD_RESOURCE_UNAVAILABLE)
                return MFD_RESOURCE_UNAVAILABLE;
        }
    }
    // No history entries gives MFD_ERROR.
    return list.empty() ? MFD_ERROR : MFD_SUCCESS;
}

#define HISTORY_COUNTER(n, text) {.num = n, .name = text, .type = ASN_COUNTER}
const MibColumn etherHistoryTable_columns[] = {
    {.num = 1, .name = "etherHistoryIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "etherHistorySampleIndex", .type = ASN_INTEGER, .index = 1},
    {.num = 3, .name = "etherHistoryIntervalStart", .type = ASN_TIMETICKS},
    HISTORY_COUNTER(4, "etherHistoryDropEvents"),
    HISTORY_COUNTER(5, "etherHistoryOctets"),
    HISTORY_COUNTER(6, "etherHistoryPkts"),
    HISTORY_COUNTER(7, "etherHistoryBroadcastPkts"),
    HISTORY_COUNTER(8, "etherHistoryMulticastPkts"),
    HISTORY_COUNTER(9, "etherHistoryCRCAlignErrors"),
    HISTORY_COUNTER(10, "etherHistoryUndersizePkts"),
    HISTORY_COUNTER(11, "etherHistoryOversizePkts"),
    HISTORY_COUNTER(12, "etherHistoryFragments"),
    HISTORY_COUNTER(13, "etherHistoryJabbers"),
    HISTORY_COUNTER(14, "etherHistoryCollisions"),
    {.num = 15, .name = "etherHistoryUtilization", .type = ASN_INTEGER},
};
#undef HISTORY_COUNTER

const MibTableDef etherHistoryTable_def = {
    .name = "etherHistoryTable",
    .table_oid = etherHistoryTable_oid,
    .index_types = two_indexes,
    .columns = etherHistoryTable_columns,
    .read_only = true,
    .container_load = etherHistoryTable_container_load,
};

MibTableState etherHistoryTable_state;

// ---- alarmTable ----

const oid alarmTable_oid[] = {1, 3, 6, 1, 2, 1, 16, 3, 1};
// The only sample types accepted on a write.
const long kSampleTypeValues[] = {1, 2};          // absolute, delta
constexpr long kStartupEither = 3;
const long kStartupAlarmValues[] = {kStartupEither};   // the line's one: either threshold
// Positions in the row data, in column order from slot 1.
enum : std::size_t {
    kAlInterval = 1, kAlVariable, kAlSampleType, kAlValue, kAlStartup, kAlRising, kAlFalling, kAlRisingEvent,
    kAlFallingEvent, kAlOwner, kAlStatus
};

int alarmTable_container_load(MibTableState& t) {
    std::vector<RmonAlarmEntry> list;
    rmonAlarmTableGet(0, list);
    for (const RmonAlarmEntry& a : list) {
        // The variable always reads back RMON_OID_LEN sub-identifiers long, zero padding included.
        std::vector<oid> variable(a.variable, a.variable + RMON_OID_LEN);
        std::vector<MibValue> d(12);
        d[kAlInterval] = mib_int(a.interval);
        d[kAlVariable] = mib_oid(variable);
        d[kAlSampleType] = mib_int(a.sampleType);
        d[kAlValue] = mib_int(a.value);
        // The startup column always reads 3, whatever the switch side holds.
        d[kAlStartup] = mib_int(kStartupEither);
        d[kAlRising] = mib_int(a.risingThreshold);
        d[kAlFalling] = mib_int(a.fallingThreshold);
        d[kAlRisingEvent] = mib_int(a.risingEvent);
        d[kAlFallingEvent] = mib_int(a.fallingEvent);
        d[kAlOwner] = mib_str(text_of(a.owner, sizeof a.owner));
        d[kAlStatus] = mib_int(a.status);
        if (mib_table_row_add(t, {mib_int(a.index)}, std::move(d)) == MFD_RESOURCE_UNAVAILABLE)
            return MFD_RESOURCE_UNAVAILABLE;
    }
    // No alarm entries gives MFD_ERROR.
    return list.empty() ? MFD_ERROR : MFD_SUCCESS;
}

int alarmTable_rowreq_ctx_init(MibRowCtx& row) {
    // Every slot from interval to status starts as integer 0; the variable and owner slots are
    // then reset to their own types.
    for (std::size_t i = kAlInterval; i <= kAlStatus; ++i) row.data[i] = mib_int(0);
    row.data[kAlVariable] = mib_oid({});
    row.data[kAlOwner] = mib_str("");
    return MFD_SUCCESS;
}

// A variable the switch side cannot take whole is refused with the others it
// refuses.
int alarm_add(MibRowCtx& row) {
    const auto& d = row.data;
    std::uint32_t variable[RMON_OID_LEN];
    // An OID that does not convert gives 1, so the add fails and with it the whole status commit.
    if (!rmonAlarmVariable(d[kAlVariable].oids(), variable)) return 1;
    // Only the interval's low 16 bits are passed: 70000 becomes 4464.
    return rmonAlarmTableAddByOid(int(row.index_num(0)), variable, int(d[kAlInterval].num & 0xFFFF),
                                  int(d[kAlSampleType].num), std::int32_t(d[kAlRising].num),
                                  int(d[kAlRisingEvent].num), std::int32_t(d[kAlFalling].num),
                                  int(d[kAlFallingEvent].num), d[kAlOwner].str.c_str());
}

// A variable the switch side samples, as the command's variable is checked.
int alarmVariable_check_value(MibRowCtx&, const MibValue& v) {
    std::uint32_t variable[RMON_OID_LEN];
    if (!rmonAlarmVariable(v.oids(), variable)) return MFD_NOT_VALID_EVER;
    // The switch side's check of the converted variable becomes the SNMP answer through
    // mib_rule_answer.
    return mib_rule_answer(qelRmonAlarmVariableCheck(variable));
}

// Bits: interval 0x1, variable 0x2, sample type 0x4, startup 0x8, rising 0x10, falling 0x20,
// rising event 0x40, falling event 0x80, owner 0x100 and status 0x200; startup is not required.
const RowStatusTable alarm_rs = {
    .required = 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100, .status_bit = 0x200, .status_pos = kAlStatus,
    .add = alarm_add, .del = rmonAlarmTableDel};

int alarmTable_commit(MibRowCtx& row) { return row_status_commit(row, alarm_rs); }

const MibColumn alarmTable_columns[] = {
    {.num = 1, .name = "alarmIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "alarmInterval", .type = ASN_INTEGER, .writable = true, .rule = &kRmonAlarmIntervalRule},
    {.num = 3, .name = "alarmVariable", .type = ASN_OBJECT_ID, .writable = true, .rule = &kRmonAlarmVariableRule,
     .check_value = alarmVariable_check_value},
    {.num = 4, .name = "alarmSampleType", .type = ASN_INTEGER, .writable = true, .enums = kSampleTypeValues,
     .rule = &kRmonAlarmTypeRule},
    {.num = 5, .name = "alarmValue", .type = ASN_INTEGER},
    {.num = 6, .name = "alarmStartupAlarm", .type = ASN_INTEGER, .writable = true, .enums = kStartupAlarmValues,
     .rule = &kRmonAlarmStartupRule},
    {.num = 7, .name = "alarmRisingThreshold", .type = ASN_INTEGER, .writable = true, .rule = &kRmonAlarmRisingRule},
    {.num = 8, .name = "alarmFallingThreshold", .type = ASN_INTEGER, .writable = true, .rule = &kRmonAlarmFallingRule},
    {.num = 9, .name = "alarmRisingEventIndex", .type = ASN_INTEGER, .writable = true,
     .rule = &kRmonAlarmRisingEventRule},
    {.num = 10, .name = "alarmFallingEventIndex", .type = ASN_INTEGER, .writable = true,
     .rule = &kRmonAlarmFallingEventRule},
    {.num = 11, .name = "alarmOwner", .type = ASN_OCTET_STR, .writable = true, .max_size = kTextMax,
     .rule = &kRmonOwnerRule, .check_value = stored_text_check},
    {.num = 12, .name = "alarmStatus", .type = ASN_INTEGER, .writable = true, .enums = kEntryStatusValues},
};

const MibTableDef alarmTable_def = {
    .name = "alarmTable",
    .table_oid = alarmTable_oid,
    .index_types = one_index,
    .columns = alarmTable_columns,
    .creatable = true,
    .index_ranges = kNewRowIndex,
    .container_load = alarmTable_container_load,
    .rowreq_ctx_init = alarmTable_rowreq_ctx_init,
    .commit = alarmTable_commit,
};

MibTableState alarmTable_state;

// ---- eventTable ----

const oid eventTable_oid[] = {1, 3, 6, 1, 2, 1, 16, 9, 1};
const long kEventTypeValues[] = {1, 2, 3, 4};   // none, log, trap, log and trap
// Positions in the row data, in column order from slot 1.
enum : std::size_t { kEvDescription = 1, kEvType, kEvCommunity, kEvLastTimeSent, kEvOwner, kEvStatus };

int eventTable_container_load(MibTableState& t) {
    std::vector<RmonEventEntry> list;
    rmonEventTableGet(0, list);
    for (const RmonEventEntry& e : list) {
        std::vector<MibValue> d(7);
        d[kEvDescription] = mib_str(text_of(e.description, sizeof e.description));
        d[kEvType] = mib_int(e.type);
        // The community has no switch-side field and always loads empty.
        d[kEvCommunity] = mib_str("");
        // A 0 lastTimeSent stays 0 ticks (see uptime_ticks).
        d[kEvLastTimeSent] = mib_int(uptime_ticks(e.lastTimeSent), ASN_TIMETICKS);
        d[kEvOwner] = mib_str(text_of(e.owner, sizeof e.owner));
        d[kEvStatus] = mib_int(e.status);
        if (mib_table_row_add(t, {mib_int(e.index)}, std::move(d)) == MFD_RESOURCE_UNAVAILABLE)
            return MFD_RESOURCE_UNAVAILABLE;
    }
    // No event entries gives MFD_ERROR.
    return list.empty() ? MFD_ERROR : MFD_SUCCESS;
}

// A new event row starts empty, with type and status 0.
int eventTable_rowreq_ctx_init(MibRowCtx& row) {
    row.data[kEvDescription] = mib_str("");
    row.data[kEvType] = mib_int(0);
    row.data[kEvCommunity] = mib_str("");
    row.data[kEvLastTimeSent] = mib_int(0, ASN_TIMETICKS);
    row.data[kEvOwner] = mib_str("");
    row.data[kEvStatus] = mib_int(0);
    return MFD_SUCCESS;
}

// The community is kept nowhere, and a community is never read back.
int eventTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    // Index columns come from the row's index, column 4 always reads empty, and every other column
    // is read from the row data.
    out = c.index >= 0 ? row.index_value(std::size_t(c.index)) : c.num == 4 ? mib_str("") : *row.col(c.num);
    return MFD_SUCCESS;
}

int event_add(MibRowCtx& row) {
    const auto& d = row.data;
    // Only the description, type and owner are passed; a written community goes no further than
    // the row.
    return rmonEventTableAdd(int(row.index_num(0)), d[kEvDescription].str.c_str(), int(d[kEvType].num),
                             d[kEvOwner].str.c_str());
}

// Bits: description 0x1, type 0x2, community 0x4, owner 0x8 and status 0x10; a createRequest does
// not need the community.
const RowStatusTable event_rs = {
    .required = 0x1 | 0x2 | 0x8, .status_bit = 0x10, .status_pos = kEvStatus, .add = event_add,
    .del = rmonEventTableDel};

int eventTable_commit(MibRowCtx& row) { return row_status_commit(row, event_rs); }

const MibColumn eventTable_columns[] = {
    {.num = 1, .name = "eventIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "eventDescription", .type = ASN_OCTET_STR, .writable = true, .max_size = kTextMax,
     .rule = &kRmonDescriptionRule, .check_value = stored_text_check},
    {.num = 3, .name = "eventType", .type = ASN_INTEGER, .writable = true, .enums = kEventTypeValues,
     .rule = &kRmonEventTypeRule},
    {.num = 4, .name = "eventCommunity", .type = ASN_OCTET_STR, .writable = true, .max_size = kTextMax},
    {.num = 5, .name = "eventLastTimeSent", .type = ASN_TIMETICKS},
    {.num = 6, .name = "eventOwner", .type = ASN_OCTET_STR, .writable = true, .max_size = kTextMax,
     .rule = &kRmonOwnerRule, .check_value = stored_text_check},
    {.num = 7, .name = "eventStatus", .type = ASN_INTEGER, .writable = true, .enums = kEntryStatusValues},
};

const MibTableDef eventTable_def = {
    .name = "eventTable",
    .table_oid = eventTable_oid,
    .index_types = one_index,
    .columns = eventTable_columns,
    .creatable = true,
    .index_ranges = kNewRowIndex,
    .container_load = eventTable_container_load,
    .rowreq_ctx_init = eventTable_rowreq_ctx_init,
    .get = eventTable_get,
    .commit = eventTable_commit,
};

MibTableState eventTable_state;

// ---- logTable ----

const oid logTable_oid[] = {1, 3, 6, 1, 2, 1, 16, 9, 2};

// One row per log record, indexed by the event index and then by the log index.
int logTable_container_load(MibTableState& t) {
    std::vector<RmonEventLogEntry> log;
    rmonEventlogTableGet(0, log);
    for (const RmonEventLogEntry& e : log) {
        std::vector<MibValue> d(4);
        // Slot 2 holds logTime and slot 3 the description; slots 0 and 1 stand for the two index
        // columns.
        d[2] = mib_int(uptime_ticks(e.time), ASN_TIMETICKS);
        d[3] = mib_str(text_of(e.description, sizeof e.description));
        if (mib_table_row_add(t, {mib_int(e.eventIndex), mib_int(long(e.logIndex))}, std::move(d)) ==
            MFD_RESOURCE_UNAVAILABLE)
            return MFD_RESOURCE_UNAVAILABLE;
    }
    // An empty log gives MFD_ERROR.
    return log.empty() ? MFD_ERROR : MFD_SUCCESS;
}

const MibColumn logTable_columns[] = {
    {.num = 1, .name = "logEventIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "logIndex", .type = ASN_INTEGER, .index = 1},
    {.num = 3, .name = "logTime", .type = ASN_TIMETICKS},
    {.num = 4, .name = "logDescription", .type = ASN_OCTET_STR},
};

const MibTableDef logTable_def = {
    .name = "logTable",
    .table_oid = logTable_oid,
    .index_types = two_indexes,
    .columns = logTable_columns,
    .read_only = true,
    .container_load = logTable_container_load,
};

MibTableState logTable_state;

} // namespace

// The modules seen outside the file, each pairing a table's state with its definition.
const MibTableModule etherStatsTable_module{etherStatsTable_state, etherStatsTable_def};
const MibTableModule historyControlTable_module{historyControlTable_state, historyControlTable_def};
const MibTableModule etherHistoryTable_module{etherHistoryTable_state, etherHistoryTable_def};
const MibTableModule alarmTable_module{alarmTable_state, alarmTable_def};
const MibTableModule eventTable_module{eventTable_state, eventTable_def};
const MibTableModule logTable_module{logTable_state, logTable_def};

// UNI rate limits of the online ONUs over SNMP: portEgressShappingTable
// (what the ONU sends out of the UNI) and portIngressPolicingTable (what it
// takes in), one row per UNI, both described by one row of kTables. A
// vendor-extension ONU's UNI maps onto its shaping or policing block (rate
// and scheduling or traffic type), any other ONU's onto the CTC rate limit
// (on or off and a committed rate). The kind is asked at every read and
// commit. A row is read once per load, at its first GET or under a SET that
// comes first; the vendor-extension reads are kept readings.
#include <set>

#include "onu/core/neighbours.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "onu/feature/uni_rules.h"
#include "onu/vendor/tk_rows.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

const u_char kIndex[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
const long kTwoValued[] = {1, 2};

constexpr long kModuleOff = 1, kModuleOn = 2;
constexpr long kWeightedFair = 1, kStrict = 2;
constexpr long kTrafficAll = 4;

// Column-set flags of the three columns.
constexpr std::uint32_t kFlagFirst = 0x1, kFlagRate = 0x2, kFlagModule = 0x4;

// ---- the two tables as data ----

// A row's three values in column order: scheduling or traffic type, rate,
// module (limiting off or on).
struct RateRow {
    long first, rate, module;
};

struct RateTable {
    const char* name;
    std::span<const oid> table_oid;
    const char* columns[3];
    long first_load;
    OnuRateDir dir;
    // The vendor-extension read, a kept reading (rate in num[0], the
    // scheduling byte or traffic type in num[1]), and the first column's
    // value from that byte and back.
    const OnuReadingDef* tk_read;
    long (*tk_first)(long reported);
    std::uint8_t (*tk_mode)(long first);
};

template <OnuRateDir D>
void read_rate(const OnuRowPos& p, OnuReadingValue& out) {
    OnuRateLimit l;
    out.rc = qelOnuFeatRateGet(p.slot, p.pon, p.onu, p.port, D, &l);
    out.num[0] = long(l.rate);
    out.num[1] = l.mode;
}

const OnuReadingDef kShapingRead = {.name = "UNI egress shaping",
                                    .variable = qelOnuTkPortQosEgressShappingGet_row.variable(),
                                    .columns = 1,
                                    .keep = true,
                                    .read = read_rate<OnuRateDir::egress>};
const OnuReadingDef kPolicingRead = {.name = "UNI ingress policing",
                                     .variable = qelOnuTkPortQosIngressPolicingGet_row.variable(),
                                     .columns = 1,
                                     .keep = true,
                                     .read = read_rate<OnuRateDir::ingress>};

const oid kEgressOid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 7, 1};
const oid kIngressOid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 7, 2};

const RateTable kTables[] = {
    {.name = "portEgressShappingTable",
     .table_oid = kEgressOid,
     .columns = {"scheduleAlgorithm", "maxTrafficOutputRate", "outputModule"},
     .first_load = kWeightedFair,
     .dir = OnuRateDir::egress,
     .tk_read = &kShapingRead,
     .tk_first = [](long scheduling) { return scheduling != 0 ? kStrict : kWeightedFair; },
     .tk_mode = [](long first) { return std::uint8_t(first == kWeightedFair ? 0 : 1); }},
    {.name = "portIngressPolicingTable",
     .table_oid = kIngressOid,
     .columns = {"policingTrafficType", "maxTrafficInputRate", "inputModule"},
     .first_load = kTrafficAll,
     .dir = OnuRateDir::ingress,
     .tk_read = &kPolicingRead,
     .tk_first = [](long traffic) { return traffic; },
     .tk_mode = [](long first) { return std::uint8_t(first >= 1 && first <= 3 ? first : kTrafficAll); }},
};
constexpr std::size_t kEgress = 0, kIngress = 1;

// The engine's state of each table, and the rows read since its load.
struct TableState {
    MibTableState mib;
    std::set<OnuRowPos> read;
};
TableState g_state[std::size(kTables)];

std::size_t table_of(const MibTableState* t) { return t == &g_state[kIngress].mib ? kIngress : kEgress; }

RateRow row_values(const MibRowCtx& row) { return {row.col(1)->num, row.col(2)->num, row.col(3)->num}; }

template <std::size_t T>
int container_load(MibTableState& t) {
    g_state[T].read.clear();
    return onu_rows_load(t, OnuRowNeed::online, OnuRowPort::uni, [](const OnuRowPos&) {
        return std::vector<MibValue>{mib_int(kTables[T].first_load), mib_int(0), mib_int(kModuleOff)};
    });
}

// The row's one read per load, marked first so that it is tried once
// whatever its outcome; a failed read leaves the row's values.
void first_read(MibRowCtx& row) {
    const std::size_t ti = table_of(row.table);
    const RateTable& t = kTables[ti];
    const OnuRowPos p = onu_row_pos(row);
    if (!g_state[ti].read.insert(p).second) return;
    if (qelOnuFeatVendor(p.slot, p.pon, p.onu)) {
        const OnuReadingValue r = onu_reading(*t.tk_read, *row.table, row, 0);
        if (r.rc != ONU_RSP_OK) return;
        *row.col(1) = mib_int(t.tk_first(r.num[1]));
        *row.col(2) = mib_int(r.num[0]);
        *row.col(3) = mib_int(kModuleOn);
        return;
    }
    OnuRateLimit l;
    if (qelOnuFeatRateGet(p.slot, p.pon, p.onu, p.port, t.dir, &l) != ONU_RSP_OK) return;
    *row.col(2) = mib_int(long(l.rate));
    *row.col(3) = mib_int(l.on ? kModuleOn : kModuleOff);
}

int rate_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    first_read(row);
    out = *row.col(c.num);
    return MFD_SUCCESS;
}

// A SET on a row not read since the load reads it first, so that the
// columns it does not carry hold what the ONU has rather than the load's.
int rate_undo_setup(MibRowCtx& row) {
    row.table->request = MibRequest{false, std::chrono::steady_clock::now()};
    first_read(row);
    return MFD_SUCCESS;
}

// Writes the row to the ONU: the vendor extension's block takes the rate as
// it stands, the CTC rate limit is on with the rate or off.
bool write_row(const RateTable& t, const MibRowCtx& row) {
    const OnuRowPos p = onu_row_pos(row);
    if (p.pon >= ONU_PON_NUM || p.onu >= ONU_PER_PON || onu_bind_state(p.pon, p.onu) == ONU_BIND_FREE ||
        p.port >= qelOnuUniNum(p.slot, p.pon, p.onu))
        return false;
    const RateRow r = row_values(row);
    const OnuRateLimit l{.on = r.module == kModuleOn, .rate = std::uint32_t(r.rate), .mode = t.tk_mode(r.first)};
    return qelOnuFeatRateSet(p.slot, p.pon, p.onu, p.port, t.dir, l) == ONU_RSP_OK;
}

// One write at most: a vendor-extension ONU takes the scheduling or traffic
// type and the rate, a CTC ONU the rate and the module; a column the ONU
// kind does not use is taken only at the value it reads, in the row.
int rate_commit(MibRowCtx& row) {
    const RateTable& t = kTables[table_of(row.table)];
    const OnuRowPos p = onu_row_pos(row);
    const std::uint32_t flags = row.column_set_flags;
    row.column_set_flags = 0;
    bool ok = true;
    auto column = [&](std::uint32_t flag, unsigned i) {
        if (!(flags & flag)) return true;
        if (!ok) {
            snmp_log(LOG_ERR, "%s column %s commit failed\n", t.name, t.columns[i]);
            return false;
        }
        row.column_set_flags |= flag;
        return true;
    };
    const bool vendor = qelOnuFeatVendor(p.slot, p.pon, p.onu);
    if (vendor && (flags & (kFlagFirst | kFlagRate))) ok = write_row(t, row);
    if (!column(kFlagFirst, 0)) return SNMP_ERR_GENERR;
    if (!vendor && (flags & (kFlagRate | kFlagModule))) {
        ok = write_row(t, row);
        if (ok && row.col(3)->num == kModuleOff) *row.col(2) = mib_int(0);   // as the ONU reads it
    }
    if (!column(kFlagRate, 1) || !column(kFlagModule, 2)) return SNMP_ERR_GENERR;
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// The rate against the rule of the row's ONU's form (the CTC form's range
// for the column; the vendor form's narrower one here).
int rate_check_value(MibRowCtx& row, const MibValue& v) {
    const OnuRowPos p = onu_row_pos(row);
    if (p.pon >= ONU_PON_NUM || p.onu >= ONU_PER_PON) return MFD_SUCCESS;
    OnuRateLimit l{};
    l.rate = std::uint32_t(v.num);
    return mib_rule_answer(qelOnuFeatRateCheck(p.slot, p.pon, p.onu, l));
}

// The scheduling or traffic type, and the module, by the row's ONU's form: each form takes the
// other's column only as it reads it, since nothing would keep another value.
int first_check_value(MibRowCtx& row, const MibValue& v) {
    const OnuRowPos p = onu_row_pos(row);
    if (p.pon >= ONU_PON_NUM || p.onu >= ONU_PER_PON) return MFD_SUCCESS;
    const RateTable& t = kTables[table_of(row.table)];
    return mib_rule_answer(
        qelUniQosModeCheck(p.slot, p.pon, p.onu, t.dir == OnuRateDir::egress, t.tk_mode(v.num)));
}

int module_check_value(MibRowCtx& row, const MibValue& v) {
    const OnuRowPos p = onu_row_pos(row);
    if (p.pon >= ONU_PON_NUM || p.onu >= ONU_PER_PON) return MFD_SUCCESS;
    return mib_rule_answer(
        qelUniPolicingSwitchCheck(p.slot, p.pon, p.onu, v.num == kModuleOn ? 1 : 0));
}

// A CTC ONU's limit on with the rate 0 would come back off (the commands' 0 switches it off), and
// off keeps no rate: a rate set with the limit off is refused; the module switched off alone
// leaves the rate it had, which the commit clears.
int rate_check_row(MibRowCtx& row) {
    if (!(row.column_set_flags & (kFlagRate | kFlagModule))) return MFD_SUCCESS;
    const OnuRowPos p = onu_row_pos(row);
    if (p.pon >= ONU_PON_NUM || p.onu >= ONU_PER_PON) return MFD_SUCCESS;
    const RateRow r = row_values(row);
    const bool on = r.module == kModuleOn;
    const long rate = on || (row.column_set_flags & kFlagRate) ? r.rate : 0;
    return mib_rule_answer(qelUniPolicingCheck(p.slot, p.pon, p.onu, on, rate));
}

const MibColumn kEgressColumns[] = {
    {.num = 1, .name = "scheduleAlgorithm", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kUniQosScheduleRule, .check_value = first_check_value},
    {.num = 2, .name = "maxTrafficOutputRate", .type = ASN_INTEGER, .writable = true, .rule = &kOnuCtcRateRule,
     .check_value = rate_check_value},
    {.num = 3, .name = "outputModule", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kUniPolicingRule, .check_value = module_check_value},
};
const MibColumn kIngressColumns[] = {
    {.num = 1, .name = "policingTrafficType", .type = ASN_INTEGER, .writable = true, .rule = &kUniQosTrafficRule,
     .check_value = first_check_value},
    {.num = 2, .name = "maxTrafficInputRate", .type = ASN_INTEGER, .writable = true, .rule = &kOnuCtcRateRule,
     .check_value = rate_check_value},
    {.num = 3, .name = "inputModule", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kUniPolicingRule, .check_value = module_check_value},
};

template <std::size_t T>
constexpr MibTableDef table_def(std::span<const MibColumn> columns) {
    return {
        .name = kTables[T].name,
        .table_oid = kTables[T].table_oid,
        .index_types = kIndex,
        .columns = columns,
        .restamp = true,
        .container_load = container_load<T>,
        .get = rate_get,
        .undo_setup = rate_undo_setup,
        .check_row = rate_check_row,
        .commit = rate_commit,
    };
}
const MibTableDef kEgressDef = table_def<kEgress>(kEgressColumns);
const MibTableDef kIngressDef = table_def<kIngress>(kIngressColumns);

} // namespace

const MibTableModule portEgressShappingTable_module{g_state[kEgress].mib, kEgressDef};
const MibTableModule portIngressPolicingTable_module{g_state[kIngress].mib, kIngressDef};

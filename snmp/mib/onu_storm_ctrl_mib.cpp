// Storm control of the UNIs of the bound ONUs over SNMP:
// onuUniStormCtrlMixTable, one row per UNI, and onuStormCtrlIntervalTable,
// registered but never with rows. A row is read from the configuration
// cache once per load, at its first GET; a SET carries the type and a rate
// (the type 0 none) and sends them in one exchange.
#include <set>

#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/uni_rules.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

const oid onuUniStormCtrlMixTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 2, 3, 5};
const u_char onuUniStormCtrlMixTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
constexpr long kRateMin = 8, kRateMax = 1048568;  // SNMP's subset of the threshold

// The rows read since the last load: each is read once, at its first GET.
std::set<OnuRowPos> read_marks;

std::vector<MibValue> onuUniStormCtrlMixTable_row(const OnuRowPos&) {
    return {mib_int(0), mib_int(0), mib_int(0), mib_int(0), mib_int(0)};
}

int onuUniStormCtrlMixTable_container_load(MibTableState& t) {
    read_marks.clear();
    return onu_rows_load(t, OnuRowNeed::bound, OnuRowPort::uni, onuUniStormCtrlMixTable_row);
}

// The first GET of a row since the load takes the type and rate from the
// cache (mode and action stay as the row holds them); a failed read fails
// that varbind only, later ones answer from the row.
int onuUniStormCtrlMixTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    const OnuRowPos p = onu_row_pos(row);
    if (read_marks.insert(p).second) {
        std::uint8_t state = 0, action = 0, mode = 0, type = 0;
        std::uint32_t rate = 0;
        if (qelOnuUniStormCtrlGet(p.slot, p.pon, p.onu, p.port, &state, &action, &mode, &type, &rate) !=
            ONU_RSP_OK)
            return SNMP_ERR_GENERR;
        *row.col(2) = mib_int(type);
        *row.col(5) = mib_int(long(rate));
        *row.col(6) = mib_int(long(rate));
    }
    out = *row.col(c.num);
    return MFD_SUCCESS;
}

// Column-set flags of the writable columns, in column order.
constexpr std::uint32_t kFlagType = 0x1, kFlagInRate = 0x2, kFlagOutRate = 0x4;

// The rate a SET sends: its in rate, else its out rate (0 when it carries neither).
long rate_of(MibRowCtx& row, std::uint32_t flags) {
    if (flags & kFlagInRate) return row.col(5)->num;
    return (flags & kFlagOutRate) ? row.col(6)->num : 0;
}

// As the commands set it: the kind with its threshold in one SET (the kind 0, off, needs none),
// one threshold however many columns carry it.
int storm_check_row(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    const bool rated = flags & (kFlagInRate | kFlagOutRate);
    if (!(flags & kFlagType) || (!rated && row.col(2)->num != 0)) return MFD_NOT_VALID_NOW;
    if ((flags & kFlagInRate) && (flags & kFlagOutRate) && row.col(5)->num != row.col(6)->num)
        return MFD_NOT_VALID_NOW;
    return mib_rule_answer(qelUniStormCheck(row.col(2)->num, rated ? rate_of(row, flags) : 0));
}

// One exchange; a refusal logs one line per changed column and answers genErr.
int onuUniStormCtrlMixTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    const OnuRowPos p = onu_row_pos(row);
    const long rate = rate_of(row, flags);
    if (qelUniStormSet(p.slot, p.pon, p.onu, p.port, row.col(2)->num, rate) != ONU_RSP_OK) {
        static const struct {
            std::uint32_t flag;
            const char* name;
        } kColumns[] = {{kFlagType, "onuUniStormCtrlType"},
                        {kFlagInRate, "onuUniStormCtrlInRate"},
                        {kFlagOutRate, "onuUniStormCtrlOutRate"}};
        for (const auto& c : kColumns)
            if (flags & c.flag) snmp_log(LOG_ERR, "onuUniStormCtrlMixTable column %s commit failed\n", c.name);
        return SNMP_ERR_GENERR;
    }
    *row.col(5) = mib_int(rate);
    *row.col(6) = mib_int(rate);
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// The mode and action are shown as the row holds them: the commands send 0 for both and no saved
// line carries another, so SNMP sets neither.
const MibColumn onuUniStormCtrlMixTable_columns[] = {
    {.num = 2, .name = "onuUniStormCtrlType", .type = ASN_INTEGER, .writable = true, .rule = &kUniStormTypeRule},
    {.num = 3, .name = "onuUniStormCtrlMode", .type = ASN_INTEGER},
    {.num = 4, .name = "onuUniStormCtrlAction", .type = ASN_INTEGER},
    {.num = 5, .name = "onuUniStormCtrlInRate", .type = ASN_INTEGER, .writable = true, .ranged = true,
     .min = kRateMin, .max = kRateMax, .rule = &kUniStormRateRule},
    {.num = 6, .name = "onuUniStormCtrlOutRate", .type = ASN_INTEGER, .writable = true, .ranged = true,
     .min = kRateMin, .max = kRateMax, .rule = &kUniStormRateRule},
};

const MibTableDef onuUniStormCtrlMixTable_def = {
    .name = "onuUniStormCtrlMixTable",
    .table_oid = onuUniStormCtrlMixTable_oid,
    .index_types = onuUniStormCtrlMixTable_index,
    .columns = onuUniStormCtrlMixTable_columns,
    .cache_timeout = 6,
    .restamp = true,
    .container_load = onuUniStormCtrlMixTable_container_load,
    .get = onuUniStormCtrlMixTable_get,
    .check_row = storm_check_row,
    .commit = onuUniStormCtrlMixTable_commit,
};

MibTableState onuUniStormCtrlMixTable_state;

const oid onuStormCtrlIntervalTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 2, 3, 1};
const u_char onuStormCtrlIntervalTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

int onuStormCtrlIntervalTable_container_load(MibTableState&) { return 0; }

const MibColumn onuStormCtrlIntervalTable_columns[] = {
    {.num = 1, .name = "onuStormCtrlInterval", .type = ASN_INTEGER},
};

const MibTableDef onuStormCtrlIntervalTable_def = {
    .name = "onuStormCtrlIntervalTable",
    .table_oid = onuStormCtrlIntervalTable_oid,
    .index_types = onuStormCtrlIntervalTable_index,
    .columns = onuStormCtrlIntervalTable_columns,
    .read_only = true,
    .container_load = onuStormCtrlIntervalTable_container_load,
};

MibTableState onuStormCtrlIntervalTable_state;

} // namespace

const MibTableModule onuUniStormCtrlMixTable_module{onuUniStormCtrlMixTable_state, onuUniStormCtrlMixTable_def};
const MibTableModule onuStormCtrlIntervalTable_module{onuStormCtrlIntervalTable_state, onuStormCtrlIntervalTable_def};

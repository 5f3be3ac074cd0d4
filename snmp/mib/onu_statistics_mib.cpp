// The traffic counters of the online ONUs over SNMP: onuPonStatisticsTable,
// the PON interface of each ONU, and onuUniStatisticsTable, each of its UNIs.
// The loads only decide which rows exist; the counters come from the ONU,
// one reading of a row's twelve counters serving each of its columns once
// (a column asked again reads afresh). A failed read answers 0.
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

constexpr unsigned kCounters = 12;  // the columns, the first counters of the record
constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;

// The current counters of one port; a failed read leaves them zero.
void read_counters(const OnuRowPos& p, std::uint8_t port, OnuReadingValue& out) {
    std::uint64_t counters[ONU_PORT_COUNTERS] = {};
    out.rc = qelOnuPortCurrentStatisticGet(p.slot, p.pon, p.onu, port, counters);
    if (out.rc != ONU_RSP_OK) return;
    for (unsigned k = 0; k < kCounters; ++k) out.num[k] = long(counters[k] & kLow32);
}

void read_pon(const OnuRowPos& p, OnuReadingValue& out) { read_counters(p, ONU_PORT_PON_IF, out); }
void read_uni(const OnuRowPos& p, OnuReadingValue& out) { read_counters(p, p.port, out); }

constexpr std::uint32_t kCountersVariable = qelOnuPortCurrentStatisticGet_row.variable();
const OnuReadingDef kPonCounters = {
    .name = "PON counters", .variable = kCountersVariable, .columns = kCounters, .read = read_pon};
const OnuReadingDef kUniCounters = {
    .name = "UNI counters", .variable = kCountersVariable, .columns = kCounters, .read = read_uni};

std::vector<MibValue> zero_row(const OnuRowPos&) {
    return std::vector<MibValue>(kCounters, mib_int(0, ASN_COUNTER));
}

// A row for each online ONU (kPorts none) or each of its UNIs; the values
// come in the get step.
template <OnuRowPort kPorts>
int counters_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::online, kPorts, zero_row);
}

// Column k answers the low 32 bits of counter k - 1, stored into the row.
template <const OnuReadingDef& kDef>
int counters_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    const OnuReadingValue r = onu_reading(kDef, *row.table, row, c.num - 1);
    MibValue& v = *row.col(c.num);
    v = mib_int(r.rc == ONU_RSP_OK ? r.num[c.num - 1] : 0, ASN_COUNTER);
    out = v;
    return MFD_SUCCESS;
}

constexpr MibColumn counter(unsigned num, const char* object) {
    return {.num = num, .name = object, .type = ASN_COUNTER};
}

// ---- onuPonStatisticsTable ----

const oid onuPonStatisticsTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 12, 1};
const u_char onuPonStatisticsTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

const MibColumn onuPonStatisticsTable_columns[] = {
    counter(1, "onuPonStatDnDropEvents"),   counter(2, "onuPonStatUpDropEvents"),
    counter(3, "onuPonStatDnOctets"),       counter(4, "onuPonStatUpOctets"),
    counter(5, "onuPonStatDnFrames"),       counter(6, "onuPonStatUpFrames"),
    counter(7, "onuPonStatDnBcFrames"),     counter(8, "onuPonStatUpBcFrames"),
    counter(9, "onuPonStatDnMcFrames"),     counter(10, "onuPonStatUpMcFrames"),
    counter(11, "onuPonStatDnCrcErrFrames"), counter(12, "onuPonStatUpCrcErrFrames"),
};

const MibTableDef onuPonStatisticsTable_def = {
    .name = "onuPonStatisticsTable",
    .table_oid = onuPonStatisticsTable_oid,
    .index_types = onuPonStatisticsTable_index,
    .columns = onuPonStatisticsTable_columns,
    .cache_timeout = 60,
    .read_only = true,
    .container_load = counters_load<OnuRowPort::none>,
    .get = counters_get<kPonCounters>,
};

MibTableState onuPonStatisticsTable_state;

// ---- onuUniStatisticsTable ----

const oid onuUniStatisticsTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 12, 2};
const u_char onuUniStatisticsTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

const MibColumn onuUniStatisticsTable_columns[] = {
    counter(1, "onuUniStatDnDropEvents"),   counter(2, "onuUniStatUpDropEvents"),
    counter(3, "onuUniStatDnOctects"),      counter(4, "onuUniStatUpOctects"),
    counter(5, "onuUniStatDnFrames"),       counter(6, "onuUniStatUpFrames"),
    counter(7, "onuUniStatDnBcFrames"),     counter(8, "onuUniStatUpBcFrames"),
    counter(9, "onuUniStatDnMcFrames"),     counter(10, "onuUniStatUpMcFrames"),
    counter(11, "onuUniStatDnCrcErrFrames"), counter(12, "onuUniStatUpCrcErrFrames"),
};

const MibTableDef onuUniStatisticsTable_def = {
    .name = "onuUniStatisticsTable",
    .table_oid = onuUniStatisticsTable_oid,
    .index_types = onuUniStatisticsTable_index,
    .columns = onuUniStatisticsTable_columns,
    .cache_timeout = 60,
    .read_only = true,
    .container_load = counters_load<OnuRowPort::uni>,
    .get = counters_get<kUniCounters>,
};

MibTableState onuUniStatisticsTable_state;

} // namespace

const MibTableModule onuPonStatisticsTable_module{onuPonStatisticsTable_state, onuPonStatisticsTable_def};
const MibTableModule onuUniStatisticsTable_module{onuUniStatisticsTable_state, onuUniStatisticsTable_def};

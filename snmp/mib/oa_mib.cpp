// Optical-amplifier objects: placeholders with no application value behind
// them, each scalar a group of one read-only object, and two read-only tables
// of fixed rows. The vendor OID answers the branch itself; the other scalars
// answer noSuchInstance. They lie outside the default configuration's view.
#include <array>
#include <string_view>

#include "snmp/agent/scalar.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"

namespace {

// The branch every object here hangs from: each one-object group is built on it, and oaVendorOID
// reports it as its own value.
const oid oa_oid[] = {1, 3, 6, 1, 4, 1, 17409, 1, 11};

// Cannot fail: it always sets the value to the branch OID and returns 0.
int oaVendorOID_get(MibValue& v) {
    v = mib_oid(oa_oid);
    return 0;
}

// Sub-identifiers 4 and 7 are absent because oaPumpTable and oaDCPowerTable sit at those arcs of
// the branch; constexpr lets oa_object search this array during constant evaluation.
constexpr MibScalar oa_objects[] = {
    {.sub = 1, .name = "oaVendorOID", .type = ASN_OBJECT_ID, .get = oaVendorOID_get},
    {.sub = 2, .name = "oaOutputOpticalPower"},
    {.sub = 3, .name = "oaInputOpticalPower"},
    {.sub = 5, .name = "oaNumberDCPowerSupply"},
    {.sub = 6, .name = "oaDCPowerSupplyMode"},
    {.sub = 8, .name = "oaPumpNumber"},
    {.sub = 10, .name = "oaOutputPowerSetValueMax"},
    {.sub = 11, .name = "oaOutputPowerSetValueMin"},
    {.sub = 12, .name = "oaFansState"},
    {.sub = 14, .name = "oaInputOpticalPower2"},
    {.sub = 15, .name = "oaOpticalOutputNum"},
    {.sub = 16, .name = "oaABControl"},
    {.sub = 17, .name = "oaDSControl"},
    {.sub = 18, .name = "oaABState"},
};

// Each object is a module of its own: a group of that one object. A name
// that is not an object's fails the build.
consteval MibScalarGroup oa_object(std::string_view name) {
    // A linear search at compile time; the group's span points at the matching element of
    // oa_objects, so "oaPumpNumber" yields a group holding only sub 8.
    for (const MibScalar& o : oa_objects)
        if (name == o.name) return {o.name, oa_oid, std::span(&o, 1)};
    // Reaching a throw during constant evaluation makes the initializer ill-formed, which is what
    // stops the build.
    throw "no optical-amplifier object of that name";
}

// ---- the tables ----

const u_char oa_index[] = {ASN_INTEGER};

// One DC power supply: nothing measures them, so every entry stays zero.
struct OaDCPowerEntry {
    long voltage = 0;
    long current = 0;
    std::string name;
};
// Six supplies, never written here, so all load with zero voltage and current and an empty name.
std::array<OaDCPowerEntry, 6> oaDCPowerBuf;

// Values follow column order; the first, for the index column, stays an empty MibValue because the
// index goes separately to mib_table_row_add. Returns 1 for n past the sixth entry.
int oaDCPowerEntryRead(std::size_t n, std::vector<MibValue>& rec) {
    if (n >= oaDCPowerBuf.size()) return 1;
    const OaDCPowerEntry& e = oaDCPowerBuf[n];
    rec = {MibValue{}, mib_int(e.voltage), mib_int(e.current), mib_str(e.name)};
    return 0;
}

// Entry n becomes the row with index n + 1, so rows 1-6; only MFD_RESOURCE_UNAVAILABLE from adding
// a row stops the load, and other add results are ignored.
int oaDCPowerTable_container_load(MibTableState& t) {
    for (std::size_t n = 0; n < oaDCPowerBuf.size(); ++n) {
        std::vector<MibValue> rec;
        if (oaDCPowerEntryRead(n, rec) != 0) continue;
        if (mib_table_row_add(t, {mib_int(long(n) + 1)}, std::move(rec)) == MFD_RESOURCE_UNAVAILABLE)
            return MFD_RESOURCE_UNAVAILABLE;
    }
    return MFD_SUCCESS;
}

// The pumps have no source: their rows read 0.
constexpr long kPumps = 4;
// Rows 1-4, each with an empty index slot and zero bias, TEC and temperature; only an allocation
// failure ends the loop early.
int oaPumpTable_container_load(MibTableState& t) {
    for (long n = 1; n <= kPumps; ++n)
        if (mib_table_row_add(t, {mib_int(n)}, {MibValue{}, mib_int(0), mib_int(0), mib_int(0)}) ==
            MFD_RESOURCE_UNAVAILABLE)
            return MFD_RESOURCE_UNAVAILABLE;
    return MFD_SUCCESS;
}

const oid oaDCPowerTable_oid[] = {1, 3, 6, 1, 4, 1, 17409, 1, 11, 7};
const MibColumn oaDCPowerTable_columns[] = {
    {.num = 1, .name = "oaDCPowerIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "oaDCPowerVoltage", .type = ASN_INTEGER},
    {.num = 3, .name = "oaDCPowerCurrent", .type = ASN_INTEGER},
    {.num = 4, .name = "oaDCPowerName", .type = ASN_OCTET_STR},
};
// Marked read_only and with no writable column, so the table only answers reads.
const MibTableDef oaDCPowerTable_def = {
    .name = "oaDCPowerTable",
    .table_oid = oaDCPowerTable_oid,
    .index_types = oa_index,
    .columns = oaDCPowerTable_columns,
    .cache_timeout = 60,
    .read_only = true,
    .container_load = oaDCPowerTable_container_load,
};
// Filled by oaDCPowerTable_container_load and paired with the definition in oaDCPowerTable_module
// below.
MibTableState oaDCPowerTable_state;

const oid oaPumpTable_oid[] = {1, 3, 6, 1, 4, 1, 17409, 1, 11, 4};
const MibColumn oaPumpTable_columns[] = {
    {.num = 1, .name = "oaPumpIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "oaPumpBIAS", .type = ASN_INTEGER},
    {.num = 3, .name = "oaPumpTEC", .type = ASN_INTEGER},
    {.num = 4, .name = "oaPumpTemp", .type = ASN_INTEGER},
};
const MibTableDef oaPumpTable_def = {
    .name = "oaPumpTable",
    .table_oid = oaPumpTable_oid,
    .index_types = oa_index,
    .columns = oaPumpTable_columns,
    .cache_timeout = 60,
    .read_only = true,
    .container_load = oaPumpTable_container_load,
};
MibTableState oaPumpTable_state;

} // namespace

// Each module pairs a table's state with its definition; these are the objects modules.h declares
// extern.
const MibTableModule oaDCPowerTable_module{oaDCPowerTable_state, oaDCPowerTable_def};
const MibTableModule oaPumpTable_module{oaPumpTable_state, oaPumpTable_def};

// Each group is a constant built at compile time by oa_object, one per named object.
const MibScalarGroup oaVendorOID_module = oa_object("oaVendorOID");
const MibScalarGroup oaOutputOpticalPower_module = oa_object("oaOutputOpticalPower");
const MibScalarGroup oaInputOpticalPower_module = oa_object("oaInputOpticalPower");
const MibScalarGroup oaNumberDCPowerSupply_module = oa_object("oaNumberDCPowerSupply");
const MibScalarGroup oaDCPowerSupplyMode_module = oa_object("oaDCPowerSupplyMode");
const MibScalarGroup oaPumpNumber_module = oa_object("oaPumpNumber");
const MibScalarGroup oaOutputPowerSetValueMax_module = oa_object("oaOutputPowerSetValueMax");
const MibScalarGroup oaOutputPowerSetValueMin_module = oa_object("oaOutputPowerSetValueMin");
const MibScalarGroup oaFansState_module = oa_object("oaFansState");
const MibScalarGroup oaInputOpticalPower2_module = oa_object("oaInputOpticalPower2");
const MibScalarGroup oaOpticalOutputNum_module = oa_object("oaOpticalOutputNum");
const MibScalarGroup oaABControl_module = oa_object("oaABControl");
const MibScalarGroup oaDSControl_module = oa_object("oaDSControl");
const MibScalarGroup oaABState_module = oa_object("oaABState");

// The MAC addresses the ONUs learned on their UNIs, over SNMP:
// onuDynMacTable, one row per address, read from the ONUs at each load, and
// onuDynMacOperTable, one row per UNI of every bound ONU, whose action clears
// a vendor-extension ONU's UNI table.
//
// A load reads the UNIs' tables through the ONU tables' readings: 16 ONUs
// side by side, each ONU's UNIs in turn, 6 s at most (a read still out then
// gives no rows and ends in the background), an ONU that let its read time
// out not asked again for 30 s; it keeps at most 8,192 addresses.
#include <string>
#include <vector>

#include "onu/core/neighbours.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc_op.h"
#include "onu/ctc/ctc_rows.h"
#include "onu/feature/feature.h"
#include "onu/vendor/tk.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

constexpr std::size_t kMacLen = 6;
constexpr std::size_t kAddressMax = 8192;

// A UNI's learned addresses, six bytes each, in the reading's text.
void read_uni_macs(const OnuRowPos& p, OnuReadingValue& out) {
    OnuMacTable t;
    out.rc = qelOnuFeatMacTableGet(0, p.pon, p.onu, p.port, &t);
    if (out.rc != ONU_RSP_OK) return;
    out.text.reserve(std::size_t(t.count) * kMacLen);
    for (int k = 0; k < t.count; ++k) out.text.append(reinterpret_cast<const char*>(t.mac(k)), kMacLen);
}
// One variable for both kinds of ONU: an ONU that let either time out is
// not asked again for 30 s.
const OnuReadingDef kUniMacs = {.name = "UNI MAC table",
                                .variable = qelOnuUniMacTableGet_row.variable(),
                                .columns = 1,
                                .read = read_uni_macs};

// The UNIs whose tables a load reads: every UNI of the bound ONUs, but those
// found not to answer the private OAM while that lasts.
std::vector<OnuRowPos> mac_positions() {
    std::vector<OnuRowPos> out;
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon)
        for (std::uint8_t onu = 0; onu < ONU_PER_PON; ++onu) {
            if (onu_bind_state(pon, onu) == ONU_BIND_FREE) continue;
            if (OnuCfgCache* c = onuCfg[pon][onu].cache; c && ctc_field_get(c, kMacTableSupport) == CTC_SUPPORT_NO)
                continue;
            const std::uint8_t unis = qelOnuUniNum(0, pon, onu);
            for (std::uint8_t u = 0; u < unis; ++u) out.push_back({0, pon, onu, u});
        }
    return out;
}

// ---- onuDynMacTable ----

const oid onuDynMacTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 10, 2};
const u_char onuDynMacTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

const MibColumn onuDynMacTable_columns[] = {
    {.num = 2, .name = "onuDynMacAddr", .type = ASN_OCTET_STR, .max_size = kMacLen},
};

int onuDynMacTable_container_load(MibTableState& t) {
    const std::vector<OnuRowPos> positions = mac_positions();
    const std::vector<OnuReadingValue> values = onu_positions_read(t, positions, kUniMacs);
    bool any = false;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const OnuRowPos& p = positions[i];
        const std::string& macs = values[i].text;
        if (values[i].rc != ONU_RSP_OK) continue;
        for (std::size_t k = 0; k < macs.size() / kMacLen; ++k) {
            // The ONU may have gone meanwhile.
            const OnuCfgEntry& e = onuCfg[p.pon][p.onu];
            if (onu_bind_state(p.pon, p.onu) == ONU_BIND_FREE || p.port >= qelOnuUniNum(0, p.pon, p.onu) ||
                e.firstLink == nullptr)
                break;
            if (rows == kAddressMax) {
                snmp_log(LOG_WARNING, "onuDynMacTable holds %zu addresses at most; the others are left out\n",
                         kAddressMax);
                return MFD_RESOURCE_UNAVAILABLE;
            }
            const int rc = mib_table_row_add(
                t, {mib_int(1), mib_int(p.pon + 1), mib_int(p.onu + 1), mib_int(p.port + 1), mib_int(long(k) + 1)},
                {mib_str(std::string_view(macs).substr(k * kMacLen, kMacLen))});
            if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
            if (rc == MFD_SUCCESS) ++rows, any = true;
        }
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

const MibTableDef onuDynMacTable_def = {
    .name = "onuDynMacTable",
    .table_oid = onuDynMacTable_oid,
    .index_types = onuDynMacTable_index,
    .columns = onuDynMacTable_columns,
    .cache_timeout = 3,
    .read_only = true,
    .container_load = onuDynMacTable_container_load,
};

MibTableState onuDynMacTable_state;

// ---- onuDynMacOperTable ----

const oid onuDynMacOperTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 10, 1};
const u_char onuDynMacOperTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
constexpr long kNoOperation = 2, kClear = 3;
const long kOperations[] = {kNoOperation, kClear};

std::vector<MibValue> oper_row(const OnuRowPos&) { return {mib_int(kNoOperation)}; }

int onuDynMacOperTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::bound, OnuRowPort::uni, oper_row);
}

// A clear goes to a vendor-extension ONU only: a CTC ONU has no way to
// clear its table, and the request fails rather than report a clear.
int onuDynMacOperation_commit(MibRowCtx& row, const MibValue& v) {
    if (v.num != kClear) return 0;
    const OnuRowPos p = onu_row_pos(row);
    if (!qelOnuFeatVendor(0, p.pon, p.onu)) return 1;
    return qelOnuTkPortMacTblClear(p.slot, p.pon, p.onu, p.port) == ONU_RSP_OK ? 0 : 1;
}

const MibColumn onuDynMacOperTable_columns[] = {
    {.num = 1, .name = "onuDynMacOperation", .type = ASN_INTEGER, .writable = true, .enums = kOperations,
     .commit = onuDynMacOperation_commit},
};

const MibTableDef onuDynMacOperTable_def = {
    .name = "onuDynMacOperTable",
    .table_oid = onuDynMacOperTable_oid,
    .index_types = onuDynMacOperTable_index,
    .columns = onuDynMacOperTable_columns,
    .cache_timeout = 60,
    .container_load = onuDynMacOperTable_container_load,
};

MibTableState onuDynMacOperTable_state;

} // namespace

const MibTableModule onuDynMacOperTable_module{onuDynMacOperTable_state, onuDynMacOperTable_def};
const MibTableModule onuDynMacTable_module{onuDynMacTable_state, onuDynMacTable_def};

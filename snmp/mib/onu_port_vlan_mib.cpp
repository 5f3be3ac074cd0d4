// The VLAN mode of every UNI of the bound ONUs over SNMP: onuPortVlanTable,
// one row per UNI. A GET shows what the ONU last accepted (the cache, no
// OAM); a SET sends the container built from the value.
#include <array>

#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "config/vlan_text.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"
#include "snmp/mib/onu_vlan_data.h"

namespace {

const oid onuPortVlanTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 6};
const u_char onuPortVlanTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

std::vector<MibValue> onuPortVlanTable_row(const OnuRowPos&) { return {mib_str("")}; }

int onuPortVlanTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::bound, OnuRowPort::uni, onuPortVlanTable_row);
}

// The value rebuilt from the UNI's cached container; a mode the layout has
// no form for fails the varbind.
int onuPortVlanTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    const OnuRowPos p = onu_row_pos(row);
    MibValue& v = *row.col(c.num);
    const OnuCfgCache* cache = onuCfg[p.pon][p.onu].cache;
    if (cache && cache->uni && p.port < ONU_UNI_MAX) {
        OnuVlanConfig cfg;
        if (!onu_vlan_record_parse(cache->uni[p.port].vlanMode, cfg)) return SNMP_ERR_GENERR;
        v = mib_str(onu_vlan_data_encode(cfg, v.str));
    }
    out = v;
    return MFD_SUCCESS;
}

// Too short for its counts, beyond what the ONU and a GET can carry, or a
// mode the UNI's saved line could not carry (the CLI's rule).
int vlan_data_check(MibRowCtx&, const MibValue& v) {
    OnuVlanConfig cfg;
    const OnuVlanDecode d = onu_vlan_data_decode(v.str, cfg);
    if (d == OnuVlanDecode::refused) return SNMP_ERR_WRONGVALUE;
    if (d != OnuVlanDecode::ok) return 0;
    std::array<std::uint8_t, ONU_VLAN_RECORD_BUF> record{};
    if (!onu_vlan_record_build(cfg, record)) return SNMP_ERR_WRONGVALUE;
    return mib_rule_answer(qelUniVlanModeCheck(record.data(), record.size()));
}

int onuPortVlanData_commit(MibRowCtx& row, const MibValue& v) {
    const OnuRowPos p = onu_row_pos(row);
    if (p.slot != 0 || p.pon >= ONU_PON_NUM || p.onu >= ONU_PER_PON || onu_bind_state(p.pon, p.onu) == 0 ||
        p.port >= qelOnuUniNum(p.slot, p.pon, p.onu))
        return 1;
    OnuVlanConfig cfg;
    std::array<std::uint8_t, ONU_VLAN_RECORD_BUF> record{};
    if (onu_vlan_data_decode(v.str, cfg) != OnuVlanDecode::ok || !onu_vlan_record_build(cfg, record)) return 1;
    return qelOnuUniVlanSet(p.slot, p.pon, p.onu, p.port, record.data()) == ONU_RSP_OK ? 0 : 1;
}

const MibColumn onuPortVlanTable_columns[] = {
    {.num = 2, .name = "onuPortVlanData", .type = ASN_OCTET_STR, .writable = true, .max_size = ONU_VLAN_DATA_MAX,
     .rule = &kUniVlanModeRule, .check_value = vlan_data_check, .commit = onuPortVlanData_commit},
};

const MibTableDef onuPortVlanTable_def = {
    .name = "onuPortVlanTable",
    .table_oid = onuPortVlanTable_oid,
    .index_types = onuPortVlanTable_index,
    .columns = onuPortVlanTable_columns,
    .restamp = true,
    .container_load = onuPortVlanTable_container_load,
    .get = onuPortVlanTable_get,
};

MibTableState onuPortVlanTable_state;

} // namespace

const MibTableModule onuPortVlanTable_module{onuPortVlanTable_state, onuPortVlanTable_def};

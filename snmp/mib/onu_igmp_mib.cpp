// Multicast settings of the online ONUs over SNMP: igmpSnoopParaTable, one
// row per ONU (its multicast mode and fast leave), and igmpSnoopGroupTable,
// one row per UNI (group limit, tag handling and its rules, multicast VLAN
// list). The loads only decide which rows exist; every GET reads the ONU
// afresh through readings, and a SET sends the whole packed value again.
#include <array>

#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "onu/feature/uni_rules.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_igmp_data.h"
#include "snmp/mib/onu_tables.h"

namespace {

// A column of one octet string that a SET writes over the start of the
// row's buffer.
int overlay_set(MibRowCtx& row, const MibColumn& c, const MibValue& v) {
    MibValue& held = *row.col(c.num);
    held = mib_str(onu_igmp_value_overlay(held.str, v.str));
    return MFD_SUCCESS;
}

// The commits' checks of a row's ONU: slot 1, PON 1-4, ONU 1-64, bound.
bool onu_known(const OnuRowPos& p) {
    return p.slot == 0 && p.pon < ONU_PON_NUM && p.onu < ONU_PER_PON && onu_bind_state(p.pon, p.onu) != 0;
}

// ---- igmpSnoopParaTable ----

const oid igmpSnoopParaTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 8, 1};
const u_char igmpSnoopParaTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

void read_igmp_mode(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t mode = 0;
    out.rc = qelOnuIgmpAdminGet(p.slot, p.pon, p.onu, &mode);
    out.num[0] = mode;
}
const OnuReadingDef kIgmpMode = {.name = "multicast mode",
                                 .variable = qelOnuIgmpAdminGet_row.variable(),
                                 .columns = 1,
                                 .read = read_igmp_mode};

std::vector<MibValue> igmpSnoopParaTable_row(const OnuRowPos&) {
    return {mib_str(std::string(ONU_IGMP_PARA_MAX, '\0'))};
}

int igmpSnoopParaTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::online, OnuRowPort::none, igmpSnoopParaTable_row);
}

// The mode read from the ONU, fast leave from the cache; what either fails
// to give stays as the row holds it, and the answer never fails.
int igmpSnoopParaTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    const OnuRowPos p = onu_row_pos(row);
    std::string v = row.col(c.num)->str;
    v.resize(ONU_IGMP_PARA_MAX);
    const OnuReadingValue mode = onu_reading(kIgmpMode, *row.table, row, 0);
    if (mode.rc == ONU_RSP_OK) v[0] = char(onu_igmp_mode_shown(std::uint8_t(mode.num[0])));
    std::uint8_t fast_leave = 0;
    if (qelOnuIgmpFastleaveGet(p.slot, p.pon, p.onu, &fast_leave) == ONU_RSP_OK)
        v[1] = char(onu_igmp_fast_leave_shown(fast_leave));
    *row.col(c.num) = mib_str(v);
    out = mib_str(v.substr(0, ONU_IGMP_PARA_LEN));
    return MFD_SUCCESS;
}

// The row as the SET leaves it: a mode the ONU's `ctc igmp mode` line names (0, 1 or 127).
int igmpSnoopParaTable_check_row(MibRowCtx& row) {
    return mib_rule_answer(qelOnuIgmpModeCheck(onu_igmp_para_decode(row.col(1)->str).mode));
}

// The mode, then fast leave; bytes 2-3 are not used.
int igmpSnoopParaData_commit(MibRowCtx& row, const MibValue& v) {
    const OnuRowPos p = onu_row_pos(row);
    if (!onu_known(p)) return 1;
    const OnuIgmpPara para = onu_igmp_para_decode(v.str);
    if (qelOnuIgmpAdminSet(p.slot, p.pon, p.onu, para.mode) != ONU_RSP_OK) return 1;
    return qelOnuIgmpFastleaveSet(p.slot, p.pon, p.onu, para.fast_leave) == ONU_RSP_OK ? 0 : 1;
}

const MibColumn igmpSnoopParaTable_columns[] = {
    {.num = 1, .name = "igmpSnoopParaData", .type = ASN_OCTET_STR, .writable = true, .max_size = ONU_IGMP_PARA_MAX,
     .rule = &kOnuIgmpParaDataRule, .commit = igmpSnoopParaData_commit},
};

const MibTableDef igmpSnoopParaTable_def = {
    .name = "igmpSnoopParaTable",
    .table_oid = igmpSnoopParaTable_oid,
    .index_types = igmpSnoopParaTable_index,
    .columns = igmpSnoopParaTable_columns,
    .cache_timeout = 3,
    .restamp = true,
    .container_load = igmpSnoopParaTable_container_load,
    .get = igmpSnoopParaTable_get,
    .set = overlay_set,
    .check_row = igmpSnoopParaTable_check_row,
};

MibTableState igmpSnoopParaTable_state;

// ---- igmpSnoopGroupTable ----

const oid igmpSnoopGroupTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 8, 2};
const u_char igmpSnoopGroupTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

// The readings keep the value's bytes they give: 1-17 and 18-49.
void read_tag_mode(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t mode = 0, count = 0;
    std::array<std::uint16_t, 2 * 8> rules{};
    out.rc = qelOnuUniMulticastTagModeGet(p.slot, p.pon, p.onu, p.port, &mode, &count, rules.data());
    if (out.rc == ONU_RSP_OK) out.text = onu_igmp_tag_bytes(mode, count, rules);
}
const OnuReadingDef kTagMode = {.name = "multicast tag handling",
                                .variable = qelOnuUniMulticastTagModeGet_row.variable(),
                                .columns = 1,
                                .read = read_tag_mode};

void read_mc_vlans(const OnuRowPos& p, OnuReadingValue& out) {
    std::array<std::uint16_t, ONU_MC_VLAN_MAX> ids{};
    out.rc = qelOnuUniMulticastVlanGet(p.slot, p.pon, p.onu, p.port, ids.data());
    if (out.rc == ONU_RSP_OK) out.text = onu_igmp_vlan_bytes(ids);
}
const OnuReadingDef kMcVlans = {.name = "multicast VLANs",
                                .variable = qelOnuUniMulticastVlanGet_row.variable(),
                                .columns = 1,
                                .read = read_mc_vlans};

std::vector<MibValue> igmpSnoopGroupTable_row(const OnuRowPos&) {
    return {mib_str(std::string(ONU_IGMP_GROUP_MAX, '\0'))};
}

int igmpSnoopGroupTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::online, OnuRowPort::uni, igmpSnoopGroupTable_row);
}

// The value rebuilt from nothing: the group limit from the cache, the tag
// handling and the VLAN list from the ONU. A failed read fails a GET's
// varbind and the later reads are not made; a walk passes over the row, so
// a silent ONU never ends it.
int igmpSnoopGroupTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    const OnuRowPos p = onu_row_pos(row);
    MibValue& held = *row.col(c.num);
    std::string v = held.str;
    v.resize(ONU_IGMP_GROUP_MAX);
    std::fill_n(v.begin(), ONU_IGMP_GROUP_LEN, '\0');
    auto failed = [&] {
        held = mib_str(v);
        return row.table->request.walk ? MFD_SKIP : SNMP_ERR_GENERR;
    };
    std::uint8_t limit = 0;
    if (qelOnuUniMaxMulticastGroupGet(p.slot, p.pon, p.onu, p.port, &limit) != ONU_RSP_OK) return failed();
    v[0] = char(limit);
    const OnuReadingValue tag = onu_reading(kTagMode, *row.table, row, 0);
    if (tag.rc != ONU_RSP_OK) return failed();
    v.replace(ONU_IGMP_TAG_AT, ONU_IGMP_TAG_LEN, tag.text);
    const OnuReadingValue vlans = onu_reading(kMcVlans, *row.table, row, 0);
    if (vlans.rc != ONU_RSP_OK) return failed();
    v.replace(ONU_IGMP_VLANS_AT, ONU_IGMP_VLANS_LEN, vlans.text);
    held = mib_str(v);
    out = mib_str(v.substr(0, ONU_IGMP_GROUP_LEN));
    return MFD_SUCCESS;
}

std::vector<UniMcRule> rules_of(const OnuIgmpGroup& g) {
    std::vector<UniMcRule> rules;
    for (const OnuIgmpRule& r : g.rules) rules.push_back({r.vlan, r.to});
    return rules;
}

// The row as the SET leaves it, as the UNI's lines carry it back: a tag handling the commands
// name (switching by one to four rules, no VLAN 0), VLANs 1-4094, an operation 1-3.
int igmpSnoopGroupTable_check_row(MibRowCtx& row) {
    const OnuIgmpGroup g = onu_igmp_group_decode(row.col(1)->str);
    if (int rc = mib_rule_answer(qelUniMcTagCheck(g.tag_mode, rules_of(g)))) return rc;
    return mib_rule_answer(qelUniMcVlansCheck(g.operation, g.vlans));
}

// Group limit, tag handling, VLAN list, in this order and not taken back
// when a later one fails. A clear sends no list.
int igmpSnoopGroupData_commit(MibRowCtx& row, const MibValue& v) {
    const OnuRowPos p = onu_row_pos(row);
    if (!onu_known(p) || p.port >= qelOnuUniNum(p.slot, p.pon, p.onu)) return 1;
    const OnuIgmpGroup g = onu_igmp_group_decode(v.str);
    if (qelUniMcGroupsSet(p.slot, p.pon, p.onu, p.port, g.limit) != ONU_RSP_OK) return 1;
    if (qelUniMcTagSet(p.slot, p.pon, p.onu, p.port, g.tag_mode, rules_of(g)) != ONU_RSP_OK) return 1;
    std::array<std::uint16_t, ONU_MC_VLAN_MAX> list{};
    std::copy(g.vlans.begin(), g.vlans.end(), list.begin());
    const std::uint16_t* ids = g.operation == ONU_MC_VLAN_CLEAR ? nullptr : list.data();
    return qelOnuUniMulticastVlanSet(p.slot, p.pon, p.onu, p.port, ids, g.operation) == ONU_RSP_OK ? 0 : 1;
}

const MibColumn igmpSnoopGroupTable_columns[] = {
    {.num = 1, .name = "igmpSnoopGroupData", .type = ASN_OCTET_STR, .writable = true,
     .max_size = ONU_IGMP_GROUP_MAX, .rule = &kUniIgmpGroupDataRule, .commit = igmpSnoopGroupData_commit},
};

const MibTableDef igmpSnoopGroupTable_def = {
    .name = "igmpSnoopGroupTable",
    .table_oid = igmpSnoopGroupTable_oid,
    .index_types = igmpSnoopGroupTable_index,
    .columns = igmpSnoopGroupTable_columns,
    .cache_timeout = 3,
    .restamp = true,
    .container_load = igmpSnoopGroupTable_container_load,
    .get = igmpSnoopGroupTable_get,
    .set = overlay_set,
    .check_row = igmpSnoopGroupTable_check_row,
};

MibTableState igmpSnoopGroupTable_state;

} // namespace

const MibTableModule igmpSnoopParaTable_module{igmpSnoopParaTable_state, igmpSnoopParaTable_def};
const MibTableModule igmpSnoopGroupTable_module{igmpSnoopGroupTable_state, igmpSnoopGroupTable_def};

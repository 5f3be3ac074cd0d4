// The uplink switch's VLANs and trunks over SNMP: qVlanTable, one row per
// configured VLAN with its member and untagged ports, and trunkGroupTable, one
// row per trunk of the uplinks with its members; rows are created and
// destroyed through their RowStatus. The port lists are read and built in
// switch_port_list.h.
#include <cstdint>
#include <string>

#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/switch_port_list.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"

namespace {

// The port list of a switch bit map (bit n = switch port n), four octets.
MibValue port_list(std::uint32_t map) { return mib_str(sw_port_list_of(map)); }

// ---- qVlanTable ----

const oid qVlanTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 4, 3};
const u_char qVlanTable_index[] = {ASN_UNSIGNED};
// 4093 and 4094 carry the OLT chip's and the out-band port's traffic.
constexpr long kLastUserVlan = 4092;
const MibIndexRange qVlanTable_new_rows[] = {{1, kLastUserVlan}};
const long kRowStatusValues[] = {0, RS_ACTIVE, RS_NOTINSERVICE, RS_CREATEANDGO, RS_CREATEANDWAIT, RS_DESTROY};

enum : std::size_t { kEgress, kUntagged, kStatus };
enum : std::uint32_t { kEgressBit = 1, kUntaggedBit = 2, kStatusBit = 4 };

// The lists are read from the switch at a row's first GET after a load.
int qVlanTable_container_load(MibTableState& t) {
    for (int vid = 1; vid <= 4094; ++vid) {
        if (kpx_vlan_exist(std::uint16_t(vid)) != 0) continue;
        int rc = mib_table_row_add(t, {mib_int(vid, ASN_UNSIGNED)}, {mib_str(""), mib_str(""), mib_int(RS_ACTIVE)});
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
    }
    return MFD_SUCCESS;
}

int qVlanTable_rowreq_ctx_init(MibRowCtx& row) {
    row.data = {mib_str(""), mib_str(""), mib_int(0)};
    return MFD_SUCCESS;
}

void read_lists(MibRowCtx& row) {
    const long vid = row.index_num(0);
    if (vid < 1 || vid > 4094) return;
    const SwVlanEntry& e = swCfg.vlan.entry[vid - 1];
    row.data[kEgress] = port_list(e.member);
    row.data[kUntagged] = port_list(e.untagged);
}

// An empty list is one not yet read from the switch since the load.
int qVlanTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    if (row.data[kEgress].str.empty() && row.data[kUntagged].str.empty()) read_lists(row);
    out = *row.col(c.num);
    return MFD_SUCCESS;
}

// Whether the row exists: its VLAN (which may be newer or older than the table's load), or the
// row waiting to become active.
bool row_exists(const MibRowCtx& row) {
    if (kpx_vlan_exist(std::uint16_t(row.index_num(0))) == 0) return true;
    const long status = row.data[kStatus].num;
    return !(row.rowreq_flags & MFD_ROW_CREATED) && (status == RS_NOTREADY || status == RS_NOTINSERVICE);
}

// The row status before the SET (0 for a new row).
long old_status(const MibRowCtx& row) { return row.undo ? (*row.undo)[kStatus].num : 0; }

// A SET on an active row (or on a VLAN made since the load, which is one) starts from the
// switch's lists; a row waiting to become active keeps its own.
int qVlanTable_undo_setup(MibRowCtx& row) {
    if (row.rowreq_flags & MFD_ROW_CREATED && row_exists(row)) row.data[kStatus] = mib_int(RS_ACTIVE);
    if (row.data[kStatus].num == RS_ACTIVE) read_lists(row);
    return MFD_SUCCESS;
}

// No SET reaches the system's own VLANs; every other needs the 802.1Q mode, as the `vlan`
// commands do (the mode as it was before the request: a SET that also switches the mode on
// answers inconsistentValue).
int vlan_row_check(MibRowCtx& row, const MibValue&) {
    if (row.index_num(0) > kLastUserVlan) return MFD_NOT_VALID_EVER;
    return mib_rule_answer(qelSwVlanModeCheck());
}

// A row is created by createAndGo or createAndWait alone, and only a row that exists takes the
// others. Destroying a row, or taking it out of service, destroys its VLAN: refused while the
// multicast VLAN list names it, as `delete` refuses it.
int vlan_status_check(MibRowCtx& row, const MibValue& v) {
    if (int rc = vlan_row_check(row, v)) return rc;
    const bool exists = row_exists(row);
    switch (v.num) {
    case RS_CREATEANDGO:
    case RS_CREATEANDWAIT: return exists ? MFD_NOT_VALID_NOW : MFD_SUCCESS;
    case RS_ACTIVE: return exists ? MFD_SUCCESS : MFD_NOT_VALID_NOW;
    case RS_NOTINSERVICE:
        if (!exists) return MFD_NOT_VALID_NOW;
        [[fallthrough]];
    case RS_DESTROY: return exists ? mib_rule_answer(qelSwVlanDelCheck(row.index_num(0))) : MFD_SUCCESS;
    default: return MFD_NOT_VALID_EVER;
    }
}

// A list names ports in its first octet only.
int vlan_list_check(MibRowCtx& row, const MibValue& v) {
    if (int rc = vlan_row_check(row, v)) return rc;
    for (std::size_t k = 1; k < v.str.size(); ++k)
        if (v.str[k] != 0) return MFD_NOT_VALID_EVER;
    return MFD_SUCCESS;
}

// The ports the row's lists give the VLAN: an egress list written alone keeps the untagged ports
// it names.
struct VlanPorts {
    std::uint32_t members, untagged;
};
VlanPorts row_ports(const MibRowCtx& row) {
    const std::uint32_t members = sw_port_list_ports(row.data[kEgress].str);
    std::uint32_t untagged = sw_port_list_ports(row.data[kUntagged].str);
    if ((row.column_set_flags & (kEgressBit | kUntaggedBit)) == kEgressBit) untagged &= members;
    return {members, untagged};
}

// Whether the commit gives the VLAN the row's lists: an active row's lists written, a row made
// active (createAndGo, or active from waiting), or lists written to a new row alone, which makes
// the VLAN as it always has.
bool lists_applied(const MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    const long old = old_status(row);
    const long status = row.data[kStatus].num;
    if (!(flags & kStatusBit)) return flags != 0 && (status == 0 || status == RS_ACTIVE);
    return status == RS_CREATEANDGO || (status == RS_ACTIVE && (old != RS_ACTIVE || flags != kStatusBit));
}

// The lists against the switch as `member add` and `member del` take them.
int qVlanTable_check_row(MibRowCtx& row) {
    if (!lists_applied(row)) return MFD_SUCCESS;
    const VlanPorts p = row_ports(row);
    return mib_rule_answer(qelSwVlanPortsCheck(row.index_num(0), p.members, p.untagged));
}

// The VLAN takes the row's lists, which then read as applied; should the request fail later, the
// VLAN's ports go back.
bool apply_lists(MibRowCtx& row) {
    const long vid = row.index_num(0);
    const VlanPorts p = row_ports(row);
    const SwVlanEntry was = swCfg.vlan.entry[vid - 1];
    if (!qelSwVlanPortsSet(vid, p.members, p.untagged).taken()) return false;
    if (was.state)
        mib_commit_undo_add([vid, was] { qelSwVlanPortsSet(vid, was.member, was.untagged); });
    else
        mib_commit_undo_add([vid] { kpx_vlan_destroy(std::uint16_t(vid)); });
    row.data[kEgress] = port_list(p.members);
    row.data[kUntagged] = port_list(p.untagged);
    return true;
}

// The new row status; false when the switch refused it.
bool vlan_status_commit(MibRowCtx& row) {
    const auto vid = std::uint16_t(row.index_num(0));
    const long old = old_status(row);
    const bool waiting = old == RS_NOTINSERVICE || old == RS_NOTREADY;
    long& status = row.data[kStatus].num;
    switch (status) {
    case RS_ACTIVE:
        return !lists_applied(row) || apply_lists(row);
    case RS_NOTINSERVICE:
        if (old == RS_ACTIVE && kpx_vlan_exist(vid) == 0) kpx_vlan_destroy(vid);
        return true;
    case RS_CREATEANDGO:
        if (!apply_lists(row)) {
            kpx_vlan_destroy(vid);
            return false;
        }
        status = RS_ACTIVE;
        return true;
    case RS_CREATEANDWAIT:
        status = RS_NOTREADY;
        return true;
    case RS_DESTROY:
        if (old == 0 || waiting || (old == RS_ACTIVE && kpx_vlan_destroy(vid) == 0))
            row.rowreq_flags |= MFD_ROW_DELETED;
        else
            status = old;  // the row stays as it was
        return true;
    default:
        return false;
    }
}

// Every refusal is the check's: what fails here is the switch. The lists of a row made active go
// with its status; the lists of a row waiting are kept for its activation.
int qVlanTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    const char* failed = nullptr;
    if (flags & kStatusBit) {
        if (!vlan_status_commit(row)) failed = "qVlanRowStatus";
    } else if (lists_applied(row) && !apply_lists(row)) {
        failed = flags & kEgressBit ? "qVlanStaticEgressPorts" : "qVlanStaticUntaggedPorts";
    }
    if (failed) {
        snmp_log(LOG_ERR, "qVlanTable column %s commit failed\n", failed);
        row.column_set_flags = 0;
        return MFD_ERROR;
    }
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

const MibColumn qVlanTable_columns[] = {
    {.num = 2, .name = "qVlanStaticEgressPorts", .type = ASN_OCTET_STR, .writable = true, .max_size = SW_VLAN_LIST_MAX,
     .rule = &kSwVlanMemberRule, .check_value = vlan_list_check},
    {.num = 3, .name = "qVlanStaticUntaggedPorts", .type = ASN_OCTET_STR, .writable = true, .max_size = SW_VLAN_LIST_MAX,
     .rule = &kSwVlanMemberRule, .check_value = vlan_list_check},
    {.num = 4, .name = "qVlanRowStatus", .type = ASN_INTEGER, .writable = true, .enums = kRowStatusValues,
     .check_value = vlan_status_check},
};

const MibTableDef qVlanTable_def = {
    .name = "qVlanTable",
    .table_oid = qVlanTable_oid,
    .index_types = qVlanTable_index,
    .columns = qVlanTable_columns,
    .cache_timeout = 3,
    .restamp = true,
    .creatable = true,
    .index_ranges = qVlanTable_new_rows,
    .container_load = qVlanTable_container_load,
    .rowreq_ctx_init = qVlanTable_rowreq_ctx_init,
    .get = qVlanTable_get,
    .undo_setup = qVlanTable_undo_setup,
    .check_row = qVlanTable_check_row,
    .commit = qVlanTable_commit,
};

MibTableState qVlanTable_state;

// ---- trunkGroupTable ----

const oid trunkGroupTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 5, 2};
const u_char trunkGroupTable_index[] = {ASN_INTEGER};
const MibIndexRange trunkGroupTable_new_rows[] = {{1, 8}};

enum : std::size_t { kMembers, kTrunkStatus };
enum : std::uint32_t { kMembersBit = 1, kTrunkStatusBit = 2 };

int trunkGroupTable_container_load(MibTableState& t) {
    bool any = false;
    for (int n = 1; n <= 2; ++n) {
        if (kpx_trunk_exist(n) != 0) continue;
        int rc = mib_table_row_add(t, {mib_int(n)},
                                   {mib_str(sw_trunk_member_list(swCfg.trunk.member[n - 1])), mib_int(RS_ACTIVE)});
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any = any || rc == MFD_SUCCESS;
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

int trunkGroupTable_rowreq_ctx_init(MibRowCtx& row) {
    row.data = {mib_str(""), mib_int(0)};
    return MFD_SUCCESS;
}

bool trunk_id(long n) { return n == 1 || n == 2; }

// The list's ports become the trunk's members; the ports it no longer names
// keep their settings.
bool trunk_members_apply(MibRowCtx& row) {
    const long n = row.index_num(0);
    if (!trunk_id(n)) return false;
    const std::uint8_t member = sw_trunk_member_byte(row.data[kMembers].str);
    std::uint8_t& stored = swCfg.trunk.member[n - 1];
    const std::uint8_t before = stored;
    // Only the ports leaving are taken out here: the added ones go in through
    // the switch, which tells RSTP of them.
    stored = before & member;
    std::uint8_t ports[4];
    for (int k = 0; k < 4; ++k) ports[k] = member >> k & 1;
    if (kpx_trunk_member_add(int(n), ports) != 0) {
        stored = before;
        return false;
    }
    row.data[kMembers].str.resize(1);
    return true;
}

// As `member add` refuses them: a PON-side port (ge5-ge8) and a member of the other trunk.
int trunk_members_check(MibRowCtx& row, const MibValue& v) {
    const long n = row.index_num(0);
    const std::uint8_t octet = sw_port_list_octet(v.str);
    if (octet & 0x0F) return MFD_NOT_VALID_NOW;
    const std::uint8_t member = sw_trunk_member_byte(v.str);
    for (int t = 1; t <= 2; ++t)
        if (t != n && (member & swCfg.trunk.member[t - 1])) return MFD_NOT_VALID_NOW;
    return MFD_SUCCESS;
}

bool trunk_create(long n) { return trunk_id(n) && kpx_trunk_exist(int(n)) != 0 && kpx_trunk_create(int(n)) == 0; }
bool trunk_destroy(long n) { return trunk_id(n) && kpx_trunk_exist(int(n)) == 0 && kpx_trunk_destroy(int(n)) == 0; }

bool trunk_status_commit(MibRowCtx& row) {
    const long n = row.index_num(0);
    const bool is_new = row.rowreq_flags & MFD_ROW_CREATED;
    const long old = is_new || !row.undo ? 0 : (*row.undo)[kTrunkStatus].num;
    const bool waiting = old == RS_NOTINSERVICE || old == RS_NOTREADY;
    long& status = row.data[kTrunkStatus].num;
    switch (status) {
    case RS_ACTIVE:
        if (is_new) return false;
        if (old == RS_NOTINSERVICE) return trunk_create(n) && trunk_members_apply(row);
        if (old == RS_NOTREADY) return trunk_create(n);
        return true;
    case RS_NOTINSERVICE:
        if (is_new) return false;
        if (old == RS_ACTIVE) trunk_destroy(n);
        return true;
    case RS_CREATEANDGO:
        if (!is_new || !trunk_create(n)) return false;
        if (!trunk_members_apply(row)) {
            trunk_destroy(n);
            return false;
        }
        status = RS_ACTIVE;
        return true;
    case RS_CREATEANDWAIT:
        if (!is_new) return false;
        status = RS_NOTREADY;
        return true;
    case RS_DESTROY:
        if (is_new || waiting || (old == RS_ACTIVE && trunk_destroy(n)))
            row.rowreq_flags |= MFD_ROW_DELETED;
        else
            status = old;
        return true;
    default:
        return false;
    }
}

// The members (applied to an active row, kept on a row not ready, refused
// otherwise unless the same request's row status succeeds), then the row
// status.
int trunkGroupTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    std::uint32_t done = 0;
    int rc = MFD_SUCCESS;
    if (flags & kMembersBit) {
        const long status = row.data[kTrunkStatus].num;
        if (status == RS_ACTIVE) {
            if (!trunk_members_apply(row)) {
                snmp_log(LOG_ERR, "trunkGroupTable column trunkGroupMembers commit failed\n");
                row.column_set_flags = 0;
                return MFD_ERROR;
            }
            done |= kMembersBit;
        } else if (status == RS_NOTREADY) {
            done |= kMembersBit;
        } else {
            rc = -1;
        }
    }
    if (flags & kTrunkStatusBit) {
        if (!trunk_status_commit(row)) {
            snmp_log(LOG_ERR, "trunkGroupTable column trunkGroupRowStatus commit failed\n");
            row.column_set_flags = done;
            return MFD_ERROR;
        }
        done |= kTrunkStatusBit | (flags & kMembersBit);
        rc = MFD_SUCCESS;
    }
    row.column_set_flags = done;
    if (rc == MFD_SUCCESS) row.rowreq_flags |= MFD_ROW_DIRTY;
    return rc;
}

const MibColumn trunkGroupTable_columns[] = {
    {.num = 2, .name = "trunkGroupMembers", .type = ASN_OCTET_STR, .writable = true, .max_size = SW_TRUNK_LIST_MAX,
     .rule = &kSwTrunkMemberRule, .check_value = trunk_members_check},
    {.num = 3, .name = "trunkGroupRowStatus", .type = ASN_INTEGER, .writable = true, .enums = kRowStatusValues},
};

const MibTableDef trunkGroupTable_def = {
    .name = "trunkGroupTable",
    .table_oid = trunkGroupTable_oid,
    .index_types = trunkGroupTable_index,
    .columns = trunkGroupTable_columns,
    .cache_timeout = 3,
    .creatable = true,
    .index_ranges = trunkGroupTable_new_rows,
    .container_load = trunkGroupTable_container_load,
    .rowreq_ctx_init = trunkGroupTable_rowreq_ctx_init,
    .commit = trunkGroupTable_commit,
};

MibTableState trunkGroupTable_state;

} // namespace

const MibTableModule qVlanTable_module{qVlanTable_state, qVlanTable_def};
const MibTableModule trunkGroupTable_module{trunkGroupTable_state, trunkGroupTable_def};

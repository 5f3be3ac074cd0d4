// The RSTP settings and states of the four uplinks over SNMP: rstpPortTable,
// row n is RSTP port n - 1 (GE n).
#include <cstdint>

#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "switch/rstp.h"

namespace {

// Serves rstpPortTable by reading the RSTP layer's getters for ports 0-3 into four rows and
// turning each value into its SNMP encoding. A write runs each writable column's enum list and
// rule first. rstpPortTable_commit then hands each changed column to its per-column commit, which
// turns the encoding back and calls the matching RSTP setter. The table definition and its state
// are joined in the exported module.
const oid rstpPortTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 6, 2};
const u_char rstpPortTable_index[] = {ASN_INTEGER};

// A nonzero value reads as on. For example, a nonzero mode reads 2 and a zero mode reads 1.
long on_off(int v, long on, long off) { return v ? on : off; }

// Priority 0 reads as 1, and the admin edge and MAC bytes 0-2 read as 1-3. States 0 and 1 read one
// higher, and any higher state passes through unchanged.
int rstpPortTable_container_load(MibTableState& t) {
    for (int i = 0; i < 4; ++i) {
        const int s = rstpGetPortStateHdl(i);
        int rc = mib_table_row_add(
            t, {mib_int(i + 1)},
            {mib_int(on_off(rstpGetPortModeHdl(i), 2, 1)), mib_int(rstpGetPortPriHdl(i) == 0 ? 1 : rstpGetPortPriHdl(i)),
             mib_int(long(rstpGetPortPathCostHdl(i))), mib_int(on_off(rstpGetPortMCheckHdl(i), 1, 2)),
             mib_int((rstpGetPortAdminEdgeHdl(i) & 0xFF) + 1), mib_int(on_off(rstpGetPortOperEdgeHdl(i), 1, 2)),
             mib_int((rstpGetPortAdminMacHdl(i) & 0xFF) + 1), mib_int(on_off(rstpGetPortOperMacHdl(i), 2, 1)),
             mib_int(s < 2 ? s + 1 : s)});
        // Only running out of resources stops the load; a row refused for another reason is
        // skipped and the loop goes on.
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
    }
    return MFD_SUCCESS;
}

// The priority over SNMP: 1 stands for 0 (p0), the others are 16-240 in steps of 16.
const long kPortPris[] = {1, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240};
// Row index 1-4 becomes RSTP port 0-3.
int port_of(const MibRowCtx& row) { return int(row.index_num(0) - 1); }

// This inverts the load: 1 goes back to 0 and every other value passes through.
int rstpPri_commit(MibRowCtx& row, const MibValue& v) { return rstpSetPortPriHdl(port_of(row), v.num == 1 ? 0 : int(v.num)); }
int rstpPathCost_commit(MibRowCtx& row, const MibValue& v) {
    return rstpSetPortPathCostHdl(port_of(row), std::uint32_t(v.num));
}
// Only 1 turns MCheck on, and 2 turns it off.
int rstpMCheck_commit(MibRowCtx& row, const MibValue& v) { return rstpSetPortMCheckHdl(port_of(row), v.num == 1); }
int rstpEdgeConfig_commit(MibRowCtx& row, const MibValue& v) {
    // 1-3 becomes 0-2, the inverse of the load's plus one.
    return rstpSetPortAdminEdgeHdl(port_of(row), std::uint8_t(v.num - 1));
}
int rstpP2PCfg_commit(MibRowCtx& row, const MibValue& v) {
    return rstpSetPortAdminMacHdl(port_of(row), std::uint8_t(v.num - 1));
}

const long kOneTwo[] = {1, 2};
const long kOneToThree[] = {1, 2, 3};
// The trailing designators add a column's enum list, rule and commit.
#define RW(n, text, ...) {.num = n, .name = text, .type = ASN_INTEGER, .writable = true, __VA_ARGS__}
const MibColumn rstpPortTable_columns[] = {
    {.num = 1, .name = "rstpMode", .type = ASN_INTEGER},
    RW(2, "rstpPri", .enums = kPortPris, .rule = &kRstpPortPriRule, .commit = rstpPri_commit),
    RW(3, "rstpPathCost", .rule = &kRstpPathCostRule, .commit = rstpPathCost_commit),
    RW(4, "rstpMCheck", .enums = kOneTwo, .commit = rstpMCheck_commit),
    RW(5, "rstpEdgeConfig", .enums = kOneToThree, .rule = &kRstpEdgeRule, .commit = rstpEdgeConfig_commit),
    {.num = 6, .name = "rstpOperEdge", .type = ASN_INTEGER},
    RW(7, "rstpP2PCfg", .enums = kOneToThree, .rule = &kRstpP2pRule, .commit = rstpP2PCfg_commit),
    {.num = 8, .name = "rstpOperP2P", .type = ASN_INTEGER},
    {.num = 9, .name = "rstpPortState", .type = ASN_INTEGER},
};
#undef RW

// Every changed column is applied; when the RSTP layer refused any of them
// the request fails (general error) and the row is not marked dirty.
int rstpPortTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    // `bit` moves on only at writable columns, because `continue` skips the shift. So bits 1, 2,
    // 4, 8 and 16 are rstpPri, rstpPathCost, rstpMCheck, rstpEdgeConfig and rstpP2PCfg; flags 5
    // commits rstpPri and rstpMCheck. `row.data[i]` counts read-only columns too.
    std::uint32_t done = 0, bit = 1;
    bool failed = false;
    for (std::size_t i = 0; i < std::size(rstpPortTable_columns); ++i) {
        const MibColumn& c = rstpPortTable_columns[i];
        if (!c.writable) continue;
        if (flags & bit) {
            // Each setter answers 0 on success.
            if (c.commit(row, row.data[i]) == 0) {
                done |= bit;
            } else {
                snmp_log(LOG_ERR, "rstpPortTable column %s commit failed\n", c.name);
                failed = true;
            }
        }
        bit <<= 1;
    }
    // Only the columns that were applied stay flagged.
    row.column_set_flags = done;
    if (failed) return MFD_ERROR;
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

const MibTableDef rstpPortTable_def = {
    .name = "rstpPortTable",
    .table_oid = rstpPortTable_oid,
    .index_types = rstpPortTable_index,
    .columns = rstpPortTable_columns,
    .cache_timeout = 3,
    .container_load = rstpPortTable_container_load,
    .commit = rstpPortTable_commit,
};

MibTableState rstpPortTable_state;

} // namespace

// It is defined outside the anonymous namespace so it can be reached from outside this file.
const MibTableModule rstpPortTable_module{rstpPortTable_state, rstpPortTable_def};

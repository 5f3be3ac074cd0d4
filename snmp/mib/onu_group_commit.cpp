// The group commit of the ONU tables (see onu_group_commit.h).
#include "snmp/mib/onu_group_commit.h"

namespace {

// Logs the commit failure of each carried column among `flags`.
void log_failed(const MibTableDef& def, std::uint32_t flags) {
    unsigned rank = 0;
    for (const MibColumn& c : def.columns) {
        if (!c.writable) continue;
        if (rank < 32 && (flags & (1u << rank)))
            snmp_log(LOG_ERR, "%s column %s commit failed\n", def.name, c.name);
        ++rank;
    }
}

} // namespace

int onu_group_commit(MibRowCtx& row, std::span<const OnuCommitGroup> groups) {
    const MibTableDef& def = *row.table->def;
    const std::uint32_t carried = row.column_set_flags;
    const OnuRowPos pos = onu_row_pos(row);
    for (const OnuCommitGroup& g : groups) {
        if (!g.check || (carried & g.columns) != g.columns) continue;
        if (RuleResult r = g.check(row, pos); !r.taken()) return mib_rule_answer(r);
    }
    std::uint32_t handled = 0;
    bool failed = false;
    for (const OnuCommitGroup& g : groups) {
        const std::uint32_t mine = carried & g.columns;
        if (mine == 0) continue;
        handled |= mine;
        const bool whole = mine == g.columns;
        if (!whole || g.apply == nullptr || g.apply(row, pos) != ONU_RSP_OK) {
            log_failed(def, mine);
            failed = true;
        }
    }
    // A carried column that no group takes is never applied.
    if (const std::uint32_t loose = carried & ~handled) {
        log_failed(def, loose);
        failed = true;
    }
    if (failed) return SNMP_ERR_GENERR;
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// The commit of an ONU table whose columns one ONU operation takes together.
// Each group names its columns (column-set flags, the writable columns'
// ranks) and the operation that applies them:
//   - a group is applied only when the SET carries every one of its columns;
//     a group carried in part fails without sending anything;
//   - every carried group is tried, in the order given, whatever became of
//     the groups before it (what they applied on the ONU stays);
//   - each carried column of a failed group logs "<table> column <column>
//     commit failed", and any failure fails the request with genErr.
#pragma once

#include <cstdint>
#include <span>

#include "onu/core/oam_record.h"
#include "osal/rule.h"
#include "snmp/agent/table.h"
#include "snmp/mib/onu_tables.h"

struct OnuCommitGroup {
    std::uint32_t columns;  // column-set flags of the group's columns
    // Applies the row's values; an OnuResultCode, ONU_RSP_OK on success.
    std::uint8_t (*apply)(MibRowCtx& row, const OnuRowPos& pos);
    // The setting's check of the row's values, side-effect free.
    RuleResult (*check)(MibRowCtx& row, const OnuRowPos& pos) = nullptr;
};

// A group applied by a setting's entry setter: F checks the row's values
// (apply false) or sets them through the entry setter (apply true).
using OnuGroupRule = RuleResult (*)(MibRowCtx& row, const OnuRowPos& pos, bool apply);
template <OnuGroupRule F>
constexpr OnuCommitGroup onu_rule_group(std::uint32_t columns) {
    return {columns,
            [](MibRowCtx& row, const OnuRowPos& pos) {
                return std::uint8_t(F(row, pos, true).taken() ? ONU_RSP_OK : ONU_RSP_ERROR);
            },
            [](MibRowCtx& row, const OnuRowPos& pos) { return F(row, pos, false); }};
}

// The flag of a writable column (its rank among the table's writable
// columns), to name a group's columns.
constexpr std::uint32_t onu_column_flag(unsigned rank) { return 1u << rank; }

// The whole commit of a row (MibTableDef::commit): MFD_SUCCESS or genErr.
int onu_group_commit(MibRowCtx& row, std::span<const OnuCommitGroup> groups);

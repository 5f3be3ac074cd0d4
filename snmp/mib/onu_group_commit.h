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

#include "snmp/agent/table.h"
#include "snmp/mib/onu_tables.h"

struct OnuCommitGroup {
    std::uint32_t columns;  // column-set flags of the group's columns
    // Applies the row's values; an OnuResultCode, ONU_RSP_OK on success.
    std::uint8_t (*apply)(MibRowCtx& row, const OnuRowPos& pos);
};

// The flag of a writable column (its rank among the table's writable
// columns), to name a group's columns.
constexpr std::uint32_t onu_column_flag(unsigned rank) { return 1u << rank; }

// The whole commit of a row (MibTableDef::commit): MFD_SUCCESS or genErr.
int onu_group_commit(MibRowCtx& row, std::span<const OnuCommitGroup> groups);

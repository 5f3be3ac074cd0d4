// The unit's one PON card: ponCardTable, with the card's operation column
// (reboot, default, save or replay of the OLT files).
#include <sys/sysinfo.h>

#include "config/cli_cfg.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/operate.h"
#include "system/sysinfo.h"

namespace {

const oid ponCardTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 5, 2, 1};
const u_char ponCardTable_index[] = {ASN_INTEGER};
const long kOperations[] = {2, 3, 4, 5, 6};

constexpr long kCardIndex = 1;
constexpr int kOltFiles = 4; // file mask of the four OLT files

// The row record, in column order (column 6 has no object).
std::vector<MibValue> ponCardInfoRead() {
    struct sysinfo si{};
    ::sysinfo(&si);
    return {mib_int(static_cast<long>(qelSysPonTypeGet())),
            mib_str(""), mib_str(""), mib_str(""),
            mib_int(4),
            mib_int(si.uptime * 100, ASN_TIMETICKS),
            mib_int(2),
            mib_int(2)};
}

int ponCardTable_container_load(MibTableState& t) {
    int rc = mib_table_row_add(t, {mib_int(kCardIndex)}, ponCardInfoRead());
    return rc == MFD_RESOURCE_UNAVAILABLE ? rc : MFD_SUCCESS;
}

void olt_files_default_now() { qelAllCfgDefaultBmp(kOltFiles); }

// 2 reboot, 3 remove the OLT files and reboot (both after the answer has
// left), 4 save the OLT files, 5 replay them, 6 nothing.
int ponCardOperate_commit(MibRowCtx& row, const MibValue& v) {
    if (row.index_num(0) != kCardIndex) return 1;
    return v.num == 6 ? 0 : mib_system_operate(v.num, olt_files_default_now, kOltFiles);
}

const MibColumn ponCardTable_columns[] = {
    {.num = 2, .name = "ponCardType", .type = ASN_INTEGER},
    {.num = 3, .name = "ponCardFactorySerial", .type = ASN_OCTET_STR},
    {.num = 4, .name = "ponCardHwRev", .type = ASN_OCTET_STR},
    {.num = 5, .name = "ponCardFwVer", .type = ASN_OCTET_STR},
    {.num = 7, .name = "ponCardRunningStatus", .type = ASN_INTEGER},
    {.num = 8, .name = "ponCardRuningTime", .type = ASN_TIMETICKS},
    {.num = 9, .name = "ponCardOperate", .type = ASN_INTEGER, .writable = true, .enums = kOperations,
     .commit = ponCardOperate_commit},
    {.num = 10, .name = "ponCardUpgradeStat", .type = ASN_INTEGER},
};

const MibTableDef ponCardTable_def = {
    .name = "ponCardTable",
    .table_oid = ponCardTable_oid,
    .index_types = ponCardTable_index,
    .columns = ponCardTable_columns,
    .cache_timeout = 3,
    .container_load = ponCardTable_container_load,
};

MibTableState ponCardTable_state;

} // namespace

const MibTableModule ponCardTable_module{ponCardTable_state, ponCardTable_def};

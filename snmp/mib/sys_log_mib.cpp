// Logging of three kinds of ONU events switched on and off: sysLogTable on
// the event levels of sysLogL. A kind shows as enabled while its level passes
// the default thresholds (below 4).
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "system/syslog.h"

namespace {

const oid sysLogTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 2, 16, 2};
const u_char sysLogTable_index[] = {ASN_INTEGER};
const long kEnableValues[] = {0, 1};

// The sysLogL byte of modules 1-3: online and offline lines, dying-gasp
// alarms, UNI loopback alarms.
constexpr SysLogTarget kModuleLevel[] = {SYSLOG_ONU_ONOFF, SYSLOG_ONU_DYING, SYSLOG_ONU_UNILOOP};
constexpr std::uint8_t kLevelEnabled = 3, kLevelDisabled = 7, kLevelShown = 4;

bool module_valid(long module) { return module >= 1 && module <= long(std::size(kModuleLevel)); }

// 1 when the module's level is below 4, else 0; 1 for an unknown module.
int sysLogModuleEnableRead(long module, long& out) {
    if (!module_valid(module)) return 1;
    out = sysLogL[kModuleLevel[module - 1]] < kLevelShown ? 1 : 0;
    return 0;
}

int sysLogTable_container_load(MibTableState& t) {
    for (long module = 1; module <= long(std::size(kModuleLevel)); ++module) {
        long enable = 0;
        sysLogModuleEnableRead(module, enable);
        if (mib_table_row_add(t, {mib_int(module)}, {mib_int(enable)}) == MFD_RESOURCE_UNAVAILABLE)
            return MFD_RESOURCE_UNAVAILABLE;
    }
    return MFD_SUCCESS;
}

int sysLogEntryEnable_commit(MibRowCtx& row, const MibValue& v) {
    long module = row.index_num(0);
    if (!module_valid(module)) return 1;
    sysLogL[kModuleLevel[module - 1]] = v.num == 1 ? kLevelEnabled : kLevelDisabled;
    return 0;
}

const MibColumn sysLogTable_columns[] = {
    {.num = 2, .name = "sysLogEntryEnable", .type = ASN_INTEGER, .writable = true, .enums = kEnableValues,
     .rule = &kSysLogModuleRule, .commit = sysLogEntryEnable_commit},
};

const MibTableDef sysLogTable_def = {
    .name = "sysLogTable",
    .table_oid = sysLogTable_oid,
    .index_types = sysLogTable_index,
    .columns = sysLogTable_columns,
    .cache_timeout = 3,
    .container_load = sysLogTable_container_load,
};

MibTableState sysLogTable_state;

} // namespace

const MibTableModule sysLogTable_module{sysLogTable_state, sysLogTable_def};

// The interface tables: ifTable and ifXTable, one row per traffic interface
// as the uplink switch sees it. ifIndex 1-4 are the gigabit uplinks GE 1-4
// (switch ports 21-24), 5-8 the PON ports 1-4 (switch ports 17-20). A GE row
// is up while its port has link, a PON row while its PON has an LLID online.
// The counters are read whether the row is up or not, so they never go back.
#include <cstdio>
#include <ctime>
#include <string>

#include "olt/olt_apply.h"
#include "olt/olt_db.h"
#include "onu/core/tables.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "switch/port.h"
#include "system/board.h"
#include "system/sysinfo.h"

namespace {

// ifTable and ifXTable are both keyed by one integer, ifIndex, so they share this index type list.
const u_char if_index_types[] = {ASN_INTEGER};
// ifSpeed in bit/s. 1,000,000,000 still fits a 32-bit signed long, which is how the load passes it
// as a gauge.
constexpr unsigned long kIfSpeed = 1000000000;
// ifHighSpeed reports the same gigabit rate as kIfSpeed in units of a million bit/s, so 1000.
constexpr unsigned long kIfHighSpeed = 1000;   // Mbit/s
constexpr long kIfTypeGigabitEthernet = 117, kIfTypeOther = 1;
// The status columns use 1 and 2 for up and down, and the TruthValue columns use 1 and 2 for true
// and false.
constexpr long kUp = 1, kDown = 2, kTrue = 1, kFalse = 2;

// The switch ports in the order the loaders visit them: the PON side first.
constexpr int kFirstPort = 17, kLastPort = 24, kFirstGePort = 21;

// Ports 21 and above are the GE uplinks. The loaders only pass ports 17 to 24.
bool is_ge(int port) { return port >= kFirstGePort; }
// Maps a switch port to its ifIndex. GE port 22 gives 22 - 20 = 2 and PON port 18 gives 18 - 12 =
// 6, so GE rows take 1-4 and PON rows take 5-8.
long if_index_of(int port) { return is_ge(port) ? port - 20 : port - 12; }
// The PON number counts from 0, as the OLT calls take it: port 17 is PON 0 and port 20 is PON 3.
std::uint8_t pon_of(int port) { return std::uint8_t(port - kFirstPort); }

// The text shown as ifDescr and ifName, numbered from 1. Port 23 gives "EPON System, GE-3", and
// port 19 (19 - 16) gives "EPON System, PON-3". The 32-byte buffer holds either form.
std::string if_name(int port) {
    char text[32];
    std::snprintf(text, sizeof text, is_ge(port) ? "EPON System, GE-%d" : "EPON System, PON-%d",
                  is_ge(port) ? port - 20 : port - 16);
    return text;
}

// The up test of a row; false when the port's link cannot be read.
bool row_up(int port, bool& up) {
    // A PON row's state comes from the OLT, not the switch. It is up while at least one LLID is
    // online on that PON, and this path never reports failure.
    if (!is_ge(port)) {
        up = qelOltLlidOnlineNumGet(0, pon_of(port)) != 0;
        return true;
    }
    std::uint32_t link = 0, speed = 0;
    // If either read fails, the function returns false, and both loaders then leave the port out
    // of the table for this load.
    if (kpx_port_ctrl_get(std::uint8_t(port), SW_PORT_LINK, &link) != 0 ||
        kpx_port_ctrl_get(std::uint8_t(port), SW_PORT_SPEED_ACTUAL, &speed) != 0)
        return false;
    // Only the link value decides a GE row's state: any nonzero value counts as up.
    up = link != 0;
    return true;
}

// A port's last change (seconds of the kernel's uptime) on sysUpTime's
// clock: hundredths since the agent started; 0 for a change before it, or
// none.
unsigned long last_change(int port) {
    // portChangeInfo holds, per switch port, the uptime second of its last change. A value of 0
    // means none was recorded, and that yields 0 ticks.
    const std::uint32_t at = portChangeInfo[port];
    struct timespec now {};
    // CLOCK_BOOTTIME counts from boot, like the kernel uptime the change was stamped with. A
    // failed read also yields 0.
    if (at == 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
    // Hundredths of a second since the change. With the change at second 100 and now at 160.5 s:
    // (160 - 100) x 100 + 500000000 / 10000000 = 6050.
    const long long since = (static_cast<long long>(now.tv_sec) - at) * 100 + now.tv_nsec / 10000000;
    // Subtracting from the agent's uptime in hundredths puts the change on sysUpTime's clock. An
    // uptime of 10000 gives 3950. If the agent has been up only 5000, the result is negative and
    // is clamped to 0.
    const long long ticks = static_cast<long long>(netsnmp_get_agent_uptime()) - since;
    return ticks > 0 ? static_cast<unsigned long>(ticks) : 0;
}

// ---- ifTable ----

const oid ifTable_oid[] = {1, 3, 6, 1, 2, 1, 2, 2};
// ifAdminStatus accepts only up and down.
const long kAdminStatusValues[] = {1, 2};   // up, down

// Row data: columns 1-22 in order (column 1 is the index).
enum : std::size_t { kIfAdminStatus = 6, kIfInOctets = 9 };

// Rebuilds ifTable from the hardware. Ports are visited from 17 to 24, so PON rows (ifIndex 5-8)
// are added before GE rows (1-4). A port whose link, admin state or counters cannot be read is
// skipped; it does not fail the load.
int ifTable_container_load(MibTableState& t) {
    bool any = false;
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        bool up = false;
        std::uint32_t admin = 0;
        if (!row_up(port, up)) continue;
        if (is_ge(port)) {
            // A GE row's admin state is the switch port's enable setting. A PON row's admin state
            // comes from the OLT database.
            if (kpx_port_ctrl_get(std::uint8_t(port), SW_PORT_ENABLE, &admin) != 0) continue;
        } else {
            admin = qelOltDBAdminGet(0, pon_of(port));
        }
        // Twelve 32-bit interface counters from the switch SDK. The first eleven fill ifInOctets
        // through ifOutErrors in column order, and the twelfth fills ifOutQLen.
        std::uint32_t counters[12];
        if (kpx_port_stat_if_get32(std::uint8_t(port), counters) != 0) continue;
        // One slot per entry of ifTable_columns, where d[i] is column i + 1. d[0] stands for
        // ifIndex and stays empty, because the index goes to mib_table_row_add separately.
        std::vector<MibValue> d(22);
        d[1] = mib_str(if_name(port));
        d[2] = mib_int(is_ge(port) ? kIfTypeGigabitEthernet : kIfTypeOther);
        // Every row reports the system-wide configured MTU, not a per-port value.
        d[3] = mib_int(sysCfg.mtu);
        d[4] = mib_int(long(kIfSpeed), ASN_GAUGE);
        // No physical address is reported; ifPhysAddress is an empty string.
        d[5] = mib_str("");
        d[kIfAdminStatus] = mib_int(admin != 0 ? kUp : kDown);
        d[7] = mib_int(up ? kUp : kDown);
        d[8] = mib_int(long(last_change(port)), ASN_TIMETICKS);
        // d[9] to d[19] are columns 10 to 20, so counters[0] becomes ifInOctets and counters[10]
        // becomes ifOutErrors.
        for (std::size_t i = 0; i < 11; ++i) d[kIfInOctets + i] = mib_int(long(counters[i]), ASN_COUNTER);
        d[20] = mib_int(long(counters[11]), ASN_GAUGE);
        // ifSpecific is an empty object identifier.
        d[21] = mib_oid({});
        int rc = mib_table_row_add(t, {mib_int(if_index_of(port))}, std::move(d));
        // Running out of resources aborts the whole load at once. Any other failed add loses only
        // that row.
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any = any || rc == MFD_SUCCESS;
    }
    // The load fails only when no row at all was added, for example when every port read failed.
    return any ? MFD_SUCCESS : MFD_ERROR;
}

// A GE row's admin state is the `swport admin` setting of GE 1-4; a PON row's the `olt admin`
// of PON 1-4, which takes either state on any PON.
int admin_apply(long if_index, std::uint8_t enable) {
    // ifIndex 1-4 is GE 1-4, which qelSwPortAttrSet takes by the same number; ifIndex 5-8 maps to
    // PON 0-3. A nonzero result means failure: either 1 for an index outside 1-8, or the answer of
    // the called function.
    if (if_index >= 1 && if_index <= 4)
        return mib_rule_answer(qelSwPortAttrSet(int(if_index), SW_PORT_ENABLE, enable));
    if (if_index >= 5 && if_index <= 8) return qelOltAdminApply(0, std::uint8_t(if_index - 5), enable);
    return 1;
}

// Only GE rows are vetted before commit, through the switch-port rule. PON rows pass here and can
// fail only in commit.
int ifAdminStatus_check(MibRowCtx& row, const MibValue& v) {
    const long if_index = row.index_num(0);
    if (if_index < 1 || if_index > 4) return MFD_SUCCESS;
    // Any value other than up is checked as disable. The column's enums already limit the value to
    // up or down.
    return mib_rule_answer(qelSwPortAttrCheck(int(if_index), SW_PORT_ENABLE, v.num == kUp ? 1 : 0));
}

// Up enables, down disables. A request failing later puts the old state back.
int ifAdminStatus_commit(MibRowCtx& row, const MibValue& v) {
    const long if_index = row.index_num(0);
    // On failure nothing is registered for undo, because nothing was changed.
    if (int rc = admin_apply(if_index, v.num == kUp ? 1 : 0)) return rc;
    // row.undo holds the row's values from before the request. The registered undo re-applies the
    // old admin state if a later part of the same request fails.
    if (row.undo) {
        const std::uint8_t was = (*row.undo)[kIfAdminStatus].num == kUp ? 1 : 0;
        mib_commit_undo_add([if_index, was] { admin_apply(if_index, was); });
    }
    return 0;
}

// The columns in table order. ifAdminStatus is the only writable column; it goes through
// kSwPortAdminRule and ifAdminStatus_check before ifAdminStatus_commit.
const MibColumn ifTable_columns[] = {
    {.num = 1, .name = "ifIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "ifDescr", .type = ASN_OCTET_STR},
    {.num = 3, .name = "ifType", .type = ASN_INTEGER},
    {.num = 4, .name = "ifMtu", .type = ASN_INTEGER},
    {.num = 5, .name = "ifSpeed", .type = ASN_GAUGE},
    {.num = 6, .name = "ifPhysAddress", .type = ASN_OCTET_STR},
    {.num = 7, .name = "ifAdminStatus", .type = ASN_INTEGER, .writable = true, .enums = kAdminStatusValues,
     .rule = &kSwPortAdminRule, .check_value = ifAdminStatus_check, .commit = ifAdminStatus_commit},
    {.num = 8, .name = "ifOperStatus", .type = ASN_INTEGER},
    {.num = 9, .name = "ifLastChange", .type = ASN_TIMETICKS},
    {.num = 10, .name = "ifInOctets", .type = ASN_COUNTER},
    {.num = 11, .name = "ifInUcastPkts", .type = ASN_COUNTER},
    {.num = 12, .name = "ifInNUcastPkts", .type = ASN_COUNTER},
    {.num = 13, .name = "ifInDiscards", .type = ASN_COUNTER},
    {.num = 14, .name = "ifInErrors", .type = ASN_COUNTER},
    {.num = 15, .name = "ifInUnknownProtos", .type = ASN_COUNTER},
    {.num = 16, .name = "ifOutOctets", .type = ASN_COUNTER},
    {.num = 17, .name = "ifOutUcastPkts", .type = ASN_COUNTER},
    {.num = 18, .name = "ifOutNUcastPkts", .type = ASN_COUNTER},
    {.num = 19, .name = "ifOutDiscards", .type = ASN_COUNTER},
    {.num = 20, .name = "ifOutErrors", .type = ASN_COUNTER},
    {.num = 21, .name = "ifOutQLen", .type = ASN_GAUGE},
    {.num = 22, .name = "ifSpecific", .type = ASN_OBJECT_ID},
};

// The rows are rebuilt through ifTable_container_load once the cached rows are older than the
// cache timeout of 3.
const MibTableDef ifTable_def = {
    .name = "ifTable",
    .table_oid = ifTable_oid,
    .index_types = if_index_types,
    .columns = ifTable_columns,
    .cache_timeout = 3,
    .container_load = ifTable_container_load,
};

// Holds ifTable's cached rows between loads. It is paired with ifTable_def in ifTable_module.
MibTableState ifTable_state;

// ---- ifXTable ----

const oid ifXTable_oid[] = {1, 3, 6, 1, 2, 1, 31, 1, 1};
// The allowed values for ifXTable's writable TruthValue columns.
const long kTruthValues[] = {kTrue, kFalse};

// The SDK's orders: twelve interface counters, four packet-kind counters.
enum { IF_IN_OCTETS = 0, IF_IN_UCAST = 1, IF_OUT_OCTETS = 6, IF_OUT_UCAST = 7 };
// Positions in kind[], the four packet-kind counters filled by kpx_port_stat_if_rfc1573_get.
enum { IF_IN_BCAST = 0, IF_IN_MCAST = 1, IF_OUT_BCAST = 2, IF_OUT_MCAST = 3 };

// Splits a 64-bit count into its high and low 32-bit halves for a Counter64 value. For example,
// 0x100000005 gives high 1 and low 5.
MibValue counter64(std::uint64_t v) { return mib_counter64(std::uint32_t(v >> 32), std::uint32_t(v)); }
// The 32-bit columns carry only the low 32 bits of the count, so 0x100000005 is reported as 5.
MibValue counter32(std::uint64_t v) { return mib_int(long(v & 0xFFFFFFFFu), ASN_COUNTER); }

// Walks the ports and skips them like ifTable_container_load, but reads 64-bit counters. The admin
// state is not read, so a port is left out only when its link or counters cannot be read.
int ifXTable_container_load(MibTableState& t) {
    bool any = false;
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        bool up = false;
        if (!row_up(port, up)) continue;
        std::uint64_t c[12], kind[4];
        if (kpx_port_stat_if_get(std::uint8_t(port), c) != 0 ||
            kpx_port_stat_if_rfc1573_get(std::uint8_t(port), kind) != 0)
            continue;
        // One value per entry of ifXTable_columns, in order, with no slot for the index. The same
        // multicast and broadcast counts feed both the 32-bit columns 2-5 and the 64-bit columns
        // 8-9 and 12-13. ifLinkUpDownTrapEnable and ifPromiscuousMode are always reported true.
        std::vector<MibValue> d = {
            mib_str(if_name(port)),
            counter32(kind[IF_IN_MCAST]), counter32(kind[IF_IN_BCAST]),
            counter32(kind[IF_OUT_MCAST]), counter32(kind[IF_OUT_BCAST]),
            counter64(c[IF_IN_OCTETS]), counter64(c[IF_IN_UCAST]),
            counter64(kind[IF_IN_MCAST]), counter64(kind[IF_IN_BCAST]),
            counter64(c[IF_OUT_OCTETS]), counter64(c[IF_OUT_UCAST]),
            counter64(kind[IF_OUT_MCAST]), counter64(kind[IF_OUT_BCAST]),
            mib_int(kTrue),
            mib_int(long(kIfHighSpeed), ASN_GAUGE),
            mib_int(kTrue),
            mib_int(up ? kTrue : kFalse),
            mib_str(""),
            mib_int(long(last_change(port)), ASN_TIMETICKS),
        };
        // The row is keyed by the same ifIndex as the port's ifTable row.
        int rc = mib_table_row_add(t, {mib_int(if_index_of(port))}, std::move(d));
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any = any || rc == MFD_SUCCESS;
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

// The three writable columns have no commit: every SET of them fails.
const MibColumn ifXTable_columns[] = {
    {.num = 1, .name = "ifName", .type = ASN_OCTET_STR},
    {.num = 2, .name = "ifInMulticastPkts", .type = ASN_COUNTER},
    {.num = 3, .name = "ifInBroadcastPkts", .type = ASN_COUNTER},
    {.num = 4, .name = "ifOutMulticastPkts", .type = ASN_COUNTER},
    {.num = 5, .name = "ifOutBroadcastPkts", .type = ASN_COUNTER},
    {.num = 6, .name = "ifHCInOctets", .type = ASN_COUNTER64},
    {.num = 7, .name = "ifHCInUcastPkts", .type = ASN_COUNTER64},
    {.num = 8, .name = "ifHCInMulticastPkts", .type = ASN_COUNTER64},
    {.num = 9, .name = "ifHCInBroadcastPkts", .type = ASN_COUNTER64},
    {.num = 10, .name = "ifHCOutOctets", .type = ASN_COUNTER64},
    {.num = 11, .name = "ifHCOutUcastPkts", .type = ASN_COUNTER64},
    {.num = 12, .name = "ifHCOutMulticastPkts", .type = ASN_COUNTER64},
    {.num = 13, .name = "ifHCOutBroadcastPkts", .type = ASN_COUNTER64},
    {.num = 14, .name = "ifLinkUpDownTrapEnable", .type = ASN_INTEGER, .writable = true, .enums = kTruthValues},
    {.num = 15, .name = "ifHighSpeed", .type = ASN_GAUGE},
    {.num = 16, .name = "ifPromiscuousMode", .type = ASN_INTEGER, .writable = true, .enums = kTruthValues},
    {.num = 17, .name = "ifConnectorPresent", .type = ASN_INTEGER},
    {.num = 18, .name = "ifAlias", .type = ASN_OCTET_STR, .writable = true, .max_size = 64},
    {.num = 19, .name = "ifCounterDiscontinuityTime", .type = ASN_TIMETICKS},
};

// Like ifTable_def, the rows are rebuilt once the cache is older than 3.
const MibTableDef ifXTable_def = {
    .name = "ifXTable",
    .table_oid = ifXTable_oid,
    .index_types = if_index_types,
    .columns = ifXTable_columns,
    .cache_timeout = 3,
    .container_load = ifXTable_container_load,
};

// Holds ifXTable's cached rows between loads.
MibTableState ifXTable_state;

} // namespace

const MibTableModule ifTable_module{ifTable_state, ifTable_def};
const MibTableModule ifXTable_module{ifXTable_state, ifXTable_def};

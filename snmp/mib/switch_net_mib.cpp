// The management interfaces over SNMP: netInterfaceTable, row 1 the in-band
// interface (eth1 on the management VLAN), row 2 the out-band one (eth1.4094,
// switch port 2), with their addresses, the unit's default gateway and the
// management VLAN.
#include <cstdint>

#include "platform/switchsdk/bcm.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "switch/knet.h"

namespace {

const oid netInterfaceTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 2, 1};
const u_char if_index[] = {ASN_INTEGER};
constexpr int kOutbandPort = 2;
constexpr long kInband = 1, kOutband = 2;

// Row 2 is left out when the management port's link cannot be read.
int netInterfaceTable_container_load(MibTableState& t) {
    const std::uint32_t gw = kpx_gateway_get();
    int rc = mib_table_row_add(t, {mib_int(kInband)},
                               {mib_str("inband"), mib_ip(kpx_vlan_ip_get()), mib_ip(kpx_vlan_netmask_get()),
                                mib_ip(gw), mib_int(kpx_mng_vlan_get()), mib_int(1), mib_int(2)});
    if (rc != MFD_SUCCESS) return rc;
    int up = 0;
    if (bcm_port_link_status_get(0, kOutbandPort, &up) != 0) return MFD_ERROR;
    return mib_table_row_add(t, {mib_int(kOutband)},
                             {mib_str("outBand"), mib_ip(kpx_ip_get()), mib_ip(kpx_netmask_get()), mib_ip(gw),
                              mib_int(0), mib_int(1), mib_int(up ? 2 : 1)});
}

long ip_of(const MibValue& v) { return long(mib_ip_of(v)); }

// The gateway and the VLAN by their own checks (row 2's VLAN applies nothing, but takes what
// the rule takes); the address and mask as a pair, below.
int gateway_check(MibRowCtx&, const MibValue& v) { return mib_rule_answer(qelMgmtGatewayCheck(ip_of(v))); }
int vlan_check(MibRowCtx&, const MibValue& v) { return mib_rule_answer(qelMgmtVlanCheck(v.num)); }

const long kOneTwo[] = {1, 2};

// Bits of the writable columns, in column order.
enum : std::uint32_t { kIpBit = 1, kMaskBit = 2, kGatewayBit = 4, kVlanBit = 8, kShutBit = 16 };

const MibColumn netInterfaceTable_columns[] = {
    {.num = 2, .name = "ifEthName", .type = ASN_OCTET_STR, .max_size = 23},
    {.num = 3, .name = "ifIpAddr", .type = ASN_IPADDRESS, .writable = true, .rule = &kMgmtIpRule},
    {.num = 4, .name = "ifNetMask", .type = ASN_IPADDRESS, .writable = true, .rule = &kMgmtMaskRule},
    {.num = 5, .name = "ifDefautGateway", .type = ASN_IPADDRESS, .writable = true, .rule = &kMgmtGatewayRule,
     .check_value = gateway_check},
    {.num = 6, .name = "ifVlan", .type = ASN_INTEGER, .writable = true, .rule = &kMgmtVlanRule,
     .check_value = vlan_check},
    {.num = 7, .name = "ifShutDown", .type = ASN_INTEGER, .writable = true, .enums = kOneTwo},
    {.num = 8, .name = "ifStatus", .type = ASN_INTEGER},
};

// An address and a mask the SET leaves together: the interface's check (the other interface's
// network, the gateway), as the command runs it.
int netInterfaceTable_check_row(MibRowCtx& row) {
    if (!(row.column_set_flags & (kIpBit | kMaskBit))) return MFD_SUCCESS;
    const long addr = ip_of(*row.col(3)), mask = ip_of(*row.col(4));
    return mib_rule_answer(row.index_num(0) == kInband ? qelMgmtInbandCheck(addr, mask)
                                                       : qelMgmtOutbandCheck(addr, mask));
}

int fail(MibRowCtx& row, std::uint32_t done, const char* column) {
    snmp_log(LOG_ERR, "netInterfaceTable column %s commit failed\n", column);
    row.column_set_flags = done;
    return MFD_ERROR;
}

// The changed columns in order, each through its entry setter: the address and mask together,
// the gateway, the VLAN, the shut-down (never applied). The first failure ends the SET; what
// was applied before it stays applied.
int netInterfaceTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    std::uint32_t done = 0;
    const bool inband = row.index_num(0) == kInband;
    if (flags & (kIpBit | kMaskBit)) {
        const long addr = ip_of(*row.col(3)), mask = ip_of(*row.col(4));
        if (!(inband ? qelMgmtInbandSet(addr, mask) : qelMgmtOutbandSet(addr, mask)).taken())
            return fail(row, done, (flags & kIpBit) ? "ifIpAddr" : "ifNetMask");
        done |= flags & (kIpBit | kMaskBit);
    }
    if (flags & kGatewayBit) {
        const bool taken = qelMgmtGatewaySet(ip_of(*row.col(5))).taken();
        if (kpx_gateway_get() == mib_ip_of(*row.col(5))) done |= kGatewayBit;  // stored even when its route failed
        if (!taken) return fail(row, done, "ifDefautGateway");
    }
    if (flags & kVlanBit) {
        if (inband && !qelMgmtVlanSet(row.col(6)->num).taken()) return fail(row, done, "ifVlan");
        done |= kVlanBit;
    }
    if (flags & kShutBit) return fail(row, done, "ifShutDown");
    row.column_set_flags = done;
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

const MibTableDef netInterfaceTable_def = {
    .name = "netInterfaceTable",
    .table_oid = netInterfaceTable_oid,
    .index_types = if_index,
    .columns = netInterfaceTable_columns,
    .cache_timeout = 3,
    .container_load = netInterfaceTable_container_load,
    .check_row = netInterfaceTable_check_row,
    .commit = netInterfaceTable_commit,
};

MibTableState netInterfaceTable_state;

} // namespace

const MibTableModule netInterfaceTable_module{netInterfaceTable_state, netInterfaceTable_def};

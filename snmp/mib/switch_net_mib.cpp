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

// No default route through 0.0.0.0.
int gateway_check(MibRowCtx&, const MibValue& v) { return mib_ip_of(v) == 0 ? MFD_NOT_VALID_EVER : MFD_SUCCESS; }

const long kOneTwo[] = {1, 2};

// Bits of the writable columns, in column order.
enum : std::uint32_t { kIpBit = 1, kMaskBit = 2, kGatewayBit = 4, kVlanBit = 8, kShutBit = 16 };

const MibColumn netInterfaceTable_columns[] = {
    {.num = 2, .name = "ifEthName", .type = ASN_OCTET_STR, .max_size = 23},
    {.num = 3, .name = "ifIpAddr", .type = ASN_IPADDRESS, .writable = true},
    {.num = 4, .name = "ifNetMask", .type = ASN_IPADDRESS, .writable = true},
    {.num = 5, .name = "ifDefautGateway", .type = ASN_IPADDRESS, .writable = true, .check_value = gateway_check},
    {.num = 6, .name = "ifVlan", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 1, .max = 4094},
    {.num = 7, .name = "ifShutDown", .type = ASN_INTEGER, .writable = true, .enums = kOneTwo},
    {.num = 8, .name = "ifStatus", .type = ASN_INTEGER},
};

int fail(MibRowCtx& row, std::uint32_t done, const char* column) {
    snmp_log(LOG_ERR, "netInterfaceTable column %s commit failed\n", column);
    row.column_set_flags = done;
    return MFD_ERROR;
}

// The changed columns in order: the address and mask together, the gateway,
// the VLAN, the shut-down (never applied). The first failure ends the SET;
// what was applied before it stays applied.
int netInterfaceTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    std::uint32_t done = 0;
    const bool inband = row.index_num(0) == kInband;
    if (flags & (kIpBit | kMaskBit)) {
        const std::uint32_t addr = mib_ip_of(*row.col(3)), mask = mib_ip_of(*row.col(4));
        const int rc = inband ? kpx_inband_ip_addr(kpx_mng_vlan_get(), addr, mask) : kpx_outband_ip_addr(addr, mask);
        if (rc != 0) return fail(row, done, (flags & kIpBit) ? "ifIpAddr" : "ifNetMask");
        done |= flags & (kIpBit | kMaskBit);
    }
    if (flags & kGatewayBit) {
        const std::uint32_t gw = mib_ip_of(*row.col(5));
        if (kpx_gateway_save(gw) != 0) return fail(row, done, "ifDefautGateway");
        done |= kGatewayBit;  // stored even when the route cannot be replaced
        if (kpx_default_route_set(gw) != 0) return fail(row, done, "ifDefautGateway");
    }
    if (flags & kVlanBit) {
        if (inband && kpx_inband_ip_addr(int(row.col(6)->num & 0xFFFF), kpx_vlan_ip_get(), kpx_vlan_netmask_get()) != 0)
            return fail(row, done, "ifVlan");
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
    .commit = netInterfaceTable_commit,
};

MibTableState netInterfaceTable_state;

} // namespace

const MibTableModule netInterfaceTable_module{netInterfaceTable_state, netInterfaceTable_def};

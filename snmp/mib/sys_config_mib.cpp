// The system configuration group: management addresses, communities,
// notification destinations and the system operation object.
#include <string>

#include "config/cli_cfg.h"
#include "platform/host/host.h"
#include "snmp/agent/agent.h"
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/operate.h"
#include "switch/knet.h"

namespace {

const oid sysConfig_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 2};

// An address read through its getter.
template <std::uint32_t (*Get)()>
int address_get(MibValue& v) {
    v = mib_ip(Get());
    return 0;
}

int manageIpAddr_set(const MibValue& v) {
    return kpx_inband_ip_addr(kpx_mng_vlan_get(), mib_ip_of(v), kpx_vlan_netmask_get()) ? SNMP_ERR_COMMITFAILED : 0;
}
int manageNetMask_set(const MibValue& v) {
    return kpx_inband_ip_addr(kpx_mng_vlan_get(), kpx_vlan_ip_get(), mib_ip_of(v)) ? SNMP_ERR_COMMITFAILED : 0;
}
int outbandIpAddr_set(const MibValue& v) {
    return kpx_outband_ip_addr(mib_ip_of(v), kpx_netmask_get()) ? SNMP_ERR_COMMITFAILED : 0;
}
int outbandNetMask_set(const MibValue& v) {
    return kpx_outband_ip_addr(kpx_ip_get(), mib_ip_of(v)) ? SNMP_ERR_COMMITFAILED : 0;
}

// What needs no device is refused before anything is applied: the address
// 0 (the switch layer refuses it) and the mask 0 (it would keep the old one).
int address_check(const MibValue& v) { return mib_ip_of(v) == 0 ? SNMP_ERR_WRONGVALUE : 0; }

int netmask_check(const MibValue& v) { return kpx_netmask_valid(mib_ip_of(v)) ? 0 : SNMP_ERR_WRONGVALUE; }
// A destination is a host: the broadcast address is refused (0 clears it).
int trapDst_check(const MibValue& v) { return mib_ip_of(v) == 0xFFFFFFFFu ? SNMP_ERR_WRONGVALUE : 0; }

// No default route through 0.0.0.0.
int manageGateway_check(const MibValue& v) { return mib_ip_of(v) == 0 ? SNMP_ERR_WRONGVALUE : 0; }
// The gateway is stored, then the default route replaced.
int manageGateway_set(const MibValue& v) {
    std::uint32_t gw = mib_ip_of(v);
    if (kpx_gateway_save(gw) != 0) return SNMP_ERR_COMMITFAILED;
    kpx_default_route_set(gw);
    return 0;
}

// Communities are never answered (they are secrets); a community that cannot
// be read still answers genErr. The undo keeps the stored one.
template <int Index>
int community_keep(MibValue& v) {
    char buf[129] = {};
    if (__qelSnmpCommunityGet(Index, buf, sizeof buf) != 0) return SNMP_ERR_GENERR;
    v = mib_str(buf);
    return 0;
}
template <int Index>
int community_get(MibValue& v) {
    if (int rc = community_keep<Index>(v)) return rc;
    v = mib_str("");
    return 0;
}
// A zero byte would cut the stored text; the other community's value is
// refused as the editor refuses it.
template <int Index>
int community_check(const MibValue& v) {
    if (v.str.size() > 128) return SNMP_ERR_WRONGLENGTH;
    if (v.str.find('\0') != std::string::npos || !qelSnmpCommunityValid(v.str.c_str()))
        return SNMP_ERR_WRONGVALUE;
    MibValue other;
    if (community_keep<1 - Index>(other) == 0 && other.str == v.str) return SNMP_ERR_COMMITFAILED;
    return 0;
}
template <int Index>
int community_set(const MibValue& v) {
    return __qelSnmpCommunitySet(Index, v.str.c_str()) ? SNMP_ERR_COMMITFAILED : 0;
}

template <int N>
int trapDst_get(MibValue& v) {
    std::uint32_t addr = 0;
    if (__qelSnmpTrapIpGet(N, &addr) != 0) return SNMP_ERR_GENERR;
    v = mib_ip(addr);
    return 0;
}
template <int N>
int trapDst_set(const MibValue& v) {
    return __qelSnmpTrapIpSet(N, mib_ip_of(v)) ? SNMP_ERR_COMMITFAILED : 0;
}

void default_now() { qelCliOltCfgDefault(nullptr, 0, 0); }

// 2 reboot, 3 default and reboot (both after the answer has left), 4 save
// every file, 5 replay the four OLT files; no other value.
int sysOperate_check(const MibValue& v) { return v.num >= 2 && v.num <= 5 ? 0 : SNMP_ERR_WRONGVALUE; }
int sysOperate_set(const MibValue& v) {
    return mib_system_operate(v.num, default_now, 15) ? SNMP_ERR_COMMITFAILED : 0;
}

const MibScalar sysConfig_objects[] = {
    {.sub = 1, .name = "consolePortSpd", .type = ASN_INTEGER, .get = mib_fixed<3>},
    {.sub = 2, .name = "manageIpAddr", .type = ASN_IPADDRESS, .get = address_get<kpx_vlan_ip_get>,
     .check = address_check, .set = manageIpAddr_set},
    {.sub = 3, .name = "manageNetMask", .type = ASN_IPADDRESS, .get = address_get<kpx_vlan_netmask_get>,
     .check = netmask_check, .set = manageNetMask_set},
    {.sub = 4, .name = "manageGateway", .type = ASN_IPADDRESS, .get = address_get<kpx_gateway_get>,
     .check = manageGateway_check, .set = manageGateway_set},
    {.sub = 5, .name = "snmpReadCommunity", .type = ASN_OCTET_STR, .get = community_get<0>,
     .check = community_check<0>, .set = community_set<0>, .keep = community_keep<0>},
    {.sub = 6, .name = "snmpRWCommunity", .type = ASN_OCTET_STR, .get = community_get<1>,
     .check = community_check<1>, .set = community_set<1>, .keep = community_keep<1>},
    {.sub = 8, .name = "trapDstIpAddr1", .type = ASN_IPADDRESS, .get = trapDst_get<0>,
     .check = trapDst_check, .set = trapDst_set<0>},
    {.sub = 9, .name = "trapDstIpAddr2", .type = ASN_IPADDRESS, .get = trapDst_get<1>,
     .check = trapDst_check, .set = trapDst_set<1>},
    {.sub = 10, .name = "trapDstIpAddr3", .type = ASN_IPADDRESS, .get = trapDst_get<2>,
     .check = trapDst_check, .set = trapDst_set<2>},
    {.sub = 11, .name = "trapDstIpAddr4", .type = ASN_IPADDRESS, .get = trapDst_get<3>,
     .check = trapDst_check, .set = trapDst_set<3>},
    {.sub = 12, .name = "sysOperate", .type = ASN_INTEGER, .get = mib_fixed<0>,
     .check = sysOperate_check, .set = sysOperate_set, .operation = true},
    {.sub = 13, .name = "outbandIpAddr", .type = ASN_IPADDRESS, .get = address_get<kpx_ip_get>,
     .check = address_check, .set = outbandIpAddr_set},
    {.sub = 14, .name = "outbandNetMask", .type = ASN_IPADDRESS, .get = address_get<kpx_netmask_get>,
     .check = netmask_check, .set = outbandNetMask_set},
};

} // namespace

const MibScalarGroup sysConfig_module{"sysConfig", sysConfig_oid, sysConfig_objects};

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

// The in-band address with the stored mask, the mask with the stored address; the out-band
// pair the same: the command's checks, the out-band network and the gateway among them.
long inband_ip() { return long(kpx_vlan_ip_get()); }
long outband_ip() { return long(kpx_ip_get()); }
template <RuleResult (*Rule)(long, long), bool Mask, long (*Stored)()>
int address_pair(const MibValue& v) {
    const long value = long(mib_ip_of(v));
    return mib_rule_answer(Mask ? Rule(Stored(), value) : Rule(value, 0));
}

long ip_of(const MibValue& v) { return long(mib_ip_of(v)); }
int manageGateway_check(const MibValue& v) { return mib_rule_answer(qelMgmtGatewayCheck(ip_of(v))); }
int manageGateway_set(const MibValue& v) { return mib_rule_answer(qelMgmtGatewaySet(ip_of(v))); }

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
// A zero byte would cut the stored text (its length is the rule's, checked before).
template <int Index>
int community_check(const MibValue& v) {
    if (v.str.find('\0') != std::string::npos) return SNMP_ERR_WRONGVALUE;
    return mib_rule_answer(qelSnmpCommunityCheck(Index, v.str.c_str()));
}
template <int Index>
int community_set(const MibValue& v) {
    return mib_rule_answer(qelSnmpCommunityRuleSet(Index, v.str.c_str()));
}

template <int N>
int trapDst_get(MibValue& v) {
    std::uint32_t addr = 0;
    if (__qelSnmpTrapIpGet(N, &addr) != 0) return SNMP_ERR_GENERR;
    v = mib_ip(addr);
    return 0;
}
int trapDst_check(const MibValue& v) { return mib_rule_answer(qelSnmpTrapIpCheck(ip_of(v))); }
template <int N>
int trapDst_set(const MibValue& v) {
    return mib_rule_answer(qelSnmpTrapIpRuleSet(N, ip_of(v)));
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
    {.sub = 2, .name = "manageIpAddr", .type = ASN_IPADDRESS, .rule = &kMgmtIpRule,
     .get = address_get<kpx_vlan_ip_get>, .check = address_pair<qelMgmtInbandCheck, false, inband_ip>,
     .set = address_pair<qelMgmtInbandSet, false, inband_ip>},
    {.sub = 3, .name = "manageNetMask", .type = ASN_IPADDRESS, .rule = &kMgmtMaskRule,
     .get = address_get<kpx_vlan_netmask_get>, .check = address_pair<qelMgmtInbandCheck, true, inband_ip>,
     .set = address_pair<qelMgmtInbandSet, true, inband_ip>},
    {.sub = 4, .name = "manageGateway", .type = ASN_IPADDRESS, .rule = &kMgmtGatewayRule,
     .get = address_get<kpx_gateway_get>, .check = manageGateway_check, .set = manageGateway_set},
    {.sub = 5, .name = "snmpReadCommunity", .type = ASN_OCTET_STR, .rule = &kSnmpCommunityRule,
     .get = community_get<0>, .check = community_check<0>, .set = community_set<0>, .keep = community_keep<0>},
    {.sub = 6, .name = "snmpRWCommunity", .type = ASN_OCTET_STR, .rule = &kSnmpCommunityRule,
     .get = community_get<1>, .check = community_check<1>, .set = community_set<1>, .keep = community_keep<1>},
    {.sub = 8, .name = "trapDstIpAddr1", .type = ASN_IPADDRESS, .rule = &kSnmpTrapIpRule, .get = trapDst_get<0>,
     .check = trapDst_check, .set = trapDst_set<0>},
    {.sub = 9, .name = "trapDstIpAddr2", .type = ASN_IPADDRESS, .rule = &kSnmpTrapIpRule, .get = trapDst_get<1>,
     .check = trapDst_check, .set = trapDst_set<1>},
    {.sub = 10, .name = "trapDstIpAddr3", .type = ASN_IPADDRESS, .rule = &kSnmpTrapIpRule, .get = trapDst_get<2>,
     .check = trapDst_check, .set = trapDst_set<2>},
    {.sub = 11, .name = "trapDstIpAddr4", .type = ASN_IPADDRESS, .rule = &kSnmpTrapIpRule, .get = trapDst_get<3>,
     .check = trapDst_check, .set = trapDst_set<3>},
    {.sub = 12, .name = "sysOperate", .type = ASN_INTEGER, .get = mib_fixed<0>,
     .check = sysOperate_check, .set = sysOperate_set, .operation = true},
    {.sub = 13, .name = "outbandIpAddr", .type = ASN_IPADDRESS, .rule = &kMgmtIpRule,
     .get = address_get<kpx_ip_get>, .check = address_pair<qelMgmtOutbandCheck, false, outband_ip>,
     .set = address_pair<qelMgmtOutbandSet, false, outband_ip>},
    {.sub = 14, .name = "outbandNetMask", .type = ASN_IPADDRESS, .rule = &kMgmtMaskRule,
     .get = address_get<kpx_netmask_get>, .check = address_pair<qelMgmtOutbandCheck, true, outband_ip>,
     .set = address_pair<qelMgmtOutbandSet, true, outband_ip>},
};

} // namespace

const MibScalarGroup sysConfig_module{"sysConfig", sysConfig_oid, sysConfig_objects};

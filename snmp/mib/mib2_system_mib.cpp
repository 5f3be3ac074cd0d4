// MIB-II system group and the interface count.
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "system/sysinfo.h"

namespace {

const oid system_oid[] = {1, 3, 6, 1, 2, 1, 1};
const oid interfaces_oid[] = {1, 3, 6, 1, 2, 1, 2};
const oid enterprise_oid[] = {1, 3, 6, 1, 4, 1, 47163};

int sysObjectID_get(MibValue& v) {
    v = mib_oid(enterprise_oid);
    return 0;
}
int uptime_get(MibValue& v) {
    v = mib_int(static_cast<long>(netsnmp_get_agent_uptime()));
    return 0;
}
// The CLI's host name rule: wrongValue for anything else.
int sysName_check(const MibValue& v) {
    return qelSysHostnameValid(v.str.data(), v.str.size()) ? 0 : SNMP_ERR_WRONGVALUE;
}
int sysName_set(const MibValue& v) {
    qelSysHostnameSet(v.str.data(), v.str.size());
    return 0;
}

const MibScalar system_objects[] = {
    {.sub = 1, .name = "sysDescr", .type = ASN_OCTET_STR, .get = mib_text_get<qelSysDescGet, 256>},
    {.sub = 2, .name = "sysObjectID", .type = ASN_OBJECT_ID, .get = sysObjectID_get},
    {.sub = 3, .name = "sysUpTime", .type = ASN_TIMETICKS, .get = uptime_get},
    {.sub = 4, .name = "sysContact", .type = ASN_OCTET_STR, .get = mib_text_get<qelSysContactGet, 256>,
     .check = mib_cfg_text_check, .set = mib_text_set<qelSysContactSet>},
    {.sub = 5, .name = "sysName", .type = ASN_OCTET_STR, .get = mib_text_get<qelSysHostnameGet, 32>,
     .check = sysName_check, .set = sysName_set},
    {.sub = 6, .name = "sysLocation", .type = ASN_OCTET_STR, .get = mib_text_get<qelSysLocationGet, 512>,
     .check = mib_cfg_text_check, .set = mib_text_set<qelSysLocationSet>},
    {.sub = 7, .name = "sysServices", .type = ASN_INTEGER, .get = mib_fixed<2>},
    {.sub = 8, .name = "sysORLastChange", .type = ASN_TIMETICKS, .get = uptime_get},
};

// The eight rows of the interface tables.
const MibScalar interfaces_objects[] = {
    {.sub = 1, .name = "ifNumber", .type = ASN_INTEGER, .get = mib_fixed<8>},
};

} // namespace

const MibScalarGroup system_module{"system", system_oid, system_objects};
const MibScalarGroup ifNumber_module{"ifNumber", interfaces_oid, interfaces_objects};

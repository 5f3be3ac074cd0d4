// MIB-II system group and the interface count.
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "system/sysinfo.h"

namespace {

// The MIB-II system group. The sub-identifiers in system_objects sit directly below it.
const oid system_oid[] = {1, 3, 6, 1, 2, 1, 1};
const oid interfaces_oid[] = {1, 3, 6, 1, 2, 1, 2};
// Returned as sysObjectID. It is also the branch under which private tables such as
// llidConfigTable sit.
const oid enterprise_oid[] = {1, 3, 6, 1, 4, 1, 47163};

int sysObjectID_get(MibValue& v) {
    v = mib_oid(enterprise_oid);
    return 0;
}
// The agent's uptime in hundredths of a second, the same clock that ifLastChange is placed on.
// sysORLastChange also uses this getter, so it always equals sysUpTime.
int uptime_get(MibValue& v) {
    v = mib_int(static_cast<long>(netsnmp_get_agent_uptime()));
    return 0;
}
// sysContact, sysName and sysLocation are the only writable objects. Each is checked and set
// through its rule, and read into a buffer of 256, 32 or 512 bytes respectively.
const MibScalar system_objects[] = {
    {.sub = 1, .name = "sysDescr", .type = ASN_OCTET_STR, .get = mib_text_get<qelSysDescGet, 256>},
    {.sub = 2, .name = "sysObjectID", .type = ASN_OBJECT_ID, .get = sysObjectID_get},
    {.sub = 3, .name = "sysUpTime", .type = ASN_TIMETICKS, .get = uptime_get},
    // The texts of the identity, by their rules (the same as the private group's).
    {.sub = 4, .name = "sysContact", .type = ASN_OCTET_STR, .rule = &kSysContactRule,
     .get = mib_text_get<qelSysContactGet, 256>, .check = mib_rule_text<kSysContactRule, qelSysTextCheck>,
     .set = mib_rule_text<kSysContactRule, qelSysTextSet>},
    {.sub = 5, .name = "sysName", .type = ASN_OCTET_STR, .rule = &kSysHostnameRule,
     .get = mib_text_get<qelSysHostnameGet, 32>, .check = mib_rule_text<kSysHostnameRule, qelSysTextCheck>,
     .set = mib_rule_text<kSysHostnameRule, qelSysTextSet>},
    {.sub = 6, .name = "sysLocation", .type = ASN_OCTET_STR, .rule = &kSysLocationRule,
     .get = mib_text_get<qelSysLocationGet, 512>, .check = mib_rule_text<kSysLocationRule, qelSysTextCheck>,
     .set = mib_rule_text<kSysLocationRule, qelSysTextSet>},
    {.sub = 7, .name = "sysServices", .type = ASN_INTEGER, .get = mib_fixed<2>},
    {.sub = 8, .name = "sysORLastChange", .type = ASN_TIMETICKS, .get = uptime_get},
};

// The eight rows of the interface tables.
const MibScalar interfaces_objects[] = {
    {.sub = 1, .name = "ifNumber", .type = ASN_INTEGER, .get = mib_fixed<8>},
};

} // namespace

const MibScalarGroup system_module{"system", system_oid, system_objects};
// ifNumber sits under the interfaces branch and is fixed at 8, matching the GE and PON rows of
// ifTable and ifXTable.
const MibScalarGroup ifNumber_module{"ifNumber", interfaces_oid, interfaces_objects};

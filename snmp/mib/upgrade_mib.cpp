// The upgrade group: the request a manager writes before upgradeOperation
// starts a run, and the status and progress the run reports.
#include <cstring>

#include "platform/host/tftp.h"
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/upgrade.h"

namespace {

// No object uses sub 5; the table goes from 4 to 6.
const oid upgrade_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 8};

// Exactly 64 bytes passes; 65 is refused with WRONGLENGTH.
int text_check(const MibValue& v) { return v.str.size() > UPGRADE_TEXT_MAX ? SNMP_ERR_WRONGLENGTH : 0; }

// The server is a dotted IPv4 address; the transfers use its four bytes.
int ftpServerIp_get(MibValue& v) {
    v = mib_str(upgradeRequestGet().serverText);
    return 0;
}
int ftpServerIp_check(const MibValue& v) {
    if (int rc = text_check(v)) return rc;
    // The check only validates; the set parses again, and upgradeServerSet drops text it cannot
    // parse.
    return upgradeServerParse(v.str, nullptr) ? 0 : SNMP_ERR_WRONGVALUE;
}
int ftpServerIp_set(const MibValue& v) {
    upgradeServerSet(v.str);
    return 0;
}

int ftpServerUserName_get(MibValue& v) {
    v = mib_str(upgradeRequestGet().user);
    return 0;
}
int ftpServerUserName_set(const MibValue& v) {
    upgradeUserSet(v.str);
    return 0;
}

// The password is never answered; the undo keeps the stored one.
int ftpServerUserPasswd_get(MibValue& v) {
    // A GET always answers the empty string, whatever is stored.
    v = mib_str("");
    return 0;
}
int ftpServerUserPasswd_keep(MibValue& v) {
    // Unlike the get, this reads the stored value.
    v = mib_str(upgradeRequestGet().password);
    return 0;
}
int ftpServerUserPasswd_set(const MibValue& v) {
    upgradePasswordSet(v.str);
    return 0;
}

// A plain remote file name: it becomes one argument of the TFTP client.
int ftpOperFileName_get(MibValue& v) {
    v = mib_str(upgradeRequestGet().file);
    return 0;
}
int ftpOperFileName_check(const MibValue& v) {
    // The length is checked before the file name rules that host_tftp_file_valid applies.
    if (int rc = text_check(v)) return rc;
    return host_tftp_file_valid(v.str) ? 0 : SNMP_ERR_WRONGVALUE;
}
int ftpOperFileName_set(const MibValue& v) {
    upgradeFileSet(v.str);
    return 0;
}

int ftpOperTarget_get(MibValue& v) {
    v = mib_int(upgradeRequestGet().target);
    return 0;
}
int ftpOperTarget_check(const MibValue& v) {
    // Only 3 or 6 can be written, so the start value 1 cannot be written back.
    return v.num == UPGRADE_TARGET_OLT || v.num == UPGRADE_TARGET_ONUS ? 0 : SNMP_ERR_WRONGVALUE;
}
int ftpOperTarget_set(const MibValue& v) {
    upgradeTargetSet(static_cast<std::uint8_t>(v.num));
    return 0;
}

int dwLoadFileCrcCheck_get(MibValue& v) {
    v = mib_int(upgradeRequestGet().crcCheck);
    return 0;
}
int dwLoadFileCrcCheck_check(const MibValue& v) {
    return v.num == UPGRADE_CRC_ON || v.num == UPGRADE_CRC_OFF ? 0 : SNMP_ERR_WRONGVALUE;
}
int dwLoadFileCrcCheck_set(const MibValue& v) {
    upgradeCrcCheckSet(static_cast<std::uint8_t>(v.num));
    return 0;
}

int dwLoadFileCrcValue_get(MibValue& v) {
    v = mib_int(upgradeRequestGet().crcValue, ASN_GAUGE);
    return 0;
}
int dwLoadFileCrcValue_set(const MibValue& v) {
    // There is no check entry; the number is narrowed to its low 32 bits.
    upgradeCrcValueSet(static_cast<std::uint32_t>(v.num));
    return 0;
}

int operDeviceMap_get(MibValue& v) {
    const UpgradeDeviceMap map = upgradeRequestGet().map;
    // Answered as the ten raw bytes, the PON byte already masked when it was set.
    v = mib_str(std::string_view(reinterpret_cast<const char*>(map.data()), map.size()));
    return 0;
}
int operDeviceMap_check(const MibValue& v) {
    return v.str.size() == UPGRADE_MAP_SIZE ? 0 : SNMP_ERR_WRONGLENGTH;
}
// The set repeats the length test, answering WRONGLENGTH again if the stored write is refused.
int operDeviceMap_set(const MibValue& v) { return upgradeDeviceMapSet(v.str) ? 0 : SNMP_ERR_WRONGLENGTH; }

int upgradeStatus_get(MibValue& v) {
    v = mib_int(upgradeStatusGet());
    return 0;
}
int ftpProgress_get(MibValue& v) {
    v = mib_int(upgradeProgressGet());
    return 0;
}

// A start or a reboot cannot be taken back: it runs once every other
// binding of the request was applied.
int upgradeOperation_get(MibValue& v) {
    // Answers the last value written, whether or not it started or rebooted anything.
    v = mib_int(upgradeRequestGet().lastOperation);
    return 0;
}
int upgradeOperation_set(const MibValue& v) {
    // Success is answered even when no run starts; upgradeStatus shows what happened.
    upgradeOperationSet(v.num);
    return 0;
}

// Entries without set are read-only. Only upgradeOperation carries the operation flag.
const MibScalar upgrade_objects[] = {
    {.sub = 1, .name = "ftpServerIp", .type = ASN_OCTET_STR, .get = ftpServerIp_get,
     .check = ftpServerIp_check, .set = ftpServerIp_set},
    {.sub = 2, .name = "ftpServerUserName", .type = ASN_OCTET_STR, .get = ftpServerUserName_get,
     .check = text_check, .set = ftpServerUserName_set},
    {.sub = 3, .name = "ftpServerUserPasswd", .type = ASN_OCTET_STR, .get = ftpServerUserPasswd_get,
     .check = text_check, .set = ftpServerUserPasswd_set, .keep = ftpServerUserPasswd_keep},
    {.sub = 4, .name = "ftpOperFileName", .type = ASN_OCTET_STR, .get = ftpOperFileName_get,
     .check = ftpOperFileName_check, .set = ftpOperFileName_set},
    {.sub = 6, .name = "ftpOperTarget", .type = ASN_INTEGER, .get = ftpOperTarget_get,
     .check = ftpOperTarget_check, .set = ftpOperTarget_set},
    {.sub = 7, .name = "dwLoadFileCrcCheck", .type = ASN_INTEGER, .get = dwLoadFileCrcCheck_get,
     .check = dwLoadFileCrcCheck_check, .set = dwLoadFileCrcCheck_set},
    {.sub = 8, .name = "dwLoadFileCrcValue", .type = ASN_GAUGE, .get = dwLoadFileCrcValue_get,
     .set = dwLoadFileCrcValue_set},
    {.sub = 9, .name = "operDeviceMap", .type = ASN_OCTET_STR, .get = operDeviceMap_get,
     .check = operDeviceMap_check, .set = operDeviceMap_set},
    {.sub = 10, .name = "upgradeStatus", .type = ASN_INTEGER, .get = upgradeStatus_get},
    {.sub = 11, .name = "upgradeOperation", .type = ASN_INTEGER, .get = upgradeOperation_get,
     .set = upgradeOperation_set, .operation = true},
    {.sub = 12, .name = "ftpProgress", .type = ASN_INTEGER, .get = ftpProgress_get},
};

} // namespace

// The exported group binding the table to its name and base OID.
const MibScalarGroup upgrade_module{"upgrade", upgrade_oid, upgrade_objects};

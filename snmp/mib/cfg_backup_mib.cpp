// The groups below the configuration branch: the automatic backup settings,
// a backup to a TFTP server, a restore from one, and the log level.
#include <atomic>
#include <cstdio>

#include "config/cli_cfg.h"
#include "system/settings.h"
#include "platform/host/tftp.h"
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

#define X 1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 2, 15
const oid sysLog_oid[] = {X};
const oid cfgAutoBackup_oid[] = {X, 1};
const oid cfgBackup_oid[] = {X, 2};
const oid cfgRestore_oid[] = {X, 3};
#undef X

constexpr std::size_t kRestoreNameMax = 255;

// Backup and restore types: 1 the OLT set, 2 the ONU set, anything else 3.
int cfgType(long v) { return v == 1 || v == 2 ? int(v) : 3; }

std::string dotted(std::uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return text;
}

// The manual requests; the transfers read them on their own threads.
std::atomic<int> g_backupType{1};
std::atomic<std::uint32_t> g_backupServer{0};
std::atomic<int> g_restoreType{1};
std::atomic<std::uint32_t> g_restoreServer{0};

// ---- sysLog: the log file's level; it cannot be set.
int sysLogLevel_get(MibValue& v) {
    v = mib_int(sysLogL[SYSLOG_FILE]);
    return 0;
}
int sysLogLevel_set(const MibValue&) { return SNMP_ERR_COMMITFAILED; }

// ---- cfgAutoBackup: stored in sysCfg for the housekeeping thread, each value by its rule (the
// enable 0 or 1, the type 1 to 3, the days 1 to 365, the server not 0.0.0.0).
int sysAutoBackupEnable_get(MibValue& v) {
    v = mib_int(qelAutoBakAdminGet());
    return 0;
}
int sysAutoBackupType_get(MibValue& v) {
    v = mib_int(qelAutoBakTypeGet());
    return 0;
}
int sysAutoBackupInterval_get(MibValue& v) {
    v = mib_int(qelAutoBakIntervalGet());
    return 0;
}
int sysAutoBackupServer_get(MibValue& v) {
    v = mib_ip(qelAutoBakServerGet());
    return 0;
}
int sysAutoBackupServer_set(const MibValue& v) { return mib_rule_answer(qelAutoBakServerSet(long(mib_ip_of(v)))); }

// ---- cfgBackup: writing the server runs the backup once every other
// binding was applied, so a request that also sets the type uses it. The
// transfers run detached: the agent answers others meanwhile.
int sysCfgBackupType_get(MibValue& v) {
    v = mib_int(g_backupType);
    return 0;
}
int sysCfgBackupType_set(const MibValue& v) {
    g_backupType = cfgType(v.num);
    return 0;
}
int sysCfgBackupServer_get(MibValue& v) {
    v = mib_ip(g_backupServer);
    return 0;
}
// A failed transfer fails the request; the server is kept when it succeeded.
int sysCfgBackupServer_set(const MibValue& v) {
    const std::uint32_t server = mib_ip_of(v);
    if (qelSysBackupCfg(g_backupType, dotted(server).c_str()) != 0) return SNMP_ERR_COMMITFAILED;
    g_backupServer = server;
    return 0;
}

// ---- cfgRestore: writing the file name fetches the archive and puts its
// files into /mnt.
int sysCfgRestoreType_get(MibValue& v) {
    v = mib_int(g_restoreType);
    return 0;
}
int sysCfgRestoreType_set(const MibValue& v) {
    g_restoreType = cfgType(v.num);
    return 0;
}
int sysCfgRestoreServer_get(MibValue& v) {
    v = mib_ip(g_restoreServer);
    return 0;
}
int sysCfgRestoreServer_set(const MibValue& v) {
    g_restoreServer = mib_ip_of(v);
    return 0;
}
// The name is not kept: it reads as an empty text.
int sysCfgRestoreFilename_get(MibValue& v) {
    v = mib_str("");
    return 0;
}
int sysCfgRestoreFilename_check(const MibValue& v) {
    if (v.str.size() > kRestoreNameMax) return SNMP_ERR_WRONGLENGTH;
    return host_tftp_file_valid(v.str) ? 0 : SNMP_ERR_WRONGVALUE;
}
int sysCfgRestoreFilename_set(const MibValue& v) {
    return qelSysDownloadCfg(g_restoreType, dotted(g_restoreServer).c_str(), v.str.c_str()) != 0
               ? SNMP_ERR_COMMITFAILED
               : 0;
}

const MibScalar sysLog_objects[] = {
    {.sub = 1, .name = "sysLogLevel", .type = ASN_INTEGER, .get = sysLogLevel_get, .set = sysLogLevel_set},
};
const MibScalar cfgAutoBackup_objects[] = {
    {.sub = 1, .name = "sysAutoBackupEnable", .type = ASN_INTEGER, .rule = &kAutoBakAdminRule,
     .get = sysAutoBackupEnable_get, .set = mib_rule_set<qelAutoBakAdminSet>},
    {.sub = 2, .name = "sysAutoBackupType", .type = ASN_INTEGER, .rule = &kAutoBakTypeRule,
     .get = sysAutoBackupType_get, .set = mib_rule_set<qelAutoBakTypeSet>},
    {.sub = 3, .name = "sysAutoBackupInterval", .type = ASN_INTEGER, .rule = &kAutoBakIntervalRule,
     .get = sysAutoBackupInterval_get, .set = mib_rule_set<qelAutoBakIntervalSet>},
    {.sub = 4, .name = "sysAutoBackupServer", .type = ASN_IPADDRESS, .rule = &kAutoBakServerRule,
     .get = sysAutoBackupServer_get, .set = sysAutoBackupServer_set},
};
const MibScalar cfgBackup_objects[] = {
    {.sub = 1, .name = "sysCfgBackupType", .type = ASN_INTEGER, .get = sysCfgBackupType_get,
     .set = sysCfgBackupType_set},
    {.sub = 2, .name = "sysCfgBackupServer", .type = ASN_IPADDRESS, .get = sysCfgBackupServer_get,
     .set = sysCfgBackupServer_set, .operation = true, .detached = true},
};
const MibScalar cfgRestore_objects[] = {
    {.sub = 1, .name = "sysCfgRestoreType", .type = ASN_INTEGER, .get = sysCfgRestoreType_get,
     .set = sysCfgRestoreType_set},
    {.sub = 2, .name = "sysCfgRestoreServer", .type = ASN_IPADDRESS, .get = sysCfgRestoreServer_get,
     .set = sysCfgRestoreServer_set},
    {.sub = 3, .name = "sysCfgRestoreFilename", .type = ASN_OCTET_STR, .get = sysCfgRestoreFilename_get,
     .check = sysCfgRestoreFilename_check, .set = sysCfgRestoreFilename_set, .operation = true, .detached = true},
};

} // namespace

const MibScalarGroup cfgAutoBackup_module{"cfgAutoBackup", cfgAutoBackup_oid, cfgAutoBackup_objects};
const MibScalarGroup cfgBackup_module{"cfgBackup", cfgBackup_oid, cfgBackup_objects};
const MibScalarGroup cfgRestore_module{"cfgRestore", cfgRestore_oid, cfgRestore_objects};
const MibScalarGroup sysLog_module{"sysLog", sysLog_oid, sysLog_objects};

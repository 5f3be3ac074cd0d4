// The unit's description: the chassis, system information and main card
// groups.
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/cli_cfg.h"
#include "system/cpu_load.h"
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/operate.h"
#include "switch/port.h"
#include "system/board.h"
#include "system/sysinfo.h"

namespace {

// Base OIDs of the three scalar groups; each object's sub number from the tables below is appended
// to them. mainCard sits one arc deeper than the other two.
const oid sysBaseInfo_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 1};
const oid chassisInfo_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 3};
const oid mainCard_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 5, 1};

// Used both as the buffer size in sw_revision and as the padded length in chassisRevision_get, so
// changing it changes both the cut-off and the answered length.
constexpr std::size_t kRevisionField = 80;

// The software revision: the version and the build date, "%s(%s)", at most
// 79 characters.
std::string sw_revision() {
    // The snprintf below truncates anything longer than 79 characters and always leaves a
    // terminating zero, so the returned string never exceeds 79 characters.
    char buf[kRevisionField] = {};
    std::snprintf(buf, sizeof buf, "%s(%s)", qelSysVersionGet(), qelSysBuildDate());
    return buf;
}

SysInfoRecord sys_info() {
    // Value-initialised, so any field that qelSysInfoGet leaves unwritten reads as zero rather
    // than stack garbage; each caller gets a fresh copy per GET.
    SysInfoRecord rec{};
    qelSysInfoGet(&rec);
    return rec;
}

// Calls sysinfo(2) once and hands the struct to pick; on failure the answer is GENERR and v is
// left untouched.
int with_sysinfo(MibValue& v, long (*pick)(const struct sysinfo&)) {
    struct sysinfo si{};
    if (::sysinfo(&si) != 0) return SNMP_ERR_GENERR;
    v = mib_int(pick(si));
    return 0;
}

// ---- sysBaseInfo ----

template <int (*Get)()>
int int_get(MibValue& v) {
    // Adapts a plain int getter to the table's get signature; such a getter has no way to report
    // failure, so the result is always 0.
    v = mib_int(Get());
    return 0;
}
int sysCpuUtilization_get(MibValue& v) {
    CpuLoadInfo load{};
    // A nonzero return from cpu_load_get becomes GENERR; otherwise only the mean field is
    // answered.
    if (cpu_load_get(&load) != 0) return SNMP_ERR_GENERR;
    v = mib_int(load.mean);
    return 0;
}
int sysMTU_get(MibValue& v) {
    v = mib_int(sysCfg.mtu);
    return 0;
}
// Converts a count of mem_unit-sized blocks to whole MiB, truncating; e.g. 262144 blocks of 4096
// bytes give 1073741824 >> 20 = 1024.
unsigned long mib_of(unsigned long amount, unsigned unit) { return (amount * unit) >> 20; }
int sysMemUtilization_get(MibValue& v) {
    return with_sysinfo(v, [](const struct sysinfo& si) {
        unsigned long total = mib_of(si.totalram, si.mem_unit), free = mib_of(si.freeram, si.mem_unit);
        // Both figures are in MiB. E.g. total 512, free 128 gives 100 - 12800/512 = 75. The
        // truncating division rounds the free share down, so the used share rounds up. A zero
        // total answers 0 instead of dividing by zero.
        return total ? static_cast<long>(100 - free * 100 / total) : 0L;
    });
}
int sysMemory_get(MibValue& v) {
    return with_sysinfo(v, [](const struct sysinfo& si) { return static_cast<long>(mib_of(si.totalram, si.mem_unit)); });
}
int sysMacAddress_get(MibValue& v) {
    std::uint8_t mac[6] = {};
    qelSysMacGet(mac);
    // Answered as six raw bytes, not as printable text.
    v = mib_str(std::string_view(reinterpret_cast<const char*>(mac), sizeof mac));
    return 0;
}

// One entry per scalar. Each text object pairs its rule with the same rule in check and set, and
// gets into a buffer of the listed size. sysMTU has a setter but no check entry. Entries without
// set are read-only.
const MibScalar sysBaseInfo_objects[] = {
    {.sub = 1, .name = "sysModel", .type = ASN_INTEGER, .get = mib_fixed<0x01070000>},
    {.sub = 2, .name = "sysDesc", .type = ASN_OCTET_STR, .rule = &kSysDescRule,
     .get = mib_text_get<qelSysDescGet, 256>, .check = mib_rule_text<kSysDescRule, qelSysTextCheck>,
     .set = mib_rule_text<kSysDescRule, qelSysTextSet>},
    {.sub = 3, .name = "sysLocation", .type = ASN_OCTET_STR, .rule = &kSysLocationRule,
     .get = mib_text_get<qelSysLocationGet, 512>, .check = mib_rule_text<kSysLocationRule, qelSysTextCheck>,
     .set = mib_rule_text<kSysLocationRule, qelSysTextSet>},
    {.sub = 4, .name = "sysContact", .type = ASN_OCTET_STR, .rule = &kSysContactRule,
     .get = mib_text_get<qelSysContactGet, 256>, .check = mib_rule_text<kSysContactRule, qelSysTextCheck>,
     .set = mib_rule_text<kSysContactRule, qelSysTextSet>},
    {.sub = 5, .name = "sysMajAlarmLed", .type = ASN_INTEGER, .get = int_get<qelSysMajAlarmGet>},
    {.sub = 6, .name = "sysCriAlarmLed", .type = ASN_INTEGER, .get = int_get<qelSysCriAlarmGet>},
    {.sub = 7, .name = "sysAlarmDesc", .type = ASN_OCTET_STR, .get = mib_text_get<qelSysAlarmDescGet, 128>},
    {.sub = 8, .name = "sysCpuUtilization", .type = ASN_INTEGER, .get = sysCpuUtilization_get},
    {.sub = 9, .name = "sysMTU", .type = ASN_INTEGER, .rule = &kSysMtuRule, .get = sysMTU_get,
     .set = mib_rule_set<qelSysMtuSet>},
    {.sub = 10, .name = "sysMemUtilization", .type = ASN_INTEGER, .get = sysMemUtilization_get},
    {.sub = 11, .name = "sysMemory", .type = ASN_INTEGER, .get = sysMemory_get},
    {.sub = 12, .name = "sysMacAddress", .type = ASN_OCTET_STR, .get = sysMacAddress_get},
    {.sub = 13, .name = "sysDevType", .type = ASN_INTEGER, .get = mib_fixed<1>},
};

// ---- chassisInfo ----

int chassisType_get(MibValue& v) {
    // Answers whatever qelSysChassicGet returns, widened to long with no range check.
    v = mib_int(static_cast<long>(qelSysChassicGet()));
    return 0;
}
// The whole serial-number field, zero bytes included.
int chassisFactorySerial_get(MibValue& v) {
    SysInfoRecord rec = sys_info();
    v = mib_str(std::string_view(rec.serial, sizeof rec.serial));
    return 0;
}
// The revision text zero-padded to its 80-byte field.
int chassisRevision_get(MibValue& v) {
    std::string text = sw_revision();
    // Pads shorter text with zero bytes, so the answer is always exactly 80 bytes; sw_revision
    // never returns more than 79.
    text.resize(kRevisionField, '\0');
    v = mib_str(text);
    return 0;
}
// Bit 0: fan 1 runs, bit 1: fan 2 runs.
int fanStatusBit_get(MibValue& v) {
    // A status of 0 counts as running. E.g. fan 1 at 0 and fan 2 nonzero answers 1; both at 0
    // answers 3.
    v = mib_int((qelFanStatus(1) == 0 ? 1 : 0) | (qelFanStatus(2) == 0 ? 2 : 0));
    return 0;
}

const MibScalar chassisInfo_objects[] = {
    {.sub = 1, .name = "chassisType", .type = ASN_INTEGER, .get = chassisType_get},
    {.sub = 2, .name = "chassisFactorySerial", .type = ASN_OCTET_STR, .get = chassisFactorySerial_get},
    {.sub = 3, .name = "chassisRevision", .type = ASN_OCTET_STR, .get = chassisRevision_get},
    {.sub = 4, .name = "chassisTemperature", .type = ASN_GAUGE, .get = mib_fixed<38>},
    {.sub = 5, .name = "powerStatusBit", .type = ASN_GAUGE, .get = mib_fixed<1>},
    {.sub = 6, .name = "fanStatusBit", .type = ASN_GAUGE, .get = fanStatusBit_get},
};

// ---- mainCard ----

int mainCardType_get(MibValue& v) {
    // Taken from qelSysModelGet, whereas sysModel in the base group answers a fixed constant.
    v = mib_int(static_cast<long>(qelSysModelGet()));
    return 0;
}
// The serial-number field cut to 20 bytes.
int mainCardFactorySerial_get(MibValue& v) {
    SysInfoRecord rec = sys_info();
    v = mib_str(std::string_view(rec.serial, 20));
    return 0;
}
int mainCardHWRevision_get(MibValue& v) {
    SysInfoRecord rec = sys_info();
    // strnlen stops at the first zero byte or at the field's end, so a field without a terminator
    // is answered in full and never read past.
    v = mib_str(std::string_view(rec.hwVersion, strnlen(rec.hwVersion, sizeof rec.hwVersion)));
    return 0;
}
int mainCardSWVersion_get(MibValue& v) {
    // Unlike chassisRevision, this answer is not padded and carries only the characters
    // sw_revision produced.
    v = mib_str(sw_revision());
    return 0;
}
int mainCardRunningTime_get(MibValue& v) {
    // sysinfo reports seconds and TimeTicks count hundredths, so 3600 s of uptime answers 360000.
    return with_sysinfo(v, [](const struct sysinfo& si) { return si.uptime * 100; });
}

// Handed to mib_defaults_later, which calls it later. It uses the same bitmap 3 that cases 4 and 5
// save and restore.
void default_now() { qelAllCfgDefaultBmp(3); }

// 2 reboot, 3 default sw.cfg and auth.cfg and reboot (both after the answer
// has left), 4 save them, 5 replay them.
int mainCardOperate_set(const MibValue& v) {
    // Any value outside 2 to 5, including 0 and 1, is refused with COMMITFAILED. For cases 3 to 5,
    // a nonzero helper result is the failure.
    switch (v.num) {
    case 2:
        mib_reboot_later();
        return 0;
    case 3:
        return mib_defaults_later(default_now) ? SNMP_ERR_COMMITFAILED : 0;
    case 4:
        return qelAllCfgSaveBmp(3) ? SNMP_ERR_GENERR : 0;
    case 5:
        return qelAllCfgRestoreBmp(3, 0) ? SNMP_ERR_GENERR : 0;
    default:
        return SNMP_ERR_COMMITFAILED;
    }
}

const MibScalar mainCard_objects[] = {
    {.sub = 1, .name = "mainCardType", .type = ASN_INTEGER, .get = mainCardType_get},
    {.sub = 2, .name = "mainCardFactorySerial", .type = ASN_OCTET_STR, .get = mainCardFactorySerial_get},
    {.sub = 3, .name = "mainCardHWRevision", .type = ASN_OCTET_STR, .get = mainCardHWRevision_get},
    {.sub = 4, .name = "mainCardSWVersion", .type = ASN_OCTET_STR, .get = mainCardSWVersion_get},
    {.sub = 5, .name = "mainCardRunningStatus", .type = ASN_INTEGER, .get = mib_fixed<4>},
    {.sub = 6, .name = "mainCardRunningTime", .type = ASN_TIMETICKS, .get = mainCardRunningTime_get},
    {.sub = 7, .name = "mainCardOperate", .type = ASN_INTEGER, .get = mib_fixed<0>, .set = mainCardOperate_set,
     .operation = true},
};

} // namespace

// The exported groups bind each table to its name and base OID; everything above is reachable only
// through them.
const MibScalarGroup sysBaseInfo_module{"sysBaseInfo", sysBaseInfo_oid, sysBaseInfo_objects};
const MibScalarGroup chassisInfo_module{"chassisInfo", chassisInfo_oid, chassisInfo_objects};
const MibScalarGroup mainCard_module{"mainCard", mainCard_oid, mainCard_objects};

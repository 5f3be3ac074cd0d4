// The ONU alarm settings' lines in the per-link file: the device, PON
// interface, UNI and POTS alarms set.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "config/onu_save.h"
#include "onu/core/alarm.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"

namespace {

// The counts come from the name tables themselves, so each loop below walks exactly the names that
// exist.
constexpr int kDeviceTypes = int(std::size(kOnuAlarmDeviceNames));
constexpr int kPonIfTypes = int(std::size(kOnuAlarmPonIfNames));
constexpr int kUniTypes = int(std::size(kOnuAlarmUniNames));

// Writes nothing for an admin of 0, a setting never made. When both thresholds are 0 only the
// state is written. Otherwise `unsignedThresholds` picks the format: the device and PON interface
// callers print the thresholds as signed 32-bit values, and the UNI and POTS callers print them
// unsigned.
void alarm_line(OnuCfgFile& f, const char* head, const char* name, const OnuAlarmCfg& a,
                bool unsignedThresholds) {
    if (a.admin == 0) return;
    const char* state = a.admin == ONU_ALARM_ON ? "enable" : "disable";
    if (a.raise == 0 && a.clear == 0) return f.line("%s %s %s", head, name, state);
    if (unsignedThresholds) return f.line("%s %s %s %u %u", head, name, state, a.raise, a.clear);
    f.line("%s %s %s %d %d", head, name, state, std::int32_t(a.raise), std::int32_t(a.clear));
}

}  // namespace

// The cache keeps every alarm in one array: device types from 0, PON interface types from
// ONU_ALARM_PON_AT, then one run of ONU_ALARM_INDEX_NUM entries per UNI from ONU_ALARM_UNI_AT,
// then POTS from ONU_ALARM_POTS_AT. For example, UNI 2's type 3 is at ONU_ALARM_UNI_AT +
// ONU_ALARM_INDEX_NUM + 3.
void qelOnuCfgSaveAlarms(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const OnuAlarmCfg* a = c.cache->alarm;
    for (int t = 0; t < kDeviceTypes; ++t)
        alarm_line(f, "ctc alarm device", kOnuAlarmDeviceNames[t], a[t], false);
    for (int t = 0; t < kPonIfTypes; ++t)
        alarm_line(f, "ctc alarm pon-if", kOnuAlarmPonIfNames[t], a[ONU_ALARM_PON_AT + t], false);
    const auto s = std::uint8_t(c.slot), p = std::uint8_t(c.pon), o = std::uint8_t(c.onu);
    const int unis = qelOnuUniNum(s, p, o);
    char head[32];
    // The ONU's reported UNI count is capped at ONU_UNI_MAX, so no index reaches past the UNI
    // entries of the array.
    for (int u = 0; u < unis && u < ONU_UNI_MAX; ++u) {
        std::snprintf(head, sizeof head, "ctc alarm port uni %d", u + 1);
        for (int t = 0; t < kUniTypes; ++t) {
            const OnuAlarmCfg& e = a[ONU_ALARM_UNI_AT + u * ONU_ALARM_INDEX_NUM + t];
            // Link-up itself enables every UNI's loopback alarm.
            if (t == ONU_ALARM_INDEX_LOOPBACK && e.admin == ONU_ALARM_ON && e.raise == 0 &&
                e.clear == 0)
                continue;
            alarm_line(f, head, kOnuAlarmUniNames[t], e, true);
        }
    }
    const int pots = qelOnuPotsNum(s, p, o);
    // The POTS count is capped at ONU_ALARM_POTS_NUM in the same way.
    for (int k = 0; k < pots && k < ONU_ALARM_POTS_NUM; ++k) {
        std::snprintf(head, sizeof head, "ctc alarm port pots %d", k + 1);
        alarm_line(f, head, kOnuAlarmPotsName, a[ONU_ALARM_POTS_AT + k], true);
    }
}

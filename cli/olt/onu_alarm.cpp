// The ONU mode's alarm settings (device, PON interface, UNI and POTS alarms:
// state and thresholds), their report from the ONU's cache, and the OLT
// mode's two laser checks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "chip/olt_ops.h"
#include "cli/engine/cli_engine.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_port.h"
#include "onu/core/alarm.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/feature/onu_rules.h"

namespace {

// The type counts come from the name tables' sizes, so each report prints one row per name.
constexpr int kDeviceTypes = int(std::size(kOnuAlarmDeviceNames));
constexpr int kPonIfTypes = int(std::size(kOnuAlarmPonIfNames));
constexpr int kUniTypes = int(std::size(kOnuAlarmUniNames));
// Bits of given: 1 when a raise threshold was typed, 2 when a clear threshold was.
constexpr int kRaiseGiven = 1, kClearGiven = 2;

// One object's state and threshold operations, bound to the port.
struct AlarmOps {
    // state takes the alarm type and new admin value; threshold takes the raise and clear values.
    // Each table below binds these to one family of calls so alarm_set serves all three.
    std::uint8_t (*state)(const CliOnuAt&, std::uint8_t port, std::uint8_t type, std::uint8_t v);
    std::uint8_t (*threshold)(const CliOnuAt&, std::uint8_t port, std::uint8_t type,
                              std::uint32_t raise, std::uint32_t clear);
};
// Device alarms have no port, so these calls drop the port argument.
constexpr AlarmOps kDeviceOps{
    [](const CliOnuAt& o, std::uint8_t, std::uint8_t t, std::uint8_t v) {
        return qelOnuAlarmTypeAdminSet(0, o.pon, o.onu, t, v);
    },
    [](const CliOnuAt& o, std::uint8_t, std::uint8_t t, std::uint32_t r, std::uint32_t c) {
        return qelOnuAlarmThresholdSet(0, o.pon, o.onu, t, r, c);
    }};
constexpr AlarmOps kPortOps{
    [](const CliOnuAt& o, std::uint8_t p, std::uint8_t t, std::uint8_t v) {
        return qelOnuPortAlarmTypeAdminSet(0, o.pon, o.onu, p, t, v);
    },
    [](const CliOnuAt& o, std::uint8_t p, std::uint8_t t, std::uint32_t r, std::uint32_t c) {
        return qelOnuPortAlarmThresholdSet(0, o.pon, o.onu, p, t, r, c);
    }};
constexpr AlarmOps kPotsOps{
    [](const CliOnuAt& o, std::uint8_t p, std::uint8_t t, std::uint8_t v) {
        return qelOnuPotsAlarmTypeAdminSet(0, o.pon, o.onu, p, t, v);
    },
    [](const CliOnuAt& o, std::uint8_t p, std::uint8_t t, std::uint32_t r, std::uint32_t c) {
        return qelOnuPotsAlarmThresholdSet(0, o.pon, o.onu, p, t, r, c);
    }};

// The setters' one pattern: the state, then the thresholds when both were
// given. Success prints nothing; a refused threshold prints nothing either.
// The thresholds are signed for the device and the PON interface, unsigned for the ports.
int alarm_set(CliSession* session, const AlarmOps& ops, int port, int type, int state,
              std::uint32_t raise, std::uint32_t clear, int given, bool unsignedThresholds) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, o);
    // Raise without clear is refused. Clear without raise passes here but is then ignored, since
    // thresholds are set only when the raise bit is present.
    if ((given & kRaiseGiven) && !(given & kClearGiven)) {
        CLI_EXT_WriteStrLine(session, "Error: Missing parameter");
        return CLI_ERR_SILENT;
    }
    // value reads the same 32 bits two ways: 0xFFFFFFFF is -1 when signed and 4294967295 when
    // unsigned.
    auto value = [&](std::uint32_t v) { return unsignedThresholds ? long(v) : long(std::int32_t(v)); };
    if (given & kRaiseGiven) {
        // The pair is checked before the state is written, so a rejected pair changes nothing on
        // the ONU.
        const RuleResult r = qelOnuAlarmThresholdCheck(unsignedThresholds, value(raise), value(clear));
        if (!r.taken()) return qelCliOnuRuleSay(session, r);
    }
    // The state is always written first; if that fails, the thresholds are not tried.
    const std::uint8_t rc = ops.state(o, std::uint8_t(port), std::uint8_t(type),
                                      std::uint8_t(state));
    if (rc != ONU_RSP_OK) return qelCliOnuRspPrint(session, rc);
    if ((given & kRaiseGiven) &&
        ops.threshold(o, std::uint8_t(port), std::uint8_t(type), raise, clear) != ONU_RSP_OK)
        return CLI_ERR_SILENT;
    return 0;
}

// Only ONU_ALARM_ON reads as enable; any other admin value prints disable.
const char* state_text(const OnuAlarmCfg& a) { return a.admin == ONU_ALARM_ON ? "enable" : "disable"; }

// Prints n rows from consecutive cache entries starting at first, pairing entry t with names[t].
// Raise and clear print as signed 32-bit values whatever the object.
void rows(CliSession* s, const OnuAlarmCfg* first, const char* const* names, int n) {
    for (int t = 0; t < n; ++t)
        qelCliPrintLine(s, "  %-18s  %-7s    %-9d    %d", names[t], state_text(first[t]),
                        std::int32_t(first[t].raise), std::int32_t(first[t].clear));
}

// The laser checks' chip position of the OLT mode's PON.
struct ChipPort {
    int slot, pon;
    std::uint16_t dev, port;
};
// Uses the same device and port mapping as the OLT attribute report: slot 2, PON 3 gives dev
// (2-1)*2 + 2/4 = 2 and port 2&3 = 2.
bool chip_port(CliSession* session, ChipPort* c) {
    const CliPos p = qelCliPosGet(session);
    if (!qelCliPonPosValid(p.slot, p.pon)) return false;
    *c = {p.slot, p.pon, std::uint16_t((p.slot - 1) * 2 + (p.pon - 1) / 4),
          std::uint16_t((p.pon - 1) & 3)};
    return true;
}

// 100000 microseconds, or 0.1 s, between switching a check on and off.
constexpr int kLaserWaitUs = 100000;

// The laser-always-on check's parameter block, as the chip takes it.
constexpr std::uint8_t kLaoParams[12] = {0, 0, 0, 0, 7, 4, 16, 16, 48, 0, 0, 0};
constexpr std::size_t kLolEntry = 8;  // an LLID and six zero bytes

// One alarm's saved line (the port words before the type, if any).
}  // namespace

int qelCliOnuAlarmDeviceSet(CliSession* session, int type, int state, std::uint32_t raise,
                            std::uint32_t clear, int given) {
    return alarm_set(session, kDeviceOps, 0, type, state, raise, clear, given, false);
}

int qelCliOnuAlarmPortSet(CliSession* session, int port, int type, int state, std::uint32_t raise,
                          std::uint32_t clear, int given) {
    // The PON interface has its own port code and signed thresholds. UNI ports are typed from 1
    // and passed 0-based with unsigned thresholds, so port 3 goes as 2.
    const int p = port == kOnuAlarmPonIfPort ? int(ONU_PORT_PON_IF) : port - 1;
    return alarm_set(session, kPortOps, p, type, state, raise, clear, given, port != kOnuAlarmPonIfPort);
}

int qelCliOnuAlarmPotsSet(CliSession* session, int pots, int type, int state, std::uint32_t raise,
                          std::uint32_t clear, int given) {
    // POTS numbers are typed from 1 and passed 0-based, with unsigned thresholds.
    return alarm_set(session, kPotsOps, pots - 1, type, state, raise, clear, given, true);
}

void qelCliOnuAlarmConfigShow(CliSession* session, const char* ponText, int onu, int object) {
    const int pon = qelCliPonText(ponText) - 1;
    // qelCliPonText gives a 1-based PON, so any result below 1 fails here, as do a PON or ONU
    // beyond the table sizes.
    if (pon < 0 || pon >= ONU_PON_NUM || onu < 1 || onu > ONU_PER_PON) {
        CLI_EXT_WriteStrLine(session, "Bad value.");
        return;
    }
    const auto p = std::uint8_t(pon), o = std::uint8_t(onu - 1);
    if (!qelOnuStateGet(0, p, o)) {
        CLI_EXT_WriteStrLine(session, "Current ONU is not online.");
        return;
    }
    // Reads the ONU's cached configuration rather than asking the ONU; with no cache nothing is
    // printed.
    const OnuCfgCache* c = onuCfg[p][o].cache;
    if (!c) return;
    switch (object) {
    case 0:
        qelCliPrintLine(session,
                        "  Alarm(device)          State   Threshold    ClearingAlarmThreshold");
        rows(session, c->alarm, kOnuAlarmDeviceNames, kDeviceTypes);
        break;
    case 1:
        qelCliPrintLine(session,
                        "  Alarm(pon-if)          State   Threshold    ClearingAlarmThreshold");
        // The PON interface alarms lie in the same cache array, starting at ONU_ALARM_PON_AT.
        rows(session, c->alarm + ONU_ALARM_PON_AT, kOnuAlarmPonIfNames, kPonIfTypes);
        break;
    case 2: {
        qelCliPrintLine(
            session, "  Port     Alarm(port)          State   Threshold    ClearingAlarmThreshold");
        const int unis = qelOnuUniNum(0, p, o);
        // UNI blocks are ONU_ALARM_INDEX_NUM entries apart, starting at ONU_ALARM_UNI_AT. The
        // ONU's UNI count is capped at ONU_UNI_MAX.
        for (int u = 0; u < unis && u < ONU_UNI_MAX; ++u) {
            const OnuAlarmCfg* a = c->alarm + ONU_ALARM_UNI_AT + u * ONU_ALARM_INDEX_NUM;
            for (int t = 0; t < kUniTypes; ++t)
                qelCliPrintLine(session, "  uni-%d    %-18s  %-7s    %-9d    %d", u + 1,
                                kOnuAlarmUniNames[t], state_text(a[t]), std::int32_t(a[t].raise),
                                std::int32_t(a[t].clear));
        }
        const int pots = qelOnuPotsNum(0, p, o);
        // POTS entries are consecutive from ONU_ALARM_POTS_AT, one type each, with the count
        // capped at ONU_ALARM_POTS_NUM.
        for (int k = 0; k < pots && k < ONU_ALARM_POTS_NUM; ++k) {
            const OnuAlarmCfg& a = c->alarm[ONU_ALARM_POTS_AT + k];
            qelCliPrintLine(session, "\tpots-%d\t  %-18s  %-7s    %-9d\t %d", k + 1,
                            kOnuAlarmPotsName, state_text(a), std::int32_t(a.raise),
                            std::int32_t(a.clear));
        }
        break;
    }
    default:  // the statistics alarms are not kept
        break;
    }
}

// Switches the check on, waits 0.1 s, then switches it off. A failed start prints an error, but
// the stop is still sent, and its result is what the command returns.
int qelCliOnuLaoDetect(CliSession* session) {
    ChipPort c{};
    if (!chip_port(session, &c)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    const std::int32_t rc = olt_om_lao_mode_set(c.dev, c.port, 1, kLaoParams);
    if (rc != 0) {
        qelCliPrintLine(session, "Error: Set slot %d olt %d lao detecting failed. ret: %d \r\n",
                        c.slot, c.pon, int(rc));
    }
    usleep(kLaserWaitUs);
    return olt_om_lao_mode_set(c.dev, c.port, 0, kLaoParams);
}

int qelCliOnuLolDetect(CliSession* session, int llid1, int llid2, int llid3, int given) {
    ChipPort c{};
    if (!chip_port(session, &c)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    // Room for three entries of kLolEntry bytes each. Only an entry's first two bytes are written;
    // the rest stay zero.
    std::uint8_t list[3 * kLolEntry] = {};
    std::uint32_t count = 0;
    // Records go to the chip in host order; the channel converts them.
    auto add = [&](int llid) {
        const auto v = std::uint16_t(llid);
        std::memcpy(list + count * kLolEntry, &v, sizeof v);
        ++count;
    };
    // The first LLID is always sent, and bits 0 and 1 of given add the second and third. So given
    // 2 alone sends llid1 and llid3 as entries 0 and 1 with count 2.
    add(llid1);
    if (given & 1) add(llid2);
    if (given & 2) add(llid3);
    // The request carries the count and the first entry.
    const std::int32_t rc = olt_om_lol_mode_set(c.dev, c.port, 1, count, list);
    if (rc != 0) {
        qelCliPrintLine(session, "Error: Set slot %d olt %d lol detecting failed. ret: %d \r\n",
                        c.slot, c.pon, int(rc));
    }
    usleep(kLaserWaitUs);
    return olt_om_lol_mode_set(c.dev, c.port, 0, count, list);
}

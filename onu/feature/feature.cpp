// The settings with a vendor-extension form: the form picked once per call,
// the value mapped between it and the typed one.
#include "onu/feature/feature.h"

#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/uni_rules.h"

bool qelOnuFeatVendor(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // The vendor form is used when qelOnuTkSupport returns 0.
    return qelOnuTkSupport(slot, pon, onu) == 0;
}

std::uint8_t qelOnuFeatMacLimitSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint16_t limit,
                                   const TkMacLimitSend& vendor) {
    // The rule is applied before the form is picked, so both forms accept the same limits.
    if (!kUniMacLimitRule.takes(limit)) return ONU_RSP_BAD_VALUE;
    if (qelOnuFeatVendor(slot, pon, onu))
        return qelOnuTkPortMacLimitSet(slot, pon, onu, uni, limit, vendor);
    // The CTC form takes the limit through onu_mac_limit_to_ctc.
    return qelOnuUniMacLimitSet(slot, pon, onu, uni, onu_mac_limit_to_ctc(limit));
}

std::uint8_t qelOnuFeatMacLimitGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint16_t* limit,
                                   OnuNoLimitRead noLimit) {
    if (qelOnuFeatVendor(slot, pon, onu)) return qelOnuTkPortMacLimitGet(slot, pon, onu, uni, limit);
    const std::uint8_t rc = qelOnuUniMacLimitGet(slot, pon, onu, uni, limit);
    // The value maps back to the typed one only for OnuNoLimitRead::typed; otherwise the CTC value
    // is returned raw, as is any vendor read.
    if (rc == ONU_RSP_OK && limit && noLimit == OnuNoLimitRead::typed)
        *limit = onu_mac_limit_from_ctc(*limit);
    return rc;
}

std::uint8_t qelOnuFeatBridgeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint8_t uni, std::uint16_t* limit, std::uint32_t* seconds,
                                 OnuNoLimitRead noLimit) {
    // The vendor form reads the age first, the CTC form the limit first; the first failure stops
    // the call, leaves the other output unwritten and returns its code.
    if (qelOnuFeatVendor(slot, pon, onu)) {
        const std::uint8_t rc = qelOnuFeatMacAgeGet(slot, pon, onu, uni, seconds);
        return rc != ONU_RSP_OK ? rc : qelOnuFeatMacLimitGet(slot, pon, onu, uni, limit, noLimit);
    }
    const std::uint8_t rc = qelOnuFeatMacLimitGet(slot, pon, onu, uni, limit, noLimit);
    return rc != ONU_RSP_OK ? rc : qelOnuFeatMacAgeGet(slot, pon, onu, uni, seconds);
}

std::uint8_t qelOnuFeatMacAgeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint8_t uni, std::uint32_t seconds) {
    // The age is checked before the form is picked.
    if (!qelUniMacAgeCheck(slot, pon, onu, long(seconds)).taken()) return ONU_RSP_BAD_VALUE;
    return qelOnuFeatVendor(slot, pon, onu) ? qelOnuTkPortMacAgeSet(slot, pon, onu, uni, seconds)
                                            : qelOnuUniAgingTimeSet(slot, pon, onu, uni, seconds);
}

std::uint8_t qelOnuFeatMacAgeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint8_t uni, std::uint32_t* seconds) {
    if (!qelOnuFeatVendor(slot, pon, onu)) return qelOnuUniAgingTimeGet(slot, pon, onu, uni, seconds);
    std::uint16_t age = 0;
    // The vendor age is 16 bits wide, widened into seconds, and written only on success and when
    // seconds is non-null.
    const std::uint8_t rc = qelOnuTkPortMacAgeGet(slot, pon, onu, uni, &age);
    if (rc == ONU_RSP_OK && seconds) *seconds = age;
    return rc;
}

std::uint8_t qelOnuFeatLoopGuardSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    bool on) {
    constexpr std::uint8_t kStpOn = 2, kStpOff = 0;          // vendor spanning tree
    constexpr std::uint8_t kDetectOn = 2, kDetectOff = 1;    // CTC loop detection
    if (qelOnuFeatVendor(slot, pon, onu))
        return qelOnuTkRstpAdminSet(slot, pon, onu, on ? kStpOn : kStpOff);
    std::uint8_t rc = ONU_RSP_OK;
    // The CTC form sets loop detection on each UNI in turn. A failure does not stop the later
    // UNIs, the last failing code is returned, and zero UNIs gives ONU_RSP_OK.
    const std::uint8_t unis = qelOnuUniNum(slot, pon, onu);
    for (std::uint8_t u = 0; u < unis; ++u)
        if (const std::uint8_t r = qelOnuUniLoopbackSet(slot, pon, onu, u, on ? kDetectOn : kDetectOff);
            r != ONU_RSP_OK)
            rc = r;
    return rc;
}

std::uint8_t qelOnuFeatCatvSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t on) {
    return qelOnuFeatVendor(slot, pon, onu) ? qelOnuTkGpioValueSet(slot, pon, onu, TK_GPIO_CATV, on)
                                            : qelOnuCatvAdminSet(slot, pon, onu, on);
}

std::uint8_t qelOnuFeatCatvGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               OnuCatvState* out) {
    if (!out) return ONU_RSP_BAD_VALUE;
    *out = {};
    if (qelOnuFeatVendor(slot, pon, onu))
        return qelOnuTkGpioValueGet(slot, pon, onu, TK_GPIO_CATV, &out->state);
    const std::uint8_t rc = qelOnuCatvAdminGet(slot, pon, onu, &out->state, &out->level);
    out->leveled = rc == ONU_RSP_OK;
    return rc;
}

std::uint8_t qelOnuFeatIsolateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t isolation) {
    return qelOnuFeatVendor(slot, pon, onu) ? qelOnuTkUniIsolateAdminSet(slot, pon, onu, isolation)
                                            : qelOnuUniIsolateAdminSet(slot, pon, onu, isolation);
}

std::uint8_t qelOnuFeatIsolateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t* isolation) {
    return qelOnuFeatVendor(slot, pon, onu) ? qelOnuTkUniIsolateAdminGet(slot, pon, onu, isolation)
                                            : qelOnuUniIsolateAdminGet(slot, pon, onu, isolation);
}

namespace {
// A vendor entry is a bare 6-byte MAC; a private-OAM entry is ONU_MAC_ENTRY_LEN bytes with the MAC
// at byte 4 and the static flag at byte 12.
constexpr std::size_t kMacLen = 6;
constexpr std::size_t kMacAt = 4;      // in a private-OAM entry
constexpr std::size_t kStaticAt = 12;  // non-zero: a static address
}  // namespace

const std::uint8_t* OnuMacTable::mac(int i) const {
    // For example, entry 2 starts at byte 12 in the vendor form and at 2 * ONU_MAC_ENTRY_LEN + 4
    // in the other.
    return vendor ? entries.data() + std::size_t(i) * kMacLen
                  : entries.data() + std::size_t(i) * ONU_MAC_ENTRY_LEN + kMacAt;
}

bool OnuMacTable::isStatic(int i) const {
    // Vendor entries never report static.
    return !vendor && entries[std::size_t(i) * ONU_MAC_ENTRY_LEN + kStaticAt] != 0;
}

std::uint8_t qelOnuFeatMacTableGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, OnuMacTable* out) {
    if (!out) return ONU_RSP_BAD_VALUE;
    out->count = 0;
    out->vendor = qelOnuFeatVendor(slot, pon, onu);
    std::uint8_t rc = 0;
    if (out->vendor) {
        // The buffer is sized and zeroed for a full table in the layout chosen.
        out->entries.assign(std::size_t(ONU_MAC_TABLE_MAX) * kMacLen, 0);
        rc = qelOnuTkPortMacTblGet(slot, pon, onu, uni, out->entries.data(), &out->count);
    } else {
        out->entries.assign(std::size_t(ONU_MAC_TABLE_MAX) * ONU_MAC_ENTRY_LEN, 0);
        rc = qelOnuUniMacTableGet(slot, pon, onu, uni, out->entries.data(), ONU_MAC_TABLE_MAX,
                                  &out->count);
    }
    // count is clamped whichever form filled it.
    if (out->count > ONU_MAC_TABLE_MAX) out->count = ONU_MAC_TABLE_MAX;
    return rc;
}

RuleResult qelOnuFeatRateCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               const OnuRateLimit& limit) {
    // The vendor and CTC forms check the rate against different rules.
    const SettingRule& rule = qelOnuFeatVendor(slot, pon, onu) ? kOnuQosRateRule : kOnuCtcRateRule;
    return rule.check(long(limit.rate), "Bad value...");
}

std::uint8_t qelOnuFeatRateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t uni, OnuRateDir dir, const OnuRateLimit& limit) {
    if (!qelOnuFeatRateCheck(slot, pon, onu, limit).taken()) return ONU_RSP_BAD_VALUE;
    const bool egress = dir == OnuRateDir::egress;
    if (qelOnuFeatVendor(slot, pon, onu))
        return qelUniQosSet(slot, pon, onu, uni, egress, long(limit.rate), limit.mode);
    // The CTC form sends operation 0 and CIR 0 when off; CBS, EBS and PIR always go as 0, and
    // egress maps to downstream.
    const std::uint8_t op = limit.on ? 1 : 0;
    const std::uint32_t cir = limit.on ? limit.rate : 0;
    return egress ? qelOnuUniDownstreamRateSet(slot, pon, onu, uni, op, cir, 0)
                  : qelOnuUniUpstreamRateSet(slot, pon, onu, uni, op, cir, 0, 0);
}

std::uint8_t qelOnuFeatRateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t uni, OnuRateDir dir, OnuRateLimit* out) {
    if (!out) return ONU_RSP_BAD_VALUE;
    *out = {};
    const bool egress = dir == OnuRateDir::egress;
    if (qelOnuFeatVendor(slot, pon, onu)) {
        // The vendor form always reports on, with the rate and mode from shaping (egress) or
        // policing (ingress).
        out->on = true;
        return egress ? qelOnuTkPortQosEgressShappingGet(slot, pon, onu, uni, &out->rate, &out->mode)
                      : qelOnuTkPortQosIngressPolicingGet(slot, pon, onu, uni, &out->rate, &out->mode);
    }
    std::uint8_t op = 0;
    std::uint32_t cir = 0;
    const std::uint8_t rc = egress ? qelOnuUniDownstreamRateGet(slot, pon, onu, uni, &op, &cir)
                                   : qelOnuUniUpstreamRateGet(slot, pon, onu, uni, &op, &cir);
    // The CTC form leaves the mode at its default, and the rate stays 0 unless the operation is 1.
    out->on = op == 1;
    out->rate = op == 1 ? cir : 0;
    return rc;
}

namespace {
bool vendor_port(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t port) {
    // The PON interface port always takes the non-vendor path.
    return port != ONU_PORT_PON_IF && qelOnuFeatVendor(slot, pon, onu);
}
}  // namespace

std::uint8_t qelOnuFeatStatMonitorSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t port, std::uint8_t state, std::uint32_t period) {
    return vendor_port(slot, pon, onu, port)
               ? qelOnuTkPortHistStatMonitorSet(slot, pon, onu, port, state, period)
               : qelOnuPortStatisticMonitorSet(slot, pon, onu, port, state, period);
}

std::uint8_t qelOnuFeatStatMonitorGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t port, std::uint8_t* state,
                                      std::uint32_t* period) {
    return vendor_port(slot, pon, onu, port)
               ? qelOnuTkPortHistStatMonitorGet(slot, pon, onu, port, state, period)
               : qelOnuPortStatisticMonitorGet(slot, pon, onu, port, state, period);
}

// The per-link file's lines of the ONU and UNI port features: CATV,
// isolation, spanning tree, and the UNI's bridge limits, QoS, storm control
// and speed. A line is written when the cached setting differs from the
// template's, in the words the command takes back, and for a setting the
// ONU's link-up push leaves as it was, when it differs from what a start
// leaves.
#include <cstdint>
#include <iterator>

#include "config/onu_save.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"
#include "onu/ctc/ctc_op.h"
#include "onu/feature/feature.h"
#include "onu/feature/onu_rules.h"
#include "onu/feature/uni_rules.h"

namespace {

// Where the UNI cache keeps storm control and the forced speed.
constexpr unsigned kStormTypeShift = 24, kStormTypeBits = 3;
constexpr int kStormWord = 1, kStormRateWord = 2;
constexpr unsigned kSpeedBits = 8;

constexpr std::uint32_t kIsolationUnknown = 2;
constexpr TplFlag kCacheFec{11, 3}, kCachePonStats{26, 2};  // settings word; extension flags

constexpr const char* kStormWords[] = {nullptr,
                                       "broadcast",
                                       "multicast",
                                       "broadcast-multicast",
                                       "unknown-uc",
                                       "broadcast-unknown-uc",
                                       "multicast-unknown-uc",
                                       "bc-mc-unknown-uc"};
constexpr const char* kSpeedWords[] = {nullptr,     "10m-half",  "10m-full",
                                       "100m-half", "100m-full", "1000m-full"};

const char* traffic_word(std::uint8_t t) {
    switch (t) {
    case 1: return "broadcast";
    case 2: return "broadcastAndMulticast";
    case 3: return "broadcastMulticastAndFloodedUnicast";
    default: return "all";
    }
}

const OnuUniCache* uni_of(const OnuCfgSaveCtx& c, int uni) {
    return c.cache->uni ? &c.cache->uni[uni] : nullptr;
}

// A vendor-extension ONU's QoS block: its line once it limits. At rate 0 (nothing limited) it
// is written where the restart would leave another block: the template's push of a rate, or
// the ONU's own scheduling or traffic type (`mode`, `ownMode`).
bool qos_kept(const OnuCfgSaveCtx& c, bool egress, std::uint32_t rate, long mode, long ownMode,
              std::uint32_t tplRate) {
    if (rate == 0 && tplRate == 0 && mode == ownMode) return false;
    return qelOnuCfgReplayable(c, egress ? "UNI egress shaping" : "UNI ingress policing",
                               qelUniQosCheck(egress, long(rate), mode));
}

}  // namespace

// ---------------------------------------------------------------- ONU lines
void qelOnuCfgSaveFec(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const std::uint32_t v = kCacheFec.get(c.cache->settings.load());
    if ((v == 2 || v == 3) && v != ONU_TPL_FEC.get(c.tpl->onuFlags))
        f.line("ctc fec %s", v == 2 ? "enable" : "disable");
}

// The PON interface's statistics monitoring, which no template sets: written
// once a command has set it.
void qelOnuCfgSavePonStatistics(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    if (!c.cache->ext) return;
    const std::uint32_t state = kCachePonStats.get(c.cache->ext->flags);
    const std::uint32_t period = c.cache->ext->ponStatPeriod;
    if ((state == 1 || state == 2) &&
        qelOnuCfgReplayable(c, "PON statistics", qelOnuPonStatCheck(long(state), long(period))))
        f.line("pon ctc statistics %s %u", state == 2 ? "enable" : "disable", period);
}

// No push sends the template's CATV state, and a start leaves it off: on is
// written whatever the template holds, off where the template holds on.
void qelOnuCfgSaveCatv(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    if (qelOnuCatvNum(std::uint8_t(c.slot), std::uint8_t(c.pon), std::uint8_t(c.onu)) == 0) return;
    const std::uint32_t on = onu_cache_bits_get(c.cache->first, 31, 1);
    if (on || on != ONU_TPL_CATV.get(c.tpl->onuFlags)) f.line("catv %s", on ? "enable" : "disable");
}

// The ONU keeps isolation as 0 on, 1 off (2 never set); the template keeps
// protection as 1 on, 0 off: they are compared by meaning. No push sends the
// template's protection, so on is written whatever the template holds.
void qelOnuCfgSaveProtect(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const std::uint32_t v = ctc_field_get(const_cast<OnuCfgCache*>(c.cache), kIsolateField);
    if (v == kIsolationUnknown || v > 1) return;
    const bool on = v == 0;
    if (on || ONU_TPL_PROTECTION.get(c.tpl->onuFlags) == 1)
        f.line("protect %s", on ? "enable" : "disable");
}

// A user template's push sets the spanning tree; the system template's
// leaves it as it was.
void qelOnuCfgSaveRstp(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    if (!c.tk) return;
    const std::uint32_t v = c.cache->stpState;
    if (c.systemTpl || v != ONU_TPL_RSTP.get(c.tpl->onuFlags))
        f.line("rstp %s", v ? "enable" : "disable");
}

// ---------------------------------------------------------------- UNI lines
// One aging time for both forms. A vendor-extension ONU is compared with the
// template's bridge time where the template sets one, else with the CTC time
// the template push leaves in the cache. A CTC time the bridge command
// cannot take is written as the CTC command, so that it replays.
void qelOnuCfgSaveUniAgeTime(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    const OnuUniCache* u = uni_of(c, uni);
    if (!u) return;
    const OnuTemplateUni& t = c.tplUni(uni);
    const std::uint32_t v = u->agingTime;
    const std::uint32_t tpl =
        c.tk && t.bridgeAgeTime != 0 ? std::uint32_t(t.bridgeAgeTime) : t.macAgingTime;
    if (v == tpl) return;
    if (!c.tk && !kUniBridgeAgeRule.takes(long(v))) return f.line("ctc mac-aging-time %u", v);
    f.line("bridge age-time %u", v);
}

void qelOnuCfgSaveUniMacLimit(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    const OnuUniCache* u = uni_of(c, uni);
    if (!u) return;
    if (c.tk) {
        if (u->tkForwardMode != 0) f.line("bridge mac-limit %u", unsigned(u->macLimit));
        return;
    }
    const unsigned v = onu_mac_limit_from_ctc(u->macLimit);
    if (v != c.tplUni(uni).macLimit) f.line("bridge mac-limit %u", v);
}

void qelOnuCfgSaveUniQosIngress(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    const OnuUniCache* u = uni_of(c, uni);
    if (!c.tk || !u) return;
    // A type never set is the ONU's own, all traffic.
    const long traffic = u->tkTrafficType != 0 ? u->tkTrafficType : kUniQosTrafficAll;
    if (qos_kept(c, false, u->tkPolicingRate, traffic, kUniQosTrafficAll,
                 c.tplUni(uni).ingressPolicingRate))
        f.line("qos ingress-policing %u %s", u->tkPolicingRate,
               traffic_word(std::uint8_t(traffic)));
}

void qelOnuCfgSaveUniQosEgress(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    const OnuUniCache* u = uni_of(c, uni);
    if (!c.tk || !u) return;
    const long scheduling = u->tkScheduling != 0 ? 1 : kUniQosWeightedFair;
    if (qos_kept(c, true, u->tkShapingRate, scheduling, kUniQosWeightedFair,
                 c.tplUni(uni).egressShapingRate))
        f.line("qos egress-shapping %u %s", u->tkShapingRate,
               scheduling == 0 ? "weighted-fair" : "strict-priority");
}

void qelOnuCfgSaveUniStorm(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    const OnuUniCache* u = uni_of(c, uni);
    if (!u) return;
    const std::uint32_t type = onu_cache_bits_get(u->word[kStormWord], kStormTypeShift, kStormTypeBits);
    if (type == 0) return;
    f.line("storm-ctrl enable %s %u", kStormWords[type],
           onu_cache_bits_get(u->word[kStormRateWord], 0, 32));
}

void qelOnuCfgSaveUniSpeedDuplex(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    const OnuUniCache* u = uni_of(c, uni);
    if (!u) return;
    const std::uint32_t v = onu_cache_bits_get(u->word[0], 0, kSpeedBits);
    if (v == 0 || v >= std::size(kSpeedWords)) return;
    f.line("speed-duplex %s", kSpeedWords[v]);
}

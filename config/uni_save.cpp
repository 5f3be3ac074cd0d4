// The UNI block's lines of the per-link configuration file for the UNI
// mode's standard settings: state, description, auto-negotiation, flow
// control, loop detection, shut-down on loop and the two rate limits. A
// line is written when the cached setting differs from the template's.
#include <cstdint>
#include <cstring>

#include "config/onu_save.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"
#include "onu/vendor/tk_stats.h"

namespace {

constexpr std::uint8_t kCtc30 = 0x30;

// Where the UNI cache keeps the settings (first word, bit ranges) and the
// rates (whole words).
constexpr unsigned kAdminShift = 30, kFlowCtrlShift = 28, kAutoNegShift = 26, kLoopShift = 24;
constexpr unsigned kIngressOnShift = 23, kEgressOnShift = 15;
constexpr int kIngressRateWord = 3, kEgressRateWord = 6;
constexpr unsigned kLoopedShift = 31, kStatsShift = 29;  // in the extension cache's first word

const OnuUniCache& uni_of(const OnuCfgSaveCtx& c, int uni) { return c.cache->uni[uni]; }

std::uint32_t bits(const OnuUniCache& u, unsigned shift, unsigned width) {
    return onu_cache_bits_get(u.word[0], shift, width);
}

// 1 is "disable", any other value "enable".
const char* one_disables(std::uint32_t v) { return v == 1 ? "disable" : "enable"; }
const char* nonzero_enables(std::uint32_t v) { return v ? "enable" : "disable"; }

// A rate limit: its switch and rate against the template's.
void rate_line(OnuCfgFile& f, const char* command, const OnuUniCache& u, unsigned onShift,
               int rateWord, std::uint32_t tplOn, std::uint32_t tplRate) {
    const std::uint32_t on = bits(u, onShift, 1);
    const std::uint32_t rate = onu_cache_bits_get(u.word[rateWord], 0, 32);
    if (on == tplOn && rate == tplRate) return;
    // A rate kept while the limit is off: set, then switched off.
    if (!on && rate != 0 && rate != tplRate) f.line("%s %u", command, rate);
    f.line("%s %u", command, on ? rate : 0u);
}

}  // namespace

void qelOnuCfgSaveUniAdmin(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const std::uint32_t v = bits(uni_of(c, uni), kAdminShift, 2);
    if (v != UNI_TPL_ADMIN.get(c.tplUni(uni).portFlags)) f.line("ctc admin %s", one_disables(v));
}

void qelOnuCfgSaveUniDescription(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const char* d = uni_of(c, uni).description;
    const std::size_t n = strnlen(d, sizeof uni_of(c, uni).description);
    if (n != 0) f.line("description \"%.*s\"", int(n), d);
}

void qelOnuCfgSaveUniAutoNego(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const std::uint32_t v = bits(uni_of(c, uni), kAutoNegShift, 2);
    if (v != UNI_TPL_AUTONEG.get(c.tplUni(uni).portFlags))
        f.line("ctc auto-nego %s", one_disables(v));
}

void qelOnuCfgSaveUniFlowCtrl(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const std::uint32_t v = bits(uni_of(c, uni), kFlowCtrlShift, 2);
    if (v != UNI_TPL_FLOW_CTRL.get(c.tplUni(uni).portFlags))
        f.line("ctc flow-ctrl %s", nonzero_enables(v));
}

void qelOnuCfgSaveUniLoopDetect(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const std::uint32_t v = bits(uni_of(c, uni), kLoopShift, 2);
    if (v != UNI_TPL_LOOP_DETECT.get(c.tplUni(uni).portFlags))
        f.line("ctc loop-detect %s", one_disables(v));
}

void qelOnuCfgSaveUniLooped(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->ext || !c.cache->ext->uni ||
        qelOnuCtcVer(std::uint8_t(c.slot), std::uint8_t(c.pon), std::uint8_t(c.onu)) != kCtc30)
        return;
    const std::uint32_t v = onu_cache_bits_get(c.cache->ext->uni[uni].word[0], kLoopedShift, 1);
    if (v != UNI_TPL_LOOP_SHUTDOWN.get(c.tplUni(uni).portFlags))
        f.line("ctc looped %s", nonzero_enables(v));
}

void qelOnuCfgSaveUniEgressPolicing(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const OnuTemplateUni& t = c.tplUni(uni);
    rate_line(f, "ctc egress-policing", uni_of(c, uni), kEgressOnShift, kEgressRateWord,
              UNI_TPL_EGRESS_LIMIT.get(t.portFlags), t.egressRate);
}

void qelOnuCfgSaveUniIngressPolicing(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const OnuTemplateUni& t = c.tplUni(uni);
    rate_line(f, "ctc ingress-policing", uni_of(c, uni), kIngressOnShift, kIngressRateWord,
              UNI_TPL_INGRESS_LIMIT.get(t.portFlags), t.ingressRate);
}

// Statistics monitoring (CTC 3.0, whose download caches the template's):
// state and period, a disabled one's period too. A vendor-extension ONU's
// history is kept here, off until a command turns it on.
void qelOnuCfgSaveUniStatistics(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (c.tk) {
        std::uint8_t state = TK_HIST_OFF;
        std::uint32_t period = 0;
        qelOnuTkPortHistStatKept(std::uint8_t(c.pon), std::uint8_t(c.onu), std::uint8_t(uni), &state, &period);
        if (state == TK_HIST_ON) f.line("ctc statistics enable %u", period);
        return;
    }
    if (!c.cache->ext || !c.cache->ext->uni ||
        qelOnuCtcVer(std::uint8_t(c.slot), std::uint8_t(c.pon), std::uint8_t(c.onu)) != kCtc30)
        return;
    const OnuExtUniEntry& x = c.cache->ext->uni[uni];
    const std::uint32_t state = onu_cache_bits_get(x.word[0], kStatsShift, 2);
    const OnuTemplateUni& t = c.tplUni(uni);
    if ((state != 1 && state != 2) || (state == UNI_TPL_STATISTICS.get(t.portFlags) && x.word[1] == t.statPeriod))
        return;
    f.line("ctc statistics %s %u", state == 2 ? "enable" : "disable", x.word[1]);
}

// The ONU template table.
#include "onu/core/template.h"

#include <atomic>

#include "onu/core/state.h"

std::array<OnuTemplate, ONU_TEMPLATE_COUNT> onuTempCfg{};
std::uint16_t onuTempApply2All = 0;

void onuTempSettingsCopy(OnuTemplate& to, const OnuTemplate& from) {
    to.onuFlags = from.onuFlags;
    to.uni = from.uni;
    to.slaUpFir = from.slaUpFir;
    to.slaUpCir = from.slaUpCir;
    to.slaUpPir = from.slaUpPir;
    to.slaUpWeight = from.slaUpWeight;
    to.slaDnPir = from.slaDnPir;
    to.slaDnBurst = from.slaDnBurst;
    to.slaDnWeight = from.slaDnWeight;
}

std::uint16_t qelOnuTempOf(int pon, int onu) {
    if (pon < 0 || pon >= ONU_PON_NUM || onu < 0 || onu >= ONU_PER_PON) return 0;
    return std::uint16_t(onuCfg[pon][onu].flags.load() >> ONU_FLAG_TEMPLATE_SHIFT);
}

void qelOnuTempSet(int pon, int onu, std::uint16_t id) {
    if (pon < 0 || pon >= ONU_PON_NUM || onu < 0 || onu >= ONU_PER_PON) return;
    std::atomic<std::uint32_t>& flags = onuCfg[pon][onu].flags;
    std::uint32_t old = flags.load();
    while (!flags.compare_exchange_weak(old, (old & 0xFFFFu) | std::uint32_t(id) << ONU_FLAG_TEMPLATE_SHIFT)) {
    }
}

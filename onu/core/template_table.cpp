// The ONU template table.
#include "onu/core/template.h"

#include <atomic>
#include <cstring>

#include "onu/core/state.h"

// Zero-initialised, so the system template's capacitySet reads 0 until qelonuTempCfgInit runs;
// table_made tests exactly that, and onu_template() and onu_template_apply2all() return nullptr
// and 0 until then.
std::array<OnuTemplate, ONU_TEMPLATE_COUNT> onuTempCfg{};
std::uint16_t onuTempApply2All = 0;

// Copies only the settings fields, one by one, and leaves capacitySet, modelId, venderId, the
// three counts and templateName of `to` as they were. The reset uses it to give every user
// template the system template's settings.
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

// An out-of-range PON or ONU reads as id 0. Otherwise the flags word is shifted down by
// ONU_FLAG_TEMPLATE_SHIFT and cut to 16 bits.
std::uint16_t qelOnuTempOf(int pon, int onu) {
    if (pon < 0 || pon >= ONU_PON_NUM || onu < 0 || onu >= ONU_PER_PON) return 0;
    return std::uint16_t(onuCfg[pon][onu].flags.load() >> ONU_FLAG_TEMPLATE_SHIFT);
}

// An out-of-range PON or ONU is ignored. The loop keeps the low 16 bits of the word and puts the
// id from ONU_FLAG_TEMPLATE_SHIFT up. On a failed exchange, compare_exchange_weak reloads `old`,
// so a low-bit change made meanwhile by another thread is kept.
void qelOnuTempSet(int pon, int onu, std::uint16_t id) {
    if (pon < 0 || pon >= ONU_PON_NUM || onu < 0 || onu >= ONU_PER_PON) return;
    std::atomic<std::uint32_t>& flags = onuCfg[pon][onu].flags;
    std::uint32_t old = flags.load();
    while (!flags.compare_exchange_weak(old, (old & 0xFFFFu) | std::uint32_t(id) << ONU_FLAG_TEMPLATE_SHIFT)) {
    }
}

namespace {

// The system template exists from the first reset on.
bool table_made() { return onuTempCfg[0].capacitySet == 1; }

}  // namespace

// Valid ids are 0 to 512. A user template that was reset but never created still comes back as a
// record, with capacitySet 0.
OnuTemplate* onu_template(std::uint32_t id) {
    return table_made() && id < ONU_TEMPLATE_COUNT ? &onuTempCfg[id] : nullptr;
}

std::uint16_t onu_template_apply2all() { return table_made() ? onuTempApply2All : 0; }

// The system template is built aside and stored whole, so that a reset
// while ONUs come online never shows them a table without it.
void qelonuTempCfgInit() {
    OnuTemplate sys{};
    sys.capacitySet = 1;
    sys.portNum = ONU_TEMPLATE_UNI_COUNT;
    sys.catvNum = 1;
    sys.potsNum = 2;
    std::strcpy(sys.templateName, "default");
    std::uint32_t flags = 0;
    // The ONU-wide word builds up as 0x80000000 (CATV), then 0xFF000000 (IGMP 127), 0xFFC00000
    // (FEC 3), 0xFFC20000 (RSTP 2), and finally 0xFFC24000 (bits 14-15 set to 1).
    flags = ONU_TPL_CATV.set(flags, 1);
    flags = ONU_TPL_IGMP_MODE.set(flags, 127);
    flags = ONU_TPL_FEC.set(flags, 3);
    flags = ONU_TPL_RSTP.set(flags, 2);
    flags = ONU_TPL_BITS_14_15.set(flags, 1);
    sys.onuFlags = flags;  // fast leave, protection and both POTS off
    std::uint32_t port = 0;
    // The port word ends as 0x8000 | 0x2000 | 0x200 | 0x80 | 0x10 = 0xA290.
    port = UNI_TPL_ADMIN.set(port, 2);
    port = UNI_TPL_AUTONEG.set(port, 2);
    port = UNI_TPL_LOOP_DETECT.set(port, 2);
    port = UNI_TPL_LOOP_ALARM.set(port, 2);
    port = UNI_TPL_STATISTICS.set(port, 1);  // flow control and the limits off
    for (OnuTemplateUni& uni : sys.uni) {
        uni.portFlags = static_cast<std::uint16_t>(port);
        // A VLAN setting of length 1 whose only byte is the mode. The rest of the array stays zero
        // from sys{}.
        uni.vlan[0] = 1;
        uni.vlan[1] = TPL_VLAN_TRANSPARENT;
        uni.igmpMaxGroup = 0;
        uni.tagHandleMode = 1;
        uni.macAgingTime = 300;
    }
    sys.slaUpFir = 0;
    sys.slaUpCir = 1;
    sys.slaUpPir = 1000000;
    sys.slaUpWeight = 1;
    sys.slaDnPir = 1000000;
    sys.slaDnBurst = 512;
    sys.slaDnWeight = 1;
    onuTempCfg[0] = sys;
    // Each user template is first cleared, so capacitySet, bindings and name are 0, and then takes
    // the system settings.
    for (int id = 1; id < ONU_TEMPLATE_COUNT; ++id) {
        onuTempCfg[id] = OnuTemplate{};
        onuTempSettingsCopy(onuTempCfg[id], sys);
    }
}

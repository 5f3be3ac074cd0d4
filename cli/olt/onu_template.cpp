// The ONU template table.
#include "cli/olt/onu_template.h"

// Indexed by template id; entry 0 is the system template.
std::array<OnuTemplate, ONU_TEMPLATE_COUNT> onuTempCfg{};
std::uint16_t onuTempApply2All = 0;

// Copies only the setting fields; capacitySet and the model and vendor bindings of `to` stay
// unchanged.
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

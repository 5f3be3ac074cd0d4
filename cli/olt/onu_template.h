// The ONU templates: the system template (id 0) and the user templates,
// pushed to ONUs as one batch of settings when they come online.
#pragma once

#include <array>
#include <cstdint>

#include "onu/core/template.h"

extern std::array<OnuTemplate, ONU_TEMPLATE_COUNT> onuTempCfg;
// The template applied to every ONU whose own template id is 0 (0 none).
extern std::uint16_t onuTempApply2All;

// Copies the settings of `from` (everything from `onuFlags` on) into `to`;
// the existence flag, bindings, counts and name of `to` stay.
void onuTempSettingsCopy(OnuTemplate& to, const OnuTemplate& from);

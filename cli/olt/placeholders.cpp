// Placeholders for the per-link file's lines of the commands not built yet;
// each is replaced by the real one.
#include "cli/olt/onu_save.h"
#include "cli/switch/cli_cfg.h"

void qelOnuCfgSaveCatv(OnuCfgFile&, const OnuCfgSaveCtx&) {}
void qelOnuCfgSaveProtect(OnuCfgFile&, const OnuCfgSaveCtx&) {}
void qelOnuCfgSaveRstp(OnuCfgFile&, const OnuCfgSaveCtx&) {}
void qelOnuCfgSaveAlarms(OnuCfgFile&, const OnuCfgSaveCtx&) {}
void qelOnuCfgSaveUniAgeTime(OnuCfgFile&, const OnuCfgSaveCtx&, int) {}
void qelOnuCfgSaveUniMacLimit(OnuCfgFile&, const OnuCfgSaveCtx&, int) {}
void qelOnuCfgSaveUniQosIngress(OnuCfgFile&, const OnuCfgSaveCtx&, int) {}
void qelOnuCfgSaveUniQosEgress(OnuCfgFile&, const OnuCfgSaveCtx&, int) {}
void qelOnuCfgSaveUniStorm(OnuCfgFile&, const OnuCfgSaveCtx&, int) {}
void qelOnuCfgSaveUniSpeedDuplex(OnuCfgFile&, const OnuCfgSaveCtx&, int) {}

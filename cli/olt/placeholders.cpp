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

// Placeholders (weak until their commands land):
// no authentication lines (nothing sets them on the command line yet, so the
// empty file is complete), no manual bindings.
__attribute__((weak)) int qelCliOltAuthSave(std::FILE*, int) { return 0; }
__attribute__((weak)) int qelCliOltOnuBindSave(std::FILE*, int, int) { return 1; }

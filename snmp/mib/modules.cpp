// The list of MIB modules and their registration at agent start.
#include "snmp/mib/modules.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <array>

namespace {

constexpr auto S = MibModuleKind::scalar;
constexpr auto T = MibModuleKind::table;
#define P ".1.3.6.1.4.1.47163.1.3"
#define A ".1.3.6.1.4.1.17409.1.11"

// name, kind, OID, init, shutdown; in registration order.
constexpr std::array<MibModule, 99> kModules = {{
    {"system", S, ".1.3.6.1.2.1.1", init_system, nullptr},
    {"ifNumber", S, ".1.3.6.1.2.1.2.1", init_ifNumber, nullptr},
    {"ifTable", T, ".1.3.6.1.2.1.2.2", init_ifTable, shutdown_ifTable},
    {"ifXTable", T, ".1.3.6.1.2.1.31.1.1", init_ifXTable, shutdown_ifXTable},
    {"etherStatsTable", T, ".1.3.6.1.2.1.16.1.1", init_etherStatsTable, shutdown_etherStatsTable},
    {"alarmTable", T, ".1.3.6.1.2.1.16.3.1", init_alarmTable, shutdown_alarmTable},
    {"etherHistoryTable", T, ".1.3.6.1.2.1.16.2.2", init_etherHistoryTable, shutdown_etherHistoryTable},
    {"historyControlTable", T, ".1.3.6.1.2.1.16.2.1", init_historyControlTable, shutdown_historyControlTable},
    {"eventTable", T, ".1.3.6.1.2.1.16.9.1", init_eventTable, shutdown_eventTable},
    {"logTable", T, ".1.3.6.1.2.1.16.9.2", init_logTable, shutdown_logTable},
    {"switchConfig", S, P ".2.1", init_switchConfig, nullptr},
    {"netInterfaceTable", T, P ".2.2.1", init_netInterfaceTable, shutdown_netInterfaceTable},
    {"trunkGroupTable", T, P ".2.5.2", init_trunkGroupTable, shutdown_trunkGroupTable},
    {"swPortCfgTable", T, P ".2.3.2", init_swPortCfgTable, shutdown_swPortCfgTable},
    {"swPortStatusTable", T, P ".2.3.1", init_swPortStatusTable, shutdown_swPortStatusTable},
    {"qVlanTable", T, P ".2.4.3", init_qVlanTable, shutdown_qVlanTable},
    {"vlanMode", S, P ".2.4.4", init_vlanMode, nullptr},
    {"mirror", S, P ".2.7", init_mirror, nullptr},
    {"igmpsnooping", S, P ".2.8", init_igmpsnooping, nullptr},
    {"rstpConfig", S, P ".2.6.1", init_rstpConfig, nullptr},
    {"rstpPortTable", T, P ".2.6.2", init_rstpPortTable, shutdown_rstpPortTable},
    {"swPortMacClear", S, P ".2.3.5", init_swPortMacClear, nullptr},
    {"swPortMacAddressTable", T, P ".2.3.4", init_swPortMacAddressTable, shutdown_swPortMacAddressTable},
    {"swPortBwTable", T, P ".2.3.6", init_swPortBwTable, shutdown_swPortBwTable},
    {"sysBaseInfo", S, P ".1.1", init_sysBaseInfo, nullptr},
    {"sysConfig", S, P ".1.2", init_sysConfig, nullptr},
    {"cfgAutoBackup", S, P ".1.2.15.1", init_cfgAutoBackup, nullptr},
    {"cfgBackup", S, P ".1.2.15.2", init_cfgBackup, nullptr},
    {"cfgRestore", S, P ".1.2.15.3", init_cfgRestore, nullptr},
    {"sysLog", S, P ".1.2.15.1", init_sysLog, nullptr},
    {"sysLogTable", T, P ".1.2.16.2", init_sysLogTable, shutdown_sysLogTable},
    {"chassisInfo", S, P ".1.3", init_chassisInfo, nullptr},
    {"mainCard", S, P ".1.5.1", init_mainCard, nullptr},
    {"ponCardTable", T, P ".1.5.2.1", init_ponCardTable, shutdown_ponCardTable},
    {"upgrade", S, P ".1.8", init_upgrade, nullptr},
    {"userManageTable", T, P ".1.7.1", init_userManageTable, shutdown_userManageTable},
    {"onuAuth", S, P ".1.6", init_onuAuth, nullptr},
    {"onuAuthMacCfgTable", T, P ".1.6.3", init_onuAuthMacCfgTable, shutdown_onuAuthMacCfgTable},
    {"nonAuthOnuListTable", T, P ".1.6.4", init_nonAuthOnuListTable, shutdown_nonAuthOnuListTable},
    {"onuAuthBlacklistMacCfgTable", T, P ".1.6.6", init_onuAuthBlacklistMacCfgTable, shutdown_onuAuthBlacklistMacCfgTable},
    {"onuAuthWhitelistMacCfgTable", T, P ".1.6.7", init_onuAuthWhitelistMacCfgTable, shutdown_onuAuthWhitelistMacCfgTable},
    {"onuAuthLoidCfgTable", T, P ".1.6.8", init_onuAuthLoidCfgTable, shutdown_onuAuthLoidCfgTable},
    {"oltBaseManageTable", T, P ".3.1", init_oltBaseManageTable, shutdown_oltBaseManageTable},
    {"onuP2pTable", T, P ".3.13", init_onuP2pTable, shutdown_onuP2pTable},
    {"llidConfigTable", T, P ".3.12.1", init_llidConfigTable, shutdown_llidConfigTable},
    {"llidSlaTable", T, P ".3.12.3.1", init_llidSlaTable, shutdown_llidSlaTable},
    {"slaWeightTable", T, P ".3.12.3.2", init_slaWeightTable, shutdown_slaWeightTable},
    {"oltBridgeConfigTable", T, P ".3.5", init_oltBridgeConfigTable, shutdown_oltBridgeConfigTable},
    {"oltChipInfoTable", T, P ".3.4.1", init_oltChipInfoTable, shutdown_oltChipInfoTable},
    {"oltDdmInfoTable", T, P ".3.4.5", init_oltDdmInfoTable, shutdown_oltDdmInfoTable},
    {"oltEncryptTable", T, P ".3.4.6", init_oltEncryptTable, shutdown_oltEncryptTable},
    {"onuStatusTable", T, P ".3.14", init_onuStatusTable, shutdown_onuStatusTable},
    {"qinqConfigTable", T, P ".3.15", init_qinqConfigTable, shutdown_qinqConfigTable},
    {"onuBaseManageTable", T, P ".4.1", init_onuBaseManageTable, shutdown_onuBaseManageTable},
    {"onuChipInfoTable", T, P ".4.2.1", init_onuChipInfoTable, shutdown_onuChipInfoTable},
    {"onuAdvancedConfigTable", T, P ".4.2.2", init_onuAdvancedConfigTable, shutdown_onuAdvancedConfigTable},
    {"onuStormCtrlIntervalTable", T, P ".4.2.3.1", init_onuStormCtrlIntervalTable, shutdown_onuStormCtrlIntervalTable},
    {"onuUniStormCtrlMixTable", T, P ".4.2.3.5", init_onuUniStormCtrlMixTable, shutdown_onuUniStormCtrlMixTable},
    {"onuUniPortTable", T, P ".4.3", init_onuUniPortTable, shutdown_onuUniPortTable},
    {"onuPortVlanTable", T, P ".4.6", init_onuPortVlanTable, shutdown_onuPortVlanTable},
    {"igmpSnoopParaTable", T, P ".4.8.1", init_igmpSnoopParaTable, shutdown_igmpSnoopParaTable},
    {"igmpSnoopGroupTable", T, P ".4.8.2", init_igmpSnoopGroupTable, shutdown_igmpSnoopGroupTable},
    {"onuDynMacOperTable", T, P ".4.10.1", init_onuDynMacOperTable, shutdown_onuDynMacOperTable},
    {"onuDynMacTable", T, P ".4.10.2", init_onuDynMacTable, nullptr}, // has no shutdown entry
    {"portEgressShappingTable", T, P ".4.7.1", init_portEgressShappingTable, shutdown_portEgressShappingTable},
    {"portIngressPolicingTable", T, P ".4.7.2", init_portIngressPolicingTable, shutdown_portIngressPolicingTable},
    {"onuIADInfoTable", T, P ".4.11.1", init_onuIADInfoTable, shutdown_onuIADInfoTable},
    {"onuIADPOTSStatusTable", T, P ".4.11.7", init_onuIADPOTSStatusTable, shutdown_onuIADPOTSStatusTable},
    {"onuIADPOTSEnableTable", T, P ".4.11.8", init_onuIADPOTSEnableTable, shutdown_onuIADPOTSEnableTable},
    {"onuIADOperTable", T, P ".4.11.6", init_onuIADOperTable, shutdown_onuIADOperTable},
    {"onuIADFaxCfgTable", T, P ".4.11.5", init_onuIADFaxCfgTable, shutdown_onuIADFaxCfgTable},
    {"onuIADParamCfgTable", T, P ".4.11.2", init_onuIADParamCfgTable, shutdown_onuIADParamCfgTable},
    {"h248RtpTIDCfgTable", T, P ".4.11.3.3", init_h248RtpTIDCfgTable, shutdown_h248RtpTIDCfgTable},
    {"h248RtpTIDInfoTable", T, P ".4.11.3.4", init_h248RtpTIDInfoTable, shutdown_h248RtpTIDInfoTable},
    {"h248UserTIDTable", T, P ".4.11.3.2", init_h248UserTIDTable, shutdown_h248UserTIDTable},
    {"h248ParamCfgTable", T, P ".4.11.3.1", init_h248ParamCfgTable, shutdown_h248ParamCfgTable},
    {"sipParamCfgTable", T, P ".4.11.4.1", init_sipParamCfgTable, shutdown_sipParamCfgTable},
    {"sipUserCfgTable", T, P ".4.11.4.2", init_sipUserCfgTable, shutdown_sipUserCfgTable},
    {"sipDigitMapTable", T, P ".4.11.4.3", init_sipDigitMapTable, shutdown_sipDigitMapTable},
    {"onuPonStatisticsTable", T, P ".4.12.1", init_onuPonStatisticsTable, shutdown_onuPonStatisticsTable},
    {"onuUniStatisticsTable", T, P ".4.12.2", init_onuUniStatisticsTable, shutdown_onuUniStatisticsTable},
    {"oaVendorOID", S, A ".1", init_oaVendorOID, nullptr},
    {"oaOutputOpticalPower", S, A ".2", init_oaOutputOpticalPower, nullptr},
    {"oaInputOpticalPower", S, A ".3", init_oaInputOpticalPower, nullptr},
    {"oaPumpTable", T, A ".4", init_oaPumpTable, shutdown_oaPumpTable},
    {"oaNumberDCPowerSupply", S, A ".5", init_oaNumberDCPowerSupply, nullptr},
    {"oaDCPowerSupplyMode", S, A ".6", init_oaDCPowerSupplyMode, nullptr},
    {"oaDCPowerTable", T, A ".7", init_oaDCPowerTable, shutdown_oaDCPowerTable},
    {"oaPumpNumber", S, A ".8", init_oaPumpNumber, nullptr},
    {"oaOutputPowerSet", S, nullptr, init_oaOutputPowerSet, nullptr},
    {"oaOutputPowerSetValueMax", S, A ".10", init_oaOutputPowerSetValueMax, nullptr},
    {"oaOutputPowerSetValueMin", S, A ".11", init_oaOutputPowerSetValueMin, nullptr},
    {"oaFansState", S, A ".12", init_oaFansState, nullptr},
    {"oaFansControl", S, nullptr, init_oaFansControl, nullptr},
    {"oaInputOpticalPower2", S, A ".14", init_oaInputOpticalPower2, nullptr},
    {"oaOpticalOutputNum", S, A ".15", init_oaOpticalOutputNum, nullptr},
    {"oaABControl", S, A ".16", init_oaABControl, nullptr},
    {"oaDSControl", S, A ".17", init_oaDSControl, nullptr},
    {"oaABState", S, A ".18", init_oaABState, nullptr},
}};

#undef P
#undef A

// A bad row fails the build: unique names, scalar groups without a
// shutdown entry.
constexpr bool rows_sound() {
    for (std::size_t i = 0; i < kModules.size(); ++i) {
        if (kModules[i].kind == S && kModules[i].shutdown != nullptr) return false;
        for (std::size_t j = i + 1; j < kModules.size(); ++j)
            if (std::string_view(kModules[i].name) == kModules[j].name) return false;
    }
    return true;
}
static_assert(rows_sound(), "a MIB module row is repeated or a scalar group has a shutdown entry");

bool g_shutdown_needed = false;
bool g_callback_registered = false;

} // namespace

std::span<const MibModule> mib_modules() { return kModules; }

const MibModule* mib_module_find(std::string_view name) {
    for (const MibModule& m : kModules)
        if (name == m.name) return &m;
    return nullptr;
}

extern "C" void init_mib_modules(void) {
    for (const MibModule& m : kModules)
        if (m.init) m.init();
    g_shutdown_needed = true;
    if (!g_callback_registered) {
        g_callback_registered = true;
        if (snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, mib_modules_shutdown_callback,
                                   nullptr) != SNMPERR_SUCCESS)
            snmp_log(LOG_ERR, "error registering for SHUTDOWN callback for mib modules\n");
    }
}

extern "C" int mib_modules_shutdown_callback(int, int, void*, void*) {
    if (!g_shutdown_needed) return 0;
    for (const MibModule& m : kModules)
        if (m.shutdown) m.shutdown();
    g_shutdown_needed = false;
    return 0;
}

// The MIB modules of the agent: one list, in registration order, of every
// scalar group and table module with its OID and entries. A module not built
// yet keeps its row without entries and is skipped (its objects answer
// noSuchObject); the change that builds it fills the row.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class MibModuleKind : std::uint8_t { scalar, table };

struct MibModule {
    const char* name;
    MibModuleKind kind;
    const char* oid;       // where it registers; nullptr: it registers nothing
    void (*init)();        // init_<name>; null until the module is built
    void (*shutdown)();    // shutdown_<name> of a table module (empties its rows)
};

// The list, and a row by its module name (nullptr when there is none).
std::span<const MibModule> mib_modules();
const MibModule* mib_module_find(std::string_view name);

// Registers every built module, in the list's order, and arranges for the
// table modules to be shut down with the agent library (called once by the
// agent at start-up); C linkage as the library declares it.
extern "C" void init_mib_modules(void);
// The library's shutdown callback: shuts the table modules down once.
extern "C" int mib_modules_shutdown_callback(int major, int minor, void* server_data, void* client_data);

// ---- module entries ----

// MIB-II system group and the interface count.
void init_system();
void init_ifNumber();
// Interface tables and RMON.
void init_ifTable();
void shutdown_ifTable();
void init_ifXTable();
void shutdown_ifXTable();
void init_etherStatsTable();
void shutdown_etherStatsTable();
void init_alarmTable();
void shutdown_alarmTable();
void init_etherHistoryTable();
void shutdown_etherHistoryTable();
void init_historyControlTable();
void shutdown_historyControlTable();
void init_eventTable();
void shutdown_eventTable();
void init_logTable();
void shutdown_logTable();
// Private switch branch: the global settings.
void init_switchConfig();
void init_vlanMode();
void init_mirror();
void init_igmpsnooping();
void init_rstpConfig();
void init_swPortMacClear();
// Private switch branch: the management interfaces.
void init_netInterfaceTable();
void shutdown_netInterfaceTable();
// Private switch branch: VLANs, trunks and RSTP ports.
void init_qVlanTable();
void shutdown_qVlanTable();
void init_trunkGroupTable();
void shutdown_trunkGroupTable();
void init_rstpPortTable();
void shutdown_rstpPortTable();
// Private switch branch: the ports.
void init_swPortStatusTable();
void shutdown_swPortStatusTable();
void init_swPortCfgTable();
void shutdown_swPortCfgTable();
void init_swPortBwTable();
void shutdown_swPortBwTable();
void init_swPortMacAddressTable();
void shutdown_swPortMacAddressTable();
// Private system branch.
void init_sysBaseInfo();
void init_sysConfig();
void init_cfgAutoBackup();
void init_cfgBackup();
void init_cfgRestore();
void init_sysLog();
void init_upgrade();
void init_chassisInfo();
void init_mainCard();
void init_sysLogTable();
void shutdown_sysLogTable();
void init_ponCardTable();
void shutdown_ponCardTable();
void init_userManageTable();
void shutdown_userManageTable();
// Private OLT branch.
void init_oltBaseManageTable();
void shutdown_oltBaseManageTable();
void init_oltBridgeConfigTable();
void shutdown_oltBridgeConfigTable();
void init_onuP2pTable();
void shutdown_onuP2pTable();
void init_onuStatusTable();
void shutdown_onuStatusTable();
void init_qinqConfigTable();
void shutdown_qinqConfigTable();
void init_llidConfigTable();
void shutdown_llidConfigTable();
void init_llidSlaTable();
void shutdown_llidSlaTable();
void init_slaWeightTable();
void shutdown_slaWeightTable();
void init_oltChipInfoTable();
void shutdown_oltChipInfoTable();
void init_oltDdmInfoTable();
void shutdown_oltDdmInfoTable();
void init_oltEncryptTable();
void shutdown_oltEncryptTable();
// ONU tables.
void init_onuBaseManageTable();
void shutdown_onuBaseManageTable();
void init_onuUniPortTable();
void shutdown_onuUniPortTable();
void init_onuPortVlanTable();
void shutdown_onuPortVlanTable();
void init_onuUniStormCtrlMixTable();
void shutdown_onuUniStormCtrlMixTable();
void init_onuStormCtrlIntervalTable();
void shutdown_onuStormCtrlIntervalTable();
void init_onuChipInfoTable();
void shutdown_onuChipInfoTable();
void init_onuAdvancedConfigTable();
void shutdown_onuAdvancedConfigTable();
void init_portEgressShappingTable();
void shutdown_portEgressShappingTable();
void init_portIngressPolicingTable();
void shutdown_portIngressPolicingTable();
void init_onuDynMacOperTable();
void shutdown_onuDynMacOperTable();
void init_onuDynMacTable();
void init_onuPonStatisticsTable();
void shutdown_onuPonStatisticsTable();
void init_onuUniStatisticsTable();
void shutdown_onuUniStatisticsTable();
void init_onuIADInfoTable();
void shutdown_onuIADInfoTable();
void init_onuIADParamCfgTable();
void shutdown_onuIADParamCfgTable();
void init_onuIADFaxCfgTable();
void shutdown_onuIADFaxCfgTable();
void init_onuIADOperTable();
void shutdown_onuIADOperTable();
void init_onuIADPOTSStatusTable();
void shutdown_onuIADPOTSStatusTable();
void init_onuIADPOTSEnableTable();
void shutdown_onuIADPOTSEnableTable();
void init_h248ParamCfgTable();
void shutdown_h248ParamCfgTable();
void init_h248UserTIDTable();
void shutdown_h248UserTIDTable();
void init_h248RtpTIDCfgTable();
void shutdown_h248RtpTIDCfgTable();
void init_h248RtpTIDInfoTable();
void shutdown_h248RtpTIDInfoTable();
void init_sipParamCfgTable();
void shutdown_sipParamCfgTable();
void init_sipUserCfgTable();
void shutdown_sipUserCfgTable();
void init_sipDigitMapTable();
void shutdown_sipDigitMapTable();
void init_igmpSnoopParaTable();
void shutdown_igmpSnoopParaTable();
void init_igmpSnoopGroupTable();
void shutdown_igmpSnoopGroupTable();
// ONU authentication.
void init_onuAuth();
void init_nonAuthOnuListTable();
void shutdown_nonAuthOnuListTable();
void init_onuAuthMacCfgTable();
void shutdown_onuAuthMacCfgTable();
void init_onuAuthBlacklistMacCfgTable();
void shutdown_onuAuthBlacklistMacCfgTable();
void init_onuAuthWhitelistMacCfgTable();
void shutdown_onuAuthWhitelistMacCfgTable();
void init_onuAuthLoidCfgTable();
void shutdown_onuAuthLoidCfgTable();
// Optical-amplifier placeholders.
void init_oaVendorOID();
void init_oaOutputOpticalPower();
void init_oaInputOpticalPower();
void init_oaNumberDCPowerSupply();
void init_oaDCPowerSupplyMode();
void init_oaPumpNumber();
void init_oaOutputPowerSet();
void init_oaOutputPowerSetValueMax();
void init_oaOutputPowerSetValueMin();
void init_oaFansState();
void init_oaFansControl();
void init_oaInputOpticalPower2();
void init_oaOpticalOutputNum();
void init_oaABControl();
void init_oaDSControl();
void init_oaABState();
void init_oaPumpTable();
void shutdown_oaPumpTable();
void init_oaDCPowerTable();
void shutdown_oaDCPowerTable();

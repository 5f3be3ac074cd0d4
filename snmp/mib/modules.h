// The MIB modules of the agent: one list, in registration order, of every
// scalar group and table module, each row pointing at what its module file
// exports. A module not built yet keeps a placeholder row (its objects answer
// noSuchObject); the change that builds it fills the row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct MibScalarGroup;
struct MibTableModule;

enum class MibModuleKind : std::uint8_t { scalar, table };

// A row names what its module file exports: a scalar group, or a table's
// state and definition; a placeholder row has neither and registers nothing.
// Its name and OID are the module's own.
struct MibModule {
    const MibScalarGroup* group = nullptr;  // a scalar group's objects
    const MibTableModule* table = nullptr;  // a table module's state and definition
    bool shutdown = false;                  // a table module empties its rows at shutdown
    void (*prepare)() = nullptr;            // sets the module's own state up before it registers
    const char* placeholder = nullptr;      // a placeholder's name

    const char* name() const;
    MibModuleKind kind() const { return table ? MibModuleKind::table : MibModuleKind::scalar; }
    // Where it registers, dotted (".1.3.6..."); "" for a placeholder.
    std::string oid() const;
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
extern const MibScalarGroup system_module, ifNumber_module;
// Interface tables and RMON.
extern const MibTableModule ifTable_module, ifXTable_module, etherStatsTable_module, alarmTable_module,
    etherHistoryTable_module, historyControlTable_module, eventTable_module, logTable_module;
// Private switch branch: the global settings.
extern const MibScalarGroup switchConfig_module, vlanMode_module, mirror_module, igmpsnooping_module,
    rstpConfig_module, swPortMacClear_module;
// Private switch branch: the management interfaces.
extern const MibTableModule netInterfaceTable_module;
// Private switch branch: VLANs, trunks and RSTP ports.
extern const MibTableModule qVlanTable_module, trunkGroupTable_module, rstpPortTable_module;
// Private switch branch: the ports.
extern const MibTableModule swPortStatusTable_module, swPortCfgTable_module, swPortBwTable_module,
    swPortMacAddressTable_module;
// Private system branch.
extern const MibScalarGroup sysBaseInfo_module, sysConfig_module, cfgAutoBackup_module, cfgBackup_module,
    cfgRestore_module, sysLog_module, upgrade_module, chassisInfo_module, mainCard_module;
extern const MibTableModule sysLogTable_module, ponCardTable_module, userManageTable_module;
// Private OLT branch.
extern const MibTableModule oltBaseManageTable_module, oltBridgeConfigTable_module, onuP2pTable_module,
    onuStatusTable_module, qinqConfigTable_module, llidConfigTable_module, llidSlaTable_module,
    slaWeightTable_module, oltChipInfoTable_module, oltDdmInfoTable_module, oltEncryptTable_module;
// ONU tables.
extern const MibTableModule onuBaseManageTable_module, onuUniPortTable_module, onuPortVlanTable_module,
    onuUniStormCtrlMixTable_module, onuStormCtrlIntervalTable_module, onuChipInfoTable_module,
    onuAdvancedConfigTable_module, portEgressShappingTable_module, portIngressPolicingTable_module,
    onuDynMacOperTable_module, onuDynMacTable_module, onuPonStatisticsTable_module,
    onuUniStatisticsTable_module, onuIADInfoTable_module, onuIADParamCfgTable_module,
    onuIADFaxCfgTable_module, onuIADOperTable_module, onuIADPOTSStatusTable_module,
    onuIADPOTSEnableTable_module, h248ParamCfgTable_module, h248UserTIDTable_module,
    h248RtpTIDCfgTable_module, h248RtpTIDInfoTable_module, sipParamCfgTable_module, sipUserCfgTable_module,
    sipDigitMapTable_module, igmpSnoopParaTable_module, igmpSnoopGroupTable_module;
// ONU authentication.
extern const MibScalarGroup onuAuth_module;
extern const MibTableModule nonAuthOnuListTable_module, onuAuthMacCfgTable_module,
    onuAuthBlacklistMacCfgTable_module, onuAuthWhitelistMacCfgTable_module, onuAuthLoidCfgTable_module;
// Optical-amplifier placeholders.
extern const MibScalarGroup oaVendorOID_module, oaOutputOpticalPower_module, oaInputOpticalPower_module,
    oaNumberDCPowerSupply_module, oaDCPowerSupplyMode_module, oaPumpNumber_module,
    oaOutputPowerSetValueMax_module, oaOutputPowerSetValueMin_module, oaFansState_module,
    oaInputOpticalPower2_module, oaOpticalOutputNum_module, oaABControl_module, oaDSControl_module,
    oaABState_module;
extern const MibTableModule oaPumpTable_module, oaDCPowerTable_module;

// The list of MIB modules and their registration at agent start.
#include "snmp/mib/modules.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <array>

#include "snmp/agent/scalar.h"
#include "snmp/agent/table.h"
#include "snmp/mib/upgrade.h"

namespace {

// A group's prepare hook runs just before that group is initialised. Only the upgrade group passes
// one.
constexpr MibModule scalar(const MibScalarGroup& group, void (*prepare)() = nullptr) {
    return {.group = &group, .prepare = prepare};
}
// A table module whose rows stay when the agent shuts down.
constexpr bool kNoShutdown = false;
// Tables are torn down at agent shutdown by default. Only onuDynMacTable passes kNoShutdown.
constexpr MibModule table(const MibTableModule& t, bool shutdown = true) { return {.table = &t, .shutdown = shutdown}; }
// A scalar that registers nothing.
constexpr MibModule placeholder(const char* name) { return {.placeholder = name}; }

// In registration order.
constexpr std::array<MibModule, 99> kModules = {{
    scalar(system_module),
    scalar(ifNumber_module),
    table(ifTable_module),
    table(ifXTable_module),
    table(etherStatsTable_module),
    table(alarmTable_module),
    table(etherHistoryTable_module),
    table(historyControlTable_module),
    table(eventTable_module),
    table(logTable_module),
    scalar(switchConfig_module),
    table(netInterfaceTable_module),
    table(trunkGroupTable_module),
    table(swPortCfgTable_module),
    table(swPortStatusTable_module),
    table(qVlanTable_module),
    scalar(vlanMode_module),
    scalar(mirror_module),
    scalar(igmpsnooping_module),
    scalar(rstpConfig_module),
    table(rstpPortTable_module),
    scalar(swPortMacClear_module),
    table(swPortMacAddressTable_module),
    table(swPortBwTable_module),
    scalar(sysBaseInfo_module),
    scalar(sysConfig_module),
    scalar(cfgAutoBackup_module),
    scalar(cfgBackup_module),
    scalar(cfgRestore_module),
    scalar(sysLog_module),
    table(sysLogTable_module),
    scalar(chassisInfo_module),
    scalar(mainCard_module),
    table(ponCardTable_module),
    scalar(upgrade_module, upgradeRequestInit),
    table(userManageTable_module),
    scalar(onuAuth_module),
    table(onuAuthMacCfgTable_module),
    table(nonAuthOnuListTable_module),
    table(onuAuthBlacklistMacCfgTable_module),
    table(onuAuthWhitelistMacCfgTable_module),
    table(onuAuthLoidCfgTable_module),
    table(oltBaseManageTable_module),
    table(onuP2pTable_module),
    table(llidConfigTable_module),
    table(llidSlaTable_module),
    table(slaWeightTable_module),
    table(oltBridgeConfigTable_module),
    table(oltChipInfoTable_module),
    table(oltDdmInfoTable_module),
    table(oltEncryptTable_module),
    table(onuStatusTable_module),
    table(qinqConfigTable_module),
    table(onuBaseManageTable_module),
    table(onuChipInfoTable_module),
    table(onuAdvancedConfigTable_module),
    table(onuStormCtrlIntervalTable_module),
    table(onuUniStormCtrlMixTable_module),
    table(onuUniPortTable_module),
    table(onuPortVlanTable_module),
    table(igmpSnoopParaTable_module),
    table(igmpSnoopGroupTable_module),
    table(onuDynMacOperTable_module),
    table(onuDynMacTable_module, kNoShutdown),
    table(portEgressShappingTable_module),
    table(portIngressPolicingTable_module),
    table(onuIADInfoTable_module),
    table(onuIADPOTSStatusTable_module),
    table(onuIADPOTSEnableTable_module),
    table(onuIADOperTable_module),
    table(onuIADFaxCfgTable_module),
    table(onuIADParamCfgTable_module),
    table(h248RtpTIDCfgTable_module),
    table(h248RtpTIDInfoTable_module),
    table(h248UserTIDTable_module),
    table(h248ParamCfgTable_module),
    table(sipParamCfgTable_module),
    table(sipUserCfgTable_module),
    table(sipDigitMapTable_module),
    table(onuPonStatisticsTable_module),
    table(onuUniStatisticsTable_module),
    scalar(oaVendorOID_module),
    scalar(oaOutputOpticalPower_module),
    scalar(oaInputOpticalPower_module),
    table(oaPumpTable_module),
    scalar(oaNumberDCPowerSupply_module),
    scalar(oaDCPowerSupplyMode_module),
    table(oaDCPowerTable_module),
    scalar(oaPumpNumber_module),
    placeholder("oaOutputPowerSet"),
    scalar(oaOutputPowerSetValueMax_module),
    scalar(oaOutputPowerSetValueMin_module),
    scalar(oaFansState_module),
    placeholder("oaFansControl"),
    scalar(oaInputOpticalPower2_module),
    scalar(oaOpticalOutputNum_module),
    scalar(oaABControl_module),
    scalar(oaDSControl_module),
    scalar(oaABState_module),
}};

// Set once every module has been initialised and cleared after teardown, so a second shutdown
// callback does nothing.
bool g_shutdown_needed = false;
// Keeps the shutdown callback from being registered again if init_mib_modules runs more than once.
bool g_callback_registered = false;

} // namespace

// Each module made by the helpers is exactly one of a group, a table or a placeholder. The name is
// looked up in that order; a placeholder's name is its own text.
const char* MibModule::name() const {
    return group ? group->name : table ? table->def.name : placeholder;
}

// Returns the dotted form with a leading dot; for example, the system group gives
// ".1.3.6.1.2.1.1". A placeholder has no branch and gives an empty string.
std::string MibModule::oid() const {
    std::span<const ::oid> sub = group ? group->branch : table ? table->def.table_oid : std::span<const ::oid>{};
    std::string dotted;
    for (::oid o : sub) dotted += "." + std::to_string(o);
    return dotted;
}

// All entries, in registration order.
std::span<const MibModule> mib_modules() { return kModules; }

// A linear search by exact name. The first match wins, and nullptr means no module has that name.
const MibModule* mib_module_find(std::string_view name) {
    for (const MibModule& m : kModules)
        if (name == m.name()) return &m;
    return nullptr;
}

// Initialises every module in kModules order, running a group's prepare hook first; placeholders
// do nothing. The actual registration happens inside mib_scalar_group_init and mib_table_init.
extern "C" void init_mib_modules(void) {
    for (const MibModule& m : kModules) {
        if (m.prepare) m.prepare();
        if (m.group) mib_scalar_group_init(*m.group);
        if (m.table) mib_table_init(m.table->state, m.table->def);
    }
    // Set only after every module has been set up, so the callback tears down tables only once
    // initialisation has happened.
    g_shutdown_needed = true;
    if (!g_callback_registered) {
        g_callback_registered = true;
        // If registration fails, the modules stay registered but their tables are not torn down at
        // shutdown; only a log line records it.
        if (snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, mib_modules_shutdown_callback,
                                   nullptr) != SNMPERR_SUCCESS)
            snmp_log(LOG_ERR, "error registering for SHUTDOWN callback for mib modules\n");
    }
}

// Tears down every table module whose shutdown flag is set, skipping scalars and placeholders,
// then clears g_shutdown_needed. It always returns 0.
extern "C" int mib_modules_shutdown_callback(int, int, void*, void*) {
    if (!g_shutdown_needed) return 0;
    for (const MibModule& m : kModules)
        if (m.table && m.shutdown) mib_table_shutdown(m.table->state);
    g_shutdown_needed = false;
    return 0;
}

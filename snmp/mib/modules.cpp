// The list of MIB modules and their registration at agent start.
#include "snmp/mib/modules.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <array>

#include "snmp/agent/scalar.h"
#include "snmp/agent/table.h"
#include "snmp/mib/upgrade.h"

namespace {

constexpr auto S = MibModuleKind::scalar;
constexpr auto T = MibModuleKind::table;
#define P ".1.3.6.1.4.1.47163.1.3"
#define A ".1.3.6.1.4.1.17409.1.11"

constexpr MibModule scalar(const char* name, const char* oid, const MibScalarGroup& group,
                           void (*prepare)() = nullptr) {
    return {name, S, oid, &group, nullptr, false, prepare};
}
// A table module whose rows stay when the agent shuts down.
constexpr bool kNoShutdown = false;
constexpr MibModule table(const char* name, const char* oid, const MibTableModule& t, bool shutdown = true) {
    return {name, T, oid, nullptr, &t, shutdown, nullptr};
}
// A scalar that registers nothing.
constexpr MibModule placeholder(const char* name) { return {name, S, nullptr}; }

// In registration order.
constexpr std::array<MibModule, 99> kModules = {{
    scalar("system", ".1.3.6.1.2.1.1", system_module),
    scalar("ifNumber", ".1.3.6.1.2.1.2.1", ifNumber_module),
    table("ifTable", ".1.3.6.1.2.1.2.2", ifTable_module),
    table("ifXTable", ".1.3.6.1.2.1.31.1.1", ifXTable_module),
    table("etherStatsTable", ".1.3.6.1.2.1.16.1.1", etherStatsTable_module),
    table("alarmTable", ".1.3.6.1.2.1.16.3.1", alarmTable_module),
    table("etherHistoryTable", ".1.3.6.1.2.1.16.2.2", etherHistoryTable_module),
    table("historyControlTable", ".1.3.6.1.2.1.16.2.1", historyControlTable_module),
    table("eventTable", ".1.3.6.1.2.1.16.9.1", eventTable_module),
    table("logTable", ".1.3.6.1.2.1.16.9.2", logTable_module),
    scalar("switchConfig", P ".2.1", switchConfig_module),
    table("netInterfaceTable", P ".2.2.1", netInterfaceTable_module),
    table("trunkGroupTable", P ".2.5.2", trunkGroupTable_module),
    table("swPortCfgTable", P ".2.3.2", swPortCfgTable_module),
    table("swPortStatusTable", P ".2.3.1", swPortStatusTable_module),
    table("qVlanTable", P ".2.4.3", qVlanTable_module),
    scalar("vlanMode", P ".2.4.4", vlanMode_module),
    scalar("mirror", P ".2.7", mirror_module),
    scalar("igmpsnooping", P ".2.8", igmpsnooping_module),
    scalar("rstpConfig", P ".2.6.1", rstpConfig_module),
    table("rstpPortTable", P ".2.6.2", rstpPortTable_module),
    scalar("swPortMacClear", P ".2.3.5", swPortMacClear_module),
    table("swPortMacAddressTable", P ".2.3.4", swPortMacAddressTable_module),
    table("swPortBwTable", P ".2.3.6", swPortBwTable_module),
    scalar("sysBaseInfo", P ".1.1", sysBaseInfo_module),
    scalar("sysConfig", P ".1.2", sysConfig_module),
    scalar("cfgAutoBackup", P ".1.2.15.1", cfgAutoBackup_module),
    scalar("cfgBackup", P ".1.2.15.2", cfgBackup_module),
    scalar("cfgRestore", P ".1.2.15.3", cfgRestore_module),
    scalar("sysLog", P ".1.2.15.1", sysLog_module),
    table("sysLogTable", P ".1.2.16.2", sysLogTable_module),
    scalar("chassisInfo", P ".1.3", chassisInfo_module),
    scalar("mainCard", P ".1.5.1", mainCard_module),
    table("ponCardTable", P ".1.5.2.1", ponCardTable_module),
    scalar("upgrade", P ".1.8", upgrade_module, upgradeRequestInit),
    table("userManageTable", P ".1.7.1", userManageTable_module),
    scalar("onuAuth", P ".1.6", onuAuth_module),
    table("onuAuthMacCfgTable", P ".1.6.3", onuAuthMacCfgTable_module),
    table("nonAuthOnuListTable", P ".1.6.4", nonAuthOnuListTable_module),
    table("onuAuthBlacklistMacCfgTable", P ".1.6.6", onuAuthBlacklistMacCfgTable_module),
    table("onuAuthWhitelistMacCfgTable", P ".1.6.7", onuAuthWhitelistMacCfgTable_module),
    table("onuAuthLoidCfgTable", P ".1.6.8", onuAuthLoidCfgTable_module),
    table("oltBaseManageTable", P ".3.1", oltBaseManageTable_module),
    table("onuP2pTable", P ".3.13", onuP2pTable_module),
    table("llidConfigTable", P ".3.12.1", llidConfigTable_module),
    table("llidSlaTable", P ".3.12.3.1", llidSlaTable_module),
    table("slaWeightTable", P ".3.12.3.2", slaWeightTable_module),
    table("oltBridgeConfigTable", P ".3.5", oltBridgeConfigTable_module),
    table("oltChipInfoTable", P ".3.4.1", oltChipInfoTable_module),
    table("oltDdmInfoTable", P ".3.4.5", oltDdmInfoTable_module),
    table("oltEncryptTable", P ".3.4.6", oltEncryptTable_module),
    table("onuStatusTable", P ".3.14", onuStatusTable_module),
    table("qinqConfigTable", P ".3.15", qinqConfigTable_module),
    table("onuBaseManageTable", P ".4.1", onuBaseManageTable_module),
    table("onuChipInfoTable", P ".4.2.1", onuChipInfoTable_module),
    table("onuAdvancedConfigTable", P ".4.2.2", onuAdvancedConfigTable_module),
    table("onuStormCtrlIntervalTable", P ".4.2.3.1", onuStormCtrlIntervalTable_module),
    table("onuUniStormCtrlMixTable", P ".4.2.3.5", onuUniStormCtrlMixTable_module),
    table("onuUniPortTable", P ".4.3", onuUniPortTable_module),
    table("onuPortVlanTable", P ".4.6", onuPortVlanTable_module),
    table("igmpSnoopParaTable", P ".4.8.1", igmpSnoopParaTable_module),
    table("igmpSnoopGroupTable", P ".4.8.2", igmpSnoopGroupTable_module),
    table("onuDynMacOperTable", P ".4.10.1", onuDynMacOperTable_module),
    table("onuDynMacTable", P ".4.10.2", onuDynMacTable_module, kNoShutdown),
    table("portEgressShappingTable", P ".4.7.1", portEgressShappingTable_module),
    table("portIngressPolicingTable", P ".4.7.2", portIngressPolicingTable_module),
    table("onuIADInfoTable", P ".4.11.1", onuIADInfoTable_module),
    table("onuIADPOTSStatusTable", P ".4.11.7", onuIADPOTSStatusTable_module),
    table("onuIADPOTSEnableTable", P ".4.11.8", onuIADPOTSEnableTable_module),
    table("onuIADOperTable", P ".4.11.6", onuIADOperTable_module),
    table("onuIADFaxCfgTable", P ".4.11.5", onuIADFaxCfgTable_module),
    table("onuIADParamCfgTable", P ".4.11.2", onuIADParamCfgTable_module),
    table("h248RtpTIDCfgTable", P ".4.11.3.3", h248RtpTIDCfgTable_module),
    table("h248RtpTIDInfoTable", P ".4.11.3.4", h248RtpTIDInfoTable_module),
    table("h248UserTIDTable", P ".4.11.3.2", h248UserTIDTable_module),
    table("h248ParamCfgTable", P ".4.11.3.1", h248ParamCfgTable_module),
    table("sipParamCfgTable", P ".4.11.4.1", sipParamCfgTable_module),
    table("sipUserCfgTable", P ".4.11.4.2", sipUserCfgTable_module),
    table("sipDigitMapTable", P ".4.11.4.3", sipDigitMapTable_module),
    table("onuPonStatisticsTable", P ".4.12.1", onuPonStatisticsTable_module),
    table("onuUniStatisticsTable", P ".4.12.2", onuUniStatisticsTable_module),
    scalar("oaVendorOID", A ".1", oaVendorOID_module),
    scalar("oaOutputOpticalPower", A ".2", oaOutputOpticalPower_module),
    scalar("oaInputOpticalPower", A ".3", oaInputOpticalPower_module),
    table("oaPumpTable", A ".4", oaPumpTable_module),
    scalar("oaNumberDCPowerSupply", A ".5", oaNumberDCPowerSupply_module),
    scalar("oaDCPowerSupplyMode", A ".6", oaDCPowerSupplyMode_module),
    table("oaDCPowerTable", A ".7", oaDCPowerTable_module),
    scalar("oaPumpNumber", A ".8", oaPumpNumber_module),
    placeholder("oaOutputPowerSet"),
    scalar("oaOutputPowerSetValueMax", A ".10", oaOutputPowerSetValueMax_module),
    scalar("oaOutputPowerSetValueMin", A ".11", oaOutputPowerSetValueMin_module),
    scalar("oaFansState", A ".12", oaFansState_module),
    placeholder("oaFansControl"),
    scalar("oaInputOpticalPower2", A ".14", oaInputOpticalPower2_module),
    scalar("oaOpticalOutputNum", A ".15", oaOpticalOutputNum_module),
    scalar("oaABControl", A ".16", oaABControl_module),
    scalar("oaDSControl", A ".17", oaDSControl_module),
    scalar("oaABState", A ".18", oaABState_module),
}};

#undef P
#undef A

// A bad row fails the build: unique names. The row makers above give each
// kind its own entry.
constexpr bool rows_sound() {
    for (std::size_t i = 0; i < kModules.size(); ++i)
        for (std::size_t j = i + 1; j < kModules.size(); ++j)
            if (std::string_view(kModules[i].name) == kModules[j].name) return false;
    return true;
}
static_assert(rows_sound(), "a MIB module row is repeated");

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
    for (const MibModule& m : kModules) {
        if (m.prepare) m.prepare();
        if (m.group) mib_scalar_group_init(*m.group);
        if (m.table) mib_table_init(m.table->state, m.table->def);
    }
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
        if (m.table && m.shutdown) mib_table_shutdown(m.table->state);
    g_shutdown_needed = false;
    return 0;
}

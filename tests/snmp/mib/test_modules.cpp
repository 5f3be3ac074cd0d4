// The MIB module list and the built modules in the running agent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "onu/core/tables.h"
#include "platform/board/gpio.h"
#include "snmp/agent/harness.h"
#include "snmp/agent/scalar.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "system/sysinfo.h"

using namespace qeltest;

TEST(MibModules, TheListInRegistrationOrder) {
    static constexpr std::string_view names[] = {
        "system", "ifNumber", "ifTable", "ifXTable", "etherStatsTable", "alarmTable", "etherHistoryTable",
        "historyControlTable", "eventTable", "logTable", "switchConfig", "netInterfaceTable", "trunkGroupTable",
        "swPortCfgTable", "swPortStatusTable", "qVlanTable", "vlanMode", "mirror", "igmpsnooping", "rstpConfig",
        "rstpPortTable", "swPortMacClear", "swPortMacAddressTable", "swPortBwTable", "sysBaseInfo", "sysConfig",
        "cfgAutoBackup", "cfgBackup", "cfgRestore", "sysLog", "sysLogTable", "chassisInfo", "mainCard",
        "ponCardTable", "upgrade", "userManageTable", "onuAuth", "onuAuthMacCfgTable", "nonAuthOnuListTable",
        "onuAuthBlacklistMacCfgTable", "onuAuthWhitelistMacCfgTable", "onuAuthLoidCfgTable", "oltBaseManageTable",
        "onuP2pTable", "llidConfigTable", "llidSlaTable", "slaWeightTable", "oltBridgeConfigTable",
        "oltChipInfoTable", "oltDdmInfoTable", "oltEncryptTable", "onuStatusTable", "qinqConfigTable",
        "onuBaseManageTable", "onuChipInfoTable", "onuAdvancedConfigTable", "onuStormCtrlIntervalTable",
        "onuUniStormCtrlMixTable", "onuUniPortTable", "onuPortVlanTable", "igmpSnoopParaTable",
        "igmpSnoopGroupTable", "onuDynMacOperTable", "onuDynMacTable", "portEgressShappingTable",
        "portIngressPolicingTable", "onuIADInfoTable", "onuIADPOTSStatusTable", "onuIADPOTSEnableTable",
        "onuIADOperTable", "onuIADFaxCfgTable", "onuIADParamCfgTable", "h248RtpTIDCfgTable", "h248RtpTIDInfoTable",
        "h248UserTIDTable", "h248ParamCfgTable", "sipParamCfgTable", "sipUserCfgTable", "sipDigitMapTable",
        "onuPonStatisticsTable", "onuUniStatisticsTable", "oaVendorOID", "oaOutputOpticalPower",
        "oaInputOpticalPower", "oaPumpTable", "oaNumberDCPowerSupply", "oaDCPowerSupplyMode", "oaDCPowerTable",
        "oaPumpNumber", "oaOutputPowerSet", "oaOutputPowerSetValueMax", "oaOutputPowerSetValueMin", "oaFansState",
        "oaFansControl", "oaInputOpticalPower2", "oaOpticalOutputNum", "oaABControl", "oaDSControl", "oaABState",
    };
    auto mods = mib_modules();
    ASSERT_EQ(mods.size(), std::size(names));
    int scalars = 0, tables = 0;
    for (std::size_t i = 0; i < mods.size(); ++i) {
        EXPECT_EQ(mods[i].name(), names[i]) << i + 1;
        (mods[i].kind() == MibModuleKind::scalar ? scalars : tables)++;
        if (mods[i].kind() == MibModuleKind::scalar) {
            EXPECT_FALSE(mods[i].shutdown) << mods[i].name();
        }
    }
    EXPECT_EQ(scalars, 34);
    EXPECT_EQ(tables, 65);
    ASSERT_NE(mib_module_find("onuDynMacTable"), nullptr);
    EXPECT_EQ(mib_module_find("onuDynMacTable")->kind(), MibModuleKind::table);
    EXPECT_FALSE(mib_module_find("onuDynMacTable")->shutdown);
    EXPECT_EQ(mib_module_find("oaFansControl")->oid(), "");
    EXPECT_EQ(mib_module_find("ponCardTable")->oid(), ".1.3.6.1.4.1.47163.1.3.1.5.2.1");
    EXPECT_EQ(mib_module_find("cfgAutoBackup")->oid(), ".1.3.6.1.4.1.47163.1.3.1.2.15.1");
    EXPECT_EQ(mib_module_find("nosuchTable"), nullptr);
}

// Each row once: a repeated row, or two modules of one name, would register
// one module twice or leave one out of every lookup by name.
TEST(MibModules, EachNameOnce) {
    for (const MibModule& m : mib_modules()) {
        EXPECT_EQ(mib_module_find(m.name()), &m) << m.name();
    }
}

namespace {

struct MibAgentTest : ::testing::Test {
    InProcessAgent agent;
    void SetUp() override {
        sysCfg.users[0] = SysUser{"admin", "vetch", 3}; // the table of users has its row
        // The ONU core's locks, made before the agent starts as at start-up: a
        // zeroed semaphore would hold the first table that asks the
        // authentication mode (and the agent with it) for ever.
        qelOnuSemInit();
    }
    void TearDown() override {
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }
    std::string get(const std::string& o) { return agent.get("garnet", o); }
};

} // namespace

// Each built module answers under the OID of its row (a row whose OID and
// registration disagree shows here); a placeholder without a value, or an
// empty table, is there as noSuchInstance.
TEST_F(MibAgentTest, EveryBuiltModuleAnswersUnderItsOid) {
    std::string conf = test_conf() + "view qelepon included .1.3.6.1.2.1.2\nview qelepon included .1.3.6.1.2.1.16\n" +
                       "view qelepon included .1.3.6.1.2.1.31\nview qelepon included .1.3.6.1.4.1.17409\n";
    // One ONU online with a UNI, for the ONU tables to have rows.
    qelOnuCfgInit();
    onuCfg[0][0].firstLink = qelOnuLinkAlloc(0, 0);
    onuCfg[0][0].flags.fetch_or(std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT);
    onuCfg[0][0].linkStatus.fetch_or(1u << ONU_LS_UNI_SHIFT);
    ASSERT_TRUE(agent.start(conf, false));
    int built = 0;
    for (const MibModule& m : mib_modules()) {
        const std::string oid = m.oid();
        if (oid.empty()) continue;
        ++built;
        std::string out = agent.getnext("garnet", oid);
        if (out.rfind(oid + ".", 0) == 0) continue;
        // An empty table answers for one of its first columns of a row it
        // does not have (an index of seven sub-identifiers fits every table).
        bool answered = false;
        for (int col = 1; col <= (m.kind() == MibModuleKind::table ? 5 : 1) && !answered; ++col) {
            out = get(oid + (m.kind() == MibModuleKind::table
                                                 ? ".1." + std::to_string(col) + ".1.1.1.1.1.1.1" : ".0"));
            answered = out.find("No Such Instance") != std::string::npos;
        }
        EXPECT_TRUE(answered) << m.name() << ": " << out;
    }
    EXPECT_GE(built, 20);
}

TEST_F(MibAgentTest, FanStatusBitsFollowTheFans) {
    ASSERT_TRUE(agent.start(test_conf(), false));
    const std::string fans = ".1.3.6.1.4.1.47163.1.3.1.3.6.0";
    struct Case {
        std::uint32_t rpm1, rpm2;
        bool fail1;
        const char* bits;
    } cases[] = {
        {3000, 3000, false, "3"},
        {3000, 0, false, "1"},     // fan 2 stopped
        {3000, 4, false, "1"},     // below 5: a fault
        {3000, 3000, true, "2"},   // fan 1 cannot be measured
    };
    for (const Case& c : cases) {
        board_gpio_fan_set(1, c.rpm1, c.fail1);
        board_gpio_fan_set(2, c.rpm2);
        EXPECT_EQ(get(fans), fans + " = Gauge32: " + c.bits + "\n") << c.rpm1 << " " << c.rpm2;
    }
}

// swCfg and the switch's start-up and re-initialisation.
#include <cstdio>
#include <initializer_list>

#include "app/board.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/shell.h"
#include "switch/init_steps.h"
#include "switch/knet.h"
#include "switch/mac.h"
#include "switch/port.h"
#include "switch/rmon.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"

SwCfg swCfg;

namespace {

constexpr int kUnit = 0;

constexpr const char* kLedProgram =
    "led prog 067D80D2027108E0607DE9D201751081617E020212086761067C607C0211121467800215121867613A0F07278757"
    "2832003201B77641267EC7167B697C27C7774797167B697C27D787572832003201B7765A267EC73208C7775E97283208D7875"
    "7607F61FED17174674A967F067FD6FE7568777F674A867F067F16FED8757457607F61FE1200617BD6FE719A672E967F867B06"
    "7FD6FE758C77A7672E867B867F067F16FED8759A57607F61FED171BB672A967F067FD6FE75AF77C6672A867F067F16FED875B"
    "B57000000000000000000";

}  // namespace

int kpx_led_init() {
    sh_process_command(kUnit, "led stop");
    sh_process_command(kUnit, kLedProgram);
    sh_process_command(kUnit, "led start");
    return 0;
}

int qelSwPhyWorking(int port, std::uint8_t reg, std::uint16_t value) {
    if (!soc_port_valid(kUnit, port)) return 1;
    const soc_phy_ctrl_t* phy = soc_ext_phy_ctrl(kUnit, port);
    if (!phy || !phy->write) return 0;
    return phy->write(kUnit, phy->phy_addr, reg, value);
}

int qelSwitchInit() {
    kpx_dhcpsnooping_init();
    kpx_led_init();
    kpx_ip_init();
    kpx_port_init();
    kpx_fp_init();
    kpx_cos_init();
    kpx_storm_control_init();
    kpx_vlan_init();
    kpx_macAddrTable_init();
    kpx_igmpsnooping_init();
    kpx_mirror_init();
    kpx_rmon_init();
    kpx_trunk_init();
    return kpx_rstp_init();
}

int qelSwPortReInit() {
    for (int port : {10, 14, 18, 22}) {
        qelSwPhyWorking(port, 23, 0x0F55);
        qelSwPhyWorking(port, 21, 0x02C4);
    }
    bcm_port_enable_set(kUnit, 2, 1);
    int rc = 0;
    for (int port = 5; port <= 24; ++port) {
        kpx_port_ctrl_set(port, SW_PORT_ENABLE, swCfg.port[port].enable);
        if (port >= 21) {
            SfpRealTimeInfo info{};
            rc = qelUpLinkSfpRealTimeInfoGet(std::uint8_t(port - 21), &info);
        }
    }
    return rc;
}

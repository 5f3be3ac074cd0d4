// The OLT side start-up: chip side, management channel, firmware, chip wait.
#include <cstdio>
#include <cstdlib>

#include "app/sysinfo.h"
#include "chip/channel.h"
#include "chip/event.h"
#include "chip/fwload.h"
#include "chip/sc.h"
#include "cli/switch/cfg_script.h"
#include "olt/ess_queues.h"
#include "olt/olt.h"
#include "olt/pon_mac.h"
#include "olt/psg.h"
#include "onu/core/tables.h"
#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/timer.h"

namespace {

// Once the chip is up: the ONU semaphores, the PON ports' MAC addresses,
// the configuration database's defaults and the replay of the OLT files.
void olt_chip_up() {
    qelOnuSemInit();
    std::uint8_t mac[6];
    qelSysMacGet(mac);
    olt_pon_mac_derive(0, mac);
    if (qelSlotCfgDBRestore(0) != 0) cs_printf("restore olt configuration failed, error.....\r\n");
}

// The chip's loader has asked for its image and this start has not sent it.
bool download_pending() { return (imageFlag & 0x1) && !(imageFlag & 0x4); }

// A failed chip start ends the process with a failure status, so that a
// supervisor starts it again.
[[noreturn]] void chip_start_failed(const char* text) {
    cs_printf("%s", text);
    std::fflush(stdout);
    std::exit(EXIT_FAILURE);
}

}  // namespace

// The defaults, then the OLT files' and the authentication file's replay
// (the replay is the command layer's: the start-up reaches it).
int qelSlotCfgDBRestore(std::uint8_t slot) {
    if (slot != 0) return 1;
    int r = qelOltDevChipCfgDefault(std::uint16_t(slot * 2));
    for (int pon = 0; pon < OLT_PON_NUM; ++pon)
        r |= qelCliOltCfgRestore(nullptr, std::uint8_t(slot + 1), std::uint8_t(pon + 1));
    qelOltAuthRestore();
    return r;
}

// The least OLT start-up: the chip-side OS layer, the
// management channel, the firmware image, then the wait for the chip (60
// checks 3 s apart), downloading the image when the chip's loader asks.
void qelOltInit() {
    cs_printf("init olt.");
    cs_osal_core_init();
    cs_mempool_init(30);
    cs_timer_init();
    cs_log_init(1024);
    psg_demo_init();
    ess_llid_receivers = {qelLlidEssInitGet, qelLlidEssInitSet, qelLlidDistSet};
    cs_chip_channel_start();
    cs_ess_init();
    qelOltDevUgInit();
    cs_hello_tick_now();
    for (int i = 0; i < 60; ++i) {
        cs_printf(".");
        std::fflush(stdout);
        // The chip's loader asks for its image: one download per start.
        if (download_pending()) {
            if (qelOltImageUpgradeProc(0) != 0) chip_start_failed("Fail1, system going to reboot! \r\n");
            imageFlag = std::uint8_t((imageFlag & ~0x1) | 0x4);
        }
        // The loader's request ends the chip wait early: the download starts
        // at once. Once the chip is registered, its slot state follows.
        if (cs_chip_wait_registered(0, 3000, download_pending) && qelSlotStateWait(0, 3000)) {
            olt_chip_up();
            cs_printf("OK \r\n");
            return;
        }
    }
    chip_start_failed("Fail, system going to reboot! \r\n");
}

// The OLT side start-up: chip side, management channel, firmware, chip wait.
#include <cstdio>
#include <cstdlib>

#include "app/sysinfo.h"
#include "chip/channel.h"
#include "chip/event.h"
#include "chip/fwload.h"
#include "chip/sc.h"
#include "olt/ess_queues.h"
#include "olt/olt.h"
#include "olt/pon_mac.h"
#include "onu/core/tables.h"
#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/timer.h"

namespace {

// Once the chip is up: the ONU semaphores and the PON ports' MAC addresses.
void olt_chip_up() {
    qelOnuSemInit();
    std::uint8_t mac[6];
    qelSysMacGet(mac);
    olt_pon_mac_derive(0, mac);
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

// The least OLT start-up: the chip-side OS layer, the
// management channel, the firmware image, then the wait for the chip (60
// checks 3 s apart), downloading the image when the chip's loader asks.
void qelOltInit() {
    cs_printf("init olt.");
    cs_osal_core_init();
    cs_mempool_init(30);
    cs_timer_init();
    cs_log_init(1024);
    cs_chip_channel_start();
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
        // The loader's request ends the wait early: the download starts at once.
        if (cs_chip_wait_registered(0, 3000, download_pending)) {
            olt_chip_up();
            cs_printf("OK \r\n");
            return;
        }
    }
    chip_start_failed("Fail, system going to reboot! \r\n");
}

// The service layer's queue handles; its start-up creates
// "OnuOamMsgQ" and "ESSMsgQ" and stores their ids here.
std::uint32_t qel_onu_oam_msg_q = 0xFFFFFFFFu;
std::uint32_t ess_msg_q = 0xFFFFFFFFu;

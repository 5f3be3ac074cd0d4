// The OLT side start-up: chip side, management channel, firmware, the wait
// for the chip, the chip's base settings, the configuration replay, the ONU
// life cycle and the chip's service start.
#include "app/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "chip/channel.h"
#include "chip/event.h"
#include "chip/fwload.h"
#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "chip/sc.h"
#include "config/cfg_script.h"
#include "olt/ess_port.h"
#include "olt/ess_queues.h"
#include "olt/olt.h"
#include "olt/olt_apply.h"
#include "olt/pon_mac.h"
#include "olt/psg.h"
#include "olt/receivers.h"
#include "onu/core/llid.h"
#include "onu/core/neighbours.h"
#include "onu/core/tables.h"
#include "onu/core/vlan_pool.h"
#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "osal/timer.h"
#include "platform/host/host.h"
#include "switch/port.h"
#include "system/sysinfo.h"

namespace {

constexpr int kChipCheckMs = 3000;
constexpr int kDotsShown = 45;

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

void qelOltInit() {
    cs_printf("init olt.");
    cs_osal_core_init();
    cs_mempool_init(30);
    cs_timer_init();
    cs_log_init(1024);
    psg_demo_init();
    olt_receivers.ess_init_get = qelLlidEssInitGet;
    olt_receivers.ess_init_set = qelLlidEssInitSet;
    olt_receivers.dist_set = qelLlidDistSet;
    // The LLID table's locks exist before the chip can report a link: a link
    // event taken before them waited for ever and stopped the chip's replies.
    qelOnuSemInit();
    cs_chip_channel_start();
    cs_ess_init();
    qelOltDevUgInit();
    cs_hello_tick_now();
    const int waits = qelOltChipWait(kChipCheckMs);
    // A chip that never registered ends the process as a failed chip start
    // does (olt/olt.h).
    if (waits < 0) {
        cs_printf("%s", "Fail, system going to reboot! \r\n");
        host_end_process(EXIT_FAILURE);
    }
    onu_VlanPool_Init();
    const int a = qelOltDevBaseInit(0);
    const int b = qelSlotCfgDBRestore(0);
    qelSysWorkingModeRestore();
    qelOnuInit();
    qelOnuTkPortHistStatInit();
    const int c = qelOltDevServiceStart(0);
    const int d = qelSlotMpcpCfgRestore(0);
    if (a | b | c | d) cs_printf("restore olt configuration failed, error.....\r\n");
    olt_init_done = 1;
    qelOnuLifeCycleGo();
    for (int i = waits + 1; i <= kDotsShown; ++i) cs_printf(".");
    cs_printf("OK \r\n");
    std::fflush(stdout);
}

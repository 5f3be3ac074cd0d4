// The ONU side of the host in this process, for the ONU benchmarks: the
// ONU tables, the OAM request records and their time-out thread, and a
// thread that hands the OAM frames olt-sim's ONUs send to the answer
// processing; ONUs marked online without their life cycle.
#pragma once

#include <cstring>
#include <thread>

#include "chip/pon_pkt.h"
#include "olt/ess_queues.h"
#include "olt/pon_mac.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"
#include "osal/mempool.h"
#include "osal/queue.h"
#include "sim/server.h"

namespace bench {

// After the chip channel is up (bench_sim_channel); true when ready.
inline bool onu_side_start() {
    onu_core_chip_register();
    qelOnuCfgInit();
    qelOnuSemInit();
    const std::uint8_t sys_mac[6] = {0x00, 0x0A, 0x5E, 0x10, 0x00, 0x00};
    olt_pon_mac_derive(0, sys_mac);
    if (cs_queue_create(&qel_onu_oam_msg_q, "OnuOamMsgQ", 200, 8) != 0) return false;
    oam_ess_init();
    std::thread([] {
        for (;;) {
            void* addr = nullptr;
            if (cs_queue_get_addr(qel_onu_oam_msg_q, &addr, -1) != 0) continue;
            auto* d = static_cast<PortPacketDesc*>(addr);
            oam_proc_all_oam(d);
            d->buf[0].release(d->buf[0].data);
            cs_sys_pool_free(d, "bench", __LINE__, 1);
        }
    }).detach();
    return qelOnuOamTimeoutStart() == 0;
}

// Marks olt-sim's ONU at (pon, LLID onu) online as ONU id onu, CTC 3.0.
inline void put_online(std::uint8_t pon, std::uint8_t onu) {
    const sim::Mac mac = sim::OnuSet::default_mac(pon, onu);
    OnuLinkRecord* link = qelOnuLinkAlloc(0, pon);
    link->llid = onu;
    std::memcpy(link->mac, mac.data(), 6);
    onuCfg[pon][onu].firstLink = link;
    onuCfg[pon][onu].linkStatus = (1u << ONU_LS_ONLINE_SHIFT) | CTC_VER_30;
    llidCfg[pon][onu].state = LLID_ONLINE | onu;
}

}  // namespace bench

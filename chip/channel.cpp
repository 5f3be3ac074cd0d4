/*
 * Runs the start-up steps in order, registering the frame handler before the packet layer starts;
 * only a packet-layer failure returns early.
 */
#include "chip/channel.h"

#include "chip/event.h"
#include "chip/history.h"
#include "chip/pkt.h"
#include "chip/sc.h"

int cs_chip_channel_start() {
    cs_api_history_init();
    cs_pkt_frame_hdl_reg(cs_ess_frame_proc);
    if (int rc = cs_pkt_init(nullptr, 0)) return rc;
    cs_sdk_core_init(SC_HELLO_INTERVAL, SC_HELLO_BUDGET);
    cs_event_init();
    cs_event_register();
    return 0;
}

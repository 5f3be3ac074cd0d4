// A BPDU record from the switch's receive queue, through parsing,
// classification and the decisions, with RSTP on over GE1-GE3. The first
// byte is the receive-port byte (the trunk mark included), the rest the frame.
#include <algorithm>
#include <cstring>

#include "chip/pon_pkt.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "switch/rstp.h"
#include "switch/rstp_bpdu.h"
#include "switch/rstp_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        soc_sim_reset(0);
        rstp_table_init();
        rstp_flood_group_create();
        for (int p : {21, 22, 23}) soc_sim_link_set(p, true);
        return rstpEnableHdl() == 0;
    }();
    if (!ready || size < 1) return 0;
    SwitchRxMsg m{};
    m.type = SW_RX_BPDU;
    std::size_t len = std::min<std::size_t>(size - 1, SWITCH_RX_FRAME_MAX);
    m.body[0] = data[0];
    m.body[6] = std::uint8_t(len >> 8);
    m.body[7] = std::uint8_t(len);
    std::memcpy(&m.body[8], data + 1, len);
    rstpBpduMsgHandle(&m, int(len) + 12);
    RstpBpdu b;
    rstpParseBpdu(data, size, &b);
    return 0;
}

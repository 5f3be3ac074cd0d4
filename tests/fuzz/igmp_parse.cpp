// An IGMP record through the IGMP thread's work: the parse of the frame
// (tags, IPv4 header, lengths), IGMPv1/v2 reports, leaves and queries and the
// IGMPv3 record walk, over the simulated switch with ONU 1 of PON 1 online.
// Byte 0 picks the receive port (bits 0-2: 17 + n), the IGMP mode (bits 3-4:
// snooping, proxy, CTC) and the ONU's mode (bit 5: controllable); the rest
// is the frame.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "chip/pon_pkt.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_pkt.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/vlan.h"

namespace {

bool setup() {
    soc_sim_reset(0);
    swCfg.vlan.mode = 1;
    qelOnuCfgInit();
    qelOnuSemInit();
    if (igmp_state_init() != 0) return false;
    kpx_vlan_create(100, 1);
    for (int p = 17; p <= 24; ++p) {
        kpx_vlan_member_add(100, std::uint8_t(p), 1);
        soc_sim_link_set(p, true);
    }
    llidCfg[0][1].state = (std::uint32_t(LLID_ST_IDENTIFY) << LLID_STATE_SHIFT) | LLID_ONLINE | 0;
    kpx_igmpsnooping_set(1);
    qelIgmpRouterPort(1, 100, 21);
    qelProgramList(0xEF010200, 0xEF0102FF, 1, IPTV_OP_ADD, 100);
    qelMatchGroupList(0xEF010300, 0xEF0103FF, IPTV_OP_ADD, 100);
    qelIptvUserList(17, 1, 35, 1, 1, 4, IPTV_OP_ADD);
    qelIptvMvlanMember(1, 100, IPTV_OP_ADD);
    qelIptvProfileIndex(1, IPTV_OP_ADD);
    qelIptvProfileMember(1, 1, IPTV_OP_ADD, IPTV_RIGHT_WATCH, 32);
    qelIptvControlAdd(1, 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = setup();
    if (!ready || size < 1) return 0;
    const std::uint8_t mode = (data[0] >> 3) & 3;
    qelIgmpModeSet(mode == 3 ? std::uint8_t(IGMP_MODE_SNOOPING) : mode);
    onuCfg[0][0].cache->first = (onuCfg[0][0].cache->first & ~ONU_CACHE_IGMP_MASK) |
                                (std::uint32_t(data[0] >> 5 & 1) << ONU_CACHE_IGMP_SHIFT);
    const int port = 17 + (data[0] & 7);
    const std::size_t len = std::min<std::size_t>(size - 1, SWITCH_RX_FRAME_MAX);
    SwitchRxMsg m{};
    m.type = SW_RX_IGMP;
    m.body[0] = std::uint8_t(port);
    put_be16(&m.body[2], std::uint16_t(len));
    put_be16(&m.body[4], 1);
    put_be16(&m.body[8], 100);
    std::memcpy(&m.body[12], data + 1, len);
    qelIgmpMsgHandle(&m, int(len) + 12);
    igmp_timer_pass();
    return 0;
}

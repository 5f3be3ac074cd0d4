// A DHCP frame through the DHCP thread's handling with snooping and option
// 82 on, and through the option walk and the three option 82 rewrites. The
// first byte picks the receive port (low 4 bits + 9), whether the frame came
// untagged from the PON side (bit 4), the option 82 policy (bits 5-6) and the
// remote-id mode (bit 7); the rest is the frame.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/pon_rx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz_snooping_start();
        kpx_dhcp_option82_admin_set(1);
        kpx_dhcp_vlan_add(1);
        kpx_dhcp_trust_port_set(21);
        return true;
    }();
    if (!ready || size < 1) return 0;
    const std::uint8_t sel = data[0];
    kpx_dhcp_option82_policy_set(std::uint8_t(sel >> 5 & 3));
    kpx_dhcp_option82_remoteId_mode_set(sel >> 7);
    DhcpMsg m{};
    m.port = std::uint8_t(9 + (sel & 0x0F));
    m.flags = sel & 0x10 ? DHCP_MSG_UNTAGGED_PON : 0;
    m.len = int(std::min<std::size_t>(size - 1, DHCP_MSG_FRAME_MAX - DHCP_MSG_FCS));
    std::memcpy(m.frame, data + 1, std::size_t(m.len));
    DhcpMsg copy = m;
    qelDhcpPacketHandle(m);

    std::uint8_t value[64], opt82[DHCP_OPT82_LEN];
    std::uint8_t dir = 0;
    std::uint16_t ip = 0, vid = 0;
    if (int bootp = qelDhcpPacketCheck(copy.frame, copy.len, &dir, &ip, &vid)) {
        for (std::uint8_t code : {1, 51, 53, 82, 255}) qelDhcpOptionGet(copy.frame + bootp, copy.len - bootp, code, value, sizeof value);
        int n = qelDhcpOption82Build(&copy, opt82);
        DhcpMsg edit = copy;
        dhcp_option82_rewrite(edit, Opt82Edit::Insert, opt82, n > 0 ? n : 0);
        edit = copy;
        dhcp_option82_rewrite(edit, Opt82Edit::Replace, opt82, n > 0 ? n : 0);
        dhcp_option82_rewrite(copy, Opt82Edit::Strip, nullptr, 0);
    }
    // The same bytes as a queue record.
    dhcp_msg_decode(data, int(size), copy);
    // Keep the pool from filling over a long run.
    if (dhcp_binding_count() > 3000) kpx_dhcp_entry_flush_all();
    return 0;
}

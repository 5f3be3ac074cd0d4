// An ARP record from the switch through the ARP thread's handling: the
// detection checks and fast replies against a few bindings, or plain
// forwarding. The first byte picks detection (bit 0) and fast reply (bit 1);
// the rest is the record body (port, length, VID, frame).
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "switch/arp.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz_snooping_start();
        const std::uint8_t macs[2][6] = {{0x02, 0, 0, 0, 0, 0x20}, {0x02, 0, 0, 0, 0, 0x21}};
        for (int i = 0; i < 2; ++i) {
            DhcpBindingEntry e{};
            std::memcpy(e.mac, macs[i], 6);
            e.ip = 0x0A00000A + std::uint32_t(i);
            e.vid = 1;
            e.port = std::uint32_t(18 + i);
            e.valid = 1;
            kpx_dhcp_static_entry_add(&e);
        }
        return true;
    }();
    if (!ready || size < 1) return 0;
    kpx_arp_detection_set(data[0] & 1);
    kpx_arp_reply_fast_set(data[0] >> 1 & 1);
    static ArpMsg m;
    if (arp_msg_decode(data + 1, int(size - 1), m)) qelArpMsgHandle(m);
    return 0;
}

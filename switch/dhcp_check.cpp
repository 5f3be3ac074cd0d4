// The DHCP frame check of the PON-side packet path: recognises DHCP frames
// for the chip's receive callback, which reaches it through its receivers.
#include "switch/pon_rx.h"

#include "chip/receivers.h"
#include "platform/host/bytes.h"

int qelDhcpPacketCheck(const std::uint8_t* frame, int len, std::uint8_t* dir,
                       std::uint16_t* ip_off, std::uint16_t* vlan) {
    // The result is 0 for anything that is not an IPv4 UDP DHCP frame, and frames of 277 bytes or
    // fewer are refused at once.
    if (!frame || len <= 277) return 0;
    int off = 12;
    std::uint16_t outer = 0;
    bool tagged = false;
    // Walks stacked 802.1Q and 802.1ad tags and keeps the VID of the outermost one only.
    while (off + 4 <= len && (get_be16(frame + off) == 0x8100 || get_be16(frame + off) == 0x88A8)) {
        if (!tagged) outer = get_be16(frame + off + 2) & 0x0FFF;
        tagged = true;
        off += 4;
    }
    if (off + 2 > len || get_be16(frame + off) != 0x0800) return 0;
    int ip = off + 2;
    if (ip + 20 > len || (frame[ip] >> 4) != 4 || frame[ip + 9] != 17) return 0;
    // The header length field counts 32-bit words: a value of 5 means 20 bytes.
    int ihl = (frame[ip] & 0x0F) * 4;
    int udp = ip + ihl;
    if (ihl < 20 || udp + 8 > len) return 0;
    std::uint16_t sport = get_be16(frame + udp), dport = get_be16(frame + udp + 2);
    // 1 means client to server (68 → 67), 2 means server to client; any other port pair is not
    // DHCP.
    std::uint8_t d = sport == 68 && dport == 67 ? 1 : sport == 67 && dport == 68 ? 2 : 0;
    if (!d) return 0;
    if (dir) *dir = d;
    if (ip_off) *ip_off = std::uint16_t(ip);
    if (vlan) *vlan = outer;
    // The offset of the UDP payload: for an untagged frame with a 20-byte IP header this is 14 +
    // 20 + 8 = 42.
    return udp + 8;
}

void switch_dhcp_check_register() {
    chip_receivers.qelDhcpPacketCheck = qelDhcpPacketCheck;
    chip_receivers.dhcp_rx_queue_full = dhcp_rx_queue_full;
    chip_receivers.dhcp_rx_share_exceeded = dhcp_rx_share_exceeded;
}

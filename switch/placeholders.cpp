// Placeholders for the switch layer until it lands; each is replaced by the
// real one.
#include "platform/host/bytes.h"
#include "switch/knet.h"
#include "switch/port.h"
#include "switch/pon_rx.h"
#include "switch/rstp.h"
#include "switch/vlan.h"

// Placeholder: RSTP is not running, so no timer counts down.
int rstpTimerTickHdl() { return 0; }

// Placeholders: the VLAN mode is only kept.
static std::uint8_t g8021QMode = 0;
int kpx_8021Q_vlan_set(std::uint8_t mode) { return mode > 1 ? 1 : (g8021QMode = mode, 0); }
int kpx_8021Q_vlan_get(std::uint8_t* mode) { return mode ? (*mode = g8021QMode, 0) : 1; }

// Placeholders: the state the PON-side packet handlers share with the
// switch side, and its DHCP frame check.

int qelSwitchRxQueueG = -1;
int qelDhcpRxQueueG = -1;
std::atomic<int> dhcpPktCount{0};
std::uint8_t igmp_debug = 0;
std::uint8_t igmp_dump = 0;
std::uint32_t oltchip_igmp_stat = 0;

int qelDhcpPacketCheck(const std::uint8_t* frame, int len, std::uint8_t* dir,
                       std::uint16_t* ip_off, std::uint16_t* vlan) {
    if (!frame || len <= 277) return 0;
    int off = 12;
    std::uint16_t outer = 0;
    bool tagged = false;
    while (off + 4 <= len && (get_be16(frame + off) == 0x8100 || get_be16(frame + off) == 0x88A8)) {
        if (!tagged) outer = get_be16(frame + off + 2) & 0x0FFF;
        tagged = true;
        off += 4;
    }
    if (off + 2 > len || get_be16(frame + off) != 0x0800) return 0;
    int ip = off + 2;
    if (ip + 20 > len || (frame[ip] >> 4) != 4 || frame[ip + 9] != 17) return 0;
    int ihl = (frame[ip] & 0x0F) * 4;
    int udp = ip + ihl;
    if (ihl < 20 || udp + 8 > len) return 0;
    std::uint16_t sport = get_be16(frame + udp), dport = get_be16(frame + udp + 2);
    std::uint8_t d = sport == 68 && dport == 67 ? 1 : sport == 67 && dport == 68 ? 2 : 0;
    if (!d) return 0;
    if (dir) *dir = d;
    if (ip_off) *ip_off = std::uint16_t(ip);
    if (vlan) *vlan = outer;
    return udp + 8;
}

// Placeholders: no management interface is configured yet; the setters
// refuse what the real ones refuse and store nothing.
std::uint32_t kpx_vlan_ip_get() { return 0; }
std::uint32_t kpx_vlan_netmask_get() { return 0; }
int kpx_mng_vlan_get() { return 1; }
int kpx_inband_ip_addr(int vid, std::uint32_t addr, std::uint32_t) { return addr == 0 || vid == 0 || vid == 4093 || vid == 4094; }
std::uint32_t kpx_ip_get() { return 0; }
std::uint32_t kpx_netmask_get() { return 0; }
int kpx_outband_ip_addr(std::uint32_t addr, std::uint32_t) { return addr == 0; }
std::uint32_t kpx_gateway_get() { return 0; }
int kpx_gateway_save(std::uint32_t addr) { return addr == 0; }

// Placeholder: no switch port frame size to set yet.
int qelSwPortMtuSet(int) { return 0; }

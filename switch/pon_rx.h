// What the PON-side packet handlers share with the switch side: the records
// of its System V packet queues, the DHCP frame check, the DHCP back-pressure
// count and the IGMP debug flags.
#pragma once

#include <atomic>
#include <cstdint>

// A record on the switch side's packet queues: the message type, then the
// body from record offset 4 (multi-byte fields big-endian, unaligned).
constexpr int SWITCH_RX_FRAME_MAX = 1550;
constexpr int SWITCH_RX_BODY_MAX = 1580;
struct SwitchRxMsg {
    long type;
    std::uint8_t body[SWITCH_RX_BODY_MAX];
};
enum SwitchRxType : long { SW_RX_ARP = 1, SW_RX_DHCP = 2, SW_RX_IGMP = 3, SW_RX_BPDU = 4 };

extern int qelSwitchRxQueueG;  // slot 0: IGMP and BPDUs
extern int qelDhcpRxQueueG;    // slot 2: DHCP

// DHCP records queued and not yet taken by the DHCP thread.
extern std::atomic<int> dhcpPktCount;

extern std::uint8_t igmp_debug;
extern std::uint8_t igmp_dump;
extern std::uint32_t oltchip_igmp_stat;

// Recognises a DHCP frame: the BOOTP header's offset, 0 for any other frame;
// fills the direction (1 request, 2 reply), the IP header's offset and the
// outer VLAN id (0 untagged).
int qelDhcpPacketCheck(const std::uint8_t* frame, int len, std::uint8_t* dir,
                       std::uint16_t* ip_off, std::uint16_t* vlan);

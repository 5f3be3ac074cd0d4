// The switch side of the PON-side packet path: the records and queues the
// chip's receive callbacks feed (chip/pon_pkt.h) and the DHCP frame check.
#pragma once

#include <cstdint>

#include "chip/pon_pkt.h"

// Recognises a DHCP frame: the BOOTP header's offset, 0 for any other frame;
// fills the direction (1 request, 2 reply), the IP header's offset and the
// outer VLAN id (0 untagged).
int qelDhcpPacketCheck(const std::uint8_t* frame, int len, std::uint8_t* dir,
                       std::uint16_t* ip_off, std::uint16_t* vlan);
// A DHCP frame from the PON side not queued: the DHCP records waiting are
// at their bound (counted as a DHCP drop).
void dhcp_rx_queue_full();
// The same for a frame of an ONU that holds its whole share of the records.
void dhcp_rx_share_exceeded();
// Hands the DHCP check and the count of frames not queued to the chip's
// DHCP receive callback.
void switch_dhcp_check_register();

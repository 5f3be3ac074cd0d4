// "ArpThread": ARP frames the switch gives the CPU while DHCP snooping is
// on, checked against the DHCP bindings, answered from them or sent on; and
// the kernel's ARP entries of the in-band interface.
#pragma once

#include <cstdint>

// An ARP record of the packet queue, decoded; `len` without the 4 bytes the
// producer counts for the FCS. The frame carries one 802.1Q tag.
constexpr int ARP_MSG_FRAME_MAX = 1550;
constexpr int ARP_FRAME_MIN = 46;
constexpr int ARP_REPLY_LEN = 46;
struct ArpMsg {
    std::uint8_t port;
    int len;
    std::uint16_t vid;
    std::uint8_t frame[ARP_MSG_FRAME_MAX];
};
bool arp_msg_decode(const std::uint8_t* body, int body_len, ArpMsg& m);

// One message as the thread handles it: the kernel entry, then detection,
// fast reply or forwarding by the snooping settings.
void qelArpMsgHandle(const ArpMsg& m);
// Forwards, answering requests for the system's own bound address; 1 for a
// null message, else 0.
int qelArpPktHandle(const ArpMsg* m);
// Answers a request from the bindings (forwards it when the address is not
// bound); 1 for a null message or a failed reply, else 0.
int qelArpReplyFast(const ArpMsg* m);

void* qelArpThread(void*);
// The switch's stop, once the thread is joined: the socket of the kernel's
// ARP entries closed (the next use opens one in the network namespace of
// that time) and its failure line's limit as at start.
void qelArpStopReset();

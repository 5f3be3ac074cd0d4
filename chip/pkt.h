// The management channel's transport: one link to the OLT chip (a raw packet
// socket bound to ether type 0xFFFF on an interface, or, by --chip-link
// unix:PATH, a UNIX datagram socket to olt-sim carrying the same frames), the
// receive, core and transmit threads and their queues.
#pragma once

#include <cstdint>

#include "chip/sc.h"

struct MgmtPortEntry {
    std::int32_t socket;
    MacAddr mac;
};
extern MgmtPortEntry mport[SC_MGMT_PORTS];

extern std::uint32_t msgq_frame_rx;  // "SC_Q_RX"
extern std::uint32_t msgq_frame_tx;  // "SC_Q_TX"

using FrameHandler = void (*)(std::uint8_t* frame);

// Stores the one frame handler of the core thread; call before cs_pkt_init.
void cs_pkt_frame_hdl_reg(FrameHandler handler);
// Opens the link of port 0, creates the queues and the three threads. A null
// or empty name takes the platform's --chip-link (packet:eth1.4093 on the
// unit); a name selects a packet socket on that interface. Returns 0 or the
// OS-layer code of the first queue or thread that failed; a link that cannot
// be opened ends the process.
std::int32_t cs_pkt_init(const char* ifname, std::uint32_t ignored);
// Stops the three threads (each leaves at its next wake; bounded wait), so
// that the queues can go without a thread spinning on them; cs_pkt_init
// starts them again. Registered as a stop hook of the process.
void cs_pkt_stop();
// Queues a frame of `length` bytes for sending; 0 when queued (the transmit
// thread then frees it), else the queue's code (the caller still owns it).
std::int32_t cs_pkt_ether_send(std::uint8_t* frame, std::uint32_t length);

// The queue that receives chip events with id 8 ("OnuAlarmMsgQ"), set by its
// owner when it creates it; until then such events are dropped.
void cs_pkt_onu_alarm_queue_set(std::uint32_t queue);

// MAC address of the host's end of a UNIX link.
extern const MacAddr cs_unix_link_mac;

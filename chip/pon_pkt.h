// PON-side packets: the receive callbacks that hand OAM frames, IPv4
// multicast, DHCP and the chip's own frames to their threads, the OAM
// handling thread and its classification of received OAM frames, and the
// transmit towards the PON.
#pragma once

#include <atomic>
#include <cstdint>

#include "chip/port_pkt.h"

// Queue-message kinds of a descriptor put on "OnuOamMsgQ" or "ESSMsgQ".
constexpr std::uint16_t ESS_MSG_KIND_OAM = 6;
constexpr std::uint16_t ESS_MSG_KIND_CHIP_FRAME = 12;

// Precedences of the four callbacks the system registers.
constexpr std::int8_t PKT_PREC_OAM = 90;
constexpr std::int8_t PKT_PREC_IGMP = 87;
constexpr std::int8_t PKT_PREC_DHCP = 86;
constexpr std::int8_t PKT_PREC_CHIP = 85;

// DHCP records allowed to wait for the DHCP thread, and of them the
// records of one ONU: a flooding ONU leaves the others room. The last
// DHCP_PKT_FIRST_RESERVE places take only the record of an ONU holding
// none, so ONUs that flood together leave the others room too.
constexpr int DHCP_PKT_PENDING_MAX = 10;
constexpr int DHCP_PKT_ONU_SHARE = 5;
constexpr int DHCP_PKT_FIRST_RESERVE = 4;

// A record on the switch side's packet queues: the message type, then the
// body from record offset 4 (multi-byte fields big-endian, unaligned).
constexpr int SWITCH_RX_FRAME_MAX = 1550;
constexpr int SWITCH_RX_BODY_MAX = 1580;
struct SwitchRxMsg {
    long type;
    std::uint8_t body[SWITCH_RX_BODY_MAX];
};
enum SwitchRxType : long { SW_RX_ARP = 1, SW_RX_DHCP = 2, SW_RX_IGMP = 3, SW_RX_BPDU = 4 };

// The switch side's packet queues the callbacks feed; their owner stores
// the ids when it creates them (-1 until then).
extern int qelSwitchRxQueueG;  // slot 0: IGMP and BPDUs
extern int qelDhcpRxQueueG;    // slot 2: DHCP
// The OLT side's service queues the callbacks feed, likewise (0xFFFFFFFF
// until created).
extern std::uint32_t qel_onu_oam_msg_q;  // "OnuOamMsgQ": OAM frames (kind 6)
extern std::uint32_t ess_msg_q;          // "ESSMsgQ": chip events and frames

// DHCP records queued and not yet taken by the DHCP thread.
extern std::atomic<int> dhcpPktCount;
// The DHCP thread's end of a record: gives back its place in its ONU's
// share (the record body as queued, without the type word).
void dhcp_pkt_onu_release(const std::uint8_t* body, int len);
// Every ONU's share empty again, with the records (the queue is made anew).
void dhcp_pkt_onu_reset();

extern std::uint8_t igmp_debug;
extern std::uint8_t igmp_dump;
extern std::uint32_t oltchip_igmp_stat;

using OamProcessFn = void (*)(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                              std::uint8_t* frame, std::uint32_t len);

// 0 registered (or already registered with that callback and precedence),
// -1 no memory. The device is not used.
int olt_pkt_rx_reg(std::uint16_t dev, std::int8_t precedence, PortPktRxCallback callback,
                   std::uint32_t cookie);
// Removes the node of that callback and precedence; 0 whether or not it was there.
int olt_pkt_rx_unreg(std::uint16_t dev, std::int8_t precedence, PortPktRxCallback callback);

// Registers chip event 7 and the four receive callbacks.
void oam_ess_init();

int oam_packet_rx_handler(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t cookie);
int igmp_packet_rx_handler(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t cookie);
int special_packet_rx_handler(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t cookie);
int onu_host_packet_rx_handler(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t cookie);

// Classifies an OAM frame taken by oam_packet_rx_handler and calls the ONU
// core's processor for it (in the OAM handling thread).
int oam_proc_all_oam(PortPacketDesc* desc);

// "OnuOamMsgQ" and the OAM handling thread ("oam_hdl_thread") that drains
// it through oam_proc_all_oam, with a stop hook of the process that stops
// the thread (the next start starts it again). 0, or -1 after the first
// failure (printed).
constexpr std::uint32_t ONU_OAM_QUEUE_DEPTH = 200;
int oam_handle_start();
void oam_handle_thread(void*);
void igmp_packet_dump(const std::uint8_t* frame, std::uint32_t len);

// 0 sent; 2 null descriptor; 3 no chip record; -1 too long or no frame;
// else the send result.
int olt_pkt_tx(std::uint16_t dev, PortPacketDesc* desc);
int olt_pkt_tx_flagged(std::uint16_t dev, PortPacketDesc* desc);

extern std::uint8_t ctcOamVersion;
int qelCtcOamVersionSet(std::uint8_t version);
std::uint8_t qelCtcOamVersionGet();

using CtcOamHandler = int (*)(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                              std::uint8_t* frame, std::uint32_t len);
// The handler registered for a CTC OAM (type, code): none in this system.
CtcOamHandler cs_ctc_oam_get_handler(std::uint8_t type, std::uint8_t code);

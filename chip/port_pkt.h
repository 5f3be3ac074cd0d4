// Packets to and from the PON side as the channel carries them: class-5
// frames and the packet descriptors built from them, and the list of receive
// callbacks that the PON-side packet layer fills.
#pragma once

#include <cstdint>

#include "chip/sc.h"

constexpr std::uint32_t PORT_PKT_MAX_BUFS = 4;
constexpr std::uint32_t PORT_PKT_HDR_LEN = 9;  // payload header of a class-5 frame

using PortPktRelease = void (*)(void* data);

struct PortPktBuf {
    std::uint8_t* data;
    std::uint16_t len;
    std::uint16_t word;  // the receive callbacks store the device here
    PortPktRelease release;
    std::uint32_t reserved;
};

struct PortPacketDesc {
    std::uint16_t kind;    // queue-message kind, set by the receive callbacks
    std::uint8_t flag;     // mode byte: payload byte 0 when sending, device on receive
    std::uint8_t pkt_type;
    std::uint16_t port;
    std::uint16_t llid;
    std::uint16_t length;
    std::uint8_t cos;
    std::uint8_t buf_num;  // 1 to 4
    PortPktBuf buf[PORT_PKT_MAX_BUFS];
};

// A receive callback returns 1 when it has taken the packet (descriptor and
// frame), anything else when it has not.
using PortPktRxCallback = int (*)(std::uint16_t device, PortPacketDesc* desc, std::uint32_t arg);

struct RxCallbackNode {
    PortPktRxCallback callback;
    std::int8_t precedence;
    std::uint32_t cookie;
    RxCallbackNode* prev;
    RxCallbackNode* next;
};

// Descending order of precedence; filled by the PON-side packet layer.
struct RxCallbackList {
    RxCallbackNode* first;
    std::uint16_t count;
};
extern RxCallbackList olt_sc_rx_callback_header;
// The list, emptied first when the OS layer started afresh since its last
// use (its nodes were pool memory of the start before).
RxCallbackList& olt_sc_rx_callbacks();

// The release function of a received packet's buffer 0: frees its frame.
void epon_handle_frame_release(void* packet_data);

int cs_port_packet_receive(std::uint16_t device_id, std::uint8_t* frame);
int cs_internal_pkt_build(std::uint16_t device_id, PortPacketDesc* desc, std::uint8_t** frame_out,
                          std::uint32_t* len_out);
int cs_pkt_reg_node_find(std::uint16_t device_id, std::int8_t precedence,
                         PortPktRxCallback callback, RxCallbackNode** node_out);
int cs_pkt_rx_reg_dump();
int cs_app_handler_packet_test1(std::uint16_t device, PortPacketDesc* desc, std::uint32_t arg);
int cs_app_handler_packet_test2(std::uint16_t device, PortPacketDesc* desc, std::uint32_t arg);
int cs_app_handler_packet_test3(std::uint16_t device, PortPacketDesc* desc, std::uint32_t arg);

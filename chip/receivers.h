// What the chip layer hands to the layers above it: the chip's events and
// the PON packets its receive callbacks take. Each owner sets its own fields
// when it starts, before the chip's events and frames flow (the OLT side its
// event handlers and PSG, the ONU core its OAM services and LLID events,
// the switch side its DHCP check). A null receiver drops what it would have
// received: an event is not handed on, an OAM frame is not processed or
// dumped, no LLID has an ONU, no frame is DHCP.
#pragma once

#include <cstdint>

#include "chip/event.h"
#include "chip/pon_pkt.h"

struct ChipReceivers {
    // Chip events.
    CsEventHandler ess_olt_reg_evt_handler;  // EVT_SC_LINK, every state
    CsEventHandler ess_port_evt_handler;     // EVT_PORT_LINK with status 0
    CsEventHandler ess_onu_reg_evt_handler;  // EVT_ONU_REG
    int (*psg_demo_active)(std::uint16_t device, std::uint16_t pon_port);
    // EVT_OAM_LINK: the 48-byte record followed by the device (16-bit).
    void (*epon_drv_llid_link_update)(std::uint8_t* buf);
    void (*epon_drv_llid_lao_alarm)(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
    void (*epon_drv_llid_lol_alarm)(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
    // A chip registered or lost on the management channel (the ONU core).
    int (*cs_ctc_oam_add_device)(std::uint32_t device);
    int (*cs_ctc_oam_remove_device)(std::uint32_t device);
    // PON packets.
    void (*epon_dump_ctc_oam_packet)(const char* title, const std::uint8_t* frame,
                                     std::uint32_t len);
    void (*qelOnuCtcVerNegoRsp)(std::uint8_t device, PortPacketDesc* desc);
    OamProcessFn qel_oam_event_process;
    OamProcessFn cs_ctc_oam_process;  // by OUI
    OamProcessFn cs_qel_oam_process;
    OamProcessFn cs_tk_oam_process;
    std::uint8_t (*qelGetOnuIdByLlid)(std::uint16_t device, std::uint16_t port,
                                      std::uint16_t llid);
    std::uint8_t (*qelOnuCfgUniCountGet)(std::uint16_t port, std::uint8_t onu_id);
    void (*qelLlidCfgMacGet)(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                             std::uint8_t mac[6]);
    int (*qelDhcpPacketCheck)(const std::uint8_t* frame, int len, std::uint8_t* dir,
                              std::uint16_t* ip_off, std::uint16_t* vlan);
    // A DHCP frame the callback takes but does not queue (the records
    // waiting are at their bound): counted by the switch side.
    void (*dhcp_rx_queue_full)();
    // The same for a frame of an ONU that holds its whole share of them.
    void (*dhcp_rx_share_exceeded)();
};
extern ChipReceivers chip_receivers;

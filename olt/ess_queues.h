// The chip-event application side: the queues that the chip channel's
// threads feed, the message blocks on them, and the threads that drain them.
#pragma once

#include <cstdint>

#include "chip/pon_pkt.h"   // qel_onu_oam_msg_q, ess_msg_q

extern std::uint32_t qel_onu_msg_q;        // "OnuStateFoundMsgQ": no user
extern std::uint32_t qel_onu_alarm_msg_q;  // "OnuAlarmMsgQ": ONU alarm events
extern std::uint32_t ess_id;               // the last thread created here

constexpr std::uint32_t ESS_QUEUE_ELEM = 8;
constexpr std::uint32_t ESS_QUEUE_DEPTH = 400;

// Message kinds on "ESSMsgQ" besides the packet descriptors (6, 12).
constexpr std::uint16_t ESS_MSG_KIND_ONU_REG = 8;
constexpr std::uint16_t ESS_MSG_KIND_OLT_LINK = 9;
constexpr std::uint16_t ESS_MSG_KIND_PORT_LINK = 10;
constexpr std::uint16_t ESS_MSG_KIND_CRYPTO_TIMER = 13;

// A block from the system pool: kind, device, then the payload. The
// consumer frees it (except the key-exchange timer's, which is reused).
constexpr std::uint32_t ESS_MSG_PAYLOAD = 24;
struct EssQueueMsg {
    std::uint16_t kind;
    std::uint16_t device;
    std::uint8_t payload[ESS_MSG_PAYLOAD];
};

// The queues and threads (the OAM handling thread's among them, in
// chip/pon_pkt.h), the PON-side receive handlers, the service
// layer's tables and the key exchange. 0, or -1 after the first failure.
int cs_ess_init();

// Chip event handlers (in the channel's core thread): copy and enqueue.
void ess_onu_reg_evt_handler(std::uint16_t device, std::uint32_t event, void* record, void* arg);
void ess_olt_reg_evt_handler(std::uint16_t device, std::uint32_t event, void* record, void* arg);
void ess_port_evt_handler(std::uint16_t device, std::uint32_t event, void* record, void* arg);

// Rebuilds the upstream rules of every initialised LLID after the switch's
// DHCP snooping or IGMP mode changed.
void ess_dhcp_igmp_change();

// Thread entries.
void ess_llid_init_thread(void*);
void app_ess_thread(void*);

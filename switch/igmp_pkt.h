// IGMP frames at the CPU: "IgmpThread" takes the type 3 records of the
// switch's receive queue (switch side and PON side), parses them and relays,
// answers or hands them to the IPTV join control by the IGMP mode; the
// frames the system builds (reports, queries, leaves) and their transmit.
#pragma once

#include <cstdint>

#include "chip/pon_pkt.h"

// One IGMP record as the thread reads it.
struct IgmpMsg {
    std::uint8_t port;        // receive switch port
    std::uint16_t llid;       // PON side
    std::uint16_t device;     // PON side: the chip device
    std::uint16_t msgVlan;    // switch side: the VLAN the switch saw
    const std::uint8_t* frame;
    int len;                  // frame bytes present
    // Worked out by the parse.
    std::uint16_t vlan;
    int ip;                   // offset of the IP header
    int igmp;                 // offset of the IGMP message
    int igmpLen;              // IP total length less the header
    int fwdLen;               // Ethernet header and tags plus the IP total length
};

// Why an IGMP record was dropped (counted, see igmpDropCount).
enum class IgmpDrop : std::uint8_t {
    Disabled,      // snooping off
    Short,         // record or frame too short for what it claims
    NotIgmp,       // no IPv4 header at 14, 18 or 22, or not protocol 2
    BadType,       // an IGMP type the thread does not handle
    BadGroup,      // outside 224.0.0.0-239.255.255.255 or in 224.0.0.0/24
    NotPon,        // a report or leave from a port other than 17-20
    OnuMode,       // the ONU's IGMP mode unreadable or not matching
    Policy,        // a group in no program or match group, policy discard
    Count
};
std::uint64_t igmpDropCount(IgmpDrop reason);

// Message types of the decisions.
enum : int { IGMP_JOIN = 1, IGMP_LEAVE = 2 };

// Reads a record's head (body as qelQueueGet gives it, `size` body bytes);
// false when it is too short.
bool igmp_msg_read(const SwitchRxMsg* rec, int size, IgmpMsg* msg);
// Works out VLAN and offsets; false (counted) for frames the thread drops.
bool igmp_msg_parse(IgmpMsg* msg);
// The ONU id of a PON-side record's LLID while it is online, else -1.
int igmp_msg_onu(const IgmpMsg* msg);
// The thread's work on one record.
void qelIgmpMsgHandle(const SwitchRxMsg* rec, int size);
void* qelIgmpThread(void*);

int qelIgmpSendPacket(const std::uint8_t* frame, int length, std::uint16_t vlan, std::uint32_t portMask,
                      std::uint32_t flags, std::uint32_t* sent);
void qelIgmpSendReport(std::uint32_t group, std::uint16_t vlan, std::uint32_t portMask, std::uint32_t* sent);
void qelIgmpSendLeave(std::uint32_t group, std::uint16_t vlan, std::uint32_t portMask, std::uint32_t* sent);
int qelIgmpSendQuery(std::uint32_t group, std::uint16_t vlan, std::uint32_t portMask, std::uint32_t* sent);
// RFC 1071 checksum of len bytes.
std::uint16_t igmpChecksum(const std::uint8_t* data, int len);

int qelOltIgmpSnoopingMode(std::uint32_t group, const IgmpMsg* msg, std::uint16_t vlan, int type, int kind,
                           int length);
int qelOltIgmpProxyMode(std::uint32_t group, const IgmpMsg* msg, std::uint16_t vlan, int type, int kind);
int qelOltIgmpSnoopingAction(std::uint32_t group, const IgmpMsg* msg, std::uint16_t vlan, int type, int kind,
                             int length);
int qelOltIgmpProxyAction(std::uint32_t group, const IgmpMsg* msg, std::uint16_t vlan, int type, int kind);

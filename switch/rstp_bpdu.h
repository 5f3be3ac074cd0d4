// BPDUs: the parsed form, the parser, building and sending the system's own,
// flooding while RSTP is off, and the task that acts on received ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "switch/rstp.h"

struct bcm_pkt_t;
struct SwitchRxMsg;

// BPDU types.
enum : std::uint8_t { RSTP_BPDU_CONFIG = 0x00, RSTP_BPDU_RST = 0x02, RSTP_BPDU_TCN = 0x80 };

// Flag bits of RstpBpdu::flags (bits 30-25 only for a version above 1).
enum : std::uint32_t {
    RSTP_BPDU_F_TC = 1u << 31,
    RSTP_BPDU_F_PROPOSAL = 1u << 30,
    RSTP_BPDU_F_ROLE_SHIFT = 28,         // bits 29-28: 0 none, 1 alternate/backup, 2 root, 3 designated
    RSTP_BPDU_F_LEARNING = 1u << 27,
    RSTP_BPDU_F_FORWARDING = 1u << 26,
    RSTP_BPDU_F_AGREEMENT = 1u << 25,
    RSTP_BPDU_F_TCA = 1u << 24,
};

struct RstpBpdu {
    std::uint16_t protocolId;
    std::uint8_t version;
    std::uint8_t type;
    std::uint32_t flags;
    RstpBridgeId rootId;
    std::uint32_t rootPathCost;
    RstpBridgeId bridgeId;
    std::uint16_t portId;
    std::uint16_t maxAge, messageAge, helloTime, forwardDelay;   // whole seconds
    std::uint8_t v1Length;
};
inline std::uint32_t rstpBpduRole(const RstpBpdu& b) { return b.flags >> RSTP_BPDU_F_ROLE_SHIFT & 3; }

// Why a received BPDU message was dropped (counted, see rstpBpduDropCount).
enum class RstpDrop : std::uint8_t {
    TooManyTags,   // a fourth 802.1Q tag
    NotBpdu,       // no 802.3 length or no 0x42 service access points
    Short,         // shorter than its length field or than its type needs
    SizeMismatch,  // a queue record whose size does not match its frame length
    NoMaster,      // received on a trunk that has no master
    NotUplink,     // received on a port that is no uplink
    Count
};
std::uint64_t rstpBpduDropCount(RstpDrop reason);

// Fills bpdu from a received frame of len bytes; 0, or -1 (broken, logged).
int rstpParseBpdu(const std::uint8_t* frame, std::size_t len, RstpBpdu* bpdu);
// Writes the frame the port's role and version call for (TCN when tcn) into
// the packet's buffer; 1 for a null port, packet or buffer, else 0.
int rstpBuildBpduFrame(const RstpPort* port, bcm_pkt_t* packet, int vlan, bool tcn);
// Records a received vector and times in the port.
void rstpRecordPortInfo(RstpPort* port, const RstpBpdu* bpdu);
// Sends the BPDU the port's role and version call for (every caller passes
// VLAN 1); 0 when nothing had to be sent or it went, 1 for a null port or no
// packet, else the transmit error.
int rstpSendBpduPacket(RstpPort* port, int vlan);
// The agreement a root port answers a proposal with (also outside tcWhile).
int rstp_send_agreement(RstpPort* port);
// Floods a received BPDU to the other uplinks while RSTP is off.
int rstpFloodBpduPacket(const SwitchRxMsg* msg);
// One BPDU record from the switch's receive queue (len: its received size).
void rstpBpduMsgHandle(const SwitchRxMsg* msg, int len);
void* rstpBpduHandlerTask(void*);

// BPDUs on the wire: parsing, building and sending, flooding while RSTP is
// off, and "rstpBpduHandlerTask", which classifies each received BPDU against
// the port's recorded information and acts on it.
#include "switch/rstp_bpdu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "chip/pon_pkt.h"
#include "osal/ipc.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "switch/knet.h"
#include "switch/rstp_internal.h"
#include "switch/sw_thread.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "system/syslog.h"

namespace {

// The switch unit every packet call in this file uses.
constexpr int kUnit = 0;
// The destination address written first in every frame rstpBuildBpduFrame builds.
constexpr std::uint8_t kBpduMac[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};
// Buffer size of each allocated packet; the longest frame built here, an RST BPDU, takes 57 bytes
// (12 addresses, 4 tag, 2 length, 3 LLC, 36 BPDU).
constexpr int kPacketSize = 64;
constexpr int kHead = 8;   // the record's head before the frame (receive port ... frame length)

// One counter per RstpDrop reason, indexed by the enum's value; Count sizes the arrays.
std::array<std::atomic<std::uint64_t>, std::size_t(RstpDrop::Count)> g_drops{};
// Holds milliseconds plus 1000, the same offset drop() adds, so a zero entry never blocks the
// first log line of a reason.
std::array<std::atomic<std::int64_t>, std::size_t(RstpDrop::Count)> g_logged{};   // ms of the last line

// Counts a dropped BPDU; true when its reason may be logged now (one line
// per reason a second).
bool drop(RstpDrop reason) {
    // The counter always grows; only the log line is limited. Between threads that race, the
    // compare-exchange lets just one of them store the new time and log.
    std::size_t r = std::size_t(reason);
    g_drops[r]++;
    std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count() + 1000;
    std::int64_t last = g_logged[r];
    return now - last >= 1000 && g_logged[r].compare_exchange_strong(last, now);
}

// Wire times are in 1/256 s, so the whole seconds go into the high octet: 20 s becomes 0x1400.
std::uint16_t seconds(std::uint16_t v) { return std::uint16_t(v << 8); }   // 1/256 s units on the wire
// Drops the fraction octet: 0x1480 reads as 20 s.
std::uint16_t read_seconds(ByteReader& r) { return std::uint16_t(r.u16() >> 8); }   // the fraction octet is ignored

// A failed status call counts as link down. Index 0-3 maps to switch ports 21-24.
bool link_up(int index) {
    int up = 0;
    return bcm_port_link_status_get(kUnit, index + RSTP_SW_PORT_BASE, &up) == 0 && up;
}

// The port that carries a frame of GE index i: i, or while its link is down
// the first member of its trunk whose link is up.
int egress_index(int i) {
    // An untrunked port is returned even when its link is down, so the caller still transmits on
    // it.
    if (link_up(i) || trunkGetPortTrunkId(i) < 0) return i;
    for (int j : rstp_members(i))
        if (link_up(j)) return j;
    // No member is up: the GE port itself is used.
    return i;
}

enum class Kind { None, Tcn, Config, Rst };

// With sendRstp, a designated port always sends RST; a root port only while tcWhile runs or when
// an agreement is asked for. Without it, a designated port sends Config and a root port sends TCN
// only while tcWhile runs. Alternate, backup and disabled ports send nothing.
Kind bpdu_kind(const RstpPort* p, bool agreement) {
    bool tc = rstpTimerRunning(p, RSTP_TC_WHILE);
    if (p->sendRstp) {
        if (p->role == RSTP_ROLE_DESIGNATED || (p->role == RSTP_ROLE_ROOTPORT && (tc || agreement))) return Kind::Rst;
        return Kind::None;
    }
    if (p->role == RSTP_ROLE_DESIGNATED) return Kind::Config;
    if (p->role == RSTP_ROLE_ROOTPORT && tc) return Kind::Tcn;
    return Kind::None;
}

int send(RstpPort* p, bool agreement) {
    if (!p) return 1;
    // Nothing goes without new information or a completed selection, nor once txCount exceeds the
    // hold count; these cases return 0 as 'nothing to send'.
    if (!p->newInfo || !p->selected || p->txCount > swCfg.rstp.holdCount) return 0;
    Kind kind = bpdu_kind(p, agreement);
    if (kind == Kind::None) return 0;
    bcm_pkt_t* pkt = nullptr;
    if (bcm_pkt_alloc(kUnit, kPacketSize, BCM_TX_CRC_APPEND, &pkt) != 0 || !pkt) {
        qelSyslog(3, "Rstp malloc pMblk data buffer faild!\n\r");
        return 1;
    }
    // Always built with VLAN 1.
    rstpBuildBpduFrame(p, pkt, 1, kind == Kind::Tcn);
    // A trunked port whose link is down sends through a live member of its trunk, and the port
    // bits and the logged GE number follow that member.
    int out = egress_index(int(p->index));
    BCM_PBMP_PORT_SET(pkt->tx_pbmp, out + RSTP_SW_PORT_BASE);
    BCM_PBMP_PORT_SET(pkt->tx_upbmp, out + RSTP_SW_PORT_BASE);
    BCM_PBMP_CLEAR(pkt->tx_l3pbmp);
    int rc = qel_bcm_tx_ex(kUnit, pkt, nullptr, "rstpSendBpduPacket", __LINE__);
    if (rc != 0) {
        const char* text = kind == Kind::Rst      ? "send RST BPDU packet on GE(%d) failed.\n\r"
                           : kind == Kind::Config ? "Send Config BPDU packet on GE(%d) failed.\n\r"
                                                  : "Send TCN BPDU packet on GE(%d) failed.\n\r";
        qelSyslog(6, text, out + 1);
    } else {
        // Only a frame the switch accepted counts against the hold count.
        p->txCount++;
    }
    // The packet is freed after the transmit call whether or not it succeeded.
    bcm_pkt_free(kUnit, pkt);
    return rc;
}

// The same bridge and port: the bridge address and the port number, whatever
// the bridge's priority and system id extension or the port's priority.
bool same_sender(const RstpBpdu& b, const RstpPriorityVector& v) {
    // Bytes 0-1 of the bridge id (priority) and the top four bits of the port id (port priority)
    // are left out of the comparison.
    return std::equal(b.bridgeId.begin() + 2, b.bridgeId.end(), v.designatedBridgeId.begin() + 2) &&
           (b.portId & 0x0FFF) == (v.designatedPortId & 0x0FFF);
}

// Classification of a received BPDU against the port: 1 agreement,
// 2 superior, 3 inferior designated, 0 repeated, 4 other. Worse information
// from the port's recorded designated bridge and port, its priorities
// changed included, replaces what it sent before: superior too.
int classify(const RstpPort& p, const RstpBpdu& b) {
    // Role 2 is root and 1 alternate/backup, as rstpBpduRole decodes the flag bits.
    std::uint32_t role = rstpBpduRole(b);
    bool root_or_alt = role == 2 || role == 1;
    // An RST from a root or alternate port is never compared as a vector: it is an agreement only
    // when this port is proposing on a point-to-point link, else 'other'.
    if (b.type == RSTP_BPDU_RST && root_or_alt)
        return p.proposing && (b.flags & RSTP_BPDU_F_AGREEMENT) && p.operP2pMac ? 1 : 4;
    if (b.type != RSTP_BPDU_CONFIG && b.type != RSTP_BPDU_RST) return 4;
    const RstpPriorityVector& v = p.vector;
    bool recorded_sender = same_sender(b, v);
    // Fields are compared in order: root, cost, sender bridge, sender port; the first that differs
    // decides. E.g. an equal root with cost 20 against a recorded 40 is superior (2); cost 60 from
    // another bridge is 'other' (4), but from the recorded sender it is 2. A worse root from
    // another bridge alone gives 3.
    if (b.rootId != v.rootId) return b.rootId < v.rootId || recorded_sender ? 2 : 3;
    if (b.rootPathCost != v.rootPathCost) return b.rootPathCost < v.rootPathCost || recorded_sender ? 2 : 4;
    if (b.bridgeId != v.designatedBridgeId) return b.bridgeId < v.designatedBridgeId || recorded_sender ? 2 : 4;
    if (b.portId != v.designatedPortId) return b.portId < v.designatedPortId || recorded_sender ? 2 : 4;
    const RstpTimes& t = p.times;
    // Same vector with changed times counts as superior, so the new times get recorded.
    bool same = b.maxAge == t.maxAge && b.messageAge == t.messageAge && b.helloTime == t.helloTime &&
                b.forwardDelay == t.forwardDelay;
    return same ? 0 : 2;
}

// Clearing selected and setting reselect makes the role selection that follows in received()
// reconsider this port.
void take_received(RstpPort& p, const RstpBpdu& b) {
    p.proposed = (b.flags & RSTP_BPDU_F_PROPOSAL) && p.operP2pMac;
    p.proposing = p.synced = p.selected = false;
    p.reselect = true;
    p.infoType = TYPE_RECEIVED;
}

// Stopping first restarts the timer from its full value instead of leaving the old count.
void restart_info_while(RstpPort& p) {
    rstpStopTimer(&p, RSTP_RCVD_INFO_WHILE);
    rstpStartTimer(&p, RSTP_RCVD_INFO_WHILE, rstpGetInfoWhileValue(&p));
}

// The decisions on a BPDU received on port index i, under the semaphore.
void received(int i, const RstpBpdu& b) {
    RstpPort& p = rstpTable.port[i];
    RstpBridge& bridge = rstpTable.bridge;
    int t = trunkGetPortTrunkId(i);
    // Inside a trunk only the master port runs the state machines; BPDUs for the other members are
    // ignored.
    if (t >= 0 && trunkGetMasterPort(t) != i) return;
    // A port forced to STP (forceVersion below 2) logs RST BPDUs and ignores them.
    if (b.type == RSTP_BPDU_RST && p.forceVersion < 2) {
        qelSyslog(6, "STP bridge received RST BPDUs on port ge%d\n\r", i + 1);
        return;
    }
    // While mdelayWhile runs the port keeps its current version, so a peer cannot flip it back and
    // forth.
    if (!rstpTimerRunning(&p, RSTP_MDELAY_WHILE)) {
        // An RST with role 0 is treated like STP here.
        p.rcvdRstp = b.type == RSTP_BPDU_RST && p.forceVersion >= 2 && rstpBpduRole(b) != 0;
        if (p.sendRstp != p.rcvdRstp) {
            if (p.sendRstp) rstpMagrateSendStp(&p);
            else rstpMagrateSendRstp(&p);
        }
    }
    // Any BPDU shows a bridge on the link: the port stops being edge and its edge delay timer is
    // dropped.
    if (rstpTimerRunning(&p, RSTP_EDGE_DELAY_WHILE)) rstpStopTimer(&p, RSTP_EDGE_DELAY_WHILE);
    p.operEdge = false;
    // Topology change flags are handled before the classification, for every BPDU that got here.
    rstpCheckTopolotyChange(&p, &b);
    int msg = classify(p, b);
    qelSyslog(7, "GE(%d) rcvdMsg=%d\r\n", i + 1, msg);
    switch (msg) {
    case 2:
        // Record first, then restart rcvdInfoWhile from the recorded times, then mark the port for
        // reselection before selection runs.
        rstpRecordPortInfo(&p, &b);
        restart_info_while(p);
        take_received(p, b);
        rstpPortRoleSelection(&bridge);
        break;
    case 3:
        // Another bridge's worse root: not recorded, no port changes; a
        // designated port tells it the root at its next hello.
        break;
    // Repeated information: only rcvdInfoWhile restarts, and a proposal on a point-to-point link
    // is handed to rstpRcvdProposalHdl.
    case 0:
        rstpStopTimer(&p, RSTP_RCVD_INFO_WHILE);
        if ((b.flags & RSTP_BPDU_F_PROPOSAL) && p.operP2pMac) {
            p.proposed = true;
            rstpRcvdProposalHdl(&p);
        } else {
            p.proposed = false;
        }
        rstpStartTimer(&p, RSTP_RCVD_INFO_WHILE, rstpGetInfoWhileValue(&p));
        break;
    // The agreement lets the proposing designated port forward at once instead of waiting out
    // fdWhile.
    case 1:
        rstpStopTimer(&p, RSTP_FD_WHILE);
        p.proposing = false;
        rstpSetPortState(&p, RSTP_FORWARDING);
        rstpCheckTopolotyChange(&p, nullptr);
        break;
    default: break;
    }
}

// ge is the 1-based GE number; the MACs are bytes 2-7 of each id, after the two priority bytes.
void debug_log(int ge, const RstpBpdu& b) {
    const auto& r = b.rootId;
    const auto& d = b.bridgeId;
    qelSyslog(7, "GE(%d) %s get message, ", ge, "rstpBpduHandlerTask");
    qelSyslog(7, "bpdutype=0x%02x\r\n", b.type);
    qelSyslog(7, "GE(%d) tc=%d, proposal=%d, portRole=%d, tca=%d\r\n", ge, !!(b.flags & RSTP_BPDU_F_TC),
              !!(b.flags & RSTP_BPDU_F_PROPOSAL), int(rstpBpduRole(b)), !!(b.flags & RSTP_BPDU_F_TCA));
    qelSyslog(7, "GE(%d) leaning=%d, forwarding=%d, agreement=%d\r\n", ge, !!(b.flags & RSTP_BPDU_F_LEARNING),
              !!(b.flags & RSTP_BPDU_F_FORWARDING), !!(b.flags & RSTP_BPDU_F_AGREEMENT));
    qelSyslog(7, "GE(%d) rootBrgPrio=0x%04x, rootBrgMac=%02x:%02x:%02x:%02x:%02x:%02x,rootPathCost=%d\r\n", ge,
              rstpBridgePriority(r), r[2], r[3], r[4], r[5], r[6], r[7], int(b.rootPathCost));
    qelSyslog(7, "GE(%d) dsntBrgPrio=0x%04x, dsntBrgMac=%02x:%02x:%02x:%02x:%02x:%02x,dsntPortId=%d\r\n", ge,
              rstpBridgePriority(d), d[2], d[3], d[4], d[5], d[6], d[7], int(b.portId));
}

}  // namespace

// Read without a lock: the counters are atomic.
std::uint64_t rstpBpduDropCount(RstpDrop reason) { return g_drops[std::size_t(reason)]; }

int rstpParseBpdu(const std::uint8_t* frame, std::size_t len, RstpBpdu* bpdu) {
    *bpdu = RstpBpdu{};
    // A null frame is read as zero bytes, so every read underflows and the parse fails.
    ByteReader r({frame, frame ? len : 0});
    // Skips the destination and source addresses.
    r.skip(12);
    int tags = 0;
    std::uint16_t lt = r.u16();
    // Up to three 802.1Q tags (0x8100) are skipped; a fourth drops the frame.
    while (lt == 0x8100) {
        if (tags == 3) {
            if (drop(RstpDrop::TooManyTags))
                qelSyslog(5, "[%s:%d]Bpdu is broken, idx %d, lt 0x%04x\r\n", "rstpParseBpdu", 97, 3, 0x8100);
            return -1;
        }
        ++tags;
        r.skip(2);
        lt = r.u16();
    }
    std::size_t dsap_at = r.pos;
    std::uint8_t dsap = r.u8(), ssap = r.u8();
    // Underflow here means the frame ended before the service access points.
    if (r.underflow) return drop(RstpDrop::Short), -1;
    // A value above 1500 is an Ethernet type, not an 802.3 length, so it cannot be a BPDU.
    if (lt > 1500 || dsap != 0x42 || ssap != 0x42) {
        if (drop(RstpDrop::NotBpdu))
            qelSyslog(5, "[%s:%d]Bpdu is broken, idx %d, lt 0x%04x, pkt[%d] = 0x%04x\r\n", "rstpParseBpdu", 86, tags,
                      lt, int(dsap_at), dsap);
        return -1;
    }
    r.skip(1);   // control
    bpdu->protocolId = r.u16();
    bpdu->version = r.u8();
    bpdu->type = r.u8();
    // lt counts the LLC header and the BPDU: a TCN needs 7 bytes (3 LLC, 4 BPDU), Config and RST
    // at least 38.
    bool tcn = bpdu->type == RSTP_BPDU_TCN && lt >= 7;
    if (!tcn && lt < 38) {
        if (drop(RstpDrop::Short)) qelSyslog(5, "[%s:%d]Bpdu is broken, idx %d, lt 0x%04x\r\n", "rstpParseBpdu", 97, tags, lt);
        return -1;
    }
    if (r.underflow) return drop(RstpDrop::Short), -1;
    // A TCN has no fields after its type; flags and vectors stay zero.
    if (tcn) return 0;
    std::uint8_t f = r.u8();
    if (f & 0x01) bpdu->flags |= RSTP_BPDU_F_TC;
    if (f & 0x80) bpdu->flags |= RSTP_BPDU_F_TCA;
    // Only TC and TCA exist in version 0-1 BPDUs; the RST bits are read only for a higher version.
    if (bpdu->version > 1) {
        if (f & 0x02) bpdu->flags |= RSTP_BPDU_F_PROPOSAL;
        // Wire bits 2-3 hold the port role; they land in flags bits 28-29.
        bpdu->flags |= std::uint32_t(f >> 2 & 3) << RSTP_BPDU_F_ROLE_SHIFT;
        if (f & 0x10) bpdu->flags |= RSTP_BPDU_F_LEARNING;
        if (f & 0x20) bpdu->flags |= RSTP_BPDU_F_FORWARDING;
        if (f & 0x40) bpdu->flags |= RSTP_BPDU_F_AGREEMENT;
    }
    r.bytes(bpdu->rootId.data(), 8);
    bpdu->rootPathCost = r.u32();
    r.bytes(bpdu->bridgeId.data(), 8);
    bpdu->portId = r.u16();
    bpdu->messageAge = read_seconds(r);
    bpdu->maxAge = read_seconds(r);
    bpdu->helloTime = read_seconds(r);
    bpdu->forwardDelay = read_seconds(r);
    // Any short read of the vector or times clears the whole result, so a caller never sees a
    // half-filled BPDU.
    if (r.underflow) {
        *bpdu = RstpBpdu{};
        drop(RstpDrop::Short);
        return -1;
    }
    // The version 1 length is optional: a Config BPDU ends before it.
    if (r.left()) bpdu->v1Length = r.u8();
    return 0;
}

int rstpBuildBpduFrame(const RstpPort* p, bcm_pkt_t* pkt, int vlan, bool tcn) {
    if (!p || !pkt || !pkt->pkt_data || !pkt->pkt_data[0].data) return 1;
    const RstpBridge& b = *p->bridge;
    // Writes go into the packet's first data block only.
    ByteWriter w({pkt->pkt_data[0].data, std::size_t(pkt->pkt_data[0].len)});
    // A TCN overrides the port's version: version 0, type TCN.
    bool rst = !tcn && p->sendRstp;
    w.bytes(kBpduMac, 6);
    w.bytes(b.bridgeId.data() + 2, 6);
    w.u16(0x8100);
    w.u16(std::uint16_t(vlan & 0x0FFF));
    // The 802.3 length, LLC included: 7 for TCN, 38 for Config, 39 for RST with its version 1
    // length octet.
    w.u16(tcn ? 0x0007 : rst ? 0x0027 : 0x0026);
    w.u8(0x42);
    w.u8(0x42);
    w.u8(0x03);
    w.u16(0x0000);
    w.u8(rst ? 2 : 0);
    w.u8(tcn ? RSTP_BPDU_TCN : rst ? RSTP_BPDU_RST : RSTP_BPDU_CONFIG);
    if (tcn) return 0;
    bool tc = rstpTimerRunning(p, RSTP_TC_WHILE);
    // The TC flag follows tcWhile in both Config and RST BPDUs.
    std::uint8_t flags = tc ? 0x01 : 0;
    if (rst) {
        if (p->proposing) flags |= 0x02;
        // Alternate, backup and disabled roles leave the role bits 0.
        if (p->role == RSTP_ROLE_ROOTPORT) flags |= 2 << 2;
        if (p->role == RSTP_ROLE_DESIGNATED) flags |= 3 << 2;
        if (p->state == RSTP_LEARNING || p->state == RSTP_FORWARDING) flags |= 0x10;
        if (p->state == RSTP_FORWARDING) flags |= 0x20;
        // The agreement bit is set from synced.
        if (p->synced) flags |= 0x40;
    } else if (p->tcAck) {
        flags |= 0x80;
    }
    w.u8(flags);
    // The root vector comes from the bridge, the times from the port.
    w.bytes(b.rootVector.rootId.data(), 8);
    w.u32(b.rootVector.rootPathCost);
    w.bytes(b.bridgeId.data(), 8);
    w.u16(p->portId);
    w.u16(seconds(p->times.messageAge));
    w.u16(seconds(p->times.maxAge));
    w.u16(seconds(p->times.helloTime));
    w.u16(seconds(p->times.forwardDelay));
    if (rst) w.u8(0);
    return 0;
}

void rstpRecordPortInfo(RstpPort* p, const RstpBpdu* b) {
    p->vector = {b->rootId, b->rootPathCost, b->bridgeId, b->portId};
    p->times = {b->maxAge, b->messageAge, b->helloTime, b->forwardDelay};
    // Received times are held to the ranges the rstp commands allow: hello 0 becomes 1, forward
    // delay 45 becomes 30.
    p->times.helloTime = std::clamp<std::uint16_t>(p->times.helloTime, 1, 2);
    p->times.maxAge = std::clamp<std::uint16_t>(p->times.maxAge, 6, 40);
    p->times.forwardDelay = std::clamp<std::uint16_t>(p->times.forwardDelay, 4, 30);
}

int rstpSendBpduPacket(RstpPort* p, int) { return send(p, false); }
int rstp_send_agreement(RstpPort* p) { return send(p, true); }

int rstpFloodBpduPacket(const SwitchRxMsg* msg) {
    bcm_pkt_t* pkt = nullptr;
    if (bcm_pkt_alloc(kUnit, kPacketSize, BCM_TX_CRC_APPEND, &pkt) != 0 || !pkt) {
        qelSyslog(3, "Rstp malloc pMblk data buffer faild!\n\r");
        return 1;
    }
    const std::uint8_t* body = msg->body;
    // Copies at most the record's frame length, the buffer size and SWITCH_RX_FRAME_MAX, whichever
    // is smallest.
    int copy = std::min({int(get_be16(body + 6)), pkt->pkt_data[0].len, SWITCH_RX_FRAME_MAX});
    std::memcpy(pkt->pkt_data[0].data, body + kHead, std::size_t(copy));
    BCM_PKT_TX_LEN_SET(pkt, copy);
    // Every other uplink whose link is up, one port per trunk; not back into
    // the trunk the frame came from.
    int rx_port = body[0];
    // A trunk receive carries the trunk id in the second octet; an untrunked uplink gets its trunk
    // from its GE index; other ports get -1.
    int rx_trunk = rx_port & BCM_RX_TRUNK_PORT_BIT ? body[1]
                   : rx_port >= 21 && rx_port <= 24 ? trunkGetPortTrunkId(rx_port - 21) : -1;
    std::uint32_t ports = 0;
    bool trunk_done[2] = {};
    for (int i = 0; i < RSTP_PORTS; ++i) {
        if (i + RSTP_SW_PORT_BASE == rx_port) continue;
        int t = trunkGetPortTrunkId(i);
        if (t < 0) {
            if (link_up(i)) ports |= 1u << (i + RSTP_SW_PORT_BASE);
            continue;
        }
        // Only trunks 0 and 1 are flooded to, once each through a member whose link is up; the
        // receiving trunk never gets the frame back.
        if (t == rx_trunk || t > 1 || trunk_done[t]) continue;
        int out = egress_index(i);
        if (!link_up(out)) continue;
        // Bit n of the word is switch port n, e.g. GE2 is bit 22.
        ports |= 1u << (out + RSTP_SW_PORT_BASE);
        trunk_done[t] = true;
    }
    int rc = 0;
    // When no port qualifies nothing is sent and 0 is returned.
    if (ports) {
        BCM_PBMP_WORD_SET(pkt->tx_pbmp, 0, ports);
        BCM_PBMP_WORD_SET(pkt->tx_upbmp, 0, ports);
        rc = qel_bcm_tx_ex(kUnit, pkt, nullptr, "rstpFloodBpduPacket", __LINE__);
        if (rc != 0) qelSyslog(6, "flood RST BPDU packet on GE(%d) failed.\n\r", rx_port + 1);
    }
    bcm_pkt_free(kUnit, pkt);
    return rc;
}

void rstpBpduMsgHandle(const SwitchRxMsg* msg, int len) {
    // With RSTP off the BPDU is flooded unparsed.
    if (!rstpGetEnableHdl()) {
        rstpFloodBpduPacket(msg);
        return;
    }
    const std::uint8_t* body = msg->body;
    int frame_len = get_be16(body + 6);
    // The received size must be the frame length plus 12: a 60-byte frame needs len 72.
    if (len != frame_len + 12 || frame_len > SWITCH_RX_FRAME_MAX) return void(drop(RstpDrop::SizeMismatch));
    RstpBpdu b;
    if (rstpParseBpdu(body + kHead, std::size_t(frame_len), &b) != 0) return;
    int port = body[0];
    if (port & BCM_RX_TRUNK_PORT_BIT) {
        int master = trunkGetMasterPort(body[1]);
        if (master < 0 || master >= RSTP_PORTS) return void(drop(RstpDrop::NoMaster));
        // A BPDU from a trunk is handled as if it came in on the trunk's master port.
        port = master + RSTP_SW_PORT_BASE;
    }
    if (port < RSTP_SW_PORT_BASE || port >= RSTP_SW_PORT_BASE + RSTP_PORTS) return void(drop(RstpDrop::NotUplink));
    // Switch port 21-24 gives GE number 1-4.
    debug_log(port - 20, b);
    std::lock_guard lock(rstpTable.bridge.sem);
    // Checked again under the semaphore: the enable and disable handlers take the same semaphore,
    // so a disable that came after the first check is seen here.
    if (rstpGetEnableHdl()) received(port - RSTP_SW_PORT_BASE, b);
}

void* rstpBpduHandlerTask(void*) {
    prctl(PR_SET_NAME, "rstpBpduHandlerTask");
    // Cancellation stays off except at the single point after each message, so the task never
    // stops in the middle of a message or while holding the semaphore.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    for (;;) {
        SwitchRxMsg msg{};
        int len = 0;
        if (qelQueueGet(qelSwitchRxQueueG, SW_RX_BPDU, &msg, sizeof msg.body, &len, -1) != 0) {
            // A failed queue read waits a second and retries; the task returns when
            // sw_thread_sleep returns false.
            if (!sw_thread_sleep(std::chrono::seconds(1))) return nullptr;
            continue;
        }
        rstpBpduMsgHandle(&msg, len);
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        pthread_testcancel();
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    }
}

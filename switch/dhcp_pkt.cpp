// "DhcpThread": every DHCP frame of the switch and the PON side is checked,
// learnt from, given or stripped of option 82 and sent on by the CPU; and the
// sends from the CPU into the switch that the ARP thread shares.
#include <algorithm>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

#include "chip/pon_pkt.h"
#include "osal/ipc.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/sdk.h"
#include "switch/cpu_path.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/dhcp_uni.h"
#include "switch/knet.h"
#include "switch/pon_rx.h"
#include "switch/sw_thread.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "system/syslog.h"
#include "system/syslog_limit.h"

namespace {

// Switch unit given to every bcm call in this file.
constexpr int kUnit = 0;
constexpr std::uint16_t kTpid = 0x8100;
enum DhcpOp : std::uint8_t { kBootRequest = 1 };
enum DhcpType : std::uint8_t {
    kDiscover = 1, kRequest = 3, kDecline = 4, kAck = 5, kNak = 6, kRelease = 7,
};
enum Opt : std::uint8_t { kOptMask = 1, kOptLease = 51, kOptType = 53, kOpt82 = 82 };

constexpr std::uint32_t kPon = SW_MASK_PON, kGe = SW_MASK_GE;

// Lines a sender can make the thread repeat: one a second per reason.
SyslogLimit g_no_room_sent, g_no_room_dropped, g_bad_mask, g_no_type;

// PON-side ports are 17 to 20 and uplink GE ports are 21 to 24; egress mode 2 pairs them as PON p
// with GE p+4.
bool is_pon(int port) { return port >= 17 && port <= 20; }
bool is_ge(int port) { return port >= 21 && port <= 24; }

// Sends on the egress set of the ingress port. A failed send is logged and counted as SendFailed,
// but the function still returns 0, so callers cannot see the failure.
int forward(const DhcpMsg& m, const char* who) {
    bcm_pbmp_t set;
    qelPortEgressMaskGet(&set, m.port);
    int rc = qelPacketSend(m.frame, m.len, m.vid, set);
    if (rc != 0) {
        qelSyslog(3, "(%s:%d) Send DHCP packet failed! ret: %d\r\n", who, __LINE__, rc);
        dhcp_drop(DhcpDrop::SendFailed);
    }
    return 0;
}

// The one exit of a frame the thread drops: counted by reason.
int dropped(DhcpDrop reason) {
    // Returns 0 so it can end a bool chain or a bool function as false, meaning "frame dropped".
    dhcp_drop(reason);
    return 0;
}

// Puts the 802.1Q tag a frame from the PON side lacks; false when the
// record has no room for it.
bool tag(DhcpMsg& m) {
    // The frame needs 4 more bytes plus the FCS inside the record, and at least both MAC addresses
    // (12 bytes). The VID is 1 unless 802.1Q mode 1 gives the port's untagged PVID; a failed PVID
    // read falls back to 1.
    if (m.len + DHCP_MSG_FCS + 4 > DHCP_MSG_FRAME_MAX || m.len < 12) return false;
    std::uint8_t mode = 0;
    std::uint16_t vid = 1;
    kpx_8021Q_vlan_get(&mode);
    if (mode == 1 && kpx_port_untagged_pvid_get(m.port, &vid) != 0) vid = 1;
    // Opens a 4-byte gap after the MAC addresses for the TPID and TCI, so a 60-byte frame becomes
    // 64.
    std::memmove(m.frame + 16, m.frame + 12, std::size_t(m.len - 12));
    put_be16(m.frame + 12, kTpid);
    put_be16(m.frame + 14, vid & 0x0FFF);
    m.vid = vid & 0x0FFF;
    m.len += 4;
    return true;
}

// Whether option 82 is built for a checked frame (request, discover or
// request message, no option 82 kept or refused by the policy).
bool builds82(const DhcpFinish& f) {
    // With policy keep and an option 82 already present, this is false, so the frame's own option
    // goes on unchanged.
    return f.opt82 && f.request && (f.type == kDiscover || f.type == kRequest) &&
           (!f.has82 || f.policy == DHCP_OPT82_REPLACE);
}

// Option 82 of a checked frame; false when the frame must be dropped
// (counted).
bool option82(DhcpMsg& m, const DhcpFinish& f) {
    std::uint8_t value[DHCP_OPT82_LEN];
    // Replies lose any option 82; if stripping fails, the frame is counted as Opt82Edit and
    // dropped.
    if (!f.request) return !f.has82 || dhcp_option82_rewrite(m, Opt82Edit::Strip, nullptr, 0) == 0 ||
                           dropped(DhcpDrop::Opt82Edit);
    // Request types other than discover and request pass unchanged.
    if (f.type != kDiscover && f.type != kRequest) return true;
    if (f.has82 && f.policy == DHCP_OPT82_DROP) return dropped(DhcpDrop::Opt82Policy);
    if (!builds82(f)) return true;
    // The builder returns 0 for uplink ports 21 to 24, and those frames go on unchanged.
    int n = qelDhcpOption82Build(&m, value);
    if (n == 0) return true;
    int rc = dhcp_option82_rewrite(m, f.has82 ? Opt82Edit::Replace : Opt82Edit::Insert, value, n);
    // Return code 1 means no room. An insert that does not fit sends the frame without option 82,
    // but a replace that does not fit drops it.
    if (rc == 1 && !f.has82) {
        // RFC 3046: a relay agent that cannot add the option forwards without it.
        if (g_no_room_sent.hit())
            qelSyslog(5, "(%s:%d) No room for option82, DHCP packet sent without it\r\n", "qelDhcpPacketHandle", __LINE__);
        return true;
    }
    if (rc == 1 && g_no_room_dropped.hit())
        qelSyslog(5, "(%s:%d) No room for option82, DHCP packet dropped\r\n", "qelDhcpPacketHandle", __LINE__);
    // Code 3 (no end option on insert) still sends the frame as it is; code 2 or a failed replace
    // is counted and dropped.
    return rc == 0 || rc == 3 || dropped(DhcpDrop::Opt82Edit);
}

}  // namespace

int qelDhcpPacketHandle(DhcpMsg& m) {
    // Nonzero flags mark a frame that still needs its tag. The comma operator counts TooLong and
    // then returns 1.
    if (m.flags != 0 && !tag(m)) return dhcp_drop(DhcpDrop::TooLong), 1;
    DhcpSnoopingCfg c;
    // When snooping is off or its configuration cannot be read, the frame is routed with a
    // default, unchecked finish.
    if (kpx_dhcp_configure_get(&c) != 0 || !c.enabled) return dhcp_uni_route(m, DhcpFinish{});

    std::uint8_t dir = 0;
    std::uint16_t ip = 0, outer = 0;
    int bootp = qelDhcpPacketCheck(m.frame, m.len, &dir, &ip, &outer);
    // 240 is the BOOTP fixed part plus the magic cookie, which is where the options begin.
    if (!bootp || bootp + 240 > m.len) return dhcp_drop(DhcpDrop::Malformed), 1;
    if (outer) m.vid = outer;
    const std::uint8_t* b = m.frame + bootp;
    // The options end at the IP total length or at the frame's end, whichever comes first.
    const int opt_len = std::min(m.len, ip + int(get_be16(m.frame + ip + 2))) - bootp;
    const std::uint8_t* chaddr = b + 28;
    const std::uint32_t yiaddr = get_be32(b + 16);

    std::uint8_t mask[4], lease[4], type = 0;
    if (qelDhcpOptionGet(b, opt_len, kOptMask, mask, 4) == 0) {
        std::uint32_t host = ~get_be32(mask);
        if ((yiaddr & host) == host) {
            if (g_bad_mask.hit()) qelSyslog(5, "(%s:%d) Get DHCP packet info error! ret: %d\r\n", "qelDhcpThread", __LINE__, 1);
            return dropped(DhcpDrop::BadMask);
        }
    }
    // A missing lease option leaves lease_s at 0, which later skips the ACK binding step.
    std::uint32_t lease_s = qelDhcpOptionGet(b, opt_len, kOptLease, lease, 4) == 0 ? get_be32(lease) : 0;
    if (qelDhcpOptionGet(b, opt_len, kOptType, &type, 1) != 0) {
        if (g_no_type.hit()) qelSyslog(5, "(%s:%d) MsgType field not exist! ret: %d\r\n", "qelDhcpThread", __LINE__, 1);
        return dropped(DhcpDrop::NoType);
    }
    const bool request = b[0] == kBootRequest;
    const bool in_set = dhcp_vlan_in_set(c, m.vid);
    if (request) {
        // The Ethernet source MAC (frame bytes 6 to 11) must equal chaddr when the check is on.
        if (c.chaddrCheck && std::memcmp(m.frame + 6, chaddr, 6) != 0) return dropped(DhcpDrop::Chaddr);
        // A dynamic binding is learnt only for discover or request in a snooped VLAN, and only
        // when the port check returns -1.
        if ((type == kDiscover || type == kRequest) && in_set &&
            qelDhcpBindingPortCheck(chaddr, m.vid, m.port) == -1) {
            DhcpBindingEntry e{};
            std::memcpy(e.mac, chaddr, 6);
            e.vid = m.vid;
            e.port = m.port;
            e.type = DHCP_BIND_DYNAMIC;
            kpx_dhcp_dynamic_entry_add(&e);
        }
        if (type == kRelease || type == kDecline) dhcp_binding_forget(chaddr, m.vid, m.port);
    } else {
        // Replies are taken only from trusted ports; a port beyond the configured range counts as
        // untrusted.
        if (m.port >= DHCP_CFG_PORTS || !c.port[m.port].trusted) return dropped(DhcpDrop::Untrusted);
        if (type == kAck && lease_s && in_set && dhcp_binding_ack(chaddr, m.vid, yiaddr, lease_s) == DhcpAckResult::Drop)
            return dropped(DhcpDrop::AckRefused);
        // A NAK forgets the client's binding on any port, passed as -1.
        if (type == kNak) dhcp_binding_forget(chaddr, m.vid, -1);
    }
    DhcpFinish f;
    f.checked = true;
    f.opt82 = c.option82Enable;
    f.policy = c.option82Policy;
    f.request = request;
    f.type = type;
    // Option 82 is only looked for when it is enabled, so has82 stays false otherwise.
    f.has82 = c.option82Enable && qelDhcpOptionGet(b, opt_len, kOpt82, nullptr, 0) == 0;
    // Option 82 of a frame from an uplink port names no UNI.
    f.uni = builds82(f) && m.uniCount && !is_ge(m.port);
    return dhcp_uni_route(m, f);
}

int dhcp_finish(DhcpMsg& m, const DhcpFinish& f) {
    // option82 has already counted the drop when it returns false.
    if (f.opt82 && !option82(m, f)) return 0;
    return forward(m, f.checked ? "qelDhcpPacketHandle" : "qelDhcpThread");
}

void* qelDhcpThread(void*) {
    prctl(PR_SET_NAME, "DhcpThread");
    // These are static so the large records live outside the thread's stack, which also means the
    // function is not reentrant.
    static SwitchRxMsg msg;
    static DhcpMsg m;
    for (;;) {
        std::memset(&msg, 0, sizeof msg);
        int len = 0;
        // The -1 makes the get wait. On an error the thread sleeps 10 ms, and it ends when
        // sw_thread_sleep returns false.
        if (qelQueueGet(qelDhcpRxQueueG, SW_RX_DHCP, &msg, sizeof msg.body, &len, -1) != 0) {
            if (!sw_thread_sleep(std::chrono::milliseconds(10))) return nullptr;
        } else {
            dhcp_pkt_onu_release(msg.body, len);
            if (dhcp_msg_decode(msg.body, len, m)) qelDhcpPacketHandle(m);
            else dhcp_drop(DhcpDrop::Malformed);
        }
        // Runs on both paths, including after a failed get.
        sw_rx_pending_release(dhcpPktCount);
    }
    return nullptr;
}

void qelPortEgressMaskGet(bcm_pbmp_t* set, int port) {
    if (!set) return;
    BCM_PBMP_CLEAR(*set);
    // The set holds one 32-bit word, so ports outside 0 to 31 get an empty set.
    if (port < 0 || port > 31) return;
    const std::uint32_t self = 1u << port;
    std::uint32_t out = 0;
    switch (swCfg.workMode) {
    case 0:   // normal
        if (is_pon(port)) out = kGe | SW_MASK_4_8;
        else if (is_ge(port)) out = ((kPon | kGe) & ~self) | SW_MASK_4_8;
        break;
    case 1:   // switch
        if (is_pon(port) || is_ge(port)) out = ((kPon | kGe) & ~self) | SW_MASK_4_8;
        break;
    case 2:   // one PON to one GE
        // Pairs each PON port with its GE port: PON 17 goes to GE 21, and GE 22 goes to PON 18.
        if (is_pon(port)) out = 1u << (port + 4) | SW_MASK_4_8;
        else if (is_ge(port)) out = 1u << (port - 4) | SW_MASK_4_8;
        break;
    case 3:   // uplinks isolated
        // Here an uplink reaches only the PON ports, while a PON port reaches every port in
        // SW_MASK_4_24 except itself.
        if (is_pon(port)) out = SW_MASK_4_24 & ~self;
        else if (is_ge(port)) out = kPon | SW_MASK_4_8;
        break;
    case 4:   // isolated
        if (is_pon(port)) out = kGe | SW_MASK_4_8;
        else if (is_ge(port)) out = kPon | SW_MASK_4_8;
        break;
    case 5:   // user-defined groups
        // The port reaches every member of each group it belongs to, plus SW_MASK_4_8, but never
        // itself.
        out = SW_MASK_4_8;
        for (std::uint32_t group : swCfg.diyMask)
            if (group & self) out |= group;
        out &= ~self;
        break;
    // An unknown mode leaves the set empty, so nothing is sent.
    default:
        break;
    }
    set->pbits[0] = out;
}

int qelPacketSend(const std::uint8_t* frame, int len, std::uint16_t vid, bcm_pbmp_t set) {
    if (!frame || len <= 0) return 1;
    // Bit 0 is the CPU port.
    set.pbits[0] &= ~1u;   // never back to the CPU
    // An empty set, or later an unknown VLAN, returns success without sending anything.
    if (BCM_PBMP_IS_NULL(set)) return 0;
    bcm_pbmp_t members{}, untagged{};
    int rc = bcm_vlan_port_get(kUnit, vid, &members, &untagged);
    if (rc == SOC_E_NOT_FOUND) return 0;
    if (rc != 0) {
        qelSyslog(3, "(%s:%d) send packet failed ... bcm_vlan_port_get ret: %d\r\n", "qelPacketSend", __LINE__, rc);
        return 1;
    }
    // Only VLAN members within the set are sent to; the untagged mask is cut down the same way, so
    // those ports get the frame without its tag.
    members.pbits[0] &= set.pbits[0];
    untagged.pbits[0] &= set.pbits[0];
    if (BCM_PBMP_IS_NULL(members)) return 0;
    bcm_pkt_t* pkt = nullptr;
    rc = bcm_pkt_alloc(kUnit, len, 0, &pkt);
    if (rc != 0 || !pkt) {
        qelSyslog(3, "(%s:%d) allocate packet failed ... bcm_pkt_alloc ret: %d\r\n", "qelPacketSend", __LINE__, rc);
        return 1;
    }
    pkt->tx_pbmp = members;
    pkt->tx_upbmp = untagged;
    std::memcpy(pkt->pkt_data[0].data, frame, std::size_t(len));
    BCM_PKT_TX_LEN_SET(pkt, len);
    rc = qel_bcm_tx_ex(kUnit, pkt, nullptr, "qelPacketSend", __LINE__);
    // The packet is freed whatever the transmit result.
    bcm_pkt_free(kUnit, pkt);
    if (rc != 0) {
        qelSyslog(3, "(%s:%d) send packet failed ... bcm_tx ret: %d\r\n", "qelPacketSend", __LINE__, rc);
        return 1;
    }
    return 0;
}

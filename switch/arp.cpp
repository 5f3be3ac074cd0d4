/*
 * Takes the ARP records the switch queues for the CPU on one thread. Each record is decoded and
 * may teach the kernel a neighbour entry for the in-band interface. Then, by the DHCP snooping
 * settings, it is checked against the DHCP bindings, answered from them or sent on into its VLAN.
 * qelArpThread takes each record, arp_msg_decode turns it into an ArpMsg and qelArpMsgHandle picks
 * the path, which ends in qelArpPktHandle, qelArpReplyFast or a reply sent to one bound port. One
 * datagram socket for host_arp_set is shared by the thread and kernel_learn; it is opened lazily
 * and closed by qelArpStopReset.
 */
#include "switch/arp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "chip/pon_pkt.h"
#include "osal/ipc.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "switch/cpu_path.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/knet.h"
#include "switch/sw_thread.h"
#include "switch/vlan.h"
#include "system/sysinfo.h"
#include "system/syslog.h"
#include "system/syslog_limit.h"

namespace {

// Fields of the tagged ARP frame.
constexpr int kDst = 0, kSrc = 6, kType = 16, kOp = 24, kSha = 26, kSpa = 32, kTha = 36, kTpa = 42;
constexpr std::uint16_t kArpRequest = 1, kArpReply = 2;

// Socket that host_arp_set uses, -1 while closed; the thread opens it at start, kernel_learn if it
// is still closed, and only qelArpStopReset closes it.
int g_sock = -1;
// A sender can repeat a failed kernel update frame by frame: one line a second.
SyslogLimit g_learn_failed;
// Reused for every fast reply; each call rewrites all 46 bytes before sending.
std::uint8_t g_reply[ARP_REPLY_LEN];

std::uint16_t op_of(const ArpMsg& m) { return get_be16(m.frame + kOp); }
bool same(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 6) == 0; }

// The set of one switch port (empty for a number no port has).
bcm_pbmp_t only(std::uint32_t port) {
    bcm_pbmp_t set{};
    if (port < 32) BCM_PBMP_PORT_SET(set, int(port));
    return set;
}

void send_failed(const char* who, int rc) {
    qelSyslog(3, "(%s:%d) Send ARP packet failed!...  ret:%d\r\n", who, __LINE__, rc);
}

void forward(const ArpMsg& m, const char* who) {
    bcm_pbmp_t set;
    // The egress mask of the receiving port decides which members of VLAN vid the frame may leave
    // by.
    qelPortEgressMaskGet(&set, m.port);
    if (int rc = qelPacketSend(m.frame, m.len, m.vid, set)) send_failed(who, rc);
}

bool own_mac(const std::uint8_t* mac) {
    std::uint8_t sys[6];
    qelSysMacGet(sys);
    return same(mac, sys);
}

// The kernel's entry for an ARP frame from the in-band subnet to the in-band
// address; never one for that address itself (a sender claiming it). Under
// --sim the entry is recorded in the host log, not set in the host's table.
void kernel_learn(const ArpMsg& m) {
    const std::uint32_t spa = get_be32(m.frame + kSpa), tpa = get_be32(m.frame + kTpa);
    const std::uint32_t ip = kpx_vlan_ip_get(), mask = kpx_vlan_netmask_get();
    if (spa == 0 || spa == ip || m.vid != kpx_mng_vlan_get() || (spa & mask) != (ip & mask) || tpa != ip) return;
    if (g_sock < 0) g_sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const std::uint8_t* h = m.frame + kSha;
    // The interface is the VLAN interface of eth1, so VID 100 gives eth1.100; a failure is written
    // only when the limiter lets a line through.
    if (host_arp_set(g_sock, spa, h, "eth1." + std::to_string(m.vid)) != 0 && g_learn_failed.hit())
        qelSyslog(5, "updte ARP table error, [IP-0x%08x, VLAN-%d, MAC-%02x:%02x:%02x:%02x:%02x:%02x]\r\n", spa,
                  int(m.vid), h[0], h[1], h[2], h[3], h[4], h[5]);
}

// The detection checks of a frame; false drops it.
bool detection_passes(const ArpMsg& m) {
    const std::uint8_t* f = m.frame;
    const bool reply = op_of(m) == kArpReply;
    static const std::uint8_t zeros[6] = {}, ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The Ethernet source must be the sender hardware address; a reply must also be addressed to
    // its target hardware address, which may be neither all zeros nor broadcast.
    if (!same(f + kSrc, f + kSha)) return false;
    if (reply && (!same(f + kDst, f + kTha) || same(f + kTha, zeros) || same(f + kTha, ones))) return false;
    const std::uint32_t spa = get_be32(f + kSpa);
    if (spa == 0 || (spa & 0xFF) == 0xFF) return false;
    if (reply && get_be32(f + kTpa) == 0) return false;
    DhcpBindingEntry b;
    // A sender address bound in this VLAN must come with the bound MAC and from the bound port; an
    // unbound address passes.
    if (qelDhcpBindingFindByIp(spa, m.vid, &b) && (!same(b.mac, f + kSha) || b.port != m.port)) return false;
    return true;
}

// A checked reply goes only where its target is bound.
void detected_reply(const ArpMsg& m) {
    DhcpBindingEntry b;
    // An unbound target falls back to the ordinary handling.
    if (!qelDhcpBindingFindByIp(get_be32(m.frame + kTpa), m.vid, &b)) {
        qelArpPktHandle(&m);
        return;
    }
    // A reply naming a MAC other than the bound one is dropped without a line.
    if (!same(b.mac, m.frame + kTha)) return;
    if (int rc = qelPacketSend(m.frame, m.len, m.vid, only(b.port))) send_failed("qelArpDetection", rc);
}

void request(const ArpMsg& m, const DhcpSnoopingCfg& c) {
    if (c.arpReplyFast) qelArpReplyFast(&m);
    else qelArpPktHandle(&m);
}

}  // namespace

bool arp_msg_decode(const std::uint8_t* body, int body_len, ArpMsg& m) {
    // Record offsets less the type word: port 4, length 5, VID 7, frame 9.
    if (!body || body_len < 5) return false;
    m.port = body[0];
    // Only the 12 VID bits of the tag word are kept; the priority bits are dropped.
    m.vid = get_be16(body + 3) & 0x0FFF;
    int copied = std::min(body_len - 5, ARP_MSG_FRAME_MAX);
    std::memcpy(m.frame, body + 5, std::size_t(copied));
    // Example: 73 body bytes with a recorded length of 68 give copied 68 and len 64; a body of 45
    // bytes gives copied 40, len 36, and fails below.
    m.len = std::max(0, std::min(int(get_be16(body + 1)), copied) - DHCP_MSG_FCS);
    // A len of at least 46 puts every ARP field up to the target address inside the copied bytes;
    // the frame must also carry an 802.1Q tag and the ARP type after it.
    return m.len >= ARP_FRAME_MIN && get_be16(m.frame + 12) == 0x8100 && get_be16(m.frame + kType) == 0x0806;
}

int qelArpPktHandle(const ArpMsg* m) {
    if (!m) return 1;
    DhcpBindingEntry b;
    // A request for an address bound to the system's own MAC is answered rather than sent on.
    if (op_of(*m) == kArpRequest && qelDhcpBindingFindByIp(get_be32(m->frame + kTpa), m->vid, &b) && own_mac(b.mac))
        return qelArpReplyFast(m), 0;
    // A reply or other frame addressed to the system MAC stops here.
    if (op_of(*m) != kArpRequest && own_mac(m->frame + kTha)) return 0;
    forward(*m, "qelArpPktHandle");
    return 0;
}

int qelArpReplyFast(const ArpMsg* m) {
    if (!m) return 1;
    DhcpBindingEntry b;
    // Without a binding in the VLAN the request goes on unchanged.
    if (!qelDhcpBindingFindByIp(get_be32(m->frame + kTpa), m->vid, &b)) {
        forward(*m, "qelArpReplyFast");
        return 0;
    }
    std::uint8_t* r = g_reply;
    // Addressed back to the requester from the bound MAC: Ethernet hardware 1, IPv4 0x0800,
    // lengths 6 and 4; sender is the bound MAC with the asked address, target the requester's MAC
    // and address.
    std::memcpy(r + 0, m->frame + kSha, 6);
    std::memcpy(r + 6, b.mac, 6);
    put_be16(r + 12, 0x8100);
    put_be16(r + 14, m->vid & 0x0FFF);
    put_be16(r + 16, 0x0806);
    put_be16(r + 18, 1);
    put_be16(r + 20, 0x0800);
    r[22] = 6;
    r[23] = 4;
    put_be16(r + 24, kArpReply);
    std::memcpy(r + 26, b.mac, 6);
    std::memcpy(r + 32, m->frame + kTpa, 4);
    std::memcpy(r + 36, m->frame + kSha, 6);
    std::memcpy(r + 42, m->frame + kSpa, 4);
    // Sent only to the port the request came in on.
    if (int rc = qelPacketSend(r, ARP_REPLY_LEN, m->vid, only(m->port))) {
        send_failed("qelArpReplyFast", rc);
        return 1;
    }
    return 0;
}

void qelArpMsgHandle(const ArpMsg& m) {
    DhcpSnoopingCfg c;
    // Snooping off, or its settings unreadable: every frame teaches the kernel and takes the
    // ordinary path, whatever arpReplyFast holds.
    if (kpx_dhcp_configure_get(&c) != 0 || !c.enabled) {
        kernel_learn(m);
        qelArpPktHandle(&m);
        return;
    }
    const std::uint16_t op = op_of(m);
    if (!c.arpDetection) {
        kernel_learn(m);
        if (op == kArpRequest) request(m, c);
        else qelArpPktHandle(&m);
        return;
    }
    // With detection on only frames that pass it teach the kernel.
    if (!detection_passes(m)) return;
    kernel_learn(m);
    if (op == kArpRequest) request(m, c);
    else if (op == kArpReply) detected_reply(m);
    else qelArpPktHandle(&m);
}

void qelArpStopReset() {
    if (g_sock >= 0) ::close(g_sock);
    g_sock = -1;
    g_learn_failed.reset();
}

void* qelArpThread(void*) {
    prctl(PR_SET_NAME, "ArpThread");
    // Opened up front so that a missing socket ends the thread at once.
    if (g_sock < 0) g_sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (g_sock < 0) {
        qelSyslog(2, "(%s:%d) Create socket failed!... \r\n", "qelArpThread", __LINE__);
        return nullptr;
    }
    // Static, so the record and message buffers stay off the thread's stack and are reused every
    // turn.
    static SwitchRxMsg msg;
    static ArpMsg m;
    for (;;) {
        std::memset(&msg, 0, sizeof msg);
        int len = 0;
        // A failed get waits 10 ms; sw_thread_sleep returning false ends the thread.
        if (qelQueueGet(qelArpRxQueueG, SW_RX_ARP, &msg, sizeof msg.body, &len, -1) != 0) {
            if (!sw_thread_sleep(std::chrono::milliseconds(10))) return nullptr;
        } else if (arp_msg_decode(msg.body, len, m)) qelArpMsgHandle(m);
        // Runs after every turn, a failed get included; the count never drops below 0.
        sw_rx_pending_release(arpPktCount);
    }
    return nullptr;
}

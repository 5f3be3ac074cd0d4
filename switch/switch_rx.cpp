// The receive callback's records on the packet queues and the one transmit
// entry into the switch.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "chip/pon_pkt.h"
#include "osal/ipc.h"
#include "platform/host/bytes.h"
#include "switch/cpu_path.h"
#include "switch/dhcp.h"
#include "switch/knet.h"
#include "switch/loop.h"
#include "switch/pon_rx.h"
#include "system/syslog.h"

int qelArpRxQueueG = -1;
std::atomic<int> arpPktCount{0};

namespace {

constexpr int kUnit = 0;
// Peak counts are kept over windows of this many seconds.
constexpr double kFoldSeconds = 600;

// SwitchRxStats: current counts and peaks by class.
enum RxClass { kIgmp, kDhcp, kBpdu, kArp, kClasses };
struct RxStats {
    std::atomic<std::uint32_t> now[kClasses]{};
    std::atomic<std::uint32_t> peak[kClasses]{};
    std::atomic<double> fold{0};
};
RxStats g_stats;

std::mutex tx_sem;

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs on every received packet. Once 600 s have passed since the last fold, it swaps each class's
// count to 0 and keeps the larger of that count and the old peak; for example, 40 ARP frames in a
// window with peak 25 make the peak 40.
void fold_stats() {
    double now = seconds_now();
    if (now - g_stats.fold.load() < kFoldSeconds) return;
    g_stats.fold = now;
    for (int c = 0; c < kClasses; ++c) {
        std::uint32_t v = g_stats.now[c].exchange(0);
        if (v > g_stats.peak[c].load()) g_stats.peak[c] = v;
    }
}

// Takes back one in-flight record; the count never goes below 0.
void release(std::atomic<int>& count) {
    // A failed exchange reloads n, so a release racing between the load and the exchange cannot
    // take a count of 1 to -1.
    int n = count.load();
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {}
}

// Record offsets are counted as if body began at offset 4, so offset 4 is body[0] and offset 30 is
// body[26].
std::uint8_t* at(SwitchRxMsg& m, int record_off) { return m.body + record_off - 4; }

// The packet as the handler reads it: data, its length, the received length.
struct Rx {
    const std::uint8_t* d;
    int len;        // bytes in the data block
    int rx_len;     // length as received
    bool is(int off, std::initializer_list<std::uint8_t> v) const {
        if (off + int(v.size()) > len) return false;
        return std::equal(v.begin(), v.end(), d + off);
    }
    // A data block longer than SWITCH_RX_FRAME_MAX is cut to it in the record, while rx_len keeps
    // the full received length.
    int copy() const { return std::min(len, SWITCH_RX_FRAME_MAX); }
};

// The 12-bit VLAN id: from the frame's tag, or from the tag the SDK kept
// when the data carries none.
std::uint16_t vid_of(const bcm_pkt_t* pkt, const Rx& r) {
    // Bytes 14-15 of a tagged frame are the tag control word after the type at 12-13, and the low
    // 12 bits are the VID; for example, 0x2064 gives 100. A frame whose tag the SDK stripped has
    // the same word at _vtag offset 2.
    if (pkt->flags & BCM_PKT_F_NO_VTAG) return get_be16(pkt->_vtag + 2) & 0x0FFF;
    return r.len >= 16 ? get_be16(r.d + 14) & 0x0FFF : 0;
}

// Puts a record without waiting; on failure logs `what` at level 3.
bool put(int queue, SwitchRxMsg& m, int len, const char* what) {
    if (qelQueuePut(queue, &m, len, 0) == 0) return true;
    qelSyslog(3, what, "qelSwitchRxHandler");
    return false;
}

bcm_rx_t dhcp_rx(const bcm_pkt_t* pkt, const Rx& r, int port, std::uint8_t dir, std::uint16_t ip_off, int bootp) {
    // Only ports 9-24 are accepted; DHCP from other ports is counted as a BadPort drop and
    // consumed.
    if (port < 9 || port > 24) {
        dhcp_drop(DhcpDrop::BadPort);
        return BCM_RX_HANDLED;
    }
    SwitchRxMsg m{};
    m.type = SW_RX_DHCP;
    *at(m, 4) = std::uint8_t(port);
    *at(m, 16) = dir;
    put_be32(at(m, 18), std::uint32_t(r.rx_len));
    put_be16(at(m, 22), ip_off);
    put_be16(at(m, 24), vid_of(pkt, r));
    put_be32(at(m, 26), std::uint32_t(bootp));
    std::memcpy(at(m, 30), r.d, std::size_t(r.copy()));
    ++g_stats.now[kDhcp];
    // At the pending limit the frame is returned as not handled after its statistics count. The
    // counter is raised before the put and given back when the put fails, so a failed put does not
    // hold a slot.
    if (dhcpPktCount.load() >= DHCP_PKT_PENDING_MAX) {
        dhcp_drop(DhcpDrop::QueueFull);
        return BCM_RX_NOT_HANDLED;
    }
    ++dhcpPktCount;
    if (!put(qelDhcpRxQueueG, m, SWITCH_RX_BODY_MAX, "(%s) Send dhcp msg to qelSwitchRxQueueG error...\r\n")) {
        release(dhcpPktCount);
        dhcp_drop(DhcpDrop::QueueFull);
    }
    return BCM_RX_HANDLED;
}

bcm_rx_t arp_rx(const bcm_pkt_t* pkt, const Rx& r, int port) {
    // ARP from port 2 and from ports 9 and above is queued; ARP from ports 0, 1 and 3-8 is
    // consumed without a record.
    if (port != 2 && port < 9) return BCM_RX_HANDLED;
    ++g_stats.now[kArp];
    if (arpPktCount.load() >= ARP_PKT_PENDING_MAX) return BCM_RX_NOT_HANDLED;
    ++arpPktCount;
    SwitchRxMsg m{};
    m.type = SW_RX_ARP;
    *at(m, 4) = std::uint8_t(port);
    put_be16(at(m, 5), std::uint16_t(r.rx_len));
    put_be16(at(m, 7), vid_of(pkt, r));
    std::memcpy(at(m, 9), r.d, std::size_t(r.copy()));
    if (!put(qelArpRxQueueG, m, 9 + r.copy(), "(%s) Send arp msg to qelSwitchRxQueueG error...\r\n"))
        release(arpPktCount);
    return BCM_RX_HANDLED;
}

bcm_rx_t igmp_rx(const bcm_pkt_t* pkt, const Rx& r, int port) {
    if (port < 9) return BCM_RX_HANDLED;
    ++g_stats.now[kIgmp];
    SwitchRxMsg m{};
    m.type = SW_RX_IGMP;
    *at(m, 4) = std::uint8_t(port);
    put_be16(at(m, 6), std::uint16_t(r.rx_len));
    // The IGMP record takes the SDK's inner VLAN when it is nonzero, else its outer VLAN, rather
    // than the frame's tag.
    put_be16(at(m, 12), pkt->inner_vlan ? pkt->inner_vlan : pkt->vlan);
    std::memcpy(at(m, 16), r.d, std::size_t(r.copy()));
    put(qelSwitchRxQueueG, m, 16 + r.copy(), "(%s) Send igmp msg to qelSwitchRxQueueG error...\r\n");
    return BCM_RX_HANDLED;
}

bcm_rx_t bpdu_rx(const bcm_pkt_t* pkt, const Rx& r) {
    int port = pkt->rx_port & 0xFF;
    // BPDUs are queued only from GE ports 21-24 or from a trunk member.
    if ((port < 21 || port > 24) && !(pkt->flags & BCM_PKT_F_TRUNK)) return BCM_RX_HANDLED;
    SwitchRxMsg m{};
    m.type = SW_RX_BPDU;
    *at(m, 4) = std::uint8_t(port);
    *at(m, 5) = std::uint8_t(pkt->src_trunk);
    *at(m, 6) = pkt->rx_untagged ? 1 : 0;
    put_be16(at(m, 8), vid_of(pkt, r));
    put_be16(at(m, 10), std::uint16_t(r.rx_len));
    std::memcpy(at(m, 12), r.d, std::size_t(r.copy()));
    ++g_stats.now[kBpdu];
    ::usleep(5);
    put(qelSwitchRxQueueG, m, 12 + r.copy(), "(%s) Send rstp msg to qelSwitchRxQueueG error...\r\n");
    return BCM_RX_HANDLED;
}

}  // namespace

void switch_rx_stats_start() { g_stats.fold = seconds_now(); }

bcm_rx_t qelSwitchRxHandler(int, bcm_pkt_t* pkt, void*) {
    fold_stats();
    if (!pkt || pkt->blk_count < 1 || !pkt->pkt_data || !pkt->pkt_data[0].data) return BCM_RX_NOT_HANDLED;
    Rx r{pkt->pkt_data[0].data, std::max(pkt->pkt_data[0].len, 0), pkt->pkt_len};
    int port = pkt->src_port;
    // Frames with 0x8400 at offset 16 (after one tag) or at offset 20 (after two tags) go to loop
    // detection before any other check.
    if (r.is(16, {0x84, 0x00}) || r.is(20, {0x84, 0x00})) {
        swLoopFrameRx(pkt);
        return BCM_RX_HANDLED;
    }
    // Pre-check for a singly tagged IPv4 frame: byte 27 is the IP protocol, 17 for UDP, and bytes
    // 38-39 hold the UDP source port, 67 or 68. qelDhcpPacketCheck confirms the match, and a 0
    // result lets the frame fall through to the checks below.
    if (r.is(27, {17}) && r.is(38, {0}) && (r.is(39, {67}) || r.is(39, {68}))) {
        std::uint8_t dir = 0;
        std::uint16_t ip_off = 0, vlan = 0;
        if (int bootp = qelDhcpPacketCheck(r.d, r.len, &dir, &ip_off, &vlan)) return dhcp_rx(pkt, r, port, dir, ip_off, bootp);
    }
    // ARP is matched by the type after one tag. 01:00:5E destinations go to IGMP and 01:80:C2
    // destinations to BPDU handling.
    if (r.is(16, {0x08, 0x06})) return arp_rx(pkt, r, port);
    if (r.is(0, {0x01, 0x00, 0x5E})) return igmp_rx(pkt, r, port);
    if (r.is(0, {0x01, 0x80, 0xC2})) return bpdu_rx(pkt, r);
    return BCM_RX_NOT_HANDLED;
}

void qelSwitchRxHandlerStatGet(std::uint32_t* arp, std::uint32_t* bpdu, std::uint32_t* dhcp, std::uint32_t* igmp) {
    if (arp) *arp = g_stats.peak[kArp];
    if (bpdu) *bpdu = g_stats.peak[kBpdu];
    if (dhcp) *dhcp = g_stats.peak[kDhcp];
    if (igmp) *igmp = g_stats.peak[kIgmp];
}

int qel_bcm_tx_ex(int unit, bcm_pkt_t* packet, void* cookie, const char*, int) {
    // Every transmit is serialised. A failed bcm_tx aborts the DMA transmit on unit 0, whichever
    // unit was passed.
    std::lock_guard g(tx_sem);
    int rc = bcm_tx(unit, packet, cookie);
    if (rc != 0) soc_dma_rom_tx_abort(kUnit);
    return rc;
}

// PON-side packets.
#include "chip/pon_pkt.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "chip/event.h"
#include "chip/pkt.h"
#include "chip/receivers.h"
#include "osal/cs_time.h"
#include "osal/ipc.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "platform/host/bytes.h"

// Changed only through qelCtcOamVersionSet, which accepts 0x20, 0x21 and 0x30.
std::uint8_t ctcOamVersion = 0x30;

// Queue ids for the switch-side IGMP and DHCP records. Both are -1 until assigned.
int qelSwitchRxQueueG = -1;
int qelDhcpRxQueueG = -1;
// Written by the cs_queue_create call in oam_handle_start.
std::uint32_t qel_onu_oam_msg_q = 0xFFFFFFFFu;
// The queue that onu_host_packet_rx_handler hands chip frames to.
std::uint32_t ess_msg_q = 0xFFFFFFFFu;
// DHCP records pending across all ONUs. It is raised before each put, and this code lowers it only
// when that put fails.
std::atomic<int> dhcpPktCount{0};
namespace {
// DHCP records queued per ONU (PON x 64 + ONU id).
constexpr int kShareOnus = 4 * 64;
// The per-ONU part of dhcpPktCount, indexed by share_slot.
std::array<std::atomic<int>, kShareOnus> g_dhcp_onu_pkts{};
// Example: pon 2, onu 5 gives slot 133. pon 4 or onu 64 gives -1, and such a packet is not counted
// per ONU.
int share_slot(std::uint8_t pon, std::uint8_t onu) { return pon < 4 && onu < 64 ? pon * 64 + onu : -1; }
// One less, never below 0.
void count_down(std::atomic<int>& n) {
    // A failed exchange reloads v and retries while v stays positive, so concurrent decrements
    // never take the count below 0.
    int v = n.load();
    while (v > 0 && !n.compare_exchange_weak(v, v - 1)) {}
}
}  // namespace
// igmp_debug turns on one line per IGMP frame, with its running count in oltchip_igmp_stat.
// igmp_dump turns on a hex dump of each frame.
std::uint8_t igmp_debug = 0;
std::uint8_t igmp_dump = 0;
std::uint32_t oltchip_igmp_stat = 0;

namespace {

constexpr std::uint16_t kEtherOam = 0x8809;
constexpr std::uint16_t kEtherChip = 0xFFFF;
constexpr std::uint8_t kMcastPrefix[3] = {0x01, 0x00, 0x5E};
// Switch port of device 0, port 0. Each device adds 4 ports.
constexpr int kPonSwitchPortBase = 17;

// The received frame and its length; never longer than buffer 0 holds.
struct Pkt {
    std::uint8_t* frame;
    std::uint32_t len;
};
// The length is capped at buffer 0's size, so a longer desc length never reads past the buffer. A
// null desc or null data gives an empty packet.
Pkt pkt_of(const PortPacketDesc* desc) {
    if (!desc || !desc->buf[0].data) return {nullptr, 0};
    return {desc->buf[0].data, std::min<std::uint32_t>(desc->length, desc->buf[0].len)};
}

// Returns 0 for frames shorter than the 14-byte Ethernet header. 0 matches neither the OAM ether
// type nor the chip ether type.
std::uint16_t ether_type(const Pkt& p) { return p.len >= 14 ? get_be16(p.frame + 12) : 0; }

// Stores the device in flag and in buf[0].word before a descriptor goes to a queue.
// oam_proc_all_oam reads the device back from buf[0].word.
void mark_for_queue(std::uint16_t dev, PortPacketDesc* desc, std::uint16_t kind) {
    desc->kind = kind;
    desc->flag = static_cast<std::uint8_t>(dev);
    desc->buf[0].word = dev;
}

// A taken packet: its frame through the buffer's release function, then the descriptor.
void release(PortPacketDesc* desc) {
    // The frame buffer goes through its release function only when one is set. The descriptor
    // always goes back to the pool.
    if (desc->buf[0].release) desc->buf[0].release(desc->buf[0].data);
    cs_sys_pool_free(desc, "pon_pkt_release", __LINE__, 1);
}

// Example: dev 0, port 2 gives 19. dev 1, port 0 gives 21.
std::uint8_t rx_switch_port(std::uint16_t dev, std::uint16_t port) {
    return static_cast<std::uint8_t>(kPonSwitchPortBase + dev * 4 + port);
}

// Body offsets of a switch-side record are its record offsets less the
// 4-byte type word.
std::uint8_t* at(SwitchRxMsg& m, int record_off) { return m.body + record_off - 4; }

// Hands the descriptor itself to a chip-side queue as a message of `kind`;
// 1 when taken.
int queue_desc(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t queue, std::uint16_t kind,
               const char* who, int line, const char* fail_fmt) {
    // The descriptor is marked before the put, so the reader sees kind and device once it takes
    // it. After a failed put the descriptor is still marked and stays with the caller, and the 0
    // return lets the next callback try it.
    mark_for_queue(dev, desc, kind);
    int rc = cs_queue_put_addr(queue, desc, 0);
    cs_log_msg(1, CS_MOD_APP, "put ess_msg_q %s %d\n", who, line);
    if (rc != 0) {
        cs_printf(fail_fmt, rc);
        return 0;
    }
    return 1;
}

// Puts a switch-side record; once it is queued the packet is taken and
// freed (1). A failed put prints `fail_fmt` after `undo` and leaves the
// packet to the next callbacks (0).
template <class Undo>
int queue_record(int qid, SwitchRxMsg& msg, int size, PortPacketDesc* desc, const char* log_fmt,
                 const char* who, int line, const char* fail_fmt, Undo undo) {
    int rc = qelQueuePut(qid, &msg, size, 0);
    cs_log_msg(1, CS_MOD_APP, log_fmt, who, line);
    if (rc != 0) {
        undo();
        cs_printf(fail_fmt, rc);
        return 0;
    }
    // The record already holds its own copy of the frame bytes, so the packet is released as soon
    // as the put succeeds.
    release(desc);
    return 1;
}

}  // namespace

// Keeps the list ordered by precedence, highest first. The new node goes before the first node
// whose precedence is not greater, so it goes ahead of nodes with equal precedence. Example: with
// 9, 5, 5 in the list, a new 5 lands second. A registration that cs_pkt_reg_node_find already
// finds is not added again and returns 0. The only failure is an empty pool (-1).
int olt_pkt_rx_reg(std::uint16_t dev, std::int8_t precedence, PortPktRxCallback callback,
                   std::uint32_t cookie) {
    RxCallbackNode* found = nullptr;
    if (cs_pkt_reg_node_find(dev, precedence, callback, &found) == 0) return 0;
    auto* node = static_cast<RxCallbackNode*>(
        cs_sys_pool_malloc(CS_MOD_PKT, sizeof(RxCallbackNode), "olt_pkt_rx_reg", __LINE__, 1));
    if (!node) {
        cs_log_msg(1, CS_MOD_PKT, "\r\n in %s %d  \r\n", "olt_pkt_rx_reg", 83);
        return -1;
    }
    *node = RxCallbackNode{callback, precedence, cookie, nullptr, nullptr};
    auto& list = olt_sc_rx_callbacks();
    RxCallbackNode* prev = nullptr;
    RxCallbackNode* cur = list.first;
    while (cur && cur->precedence > precedence) {
        prev = cur;
        cur = cur->next;
    }
    node->prev = prev;
    node->next = cur;
    if (cur) cur->prev = node;
    if (prev) prev->next = node;
    else list.first = node;
    ++list.count;
    return 0;
}

int olt_pkt_rx_unreg(std::uint16_t dev, std::int8_t precedence, PortPktRxCallback callback) {
    RxCallbackNode* node = nullptr;
    // An unknown registration also returns 0, and the count never drops below 0.
    if (cs_pkt_reg_node_find(dev, precedence, callback, &node) != 0 || !node) return 0;
    auto& list = olt_sc_rx_callbacks();
    if (node->prev) node->prev->next = node->next;
    else list.first = node->next;
    if (node->next) node->next->prev = node->prev;
    if (list.count) --list.count;
    cs_sys_pool_free(node, "olt_pkt_rx_unreg", __LINE__, 1);
    return 0;
}

// If registering the event 7 handler fails, no packet callback is registered. The chip-frame
// callback is registered last, and its failure is only printed.
void oam_ess_init() {
    if (olt_evt_reg(7, oam_evt_handler, nullptr) != 0) {
        cs_printf("\r\n oam_ess_init olt_evt_reg failed.");
        return;
    }
    struct Reg { std::int8_t prec; PortPktRxCallback cb; };
    constexpr Reg regs[] = {{PKT_PREC_OAM, oam_packet_rx_handler},
                            {PKT_PREC_IGMP, igmp_packet_rx_handler},
                            {PKT_PREC_DHCP, special_packet_rx_handler}};
    for (const auto& r : regs)
        if (olt_pkt_rx_reg(0, r.prec, r.cb, 0) != 0) {
            cs_printf("\r\n oam_ess_init olt_pkt_rx_reg failed.");
            return;
        }
    if (olt_pkt_rx_reg(0, PKT_PREC_CHIP, onu_host_packet_rx_handler, 0) != 0)
        cs_printf("\r\n oam_ess_init olt_pkt_rx_reg failed for onu_host_packet_rx_handler .");
}

int oam_packet_rx_handler(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t) {
    Pkt p = pkt_of(desc);
    cs_log_msg(1, CS_MOD_OAM, "oam_packet_rx_handler recv packet dev %d length %d\n", dev,
               int(p.len));
    // Frames of any other ether type go to the next callback. OAM frames go as descriptors to the
    // OAM queue, where oam_handle_thread handles and releases them.
    if (ether_type(p) != kEtherOam) return 0;
    return queue_desc(dev, desc, qel_onu_oam_msg_q, ESS_MSG_KIND_OAM, "oam_packet_rx_handler", 307,
                      "oam_packet_rx_handler cs_queue_put failed %d\n");
}

int igmp_packet_rx_handler(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t) {
    Pkt p = pkt_of(desc);
    cs_log_msg(1, CS_MOD_OAM, "special_packet_rx_handler recv packet dev %d length %d\n", dev,
               int(p.len));
    // Only frames whose destination MAC starts with the IPv4 multicast prefix are taken. Others go
    // to the next callback.
    if (p.len < 6 || std::memcmp(p.frame, kMcastPrefix, 3) != 0) return 0;
    if (igmp_debug) {
        ++oltchip_igmp_stat;
        // Offset of the destination IPv4 address: the 14-byte Ethernet header plus 16 bytes into
        // the IP header, plus 4 more when a VLAN tag sits in front.
        std::uint32_t ip_at = ether_type(p) == 0x8100 ? 34 : 30;
        std::uint8_t ip[4] = {};
        if (ip_at + 4 <= p.len) std::memcpy(ip, p.frame + ip_at, 4);
        // Low 12 bits of the 2 bytes after the ether type, which is the VLAN id when a tag is
        // present.
        int vlan = p.len >= 16 ? get_be16(p.frame + 14) & 0x0FFF : 0;
        const std::uint8_t* m = p.frame;
        cs_printf("[chip] dstmac:%02x:%02x:%02x:%02x:%02x:%02x  ip:%d.%d.%d.%d  vlan:%-5d   "
                  "recv:%d\r\n",
                  m[0], m[1], m[2], m[3], m[4], m[5], ip[0], ip[1], ip[2], ip[3], vlan,
                  int(oltchip_igmp_stat));
    }
    if (igmp_dump) igmp_packet_dump(p.frame, p.len);

    SwitchRxMsg msg{};
    msg.type = SW_RX_IGMP;
    // A frame longer than SWITCH_RX_FRAME_MAX is cut in the record, while the length field written
    // below keeps the full length.
    const std::uint32_t copy = std::min<std::uint32_t>(p.len, SWITCH_RX_FRAME_MAX);
    *at(msg, 4) = rx_switch_port(dev, desc->port);
    put_be16(at(msg, 6), std::uint16_t(p.len));
    put_be16(at(msg, 8), desc->llid);
    put_be16(at(msg, 10), dev);
    std::memcpy(at(msg, 16), p.frame, copy);
    // The size counts the 4-byte type word, the 12 header bytes before the frame and the copied
    // frame bytes.
    return queue_record(qelSwitchRxQueueG, msg, int(copy + 16), desc, "put qel_special_msg_q %s %d\n",
                        "igmp_packet_rx_handler", 412,
                        "special_packet_rx_handler qelQueuePut failed %d\n", [] {});
}

// Takes frames that qelDhcpPacketCheck reports as DHCP and turns them into a fixed-size record.
// Three limits apply: the global pending count, the ONU's share, and a reserve. An ONU that
// already holds records stops at DHCP_PKT_PENDING_MAX minus DHCP_PKT_FIRST_RESERVE pending in
// total, while an ONU holding none may use the reserved rest. Every DHCP frame returns 1, whether
// queued or dropped.
int special_packet_rx_handler(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t) {
    Pkt p = pkt_of(desc);
    std::uint8_t dir = 0;
    std::uint16_t ip_off = 0, vlan = 0;
    const ChipReceivers& up = chip_receivers;
    // Without a check hook, bootp is 0 and every frame goes to the next callback.
    int bootp = up.qelDhcpPacketCheck
                    ? up.qelDhcpPacketCheck(p.frame, int(p.len), &dir, &ip_off, &vlan)
                    : 0;
    if (bootp == 0) return 0;
    // A DHCP frame the DHCP thread has no room for is taken and counted:
    // no later callback forwards it.
    auto not_queued = [&] {
        if (up.dhcp_rx_queue_full) up.dhcp_rx_queue_full();
        release(desc);
        return 1;
    };
    if (dhcpPktCount.load() >= DHCP_PKT_PENDING_MAX) return not_queued();

    SwitchRxMsg msg{};
    msg.type = SW_RX_DHCP;
    const std::uint32_t copy = std::min<std::uint32_t>(p.len, SWITCH_RX_FRAME_MAX);
    // 255 marks an unknown ONU. It gets no share slot and no UNI count, so only the global limits
    // apply to it.
    const std::uint8_t onu =
        up.qelGetOnuIdByLlid ? up.qelGetOnuIdByLlid(dev, desc->port, desc->llid) : 255;
    // The PON index is dev*4+port, so any dev above 0 also gives slot -1.
    const int slot = share_slot(static_cast<std::uint8_t>(dev * 4 + desc->port), onu);
    const int held = slot >= 0 ? g_dhcp_onu_pkts[std::size_t(slot)].load() : 0;
    if (held >= DHCP_PKT_ONU_SHARE) {
        if (up.dhcp_rx_share_exceeded) up.dhcp_rx_share_exceeded();
        release(desc);
        return 1;
    }
    if (held > 0 && dhcpPktCount.load() >= DHCP_PKT_PENDING_MAX - DHCP_PKT_FIRST_RESERVE) return not_queued();
    *at(msg, 4) = rx_switch_port(dev, desc->port);
    *at(msg, 5) = static_cast<std::uint8_t>(dev * 4 + desc->port);
    *at(msg, 6) = onu;
    *at(msg, 7) = static_cast<std::uint8_t>(desc->llid);
    *at(msg, 9) = onu == 255 || !up.qelOnuCfgUniCountGet ? 0
                                                         : up.qelOnuCfgUniCountGet(desc->port, onu);
    if (up.qelLlidCfgMacGet) up.qelLlidCfgMacGet(dev, desc->port, desc->llid, at(msg, 10));
    *at(msg, 16) = dir;
    // The length field is the frame length plus 4, capped at SWITCH_RX_FRAME_MAX.
    put_be32(at(msg, 18), std::min<std::uint32_t>(p.len + 4, SWITCH_RX_FRAME_MAX));
    put_be16(at(msg, 22), ip_off);
    put_be16(at(msg, 24), vlan);
    put_be32(at(msg, 26), std::uint32_t(bootp));
    std::memcpy(at(msg, 30), p.frame, copy);
    // Stores 4 when vlan is 0, else 0.
    put_be32(at(msg, 1580), vlan == 0 ? 4 : 0);

    // Both counts are raised before the put. The undo lambda lowers them again if the put fails.
    ++dhcpPktCount;
    if (slot >= 0) ++g_dhcp_onu_pkts[std::size_t(slot)];
    if (queue_record(qelDhcpRxQueueG, msg, SWITCH_RX_BODY_MAX, desc, "put ess_msg_q %s %d\n",
                     "special_packet_rx_handler", 487,
                     "special_packet_rx_handler cs_queue_put failed %d\n", [&] {
                         count_down(dhcpPktCount);
                         if (slot >= 0) dhcp_pkt_onu_release(msg.body, SWITCH_RX_BODY_MAX);
                     }))
        return 1;
    // A failed put still takes the frame: not_queued releases it and reports a full queue, so no
    // later callback sees it.
    return not_queued();
}

void dhcp_pkt_onu_release(const std::uint8_t* body, int len) {
    // Record offsets 4 (switch port), 5 (PON) and 6 (ONU id) less the type word.
    if (!body || len < 3 || body[0] < 17 || body[0] > 20) return;
    const int slot = share_slot(body[1], body[2]);
    if (slot < 0) return;
    count_down(g_dhcp_onu_pkts[std::size_t(slot)]);
}

// Clears every ONU's share. dhcpPktCount is not changed.
void dhcp_pkt_onu_reset() {
    for (auto& n : g_dhcp_onu_pkts) n = 0;
}

int onu_host_packet_rx_handler(std::uint16_t dev, PortPacketDesc* desc, std::uint32_t) {
    Pkt p = pkt_of(desc);
    cs_log_msg(1, CS_MOD_OAM, "%s recv packet dev %d length %d\n", "onu_host_packet_rx_handler",
               dev, int(p.len));
    // Only frames of ether type 0xFFFF are taken. Their descriptor goes to ess_msg_q.
    if (ether_type(p) != kEtherChip) return 0;
    return queue_desc(dev, desc, ess_msg_q, ESS_MSG_KIND_CHIP_FRAME, "onu_host_packet_rx_handler",
                      531, "onu_host_packet_rx_handler cs_queue_put failed %d\n");
}

// Dispatches on the OAM code at offset 17: 0 to version negotiation, 1 to event processing, and
// 0xFE by the 3-byte OUI at 18–20 to one of three processors. Other codes and unknown OUIs reach
// no processor. It always returns 0 and never releases the descriptor; oam_handle_thread does
// that.
int oam_proc_all_oam(PortPacketDesc* desc) {
    Pkt p = pkt_of(desc);
    if (p.len < 18) return 0;
    // The device was stored in buf[0].word by mark_for_queue.
    const std::uint16_t dev = desc->buf[0].word;
    const std::uint8_t code = p.frame[17];
    if (code != 0 && code != 1 && code != 0xFE) return 0;
    char title[32];
    std::snprintf(title, sizeof title, "llid(%d-%d-%d) recv", dev, desc->port, desc->llid);
    const ChipReceivers& up = chip_receivers;
    if (up.epon_dump_ctc_oam_packet) up.epon_dump_ctc_oam_packet(title, p.frame, p.len);
    OamProcessFn proc = nullptr;
    if (code == 0) {
        if (up.qelOnuCtcVerNegoRsp) up.qelOnuCtcVerNegoRsp(static_cast<std::uint8_t>(dev), desc);
    } else if (code == 1) {
        proc = up.qel_oam_event_process;
    } else if (p.len >= 21) {
        const std::uint8_t* oui = p.frame + 18;
        auto is = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            return oui[0] == a && oui[1] == b && oui[2] == c;
        };
        if (is(0x11, 0x11, 0x11)) proc = up.cs_ctc_oam_process;
        else if (is(0x0A, 0x7E, 0x3D)) proc = up.cs_qel_oam_process;
        else if (is(0x00, 0x0D, 0xB6)) proc = up.cs_tk_oam_process;
    }
    if (proc) proc(dev, desc->port, desc->llid, p.frame, p.len);
    return 0;
}

namespace {

constexpr std::uint32_t kOamQueueElem = 8;
constexpr std::uint32_t kOamThreadStack = 8192;
constexpr std::uint32_t kOamThreadPriority = 15;
std::uint32_t g_oam_thread_id = 0;

// The OAM handling thread's stop: a flag, a message that wakes it, and
// whether it still runs. Never destroyed: the thread may outlive a stop.
std::atomic<bool> g_oam_stop{false};
std::mutex& g_oam_mu = *new std::mutex;
std::condition_variable& g_oam_cv = *new std::condition_variable;
int g_oam_running = 0;

// The notify comes after the unlock, so a woken oam_handle_stop can take the mutex at once.
struct OamRunning {
    OamRunning() {
        std::lock_guard lk(g_oam_mu);
        ++g_oam_running;
    }
    ~OamRunning() {
        {
            std::lock_guard lk(g_oam_mu);
            --g_oam_running;
        }
        g_oam_cv.notify_all();
    }
};

// The next frame of "OnuOamMsgQ", or null once the thread stops; a failing
// queue is retried after a growing pause rather than spun on.
void* next_oam_msg() {
    CsQueueRetry retry("ess get msg");
    for (;;) {
        void* addr = nullptr;
        const int rc = cs_queue_get_addr(qel_onu_oam_msg_q, &addr, -1);
        // Checked before rc, so the wake message is never returned as a frame. An rc of 0 with a
        // null address is skipped without counting a failure.
        if (g_oam_stop.load()) return nullptr;
        if (rc == 0 && addr) return addr;
        if (rc != 0) retry.failed(rc);
    }
}

// Stops the thread (it leaves at its next wake; bounded wait). A stop hook
// of the process.
void oam_handle_stop() {
    g_oam_stop.store(true);
    std::unique_lock lk(g_oam_mu);
    if (g_oam_running == 0) return;
    // Its address serves as a non-null wake message, which next_oam_msg drops once it sees the
    // stop flag.
    static int wake;
    cs_queue_put_addr(qel_onu_oam_msg_q, &wake, 0);
    g_oam_cv.wait_for(lk, std::chrono::seconds(2), [] { return g_oam_running == 0; });
}

}  // namespace

void oam_handle_thread(void*) {
    pthread_setname_np(pthread_self(), "oam_hdl_thread");
    OamRunning running;
    for (;;) {
        auto* d = static_cast<PortPacketDesc*>(next_oam_msg());
        if (!d) return;
        // An OAM descriptor is handled and then released with its frame. A descriptor of any other
        // kind goes straight back to the pool.
        if (d->kind == ESS_MSG_KIND_OAM) {
            oam_proc_all_oam(d);
            release(d);
        } else {
            cs_sys_pool_free(d, "oam_handle_thread", __LINE__, 1);
        }
    }
}

// Clears the stop flag first so a start after oam_handle_stop runs. The queue is created before
// the thread, which blocks on the queue at once.
int oam_handle_start() {
    g_oam_stop.store(false);
    cs_queue_stop_hook_add(oam_handle_stop);
    if (cs_queue_create(&qel_onu_oam_msg_q, "OnuOamMsgQ", ONU_OAM_QUEUE_DEPTH, kOamQueueElem) !=
        0) {
        cs_printf("\r\n cs_ess_init create %s failed.", "OnuOamMsgQ");
        return -1;
    }
    if (cs_thread_create(&g_oam_thread_id, "OAM_HANDLE", oam_handle_thread, nullptr,
                         kOamThreadStack, kOamThreadPriority) != 0) {
        cs_printf("\r\n cs_ess_init create %s failed.", "oam_handle");
        return -1;
    }
    return 0;
}

void igmp_packet_dump(const std::uint8_t* frame, std::uint32_t len) {
    if (!frame) return;
    cs_printf("\n=============== Recv IGMP Packet Dump =================\n");
    // Each row holds 16 bytes, with "- " after the eighth. For offsets below 0x10000 a row needs
    // 56 characters, well within the 128-byte line.
    for (std::uint32_t row = 0; row < len; row += 16) {
        char line[128];
        int n = std::snprintf(line, sizeof line, "%04x: ", row);
        for (std::uint32_t i = row; i < std::min(len, row + 16); ++i) {
            n += std::snprintf(line + n, sizeof line - std::size_t(n), "%02x ", frame[i]);
            if (i - row == 7) n += std::snprintf(line + n, sizeof line - std::size_t(n), "- ");
        }
        cs_printf("%s\r\n", line);
    }
    cs_printf("\n============== Recv IGMP Packet Dump End ==============\n");
}

namespace {

// Builds the frame for desc and queues it for the transmit thread. On a queue failure the frame is
// freed here, because the caller still owns it. Returns 2 for a null desc, otherwise the code of
// the build or of the send.
int pkt_tx(std::uint16_t dev, PortPacketDesc* desc, std::uint8_t flag, bool log) {
    if (!desc) return 2;
    desc->flag = flag;
    std::uint8_t* frame = nullptr;
    std::uint32_t len = 0;
    int rc = cs_internal_pkt_build(dev, desc, &frame, &len);
    if (rc != 0) {
        if (log) cs_log_msg(1, CS_MOD_PKT, "%s %d", "olt_pkt_tx", 43);
        return rc;
    }
    rc = cs_pkt_ether_send(frame, len);
    if (rc != 0) {
        epon_frame_free(frame);
        if (log) cs_log_msg(1, CS_MOD_PKT, " %s %d \r\n", "olt_pkt_tx", 50);
        return rc;
    }
    return 0;
}

}  // namespace

// Flag 0, with failures logged. olt_pkt_tx_flagged sets flag 1 and logs nothing.
int olt_pkt_tx(std::uint16_t dev, PortPacketDesc* desc) { return pkt_tx(dev, desc, 0, true); }
int olt_pkt_tx_flagged(std::uint16_t dev, PortPacketDesc* desc) {
    return pkt_tx(dev, desc, 1, false);
}

int qelCtcOamVersionSet(std::uint8_t version) {
    // Any other version returns 1 and keeps the current one.
    if (version != 0x20 && version != 0x21 && version != 0x30) return 1;
    ctcOamVersion = version;
    return 0;
}

std::uint8_t qelCtcOamVersionGet() { return ctcOamVersion; }

// Returns no handler for any arguments.
CtcOamHandler cs_ctc_oam_get_handler(std::uint8_t, std::uint8_t) { return nullptr; }

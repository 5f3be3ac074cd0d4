/*
 * Carries management frames between the host and the OLT chip over one link on port 0, either a
 * raw packet socket on an interface or a UNIX datagram socket to a peer socket. cs_pkt_init opens
 * the link, creates the receive and transmit queues and starts three threads. The receive thread
 * polls the socket, filters each frame by destination MAC and class, and queues its pool block on
 * the receive queue, or on the alarm queue for alarm events. The core thread hands each received
 * block to the registered frame handler, and the transmit thread sends the blocks that
 * cs_pkt_ether_send queues and then frees them. cs_pkt_stop sets a shared stop flag, wakes all
 * three threads and waits for their running count to reach zero.
 */
#include "chip/pkt.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <pthread.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "chip/drop.h"
#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/module.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"

// A socket of -1 marks a port with no link. cs_pkt_init resets every entry's socket to -1 before
// it opens port 0.
MgmtPortEntry mport[SC_MGMT_PORTS] = {{-1, {}}};
// Stays CS_OSAL_MAX_QUEUE until cs_pkt_init passes its address to cs_queue_create.
std::uint32_t msgq_frame_rx = CS_OSAL_MAX_QUEUE;
std::uint32_t msgq_frame_tx = CS_OSAL_MAX_QUEUE;

// Port 0's own MAC on a UNIX link, so that frame_wanted accepts frames addressed to the host end.
const MacAddr cs_unix_link_mac{0x02, 0x13, 0x25, 0x00, 0x00, 0x10};

namespace {

// Interface used when neither the caller nor the chip link option names one.
constexpr const char* kDefaultIf = "eth1.4093";
// Depth of each of the two frame queues.
constexpr std::uint32_t kQueueDepth = 128;
constexpr std::uint32_t kThreadStack = 8192;
constexpr std::uint32_t kPrioCore = 9, kPrioTx = 7, kPrioRx = 8;
// The id that is_onu_alarm_event compares with the 32-bit word at frame offset 40.
constexpr std::uint32_t kOnuAlarmEvent = 8;

// Set by cs_pkt_frame_hdl_reg. When it is set, the handler takes each received block. When it is
// null, the core thread frees the block itself.
FrameHandler g_frame_hdl = nullptr;

// The threads' stop: a flag, an eventfd that wakes the receive thread's
// poll, and the count of threads still running.
std::atomic<bool> g_stop{false};
// Created by the first cs_pkt_init and kept across restarts. cs_pkt_stop writes to it so that the
// receive thread's unbounded poll returns.
int g_wake_fd = -1;
std::mutex g_running_mutex;
std::condition_variable g_running_done;
// Guarded by g_running_mutex. cs_pkt_stop waits on g_running_done until this count is 0.
int g_running = 0;

// Each thread holds one of these for its whole run. The destructor's notify lets cs_pkt_stop's
// wait end as soon as the last thread returns.
struct Running {
    Running() {
        std::lock_guard<std::mutex> lock(g_running_mutex);
        ++g_running;
    }
    ~Running() {
        std::lock_guard<std::mutex> lock(g_running_mutex);
        --g_running;
        g_running_done.notify_all();
    }
};
// Atomic because the receive thread reads it for every alarm event while its owner may set it.
// cs_pkt_init does not reset it, so a queue that was set stays across restarts.
std::atomic<std::uint32_t> g_onu_alarm_q{CS_OSAL_MAX_QUEUE};

// The link of port 0: a packet socket on an interface or a UNIX socket.
struct LinkState {
    std::string name;  // as --chip-link gives it
    // Set only by open_unix_port. It selects recvfrom with the sender check on receive, and sendto
    // to peer on transmit.
    bool unix_link = false;
    sockaddr_un peer{};  // olt-sim's socket (UNIX link)
    sockaddr_ll socket_address{};  // packet link, written by the transmit thread only
};
// Cleared by every cs_pkt_init before a link is opened.
LinkState g_link;

// Start-up threads already run: the process ends through its orderly end.
[[noreturn]] void link_fail(int status) { host_end_process(status); }

// Says which option names the link (after the failure's own line).
void link_hint(const std::string& ifname, const char* what) {
    cs_printf("OLT chip link packet:%s: %s; name the link with --chip-link "
              "(packet:IFNAME, or unix:PATH for olt-sim)\n", ifname.c_str(), what);
}

// Opens port 0 on an interface as a raw socket opened for all protocols. It binds the socket to
// the interface index, records the interface's hardware address as port 0's MAC and joins the
// all-SC multicast address. Each failure before the membership step ends the process with its own
// status. A failed multicast join is ignored.
void open_packet_port(const std::string& ifname) {
    int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        cs_printf("fd_ether: socket\n");
        link_hint(ifname, std::strerror(errno));
        link_fail(8);
    }
    mport[0].socket = fd;
    int rcvbuf = 1518;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) < 0) {
        cs_printf("setsockopt\n");
        link_fail(6);
    }
    ifreq ifr{};
    // Copying at most IFNAMSIZ-1 bytes leaves the zeroed last byte as the terminator, so a longer
    // name is cut.
    std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFINDEX, &ifr) < 0) {
        cs_printf("Interface %s: \n", ifname.c_str());
        cs_printf("fd_ether: SIOCGIFINDEX\n");
        link_hint(ifname, "no such interface");
        link_fail(9);
    }
    int ifindex = ifr.ifr_ifindex;
    if (ioctl(fd, SIOCGIFHWADDR, &ifr) < 0) {
        cs_printf("Interface %s: \n", ifname.c_str());
        cs_printf("fd_ether: SIOCGIFHWADDR\n");
        link_fail(10);
    }
    std::memcpy(mport[0].mac.data(), ifr.ifr_hwaddr.sa_data, 6);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    // The bind narrows reception to this ether type on this interface, while the socket itself was
    // opened with ETH_P_ALL.
    sll.sll_protocol = htons(0xFFFF);
    sll.sll_ifindex = ifindex;
    sll.sll_hatype = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) < 0) {
        cs_printf("Interface %s: \n", ifname.c_str());
        link_fail(11);
    }
    packet_mreq mr{};
    mr.mr_ifindex = ifindex;
    mr.mr_type = PACKET_MR_MULTICAST;
    mr.mr_alen = 6;
    std::memcpy(mr.mr_address, cs_macaddr_all_sc.data(), 6);
    (void)setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr);
    // Only a destination template for the transmit thread: family, index and a 6-byte address
    // length. The address itself is filled in for each frame.
    g_link.socket_address = {};
    g_link.socket_address.sll_family = AF_PACKET;
    g_link.socket_address.sll_ifindex = ifindex;
    g_link.socket_address.sll_halen = 6;
}

// The host's end of a UNIX link: an unnamed datagram socket that sends to
// olt-sim's socket and takes frames from that socket only.
void open_unix_port(const std::string& path) {
    sockaddr_un peer{};
    // The path must fit in sun_path with at least one byte to spare for a terminating zero. An
    // empty path or one that fills sun_path ends the process.
    if (path.empty() || path.size() >= sizeof peer.sun_path) {
        cs_printf("Interface %s: \n", path.c_str());
        link_fail(9);
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        cs_printf("fd_ether: socket\n");
        link_fail(8);
    }
    mport[0].socket = fd;
    sockaddr_un self{};
    self.sun_family = AF_UNIX;  // autobind: a unique abstract address
    // Binding with only the family's length is Linux autobind. It gives this socket an abstract
    // address the peer can reply to.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) < 0) {
        cs_printf("Interface %s: \n", path.c_str());
        link_fail(11);
    }
    timeval tv{0, 200000};  // a stalled peer never holds the transmit thread long
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    peer.sun_family = AF_UNIX;
    // The path is copied without its terminator. peer was zeroed, and the length check leaves at
    // least one zero byte after the path.
    std::memcpy(peer.sun_path, path.c_str(), path.size());
    g_link.peer = peer;
    g_link.unix_link = true;
    mport[0].mac = cs_unix_link_mac;
}

// A frame received on a UNIX link counts only when olt-sim's socket sent it.
bool from_peer(const sockaddr_un& from, socklen_t len) {
    // Accepts a sender address whose length covers the family and the peer path's n bytes, and
    // which starts with that path and either ends there or has a zero right after it. Example:
    // with peer "/run/x" (n=6), a sender at "/run/xy" fails the last test because from.sun_path[6]
    // is 'y'.
    std::size_t n = std::strlen(g_link.peer.sun_path);
    return len >= socklen_t(offsetof(sockaddr_un, sun_path) + n) &&
           std::memcmp(from.sun_path, g_link.peer.sun_path, n) == 0 &&
           (len == socklen_t(offsetof(sockaddr_un, sun_path) + n) || from.sun_path[n] == 0);
}

// Keeps a frame whose first 6 bytes, the destination MAC, match the port's own address or the
// all-SC multicast address. The caller has already checked that at least 6 bytes arrived.
bool frame_wanted(const std::uint8_t* f, std::size_t port) {
    return std::memcmp(f, mport[port].mac.data(), 6) == 0 ||
           std::memcmp(f, cs_macaddr_all_sc.data(), 6) == 0;
}

// A frame from the link needs its header; the classes the host queues to
// itself (the hello tick) never come from the link.
bool link_frame_accepted(const std::uint8_t* f, std::uint32_t len) {
    ByteReader r({f, len});
    r.skip(MGMT_CLASS_OFF);
    // ByteReader sets underflow instead of reading past len, so a frame too short to hold the
    // 2-byte class is dropped as FrameShort, with its length recorded.
    const std::uint16_t cls = r.u16();
    if (r.underflow) {
        chip_drop(ChipDrop::FrameShort, len);
        return false;
    }
    if (cls == SC_CLASS_HELLO_TICK) {
        chip_drop(ChipDrop::FrameInternalClass, cls);
        return false;
    }
    return true;
}

bool is_onu_alarm_event(const std::uint8_t* f, std::uint32_t len) {
    // The 44-byte minimum covers the furthest read, the 4 bytes at offset 40. The class must be
    // ESS, the word at 28 must be ESS_MSG_EVENT and the word at 40 must be kOnuAlarmEvent.
    return len >= 44 && get_be16(f + MGMT_CLASS_OFF) == SC_CLASS_ESS &&
           get_be32(f + 28) == ESS_MSG_EVENT && get_be32(f + 40) == kOnuAlarmEvent;
}

// Reads one frame from the port's socket into a new pool block. The receive is non-blocking, so a
// wake with no data returns at once. The block is freed on every path except a successful queue
// put, after which it belongs to the queue's reader.
void rx_one(std::size_t port) {
    auto* blk = static_cast<FrameBlock*>(
        cs_sys_pool_malloc(CS_MOD_SC, FRAME_BLOCK_SIZE, __func__, __LINE__, 1));
    if (!blk) {
        cs_printf("rx pkt no mem on port 0x%x\n", unsigned(port));
        cs_thread_delay(10);  // the frame stays in the socket for a later pass
        return;
    }
    ssize_t n;
    if (g_link.unix_link) {
        sockaddr_un from{};
        socklen_t flen = sizeof from;
        n = ::recvfrom(mport[port].socket, blk->frame, MGMT_FRAME_MAX, MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&from), &flen);
        // A datagram from any other sender is handled like a failed receive and dropped.
        if (n >= 0 && !from_peer(from, flen)) n = -1;
    } else {
        n = ::recv(mport[port].socket, blk->frame, MGMT_FRAME_MAX, MSG_DONTWAIT);
    }
    // n < 6 covers receive errors (-1) and frames too short to hold the destination MAC that
    // frame_wanted reads.
    if (n < 6 || !frame_wanted(blk->frame, port)) {
        cs_sys_pool_free(blk, __func__, __LINE__, 1);
        return;
    }
    if (!link_frame_accepted(blk->frame, std::uint32_t(n))) {
        cs_sys_pool_free(blk, __func__, __LINE__, 1);
        return;
    }
    blk->length = std::uint32_t(n);
    blk->mgmt_port = std::uint16_t(port);
    std::uint32_t q = is_onu_alarm_event(blk->frame, blk->length) ? g_onu_alarm_q.load()
                                                                   : msgq_frame_rx;
    // After a successful put the block is no longer this thread's. A failed put is counted as
    // RxQueueFull, and the block is freed here.
    std::int32_t rc = cs_queue_put_addr(q, blk, 0);
    if (rc != 0) {
        chip_drop(ChipDrop::RxQueueFull, unsigned(rc));
        cs_sys_pool_free(blk, __func__, __LINE__, 1);
    }
}

// Builds its poll set once at start: every port socket plus the wake eventfd. poll skips entries
// whose fd is negative.
void pkt_rx_thread(void*) {
    pthread_setname_np(pthread_self(), "pkt_rx_thread");
    Running running;
    pollfd fds[SC_MGMT_PORTS + 1];
    for (std::size_t i = 0; i < SC_MGMT_PORTS; ++i) fds[i] = {mport[i].socket, POLLIN, 0};
    fds[SC_MGMT_PORTS] = {g_wake_fd, POLLIN, 0};
    while (!g_stop.load()) {
        // Blocks until a frame arrives or the stop wakes it: an idle link
        // costs no wake-ups.
        int r = ::poll(fds, SC_MGMT_PORTS + 1, -1);
        // The eventfd is never read here. After a stop it stays readable, so the flag check makes
        // the loop leave instead of spinning. cs_pkt_init drains the eventfd before the next
        // start.
        if (r <= 0 || g_stop.load()) continue;
        for (std::size_t i = 0; i < SC_MGMT_PORTS; ++i)
            if (fds[i].fd >= 0 && (fds[i].revents & POLLIN)) rx_one(i);
    }
}

// Blocks on the receive queue and passes each frame to the registered handler. A message whose
// address is null or whose length is not CS_QUEUE_ADDR_BODY is reported and skipped.
void sc_core_thread(void*) {
    pthread_setname_np(pthread_self(), "sc_core_thread");
    Running running;
    CsQueueRetry retry("core get msg");
    for (;;) {
        CsQueueMsg msg{};
        std::uint32_t len = 0;
        std::int32_t rc = cs_queue_get(msgq_frame_rx, &msg, CS_QUEUE_ADDR_BODY, &len, -1);
        // Checked before rc, so the wake message cs_pkt_stop puts (type 1, not a block) is never
        // treated as a frame.
        if (g_stop.load()) return;
        if (rc != 0) {
            // CsQueueRetry handles repeated get failures, and ok() clears it after a good get.
            retry.failed(rc);
            continue;
        }
        retry.ok();
        auto* blk = reinterpret_cast<FrameBlock*>(msg.type);
        if (!blk || len != CS_QUEUE_ADDR_BODY) {
            cs_printf("core got invalid msg, real_sz 0x%x\n", unsigned(len));
            continue;
        }
        if (g_frame_hdl)
            g_frame_hdl(blk->frame);
        else
            cs_sys_pool_free(blk, __func__, __LINE__, 1);
    }
}

// A link with nothing behind it fails every send. Its first failure names
// the link and what it waits for; after that "sendto error" goes at most once
// a minute, with the count of failures it stands for. A send that goes
// through starts afresh. Touched by the transmit thread only.
struct SendFailures {
    // True from the first failed send until a send succeeds.
    bool failing = false;
    // When the last failure line was printed.
    std::chrono::steady_clock::time_point printed{};
    // Failures since that line that are not yet reported.
    unsigned held = 0;
};
SendFailures g_send_failures;
constexpr auto kSendErrorEvery = std::chrono::seconds(60);

// Example: the link starts failing at t=0. The first call prints both lines and sets printed=0 and
// held=0. Calls at 10 s and 30 s raise held to 2 and print nothing. A call at 61 s raises held to
// 3, prints "3 since the last line", sets printed to 61 s and clears held.
void send_failed(int err) {
    SendFailures& f = g_send_failures;
    const auto now = std::chrono::steady_clock::now();
    if (!f.failing) {
        // The first failure is not counted in held, so the next summary counts only the failures
        // after it.
        f = {true, now, 0};
        cs_printf("sendto error\n");
        if (g_link.unix_link)
            cs_printf("OLT chip link %s: nothing at %s (%s); waiting for the chip there "
                      "(olt-sim --link %s, or name another with --chip-link)\n",
                      g_link.name.c_str(), g_link.peer.sun_path, std::strerror(err),
                      g_link.name.c_str());
        else
            cs_printf("OLT chip link %s: send failed (%s); waiting for the chip (--chip-link names "
                      "another)\n",
                      g_link.name.c_str(), std::strerror(err));
        return;
    }
    ++f.held;
    if (now - f.printed < kSendErrorEvery) return;
    cs_printf("sendto error (%u since the last line)\n", f.held);
    f.printed = now;
    f.held = 0;
}

// Sends each queued block on its port's socket and frees the block whether or not the send worked.
// A mgmt_port out of range falls back to port 0, and the length is capped at MGMT_FRAME_MAX.
void pkt_tx_thread(void*) {
    pthread_setname_np(pthread_self(), "pkt_tx_thread");
    Running running;
    CsQueueRetry retry("pkt tx get msg");
    for (;;) {
        CsQueueMsg msg{};
        std::uint32_t len = 0;
        std::int32_t rc = cs_queue_get(msgq_frame_tx, &msg, CS_QUEUE_ADDR_BODY, &len, -1);
        // The same stop check as in the core thread, so the wake message is never sent.
        if (g_stop.load()) return;
        if (rc != 0) {
            retry.failed(rc);
            continue;
        }
        retry.ok();
        auto* blk = reinterpret_cast<FrameBlock*>(msg.type);
        if (!blk || len != CS_QUEUE_ADDR_BODY) continue;
        std::size_t port = blk->mgmt_port < SC_MGMT_PORTS ? blk->mgmt_port : 0;
        std::uint32_t n = std::min<std::uint32_t>(blk->length, MGMT_FRAME_MAX);
        ssize_t sent;
        if (g_link.unix_link) {
            sent = ::sendto(mport[port].socket, blk->frame, n, 0,
                            reinterpret_cast<const sockaddr*>(&g_link.peer), sizeof g_link.peer);
        } else {
            // The destination MAC is taken from the frame's first 6 bytes. The last two bytes of
            // the 8-byte sll_addr are zeroed.
            std::memcpy(g_link.socket_address.sll_addr, blk->frame, 6);
            g_link.socket_address.sll_addr[6] = g_link.socket_address.sll_addr[7] = 0;
            sent = ::sendto(mport[port].socket, blk->frame, n, 0,
                            reinterpret_cast<const sockaddr*>(&g_link.socket_address),
                            sizeof g_link.socket_address);
        }
        // A successful send ends the failing streak, so the next failure prints the full lines
        // again.
        if (sent < 0) send_failed(errno);
        else g_send_failures.failing = false;
        cs_sys_pool_free(blk, __func__, __LINE__, 1);
    }
}

}  // namespace

void cs_pkt_frame_hdl_reg(FrameHandler handler) { g_frame_hdl = handler; }

void cs_pkt_onu_alarm_queue_set(std::uint32_t queue) { g_onu_alarm_q = queue; }

// The flag is set before the wakes, so each woken thread sees it when its wait returns. The wait
// ends when the count reaches 0 or after 2 seconds, whichever comes first. A thread still running
// after that is left running.
void cs_pkt_stop() {
    g_stop.store(true);
    std::unique_lock<std::mutex> lock(g_running_mutex);
    if (g_running == 0) return;
    const std::uint64_t one = 1;
    // Makes the receive thread's poll return. The written value is never read back.
    if (g_wake_fd >= 0) (void)!::write(g_wake_fd, &one, sizeof one);
    // A message of no frame wakes each queue's thread.
    CsQueueMsg wake{};
    // A non-null value, so it passes as an address message. Both queue threads check the stop flag
    // before they look at it.
    wake.type = 1;
    cs_queue_put(msgq_frame_rx, &wake, CS_QUEUE_ADDR_BODY, 0);
    cs_queue_put(msgq_frame_tx, &wake, CS_QUEUE_ADDR_BODY, 0);
    g_running_done.wait_for(lock, std::chrono::seconds(2), [] { return g_running == 0; });
}

// Can run again after cs_pkt_stop: it clears the flag, drains the eventfd, closes the old sockets
// and resets the link and failure state before it opens the new link. The second argument is
// unused.
std::int32_t cs_pkt_init(const char* ifname, std::uint32_t) {
    g_stop.store(false);
    if (g_wake_fd < 0) g_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::uint64_t pending;
    // Drains a wake left by an earlier stop. The eventfd is non-blocking, so the loop ends once
    // the read finds it empty.
    while (::read(g_wake_fd, &pending, sizeof pending) > 0) {
    }
    // A link of an earlier start (its threads stopped) goes.
    for (auto& p : mport) {
        if (p.socket >= 0) ::close(p.socket);
        p.socket = -1;
    }
    g_link = LinkState{};
    g_send_failures = SendFailures{};
    cs_queue_stop_hook_add(cs_pkt_stop);
    std::string link;
    // Example: a caller name of "eth2" gives "packet:eth2". No name, with an empty or bare
    // "packet:" option, gives "packet:eth1.4093". An option of "unix:/run/x" opens a UNIX link at
    // "/run/x".
    if (ifname && *ifname) {
        link = std::string("packet:") + ifname;
    } else {
        link = platform_options().chip_link;
        if (link.empty() || link == "packet:") link = std::string("packet:") + kDefaultIf;
    }
    g_link.name = link;
    if (link.rfind("unix:", 0) == 0) {
        open_unix_port(link.substr(5));
    } else {
        // A name with neither prefix is taken as an interface name, cut to IFNAMSIZ-1 characters.
        std::string name = link.rfind("packet:", 0) == 0 ? link.substr(7) : link;
        open_packet_port(name.substr(0, IFNAMSIZ - 1));
    }
    // A link failure has already ended the process by this point. A queue or thread failure
    // returns its code and leaves in place whatever was already created.
    std::int32_t rc = cs_queue_create(&msgq_frame_rx, "SC_Q_RX", kQueueDepth, CS_QUEUE_ADDR_BODY);
    if (rc != 0) {
        cs_printf("Rx q create failed, 0x%x\n", unsigned(rc));
        return rc;
    }
    rc = cs_queue_create(&msgq_frame_tx, "SC_Q_TX", kQueueDepth, CS_QUEUE_ADDR_BODY);
    if (rc != 0) {
        cs_printf("Tx q create failed, 0x%x\n", unsigned(rc));
        return rc;
    }
    std::uint32_t tid;
    // The core and transmit threads start before the receive thread, so no frame is read before
    // both consumers run.
    rc = cs_thread_create(&tid, "SC_CORE", sc_core_thread, nullptr, kThreadStack, kPrioCore);
    if (rc != 0) {
        cs_printf("SC core thread create failed, 0x%x\n", unsigned(rc));
        return rc;
    }
    rc = cs_thread_create(&tid, "SC_PKT_TX", pkt_tx_thread, nullptr, kThreadStack, kPrioTx);
    if (rc != 0) {
        cs_printf("SC packet TX thread create failed, 0x%x\n", unsigned(rc));
        return rc;
    }
    rc = cs_thread_create(&tid, "SC_PKT_RX", pkt_rx_thread, nullptr, kThreadStack, kPrioRx);
    if (rc != 0) {
        cs_printf("SC packet RX thread create failed, 0x%x\n", unsigned(rc));
        return rc;
    }
    return 0;
}

std::int32_t cs_pkt_ether_send(std::uint8_t* frame, std::uint32_t length) {
    // frame must point into a FrameBlock from the pool. The block's mgmt_port is left as it is and
    // chooses the sending socket.
    FrameBlock* blk = frame_block_of(frame);
    blk->length = length;
    std::int32_t rc = cs_queue_put_addr(msgq_frame_tx, blk, 0);
    if (rc != 0) cs_printf("pkt send put to queue failed, 0x%x\n", unsigned(rc));
    return rc;
}

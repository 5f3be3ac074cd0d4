/*
 * Connects the simulated switch to other processes and to the host kernel. Each wire port, and
 * optionally the kernel side, is a Unix datagram socket bound at dir/pN (or dir/kernel) that sends
 * to the same path plus ".peer". One wire thread polls all of them and feeds each frame to
 * soc_sim_ingress or soc_sim_cpu_ingress. The frames that switching emits are collected in a
 * thread-local batch and sent per endpoint with sendmmsg; when a peer is full, they wait in that
 * endpoint's outbox, which a detached sender thread drains. A stream socket at dir/ctl takes one
 * text command per line (links, cables, counters, clock, faults, dumps), and dir/ctl.init runs the
 * same commands at start before any thread exists. Separately, soc_kernel_start bridges TAP
 * devices eth1 and eth1.N (created through the vconfig hook) to the model's CPU side on its own
 * thread, which soc_kernel_stop joins before closing descriptors.
 */
#include "platform/switchsdk/wire.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"

namespace {

// Size of one receive slot and of one TAP read; the wire thread's buffer holds 64 such slots, 64 *
// 16384 = 1048576 bytes.
constexpr std::size_t kFrameMax = 16384;
// Frames a port holds for a peer that is slow to take them; more are lost,
// as on a switch whose egress queue is full.
constexpr std::size_t kOutboxMax = 4096;

// What a port has sent and its peer has not taken yet.
struct Outbox {
    // Guards frames and sending; send_frames on the switching thread and peer_sender both take it.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::vector<std::uint8_t>> frames;
    bool sending = false;   // the sender holds a frame it has not sent yet
};

// One socket and its peer address. fd -1 means the endpoint was never opened, and send_frames then
// drops its frames. out is shared with the endpoint's sender thread, which holds its own
// reference.
struct Endpoint {
    int fd = -1;
    sockaddr_un peer{};
    socklen_t peer_len = 0;
    std::shared_ptr<Outbox> out;
};

// Process-wide state. port is filled in soc_wire_start before the port sink is set and the threads
// start; nothing in this file changes it afterwards.
struct Wire {
    std::string dir;
    std::map<int, Endpoint> port;   // by switch port
    Endpoint kernel;
};
// Allocated and never freed, so that detached threads and sinks can still reach it during static
// destruction at exit.
Wire& wire() {
    static Wire& w = *new Wire;
    return w;
}

// Builds a pathname address whose length counts the terminating NUL. Returns false when the path
// and its NUL do not fit in sun_path; on Linux that is 108 bytes, so a 107-character path fits and
// a 108-character one does not.
bool unix_addr(const std::string& path, sockaddr_un& a, socklen_t& len) {
    if (path.size() >= sizeof a.sun_path) return false;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Drains one outbox in order. sending stays true while it holds a popped frame outside the lock,
// which keeps send_frames from sending newer frames ahead of it. The socket is blocking, so sendto
// waits for room at the peer.
void peer_sender(int fd, sockaddr_un peer, socklen_t peer_len, std::shared_ptr<Outbox> out) {
    prctl(PR_SET_NAME, "bcmWIREtx");
    for (;;) {
        std::vector<std::uint8_t> f;
        {
            std::unique_lock g(out->mu);
            // Cleared before waiting, so send_frames may send directly again once this frame has
            // gone and the outbox is empty.
            out->sending = false;
            out->cv.wait(g, [&] { return !out->frames.empty(); });
            f = std::move(out->frames.front());
            out->frames.pop_front();
            out->sending = true;
        }
        // Retries only on EINTR. Any other error, such as no socket bound at the peer path, loses
        // the frame.
        while (::sendto(fd, f.data(), f.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), peer_len) < 0 &&
               errno == EINTR) {
        }
    }
}

// A datagram socket bound at path, sending to path + ".peer".
bool open_endpoint(const std::string& path, Endpoint& e, std::string& err) {
    sockaddr_un a;
    socklen_t len;
    // Both the peer path (with ".peer" added) and the own path must fit.
    if (!unix_addr(path + ".peer", e.peer, e.peer_len) || !unix_addr(path, a, len)) {
        err = "path too long: " + path;
        return false;
    }
    ::unlink(path.c_str());
    // The unlink before this lets bind succeed where a socket file is left from an earlier run;
    // bind fails on an existing path.
    e.fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (e.fd < 0 || ::bind(e.fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    // Asks for 1 MiB buffers in each direction. Failures are ignored and the kernel may cap the
    // size.
    int size = 1 << 20;
    ::setsockopt(e.fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(e.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Each endpoint gets its own outbox and detached sender thread; the thread keeps its own
    // shared_ptr copy.
    e.out = std::make_shared<Outbox>();
    std::thread(peer_sender, e.fd, e.peer, e.peer_len, e.out).detach();
    return true;
}

// A peer that is not there loses the frame, as a cable without a partner.
// Frames go out at once while the peer has room and nothing waits before
// them. One whose queue is full (it holds few datagrams) is waited for by the
// port's sender: the frames stay in the port's outbox, in order, so that
// neither the switch nor a peer sending to it waits on the other.
void send_frames(const Endpoint& e, mmsghdr* msgs, std::size_t n) {
    // An unopened endpoint, such as the kernel side when no kernel socket was requested, drops
    // everything.
    if (e.fd < 0 || !e.out) return;
    Outbox& out = *e.out;
    std::lock_guard g(out.mu);
    std::size_t i = 0;
    // Sends directly only while nothing is queued or held by the sender; otherwise new frames
    // would overtake older ones. Example: n = 10, sendmmsg takes 6 and then fails with EAGAIN, so
    // i = 6 and the last 4 go to the outbox.
    while (i < n && out.frames.empty() && !out.sending) {
        const int k = ::sendmmsg(e.fd, msgs + i, unsigned(n - i), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k > 0) i += std::size_t(k);
        else if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        else if (errno != EINTR) ++i;   // no peer: lost
    }
    if (i == n) return;
    // Frames beyond kOutboxMax queued frames are dropped without notice.
    for (; i < n && out.frames.size() < kOutboxMax; ++i) {
        const iovec& v = msgs[i].msg_hdr.msg_iov[0];
        const auto* f = static_cast<const std::uint8_t*>(v.iov_base);
        out.frames.emplace_back(f, f + v.iov_len);
    }
    out.cv.notify_one();
}

// The message points into e.peer and into v, so both must outlive the send.
mmsghdr message_to(const Endpoint& e, iovec* v) {
    mmsghdr m{};
    m.msg_hdr.msg_name = const_cast<sockaddr_un*>(&e.peer);
    m.msg_hdr.msg_namelen = e.peer_len;
    m.msg_hdr.msg_iov = v;
    m.msg_hdr.msg_iovlen = 1;
    return m;
}

// What the switching of the frames the wire thread took in one go sends: each
// port's frames leave together when all are switched, in one call.
struct Batch {
    // Stores offsets into bytes rather than pointers, because bytes may reallocate as later frames
    // are appended.
    struct Item {
        const Endpoint* e;
        std::size_t off, len;
    };
    std::vector<Item> items;
    std::vector<std::uint8_t> bytes;
    std::vector<iovec> iov;
    std::vector<mmsghdr> msgs;

    // Groups items by endpoint in order of first appearance and keeps each endpoint's frames in
    // their emitted order. Example: items for A, B, A send A's frames 0 and 2 in one call, then
    // B's frame 1. The scan is quadratic in the number of items.
    void flush() {
        std::vector<bool> done(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (done[i]) continue;
            const Endpoint& e = *items[i].e;
            iov.clear();
            for (std::size_t j = i; j < items.size(); ++j) {
                if (items[j].e != &e) continue;
                done[j] = true;
                iov.push_back({bytes.data() + items[j].off, items[j].len});
            }
            msgs.clear();
            // msgs is built only after iov is complete, because message_to keeps &v and any later
            // push_back could move iov's elements.
            for (iovec& v : iov) msgs.push_back(message_to(e, &v));
            send_frames(e, msgs.data(), msgs.size());
        }
        // clear keeps the capacity for the next batch.
        items.clear();
        bytes.clear();
    }
};
// Set on the wire thread while it switches a batch.
thread_local Batch* t_batch = nullptr;

// On the wire thread during a batch, the frame is copied into the batch, since the caller's buffer
// may be reused; on any other thread it is sent at once.
void send_to_peer(const Endpoint& e, const std::uint8_t* f, std::size_t n) {
    if (Batch* b = t_batch) {
        b->items.push_back({&e, b->bytes.size(), n});
        b->bytes.insert(b->bytes.end(), f, f + n);
        return;
    }
    iovec v{const_cast<std::uint8_t*>(f), n};
    mmsghdr m = message_to(e, &v);
    send_frames(e, &m, 1);
}

// A port without an endpoint drops the frame.
void port_sink(int port, const std::uint8_t* f, std::size_t n) {
    auto& w = wire();
    auto it = w.port.find(port);
    if (it != w.port.end()) send_to_peer(it->second, f, n);
}

void kernel_socket_sink(const std::uint8_t* f, std::size_t n) { send_to_peer(wire().kernel, f, n); }

// The set of descriptors is fixed when the thread starts; any poll error other than EINTR ends the
// thread.
void wire_loop() {
    prctl(PR_SET_NAME, "bcmWIRE");
    auto& w = wire();
    std::vector<pollfd> fds;
    std::vector<int> who;   // switch port, or -1 for the kernel socket
    for (auto& [p, e] : w.port) {
        fds.push_back({e.fd, POLLIN, 0});
        who.push_back(p);
    }
    if (w.kernel.fd >= 0) {
        fds.push_back({w.kernel.fd, POLLIN, 0});
        who.push_back(-1);
    }
    // A handful per port and wake-up keeps the ports fair.
    constexpr std::size_t kTake = 64;
    // One buffer serves every descriptor; its frames are fully switched and flushed before the
    // next recvmmsg overwrites it.
    std::vector<std::uint8_t> buf(kTake * kFrameMax);
    std::vector<iovec> iov(kTake);
    std::vector<mmsghdr> in(kTake);
    Batch batch;
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            // Headers are reset on each pass because recvmmsg writes msg_len and the flags into
            // them.
            for (std::size_t k = 0; k < kTake; ++k) {
                iov[k] = {buf.data() + k * kFrameMax, kFrameMax};
                in[k] = {};
                in[k].msg_hdr.msg_iov = &iov[k];
                in[k].msg_hdr.msg_iovlen = 1;
            }
            // Non-blocking, and at most 64 datagrams per descriptor per wake, so one busy port
            // cannot starve the others.
            const int n = ::recvmmsg(fds[i].fd, in.data(), unsigned(kTake), MSG_DONTWAIT, nullptr);
            if (n <= 0) continue;
            // The batch is active only while this descriptor's datagrams are switched; everything
            // they cause leaves in the flush that follows.
            t_batch = &batch;
            for (int k = 0; k < n; ++k) {
                const std::uint8_t* f = buf.data() + std::size_t(k) * kFrameMax;
                if (who[i] < 0) soc_sim_cpu_ingress(f, in[k].msg_len);
                else soc_sim_ingress(who[i], f, in[k].msg_len);
            }
            t_batch = nullptr;
            batch.flush();
        }
    }
}

// Reads bytes, keeps any partial line for later, and answers each complete line with one reply
// plus a newline. The connection closes on end of input, on a read error or on a failed write.
void ctl_session(int fd) {
    std::string in;
    char b[4096];
    for (;;) {
        ssize_t n = ::read(fd, b, sizeof b);
        if (n <= 0) break;
        in.append(b, std::size_t(n));
        std::size_t nl;
        while ((nl = in.find('\n')) != std::string::npos) {
            std::string line = in.substr(0, nl);
            in.erase(0, nl + 1);
            std::string answer = soc_ctl_command(line) + "\n";
            for (std::size_t off = 0; off < answer.size();) {
                ssize_t k = ::write(fd, answer.data() + off, answer.size() - off);
                if (k <= 0) { ::close(fd); return; }
                off += std::size_t(k);
            }
        }
    }
    ::close(fd);
}

// Each connection gets its own detached thread, so commands from different clients can run
// concurrently. Accept errors other than EINTR and ECONNABORTED end the loop.
void ctl_loop(int listen_fd) {
    prctl(PR_SET_NAME, "bcmCTL");
    for (;;) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        std::thread(ctl_session, fd).detach();
    }
}

// Base 0, so "0x10" gives 16 and "010" gives 8. Empty text, trailing characters and out-of-range
// values are rejected.
bool to_int(const std::string& s, long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s.c_str(), &end, 0);
    return !*end && errno == 0;
}

// ---- The kernel side on TAP devices ----

struct Tap {
    // mu guards eth1, vlan and stopping. The wake pipe interrupts tap_loop's poll so that it
    // rebuilds its descriptor set or exits.
    std::mutex mu;
    int eth1 = -1;
    std::map<int, int> vlan;   // VLAN id -> fd of eth1.N
    int wake[2] = {-1, -1};
    bool stopping = false;
    std::thread loop;
};
Tap& tap() {
    static Tap& t = *new Tap;
    return t;
}

// IFF_NO_PI makes reads and writes carry bare Ethernet frames without a packet-information header.
// Returns -1 when open or TUNSETIFF fails.
int tap_open(const std::string& name) {
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq ifr{};
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
    if (::ioctl(fd, TUNSETIFF, &ifr) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A VLAN interface starts with the MAC of eth1, as the kernel's VLAN devices
// take their parent's.
void tap_mac_from_eth1(const std::string& name) {
    // A plain socket used only as a handle for the interface ioctls.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "eth1");
    // ifr_hwaddr keeps eth1's address from the get; only the name changes before the same request
    // is used to set it.
    if (::ioctl(s, SIOCGIFHWADDR, &ifr) == 0) {
        std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
        ::ioctl(s, SIOCSIFHWADDR, &ifr);
    }
    ::close(s);
}

// Frames for the kernel: VLAN N to eth1.N untagged when it exists, else to eth1.
void tap_sink(const std::uint8_t* f, std::size_t n) {
    auto& t = tap();
    std::lock_guard g(t.mu);
    // 18 bytes is the minimum for two MACs, a tag and a type. The VID is the low 12 bits of the
    // tag control field, so 0x2064 gives 100 and the frame goes to eth1.100.
    if (n >= 18 && get_be16(f + 12) == 0x8100) {
        auto it = t.vlan.find(get_be16(f + 14) & 0x0FFF);
        if (it != t.vlan.end()) {
            // Drops bytes 12 to 15, the tag, and keeps the rest.
            std::vector<std::uint8_t> u(f, f + 12);
            u.insert(u.end(), f + 16, f + n);
            [[maybe_unused]] ssize_t k = ::write(it->second, u.data(), u.size());
            return;
        }
    }
    // Untagged frames, and tagged frames whose VLAN has no interface, go to eth1 unchanged.
    if (t.eth1 >= 0) [[maybe_unused]] ssize_t k = ::write(t.eth1, f, n);
}

// Rebuilds the poll set under the lock each round, so VLAN changes take effect after a wake. Reads
// at most one frame per ready descriptor per round.
void tap_loop() {
    prctl(PR_SET_NAME, "bcmKNET");
    auto& t = tap();
    std::vector<std::uint8_t> buf(kFrameMax);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<int> vids;
        {
            std::lock_guard g(t.mu);
            if (t.stopping) return;
            fds.push_back({t.wake[0], POLLIN, 0});
            vids.push_back(-1);
            if (t.eth1 >= 0) {
                fds.push_back({t.eth1, POLLIN, 0});
                vids.push_back(0);
            }
            for (auto& [v, fd] : t.vlan) {
                fds.push_back({fd, POLLIN, 0});
                vids.push_back(v);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
            // The wake pipe's byte is read and discarded.
            if (n <= 0 || vids[i] < 0) continue;
            // Frames from eth1, and frames too short for two MACs and a type, enter unchanged.
            if (vids[i] == 0 || n < 14) {
                soc_sim_cpu_ingress(buf.data(), std::size_t(n));
                continue;
            }
            // Inserts a tag after the source MAC whose control field is the VID with priority 0; a
            // frame from eth1.100 gets 81 00 00 64.
            std::vector<std::uint8_t> tagged(buf.begin(), buf.begin() + 12);
            std::uint8_t tag[4];
            put_be16(tag, 0x8100);
            put_be16(tag + 2, std::uint16_t(vids[i]));
            tagged.insert(tagged.end(), tag, tag + 4);
            tagged.insert(tagged.end(), buf.begin() + 12, buf.begin() + n);
            soc_sim_cpu_ingress(tagged.data(), tagged.size());
        }
    }
}

void tap_wake() {
    char c = 1;
    [[maybe_unused]] ssize_t k = ::write(tap().wake[1], &c, 1);
}

// vconfig add eth1 N | vconfig rem eth1.N; further words ("2>/dev/null") are
// ignored. Under --sim nothing more than the record happens.
int vconfig(const std::vector<std::string>& argv, std::string* output) {
    // Puts the message, with a newline, into output when output is given, and returns 1.
    auto fail = [&](const std::string& m) {
        if (output) *output = m + "\n";
        return 1;
    };
    if (argv.size() < 3) return fail("usage: vconfig add IF VID | vconfig rem IF.VID");
    long vid = 0;
    if (argv[1] == "add") {
        if (argv.size() < 4 || argv[2] != "eth1" || !to_int(argv[3], vid) || vid < 1 || vid > 4094)
            return fail("vconfig: bad VLAN");
    } else if (argv[1] == "rem") {
        // For rem, only the number after "eth1." is parsed; whether it exists is checked later.
        if (argv[2].rfind("eth1.", 0) != 0 || !to_int(argv[2].substr(5), vid)) return fail("vconfig: bad interface");
    } else {
        return fail("vconfig: unknown command " + argv[1]);
    }
    // Under --sim the command is only validated.
    if (platform_options().sim) return 0;
    auto& t = tap();
    std::lock_guard g(t.mu);
    if (t.eth1 < 0) return fail("vconfig: eth1 does not exist");
    if (argv[1] == "add") {
        if (t.vlan.count(int(vid))) return fail("vconfig: eth1." + std::to_string(vid) + " exists");
        std::string name = "eth1." + std::to_string(vid);
        int fd = tap_open(name);
        if (fd < 0) return fail("vconfig: " + std::string(std::strerror(errno)));
        // The MAC is copied before the interface is recorded; copy failures are ignored.
        tap_mac_from_eth1(name);
        t.vlan[int(vid)] = fd;
    } else {
        auto it = t.vlan.find(int(vid));
        if (it == t.vlan.end()) return fail("vconfig: no eth1." + std::to_string(vid));
        ::close(it->second);
        t.vlan.erase(it);
    }
    // Wakes tap_loop so it starts or stops polling the changed descriptor.
    tap_wake();
    return 0;
}

}  // namespace

// Splits the line on whitespace. The reply is "ok", "ok" with a value, "error: " with a message,
// or for dump the dump text followed by "ok". port_arg accepts ports 1 to SOC_SIM_PORTS - 1.
std::string soc_ctl_command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    auto error = [](const std::string& m) { return "error: " + m; };
    if (w.empty()) return error("empty line");
    const std::string& cmd = w[0];
    long a = 0, b = 0, c = 0;
    auto port_arg = [&](std::size_t i, long& p) {
        return i < w.size() && to_int(w[i], p) && p >= 1 && p < SOC_SIM_PORTS;
    };
    if (cmd == "link") {
        if (!port_arg(1, a) || w.size() < 3 || (w[2] != "up" && w[2] != "down"))
            return error("usage: link N up|down [SPEED [full|half]]");
        long speed = 1000;
        // Speed must be 10, 100 or 1000; the defaults are 1000 and full duplex.
        if (w.size() > 3 && (!to_int(w[3], speed) || (speed != 10 && speed != 100 && speed != 1000)))
            return error("bad speed " + w[3]);
        if (w.size() > 4 && w[4] != "full" && w[4] != "half") return error("bad duplex " + w[4]);
        int duplex = w.size() > 4 && w[4] == "half" ? BCM_PORT_DUPLEX_HALF : BCM_PORT_DUPLEX_FULL;
        soc_sim_link_set(int(a), w[2] == "up", int(speed), duplex);
        return "ok";
    }
    if (cmd == "counter") {
        unsigned long long v = 0;
        char* end = nullptr;
        if (w.size() != 4 || !to_int(w[1], a) || !to_int(w[2], b)) return error("usage: counter N ID VALUE");
        v = std::strtoull(w[3].c_str(), &end, 0);
        if (*end) return error("bad value " + w[3]);
        if (int rv = soc_sim_counter_set(int(a), int(b), v); rv < 0) return error(soc_errmsg(rv));
        return "ok";
    }
    if (cmd == "reflect") {
        if (!port_arg(1, a) || w.size() != 3 || (w[2] != "on" && w[2] != "off")) return error("usage: reflect N on|off");
        soc_sim_reflect(int(a), w[2] == "on");
        return "ok";
    }
    if (cmd == "patch") {
        // patch A B needs two distinct valid ports; "patch A off" removes A's cable.
        if (!port_arg(1, a) || w.size() != 3 || (w[2] != "off" && !port_arg(2, b)) || (w[2] != "off" && a == b))
            return error("usage: patch A B | patch A off");
        soc_sim_patch(int(a), w[2] == "off" ? -1 : int(b));
        return "ok";
    }
    if (cmd == "clock") {
        if (w.size() != 2) return error("usage: clock freeze|run|+S");
        if (w[1] == "freeze") soc_sim_clock_freeze();
        else if (w[1] == "run") soc_sim_clock_run();
        else if (w[1][0] == '+') {
            char* end = nullptr;
            double s = std::strtod(w[1].c_str() + 1, &end);
            // !(s >= 0) rejects negative values and NaN, and the size check rejects a bare "+".
            // "+1.5" moves the clock 1.5 s ahead, and the reply is the new time, such as "ok
            // 12.345".
            if (*end || !(s >= 0) || w[1].size() < 2) return error("bad time " + w[1]);
            soc_sim_clock_advance(s);
        } else return error("usage: clock freeze|run|+S");
        char t[64];
        std::snprintf(t, sizeof t, "ok %.3f", soc_sim_now());
        return t;
    }
    if (cmd == "rxlimit") {
        if (w.size() == 2 && w[1] == "off") {
            soc_sim_rxlimit(-1, 0);
            return "ok";
        }
        if (w.size() < 2 || w.size() > 3 || !to_int(w[1], a) || a < 0 || (w.size() == 3 && (!to_int(w[2], b) || b < 0)))
            return error("usage: rxlimit PPS [BURST] | rxlimit off");
        // BURST defaults to PPS: "rxlimit 100" sets 100 packets/s with a burst of 100.
        soc_sim_rxlimit(int(a), int(w.size() == 3 ? b : a));
        return "ok";
    }
    if (cmd == "fail") {
        c = 1;
        // CODE must be 0 or negative, and N defaults to 1.
        if (w.size() < 3 || w.size() > 4 || !to_int(w[2], b) || b > 0 || (w.size() == 4 && (!to_int(w[3], c) || c < 0)))
            return error("usage: fail CALL CODE [N]");
        soc_sim_fail(w[1], int(b), int(c));
        return "ok";
    }
    if (cmd == "calls") {
        if (w.size() != 2) return error("usage: calls CALL");
        return "ok " + std::to_string(soc_sim_calls(w[1]));
    }
    if (cmd == "dump") {
        if (w.size() > 2) return error("usage: dump [TABLE]");
        return soc_sim_dump(w.size() == 2 ? w[1] : "") + "ok";
    }
    return error("unknown command " + cmd);
}

// Order matters: sockets, then sinks, then ctl.init, then the control listener and the threads, so
// init commands run before any frame moves. Returns -1 with err set on the first failure;
// endpoints opened before it stay open.
int soc_wire_start(const std::string& dir, bool kernel_socket, std::string& err) {
    auto& w = wire();
    if (!host_mkdirs(dir)) {
        err = dir + ": cannot create";
        return -1;
    }
    w.dir = dir;
    for (int p : soc_wire_ports())
        if (!open_endpoint(dir + "/p" + std::to_string(p), w.port[p], err)) return -1;
    if (kernel_socket) {
        if (!open_endpoint(dir + "/kernel", w.kernel, err)) return -1;
        soc_sim_kernel_sink_set(kernel_socket_sink);
    }
    soc_sim_port_sink_set(port_sink);

    std::string init;
    if (host_read_file(dir + "/ctl.init", init)) {
        std::istringstream lines(init);
        int n = 0;
        for (std::string l; std::getline(lines, l);) {
            ++n;
            if (l.empty() || l[0] == '#') continue;
            std::string answer = soc_ctl_command(l);
            // The first failing line stops start-up, and err names the file and line, as in
            // "dir/ctl.init:3: error: ...".
            if (answer.rfind("error: ", 0) == 0) {
                err = dir + "/ctl.init:" + std::to_string(n) + ": " + answer;
                return -1;
            }
        }
    }

    std::string ctl = dir + "/ctl";
    sockaddr_un a;
    socklen_t len;
    if (!unix_addr(ctl, a, len)) {
        err = "path too long: " + ctl;
        return -1;
    }
    ::unlink(ctl.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 8) != 0) {
        err = ctl + ": " + std::strerror(errno);
        return -1;
    }
    std::thread(ctl_loop, fd).detach();
    std::thread(wire_loop).detach();
    return 0;
}

// vconfig is always registered. TAP devices are created only outside --sim and when running as
// root. Stopping first closes anything left from an earlier start.
void soc_kernel_start(bool sim) {
    host_netcfg_register("vconfig", vconfig);
    if (sim || ::geteuid() != 0) return;
    soc_kernel_stop();
    auto& t = tap();
    // The pipe is made before eth1, so tap_loop always has its wake descriptor. If eth1 then
    // fails, the pipe stays open until soc_kernel_stop.
    if (::pipe2(t.wake, O_CLOEXEC) != 0) return;
    t.eth1 = tap_open("eth1");
    if (t.eth1 < 0) {
        std::fprintf(stderr, "switch: eth1: %s\n", std::strerror(errno));
        return;
    }
    soc_sim_kernel_sink_set(tap_sink);
    t.loop = std::thread(tap_loop);
}

// Clears the sink first so the model stops writing to descriptors about to close, and joins the
// loop before closing them so it never polls a closed descriptor.
void soc_kernel_stop() {
    auto& t = tap();
    if (t.loop.joinable()) {
        soc_sim_kernel_sink_set(nullptr);
        {
            std::lock_guard g(t.mu);
            t.stopping = true;
        }
        tap_wake();
        t.loop.join();
    }
    std::lock_guard g(t.mu);
    for (auto& [v, fd] : t.vlan) ::close(fd);
    t.vlan.clear();
    for (int* fd : {&t.eth1, &t.wake[0], &t.wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    // Reset so that the loop of a later start does not exit at once.
    t.stopping = false;
}

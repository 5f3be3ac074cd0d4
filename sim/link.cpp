/*
 * Opens one socket for the chip's end of the management link and moves whole frames through it,
 * never blocking on receive. A UNIX link binds a file path and learns its peer from each datagram
 * it receives; a packet link binds to an interface, reads its hardware address and joins the
 * all-OLT multicast group. recv and send share the peer address and held_: a frame for every host
 * that found no peer is delivered on the next receive.
 */
#include "sim/link.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

Link::~Link() { close(); }

void Link::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Only a UNIX link owns a socket file; removing it lets a later open bind the same path.
    if (unix_ && !path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

static void set_send_timeout(int fd) {
    // 0 seconds and 200000 microseconds: a send waits at most 200 ms before failing.
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool Link::open(const std::string& spec, std::string& err) {
    close();
    if (spec.rfind("unix:", 0) == 0) {
        path_ = spec.substr(5);
        sockaddr_un a{};
        // The path must leave room for the terminating zero, which the zeroed address supplies.
        if (path_.empty() || path_.size() >= sizeof a.sun_path) {
            err = "bad socket path: " + path_;
            path_.clear();
            return false;
        }
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) { err = std::string("socket: ") + std::strerror(errno); return false; }
        a.sun_family = AF_UNIX;
        // Any file left at the path is removed before bind, which would otherwise fail on it.
        std::memcpy(a.sun_path, path_.c_str(), path_.size());
        ::unlink(path_.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
            err = "bind " + path_ + ": " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            path_.clear();
            return false;
        }
        unix_ = true;
        set_send_timeout(fd_);
        return true;
    }
    if (spec.rfind("packet:", 0) == 0) {
        std::string ifname = spec.substr(7);
        ifreq ifr{};
        if (ifname.empty() || ifname.size() >= sizeof ifr.ifr_name) {
            err = "bad interface name: " + ifname;
            return false;
        }
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd_ < 0) { err = std::string("packet socket: ") + std::strerror(errno); return false; }
        std::memcpy(ifr.ifr_name, ifname.c_str(), ifname.size());
        if (ioctl(fd_, SIOCGIFINDEX, &ifr) < 0) {
            err = "interface " + ifname + ": " + std::strerror(errno);
            close();
            return false;
        }
        ifindex_ = ifr.ifr_ifindex;
        if (ioctl(fd_, SIOCGIFHWADDR, &ifr) < 0) {
            err = "interface " + ifname + ": " + std::strerror(errno);
            close();
            return false;
        }
        Mac m;
        std::memcpy(m.data(), ifr.ifr_hwaddr.sa_data, 6);
        hw_mac_ = m;
        sockaddr_ll sll{};
        sll.sll_family = AF_PACKET;
        // The socket was opened for every protocol; binding with ether type 0xFFFF restricts it to
        // the type parse_head accepts, on this interface only.
        sll.sll_protocol = htons(0xFFFF);
        sll.sll_ifindex = ifindex_;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&sll), sizeof sll) < 0) {
            err = "bind " + ifname + ": " + std::strerror(errno);
            close();
            return false;
        }
        // The hellos of the host go to the all-OLT multicast address.
        packet_mreq mr{};
        mr.mr_ifindex = ifindex_;
        mr.mr_type = PACKET_MR_MULTICAST;
        mr.mr_alen = 6;
        std::memcpy(mr.mr_address, kAllOlt.data(), 6);
        setsockopt(fd_, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr);
        set_send_timeout(fd_);
        return true;
    }
    err = "link must be unix:PATH or packet:IFNAME";
    return false;
}

long Link::recv(std::uint8_t* buf, std::size_t size) {
    if (fd_ < 0) return -1;
    if (unix_) {
        sockaddr_un from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buf, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                               &len);
        if (n < 0) return -1;
        peer_ = from;
        peer_len_ = len;
        // A held frame goes to the first peer heard from; held_ is cleared after the move so it is
        // surely empty, and a failed send holds the frame again.
        if (!held_.empty()) {
            const Bytes f = std::move(held_);
            held_.clear();
            send(f);
        }
        return n;
    }
    ssize_t n = ::recv(fd_, buf, size, MSG_DONTWAIT);
    return n < 0 ? -1 : n;
}

bool Link::send(std::span<const std::uint8_t> frame) {
    if (fd_ < 0) return false;
    if (unix_) {
        // peer_len_ stays 0 until recv has seen a datagram, so nothing goes out before then; a
        // partial write counts as a failure.
        const bool sent = peer_len_ != 0 &&
                          ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&peer_),
                                   peer_len_) == ssize_t(frame.size());
        // Only a frame addressed to kAllHost is kept, replacing any earlier one.
        if (!sent && frame.size() >= 6 && std::equal(kAllHost.begin(), kAllHost.end(), frame.begin()))
            held_.assign(frame.begin(), frame.end());
        return sent;
    }
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = ifindex_;
    to.sll_halen = 6;
    // The link-layer destination is the frame's first six bytes.
    std::memcpy(to.sll_addr, frame.data(), 6);
    return ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == ssize_t(frame.size());
}

}  // namespace sim

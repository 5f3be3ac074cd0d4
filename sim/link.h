// The chip's end of the management link: a UNIX datagram socket that the
// host sends its frames to ("unix:PATH"), or a raw packet socket on an
// interface ("packet:IFNAME").
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <span>
#include <string>

#include "sim/frame.h"

namespace sim {

class Link {
public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();

    bool open(const std::string& spec, std::string& err);
    void close();
    int fd() const { return fd_; }
    // The interface's MAC for a packet link; nothing for a UNIX link.
    std::optional<Mac> hw_mac() const { return hw_mac_; }
    // Reads one frame; returns its length, or -1 when nothing was read. A UNIX
    // link answers the sender of the last frame it received.
    long recv(std::uint8_t* buf, std::size_t size);
    // A UNIX link knows no host before one has sent it a frame: a frame for
    // every host (the loader's request after a reset) that found none waits
    // for the first one heard from, as a host already listening on an
    // Ethernet would have taken it.
    bool send(std::span<const std::uint8_t> frame);

private:
    int fd_ = -1;
    bool unix_ = false;
    std::string path_;
    int ifindex_ = 0;
    std::optional<Mac> hw_mac_;
    sockaddr_un peer_{};
    socklen_t peer_len_ = 0;
    Bytes held_;  // the last frame for every host that found no host
};

}  // namespace sim

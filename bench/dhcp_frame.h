// The DHCP frame the benchmarks send.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/host/bytes.h"
#include "switch/dhcp.h"

namespace bench {

// An untagged broadcast DHCP discover from `mac` (source MAC and chaddr)
// with the transaction id `xid`; the server name field (BOOTP offset 44) is
// free for the sender's own marks.
inline std::vector<std::uint8_t> dhcp_discover(const std::uint8_t mac[6], std::uint32_t xid) {
    std::vector<std::uint8_t> f(14 + 20 + 8 + 240 + 4, 0);
    std::memset(f.data(), 0xFF, 6);
    std::memcpy(f.data() + 6, mac, 6);
    put_be16(f.data() + 12, 0x0800);
    std::uint8_t* ip = f.data() + 14;
    ip[0] = 0x45;
    put_be16(ip + 2, std::uint16_t(f.size() - 14));
    ip[8] = 64;
    ip[9] = 17;
    put_be32(ip + 16, 0xFFFFFFFF);
    put_be16(ip + 10, qelDhcpIpChecksum(ip));
    std::uint8_t* udp = ip + 20;
    put_be16(udp, 68);
    put_be16(udp + 2, 67);
    put_be16(udp + 4, std::uint16_t(f.size() - 34));
    std::uint8_t* bootp = udp + 8;
    bootp[0] = 1;
    bootp[1] = 1;
    bootp[2] = 6;
    put_be32(bootp + 4, xid);
    std::memcpy(bootp + 28, mac, 6);
    const std::uint8_t opts[] = {99, 130, 83, 99, 53, 1, 1, 255};
    std::memcpy(bootp + 236, opts, sizeof opts);
    return f;
}

}  // namespace bench

// DHCP frames on the wire: the records of the packet queue, the option
// walk, the option 82 value and its insertion, replacement and removal.
#include <algorithm>
#include <cstring>
#include <vector>

#include "chip/pon_pkt.h"
#include "platform/host/bytes.h"
#include "switch/dhcp.h"
#include "switch/pon_rx.h"
#include "system/sysinfo.h"

namespace {

constexpr int kMagicOff = 236;
constexpr int kOptionsOff = 240;
constexpr std::uint8_t kMagic[4] = {99, 130, 83, 99};
constexpr std::uint8_t kPad = 0, kEnd = 255, kOpt82 = 82;
constexpr int kUplinkFirst = 21, kUplinkLast = 24;

// Where the options of a frame lie: [start, end) in the frame.
struct Options {
    int ip = 0, udp = 0, bootp = 0, start = 0, end = 0;
};

bool locate(const DhcpMsg& m, Options& o) {
    std::uint8_t dir = 0;
    std::uint16_t ip = 0;
    int bootp = qelDhcpPacketCheck(m.frame, m.len, &dir, &ip, nullptr);
    if (!bootp || bootp + kOptionsOff > m.len) return false;
    if (std::memcmp(m.frame + bootp + kMagicOff, kMagic, 4) != 0) return false;
    o.ip = ip;
    o.udp = ip + (m.frame[ip] & 0x0F) * 4;
    o.bootp = bootp;
    o.start = bootp + kOptionsOff;
    o.end = std::min(m.len, ip + int(get_be16(m.frame + ip + 2)));
    return o.end >= o.start;
}

// The option walk: the offset of the first option with `code` (or of the
// end option for kEnd); -1 when missing, -2 when an option runs past the end.
int find_option(const std::uint8_t* f, int start, int end, std::uint8_t code) {
    int at = start;
    while (at < end) {
        std::uint8_t c = f[at];
        if (c == kPad) {
            ++at;
            continue;
        }
        if (c == kEnd) return code == kEnd ? at : -1;
        if (at + 2 > end || at + 2 + f[at + 1] > end) return -2;
        if (c == code) return at;
        at += 2 + f[at + 1];
    }
    return -1;
}

// The offsets of every option with `code` before the end option; false when
// an option runs past the end.
bool all_options(const std::uint8_t* f, int start, int end, std::uint8_t code, std::vector<int>& out) {
    for (int at = start; at < end;) {
        const std::uint8_t c = f[at];
        if (c == kPad) {
            ++at;
            continue;
        }
        if (c == kEnd) return true;
        if (at + 2 > end || at + 2 + f[at + 1] > end) return false;
        if (c == code) out.push_back(at);
        at += 2 + f[at + 1];
    }
    return true;
}

// Moves the bytes from `from` to the frame's end by delta and fixes the
// lengths and checksums.
void shift(DhcpMsg& m, const Options& o, int from, int delta) {
    std::memmove(m.frame + from + delta, m.frame + from, std::size_t(m.len - from));
    if (delta < 0) std::memset(m.frame + m.len + delta, 0, std::size_t(-delta));
    m.len += delta;
    put_be16(m.frame + o.ip + 2, std::uint16_t(get_be16(m.frame + o.ip + 2) + delta));
    put_be16(m.frame + o.udp + 4, std::uint16_t(get_be16(m.frame + o.udp + 4) + delta));
}

void checksums(DhcpMsg& m, const Options& o) {
    put_be16(m.frame + o.udp + 6, 0);
    put_be16(m.frame + o.ip + 10, qelDhcpIpChecksum(m.frame + o.ip));
}

}  // namespace

bool dhcp_msg_decode(const std::uint8_t* body, int body_len, DhcpMsg& m) {
    // Record offsets less the type word.
    auto at = [&](int record_off) { return body + record_off - 4; };
    if (!body || body_len < 30 - 4) return false;
    m = DhcpMsg{};
    m.port = *at(4);
    m.pon = *at(5);
    m.onu = *at(6);
    m.llid = *at(7);
    m.uniCount = *at(9);
    std::memcpy(m.onuMac, at(10), 6);
    m.dir = *at(16);
    int len = int(std::min<std::uint32_t>(get_be32(at(18)), DHCP_MSG_FRAME_MAX));
    m.vid = get_be16(at(24)) & 0x0FFF;
    int copied = std::min(body_len - (30 - 4), DHCP_MSG_FRAME_MAX);
    std::memcpy(m.frame, at(30), std::size_t(copied));
    if (body_len >= SWITCH_RX_BODY_MAX) m.flags = get_be32(at(1580));
    // The producers count 4 bytes for the FCS.
    m.len = std::max(0, std::min(len, copied) - DHCP_MSG_FCS);
    return true;
}

int qelDhcpOptionGet(const std::uint8_t* bootp, int len, std::uint8_t code, std::uint8_t* dst, int dst_len) {
    if (!bootp || len < kOptionsOff || std::memcmp(bootp + kMagicOff, kMagic, 4) != 0) return 1;
    int at = find_option(bootp, kOptionsOff, len, code);
    if (at < 0 || code == kEnd) return 1;
    int n = bootp[at + 1];
    if (dst && n <= dst_len) std::memcpy(dst, bootp + at + 2, std::size_t(n));
    return 0;
}

std::uint16_t qelDhcpIpChecksum(const std::uint8_t* ip) {
    int len = (ip[0] & 0x0F) * 4;
    std::uint32_t sum = 0;
    for (int i = 0; i + 1 < len; i += 2)
        if (i != 10) sum += get_be16(ip + i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

int qelDhcpOption82Build(const DhcpMsg* m, std::uint8_t* out) {
    if (!m || !out) return 1;
    if (m->port >= kUplinkFirst && m->port <= kUplinkLast) return 0;
    std::memset(out, 0, DHCP_OPT82_LEN);
    out[0] = 1;
    out[1] = 15;
    put_be16(out + 2, m->vid);
    out[5] = std::uint8_t(m->pon + 1);
    out[6] = std::uint8_t(m->onu + 1);
    if (m->uniCount) out[7] = m->uni;
    out[17] = 2;
    out[18] = 15;
    if (gDhcpCfg && gDhcpCfg->remoteIdMode == 1) std::memcpy(out + 19, m->onuMac, 6);
    else qelSysMacGet(out + 19);
    return DHCP_OPT82_LEN;
}

int dhcp_option82_rewrite(DhcpMsg& m, Opt82Edit edit, const std::uint8_t* value, int n) {
    Options o;
    if (!locate(m, o)) return 2;
    if (edit == Opt82Edit::Insert) {
        const int at = find_option(m.frame, o.start, o.end, kEnd);
        if (at == -1) return 3;
        if (at < 0) return 2;
        if (m.len + n + 2 > DHCP_MSG_FRAME_MAX - DHCP_MSG_FCS) return 1;
        // Option 82 takes the end option's place; the end option moves.
        shift(m, o, at, n + 2);
        m.frame[at] = kOpt82;
        m.frame[at + 1] = std::uint8_t(n);
        std::memcpy(m.frame + at + 2, value, std::size_t(n));
        checksums(m, o);
        return 0;
    }
    // Every instance counts: a second option 82 would reach the server (which
    // may join the two) or the client. The first is replaced or removed, the
    // later ones removed; other options keep their places.
    std::vector<int> found;
    if (!all_options(m.frame, o.start, o.end, kOpt82, found)) return 2;
    if (found.empty()) return 2;
    int delta = 0;
    for (int at : found) delta -= m.frame[at + 1] + 2;
    if (edit == Opt82Edit::Replace) delta += n + 2;
    if (m.len + delta > DHCP_MSG_FRAME_MAX - DHCP_MSG_FCS) return 1;
    // From the last, so that the earlier offsets stay where they were found.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const int at = *it, old = m.frame[at + 1];
        if (edit == Opt82Edit::Replace && at == found.front()) {
            shift(m, o, at + 2 + old, n - old);
            m.frame[at + 1] = std::uint8_t(n);
            std::memcpy(m.frame + at + 2, value, std::size_t(n));
        } else {
            shift(m, o, at + 2 + old, -(old + 2));
        }
    }
    checksums(m, o);
    return 0;
}

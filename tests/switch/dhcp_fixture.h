// What the DHCP snooping and ARP tests share: the switch started without the
// protocol threads, the frames leaving its ports, and DHCP and ARP frames
// built field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "support/unit_root.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/swcfg.h"
#include "system/syslog.h"

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

// A first byte of 0x02 marks a locally administered unicast address; only the last byte varies.
inline Mac mac_of(std::uint8_t last) { return {0x02, 0x00, 0x00, 0x00, 0x00, last}; }
// Octets are packed in network order: ip4(10, 0, 0, 1) is 0x0A000001.
constexpr std::uint32_t ip4(int a, int b, int c, int d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

// A DHCP message from a client (op 1) or a server (op 2); options other
// than 53 in order, each as code and value.
struct DhcpFrame {
    std::uint8_t op = 1;
    // The value of option 53, which build() always writes before the other options.
    std::uint8_t type = 1;
    // chaddr is the BOOTP client address and src the Ethernet source, so a test can make them
    // differ.
    Mac chaddr = mac_of(0x10);
    Mac src = mac_of(0x10);
    std::uint32_t yiaddr = 0;
    int vid = 0;                                      // 0 untagged
    std::vector<std::pair<std::uint8_t, Bytes>> options;
    int pad = 0;                                      // pad bytes after the end option

    Bytes build() const {
        // Broadcast destination.
        Bytes f(6, 0xFF);
        f.insert(f.end(), src.begin(), src.end());
        // An 802.1Q tag with priority bits 0.
        if (vid) f.insert(f.end(), {0x81, 0x00, std::uint8_t(vid >> 8), std::uint8_t(vid)});
        f.insert(f.end(), {0x08, 0x00});
        // Offset of the IPv4 header: 14 untagged, 18 tagged. The header checksum is written
        // relative to it at the end.
        std::size_t ip = f.size();
        // The fixed BOOTP part: op, hardware type 1 (Ethernet), address length 6, a fixed xid,
        // yiaddr at 16 and chaddr at 28.
        Bytes bootp(236, 0);
        bootp[0] = op;
        bootp[1] = 1;
        bootp[2] = 6;
        put_be32(&bootp[4], 0x12345678);
        put_be32(&bootp[16], yiaddr);
        std::memcpy(&bootp[28], chaddr.data(), 6);
        // Magic cookie, then option 53 with length 1.
        bootp.insert(bootp.end(), {99, 130, 83, 99, 53, 1, type});
        for (auto& [code, v] : options) {
            bootp.push_back(code);
            bootp.push_back(std::uint8_t(v.size()));
            bootp.insert(bootp.end(), v.begin(), v.end());
        }
        bootp.push_back(255);
        bootp.resize(bootp.size() + std::size_t(pad), 0);
        // 20 bytes of IPv4 header (version 4, five words, TTL 64, protocol UDP) followed by 8
        // bytes of UDP.
        Bytes hdr(28, 0);
        hdr[0] = 0x45;
        // A client frame with no options or pad has 236 + 7 + 1 = 244 BOOTP bytes, so the IP
        // length is 272 and the UDP length 252.
        put_be16(&hdr[2], std::uint16_t(28 + bootp.size()));
        hdr[8] = 64;
        hdr[9] = 17;
        put_be32(&hdr[12], op == 1 ? 0 : ip4(10, 0, 0, 1));
        put_be32(&hdr[16], 0xFFFFFFFF);
        put_be16(&hdr[20], op == 1 ? 68 : 67);
        put_be16(&hdr[22], op == 1 ? 67 : 68);
        put_be16(&hdr[24], std::uint16_t(8 + bootp.size()));
        put_be16(&hdr[26], 0xBEEF);
        f.insert(f.end(), hdr.begin(), hdr.end());
        f.insert(f.end(), bootp.begin(), bootp.end());
        // Computed over the finished header while its checksum field is still zero.
        put_be16(&f[ip + 10], qelDhcpIpChecksum(&f[ip]));
        return f;
    }
};

// Big-endian, the byte order DHCP uses for addresses and lease times.
inline Bytes u32_bytes(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// A frame as a record of the DHCP queue carries it.
inline DhcpMsg dhcp_msg(int port, const Bytes& frame, std::uint32_t flags = 0) {
    DhcpMsg m{};
    m.port = std::uint8_t(port);
    m.len = int(frame.size());
    // The VID is the low 12 bits of the tag's TCI when the frame carries a 0x8100 tag, else 0.
    m.vid = frame.size() > 16 && get_be16(&frame[12]) == 0x8100 ? get_be16(&frame[14]) & 0x0FFF : 0;
    m.flags = flags;
    // The frame must fit in m.frame. len counts the whole frame, tag included.
    std::memcpy(m.frame, frame.data(), frame.size());
    return m;
}

// Where a sent DHCP frame's parts lie (IP at the Ethernet type + 2).
struct Parsed {
    int ip = 0;
    // Keyed by option code, so a repeated code keeps its last value, while order keeps every
    // occurrence.
    std::map<int, Bytes> options;
    std::vector<int> order;
};
inline Parsed parse_dhcp(const Bytes& f) {
    Parsed p;
    // Assumes a 20-byte IP header.
    p.ip = get_be16(&f[12]) == 0x8100 ? 18 : 14;
    // Options start after IP and UDP (28 bytes), the 236-byte BOOTP part and the 4-byte cookie:
    // offset 282 untagged, 286 tagged. Option 53 is therefore included.
    std::size_t at = std::size_t(p.ip) + 28 + 240;
    while (at < f.size() && f[at] != 255) {
        // Pad (0) has no length byte.
        if (f[at] == 0) { ++at; continue; }
        p.order.push_back(f[at]);
        p.options[f[at]] = Bytes(f.begin() + long(at) + 2, f.begin() + long(at) + 2 + f[at + 1]);
        at += 2 + f[at + 1];
    }
    return p;
}

// The switch started (without the protocol threads) on a switch as powered
// on, fronts up, frames leaving ports kept; stopped again at the end.
struct DhcpSwitch : UnitRoot {
    // Static because the model takes a plain function as sink. The lock guards the list, since the
    // sink may run on other threads.
    static inline std::mutex lock;
    static inline std::vector<std::pair<int, Bytes>> sent_frames;
    static void sink(int port, const std::uint8_t* f, std::size_t n) {
        std::lock_guard l(lock);
        sent_frames.push_back({port, Bytes(f, f + n)});
    }
    void SetUp() override {
        UnitRoot::SetUp();
        qelSysLogInit();
        soc_sim_power_on();
        // The reset happens before swCfg is zeroed and the switch is started.
        ASSERT_EQ(soc_sim_reset(0), 0);
        std::memset(&swCfg, 0, sizeof swCfg);
        // Set false before start() so init leaves the protocol threads off; TearDown sets it back
        // for other tests.
        dhcp_threads_start = false;
        start();
        for (int p = 17; p <= 24; ++p) soc_sim_link_set(p, true);
        // The sink is set after start and the links come up, and clear() drops anything left from
        // an earlier test, so sent() starts empty.
        soc_sim_port_sink_set(sink);
        clear();
    }
    void TearDown() override {
        qelSwitchStop();
        dhcp_threads_start = true;
        soc_sim_port_sink_set(nullptr);
        UnitRoot::TearDown();
    }
    static void start() {
        // Init's console output is captured and dropped.
        testing::internal::CaptureStdout();
        qelSwitchInit();
        testing::internal::GetCapturedStdout();
    }
    static void clear() {
        std::lock_guard l(lock);
        sent_frames.clear();
    }
    // Frames that left each port.
    static std::map<int, std::vector<Bytes>> sent() {
        std::lock_guard l(lock);
        std::map<int, std::vector<Bytes>> out;
        // Frames are grouped per port, in the order they were sent.
        for (auto& [p, f] : sent_frames) out[p].push_back(f);
        return out;
    }
    static void snooping(bool opt82) {
        // Turns snooping on, sets option 82 as asked, snoops VLAN 1 and trusts port 21. A failed
        // ASSERT leaves only this helper.
        ASSERT_EQ(kpx_dhcpsnooping_set(1), 0);
        kpx_dhcp_option82_admin_set(opt82);
        kpx_dhcp_vlan_add(1);
        kpx_dhcp_trust_port_set(21);
    }
    static DhcpBindingEntry binding(const Mac& m, std::uint16_t vid = 1) {
        DhcpBindingEntry all{};
        // Selector 4 with a vid; the MAC is then searched for among the rows returned.
        all.selector = 4;
        all.vid = vid;
        std::vector<DhcpBindingEntry> rows(DHCP_BINDING_MAX);
        int n = dhcp_binding_select(all, rows.data(), DHCP_BINDING_MAX);
        for (int i = 0; i < n; ++i)
            if (std::memcmp(rows[std::size_t(i)].mac, m.data(), 6) == 0) return rows[std::size_t(i)];
        // Returns a zeroed entry when no row has that MAC.
        return DhcpBindingEntry{};
    }
};

inline DhcpBindingEntry entry(const Mac& m, std::uint32_t ip, std::uint16_t vid, std::uint32_t port,
                              std::uint8_t type = DHCP_BIND_STATIC, std::uint32_t lease = 0) {
    DhcpBindingEntry e{};
    std::memcpy(e.mac, m.data(), 6);
    e.ip = ip;
    e.vid = vid;
    e.port = port;
    e.lease = lease;
    e.type = type;
    // Static entries are always valid; any other type is valid only with a nonzero lease.
    e.valid = type == DHCP_BIND_STATIC ? 1 : std::uint8_t(lease != 0);
    return e;
}

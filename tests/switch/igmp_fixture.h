// IGMP over the simulated switch: VLAN 100 (802.1Q) on ports 17-24 with
// their links up, the IGMP state as the start-up leaves it, ONU 1 of PON 1
// online on LLID 1, frames leaving the switch kept, frames built as ONUs
// and routers send them and handed to the IGMP thread's work.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "chip/pon_pkt.h"
#include "onu/core/onu_fixture.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_pkt.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "system/sysinfo.h"

using Bytes = std::vector<std::uint8_t>;

inline std::mutex& sent_lock() {
    static std::mutex m;
    return m;
}
inline std::vector<std::pair<int, Bytes>>& sent_frames() {
    static std::vector<std::pair<int, Bytes>> v;
    return v;
}
inline void sent_sink(int port, const std::uint8_t* f, std::size_t n) {
    std::lock_guard l(sent_lock());
    sent_frames().push_back({port, Bytes(f, f + n)});
}
// Frames that left a port.
inline std::vector<Bytes> sent(int port) {
    std::lock_guard l(sent_lock());
    std::vector<Bytes> out;
    for (auto& [p, f] : sent_frames())
        if (p == port) out.push_back(f);
    return out;
}
inline void clear_sent() {
    std::lock_guard l(sent_lock());
    sent_frames().clear();
}

constexpr std::uint32_t ip4(int a, int b, int c, int d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

// An IGMP frame: Ethernet to the group's MAC, one 802.1Q tag when vlan is
// not 0, IPv4 (20 bytes, TTL 1, protocol 2) and the IGMP message.
inline Bytes igmp_frame(const Bytes& igmp, std::uint32_t dst, std::uint16_t vlan) {
    Bytes f(12, 0);
    igmp_group_mac(dst, f.data());
    const std::uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x35};
    std::memcpy(&f[6], src, 6);
    auto u16 = [&](std::uint16_t v) { f.push_back(std::uint8_t(v >> 8)); f.push_back(std::uint8_t(v)); };
    if (vlan) {
        u16(0x8100);
        u16(vlan);
    }
    u16(0x0800);
    const std::size_t ip = f.size();
    Bytes h(20, 0);
    h[0] = 0x45;
    put_be16(&h[2], std::uint16_t(20 + igmp.size()));
    h[8] = 1;
    h[9] = 2;
    put_be32(&h[12], ip4(10, 0, 0, 35));
    put_be32(&h[16], dst);
    put_be16(&h[10], igmpChecksum(h.data(), 20));
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), igmp.begin(), igmp.end());
    (void)ip;
    return f;
}

// IGMPv1/v2 message: type, max response, checksum, group.
inline Bytes igmp_v2(std::uint8_t type, std::uint32_t group, std::uint8_t maxRsp = 0) {
    Bytes m(8, 0);
    m[0] = type;
    m[1] = maxRsp;
    put_be32(&m[4], group);
    put_be16(&m[2], igmpChecksum(m.data(), 8));
    return m;
}

struct V3Record {
    std::uint8_t type;
    std::uint32_t group;
    std::uint16_t sources;
};
// IGMPv3 report; `claimed` overrides the record count.
inline Bytes igmp_v3(const std::vector<V3Record>& recs, int claimed = -1) {
    Bytes m(8, 0);
    m[0] = 0x22;
    put_be16(&m[6], std::uint16_t(claimed >= 0 ? claimed : int(recs.size())));
    for (const V3Record& r : recs) {
        Bytes rec(8 + 4 * r.sources, 0);
        rec[0] = r.type;
        put_be16(&rec[2], r.sources);
        put_be32(&rec[4], r.group);
        for (int s = 0; s < r.sources; ++s) put_be32(&rec[8 + 4 * s], ip4(10, 0, 0, 1 + s));
        m.insert(m.end(), rec.begin(), rec.end());
    }
    put_be16(&m[2], igmpChecksum(m.data(), int(m.size())));
    return m;
}

// A record as the PON side queues it (port 17-20, LLID, device 0).
inline SwitchRxMsg pon_record(int port, std::uint16_t llid, const Bytes& frame, int* size) {
    SwitchRxMsg m{};
    m.type = SW_RX_IGMP;
    m.body[0] = std::uint8_t(port);
    put_be16(&m.body[2], std::uint16_t(frame.size()));
    put_be16(&m.body[4], llid);
    std::memcpy(&m.body[12], frame.data(), frame.size());
    *size = 12 + int(frame.size());
    return m;
}

// A record as the switch's receive callback queues it.
inline SwitchRxMsg uplink_record(int port, std::uint16_t vlan, const Bytes& frame, int* size) {
    SwitchRxMsg m{};
    m.type = SW_RX_IGMP;
    m.body[0] = std::uint8_t(port);
    put_be16(&m.body[2], std::uint16_t(frame.size() + 4));
    put_be16(&m.body[8], vlan);
    std::memcpy(&m.body[12], frame.data(), frame.size());
    *size = 12 + int(frame.size());
    return m;
}

inline void from_pon(int port, std::uint16_t llid, const Bytes& frame) {
    int size = 0;
    SwitchRxMsg m = pon_record(port, llid, frame, &size);
    qelIgmpMsgHandle(&m, size);
}
inline void from_uplink(int port, std::uint16_t vlan, const Bytes& frame) {
    int size = 0;
    SwitchRxMsg m = uplink_record(port, vlan, frame, &size);
    qelIgmpMsgHandle(&m, size);
}

// The switch's member ports of a group in a VLAN, 0 when it has no entry.
inline std::uint32_t sdk_ports(std::uint32_t group, std::uint16_t vlan) {
    std::uint8_t mac[6];
    igmp_group_mac(group, mac);
    bcm_mcast_addr_t a;
    bcm_mcast_addr_t_init(&a, mac, vlan);
    return bcm_mcast_port_get(0, mac, vlan, &a) == 0 ? BCM_PBMP_WORD_GET(a.pbmp, 0) : 0;
}

inline std::uint32_t bits(std::initializer_list<int> ports) {
    std::uint32_t w = 0;
    for (int p : ports) w |= 1u << p;
    return w;
}

inline void onu_igmp_mode(int pon, int onu, std::uint8_t mode) {
    onuCfg[pon][onu].cache->first =
        (onuCfg[pon][onu].cache->first & ~ONU_CACHE_IGMP_MASK) | (std::uint32_t(mode) << ONU_CACHE_IGMP_SHIFT);
}

// The switch side of the IGMP tests.
inline void igmp_switch_setup() {
    ASSERT_EQ(soc_sim_reset(0), 0);
    std::memset(&swCfg, 0, sizeof swCfg);
    swCfg.vlan.mode = 1;
    {
        std::lock_guard g(qelIgmpMutex);
        iptvTableFlush();
    }
    ASSERT_EQ(igmp_state_init(), 0);
    ASSERT_EQ(kpx_vlan_create(100, 1), 0);
    for (int p = 17; p <= 24; ++p) {
        ASSERT_EQ(kpx_vlan_member_add(100, std::uint8_t(p), 1), 0);
        soc_sim_link_set(p, true);
    }
    clear_sent();
    soc_sim_port_sink_set(sent_sink);
}

class IgmpTest : public OnuRootTest {
protected:
    void SetUp() override {
        OnuRootTest::SetUp();
        igmp_switch_setup();
        const std::uint8_t mac[6] = {0x00, 0x13, 0x25, 0, 0, 1};
        onu_put_online(0, 0, 1, CTC_VER_30, mac);
        onu_igmp_mode(0, 0, 0);
    }
    void TearDown() override {
        soc_sim_port_sink_set(nullptr);
        OnuRootTest::TearDown();
    }
    static void passes(int n) {
        for (int i = 0; i < n; ++i) igmp_timer_pass();
    }
};

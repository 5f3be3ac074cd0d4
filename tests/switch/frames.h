// Frames into and out of the simulated switch for the switch tests: what
// left each front port (captured in the model's port sink), received
// packets, and a fixture with the switch started on a unit root.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <cstring>

#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "support/unit_root.h"
#include "switch/cpu_path.h"
#include "switch/knet.h"
#include "switch/swcfg.h"
#include "system/syslog.h"

namespace test_frames {

using Bytes = std::vector<std::uint8_t>;

struct Capture {
    std::mutex mu;
    std::map<int, std::vector<Bytes>> port;
};
inline Capture& cap() {
    static Capture& c = *new Capture;   // outlives the model's threads at exit
    return c;
}
inline void sink(int port, const std::uint8_t* f, std::size_t n) {
    std::lock_guard g(cap().mu);
    cap().port[port].emplace_back(f, f + n);
}
inline std::vector<Bytes> sent(int port) {
    std::lock_guard g(cap().mu);
    return cap().port[port];
}
inline void clear_sent() {
    std::lock_guard g(cap().mu);
    cap().port.clear();
}
inline void send(int port, const Bytes& f) { soc_sim_ingress(port, f.data(), f.size()); }

// An untagged IPv4 frame (protocol proto) from sip to dip with L4 ports.
inline Bytes ipv4(std::uint32_t sip, std::uint32_t dip, std::uint8_t proto, int sport, int dport,
                  const std::uint8_t* src = nullptr) {
    static constexpr std::uint8_t kSrc[6] = {0x02, 0, 0, 0, 0, 0x21};
    Bytes f = {0x02, 0, 0, 0, 0, 0x22};
    f.insert(f.end(), src ? src : kSrc, (src ? src : kSrc) + 6);
    f.insert(f.end(), {0x08, 0x00});
    Bytes ip(40, 0);
    ip[0] = 0x45;
    ip[8] = 64;
    ip[9] = proto;
    put_be32(&ip[12], sip);
    put_be32(&ip[16], dip);
    put_be16(&ip[20], std::uint16_t(sport));
    put_be16(&ip[22], std::uint16_t(dport));
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}

// Lines of text beginning with prefix.
inline std::vector<std::string> lines_of(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return out;
}

// A received packet as the SDK hands it over: the untagged frame given
// tagged with vid, with its FCS.
struct Packet {
    Bytes data;
    bcm_pkt_t pkt{};
    Packet(int port, Bytes frame, int vid = 1) : data(std::move(frame)) {
        data.insert(data.begin() + 12, {0x81, 0x00, std::uint8_t(vid >> 8), std::uint8_t(vid)});
        if (data.size() < 64) data.resize(64, 0);
        pkt.pkt_data = &pkt._pkt_data;
        pkt._pkt_data = {data.data(), int(data.size())};
        pkt.blk_count = 1;
        pkt.pkt_len = int(data.size());
        pkt.src_port = port;
        pkt.rx_port = port;
        pkt.src_trunk = -1;
        pkt.vlan = bcm_vlan_t(vid);
    }
    bcm_rx_t rx() { return qelSwitchRxHandler(0, &pkt, nullptr); }
};

// The switch started (console output kept) with its frames captured, on a
// switch as powered on; stopped again at the end.
struct SwitchUp : UnitRoot {
    std::string console;
    void SetUp() override {
        UnitRoot::SetUp();
        qelSysLogInit();
        soc_sim_power_on();
        ASSERT_EQ(soc_sim_reset(0), 0);
        std::memset(&swCfg, 0, sizeof swCfg);
        testing::internal::CaptureStdout();
        qelSwitchInit();
        console = testing::internal::GetCapturedStdout();
        clear_sent();
        soc_sim_port_sink_set(sink);
    }
    void TearDown() override {
        qelSwitchStop();
        soc_sim_port_sink_set(nullptr);
        UnitRoot::TearDown();
    }
};

}  // namespace test_frames

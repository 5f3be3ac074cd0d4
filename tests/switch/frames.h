// Frames into and out of the simulated switch for the switch tests: what
// left each front port, captured in the model's port sink.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/bytes.h"
#include "platform/switchsdk/sim.h"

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
inline std::vector<std::string> lines(const std::string& text, const std::string& prefix) {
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

}  // namespace test_frames

// The switch's wire: 64-byte frames (60 bytes and the FCS the wire leaves
// out) sent into port 21 and taken from port 22, frames per second and the
// 99th percentile latency, beside the same datagram path through a plain
// relay that does no switching, in the same run. Five passes of 20,000
// frames each, at most 8 in flight; the medians.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "platform/switchsdk/wire.h"

namespace {

constexpr int kFrames = 20000;
constexpr int kWindow = 8;
constexpr int kRounds = 5;

std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/qel-bench-wire-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
    }
    return dir;
}

sockaddr_un addr(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
}

int bound(const std::string& path) {
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = addr(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd;
}

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Pass {
    double frames_per_s = 0;
    double p50_us = 0, p99_us = 0;
    int lost = 0;
};

// Sends kFrames from `tx` to `to`, each carrying its send time, and reads
// them back on `rx`: frames/s and latency percentiles.
Pass run(int tx, const std::string& to, int rx) {
    std::vector<std::uint8_t> f(60, 0);
    std::memset(f.data(), 0xFF, 6);                               // broadcast
    const std::uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x21};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x88;
    f[13] = 0xB5;                                                 // local experimental type
    sockaddr_un dst = addr(to);
    timeval tv{1, 0};
    ::setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<double> lat;
    lat.reserve(kFrames);
    Pass r;
    const double start = now_us();
    int sent = 0, got = 0;
    while (got + r.lost < kFrames) {
        while (sent < kFrames && sent - got - r.lost < kWindow) {
            double t = now_us();
            std::memcpy(f.data() + 16, &t, sizeof t);
            ::sendto(tx, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
            ++sent;
        }
        std::uint8_t b[256];
        ssize_t n = ::recv(rx, b, sizeof b, 0);
        if (n < 24) {
            r.lost = kFrames - got;   // a second of silence: the rest is lost
            break;
        }
        double t;
        std::memcpy(&t, b + 16, sizeof t);
        lat.push_back(now_us() - t);
        ++got;
    }
    const double end = now_us();
    std::sort(lat.begin(), lat.end());
    r.frames_per_s = double(lat.size()) / ((end - start) / 1e6);
    r.p50_us = lat.empty() ? 0 : lat[lat.size() / 2];
    r.p99_us = lat.empty() ? 0 : lat[lat.size() * 99 / 100];
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The switch model between ports 21 and 22, alone in VLAN 1.
struct SwitchPair {
    int tx = -1, rx = -1;
    std::string to;
    std::string err;
    SwitchPair() {
        std::string dir = temp_dir() + "/switch";
        soc_sim_init();
        soc_sim_reset(0);
        soc_sim_link_set(21, true);
        soc_sim_link_set(22, true);
        bcm_vlan_port_remove(0, 1, bcm_pbmp(~((1u << 21) | (1u << 22))));
        if (soc_wire_start(dir, false, err) != 0) return;
        tx = bound(dir + "/p21.peer");
        rx = bound(dir + "/p22.peer");
        to = dir + "/p21";
    }
};

// The same two datagram hops through a relay thread that only copies.
struct Relay {
    int in = -1, out = -1, tx = -1, rx = -1;
    std::string to;
    std::atomic<bool> stop{false};
    std::thread thread;
    Relay() {
        std::string dir = temp_dir() + "/relay";
        std::filesystem::create_directories(dir);
        in = bound(dir + "/in");
        out = bound(dir + "/out");
        tx = bound(dir + "/tx");
        rx = bound(dir + "/rx");
        to = dir + "/in";
        thread = std::thread([this, dst = addr(dir + "/rx")] {
            pthread_setname_np(pthread_self(), "relay");
            timeval tv{0, 100000};
            ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::uint8_t b[2048];
            while (!stop) {
                ssize_t n = ::recv(in, b, sizeof b, 0);
                if (n > 0) ::sendto(out, b, std::size_t(n), 0, reinterpret_cast<const sockaddr*>(&dst), sizeof dst);
            }
        });
    }
    ~Relay() {
        stop = true;
        thread.join();
        for (int fd : {in, out, tx, rx}) ::close(fd);
    }
};

// The switch and the relay in turns, kRounds passes each, so that both see
// the same load; x_relay is the switch's median rate over the relay's
// (1: as fast as the relay).
void BM_SwitchWireP21ToP22_BesidePlainRelay(benchmark::State& state) {
    SwitchPair sw;
    if (!sw.err.empty() || sw.tx < 0 || sw.rx < 0) {
        state.SkipWithError(sw.err.empty() ? "cannot bind the peers" : sw.err.c_str());
        return;
    }
    Relay relay;
    std::vector<double> sw_fps, relay_fps, sw_p50, sw_p99, relay_p50, relay_p99;
    int lost = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            Pass a = run(sw.tx, sw.to, sw.rx);
            Pass b = run(relay.tx, relay.to, relay.rx);
            sw_fps.push_back(a.frames_per_s);
            sw_p50.push_back(a.p50_us);
            sw_p99.push_back(a.p99_us);
            relay_fps.push_back(b.frames_per_s);
            relay_p50.push_back(b.p50_us);
            relay_p99.push_back(b.p99_us);
            lost += a.lost + b.lost;
        }
    }
    state.counters["switch_frames_per_s"] = median(sw_fps);
    state.counters["relay_frames_per_s"] = median(relay_fps);
    state.counters["x_relay"] = median(sw_fps) / median(relay_fps);
    state.counters["switch_p50_us"] = median(sw_p50);
    state.counters["switch_p99_us"] = median(sw_p99);
    state.counters["relay_p50_us"] = median(relay_p50);
    state.counters["relay_p99_us"] = median(relay_p99);
    state.counters["lost"] = lost;
}
BENCHMARK(BM_SwitchWireP21ToP22_BesidePlainRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The switch's wire: 64-byte frames (60 bytes and the FCS the wire leaves
// out) sent into port 21 and taken from port 22, frames per second and the
// 99th percentile latency, beside the same datagram path through a plain
// relay that does no switching. One run of 20,000 frames each, at most 8 in
// flight.
#include <benchmark/benchmark.h>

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

// Sends kFrames from `tx` to `to`, each carrying its send time, and reads
// them back on `rx`; reports frames/s and latency percentiles.
void run(benchmark::State& state, int tx, const std::string& to, int rx) {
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
    int lost = 0;
    double start = 0, end = 0;
    for (auto _ : state) {
        start = now_us();
        int sent = 0, got = 0;
        while (got + lost < kFrames) {
            while (sent < kFrames && sent - got - lost < kWindow) {
                double t = now_us();
                std::memcpy(f.data() + 16, &t, sizeof t);
                ::sendto(tx, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
                ++sent;
            }
            std::uint8_t b[256];
            ssize_t n = ::recv(rx, b, sizeof b, 0);
            if (n < 24) {
                lost = sent - got;   // a second of silence: the rest is lost
                break;
            }
            double t;
            std::memcpy(&t, b + 16, sizeof t);
            lat.push_back(now_us() - t);
            ++got;
        }
        end = now_us();
    }
    std::sort(lat.begin(), lat.end());
    state.counters["frames_per_s"] = lat.size() / ((end - start) / 1e6);
    state.counters["p50_us"] = lat.empty() ? 0 : lat[lat.size() / 2];
    state.counters["p99_us"] = lat.empty() ? 0 : lat[lat.size() * 99 / 100];
    state.counters["lost"] = lost;
}

void BM_SwitchWireP21ToP22(benchmark::State& state) {
    static bool started = false;
    std::string dir = temp_dir() + "/switch";
    if (!started) {
        soc_sim_init();
        soc_sim_reset(0);
        soc_sim_link_set(21, true);
        soc_sim_link_set(22, true);
        // Only the pair floods: 21 and 22 alone in VLAN 1.
        bcm_vlan_port_remove(0, 1, bcm_pbmp(~((1u << 21) | (1u << 22))));
        std::string err;
        if (soc_wire_start(dir, false, err) != 0) {
            state.SkipWithError(err.c_str());
            return;
        }
        started = true;
    }
    int tx = bound(dir + "/p21.peer");
    int rx = bound(dir + "/p22.peer");
    run(state, tx, dir + "/p21", rx);
    ::close(tx);
    ::close(rx);
}
BENCHMARK(BM_SwitchWireP21ToP22)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two datagram hops through a relay thread that only copies.
void BM_PlainDatagramRelay(benchmark::State& state) {
    std::string dir = temp_dir() + "/relay";
    std::filesystem::create_directories(dir);
    int in = bound(dir + "/in");
    int out = bound(dir + "/out");
    int tx = bound(dir + "/tx");
    int rx = bound(dir + "/rx");
    sockaddr_un to = addr(dir + "/rx");
    std::atomic<bool> stop{false};
    std::thread relay([&] {
        timeval tv{0, 100000};
        ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::uint8_t b[2048];
        while (!stop) {
            ssize_t n = ::recv(in, b, sizeof b, 0);
            if (n > 0) ::sendto(out, b, std::size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    });
    run(state, tx, dir + "/in", rx);
    stop = true;
    relay.join();
    for (int fd : {in, out, tx, rx}) ::close(fd);
}
BENCHMARK(BM_PlainDatagramRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Other ONUs' DHCP discovers while one ONU floods new clients: qelolt with
// snooping and option 82 against olt-sim's ONUs (4 on each PON port), its
// switch on a wire folder of this process. A probe every 50 ms, in turn a
// known and a new client of one of six ONUs of the other PONs (both in the
// MAC table of the ONU's UNI 2, so each is looked up or answered from what
// the ONU said), timed from its control line to olt-sim until it leaves
// GE 1: median and p99 without a flood (10 s), during a flood of 200 new
// clients a second from ONU 4 of PON 1 (30 s) and in the 5 s after it.
// Beside them: the flood's discovers forwarded, dropped by reason (the
// unit's log) and unsent by olt-sim, and olt-sim's chip requests per
// flood discover. Goal: p99 <= 0.2 s during the flood, and the baseline's
// after it. A probe not out within 5 s counts as 5 s. QEL_BENCH_ONU_DELAY_MS
// makes every ONU answer its OAM that many milliseconds late (0 by default).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "dhcp_frame.h"
#include "platform/host/bytes.h"
#include "switch/dhcp.h"
#include "telnet_client.h"

using bench::Clock;

namespace {

constexpr int kPons = 4, kPerPon = 4;
constexpr double kFloodRate = 200;
constexpr auto kProbeEvery = std::chrono::milliseconds(50);
constexpr double kLostAfter = 5.0;
// The ONUs probed (PON port, LLID) and the flooding one.
constexpr int kProbed[][2] = {{1, 0}, {1, 2}, {2, 1}, {2, 3}, {3, 0}, {3, 2}};
constexpr int kFloodPon = 0, kFloodLlid = 3;

// A control connection to olt-sim kept open: one line, one answer line.
struct SimControl {
    int fd = -1;
    std::string in;
    bool open(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    std::string cmd(const std::string& line) {
        const std::string out = line + "\n";
        if (::write(fd, out.data(), out.size()) != ssize_t(out.size())) return {};
        std::size_t nl;
        while ((nl = in.find('\n')) == std::string::npos) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return {};
            in.append(buf, std::size_t(n));
        }
        std::string answer = in.substr(0, nl);
        in.erase(0, nl + 1);
        return answer;
    }
    ~SimControl() {
        if (fd >= 0) ::close(fd);
    }
};

std::string hex(const std::vector<std::uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::vector<std::uint8_t> discover(const std::uint8_t mac[6]) { return bench::dhcp_discover(mac, 0x4242); }

// Frames leaving GE 1, by client: when each of its discovers left.
struct Ge1 {
    int fd = -1;
    std::mutex mu;
    std::map<std::uint64_t, std::vector<Clock::time_point>> left_at;
    std::atomic<long> frames{0};
    std::atomic<bool> stop{false};
    std::thread reader;

    static std::uint64_t key(const std::uint8_t* mac) {
        std::uint64_t k = 0;
        for (int i = 0; i < 6; ++i) k = k << 8 | mac[i];
        return k;
    }
    bool open(const std::string& dir) {
        const std::string path = dir + "/p21.peer";
        ::unlink(path.c_str());
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        int size = 1 << 22;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        timeval tv{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        reader = std::thread([this] {
            std::uint8_t buf[2048];
            while (!stop) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n < 14) continue;
                const auto at = Clock::now();
                const int ip = get_be16(buf + 12) == 0x8100 ? 18 : 14;
                if (n < ip + 28 + 34) continue;
                ++frames;
                std::lock_guard lk(mu);
                left_at[key(buf + ip + 28 + 28)].push_back(at);
            }
        });
        return true;
    }
    // The first discover of the client that left at `after` or later.
    std::optional<Clock::time_point> left(const std::uint8_t* mac, Clock::time_point after) {
        std::lock_guard lk(mu);
        auto it = left_at.find(key(mac));
        if (it == left_at.end()) return std::nullopt;
        for (auto t : it->second)
            if (t >= after) return t;
        return std::nullopt;
    }
    ~Ge1() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (fd >= 0) ::close(fd);
    }
};

std::string read_file(const std::string& path) {
    std::string s;
    host_read_file(path, s);
    return s;
}

unsigned long long status_field(const std::string& status, const std::string& key) {
    const auto at = status.find(" " + key + "=");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + key.size() + 2, nullptr, 10);
}

// The DHCP drops by reason, as the log's last line of each counts them.
std::map<std::string, unsigned long> dhcp_drops(const std::string& log) {
    std::map<std::string, unsigned long> out;
    static const std::string head = "DHCP packet dropped: ";
    for (auto at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const auto comma = log.find(", ", at);
        if (comma == std::string::npos) break;
        auto& v = out[log.substr(at + head.size(), comma - at - head.size())];
        v = std::max(v, std::strtoul(log.c_str() + comma + 2, nullptr, 10));
    }
    return out;
}

struct Phase {
    const char* name;
    std::vector<double> s;  // each probe's wait, seconds
};

}  // namespace

int main() {
    bench::UnitRun unit;
    const std::string wire = qeltest::make_root() + "-wire";
    host_mkdirs(wire);
    Ge1 ge1;
    if (!ge1.open(wire)) {
        std::fprintf(stderr, "cannot bind %s/p21.peer\n", wire.c_str());
        return 1;
    }
    unit.qel_args = {"--switch-wire", wire};
    if (!unit.start({"--onus", std::to_string(kPerPon), "--onu-events"})) {
        std::fprintf(stderr, "%s\n", unit.error.c_str());
        return 1;
    }
    const std::string log = unit.root + "/mnt/log.txt";
    auto onlines = [&] {
        const std::string t = read_file(log);
        int n = 0;
        for (auto at = t.find(")online..."); at != std::string::npos; at = t.find(")online...", at + 1)) ++n;
        return n;
    };
    if (!qeltest::wait_until([&] { return onlines() >= kPons * kPerPon; }, 60000)) {
        std::fprintf(stderr, "%d of %d ONUs online\n", onlines(), kPons * kPerPon);
        return 1;
    }
    for (int port : {17, 21, 22}) bench::unix_line(wire + "/ctl", "link " + std::to_string(port) + " up");
    bench::TelnetClient cli;
    if (!cli.login(unit.telnet, "admin", "vetch")) {
        std::fprintf(stderr, "the telnet login failed\n");
        return 1;
    }
    for (const char* line : {"dhcp-snooping admin enable", "dhcp-snooping option82 admin enable",
                             "dhcp-snooping vlan add 1", "dhcp-snooping port ge1 trust"}) {
        cli.send(std::string(line) + "\r");
        cli.until("epon# ");
    }
    SimControl probe_ctl, flood_ctl;
    if (!probe_ctl.open(unit.ctl) || !flood_ctl.open(unit.ctl)) {
        std::fprintf(stderr, "olt-sim's control socket\n");
        return 1;
    }
    // UNI 2 of each probed ONU has learnt 02:00:00:02:00:00 to :3f.
    for (auto& o : kProbed)
        probe_ctl.cmd("onu macs " + std::to_string(o[0]) + " " + std::to_string(o[1]) + " 2 64");
    if (const char* ms = std::getenv("QEL_BENCH_ONU_DELAY_MS"))
        for (int p = 0; p < kPons; ++p)
            for (int l = 0; l < kPerPon; ++l)
                probe_ctl.cmd("onu delay " + std::to_string(p) + " " + std::to_string(l) + " " + ms);

    // The probes, ONU by ONU in turn: its known client (02:00:00:02:00:0n,
    // answered once before) and new ones (02:00:00:02:00:10 to :3f, each
    // back after 48 of the ONU's new ones, long forgotten among the eight
    // answers the unit keeps an ONU).
    int probes = 0, next_new[6] = {};
    auto probe_mac = [&](int k, std::uint8_t mac[6]) {
        const int onu = k % 6;
        const bool known = (k / 6) % 2 == 0;
        const std::uint8_t m[6] = {0x02, 0x00, 0x00, 0x02, 0x00,
                                   known ? std::uint8_t(onu) : std::uint8_t(0x10 + next_new[onu]++ % 48)};
        std::memcpy(mac, m, 6);
        return onu;
    };
    for (int onu = 0; onu < 6; ++onu) {
        const std::uint8_t mac[6] = {0x02, 0x00, 0x00, 0x02, 0x00, std::uint8_t(onu)};
        probe_ctl.cmd("packet " + std::to_string(kProbed[onu][0]) + " " + std::to_string(kProbed[onu][1]) + " " +
                      hex(discover(mac)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    auto run_probes = [&](Phase& ph, double secs) {
        const auto start = Clock::now();
        std::vector<std::pair<std::array<std::uint8_t, 6>, Clock::time_point>> sent;
        auto next = start;
        while (std::chrono::duration<double>(Clock::now() - start).count() < secs) {
            std::this_thread::sleep_until(next);
            next += kProbeEvery;
            std::array<std::uint8_t, 6> mac;
            const int onu = probe_mac(probes++, mac.data());
            const auto at = Clock::now();
            probe_ctl.cmd("packet " + std::to_string(kProbed[onu][0]) + " " + std::to_string(kProbed[onu][1]) +
                          " " + hex(discover(mac.data())));
            sent.push_back({mac, at});
        }
        for (auto& [mac, at] : sent) {
            std::optional<Clock::time_point> out;
            while (!(out = ge1.left(mac.data(), at)) &&
                   std::chrono::duration<double>(Clock::now() - at).count() < kLostAfter)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ph.s.push_back(out ? std::chrono::duration<double>(*out - at).count() : kLostAfter);
        }
    };

    Phase base{"no flood, 10 s", {}}, during{"flood 200/s, 30 s", {}}, after{"5 s after", {}};
    run_probes(base, 10);

    const std::string before = probe_ctl.cmd("status");
    const long ge1_before = ge1.frames.load();
    std::atomic<bool> flooding{true};
    std::atomic<long> flooded{0};
    std::thread flood([&] {
        const auto start = Clock::now();
        for (long n = 0; flooding; ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(long(1e6 * double(n) / kFloodRate)));
            const std::uint8_t mac[6] = {0x02, 0xF1, std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                                         std::uint8_t(n >> 8), std::uint8_t(n)};
            flood_ctl.cmd("packet " + std::to_string(kFloodPon) + " " + std::to_string(kFloodLlid) + " " +
                          hex(discover(mac)));
            ++flooded;
        }
    });
    run_probes(during, 30);
    flooding = false;
    flood.join();
    run_probes(after, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string status = probe_ctl.cmd("status");
    const long flood_out = ge1.frames.load() - ge1_before - long(during.s.size() + after.s.size());

    std::printf("other ONUs' discovers, from olt-sim's control line to GE 1 (s):\n");
    std::printf("  %-20s %8s %8s %8s %8s\n", "", "probes", "median", "p99", "max");
    for (Phase* p : {&base, &during, &after}) {
        std::vector<double> v = p->s;
        std::sort(v.begin(), v.end());
        std::printf("  %-20s %8zu %8.4f %8.4f %8.4f\n", p->name, v.size(), bench::percentile(v, 50),
                    bench::percentile(v, 99), v.empty() ? 0 : v.back());
    }
    const double requests = double(status_field(status, "requests") - status_field(before, "requests"));
    std::printf("flood: %ld discovers, %ld left GE 1, %llu unsent by olt-sim, chip requests %.0f (%.2f a discover)\n",
                flooded.load(), flood_out, status_field(status, "unsent") - status_field(before, "unsent"), requests,
                requests / double(std::max(1L, flooded.load())));
    std::printf("DHCP drops:");
    for (auto& [reason, n] : dhcp_drops(read_file(log))) std::printf(" %s %lu;", reason.c_str(), n);
    std::printf("\n");
    std::vector<double> d = during.s;
    std::sort(d.begin(), d.end());
    std::printf("goal p99 <= 0.2 s during the flood: %s\n", bench::percentile(d, 99) <= 0.2 ? "met" : "MISSED");
    std::fflush(nullptr);
    std::string out;
    host_run({"rm", "-rf", wire}, &out);
    return 0;
}

// The simulated switch's wire: frames a peer sends into a port's socket come
// out of the other ports' sockets, whatever the other peers do.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "platform/switchsdk/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

sockaddr_un unix_addr(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
}

struct SwitchWire : ::testing::Test {
    std::string dir;
    std::vector<int> fds;

    void SetUp() override {
        char tmpl[] = "/tmp/qelwireXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        soc_sim_power_on();
        ASSERT_EQ(soc_sim_reset(0), 0);
        std::string err;
        ASSERT_EQ(soc_wire_start(dir, false, err), 0) << err;
    }
    void TearDown() override {
        for (int fd : fds) ::close(fd);
        host_run({"rm", "-rf", dir});
    }
    // The peer of port p, bound at DIR/pN.peer; reads time out after 2 s.
    int peer(int p) {
        const std::string path = dir + "/p" + std::to_string(p) + ".peer";
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = unix_addr(path);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        fds.push_back(fd);
        return fd;
    }
    // A broadcast frame numbered n, sent by the peer `from` into port p.
    void send(int from, int p, std::uint16_t n) {
        Bytes f(60, 0);
        std::memset(f.data(), 0xFF, 6);
        f[6] = 0x02;
        f[11] = 0x21;
        f[12] = 0x88;
        f[13] = 0xB5;
        f[14] = std::uint8_t(n >> 8);
        f[15] = std::uint8_t(n);
        sockaddr_un to = unix_addr(dir + "/p" + std::to_string(p));
        ASSERT_EQ(::sendto(from, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 60);
    }
    // The numbers of the next `count` frames the peer reads; fewer when a
    // read times out.
    static std::vector<int> numbers(int fd, int count) {
        std::vector<int> got;
        for (std::uint8_t b[256]; int(got.size()) < count;) {
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n < 16) break;
            got.push_back(b[14] << 8 | b[15]);
        }
        return got;
    }
};

// Port 22's peer reads a frame now and then, far fewer than come and many
// more than its socket holds; port 23's reads them as they come; port 17 has
// no peer until the last frame. None holds back another, and each peer sees
// the frames in the order they were sent. (A frame floods in port order:
// once port 23's peer has it, port 17's copy has gone.)
TEST_F(SwitchWire, SlowAndMissingPeersHoldBackNoPortAndLoseNothingQueued) {
    for (int p : {17, 21, 22, 23}) soc_sim_link_set(p, true);
    const int in = peer(21), slow = peer(22), prompt = peer(23);
    constexpr int kFrames = 600;
    std::vector<int> want, got;
    for (int n = 0; n < kFrames; ++n) {
        send(in, 21, std::uint16_t(n));
        want.push_back(n);
        ASSERT_EQ(numbers(prompt, 1), std::vector<int>{n});
        if (n % 25 == 24) {
            const auto some = numbers(slow, 1);
            got.insert(got.end(), some.begin(), some.end());
        }
    }
    const int late = peer(17);
    send(in, 21, kFrames);
    EXPECT_EQ(numbers(prompt, 1), std::vector<int>{kFrames});
    EXPECT_EQ(numbers(late, 1), std::vector<int>{kFrames});
    want.push_back(kFrames);
    const auto rest = numbers(slow, kFrames + 1 - int(got.size()));
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
}

}  // namespace

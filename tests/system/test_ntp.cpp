/*
 * Runs the NTP client against responder threads on loopback addresses and checks what it sends,
 * which answers it accepts and how it sets the system clock and the board's real-time clock. A
 * test first binds its responder sockets with bind_loopback, which records the shared port. It
 * then calls servers, which writes that port and the server addresses into the factory
 * configuration, and only then calls update_ntp_time. Responders count the 48-byte requests they
 * receive and reply through a callback. Clock settings are read back from the host log as "clock:
 * <seconds>" lines.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/board/models.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/i2c.h"
#include "support/unit_root.h"
#include "system/ntp.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

constexpr std::uint32_t NTP_2024 = 3913056000u; // 2024-01-01 00:00:00 UTC from 1900

// A socket bound to ip:port (0: a port the kernel chooses), -1 when the
// address is taken. No address reuse: a port held by another test fails here.
int udp_socket(const char* ip, std::uint16_t port) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(ip);
    // inet_addr already gives network byte order, so only the port needs htons.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

std::uint16_t port_of(int s) {
    // Asks the kernel which port bind gave the socket, which is needed when bind was given port 0.
    sockaddr_in a{};
    socklen_t l = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    return ntohs(a.sin_port);
}

// A server answer to `req` (mode 4, stratum 2, originate = request transmit).
std::vector<std::uint8_t> answer(const std::uint8_t* req, std::uint32_t seconds) {
    std::vector<std::uint8_t> a(48, 0);
    a[0] = 0x1C;
    a[1] = 2;
    // Bytes 24 to 31 get the request's bytes 40 to 47, its transmit time, which is how the client
    // matches an answer to its request.
    std::memcpy(&a[24], req + 40, 8);
    // Only the seconds of the transmit time are set; its fraction and all other fields stay zero.
    put_be32(&a[40], seconds);
    return a;
}

// A responder on a loopback address: for every request it receives it runs
// `reply(socket, request, sender)`.
struct Responder {
    int sock = -1;
    std::atomic<bool> stop{false};
    // Counts only datagrams of exactly 48 bytes, before the reply runs.
    std::atomic<int> requests{0};
    std::thread th;
    using Reply = std::function<void(int, const std::uint8_t*, const sockaddr_in&)>;

    Responder(int bound, Reply reply) {
        sock = bound;
        // The thread reads this object's fields, so the responder must stay in place until its
        // destructor has joined the thread.
        th = std::thread([this, reply] {
            while (!stop) {
                pollfd p{sock, POLLIN, 0};
                // The 50 ms poll makes the loop notice stop within about 50 ms; a timeout or an
                // error just polls again.
                if (::poll(&p, 1, 50) <= 0) continue;
                std::uint8_t buf[256];
                sockaddr_in from{};
                socklen_t l = sizeof from;
                ssize_t n = ::recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &l);
                if (n != 48) continue;
                ++requests;
                reply(sock, buf, from);
            }
        });
    }
    ~Responder() {
        // Stopping and joining before the close keeps the thread from touching a closed
        // descriptor.
        stop = true;
        th.join();
        ::close(sock);
    }
};

void send_to(int s, const std::vector<std::uint8_t>& d, const sockaddr_in& to) {
    ::sendto(s, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

struct Ntp : UnitRoot {
    // Shared port of every responder socket, set by bind_loopback and written into the
    // configuration by servers, so bind_loopback must run first.
    std::uint16_t port = 0;
    void SetUp() override {
        UnitRoot::SetUp();
        // With the zone set to UTC, local time equals UTC and the expected second counts hold on
        // any host.
        setenv("TZ", "UTC", 1);
        tzset();
        qelSysLogInit();
        board_models_init();
        board_models_reset();
        soc_i2c_detach(0);
    }
    // One socket per address, all on one port (the client asks every server
    // on the same port): the kernel chooses it for the first address; when
    // another process holds it on a later address, all are tried again.
    std::vector<int> bind_loopback(std::initializer_list<const char*> ips) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::vector<int> socks;
            for (const char* ip : ips) {
                // The first address gets port 0 so the kernel picks one; every later address must
                // get that same port.
                int s = udp_socket(ip, socks.empty() ? 0 : port);
                if (s < 0) break;
                if (socks.empty()) port = port_of(s);
                socks.push_back(s);
            }
            if (socks.size() == ips.size()) return socks;
            for (int s : socks) ::close(s);
        }
        ADD_FAILURE() << "no port free on every responder address";
        // One -1 per address keeps the caller's indexes valid after the reported failure.
        return std::vector<int>(ips.size(), -1);
    }
    // Configured server and the three compiled-in ones.
    void servers(const char* configured, const char* s2, const char* s1 = "0.0.0.0",
                 const char* s0 = "0.0.0.0") {
        write("/etc/qelolt/factory.conf", "ntp.port = " + std::to_string(port) + "\nntp.server0 = " + s0 +
                                              "\nntp.server1 = " + s1 + "\nntp.server2 = " + s2 + "\n");
        host_factory_reload();
        // qelSysInit loads defaults that include a nonzero server address, so the configured
        // server is set after it.
        qelSysInit();
        // ntohl turns inet_addr's network order into host order; nullptr leaves no configured
        // server.
        sysCfg.ntpServer = configured ? ntohl(inet_addr(configured)) : 0;
    }
    std::string clock() { return read("/var/log/qelolt-host.log"); }
};

TEST_F(Ntp, RequestLayout) {
    std::uint8_t b[48];
    std::memset(b, 0xEE, sizeof b);
    construct_ntp_packet(b);
    EXPECT_EQ(b[0], 0x1B);
    for (int i = 1; i < 40; ++i) EXPECT_EQ(b[i], 0) << i;
    std::uint32_t t = get_be32(b + 40);
    // The transmit seconds must be within 2 s of host time moved into the NTP era; the 32-bit cast
    // wraps the same way the packet field does.
    EXPECT_LE(std::llabs(std::int64_t(t) - std::int64_t(std::uint32_t(host_time() + NTP_UNIX_OFFSET))), 2);
}

TEST_F(Ntp, ClockSetWithTheTimeZone) {
    struct Case {
        std::uint8_t zone, minutes;
        std::time_t expect;
    };
    // Both answers carry 1704067200 in Unix time. East 8:00 adds 28800 to give 1704096000, and
    // west 5:30 subtracts 19800 to give 1704047400.
    const Case cases[] = {
        {0x18, 0, 1704096000},  // east 8:00 -> 2024-01-01 08:00:00
        {0x05, 30, 1704047400}, // west 5:30 -> 2023-12-31 18:30:00
    };
    auto socks = bind_loopback({"127.0.0.2"});
    Responder r(socks[0], [](int s, const std::uint8_t* req, const sockaddr_in& from) {
        send_to(s, answer(req, NTP_2024), from);
    });
    for (const auto& c : cases) {
        // The zone fields are set after servers because its qelSysInit call loads the default
        // zone.
        servers("127.0.0.2", "0.0.0.0");
        sysCfg.timeZone = c.zone;
        sysCfg.timeZoneMin = c.minutes;
        EXPECT_EQ(update_ntp_time(), 0);
        EXPECT_NE(clock().find("clock: " + std::to_string(c.expect)), std::string::npos) << clock();
        EXPECT_LE(std::llabs(std::int64_t(host_time()) - std::int64_t(c.expect)), 2);
    }
    EXPECT_EQ(r.requests, 2);
    // The real-time clock holds the last setting: 2023-12-31 18:30.
    auto regs = board_rtc_regs();
    // Each register holds the two decimal digits of one field: minute 0x30, hour 0x18, day 0x31
    // and year 0x23. Only the low five bits of the month register are compared.
    EXPECT_EQ(regs[1], 0x30);
    EXPECT_EQ(regs[2], 0x18);
    EXPECT_EQ(regs[4], 0x31);
    EXPECT_EQ(regs[5] & 0x1F, 0x12);
    EXPECT_EQ(regs[6], 0x23);
}

TEST_F(Ntp, ForgedAnswersAreIgnored) {
    // The configured server's window sees only answers that must not count;
    // the next server's correct answer sets the clock.
    auto socks = bind_loopback({"127.0.0.2", "127.0.0.3"});
    // Every forgery carries a time 999 s later, so any that counted would show in the clock line.
    Responder bad(socks[0], [](int s, const std::uint8_t* req, const sockaddr_in& from) {
        // The first forgery comes from the right address but from a different port.
        int other = udp_socket("127.0.0.2", 0);
        send_to(other, answer(req, NTP_2024 + 999), from); // another port
        ::close(other);
        auto wrongOrig = answer(req, NTP_2024 + 999);
        // Byte 31 is the last originate byte, so flipping one bit breaks the match with the
        // request.
        wrongOrig[31] ^= 1;
        send_to(s, wrongOrig, from);
        auto mode3 = answer(req, NTP_2024 + 999);
        // The first byte the client itself sends, as RequestLayout checks.
        mode3[0] = 0x1B;
        send_to(s, mode3, from);
        auto stratum0 = answer(req, NTP_2024 + 999);
        stratum0[1] = 0;
        send_to(s, stratum0, from);
        auto shortAns = answer(req, NTP_2024 + 999);
        shortAns.resize(44);
        send_to(s, shortAns, from);
    });
    Responder good(socks[1], [](int s, const std::uint8_t* req, const sockaddr_in& from) {
        send_to(s, answer(req, NTP_2024 + 60), from);
    });
    servers("127.0.0.2", "127.0.0.3");
    sysCfg.timeZone = 0x10; // east 0:00
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(update_ntp_time(), 0);
    // Nothing from the configured server was accepted, so its wait ran its full time of about 3 s.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2900));
    // 1704067200 + 60 = 1704067260; zone 0x10 with zero minutes leaves it unchanged.
    EXPECT_EQ(clock(), "clock: 1704067260\n");
    EXPECT_EQ(bad.requests, 1);
    EXPECT_EQ(good.requests, 1);
}

TEST_F(Ntp, SilentServerIsPassedAfterThreeSeconds) {
    auto socks = bind_loopback({"127.0.0.2", "127.0.0.3"});
    Responder silent(socks[0], [](int, const std::uint8_t*, const sockaddr_in&) {});
    Responder good(socks[1], [](int s, const std::uint8_t* req, const sockaddr_in& from) {
        send_to(s, answer(req, NTP_2024), from);
    });
    servers("127.0.0.2", "0.0.0.0", "127.0.0.3");
    // Lets entries up to level 7 reach /mnt/log.txt, where the timeout message is looked for.
    sysLogL[SYSLOG_FILE] = 7;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(update_ntp_time(), 0);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(5500)); // not a second 3 s wait
    EXPECT_EQ(silent.requests, 1);
    EXPECT_EQ(good.requests, 1);
    EXPECT_NE(read("/mnt/log.txt").find("NTP select timeout\r\n"), std::string::npos);
    // The default zone 0x18 set by qelSysInit adds 28800 to 1704067200.
    EXPECT_EQ(clock(), "clock: 1704096000\n");
}

TEST_F(Ntp, NoServerLeavesTheClocks) {
    servers(nullptr, "0.0.0.0");
    sysLogL[SYSLOG_FILE] = 7;
    EXPECT_EQ(update_ntp_time(), -1);
    EXPECT_EQ(clock(), "");
    // No configured server: its empty entry cannot be sent to.
    EXPECT_NE(read("/mnt/log.txt").find("NTP sendto error\r\n"), std::string::npos);
}

} // namespace

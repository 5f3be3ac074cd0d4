/*
 * Asks NTP servers for the time and sets the clocks from the first valid answer. update_ntp_time
 * tries the configured server first, then the three factory or built-in ones, each on a fresh UDP
 * socket. get_ntp_time sends a request from construct_ntp_packet and waits up to 3 s for an answer
 * from that server whose originate timestamp echoes what was sent. ntp_answer_time turns the
 * transmit time into a broken-down time shifted by the configured zone.
 */
#include "system/ntp.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

// Used when the matching factory setting gives no value.
constexpr const char* BUILTIN_SERVERS[3] = {"162.159.200.1", "216.239.35.0", "129.6.15.28"};
constexpr std::size_t NTP_BUF = 256;

std::uint16_t server_port() {
    std::string v = host_factory_get(FACTORY_NTP_PORT, "123");
    char* end = nullptr;
    long p = std::strtol(v.c_str(), &end, 10);
    // Only a whole decimal string in 1-65535 is taken: "8123" gives 8123, while "123x", "0" or
    // "70000" give 123.
    return (end && !*end && p > 0 && p < 65536) ? std::uint16_t(p) : 123;
}

} // namespace

void construct_ntp_packet(std::uint8_t* buffer) {
    thread_local std::minstd_rand rng(std::random_device{}());
    std::memset(buffer, 0, NTP_PACKET_SIZE);
    buffer[0] = 0x1B; // LI 0, version 3, mode 3
    // The Unix time plus the 1900 offset, cut to 32 bits, is the transmit seconds.
    put_be32(buffer + 40, std::uint32_t(std::uint64_t(host_time()) + NTP_UNIX_OFFSET));
    // A random fraction makes the echoed originate timestamp hard to guess.
    put_be32(buffer + 44, std::uint32_t(rng()));
}

int get_ntp_time(int sock, sockaddr_in* server, std::tm* out) {
    std::uint8_t buf[NTP_BUF];
    construct_ntp_packet(buf);
    // The 8 transmit bytes, seconds and fraction, are kept to match the answer's originate
    // timestamp at offset 24.
    std::uint8_t sent[8];
    std::memcpy(sent, buf + 40, 8);
    if (!server || ::sendto(sock, buf, NTP_PACKET_SIZE, 0, reinterpret_cast<sockaddr*>(server),
                            sizeof *server) != ssize_t(NTP_PACKET_SIZE)) {
        qelSyslog(7, "NTP sendto error\r\n");
        return -1;
    }
    // A single deadline for the whole exchange, so ignored answers and interrupted polls do not
    // extend the 3 s wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(NTP_WAIT_MS);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{sock, POLLIN, 0};
        int r = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            qelSyslog(7, "NTP select timeout\r\n");
            return -1;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            qelSyslog(7, "NTP recvfrom error\r\n");
            return -1;
        }
        bool fromServer = from.sin_family == AF_INET && from.sin_addr.s_addr == server->sin_addr.s_addr &&
                          from.sin_port == server->sin_port;
        if (fromServer) {
            int rc = ntp_answer_time(buf, std::size_t(n), sent, out);
            // 0 and -1 end the exchange; 1 (an answer that does not count) is logged as ignored
            // and the wait goes on, like an answer from any other sender.
            if (rc <= 0) return rc;
        }
        char who[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, who, sizeof who);
        qelSyslog(7, "NTP answer from %s:%u ignored\r\n", who, unsigned(ntohs(from.sin_port)));
    }
}

int ntp_answer_time(const std::uint8_t* answer, std::size_t length, const std::uint8_t* sent, std::tm* out) {
    bool valid = length >= NTP_PACKET_SIZE && (answer[0] & 0x07) == 4 && answer[1] >= 1 && answer[1] <= 15 &&
                 std::memcmp(answer + 24, sent, 8) == 0;
    if (!valid) return 1;
    // Subtracting in 32 bits converts NTP seconds to Unix seconds modulo 2^32.
    std::int64_t t = std::uint32_t(get_be32(answer + 40) - NTP_UNIX_OFFSET);
    // The low nibble of timeZone holds hours and timeZoneMin minutes. Any bit in the high nibble
    // adds the offset, otherwise it is subtracted. Example: 0x18 with 30 minutes adds 30600 s.
    std::int64_t offset = (std::int64_t(sysCfg.timeZone & 0x0F) * 60 + sysCfg.timeZoneMin) * 60;
    t += (sysCfg.timeZone & 0xF0) ? offset : -offset;
    std::time_t tt = std::time_t(t);
    std::tm tm{};
    // gmtime_r is used because the zone shift is already in t.
    if (!gmtime_r(&tt, &tm)) return -1;
    if (out) *out = tm;
    return 0;
}

int update_ntp_time() {
    std::array<std::string, 4> list;
    for (int i = 0; i < 3; ++i) list[i] = host_factory_get(FACTORY_NTP_SERVERS[i], BUILTIN_SERVERS[i]);
    if (std::uint32_t ip = sysCfg.ntpServer) {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
        list[3] = text;
    }
    std::uint16_t port = server_port();
    std::tm tm{};
    bool got = false;
    for (int i = 3; i >= 0 && !got; --i) {
        if (list[i] == "0.0.0.0") continue;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = inet_addr(list[i].c_str());
        int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (sock < 0) {
            qelSyslog(7, "NTP socket error\r\n");
            return -1;
        }
        got = get_ntp_time(sock, &addr, &tm) == 0;
        ::close(sock);
    }
    if (!got) return -1;
    // struct tm counts years from 1900 and months from 0, so both are converted for
    // qelSysClockSet.
    qelSysClockSet(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return 0;
}

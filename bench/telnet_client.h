// A telnet client for the benchmarks that drive the CLI over a session: it
// answers nothing and drops the protocol's commands.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace bench {

struct TelnetClient {
    int fd = -1;
    // Acknowledges at once, as an interactive client's stack would for a
    // user: without it each echoed character waits for a delayed ACK.
    bool ackAtOnce = true;
    std::string seen;

    bool connect(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 100; ++i) {
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            ::usleep(20000);
        }
        return false;
    }
    // Connects and logs in; false when the server did not answer or the
    // login failed.
    bool login(int port, const std::string& user, const std::string& password) {
        if (!connect(port) || until("Username:").empty()) return false;
        send(user + "\r");
        until("Password:");
        send(password + "\r");
        return !until("# ").empty();
    }
    // Reads until the text seen ends with `tail`; the text read, or "" when
    // the session ended.
    std::string until(const std::string& tail) {
        for (;;) {
            if (seen.size() >= tail.size() && seen.compare(seen.size() - tail.size(), tail.size(), tail) == 0) {
                std::string out;
                out.swap(seen);
                return out;
            }
            unsigned char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (ackAtOnce) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            }
            if (n <= 0) return {};
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == 255) {  // IAC and its command (and option)
                    i += (i + 1 < n && buf[i + 1] >= 251) ? 2 : 1;
                    continue;
                }
                seen.push_back(static_cast<char>(buf[i]));
            }
        }
    }
    void send(const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
};

}  // namespace bench

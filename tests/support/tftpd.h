// tftpd-hpa on a free loopback port, serving a folder of its own. It needs
// root (it changes its root folder and user); start() is false elsewhere.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/host/host.h"
#include "support/net.h"

class Tftpd {
public:
    static constexpr const char* kServer = "/usr/sbin/in.tftpd";

    ~Tftpd() { stop(); }

    // With `create` the server also takes uploads of new files.
    bool start(const std::string& folder, bool create = false) {
        if (::geteuid() != 0 || ::access(kServer, X_OK) != 0) return false;
        dir_ = folder;
        create_ = create;
        if (!host_mkdirs(dir_) || ::chmod(dir_.c_str(), create ? 0777 : 0755) != 0) return false;
        // Another process may take the port first; the server then ends.
        for (int attempt = 0; attempt < 5; ++attempt)
            if (spawn()) return true;
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

    // A file the server hands out, readable by the user it runs as.
    bool put(const std::string& name, const std::string& data) {
        const std::string path = dir_ + "/" + name;
        return host_write_file_atomic(path, data, 0644);
    }

    int port() const { return port_; }

private:
    // Up once the port is taken while the server still runs.
    bool spawn() {
        port_ = free_loopback_port(SOCK_DGRAM);
        const std::string addr = "127.0.0.1:" + std::to_string(port_);
        const char* argv[] = {"in.tftpd", "-L", "-a", addr.c_str(), "-s", dir_.c_str(), create_ ? "-c" : nullptr,
                              nullptr};
        if (::posix_spawn(&pid_, kServer, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        auto ended = [this] {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
            pid_ = -1;
            return true;
        };
        for (int i = 0; i < 200 && !ended(); ++i) {
            if (port_taken()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (!ended()) return true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop();
        return false;
    }

    bool port_taken() const {
        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port_));
        const bool taken = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
        ::close(s);
        return taken;
    }

    std::string dir_;
    bool create_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
};

// olt-sim's process: the link, the chip, the control socket and the loop
// that drives them. The loop runs in the caller's thread (run) or in a thread
// of its own (start_thread), so tests can run the chip inside their process.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/chip.h"
#include "sim/link.h"

namespace sim {

struct SimOptions {
    std::string link;     // unix:PATH or packet:IFNAME
    std::string control;  // path of the control socket (none when empty)
    std::string root;     // the unit's file root, for files the chip reads
    ChipConfig chip;
    bool mac_given = false;
};

// Parses olt-sim's command line; false with `err` on a bad option.
bool parse_options(int argc, char** argv, SimOptions& out, std::string& err, bool& help);
std::string usage_text(const char* prog);

class Server {
public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool open(const SimOptions& opts, std::string& err);
    // Runs until stop() (or a "quit" command).
    void run();
    void start_thread();
    void stop();
    // Runs one control command line and returns its answer line.
    std::string command(std::string_view line);
    // Runs fn with the chip under the server's lock.
    template <class F> auto with_chip(F&& fn) {
        std::lock_guard lk(mu_);
        return fn(*chip_);
    }

private:
    void loop_once(int timeout_ms);
    void on_control_readable(std::size_t i);

    struct Client {
        int fd;
        std::string in;
    };

    SimOptions opts_;
    Link link_;
    std::unique_ptr<Chip> chip_;
    int ctl_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<Client> clients_;
    std::mutex mu_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim

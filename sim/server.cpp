/*
 * Runs the simulated chip as a process: parses the command line, opens the management link, a wake
 * pipe and an optional control socket, and builds the Chip with a callback that sends its frames
 * on the link. The loop polls the link, the wake pipe, the control listener and each control
 * client, and feeds frames and command lines to the chip. Every use of the chip holds mu_, so
 * command() and with_chip() can run from other threads while the loop runs on its own. open() must
 * succeed before run() or start_thread(); stop() sets stop_ and writes to the wake pipe so a
 * waiting poll returns.
 */
#include "sim/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/control.h"

namespace sim {

std::string usage_text(const char* prog) {
    // The control commands' help from control_help() is appended after the last line here, which
    // is why it ends with a heading.
    std::string s = std::string("usage: ") + prog + " --link unix:PATH|packet:IFNAME [options]\n" +
        "       " + prog + " ctl [--control PATH] WORD...\n" +
        "  --link unix:PATH       the chip's end of the management link: a UNIX datagram\n"
        "                         socket at PATH (qelolt --chip-link unix:PATH), or\n"
        "  --link packet:IFNAME   a raw packet socket on interface IFNAME\n"
        "  --control PATH         control socket (UNIX stream, one command per line)\n"
        "  --onus N               ONUs on each PON port, at LLIDs 0 to N-1\n"
        "  --root DIR             the unit's file root\n"
        "  --device N             the chip's device id (default 0)\n"
        "  --mac MAC              the chip's MAC (default 02:13:25:00:00:20, or the\n"
        "                         interface's for a packet link)\n"
        "  --no-autoctl           do not send the control message once registered\n"
        "  --loader               power on into the boot loader, which asks for the image\n"
        "  --onu-events           the ONUs register by themselves (register and OAM link\n"
        "                         events) once the host lists the chip, on a PON it has\n"
        "                         enabled and whose MPCP grants are on, and on onu add/del;\n"
        "                         an LLID the host deregisters reports its link down and\n"
        "                         registers again after its back-off\n"
        "  --onu-backoff MS       that back-off (default 2000; 0: never again)\n"
        "\nctl sends the words as one control command line to the control socket (--control,\n"
        "or QEL_SIM_CONTROL, or scripts/run's var/root/tmp/olt-sim.sock.ctl) and prints\n"
        "the answer; its status is 0 for \"ok ...\", 1 for \"error: ...\", 2 when no\n"
        "olt-sim answers there.\n"
        "\nPON ports are numbered 0 to 3 here (PORT), 1 to 4 on the unit (olt 1 is PORT 0).\n"
        "\ncontrol commands (answered with one line, \"ok ...\" or \"error: ...\"):\n";
    return s + control_help();
}

bool parse_options(int argc, char** argv, SimOptions& o, std::string& err, bool& help) {
    help = false;
    // --help does not end the scan: later options are still checked, and an unknown one still
    // fails.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and advances i past it; at the end of argv
        // it fails with the option's name in err.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) { err = a + " needs a value"; return false; }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--link") {
            if (!value(o.link)) return false;
        } else if (a == "--control") {
            if (!value(o.control)) return false;
        } else if (a == "--root") {
            if (!value(o.root)) return false;
        } else if (a == "--onus" || a == "--device" || a == "--onu-backoff") {
            if (!value(v)) return false;
            char* end = nullptr;
            unsigned long n = std::strtoul(v.c_str(), &end, 10);
            // A value must be all decimal digits: "12x" stops strtoul at 'x' so *end is set, and
            // an empty value is refused outright; "--onus 65" fails the 64 limit, and the 32-bit
            // limit matters where unsigned long is 64 bits.
            if (v.empty() || *end || n > (a == "--onus" ? 64ul : 0xFFFFFFFFul)) {
                err = "bad " + a + " value " + v;
                return false;
            }
            if (a == "--onus") o.chip.onus = int(n);
            else if (a == "--device") o.chip.device = std::uint32_t(n);
            else o.chip.onu_backoff_ms = unsigned(n);
        } else if (a == "--mac") {
            if (!value(v)) return false;
            if (!parse_mac(v, o.chip.mac)) { err = "bad MAC " + v; return false; }
            o.mac_given = true;
        } else if (a == "--no-autoctl") {
            o.chip.auto_control = false;
        } else if (a == "--loader") {
            o.chip.loader_at_start = true;
        } else if (a == "--onu-events") {
            o.chip.onu_events = true;
        } else {
            err = "unknown option " + a;
            return false;
        }
    }
    // With --help given, a missing --link is not an error, so the caller can print the usage.
    if (!help && o.link.empty()) {
        err = "--link is required";
        return false;
    }
    return true;
}

// stop() comes first so the loop thread has finished before its descriptors are closed; the
// control socket's file is removed so the next open can bind there.
Server::~Server() {
    stop();
    for (auto& c : clients_) ::close(c.fd);
    if (ctl_fd_ >= 0) {
        ::close(ctl_fd_);
        ::unlink(opts_.control.c_str());
    }
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

// On failure the descriptors opened so far stay open and the destructor closes them.
bool Server::open(const SimOptions& opts, std::string& err) {
    opts_ = opts;
    if (!link_.open(opts.link, err)) return false;
    ChipConfig cfg = opts.chip;
    // The interface's MAC is used only when no --mac was given and the link reports one.
    if (!opts.mac_given && link_.hw_mac()) cfg.mac = *link_.hw_mac();
    chip_ = std::make_unique<Chip>(cfg, [this](const Bytes& f) {
        if (!link_.send(f)) chip_->count_unsent();
    });
    // Non-blocking, so draining the read end in loop_once stops once the pipe is empty instead of
    // blocking.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) < 0) {
        err = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (!opts.control.empty()) {
        sockaddr_un a{};
        // Refuses a path that would leave no room for the terminating NUL that the zeroed address
        // supplies.
        if (opts.control.size() >= sizeof a.sun_path) {
            err = "control path too long";
            return false;
        }
        ctl_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, opts.control.c_str(), opts.control.size());
        ::unlink(opts.control.c_str());
        if (ctl_fd_ < 0 || ::bind(ctl_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
            ::listen(ctl_fd_, 8) < 0) {
            err = "control socket " + opts.control + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::string Server::command(std::string_view line) {
    std::lock_guard lk(mu_);
    return control_run(*chip_, line);
}

void Server::on_control_readable(std::size_t i) {
    char buf[2048];
    // A read of 0 (the client closed) or an error drops the client; the caller walks clients
    // backwards, so this erase moves no index it has yet to visit.
    ssize_t n = ::read(clients_[i].fd, buf, sizeof buf);
    if (n <= 0) {
        ::close(clients_[i].fd);
        clients_.erase(clients_.begin() + long(i));
        return;
    }
    Client& c = clients_[i];
    c.in.append(buf, std::size_t(n));
    std::size_t nl;
    // Answers each complete line in turn; a partial line stays in c.in until a later read brings
    // its end.
    while ((nl = c.in.find('\n')) != std::string::npos) {
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        std::string out;
        // quit stops the loop without touching the chip; the "\r" form accepts clients that end
        // lines with CRLF.
        if (line == "quit" || line == "quit\r") {
            stop_ = true;
            out = "ok";
        } else {
            std::lock_guard lk(mu_);
            out = control_run(*chip_, line);
        }
        out += '\n';
        (void)!::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);  // the client may be gone
    }
    if (c.in.size() > 4096) c.in.clear();  // no line end in sight: drop it
}

void Server::loop_once(int timeout_ms) {
    std::vector<pollfd> fds;
    // The order is fixed: 0 link, 1 wake pipe, 2 control listener when there is one, then one
    // entry per client from first_client on.
    fds.push_back({link_.fd(), POLLIN, 0});
    fds.push_back({wake_[0], POLLIN, 0});
    if (ctl_fd_ >= 0) fds.push_back({ctl_fd_, POLLIN, 0});
    std::size_t first_client = fds.size();
    for (auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), timeout_ms);
    if (fds[0].revents & POLLIN) {
        std::uint8_t buf[kMaxFrame + 64];
        // At most 64 frames per pass so a busy link cannot starve the control clients; the lock is
        // taken per frame so command() can get in between frames.
        for (int k = 0; k < 64; ++k) {
            long n = link_.recv(buf, sizeof buf);
            if (n < 0) break;
            std::lock_guard lk(mu_);
            chip_->on_frame(std::span(buf, std::size_t(n)), Clock::now());
        }
    }
    if (fds[1].revents & POLLIN) {
        char b[64];
        while (::read(wake_[0], b, sizeof b) > 0) {}
    }
    if (ctl_fd_ >= 0 && (fds[2].revents & POLLIN)) {
        int fd = ::accept4(ctl_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The new client is polled from the next pass, as this pass's set was built before it.
        if (fd >= 0) clients_.push_back({fd, {}});
    }
    for (std::size_t i = fds.size(); i-- > first_client;)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) on_control_readable(i - first_client);
}

void Server::run() {
    while (!stop_) {
        // While the chip is stalled only the wake pipe is polled: link frames and control commands
        // wait until the stall ends. ceil rounds up, e.g. 2.3 ms left waits 3 ms, so the loop
        // never spins on a 0 ms poll.
        std::chrono::milliseconds stalled{0};
        {
            std::lock_guard lk(mu_);
            const auto now = Clock::now();
            if (chip_->stalled_until() > now)
                stalled = std::chrono::ceil<std::chrono::milliseconds>(chip_->stalled_until() - now);
        }
        if (stalled.count() > 0) {
            pollfd wake{wake_[0], POLLIN, 0};
            ::poll(&wake, 1, int(stalled.count()));  // stop() still wakes it
            continue;
        }
        int timeout = 100;
        {
            std::lock_guard lk(mu_);
            auto now = Clock::now();
            // Waits until the chip's next due time, capped at 100 ms so stop_ is seen soon: due in
            // 40.2 ms truncates to 40 and waits 41; an overdue time gives a negative count clamped
            // to 0.
            if (auto due = chip_->run_due(now)) {
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now).count();
                timeout = int(std::clamp<long long>(ms + 1, 0, 100));
            }
        }
        loop_once(timeout);
    }
}

void Server::start_thread() {
    // The loop then runs on its own thread; other threads reach the chip through command() or
    // with_chip(), both under mu_.
    thread_ = std::thread([this] { run(); });
}

void Server::stop() {
    stop_ = true;
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    // No join when stop() runs on the loop thread itself, which would otherwise wait on itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace sim

#include "platform/board/gpio.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr unsigned kFans = 4;   // fans 1-3 (index 0 unused)

struct Gpio {
    std::mutex lock;
    bool present = true;
    bool button = false;
    std::array<std::uint32_t, kFans> rpm{0, 3000, 3000, 3000};
    std::array<bool, kFans> fail{};
    unsigned chip_resets = 0;
    std::set<int> open_fds;
    std::string sim_control;
};

Gpio& gpio() {
    static Gpio g;
    return g;
}

// How long a reset told to olt-sim may take to be answered: far longer than
// any stall of a busy machine, short of a chip wait.
constexpr int kTellAnswerSeconds = 60;

// Reads up to the end of the answer line, its connection's end or the time-out.
void await_line(int fd) {
    timeval tv{kTellAnswerSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (;;) {
        char c;
        const ssize_t r = ::recv(fd, &c, 1, 0);
        if (r == 1 && c != '\n') continue;
        if (r < 0 && errno == EINTR) continue;
        return;
    }
}

// Sends one line to olt-sim's control socket (stream or datagram). On a
// stream the answer line is awaited: the board's reset pulse takes effect
// before the call returns, so no frame of the chip's life before it can
// reach a channel opened after it.
void tell_sim(const std::string& path, const char* line) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) return;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            ssize_t n = ::send(fd, line, std::strlen(line), MSG_NOSIGNAL);
            if (n >= 0 && type == SOCK_STREAM) await_line(fd);
            ::close(fd);
            if (n >= 0) return;
            continue;
        }
        int err = errno;
        ::close(fd);
        if (err != EPROTOTYPE) return;
    }
}

}  // namespace

int gpio_open(const char* dev, int) {
    if (!dev || std::strcmp(dev, "/dev/gpio")) {
        errno = ENOENT;
        return -1;
    }
    std::lock_guard g(gpio().lock);
    if (!gpio().present) {
        errno = ENOENT;
        return -1;
    }
    // A real descriptor stands for the open device.
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd >= 0) gpio().open_fds.insert(fd);
    return fd;
}

int gpio_close(int fd) {
    {
        std::lock_guard g(gpio().lock);
        if (!gpio().open_fds.erase(fd)) {
            errno = EBADF;
            return -1;
        }
    }
    return ::close(fd);
}

int gpio_ioctl(int fd, unsigned long cmd, void* arg) {
    std::string tell;
    {
        std::lock_guard g(gpio().lock);
        Gpio& s = gpio();
        if (!s.open_fds.count(fd)) {
            errno = EBADF;
            return -1;
        }
        if (!arg) {
            errno = EFAULT;
            return -1;
        }
        switch (cmd) {
        case GPIO_IOC_SYS_RST:
            if (s.button) {
                std::memcpy(arg, "sys_rst", 7);
                s.button = false;
            }
            return 0;
        case GPIO_IOC_PON_RESET:
            ++s.chip_resets;
            tell = s.sim_control;
            break;
        case GPIO_IOC_FAN_SPEED: {
            std::uint32_t fan;
            std::memcpy(&fan, arg, sizeof fan);
            if (fan == 0 || fan >= kFans || s.fail[fan]) {
                errno = EIO;
                return -1;
            }
            std::memcpy(arg, &s.rpm[fan], sizeof fan);
            return 0;
        }
        default:
            errno = ENOTTY;
            return -1;
        }
    }
    if (!tell.empty()) tell_sim(tell, "reset\n");
    return 0;
}

void board_gpio_reset() {
    std::lock_guard g(gpio().lock);
    Gpio& d = gpio();
    d.present = true;
    d.button = false;
    d.rpm = {0, 3000, 3000, 3000};
    d.fail = {};
    d.chip_resets = 0;
    d.sim_control.clear();
}

void board_gpio_present_set(bool present) {
    std::lock_guard g(gpio().lock);
    gpio().present = present;
}

void board_gpio_button_press() {
    std::lock_guard g(gpio().lock);
    gpio().button = true;
}

void board_gpio_fan_set(unsigned fan, std::uint32_t rpm, bool fail) {
    if (fan >= kFans) return;
    std::lock_guard g(gpio().lock);
    gpio().rpm[fan] = rpm;
    gpio().fail[fan] = fail;
}

unsigned board_gpio_chip_resets() {
    std::lock_guard g(gpio().lock);
    return gpio().chip_resets;
}

int board_gpio_open_count() {
    std::lock_guard g(gpio().lock);
    return int(gpio().open_fds.size());
}

void board_gpio_sim_control_set(const std::string& path) {
    std::lock_guard g(gpio().lock);
    gpio().sim_control = path;
}

std::string board_gpio_sim_control() {
    std::lock_guard g(gpio().lock);
    return gpio().sim_control;
}

/*
 * Runs a once-a-second tick that polls the GPIO device for a reset-button request, then calls the
 * registered timer receiver. qelSysHandle runs one tick in the caller's thread and starts a
 * detached thread, only once, that repeats the tick on absolute monotonic deadlines. When
 * qelOltSysDefault finds a factory default, it removes the listed /mnt files and the entries with
 * the listed prefixes, asks the binding receiver to drop its pending writes, and then calls the
 * reboot receiver.
 */
#include "system/tick.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/board/gpio.h"
#include "platform/host/host.h"
#include "system/receivers.h"

namespace {

// What a factory default removes from /mnt: exact names, then name prefixes.
constexpr std::string_view kFactoryFiles[] = {"account.tdb", "snmpd.conf"};
constexpr std::string_view kFactoryPrefixes[] = {"link-", "sw", "olt"};

void tick_once() {
    qelOltSysDefault();
    if (system_receivers.timer_tick) system_receivers.timer_tick();
}

void tick_thread() {
    pthread_setname_np(pthread_self(), "qelSysHandle");
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        // Each deadline is exactly one second after the previous one, counted from the first clock
        // reading, so time spent inside tick_once does not add up as drift.
        next.tv_sec += 1;
        // An interruption by a signal sleeps again towards the same deadline instead of cutting
        // the tick short.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        tick_once();
    }
}

// Removes one entry without following links; a folder goes with its content.
void remove_entry(const std::string& path) {
    // A missing entry counts as already removed; remove_all is used only when unlink refuses with
    // EISDIR or EPERM.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
    if (errno == EISDIR || errno == EPERM) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

}  // namespace

void qelSysFactoryFilesRemove() {
    std::string mnt = host_path("/mnt");
    for (auto name : kFactoryFiles) remove_entry(mnt + "/" + std::string(name));
    DIR* d = ::opendir(mnt.c_str());
    if (!d) return;
    // Names are collected first and removed only after closedir, so readdir never walks a folder
    // that is being changed.
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        for (auto prefix : kFactoryPrefixes)
            if (n.starts_with(prefix)) {
                doomed.emplace_back(n);
                break;
            }
    }
    ::closedir(d);
    for (auto& n : doomed) remove_entry(mnt + "/" + n);
    // A binding write under way or queued would bring its file back.
    if (system_receivers.binding_files_remove) system_receivers.binding_files_remove();
}

int qelOltSysDefault() {
    int fd = gpio_open("/dev/gpio", O_RDWR);
    if (fd < 0) return -1;
    char buf[10] = {};
    gpio_ioctl(fd, GPIO_IOC_SYS_RST, buf);
    // Only a buffer that starts with the seven bytes of sys_rst counts as a request; any other
    // answer leaves every file in place.
    if (std::memcmp(buf, "sys_rst", 7) != 0) {
        gpio_close(fd);
        return 0;
    }
    qelSysFactoryFilesRemove();
    gpio_close(fd);
    if (system_receivers.reboot) system_receivers.reboot();
    return 0;
}

void qelPon8022HardwareReset() {
    int fd = gpio_open("/dev/gpio", O_RDWR);
    if (fd < 0) {
        std::printf("Reset Pon Fail...\r");
        std::fflush(stdout);
        return;
    }
    char buf[10] = {};
    gpio_ioctl(fd, GPIO_IOC_PON_RESET, buf);
    gpio_close(fd);
}

void qelSysHandle() {
    tick_once();
    static std::once_flag started;
    std::call_once(started, [] { std::thread(tick_thread).detach(); });
}

/*
 * Backs each flash partition with a file at the host path of its device name, created filled with
 * 0xFF on first open. MEMGETINFO is answered from the file's size, and MEMERASE writes 0xFF over
 * whole erase blocks of the file. Reads and writes go straight to the descriptor. Atomic switches
 * set by tests can make erases, reads or writes fail with EIO first.
 */
#include "platform/board/mtd.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host.h"

namespace {

struct Partition {
    std::string_view dev;
    std::uint32_t size;
};

// Each size is a whole number of 0x10000-byte erase blocks; for example, 0x80000 is 8 blocks.
constexpr std::array<Partition, 6> kPartitions = {{
    {"/dev/mtd0", 0x80000},    // boot loader
    {"/dev/mtd1", 0x20000},
    {"/dev/mtd2", 0x40000},    // boot parameters in the first 128 KiB
    {"/dev/mtd3", 0x700000},   // system image, bank 1
    {"/dev/mtd4", 0x700000},   // system image, bank 2
    {"/dev/mtd5", 0x100000},
}};

std::atomic<bool> g_erase_fail{false};
std::atomic<bool> g_write_fail{false};
// The next reads and writes to fail. Each failed call uses up one.
std::atomic<int> g_read_fails{0};
std::atomic<int> g_write_fails{0};
// -1 makes no single partition fail.
std::atomic<int> g_write_fail_dev{-1}; // index into kPartitions

const Partition* find(std::string_view dev) {
    for (const auto& p : kPartitions)
        if (p.dev == dev) return &p;
    return nullptr;
}

// Writes len bytes of 0xFF starting at off, at most one erase block per pwrite. A short write
// continues where it stopped, and an error or zero-length write returns false.
bool fill_ff(int fd, std::uint64_t off, std::uint64_t len) {
    std::vector<std::uint8_t> ff(MTD_SIM_ERASESIZE, 0xFF);
    while (len) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(len, ff.size()));
        ssize_t w = ::pwrite(fd, ff.data(), n, off_t(off));
        if (w <= 0) return false;
        off += std::uint64_t(w);
        len -= std::uint64_t(w);
    }
    return true;
}

// Creates the partition file erased when it does not exist yet.
bool ensure(const Partition& p, const std::string& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0) return true;
    auto slash = file.rfind('/');
    // Parent folders are made first. A file directly under / has none to make.
    if (slash != std::string::npos && slash > 0) host_mkdirs(file.substr(0, slash));
    // The erased file is built under a ".new" name and renamed only after fsync, so a half-filled
    // partition never appears under the real name.
    std::string tmp = file + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = fill_ff(fd, 0, p.size) && ::fsync(fd) == 0;
    ::close(fd);
    // On any failure the temporary file is removed and the open fails.
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::uint32_t mtd_partition_size(const char* dev) {
    // A null or unknown device gives 0.
    const Partition* p = dev ? find(dev) : nullptr;
    return p ? p->size : 0;
}

void board_mtd_erase_fail_set(bool fail) { g_erase_fail = fail; }
void board_mtd_write_fail_set(bool fail) { g_write_fail = fail; }
void board_mtd_read_fail_set(int count) { g_read_fails = count; }
void board_mtd_write_fails_set(int count) { g_write_fails = count; }
void board_mtd_write_fail_dev(const char* dev) {
    const Partition* p = dev ? find(dev) : nullptr;
    // Keeps the table index, so a write is matched by file identity rather than by name.
    g_write_fail_dev = p ? int(p - kPartitions.data()) : -1;
}

namespace {

// Whether the descriptor is the partition's file.
bool is_partition(int fd, int index) {
    struct stat a{}, b{};
    // Compares the descriptor's device and inode with the partition file's, so any descriptor open
    // on that file matches.
    return ::fstat(fd, &a) == 0 && ::stat(host_path(kPartitions[std::size_t(index)].dev).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

ssize_t mtd_pread(int fd, void* buf, std::size_t len, off_t offset) {
    // fetch_sub's old value decides, so concurrent readers fail only as many times as were
    // counted. The first load skips the decrement when none are pending.
    if (g_read_fails.load() > 0 && g_read_fails.fetch_sub(1) > 0) {
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buf, len, offset);
}

ssize_t mtd_write(int fd, const void* buf, std::size_t len) {
    const int failing = g_write_fail_dev.load();
    int left = g_write_fails.load();
    // The compare-exchange retakes left on a lost race and decrements only while it is positive,
    // so the count never goes below zero.
    while (left > 0 && !g_write_fails.compare_exchange_weak(left, left - 1)) {}
    // A counted failure, the global switch or a match with the failing partition ends the write
    // with EIO before any byte is written.
    if (left > 0 || g_write_fail || (failing >= 0 && is_partition(fd, failing))) {
        errno = EIO;
        return -1;
    }
    return ::write(fd, buf, len);
}

int mtd_open(const char* dev, int flags) {
    const Partition* p = dev ? find(dev) : nullptr;
    if (!p) {
        errno = ENOENT;
        return -1;
    }
    std::string file = host_path(p->dev);
    if (!ensure(*p, file)) return -1;
    // O_CREAT and O_TRUNC are dropped, so an open can never shrink the partition file below its
    // size.
    return ::open(file.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC);
}

int mtd_ioctl(int fd, unsigned long request, void* arg) {
    // arg is checked before the request, so a null argument gets EFAULT even for an unknown
    // request.
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) return -1;
    // Only regular files answer; other descriptors get ENOTTY.
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    if (request == MEMGETINFO) {
        mtd_info_user info{};
        info.type = MTD_NORFLASH;
        info.flags = MTD_CAP_NORFLASH;
        // The size comes from the file on disk, not from the table.
        info.size = std::uint32_t(st.st_size);
        info.erasesize = MTD_SIM_ERASESIZE;
        info.writesize = 1;
        std::memcpy(arg, &info, sizeof info);
        return 0;
    }
    if (request == MEMERASE) {
        erase_info_user e;
        std::memcpy(&e, arg, sizeof e);
        // The end is summed in 64 bits so it cannot wrap. For example, start 0x10000 with length
        // 0x20000 on a 0x40000 file passes.
        std::uint64_t end = std::uint64_t(e.start) + e.length;
        if (e.length == 0 || e.start % MTD_SIM_ERASESIZE || e.length % MTD_SIM_ERASESIZE ||
            end > std::uint64_t(st.st_size)) {
            errno = EINVAL;
            return -1;
        }
        // A descriptor opened read-only cannot erase.
        int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || (fl & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
        // The test switch applies only after the argument checks, so a malformed request still
        // gets EINVAL.
        if (g_erase_fail) {
            errno = EIO;
            return -1;
        }
        if (!fill_ff(fd, e.start, e.length)) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

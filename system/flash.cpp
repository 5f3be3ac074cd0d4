/*
 * Checks upgrade image files, loads boot and system images into the shared gLoadMPUOperation
 * entries, writes data to flash partitions and edits the boot parameter bytes. qelSysImageLoad
 * holds its lock while it tests that the kind's entry is idle and runs qelSysFileCheck. That check
 * reads the file's last four bytes, then goes to check_flash_image (the whole file into a malloc'd
 * entry buffer) or to check_web_image (header checks, then the archive into a temporary file). A
 * loaded entry stays busy until qelImageEntryRelease. qelMtdBlockFlash erases and then writes a
 * partition from its start, keeping progress and outcome in an entry, and bootParamUpdate flips
 * the standby choice.
 */
#include "system/flash.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/board/mtd.h"
#include "platform/host/bytes.h"
#include "platform/host/crc32.h"
#include "platform/host/host.h"
#include "system/receivers.h"
#include "system/syslog.h"

// Shared by every upgrade path: entries 0 and 1 are indexed directly by ImageKind (boot, system),
// and the web check fills entry LOAD_WEB.
LoadMPUOperation gLoadMPUOperation;

namespace {

constexpr const char* WEB_ARCHIVE_TMP = "/tmp/web.tar.bz2";
constexpr const char* BOOT_PARAM_DEV = "/dev/mtd2";

void broadcast(const char* text) {
    if (system_receivers.broadcast) system_receivers.broadcast(text);
}

void console(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}


// The expected last four bytes of a file of one kind, its size limit and the refusal format
// (function name, path, then the four bytes found). TRAILERS is indexed by kind, so only
// IMAGE_BOOT (0) and IMAGE_SYSTEM (1) may use it.
struct Trailer {
    std::uint8_t bytes[4];
    std::uint32_t max;
    const char* refusal;
};
constexpr Trailer TRAILERS[2] = {
    {{0x11, 0x22, 0x33, 0x44}, IMAGE_BOOT_MAX, "(%s)Not BOOT file-%s, code=0x%02x%02x%02x%02x, err..."},
    {{0xA0, 0xB0, 0xC0, 0xDC}, IMAGE_SYSTEM_MAX, "(%s)Not system file-%s, code=0x%02x%02x%02x%02x, err..."},
};

// Always reads from offset 0, because the offset passed is the count read so far, whatever the
// descriptor's position. A short read continues where it stopped and EINTR is retried. An early
// end (0) or any other error gives false. MTD callers pass mtd_pread in place of ::pread.
bool read_all(int fd, std::uint8_t* buf, std::size_t len,
              ssize_t (*read_at)(int, void*, std::size_t, off_t) = ::pread) {
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = read_at(fd, buf + got, len - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += std::size_t(n);
    }
    return true;
}

// Unlike read_all this writes at the descriptor's current position, so callers seek to 0 or erase
// first. Short writes continue and EINTR is retried.
bool write_all(int fd, const std::uint8_t* buf, std::size_t len) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = mtd_write(fd, buf + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Boot or system image: trailer, size, then the whole file into the entry.
int check_flash_image(int fd, const char* path, int kind, const std::uint8_t tail[4], off_t size) {
    // Only kinds 0 and 1 reach here, from qelSysFileCheck.
    const Trailer& t = TRAILERS[kind];
    if (std::memcmp(tail, t.bytes, 4) != 0) {
        qelSyslog(7, t.refusal, "qelSysFileCheck", path, tail[0], tail[1], tail[2], tail[3]);
        return 1;
    }
    // Example: a boot file of 0x80000 bytes exceeds IMAGE_BOOT_MAX (0x7FFFF) and is refused before
    // any allocation.
    if (size > off_t(t.max)) {
        qelSyslog(5, "Error: File %s is too big.", path);
        return 1;
    }
    ImageLoadEntry& e = gLoadMPUOperation.entry[kind];
    // The state becomes LOADED before the allocation and read can fail, and a failure below leaves
    // it so; qelSysImageLoad releases the entry on any nonzero result.
    e.state = IMAGE_STATE_LOADED;
    e.length = std::uint32_t(size);
    // Size is at least 4 here, since qelSysFileCheck refuses shorter files.
    e.data = static_cast<std::uint8_t*>(std::malloc(std::size_t(size)));
    if (!e.data) {
        qelSyslog(7, "(%s)alloc mem fail..\r\n.", "qelSysFileCheck");
        return 1;
    }
    // On a failed read the buffer is freed and nulled so the entry never points at freed memory.
    if (!read_all(fd, e.data, std::size_t(size))) {
        std::free(e.data);
        e.data = nullptr;
        qelSyslog(7, "(%s)Read file[%s] fail..\r\n.", "qelSysFileCheck", path);
        return 1;
    }
    return 0;
}

// Checks the part at the start of a web image, printing why it is refused.
bool check_web_part(const std::uint8_t* buf, std::size_t size) {
    char msg[96];
    // Header layout, big-endian: seal at 0, file type at 4, header version at 5, data CRC at 56,
    // data length at 60. The caller guarantees more than 64 bytes.
    std::uint32_t seal = get_be32(buf);
    std::uint8_t type = buf[4], hdrVersion = buf[5];
    std::uint32_t crc = get_be32(buf + 56), dataLen = get_be32(buf + 60);
    if (seal != WEB_IMAGE_SEAL) {
        console("Invalid header seal! This is not a programed flash image.");
        return false;
    }
    if (hdrVersion != 1) {
        std::snprintf(msg, sizeof msg, "Invalid header version! Image header version is %d.\n", hdrVersion);
        console(msg);
        return false;
    }
    // The sum is taken in 64 bits so a huge length cannot wrap: 64 + 0xFFFFFFF0 would pass a
    // 32-bit test.
    if (std::uint64_t(WEB_IMAGE_HEADER) + dataLen > size) {
        console("Flash image size is bogus!");
        return false;
    }
    // The CRC covers only the data after the 64-byte header.
    std::uint32_t computed = qelWebImageCrc(buf + WEB_IMAGE_HEADER, dataLen);
    if (computed != crc) {
        std::snprintf(msg, sizeof msg, "CRC is incorrect. Calculated CRC is %08X\n", computed);
        console(msg);
        return false;
    }
    if (type != 5) {
        std::snprintf(msg, sizeof msg, "Unknown file type %d!\n", type);
        console(msg);
        return false;
    }
    // check_web_image resets partCount to 0 first, so a single part always passes this limit.
    if (gLoadMPUOperation.partCount >= 4) {
        console("Too number of files!");
        return false;
    }
    ++gLoadMPUOperation.partCount;
    return true;
}

// The size limit is applied before the whole file is read into memory.
int check_web_image(int fd, const char* path, off_t size) {
    if (size > off_t(IMAGE_WEB_MAX)) {
        qelSyslog(5, "Error: File %s is too big.", path);
        return 1;
    }
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
    if (!read_all(fd, buf.data(), buf.size())) {
        qelSyslog(3, "Read file %s failed.\n", path);
        return 1;
    }
    // Both counters are cleared before check_web_part increments partCount.
    gLoadMPUOperation.webWord = 0;
    gLoadMPUOperation.partCount = 0;
    // Only single-part files: at most 8 bytes may follow the part's data.
    bool ok = buf.size() > WEB_IMAGE_HEADER && check_web_part(buf.data(), buf.size());
    std::uint32_t dataLen = ok ? get_be32(&buf[60]) : 0;
    // check_web_part has ensured 64 + dataLen <= size, so this cannot underflow. Example: 1000
    // data bytes in a file of 1072 leave 8 and pass, while 1073 leaves 9 and is refused.
    if (ok && buf.size() - WEB_IMAGE_HEADER - dataLen > 8) {
        console("Too number of files!");
        ok = false;
    }
    if (!ok) {
        qelSyslog(3, "Parse file %s failed, length %d.\n", path, int(size));
        return 1;
    }
    // Only the web descriptor fields change here; the entry's state is left as it was.
    ImageLoadEntry& e = gLoadMPUOperation.entry[LOAD_WEB];
    e.type = buf[4];
    std::memcpy(e.fileVersion, &buf[12], 4);
    std::memcpy(e.buildDate, &buf[16], 6);
    e.checkValue = get_be32(&buf[56]);
    e.length = dataLen;
    e.data = nullptr; // the buffer does not outlive the check
    e.percent = 0;

    // The archive file is the part's data followed by the 4 version bytes and 6 build-date bytes,
    // written whole through host_write_file_atomic with mode 0644.
    std::string archive(reinterpret_cast<const char*>(&buf[WEB_IMAGE_HEADER]), dataLen);
    archive.append(reinterpret_cast<const char*>(e.fileVersion), 4);
    archive.append(reinterpret_cast<const char*>(e.buildDate), 6);
    if (!host_write_file_atomic(host_path(WEB_ARCHIVE_TMP), archive, 0644)) {
        qelSyslog(3, "(%s)Write file[/tmp/web.tar.bz2] fail...\r\n", "qelSysFileCheck");
        return 1;
    }
    return 0;
}

// Progress of one phase of the flash writer: a few values are shown, each
// more than 30 above the last one shown.
struct Progress {
    // Prepended to every text of the current phase; the writer swaps it between the erase and
    // write phases.
    const char* prefix;
    std::int8_t threshold = 0;
    std::minstd_rand& rng;

    void text(const char* value) { broadcast((std::string(prefix) + value).c_str()); }
    // percent = done * 100 / total, e.g. 7 of 20 gives 35. A value is shown only when show is set,
    // it is not 100 and it exceeds threshold. Showing 12 then needs a later value above 42 to 51,
    // from the random step of 30 plus 0 to 9. 100 is never shown here; callers send "100%"
    // themselves.
    void step(ImageLoadEntry& e, unsigned done, unsigned total, bool show) {
        e.percent = std::uint8_t(done * 100 / total);
        if (!show || e.percent == 100 || e.percent <= threshold) return;
        char v[16];
        std::snprintf(v, sizeof v, "%02d%%\r\n", e.percent);
        text(v);
        threshold = std::int8_t(e.percent + int(rng() % 10) + 30);
    }
};

// True only when the MEMGETINFO request succeeds; callers also reject an erase size of 0 before
// dividing by it.
bool mtd_geometry(int fd, mtd_info_user& info) { return mtd_ioctl(fd, MEMGETINFO, &info) == 0; }

bool mtd_erase_at(int fd, std::uint32_t start, std::uint32_t length) {
    erase_info_user e{start, length};
    return mtd_ioctl(fd, MEMERASE, &e) == 0;
}

} // namespace


// Indexes outside 0-3 are ignored, and freeing a null pointer does nothing, so an idle entry can
// be released again. Percent, error code and the web fields are kept.
void qelImageEntryRelease(int index) {
    if (index < 0 || index > 3) return;
    ImageLoadEntry& e = gLoadMPUOperation.entry[index];
    std::free(e.data);
    e.data = nullptr;
    e.length = 0;
    e.state = IMAGE_STATE_IDLE;
}

// The running value from crc32_update is returned without the final inversion.
std::uint32_t qelWebImageCrc(const std::uint8_t* data, std::size_t len) {
    return crc32_update(0xFFFFFFFFu, data, len);
}

// The path is mapped through host_path. A failed stat gives 1 without a log. The last four bytes
// are read by offset, so files shorter than 4 bytes are refused. IMAGE_ANY is accepted once they
// are read, and an unknown kind gives 1. The descriptor is closed on every path after the open.
int qelSysFileCheck(const char* path, int kind) {
    if (!path) return 1;
    std::string file = host_path(path);
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return 1;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qelSyslog(7, "(%s)Open file[%s] fail...\r\n", "qelSysFileCheck", path);
        return 1;
    }
    std::uint8_t tail[4];
    if (st.st_size < 4 || ::pread(fd, tail, 4, st.st_size - 4) != 4) {
        ::close(fd);
        qelSyslog(7, "(%s)Read file[%s] fail..\r\n.", "qelSysFileCheck", path);
        return 1;
    }
    int rc = 1;
    if (kind == IMAGE_ANY) rc = 0;
    else if (kind == IMAGE_BOOT || kind == IMAGE_SYSTEM) rc = check_flash_image(fd, path, kind, tail, st.st_size);
    else if (kind == IMAGE_WEB) rc = check_web_image(fd, path, st.st_size);
    ::close(fd);
    return rc;
}

int qelSysImageLoad(const char* path, int kind) {
    // One lock for both kinds, so the idle test and the load cannot interleave with another
    // caller. Kinds other than boot and system return 2 before taking it.
    static std::mutex slots;
    if (kind != IMAGE_BOOT && kind != IMAGE_SYSTEM) return 2;
    std::lock_guard lock(slots);
    // Any state but IDLE (loaded, written or failed) counts as busy until qelImageEntryRelease.
    if (gLoadMPUOperation.entry[kind].state != IMAGE_STATE_IDLE) return 1;
    if (qelSysFileCheck(path, kind) != 0) {
        qelImageEntryRelease(kind);
        return 2;
    }
    return 0;
}

int qelMtdBlockFlash(const char* dev, const std::uint8_t* data, std::uint32_t length, int index) {
    // One generator per thread, used only for the random progress spacing.
    thread_local std::minstd_rand rng(std::random_device{}());
    // Data may be null only when length is 0. The entry's state is not checked here.
    if (index < 0 || index > 3 || !dev || (!data && length)) return -1;
    ImageLoadEntry& e = gLoadMPUOperation.entry[index];
    broadcast("\r\n  Upgrading begins, please wait and notice the rate of progress\r\n");
    broadcast("  Any operation such as reboot or switchover will cause failure and \r\nunpredictable result\r\n");
    broadcast("  The upgrading starts\n\r");
    Progress prog{"  The percentage of erasing flash is: ", 0, rng};
    char msg[160];

    // Open and geometry failures go out with the erase-phase prefix and leave the entry unchanged.
    int fd = mtd_open(dev, O_RDWR);
    if (fd < 0) {
        int err = errno;
        std::printf("%s:%d errno %d - %s, %s\n", "qelMtdBlockFlash", 440, err, std::strerror(err), dev);
        std::fflush(stdout);
        std::snprintf(msg, sizeof msg, "Failed(open %s error %d)\r\n", dev, err);
        prog.text(msg);
        return -1;
    }
    mtd_info_user info{};
    if (!mtd_geometry(fd, info) || info.erasesize == 0) {
        int err = errno;
        std::printf("%s:%d errno %d - %s\n", "qelMtdBlockFlash", 450, err, std::strerror(err));
        std::fflush(stdout);
        std::snprintf(msg, sizeof msg, "Failed(getinfo %s error %d)\r\n", dev, err);
        prog.text(msg);
        ::close(fd);
        return -1;
    }
    // Too big is the one failure that returns 1 rather than -1.
    if (info.size < length) {
        e.errorCode = IMAGE_ERR_TOO_BIG;
        e.state = IMAGE_STATE_FAILED;
        ::close(fd);
        prog.text("Failed(image is too big)\r\n");
        return 1;
    }
    // total counts erase blocks and write pieces together. Example: E = 0x10000 and length 0x25000
    // give 3 blocks, 2 whole chunks, a partial of 0x5000 and a total of 6. With length 0 both
    // loops are skipped, so step never divides by a zero total.
    const std::uint32_t E = info.erasesize;
    const std::uint32_t blocks = (length + E - 1) / E;
    const std::uint32_t chunks = length / E;
    const std::uint32_t partial = length % E;
    const std::uint16_t total = std::uint16_t(blocks + chunks + (partial ? 1 : 0));

    // Every failure after the geometry check marks the entry FAILED with its code, closes the
    // device and sends the text, giving -1.
    auto fail = [&](std::uint8_t code, const char* text) {
        e.state = IMAGE_STATE_FAILED;
        e.errorCode = code;
        ::close(fd);
        prog.text(text);
        return -1;
    };
    for (std::uint32_t i = 0; i < blocks; ++i) {
        if (!mtd_erase_at(fd, i * E, E)) return fail(IMAGE_ERR_ERASE, "Failed(erasing error)\r\n");
        prog.step(e, i + 1, total, true);
    }
    // Each phase's percent is its own count over total, so neither reaches 100 through step; this
    // text closes the phase.
    prog.text("100%\r\n");

    prog.prefix = "  The percentage of writing flash is: ";
    prog.threshold = 0;
    // The seek is needed because write_all writes at the descriptor position, and the image starts
    // at offset 0.
    if (::lseek(fd, 0, SEEK_SET) != 0) return fail(IMAGE_ERR_WRITE, "Failed(flashing error)\r\n");
    for (std::uint32_t j = 0; j < chunks; ++j) {
        if (!write_all(fd, data + std::size_t(j) * E, E)) return fail(IMAGE_ERR_WRITE, "Failed(flashing error)\r\n");
        prog.step(e, j + 1, total, true);
        // Pauses 100 ms after chunks 8, 16, 24 and so on.
        if (j > 0 && j % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (partial) {
        if (!write_all(fd, data + std::size_t(chunks) * E, partial))
            return fail(IMAGE_ERR_WRITE, "Failed(flashing error)\r\n");
        // The partial piece only updates the percent, without a text.
        prog.step(e, chunks + 1, total, false);
    }
    e.percent = 100;
    e.state = IMAGE_STATE_WRITTEN;
    e.errorCode = IMAGE_ERR_NONE;
    prog.text("100%\r\n");
    broadcast("  The upgrade is successful, you must reboot system to make file take effect\r\n");
    ::close(fd);
    return 0;
}

int qelMtdErase(const char* dev) {
    char msg[160];
    // A null dev is handled like a failed open.
    int fd = dev ? mtd_open(dev, O_RDWR) : -1;
    if (fd < 0) {
        int err = errno;
        std::snprintf(msg, sizeof msg, "%s:%d errno %d - %s\n", "qelMtdErase", 353, err, std::strerror(err));
        console(msg);
        return -1;
    }
    mtd_info_user info{};
    if (!mtd_geometry(fd, info) || info.erasesize == 0) {
        int err = errno;
        std::snprintf(msg, sizeof msg, "%s:%d errno %d - %s\n", "qelMtdErase", 360, err, std::strerror(err));
        console(msg);
        ::close(fd);
        return -1;
    }
    std::snprintf(msg, sizeof msg, "Erasing flash blcok(size=%d)...", int(info.size));
    console(msg);
    // Rounded up: a 0x100000-byte partition with 0x10000 blocks erases 16 blocks and prints 16
    // dots.
    std::uint32_t blocks = (info.size + info.erasesize - 1) / info.erasesize;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        if (!mtd_erase_at(fd, i * info.erasesize, info.erasesize)) {
            console("failed!!!\nDon't power off,Please try again!\n");
            ::close(fd);
            return -1;
        }
        console(".");
    }
    console(" Ok\n");
    ::close(fd);
    return 0;
}

int bootParamRead(BootParams* params) {
    if (!params) return -1;
    std::vector<std::uint8_t> buf;
    char msg[96];
    // Only read failures are retried, up to 3 times; a failed open ends at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = mtd_open(BOOT_PARAM_DEV, O_RDONLY);
        if (fd < 0) {
            std::snprintf(msg, sizeof msg, "[%s:%d]open boot param failed.\n", "bootParamRead", 621);
            console(msg);
            return -1;
        }
        buf.assign(BOOT_PARAM_AREA, 0);
        bool ok = read_all(fd, buf.data(), buf.size(), mtd_pread);
        ::close(fd);
        if (!ok) {
            std::snprintf(msg, sizeof msg, "[%s:%d]read boot param failed, ret=%d.\n", "bootParamRead", 639, -1);
            console(msg);
            continue;
        }
        // standby is 0 only when the select byte is 1 (e.g. 2 gives 1), and a mark reads 1 only
        // when its byte is 0.
        params->standby = buf[BOOT_PARAM_SELECT] == 1 ? 0 : 1;
        params->bank1Mark = buf[BOOT_PARAM_BANK1_MARK] == 0 ? 1 : 0;
        params->bank2Mark = buf[BOOT_PARAM_BANK2_MARK] == 0 ? 1 : 0;
        return 0;
    }
    return -1;
}

int bootParamWrite(const BootParams* params) {
    if (!params) return -1;
    char msg[128];
    int fd = mtd_open(BOOT_PARAM_DEV, O_RDWR);
    if (fd < 0) {
        int err = errno;
        std::snprintf(msg, sizeof msg, "[%s:%d]open param failed.errno=%d-%s.\n", "bootParamWrite", 701, err,
                      std::strerror(err));
        console(msg);
        return -1;
    }
    auto fail = [&](const char* text) {
        console(text);
        ::close(fd);
        return -1;
    };
    mtd_info_user info{};
    if (!mtd_geometry(fd, info) || info.erasesize == 0) {
        int err = errno;
        std::snprintf(msg, sizeof msg, "%s:%d errno=%d-%s.\n", "bootParamWrite", 707, err, std::strerror(err));
        return fail(msg);
    }
    // The whole area is read first so the erase does not lose the bytes this call leaves alone.
    std::vector<std::uint8_t> buf(BOOT_PARAM_AREA);
    if (!read_all(fd, buf.data(), buf.size(), mtd_pread)) {
        std::snprintf(msg, sizeof msg, "[%s:%d]read boot param failed, ret=%d.\n", "bootParamWrite", 718, -1);
        return fail(msg);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        std::snprintf(msg, sizeof msg, "[%s:%d]seek failed, ret=%d.\n", "bootParamWrite", 726, 0x20000);
        return fail(msg);
    }
    const std::vector<std::uint8_t> old = buf;
    // The area is rounded up to whole erase blocks: 0x10000 blocks give 0x20000, and 0x40000
    // blocks give 0x40000.
    std::uint32_t eraseLen = (BOOT_PARAM_AREA + info.erasesize - 1) / info.erasesize * info.erasesize;
    // The area erased and written again from offset 0 (the descriptor is at 0
    // after the erase or the seek).
    auto rewrite = [&](const std::vector<std::uint8_t>& bytes) {
        return ::lseek(fd, 0, SEEK_SET) == 0 && mtd_erase_at(fd, 0, eraseLen) && write_all(fd, bytes.data(), bytes.size());
    };
    if (!mtd_erase_at(fd, 0, eraseLen)) {
        std::snprintf(msg, sizeof msg, "Erase nvram failed!%s\n", std::strerror(errno));
        return fail(msg);
    }
    // Only the first matching case changes bytes: a bank1Mark of 0xFF, then a bank2Mark of 0xFF,
    // then the standby choice. A standby of 1 selects bank 2 with byte 2 and marks and zeroes bank
    // 2; otherwise bank 1 is selected with byte 1.
    if (params->bank1Mark == 0xFF) {
        buf[BOOT_PARAM_BANK1_MARK] = 0xFF;
        buf[BOOT_PARAM_BANK1_COUNT] = 0;
    } else if (params->bank2Mark == 0xFF) {
        buf[BOOT_PARAM_BANK2_MARK] = 0xFF;
        buf[BOOT_PARAM_BANK2_COUNT] = 0;
    } else if (params->standby != 0) {
        buf[BOOT_PARAM_SELECT] = 2;
        buf[BOOT_PARAM_BANK2_MARK] = 1;
        buf[BOOT_PARAM_BANK2_COUNT] = 0;
    } else {
        buf[BOOT_PARAM_SELECT] = 1;
        buf[BOOT_PARAM_BANK1_MARK] = 1;
        buf[BOOT_PARAM_BANK1_COUNT] = 0;
    }
    if (!write_all(fd, buf.data(), buf.size())) {
        int err = errno;
        std::snprintf(msg, sizeof msg, "[%s:%d]write param failed.errno=%d-%s.\n", "bootParamWrite", 778, err,
                      std::strerror(err));
        // The old parameters go back, so the next boot still finds them.
        rewrite(old);
        return fail(msg);
    }
    ::close(fd);
    return 0;
}

// Marks read back as 1 or 0, never 0xFF, so the write takes the standby branch. Example: select
// byte 1 reads as standby 0, is flipped to 1, and writes select 2 with bank 2's mark 1 and count
// 0.
int bootParamUpdate() {
    BootParams p{};
    if (bootParamRead(&p) != 0) {
        std::printf("%s:%d Read boot parameter faild!\n", "bootParamUpdate", 795);
        std::fflush(stdout);
        return -1;
    }
    p.standby = p.standby ? 0 : 1;
    return bootParamWrite(&p);
}

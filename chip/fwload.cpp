// Chip firmware load at start-up and the upgrade procedure.
#include "chip/fwload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "chip/mgmt.h"
#include "chip/mif.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "system/syslog.h"

// Process-wide image buffer. qelOltDevUgInit fills it and qelOltImageUpgradeProc hands it to the
// chip. A size of 0 means no image is held, and every caller checks that before using the data.
OltImageBuffer g_olt_image;

namespace {

// These are local severity values for qelSyslog. load_file also calls perror, but only at the
// critical level.
constexpr int LOG_CRIT = 2;
constexpr int LOG_DEBUG = 7;

// Closes the descriptor when it goes out of scope.
struct Fd {
    // A negative value means the open failed, so the destructor has nothing to close.
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly n bytes; false on a short read or an error.
bool read_all(int fd, std::uint8_t* p, std::size_t n) {
    // The loop goes on until all n bytes are in. For example, with n = 10, reads of 6 and then 4
    // succeed. A return of 0 means the file ended early, for instance because it shrank after
    // fstat, and that counts as failure.
    while (n) {
        ssize_t r = ::read(fd, p, n);
        // A read interrupted by a signal is retried instead of being treated as an error.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

enum class FileLoad { Ok, OpenError, TooLarge, ReadError };

// Reads a whole file of at most `limit` bytes into `buffer`.
FileLoad load_file(const char* path, std::uint8_t* buffer, std::uint32_t limit,
                   std::uint32_t* size, int level, const char* fn) {
    // host_path maps the unit path to a host path. O_CLOEXEC keeps the descriptor out of any
    // program this process execs.
    Fd f{::open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) {
        // errno is saved before qelSyslog runs, so that perror reports the open failure and not
        // whatever the logging call left behind.
        int err = errno;
        qelSyslog(level, "(%s) File %s open error.\n", fn, path);
        if (level == LOG_CRIT) {
            errno = err;
            std::perror("file open error");
        }
        return FileLoad::OpenError;
    }
    struct stat st{};
    // Only a regular file's st_size gives the byte count to read. A failed fstat or any other kind
    // of file is reported as a read error.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qelSyslog(level, "(%s) File %s read error.\n", fn, path);
        return FileLoad::ReadError;
    }
    // The size is checked before anything is read, so at most limit bytes ever land in buffer. A
    // file of exactly limit bytes is accepted.
    if (st.st_size > off_t(limit)) {
        qelSyslog(level, "(%s) File %s too large.\n", fn, path);
        return FileLoad::TooLarge;
    }
    if (!read_all(f.fd, buffer, std::size_t(st.st_size))) {
        qelSyslog(level, "(%s) File %s read error.\n", fn, path);
        return FileLoad::ReadError;
    }
    *size = std::uint32_t(st.st_size);
    return FileLoad::Ok;
}

}  // namespace

void qelMifLoad(const char* path, std::uint8_t* buffer, std::uint32_t buffer_size,
                std::uint32_t* out_size) {
    // load_file may write up to OLT_IMAGE_FILE_MAX bytes, so a smaller buffer is refused before
    // the open.
    if (!path || !buffer || buffer_size < OLT_IMAGE_FILE_MAX) {
        qelSyslog(LOG_CRIT, "(%s) Bad parameters.\n", __func__);
        return;
    }
    std::uint32_t size = 0;
    // On any failure, out_size is left as it was. The caller's preset value, such as the 0 set in
    // qelOltDevUgInit, therefore stands.
    if (load_file(path, buffer, OLT_IMAGE_FILE_MAX, &size, LOG_CRIT, __func__) != FileLoad::Ok)
        return;
    if (out_size) *out_size = size;
}

int qelStartupCfgLoad(const char* path, std::uint8_t* buffer, std::uint32_t buffer_size,
                      std::uint32_t* out_size) {
    if (!path || !buffer || buffer_size < OLT_STARTUP_CFG_MAX) {
        qelSyslog(LOG_DEBUG, "(%s) Bad parameters.\n", __func__);
        return 1;
    }
    // The buffer is cleared first, so any byte past the end of a short file reads as zero.
    std::memset(buffer, 0, buffer_size);
    std::uint32_t size = 0;
    if (load_file(path, buffer, OLT_STARTUP_CFG_MAX, &size, LOG_DEBUG, __func__) != FileLoad::Ok)
        return 1;
    // The magic word is the big-endian 32-bit value at bytes 4 to 7.
    std::uint32_t magic = get_be32(buffer + 4);
    if (magic != STARTUP_CFG_MAGIC) {
        qelSyslog(LOG_DEBUG, "(%s) It's not a valid startup cfg file! (magic: 0x%08x).\n",
                  __func__, magic);
        return 1;
    }
    if (out_size) *out_size = size;
    return 0;
}

int qelMifBuild(std::uint8_t* container, std::uint32_t* total_size, const std::uint8_t* cfg,
                std::uint32_t cfg_length) {
    if (!container || !total_size || !cfg) {
        qelSyslog(LOG_DEBUG, "(%s) Bad parameters.\n", __func__);
        return 1;
    }
    if (*total_size == 0) qelSyslog(LOG_DEBUG, "(%s) No image is assigned!\n", __func__);
    if (cfg_length == 0) {
        qelSyslog(LOG_DEBUG, "(%s) Not assign startup cfg img!\n", __func__);
    } else if (std::uint64_t(*total_size) + cfg_length + MIF_TLV_HDR_LEN > OLT_IMAGE_FILE_MAX) {
        qelSyslog(LOG_DEBUG, "(%s) Out of memory!\n", __func__);
        return 1;
    }
    // An empty image with no configuration leaves nothing to build.
    if (*total_size == 0 && cfg_length == 0) return 1;
    std::uint32_t body =
        cs_mif_add_tlv(container, *total_size, MIF_TLV_STARTUP_CFG, 0, cfg_length, cfg);
    // A zero result from cs_mif_add_tlv is taken to mean an invalid container. Any other result,
    // plus MIF_HDR_LEN, becomes the new total size.
    if (body == 0) {
        qelSyslog(LOG_DEBUG, "(%s) Invalid mif image!\n", __func__);
        return 1;
    }
    *total_size = body + MIF_HDR_LEN;
    return 0;
}

void qelOltDevUgInit() {
    // The size is reset first because qelMifLoad writes it only on success, so a failed load
    // leaves 0.
    g_olt_image.size = 0;
    qelMifLoad(OLT_IMAGE_FILE, g_olt_image.data, OLT_IMAGE_BUF_SIZE, &g_olt_image.size);
    // The file is the only copy of the image: it goes only once it was read
    // whole and its header holds.
    if (g_olt_image.size != 0 && cs_mif_check_header(g_olt_image.data, g_olt_image.size) == 0)
        ::unlink(host_path(OLT_IMAGE_FILE).c_str());

    // The scratch buffer is allocated with nothrow, so a failed allocation shows up as null
    // instead of an exception.
    std::unique_ptr<std::uint8_t[]> cfg(new (std::nothrow) std::uint8_t[OLT_STARTUP_CFG_MAX]);
    if (!cfg) {
        qelSyslog(LOG_CRIT, "(%s) No enough resource.\n", __func__);
        return;
    }
    std::uint32_t cfg_length = 0;
    // The return value is not checked. cfg_length stays 0 unless the file loaded and its magic
    // matched.
    qelStartupCfgLoad(OLT_STARTUP_CFG_FILE, cfg.get(), OLT_STARTUP_CFG_MAX, &cfg_length);
    if (cfg_length != 0) qelMifBuild(g_olt_image.data, &g_olt_image.size, cfg.get(), cfg_length);
    cfg.reset();
    if (g_olt_image.size == 0) qelSyslog(LOG_CRIT, "(%s) No image is assigned! \n", __func__);
}

std::uint32_t qelOltImageUpgradeProc(std::uint32_t device) {
    // With no image held, 1 is returned without contacting the chip.
    if (g_olt_image.size == 0) return 1;
    // The device number is narrowed to 16 bits for the loader call.
    if (olt_mgmt_download(std::uint16_t(device), g_olt_image.data, g_olt_image.size) != 0) {
        qelSyslog(LOG_CRIT, "(%s) Download mif to device %d failed.\n", __func__, int(device));
        return 1;
    }
    return 0;
}

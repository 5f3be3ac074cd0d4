// The SNMP upgrade request and its run (see upgrade.h).
#include "snmp/mib/upgrade.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "onu/core/admit.h"
#include "onu/core/state.h"
#include "onu/core/upgrade.h"
#include "platform/host/crc32.h"
#include "platform/host/host.h"
#include "platform/host/tftp.h"
#include "snmp/mib/operate.h"
#include "system/flash.h"
#include "system/sysinfo.h"

namespace {

// host_path maps this path for the transfer and the removal; the loader is given the path itself.
constexpr const char* kImage = "/tmp/image"; // the fetched OLT image
constexpr const char* kDefaultServer = "192.168.1.100";
constexpr const char* kDefaultFile = "KV2207C.image.gz";
// Only this return from qelOnuUpdate counts as success; any other value is counted as a failed
// ONU.
constexpr std::uint8_t kOnuUpdated = 3; // qelOnuUpdate: the run completed

// The request: its values under a lock (the SET handlers write them while a
// run reads them), status and progress as atomics the run writes and GETs
// read. Never destroyed, so a run still going at exit finds it.
struct Request {
    std::mutex lock;
    UpgradeRequestValues v;
    UpgradeMapWalk walk; // the run's walk
    std::atomic<std::int8_t> status{UPGRADE_IDLE};
    std::atomic<std::uint8_t> progress{0};
    // idleLock guards runs and the final status store together, and idle is signalled under it, so
    // a waiter that sees runs reach 0 also sees the final status.
    std::mutex idleLock;
    std::condition_variable idle;
    int runs = 0; // started runs whose thread has not ended (under idleLock)
};

Request& req() {
    // A function-local static is initialised once, even if the first calls come from several
    // threads at the same time.
    static Request* r = new Request;
    return *r;
}

// Cuts by bytes: a 70-byte text keeps its first 64.
std::string cut(std::string_view text) { return std::string(text.substr(0, UPGRADE_TEXT_MAX)); }

// The run's lines go to standard error, where the agent library's error log
// goes; the library itself is not called off its thread.
void upgradeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void upgradeLog(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    // The flush pushes each line out as soon as it is written, even if stderr is buffered.
    std::fflush(stderr);
}

std::string dotted(std::uint32_t a) {
    char text[16];
    // The most significant byte prints first. 16 bytes fit the longest form, 15 characters plus
    // the terminator.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return text;
}

// The value is narrowed to 8 bits when stored.
void setProgress(unsigned value) { req().progress.store(std::uint8_t(value)); }

// The OLT system image: fetched, checked, written to the bank that does not
// run and marked there as new. The status it ends with.
std::int8_t updateOlt(const UpgradeRequestValues& r) {
    upgradeLog("SNMP will upgrade the system, Please wait a few minutes!\r\n");
    upgradeLog("file is transmitting...\r\n");
    setProgress(10);
    const std::string local = host_path(kImage);
    host_mkdirs(host_path("/tmp"));
    ::unlink(local.c_str()); // a file left from before is never taken for this transfer
    // Any earlier file was removed above, so a failed transfer cannot leave a stale image to be
    // loaded.
    const int fetched = host_tftp_run(host_tftp_get_argv(dotted(r.server), r.file, local));
    setProgress(50);
    setProgress(80);
    // A failed transfer is given code 2 so it takes the bad-file branch below. A code of 1 from
    // the loader means another image load is under way. The local copy is removed either way.
    const int load = fetched != 0 ? 2 : qelSysImageLoad(kImage, IMAGE_SYSTEM);
    ::unlink(local.c_str());
    if (load == 1) {
        upgradeLog("ERROR: Another upgrading is running, please wait to finish...\r\n");
        return UPGRADE_REFUSED;
    }
    if (load != 0) {
        upgradeLog("ERROR: Bad file, upgrade error...\r\n");
        return UPGRADE_REFUSED;
    }
    // After a successful load, the image bytes live in the loader's IMAGE_SYSTEM entry. Every exit
    // path from here releases that entry.
    ImageLoadEntry& e = gLoadMPUOperation.entry[IMAGE_SYSTEM];
    // The CRC is compared only when checking is on; crcValue is used exactly as the manager wrote
    // it.
    if (r.crcCheck == UPGRADE_CRC_ON && upgradeImageCrc(e.data, e.length) != r.crcValue) {
        upgradeLog("ERROR: CRC check failed, upgrade error...\r\n");
        qelImageEntryRelease(IMAGE_SYSTEM);
        return UPGRADE_REFUSED;
    }
    // From here GETs see status 9, and progress restarts at small values for the write phase.
    req().status.store(UPGRADE_WRITING);
    setProgress(2);
    BootParams params{};
    if (bootParamRead(&params) != 0) {
        upgradeLog("ERROR: Read boot parameter faild, upgrade error...\r\n");
        qelImageEntryRelease(IMAGE_SYSTEM);
        return UPGRADE_FAILED;
    }
    // Boot-parameter byte 4 names the bank that takes the image.
    const bool second = params.standby == 0;
    setProgress(10);
    // A standby byte of 0 sends the image to /dev/mtd4 and later marks bank 2; any other value
    // uses /dev/mtd3 and bank 1.
    bool ok = qelMtdBlockFlash(second ? "/dev/mtd4" : "/dev/mtd3", e.data, e.length, IMAGE_SYSTEM) == 0;
    // The bank mark is set and the boot parameters are written back only after a successful flash,
    // so a flash failure leaves the boot parameters as they were read.
    if (ok) {
        (second ? params.bank2Mark : params.bank1Mark) = 0xFF;
        setProgress(95);
        ok = bootParamWrite(&params) == 0;
    }
    qelImageEntryRelease(IMAGE_SYSTEM);
    setProgress(100);
    if (!ok) {
        upgradeLog("ERROR: Write flash failed, upgrade error...\r\n");
        return UPGRADE_FAILED;
    }
    // Progress returns to 0 only on success; a failed write leaves it at 100.
    setProgress(0);
    upgradeLog("system upgrade OK!\r\n");
    return UPGRADE_IDLE;
}

// The ONUs of the device map, one after the other; server and file are read
// again for each. The status it ends with.
std::int8_t onuRun() {
    // Progress starts at 7 and grows by 2 per visited ONU; e.g. three selected ONUs give 7, 9, 11,
    // 13, then 0.
    setProgress(7);
    req().status.store(UPGRADE_ONU_RUNNING);
    int failures = 0;
    std::uint8_t slot = 0, pon = 0, onu = 0;
    // This steps the request's shared walk, so the loop ends when upgradeMapNext reports
    // completion and resets that walk for the next run.
    while (upgradeMapNextOnu(&slot, &pon, &onu) == 0) {
        const int p = pon + 1, o = onu + 1;
        upgradeLog("SNMP will update OLT %2d ONU %2d, Please wait...\r\n", p, o);
        // An ONU reported absent is not updated and counts as a failure.
        if (!qelOnuStateGet(slot, pon, onu)) {
            upgradeLog("ERROR: OLT %2d ONU %2d is not exist, err...\r\n", p, o);
            ++failures;
        } else {
            // The request is read again for each ONU, so a server or file written during the run
            // applies from the next ONU on.
            const UpgradeRequestValues r = upgradeRequestGet();
            if (qelOnuUpdate(slot, pon, onu, dotted(r.server).c_str(), nullptr, r.file.c_str()) == kOnuUpdated) {
                upgradeLog("update OLT %2d ONU %2d OK!\r\n", p, o);
            } else {
                upgradeLog("ERROR: update OLT %2d ONU %2d err...\r\n", p, o);
                ++failures;
            }
        }
        req().progress.fetch_add(2);
    }
    setProgress(0);
    // A single failed ONU makes the whole run end in status 7, even if the others succeeded.
    return failures ? UPGRADE_ONU_FAILED : UPGRADE_IDLE;
}

// The run's thread: the target it was started with. The final status is its
// last write to the request, so a start it allows finds nothing of it left.
void* upgradeThread(void* arg) {
    // The target travels in the pointer value itself, so there is nothing for the thread to free.
    const auto target = static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(arg));
    const UpgradeRequestValues r = upgradeRequestGet();
    // The OLT path works from this snapshot; onuRun ignores it and reads the request itself.
    const std::int8_t end = target == UPGRADE_TARGET_OLT ? updateOlt(r) : onuRun();
    Request& q = req();
    std::lock_guard lock(q.idleLock);
    q.status.store(end);
    --q.runs;
    q.idle.notify_all();
    return nullptr;
}

// Statuses that take a start: none while a run is under way (3, 6, 9).
bool startAllowed(std::int8_t status) {
    // Statuses 3, 6, 9 and any value not listed refuse a start.
    switch (status) {
    case UPGRADE_START_FAILED:
    case 1:
    case 2:
    case UPGRADE_REFUSED:
    case 5:
    case UPGRADE_ONU_FAILED:
    case UPGRADE_IDLE:
    case UPGRADE_FAILED:
    case 11:
        return true;
    default:
        return false;
    }
}

void start() {
    Request& q = req();
    std::uint8_t target = 0;
    {
        std::lock_guard lock(q.lock);
        // Only the target is read under the value lock; the status is an atomic read outside it.
        target = q.v.target;
    }
    if (!startAllowed(q.status.load())) return;
    // An unusable target returns before the status is touched, so the previous status remains.
    if (target != UPGRADE_TARGET_OLT && target != UPGRADE_TARGET_ONUS) return;
    {
        std::lock_guard lock(q.idleLock);
        // runs rises before the thread exists, so upgradeRunning is true from this point even if
        // creation then fails.
        q.status.store(UPGRADE_STARTED);
        ++q.runs;
    }
    pthread_attr_t attr;
    pthread_t tid;
    bool created = pthread_attr_init(&attr) == 0;
    if (created) {
        // The thread is detached and never joined; its end is visible only through runs and the
        // idle signal.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        created = pthread_create(&tid, &attr, upgradeThread, reinterpret_cast<void*>(std::uintptr_t(target))) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!created) {
        upgradeLog("system update failed\r\n");
        std::lock_guard lock(q.idleLock);
        // Undoes the count taken above and sets status 0, then wakes any waiter exactly as an
        // ended thread would.
        q.status.store(UPGRADE_START_FAILED);
        --q.runs;
        q.idle.notify_all();
    }
}

void rebootMap() {
    const UpgradeDeviceMap map = upgradeRequestGet().map;
    // A local walk, so a reboot does not move the shared walk of an ONU run that may be in
    // progress. The slot is always 0.
    UpgradeMapWalk walk;
    std::uint8_t pon = 0, onu = 0;
    while (upgradeMapNext(map, walk, &pon, &onu) == 0) rebootOnu(0, pon, onu);
}

} // namespace

int upgradeMapNext(const UpgradeDeviceMap& map, UpgradeMapWalk& walk, std::uint8_t* pon, std::uint8_t* onu) {
    // Only the low four bits of byte 1 select PONs, and byte 0 is not read. The ONU bits in bytes
    // 2 to 9 apply to every selected PON. E.g. byte 1 = 0x05 and byte 2 = 0x03 give (0,0), (0,1),
    // (2,0), (2,1).
    const unsigned pons = map[1] & UPGRADE_PON_MASK;
    // Leaving a PON advances pon and restarts onu at 0.
    for (; walk.pon < UPGRADE_MAP_PONS; ++walk.pon, walk.onu = 0) {
        if (!((pons >> walk.pon) & 1)) continue;
        for (; walk.onu < UPGRADE_MAP_ONUS; ++walk.onu) {
            if ((map[2 + walk.onu / 8] >> (walk.onu % 8)) & 1) {
                *pon = walk.pon;
                *onu = walk.onu++;
                // The ONU position was post-incremented, so the next call resumes just after the
                // pair returned.
                return 0;
            }
        }
    }
    // The walk is reset when exhausted, so the call after a 1 starts again from the first pair.
    walk = UpgradeMapWalk{};
    return 1;
}

void upgradeRequestInit() {
    Request& q = req();
    std::lock_guard lock(q.lock);
    q.v = UpgradeRequestValues{};
    q.v.serverText = kDefaultServer;
    upgradeServerParse(kDefaultServer, &q.v.server);
    q.v.user = cut(host_factory_get(FACTORY_ADMIN_USER, "admin"));
    q.v.password = cut(host_factory_get(FACTORY_ADMIN_PASSWORD, "vetch"));
    q.v.file = kDefaultFile;
    q.walk = UpgradeMapWalk{};
    // While a run is under way, its status and progress are left alone so that re-initialising
    // cannot hide it.
    if (q.status.load() != UPGRADE_STARTED && q.status.load() != UPGRADE_ONU_RUNNING &&
        q.status.load() != UPGRADE_WRITING) {
        q.status.store(UPGRADE_IDLE);
        q.progress.store(0);
    }
}

UpgradeRequestValues upgradeRequestGet() {
    Request& q = req();
    std::lock_guard lock(q.lock);
    return q.v;
}

bool upgradeServerParse(std::string_view text, std::uint32_t* address) {
    // Texts over 64 bytes are rejected, and so is an embedded zero byte, which c_str would
    // silently cut off.
    if (text.size() > UPGRADE_TEXT_MAX || text.find('\0') != std::string_view::npos) return false;
    in_addr a{};
    if (inet_pton(AF_INET, std::string(text).c_str(), &a) != 1) return false;
    // A null address allows validation only, as the group's check does.
    if (address) *address = ntohl(a.s_addr);
    return true;
}

void upgradeServerSet(std::string_view text) {
    std::uint32_t a = 0;
    // Unparsable text is ignored and the old server kept. The text and the word change together
    // under the lock.
    if (!upgradeServerParse(text, &a)) return;
    Request& q = req();
    std::lock_guard lock(q.lock);
    q.v.serverText = std::string(text);
    q.v.server = a;
}

void upgradeUserSet(std::string_view text) {
    std::lock_guard lock(req().lock);
    req().v.user = cut(text);
}

void upgradePasswordSet(std::string_view text) {
    std::lock_guard lock(req().lock);
    req().v.password = cut(text);
}

void upgradeFileSet(std::string_view text) {
    std::lock_guard lock(req().lock);
    req().v.file = cut(text);
}

void upgradeTargetSet(std::uint8_t target) {
    std::lock_guard lock(req().lock);
    req().v.target = target;
}

void upgradeCrcCheckSet(std::uint8_t flag) {
    std::lock_guard lock(req().lock);
    req().v.crcCheck = flag;
}

void upgradeCrcValueSet(std::uint32_t value) {
    std::lock_guard lock(req().lock);
    req().v.crcValue = value;
}

bool upgradeDeviceMapSet(std::string_view bytes) {
    if (bytes.size() != UPGRADE_MAP_SIZE) return false;
    Request& q = req();
    std::lock_guard lock(q.lock);
    std::memcpy(q.v.map.data(), bytes.data(), UPGRADE_MAP_SIZE);
    // Bits above the four kept PON bits are dropped, so 0xF5 is stored as 0x05.
    q.v.map[1] &= UPGRADE_PON_MASK;
    return true;
}

std::int8_t upgradeStatusGet() { return req().status.load(); }
std::uint8_t upgradeProgressGet() { return req().progress.load(); }

void upgradeOperationSet(long value) {
    std::uint8_t target = 0;
    {
        // The lock is released before start, which takes the same non-recursive mutex itself.
        std::lock_guard lock(req().lock);
        req().v.lastOperation = static_cast<std::int8_t>(value);
        target = req().v.target;
    }
    if (value == UPGRADE_OP_START) {
        start();
    } else if (value == UPGRADE_OP_REBOOT) {
        // For reboot, target 1 reboots the system later and target 6 reboots the map's ONUs;
        // target 3 does nothing.
        if (target == UPGRADE_TARGET_SYSTEM) mib_reboot_later();
        if (target == UPGRADE_TARGET_ONUS) rebootMap();
    }
}

int upgradeMapNextOnu(std::uint8_t* slot, std::uint8_t* pon, std::uint8_t* onu) {
    Request& q = req();
    std::lock_guard lock(q.lock);
    if (slot) *slot = 0;
    std::uint8_t p = 0, o = 0;
    const int rc = upgradeMapNext(q.v.map, q.walk, &p, &o);
    if (pon) *pon = p;
    if (onu) *onu = o;
    return rc;
}

void rebootOnu(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // An offline ONU is only logged. PON and ONU appear 1-based in the log.
    if (qelOnuStateGet(slot, pon, onu)) {
        qelOnuReboot(slot, pon, onu);
        upgradeLog("reboot OLT %2d ONU %2d ,Please wait...\r\n", pon + 1, onu + 1);
    } else {
        upgradeLog("ERROR: OLT %2d ONU %2d is not exist, err...\r\n", pon + 1, onu + 1);
    }
}

bool upgradeRunning() {
    std::lock_guard lock(req().idleLock);
    return req().runs > 0;
}

bool upgradeWaitIdle(int timeout_ms) {
    Request& q = req();
    std::unique_lock lock(q.idleLock);
    // Returns true at once if no run is counted, and false if the timeout passes with a run still
    // counted.
    return q.idle.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return q.runs == 0; });
}

std::uint32_t upgradeImageCrc(const std::uint8_t* data, std::size_t len) {
    // The running value starts inverted and the result is inverted again.
    return crc32_update(0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu;
}

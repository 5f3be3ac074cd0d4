// Image upgrades over TFTP (boot loader, system image, web server content)
// and the erase of the auxiliary flash partitions. Each image is fetched into
// a private file under the unit's /tmp, checked, then written.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_session.h"
#include "cli/olt/common.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_sys.h"
#include "config/cli_cfg.h"
#include "platform/host/host.h"
#include "platform/host/tftp.h"
#include "snmp/agent/trap.h"
#include "switch/web.h"
#include "system/flash.h"
#include "system/syslog.h"

namespace {

constexpr const char* kWebArchiveTmp = "/tmp/web.tar.bz2";
constexpr const char* kWebArchive = "/mnt/web.tar.bz2";

// One web upgrade at a time: the checked archive has a fixed place.
std::mutex g_web;

// A fresh private file under the unit's /tmp; its unit path, or "".
std::string privateFile(const char* stem) {
    const std::string tmp = host_path("/tmp");
    host_mkdirs(tmp);
    std::string path = tmp + "/" + stem + ".XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    ::close(fd);
    return "/tmp/" + path.substr(path.rfind('/') + 1);
}

// Outside text for the log: control characters become '?'.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

void removeUnit(const std::string& unitPath) { ::unlink(host_path(unitPath).c_str()); }

bool inputValid(const char* file, const char* server) {
    return file && server && host_tftp_file_valid(file) && host_tftp_server_valid(server);
}

// Fetches the image into a private file; its unit path ("" when no file
// could be made, which the check then refuses).
std::string fetch(const char* stem, const char* file, const char* server) {
    const std::string local = privateFile(stem);
    if (!local.empty()) host_tftp_run(host_tftp_get_argv(server, file, host_path(local)));
    return local;
}

// Loads a boot or system image into its slot unless an upgrade of that kind
// is under way: 0 loaded, 1 busy, 2 refused by the check.
int loadImage(CliSession* session, const std::string& local, int kind) {
    const int rc = local.empty() ? 2 : qelSysImageLoad(local.c_str(), kind);
    if (rc == 1) qelCliPrintLine(session, "Another upgrading is running, please wait to finish...");
    if (rc == 2) qelCliPrintLine(session, "Transfer error or bad image file, upgrade error...");
    if (rc != 0) removeUnit(local);
    return rc;
}

void askReboot(CliSession* session) {
    if (!qelCliConfirm(session, "\r\nReboot the system now<y/n>?")) return;
    gIsReboot = 1;
    const char* user = session->state->userName;
    send_oltSystemReboot_trap(user);
    qelSyslog(3, "System restart by user(%s)!\r\n", user);
    qelSysReboot();
}

}  // namespace

void qelCliEraseFlash(CliSession*, int kind) {
    static constexpr const char* kParts[] = {nullptr, "/dev/mtd1", "/dev/mtd2", "/dev/mtd5"};
    if (kind >= 1 && kind <= 3) qelMtdErase(kParts[kind]);
}

void qelCliBootUpdate(CliSession* session, const char* file, const char* server) {
    if (!inputValid(file, server)) {
        qelCliPrintLine(session, "Input bad value, err...");
        return;
    }
    qelCliPrintLine(session, "Transfering the Image file, please wait...");
    const std::string local = fetch("boot", file, server);
    if (loadImage(session, local, IMAGE_BOOT) != 0) return;
    removeUnit(local);
    ImageLoadEntry& e = gLoadMPUOperation.entry[IMAGE_BOOT];
    const int rc = qelMtdBlockFlash("/dev/mtd0", e.data, e.length, IMAGE_BOOT);
    qelImageEntryRelease(IMAGE_BOOT);
    if (rc != 0) {
        qelCliPrintLine(session, "Boot upgrading error...");
        return;
    }
    askReboot(session);
}

void qelCliSysUpdate(CliSession* session, const char* file, const char* server) {
    if (!inputValid(file, server)) {
        qelCliPrintLine(session, "Input bad value, err...");
        return;
    }
    qelCliPrintLine(session, "Transfering the Image file, please wait...");
    const std::string local = fetch("image", file, server);
    if (loadImage(session, local, IMAGE_SYSTEM) != 0) return;
    removeUnit(local);
    BootParams params{};
    if (bootParamRead(&params) != 0) {
        std::printf("%s:%d Read boot parameter faild!\n", "qelCliSysUpdate", 909);
        std::fflush(stdout);
        qelImageEntryRelease(IMAGE_SYSTEM);
        return;
    }
    // The bank that does not run takes the image and is marked new.
    const bool second = params.standby == 0;
    ImageLoadEntry& e = gLoadMPUOperation.entry[IMAGE_SYSTEM];
    bool ok = qelMtdBlockFlash(second ? "/dev/mtd4" : "/dev/mtd3", e.data, e.length, IMAGE_SYSTEM) == 0;
    if (ok) {
        (second ? params.bank2Mark : params.bank1Mark) = 0xFF;
        ok = bootParamWrite(&params) == 0;
    }
    qelImageEntryRelease(IMAGE_SYSTEM);
    if (!ok) {
        qelCliPrintLine(session, "System upgrading error...");
        return;
    }
    askReboot(session);
}

void qelCliWebServerUpdate(CliSession* session, const char* file, const char* server) {
    if (!inputValid(file, server)) {
        qelCliPrintLine(session, "Input bad value, err...");
        return;
    }
    std::lock_guard lock(g_web);
    qelCliPrintLine(session, "Transfering the Web Server file, please wait...");
    const std::string local = fetch("web.img", file, server);
    if (local.empty() || qelSysFileCheck(local.c_str(), IMAGE_WEB) != 0) {
        qelCliPrintLine(session, "Transfer error or bad Web Server file, upgrade error...");
        if (!local.empty()) removeUnit(local);
        return;
    }
    qelCliPrintLine(session, "Upgrading Web Server ...");
    removeUnit(local);
    std::string err;
    const std::string staging = qelWebImageStage(kWebArchiveTmp, err);
    qelCliPrintLine(session, "Restarting Web Server ...");
    if (staging.empty() || !qelWebImageActivate(staging, err)) {
        qelSyslog(3, "(%s) %s\r\n", "qelCliWebServerUpdate", printable(err).c_str());
        qelCliPrintLine(session, "Bad Web Server file, error...");
        removeUnit(kWebArchiveTmp);
        return;
    }
    // The archive the next start installs, replaced whole.
    if (::rename(host_path(kWebArchiveTmp).c_str(), host_path(kWebArchive).c_str()) != 0 &&
        !host_copy_file(host_path(kWebArchiveTmp), host_path(kWebArchive), 0644))
        qelSyslog(3, "(%s) Write %s failed.\r\n", "qelCliWebServerUpdate", kWebArchive);
    removeUnit(kWebArchiveTmp);
    qelCliPrintLine(session, "OK!");
}

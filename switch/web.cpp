/*
 * Installs lighttpd and its web content from a bzip2 tar archive into /opt and runs the server as
 * a child process. Every unit path goes through host_path. Both install routes unpack only the
 * archive's web_tmp/opt tree into a fresh mkdtemp folder under /tmp, with tree_limit capping the
 * unpacked size. qelWebArchiveInstall merges that tree over /opt at boot; the upgrade calls
 * qelWebImageStage, then qelWebImageActivate with the folder it returned, which replaces /opt by
 * renames. The start, stop and running calls share g_pid under g_mutex.
 */
#include "switch/web.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/archive.h"
#include "platform/host/host.h"
#include "switch/receivers.h"
#include "system/syslog.h"

namespace {

// Unit paths; each is mapped through host_path where it is used.
constexpr const char* kArchive = "/mnt/web.tar.bz2";
constexpr const char* kOpt = "/opt";
constexpr const char* kLighttpd = "/opt/lighttpd/sbin/lighttpd";
constexpr const char* kConf = "/opt/lighttpd/config/lighttpd.conf";
constexpr const char* kCgi = "/opt/lighttpd/web/cgi/";
constexpr const char* kLogDir = "/var/log";
constexpr const char* kLog = "/var/log/lighttpd.log";
// The archive's tree that becomes /opt.
constexpr const char* kArchiveTree = "web_tmp/opt";

std::mutex g_mutex;
// Read and written only with g_mutex held.
pid_t g_pid = -1;  // the running web server, -1 none

// Takes a unit path, not a host path.
bool exists(const std::string& unit_path) {
    struct stat st {};
    return ::stat(host_path(unit_path).c_str(), &st) == 0;
}

// The unit's own web files over those of the archive, into the opt tree at
// `opt` (host path), each when its source exists (a missing target folder
// leaves it out). The login files go together and hold a password.
void copy_own_files(const std::string& opt) {
    const std::string cgi = opt + "/lighttpd/web/cgi/";
    auto copy = [](const std::string& from, const std::string& to, unsigned mode) {
        if (exists(from)) host_copy_file(host_path(from), to, mode);
    };
    // The login and password files are copied only as a pair, owner-only; the others are
    // world-readable. These copies land after the archive's files, so the unit's versions win.
    if (exists("/mnt/web_login.txt") && exists("/mnt/web_passwd.txt")) {
        copy("/mnt/web_login.txt", cgi + "web_login.txt", 0600);
        copy("/mnt/web_passwd.txt", cgi + "web_passwd.txt", 0600);
    }
    for (const char* name : {"oem.txt", "onu_name.txt", "oltName.txt"})
        copy(std::string("/mnt/") + name, cgi + name, 0644);
    copy("/mnt/lighttpd.conf", opt + "/lighttpd/config/lighttpd.conf", 0644);
}

// A fresh folder under the unit's /tmp (host path), or "".
std::string staging_folder(std::string& err) {
    std::string tmp = host_path("/tmp");
    if (!host_mkdirs(tmp)) {
        err = tmp + ": cannot create";
        return {};
    }
    std::string staging = tmp + "/web_tmp.XXXXXX";
    // mkdtemp fills in the XXXXXX in place through data() and keeps the length, so the string then
    // names the folder it made.
    if (!::mkdtemp(staging.data())) {
        err = staging + ": cannot create";
        return {};
    }
    return staging;
}

// The library path of the web server: /opt and its lib* folders, where the
// archive's libraries stay.
std::string library_path() {
    std::string opt = host_path(kOpt);
    std::string path = opt;
    // For example, an /opt holding lib and lib64 folders gives /opt:/opt/lib:/opt/lib64 in readdir
    // order. stat follows links, so a symlink to a folder counts too.
    if (DIR* d = ::opendir(opt.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            struct stat st {};
            if (name.starts_with("lib") && ::stat((opt + "/" + name).c_str(), &st) == 0 &&
                S_ISDIR(st.st_mode))
                path += ":" + opt + "/" + name;
        }
        ::closedir(d);
    }
    if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old)
        path += std::string(":") + old;
    return path;
}

// Outside text for the log: control characters become '?'.
std::string printable(std::string s) {
    // Bytes 0x00-0x1F and 0x7F become '?', so archive member names quoted in err stay on one log
    // line.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

// Counts the tree an archive unpacks to, member by member before it is
// written, and refuses it past WEB_TREE_MAX.
ArchiveMemberCheck tree_limit(std::uint64_t& total) {
    // The lambda keeps a reference to the caller's total, which must outlive the extraction. A
    // single oversized member is refused before it is added, so total cannot wrap. For example,
    // 1000 members of 60 KiB cost 1000 × (512 + 61440) = 61,952,000 bytes, under the 67,108,864
    // limit.
    return [&total](std::string_view name, bool, std::uint64_t size, std::string& err) {
        constexpr std::uint64_t kHeader = 512;
        if (size > WEB_TREE_MAX || (total += kHeader + size) > WEB_TREE_MAX) {
            err = std::string(name) + ": the archive unpacks to more than " + std::to_string(WEB_TREE_MAX >> 20) +
                  " MiB";
            return false;
        }
        return true;
    };
}

// Whether the server started here still runs; one that ended is reaped.
// Called with g_mutex held.
bool running_locked() {
    // WNOHANG with WNOWAIT only peeks, and si_pid stays 0 while the child runs. A child that has
    // ended, or a failed waitid, goes to host_stop with 0, and g_pid is cleared.
    if (g_pid <= 0) return false;
    siginfo_t info{};
    if (::waitid(P_PID, id_t(g_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) return true;
    host_stop(g_pid, 0);
    g_pid = -1;
    return false;
}

}  // namespace

bool qelWebArchiveInstall(const char* archive, std::string& err) {
    std::string staging = staging_folder(err);
    if (staging.empty()) return false;
    std::uint64_t total = 0;
    bool ok = tar_bz2_extract(host_path(archive), staging, kArchiveTree, err, tree_limit(total));
    std::string tree = staging + "/" + kArchiveTree;
    struct stat st {};
    // An extraction that succeeded yet left no web_tmp/opt tree is refused here.
    if (ok && ::stat(tree.c_str(), &st) != 0) {
        err = std::string("no ") + kArchiveTree + " in the archive";
        ok = false;
    }
    if (ok && !host_merge_tree(tree, host_path(kOpt))) {
        err = "cannot install into " + host_path(kOpt);
        ok = false;
    }
    // The staging folder goes on every path once it exists, whether the install worked or not.
    host_remove_tree(staging);
    return ok;
}

std::string qelWebImageStage(const char* archive, std::string& err) {
    std::string staging = staging_folder(err);
    if (staging.empty()) return {};
    std::uint64_t total = 0;
    bool ok = tar_bz2_extract(host_path(archive), staging, kArchiveTree, err, tree_limit(total));
    struct stat st {};
    const std::string binary = staging + "/" + kArchiveTree + "/lighttpd/sbin/lighttpd";
    // lstat stops a symlink from passing as the binary: it must be a regular file with the owner
    // execute bit. On success the folder is left for qelWebImageActivate, which removes it.
    if (ok && (::lstat(binary.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))) {
        err = "no executable opt/lighttpd/sbin/lighttpd in the archive";
        ok = false;
    }
    if (!ok) {
        host_remove_tree(staging);
        return {};
    }
    return staging;
}

bool qelWebImageActivate(const std::string& staging, std::string& err) {
    const std::string fresh = staging + "/" + kArchiveTree;
    const std::string cgi = host_path(kCgi);
    // The login files of the running content go on, also into /mnt.
    if (exists(std::string(kCgi) + "web_login.txt") && exists(std::string(kCgi) + "web_passwd.txt")) {
        for (const char* name : {"web_login.txt", "web_passwd.txt"}) {
            host_copy_file(cgi + name, fresh + "/lighttpd/web/cgi/" + name, 0600);
            host_copy_file(cgi + name, host_path(std::string("/mnt/") + name), 0600);
        }
    }
    // Runs after the login copies, so the files in /mnt, now including the running login pair,
    // overlay the staged tree.
    copy_own_files(fresh);
    const std::string opt = host_path(kOpt);
    const std::string aside = staging + "/opt.old";
    struct stat st {};
    // lstat, so an /opt that is a symlink also counts and is moved aside rather than followed.
    const bool had_opt = ::lstat(opt.c_str(), &st) == 0;
    bool ok = true;
    // The old tree goes under the staging folder, so removing that folder also deletes it. When
    // the new tree cannot go in, the old one is renamed back.
    if (had_opt && ::rename(opt.c_str(), aside.c_str()) != 0) {
        err = opt + ": cannot move aside";
        ok = false;
    } else if (::rename(fresh.c_str(), opt.c_str()) != 0) {
        err = opt + ": cannot put the new tree in";
        if (had_opt) ::rename(aside.c_str(), opt.c_str());
        ok = false;
    }
    host_remove_tree(staging);
    if (!ok) return false;
    // The server restarts only after /opt was replaced. A failed start is only logged, and the
    // call still returns true.
    qelWebServerStop();
    if (qelWebServerStart() != 0)
        qelSyslog(2, "(%s) Web server %s cannot start\r\n", "qelWebImageActivate", kLighttpd);
    // The community-files hook is optional and is called only when set.
    if (auto write = switch_receivers.web_community_files_write) write();
    return true;
}

// Refused while a server started here runs or while the binary is not executable. -D keeps
// lighttpd in the foreground, so g_pid stays the server's own pid; a failed spawn leaves g_pid
// non-positive.
int qelWebServerStart() {
    std::lock_guard lock(g_mutex);
    if (running_locked()) return 1;
    std::string binary = host_path(kLighttpd);
    if (::access(binary.c_str(), X_OK) != 0) return 1;
    // Its own start-up line and errors go to its log, not the console.
    host_mkdirs(host_path(kLogDir));
    g_pid = host_spawn({binary, "-D", "-f", host_path(kConf)},
                       {"LD_LIBRARY_PATH=" + library_path()}, host_path(kLog));
    return g_pid > 0 ? 0 : 1;
}

bool qelWebServerRunning() {
    std::lock_guard lock(g_mutex);
    return running_locked();
}

int qelWebServerStop() {
    std::lock_guard lock(g_mutex);
    // Also returns 1 for a server that had already ended, which the check reaps.
    if (!running_locked()) return 1;
    host_stop(g_pid);
    g_pid = -1;
    return 0;
}

void kpx_web_server_init() {
    // Without the archive nothing happens, not even a console line. A refused archive starts no
    // server.
    if (!exists(kArchive)) return;
    std::printf("init web server ...");
    std::fflush(stdout);
    std::string err;
    if (!qelWebArchiveInstall(kArchive, err)) {
        qelSyslog(2, "(%s) Web server archive refused: %s\r\n", "kpx_knet_init",
                  printable(err).c_str());
        std::puts("..................................ERR\r");
        return;
    }
    // The unit's own files go over the merged tree here, since qelWebArchiveInstall does not copy
    // them.
    copy_own_files(host_path(kOpt));
    bool started = qelWebServerStart() == 0;
    if (!started) qelSyslog(2, "(%s) Web server %s cannot start\r\n", "kpx_knet_init", kLighttpd);
    if (auto write = switch_receivers.web_community_files_write) write();
    std::puts(started ? "...................................OK\r"
                      : "..................................ERR\r");
}

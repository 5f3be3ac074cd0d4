// Backup and download of the stored configuration files over TFTP, as
// gzip-compressed tar archives of two sets: the OLT set (switch,
// authentication, SNMP agent, OLT and account files) and the ONU set (link
// files and ONU MAC binding tables). Transfers run one at a time, each in a
// private folder of its own; a downloaded archive is unpacked in-process and
// only the set's own files are taken.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <glob.h>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "config/cfg_text.h"
#include "config/cli_cfg.h"
#include "system/settings.h"
#include "switch/knet.h"
#include "platform/host/archive.h"
#include "platform/host/host.h"
#include "platform/host/tftp.h"
#include "system/syslog.h"

namespace {

constexpr int kPons = 4;
constexpr int kOnus = 64;
constexpr int kLinks = 8;
constexpr std::uint64_t kMemberMax = 1u << 20;   // each file of an archive, below
constexpr std::uint64_t kArchiveMax = 64u << 20; // all files of an archive together
constexpr std::size_t kNameSize = 64;            // the archive name, with its end
constexpr off_t kMinFile = 8;                    // an archive or read-back shorter is none
constexpr int kTarLimitMs = 60 * 1000;
// A transfer of an archive (some kilobytes) ends within this time or fails:
// a server that does not answer costs 8 s, not the client's 25 s.
constexpr int kTransferLimitMs = 8 * 1000;

const char* const kNoFile = "No file, or bad file! please check the tftp-server. err..";
const char* const kUncompress = "Uncompress file failed!";

// The stored files of a set, in the order they are copied; `pattern` finds
// them, `member` tells which of the found names belong.
struct SetFile {
    const char* pattern;
    unsigned mode;
};
constexpr SetFile kOltFiles[] = {
    {"sw.cfg", CFG_SECRET_MODE},       {"auth.cfg", CFG_SECRET_MODE}, {"snmpd.conf", CFG_SECRET_MODE},
    {"olt-*-*.cfg", CFG_PLAIN_MODE},   {"account.tdb", CFG_SECRET_MODE},
};
constexpr SetFile kOnuBackupFiles[] = {
    {"olt-*-*.macTable", CFG_PLAIN_MODE},
    {"link-*-*.cfg", CFG_SECRET_MODE},
};
constexpr SetFile kOnuDownloadFiles[] = {
    {"link-*-*.cfg", CFG_SECRET_MODE},
    {"olt-*-*.macTable", CFG_PLAIN_MODE},
};

std::mutex g_transfer;

bool oltSet(int kind) { return kind == 1; }

// "<prefix>N-N-...<suffix>": each number from 1 to its maximum, written
// without a sign, a blank or a leading zero.
bool numberedName(std::string_view name, std::string_view prefix, std::string_view suffix,
                  std::initializer_list<int> maxima) {
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    std::string_view mid = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    bool first = true;
    for (int max : maxima) {
        if (!first) {
            if (!mid.starts_with('-')) return false;
            mid.remove_prefix(1);
        }
        first = false;
        int v = 0;
        std::size_t len = 0;
        while (len < mid.size() && len < 3 && mid[len] >= '0' && mid[len] <= '9') v = v * 10 + (mid[len++] - '0');
        if (len == 0 || mid[0] == '0' || v > max) return false;
        mid.remove_prefix(len);
    }
    return mid.empty();
}

// Whether a file name is one of the set's members.
bool cfgMember(int kind, std::string_view name) {
    if (oltSet(kind))
        return name == "sw.cfg" || name == "auth.cfg" || name == "snmpd.conf" || name == "account.tdb" ||
               numberedName(name, "olt-1-", ".cfg", {kPons});
    return numberedName(name, "olt-1-", ".macTable", {kPons}) ||
           numberedName(name, "link-1-", ".cfg", {kPons, kOnus, kLinks});
}

// The member files of the set found in a folder (host path), in copy order.
struct Found {
    std::string name;
    unsigned mode;
};
std::vector<Found> findSet(int kind, const std::string& dir, std::span<const SetFile> files) {
    std::vector<Found> found;
    for (const SetFile& f : files) {
        glob_t g{};
        if (::glob((dir + "/" + f.pattern).c_str(), 0, nullptr, &g) == 0) {
            for (std::size_t i = 0; i < g.gl_pathc; ++i) {
                const std::string path = g.gl_pathv[i];
                const std::string name = path.substr(path.rfind('/') + 1);
                struct stat st{};
                if (cfgMember(kind, name) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    found.push_back({name, f.mode});
            }
        }
        ::globfree(&g);
    }
    return found;
}

off_t fileSize(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

// A private folder under the unit's /tmp for one transfer, removed with it.
struct WorkDir {
    std::string path;
    WorkDir() {
        const std::string tmp = host_path("/tmp");
        host_mkdirs(tmp);
        std::string t = tmp + "/cfg_xfer.XXXXXX";
        if (::mkdtemp(t.data())) path = t;
    }
    ~WorkDir() {
        if (!path.empty()) host_remove_tree(path);
    }
    bool ok() const { return !path.empty(); }
};

// Outside text for the log: control characters become '?'.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

void sessionLine(CliSession* session, const char* text) {
    if (session) CLI_EXT_WriteStrLine(session, text);
}

// A line to the session, or to the console without one.
void reportLine(CliSession* session, const char* text) {
    if (session) {
        CLI_EXT_WriteStrLine(session, text);
    } else {
        std::printf("%s\r\n", text);
        std::fflush(stdout);
    }
}

std::string archiveName(int kind) {
    char host[32] = {};
    std::uint32_t ip = 0;
    getSysHostNameAndIp(host, &ip);
    host[31] = '\0';
    const std::time_t now = host_time();
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char date[16] = {};
    std::strftime(date, sizeof date, "%Y%m%d", &tm);
    char name[kNameSize];
    std::snprintf(name, sizeof name, oltSet(kind) ? "olt_cfg_bak_%s_%d.%d_%s.tar.gz" : "onu_cfg_bak_%s_%d.%d_%s.tar.gz",
                  host, int((ip >> 8) & 0xFF), int(ip & 0xFF), date);
    return name;
}

}  // namespace

int qelCliBackUpCfg(CliSession* session, int kind, const char* server) {
    const char* const noServer = "No configuration! Please check the tftp-server, err...";
    const std::string name = archiveName(kind);
    if (!server || !host_tftp_server_valid(server) || !host_tftp_file_valid(name)) {
        sessionLine(session, noServer);
        return 1;
    }
    std::lock_guard lock(g_transfer);
    WorkDir work;
    const std::string stage = work.path + "/cfg";
    const std::string archive = work.path + "/" + name;
    bool packed = work.ok() && host_mkdirs(stage);
    if (packed) {
        const std::string mnt = host_path("/mnt");
        for (const Found& f : findSet(kind, mnt, oltSet(kind) ? std::span<const SetFile>(kOltFiles) : kOnuBackupFiles))
            host_copy_file(mnt + "/" + f.name, stage + "/" + f.name, 0600);
        std::string out;
        packed = host_run({"tar", "-zcf", archive, "-C", stage, "."}, &out, kTarLimitMs) == 0 &&
                 fileSize(archive) >= kMinFile;
        if (!packed) qelSyslog(7, "(%s) tar: %s\r\n", "qelCliBackUpCfg", printable(out).c_str());
    }
    if (!packed) {
        sessionLine(session, "No configuration! err...");
        return 1;
    }
    // A failed upload is not read back: the answer would be the same.
    bool sent = host_tftp_run(host_tftp_put_argv(server, archive, name), nullptr, kTransferLimitMs) == 0;
    if (sent) {
        const std::string back = work.path + "/readback";
        host_tftp_run(host_tftp_get_argv(server, name, back), nullptr, kTransferLimitMs);
        sent = fileSize(back) >= kMinFile;
    }
    if (!sent) {
        sessionLine(session, noServer);
        return 1;
    }
    char text[192];
    std::snprintf(text, sizeof text, "Backup %s configurations file to host %s.\r\nRemote filename: %s.\r\n",
                  oltSet(kind) ? "olt" : "onu", server, name.c_str());
    if (session) {
        CLI_EXT_WriteStrLine(session, text);
    } else {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
    return 0;
}

int qelSysBackupCfg(int kind, const char* server) { return qelCliBackUpCfg(nullptr, kind, server); }

int qelCliAutoBackUpCfg() {
    const std::uint32_t ip = qelAutoBakServerGet();
    char server[16];
    std::snprintf(server, sizeof server, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    const int type = qelAutoBakTypeGet();
    if (type == 3) {
        const int olt = qelCliBackUpCfg(nullptr, 1, server);
        return qelCliBackUpCfg(nullptr, 2, server) | olt;
    }
    return qelCliBackUpCfg(nullptr, type == 1 ? 1 : 2, server);
}

bool qelCfgArchiveUnpack(int kind, const std::string& archive, const std::string& dir, std::string& err) {
    std::uint64_t total = 0;
    auto check = [&](std::string_view member, bool is_dir, std::uint64_t size, std::string& why) {
        if (is_dir || !cfgMember(kind, member)) {
            why = "not a member of the set: " + std::string(member);
            return false;
        }
        total += size;
        if (size >= kMemberMax || total > kArchiveMax) {
            why = "member too large: " + std::string(member);
            return false;
        }
        return true;
    };
    return tar_gz_extract(archive, dir, "", err, check);
}

int qelCliDownloadCfg(CliSession* session, int kind, const char* server, const char* name) {
    if (!server || !name || !host_tftp_server_valid(server) || !host_tftp_file_valid(name)) {
        reportLine(session, kNoFile);
        return 1;
    }
    std::lock_guard lock(g_transfer);
    WorkDir work;
    const std::string archive = work.path + "/download.tar.gz";
    if (!work.ok() ||
        (host_tftp_run(host_tftp_get_argv(server, name, archive), nullptr, kTransferLimitMs), fileSize(archive) < kMinFile)) {
        reportLine(session, kNoFile);
        return 1;
    }
    const std::string stage = work.path + "/cfg";
    std::string err;
    if (!host_mkdirs(stage) || !qelCfgArchiveUnpack(kind, archive, stage, err)) {
        // Why the archive was refused, at a level the log file keeps.
        qelSyslog(4, "(%s) %s\r\n", "qelCliDownloadCfg", printable(err).c_str());
        reportLine(session, kUncompress);
        return 1;
    }
    const std::string mnt = host_path("/mnt");
    bool copied = true;
    for (const Found& f : findSet(kind, stage, oltSet(kind) ? std::span<const SetFile>(kOltFiles) : kOnuDownloadFiles)) {
        if (!host_copy_file(stage + "/" + f.name, mnt + "/" + f.name, f.mode)) {
            qelSyslog(3, "(%s) Write /mnt/%s failed.\r\n", "qelCliDownloadCfg", f.name.c_str());
            copied = false;
        }
    }
    if (!copied) {
        reportLine(session, kUncompress);
        return 1;
    }
    char text[160];
    std::snprintf(text, sizeof text, "Download %s configurations file from host %s. \r\n",
                  oltSet(kind) ? "olt" : "onu", server);
    const char* const reboot = "You need to reboot the device to make the configuration effect!";
    if (session) {
        CLI_EXT_WriteStrLine(session, text);
        CLI_EXT_WriteStrLine(session, reboot);
    } else {
        std::printf("%s%s\r\n", text, reboot);
        std::fflush(stdout);
    }
    return 0;
}

int qelSysDownloadCfg(int kind, const char* server, const char* name) {
    return qelCliDownloadCfg(nullptr, kind, server, name);
}

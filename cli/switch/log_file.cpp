// Log file actions: flush, paged listings, tail and upload of /mnt/log.txt.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_types.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_sys.h"
#include "platform/host/host.h"
#include "platform/host/printable.h"
#include "platform/host/tftp.h"
#include "switch/knet.h"
#include "system/syslog.h"

namespace {

constexpr const char* kLogFile = "/mnt/log.txt";
constexpr int kPageLines = 16;
constexpr std::size_t kTailBlock = 2561;

// The kind of a log line, told by the markers in its text.
int line_kind(const char* line) {
    if (std::strstr(line, "online...") || std::strstr(line, "offline...")) return 1;
    if (std::strstr(line, "Dying Gasp Alarm")) return 2;
    if (std::strstr(line, "EthPortLoopback Alarm")) return 3;
    return 0;
}

// One key of the session; -1 when none can be read. The line feed or NUL a
// terminal sends after a carriage return is not a key of its own.
int read_key(CliSession* session) {
    CliSessionState* st = session->state;
    if (!st->recv) return -1;
    bool after_cr = false;
    for (;;) {
        unsigned char key = 0;
        if (st->recv(session, &key) != 0) return -1;
        if (key == 0 || (after_cr && key == '\n')) {
            after_cr = false;
            continue;
        }
        return key;
    }
}

// Sends the lines of the file (every line when kind < 0, else those of the
// kind), pausing after each allowance for a key.
void show_paged(CliSession* session, int kind) {
    std::FILE* f = std::fopen(host_path(kLogFile).c_str(), "r");
    if (!f) {
        CLI_EXT_PutStr(session, "Open log file failed!\r\n");
        return;
    }
    struct stat st{};
    const long size = ::fstat(::fileno(f), &st) == 0 ? long(st.st_size) : 0;
    char line[256];
    int allowed = kPageLines;
    int sent = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (kind >= 0 && line_kind(line) != std::min(kind, 3)) continue;
        CLI_EXT_PutStr(session, printable_text(line).c_str());
        if (++sent < allowed) continue;
        const long offset = std::ftell(f);
        if (offset >= size) break;
        char prompt[32];
        std::snprintf(prompt, sizeof prompt, "More?(-%02ld%%-)", size ? offset * 100 / size : 0L);
        CLI_EXT_PutStr(session, prompt);
        const int key = read_key(session);
        CLI_EXT_PutStr(session, "\r              \r");
        if (key == 'q' || key == 'Q') break;
        sent = 0;
        allowed = key == -1 || key == ' ' ? kPageLines : key == '\r' || key == '\n' ? 1 : 5;
    }
    std::fclose(f);
}

}  // namespace

// Emptied under the log's own lock, so no append is cut in half.
void qelCliLogFlush(CliSession* session) {
    qelCliPrintLine(session, "Flush log file %s!", qelSysLogFileFlush() == 0 ? "successfully" : "failed");
}

void qelCliLogShowAll(CliSession* session) { show_paged(session, -1); }

void qelCliLogShowType(CliSession* session, int kind) { show_paged(session, std::max(kind, 0)); }

// The last `count` lines: the output starts after the (count + 1)-th line
// feed from the end, the file's final line feed being the first.
void qelCliLogShowTail(CliSession* session, int count) {
    std::FILE* f = std::fopen(host_path(kLogFile).c_str(), "r");
    if (!f) {
        qelCliPrintLine(session, "Open log file failed!");
        return;
    }
    struct stat st{};
    if (::fstat(::fileno(f), &st) != 0 || st.st_size == 0) {
        std::fclose(f);
        return;
    }
    long end = long(st.st_size);
    long start = 0;
    int feeds = 0;
    char block[kTailBlock];
    for (long pos = end; pos > 0 && !start;) {
        const long len = std::min<long>(pos, long(kTailBlock));
        pos -= len;
        if (std::fseek(f, pos, SEEK_SET) != 0 || std::fread(block, 1, std::size_t(len), f) != std::size_t(len)) {
            std::fclose(f);
            return;
        }
        for (long i = len - 1; i >= 0; --i) {
            if (block[i] == '\n' && ++feeds == count + 1) {
                start = pos + i + 1;
                break;
            }
        }
    }
    std::fseek(f, start, SEEK_SET);
    std::string tail;
    for (long left = end - start; left > 0;) {
        const std::size_t n = std::fread(block, 1, std::min<std::size_t>(std::size_t(left), kTailBlock), f);
        if (n == 0) break;
        tail.append(block, n);
        left -= long(n);
    }
    std::fclose(f);
    // A file written before entries were escaped, or by hand, may hold
    // terminal controls.
    const std::string shown = printable_text(tail);
    CLI_EXT_Put(session, shown.data(), int(shown.size()));
}

// The upload and its read-back run the TFTP client with argument vectors; the
// read-back copy is a private temporary file, removed after.
void qelCliLogBackUp(CliSession* session, const char* server) {
    const std::string log = host_path(kLogFile);
    struct stat st{};
    if (::stat(log.c_str(), &st) != 0 || st.st_size <= 7) {
        qelCliPrintLine(session, "No logs to backup! err...");
        return;
    }
    char host[32] = {};
    std::uint32_t ip = 0;
    getSysHostNameAndIp(host, &ip);
    host[31] = '\0';
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char date[16] = {};
    std::strftime(date, sizeof date, "%Y%m%d", &tm);
    // At most 63 characters.
    const std::string remote = ("log_bak_" + std::string(host) + "_" + std::to_string((ip >> 8) & 0xFF) + "." +
                                std::to_string(ip & 0xFF) + "_" + date + ".txt")
                                   .substr(0, 63);
    if (!server || !host_tftp_server_valid(server) || !host_tftp_file_valid(remote)) {
        qelCliPrintLine(session, "No logs! Please check the tftp-server, err...");
        return;
    }
    host_tftp_run(host_tftp_put_argv(server, log, remote));

    const std::string dir = host_path("/tmp");
    host_mkdirs(dir);
    std::string copy = dir + "/cfg_tt.XXXXXX";
    const int fd = ::mkstemp(copy.data());
    bool ok = false;
    if (fd >= 0) {
        ::close(fd);
        host_tftp_run(host_tftp_get_argv(server, remote, copy));
        struct stat back{};
        ok = ::stat(copy.c_str(), &back) == 0 && back.st_size > 7;
        ::unlink(copy.c_str());
    }
    if (ok) {
        std::string text = "Backup local log file to host ";
        text += server;
        text += ".\r\nRemote filename: ";
        text += remote;
        text += ".";
        CLI_EXT_WriteStrLine(session, text.c_str());
    } else {
        qelCliPrintLine(session, "No logs! Please check the tftp-server, err...");
    }
}

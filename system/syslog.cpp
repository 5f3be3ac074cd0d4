/*
 * Formats log entries, copies each to the registered sessions whose threshold admits it, and
 * appends it to a log file that is trimmed after repeated overflows. qelSysLogInit sets the
 * thresholds and installs qelSyslog as the IPC log sink. One lock guards the file and another the
 * session table. Session copies run outside the table lock, and a per-slot count makes
 * unregistering wait for them.
 */
#include "system/syslog.h"

#include <array>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "osal/ipc.h"
#include "platform/host/host.h"
#include "platform/host/printable.h"
#include "system/sysinfo.h"

// Thresholds per destination, indexed by SYSLOG_FILE, SYSLOG_CONSOLE and SYSLOG_TELNET among
// others. An entry goes out where its level is at most the threshold.
std::uint8_t sysLogL[6];

namespace {

constexpr const char* LOG_FILE = "/mnt/log.txt";
constexpr std::size_t LINE_SIZE = 256;

std::mutex g_log_mutex;        // every append to and trimming of the file
int g_overflow = 0;            // appends past the limit since the last trimming

struct Session {
    bool used = false;
    SysLogSessionKind kind = SysLogSessionKind::Console;
    SysLogSessionWrite write = nullptr;
    void* ctx = nullptr;
    int writing = 0;  // copies running outside the lock
};
// The table is read under the lock, but the copies run outside it: a session
// whose peer takes its output slowly delays only the thread logging to it.
std::mutex g_session_mutex;
std::condition_variable g_session_idle;
std::array<Session, SYSLOG_SESSION_MAX> g_sessions;
// Set while this thread runs session callbacks, so a callback that logs does not feed back into
// the sessions.
thread_local bool t_in_session_write = false;

void console(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Keeps the last SYSLOG_FILE_KEEP bytes from the first whole line on.
// Called with the log lock held.
void trim_log(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A log that cannot be opened is deleted instead of trimmed.
        console("\r\n Open log.txt error...\r");
        ::unlink(path.c_str());
        return;
    }
    std::string keep;
    off_t end = ::lseek(fd, 0, SEEK_END);
    off_t from = end > SYSLOG_FILE_KEEP ? end - SYSLOG_FILE_KEEP : 0;
    if (end >= 0 && ::lseek(fd, from, SEEK_SET) == from) {
        keep.resize(std::size_t(end - from));
        std::size_t got = 0;
        while (got < keep.size()) {
            ssize_t n = ::read(fd, keep.data() + got, keep.size() - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        keep.resize(got);
    }
    ::close(fd);
    // The rest of a line cut by the position goes, at most 255 characters of it.
    std::size_t skip = 0;
    if (from > 0) {
        auto nl = keep.find('\n');
        // With no newline among the first 255 characters, 255 characters are dropped.
        skip = nl != std::string::npos && nl < LINE_SIZE - 1 ? nl + 1 : std::min(keep.size(), LINE_SIZE - 1);
    }
    host_write_file_atomic(path, std::string_view(keep).substr(skip), 0640);
}

void append_to_file(const char* line, std::size_t len) {
    std::lock_guard lock(g_log_mutex);
    std::string path = host_path(LOG_FILE);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, line, len);
        ::close(fd);
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return;
    // Each append past the limit warns with the count so far. Only the tenth such append trims,
    // and then the count restarts.
    if (st.st_size > SYSLOG_FILE_LIMIT) {
        char warn[96];
        std::snprintf(warn, sizeof warn,
                      "\r\n Please save the log.txt, system will delete some logs(%d)!\r\n",
                      g_overflow);
        console(warn);
        if (++g_overflow >= 10) {
            g_overflow = 0;
            trim_log(path);
        }
    }
}

} // namespace

int qelSysLogFileFlush() {
    std::lock_guard lock(g_log_mutex);
    // Empties the file and resets the overflow count under the file lock.
    int fd = ::open(host_path(LOG_FILE).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) return -1;
    ::close(fd);
    g_overflow = 0;
    return 0;
}

int qelSysLogInit() {
    static const std::uint8_t defaults[6] = {6, 6, 3, 3, 3, 3};
    std::memcpy(sysLogL, defaults, sizeof sysLogL);
    qelIpcLogSinkSet(qelSyslog);
    return 0;
}

int qelSyslog(int level, const char* format, ...) {
    char line[LINE_SIZE] = {};
    std::time_t now = host_time();
    std::tm tm{};
    std::size_t len = 0;
    if (localtime_r(&now, &tm)) len = std::strftime(line, sizeof line, "%D %T ", &tm);
    len += std::size_t(std::snprintf(line + len, sizeof line - len, " [%d] ", int(::gettid())));
    // A prefix of date, time and thread id that fills the line drops the entry.
    if (len >= sizeof line - 1) return 0;
    va_list ap;
    va_start(ap, format);
    int n = format ? std::vsnprintf(line + len, sizeof line - len, format, ap) : 0;
    va_end(ap);
    // vsnprintf returns the uncut length, so len is capped at 255.
    if (n > 0) len = std::min(sizeof line - 1, len + std::size_t(n));
    // Every entry ends its line, whatever its text ends with.
    if (line[len - 1] == '\r' && line[len - 2] != '\n') {
        // A full line loses its last character to make room for the '\n'.
        if (len == sizeof line - 1) --len;
        line[len++] = '\n';
    } else if (line[len - 1] != '\n' && line[len - 1] != '\r') {
        len = std::min(len, sizeof line - 3);
        line[len++] = '\r';
        line[len++] = '\n';
    }
    std::size_t end = 0;  // the line end's characters
    while (end < 2 && end < len && (line[len - 1 - end] == '\r' || line[len - 1 - end] == '\n')) ++end;
    // The text may hold what others sent or stored: its terminal controls
    // are shown escaped, on the sessions and in the file.
    std::string entry = printable_text(std::string_view(line, len - end));
    // Escaping can lengthen the text, so it is cut to leave room for the line end.
    if (entry.size() > LINE_SIZE - 1 - end) entry.resize(LINE_SIZE - 1 - end);
    entry.append(line + len - end, end);

    if (sysCfg.consoleLog) qelSysLogSessionsWrite(entry.c_str(), level);
    // The file has its own gate: sessions see an entry only while consoleLog is on, but the file
    // always takes levels up to its threshold.
    if (level > sysLogL[SYSLOG_FILE]) return 0;
    append_to_file(entry.data(), entry.size());
    return 0;
}

void qelSysConsoleAdminSet(std::uint8_t flag) { sysCfg.consoleLog = flag; }

void qelSysConsoleAdminGet(std::uint8_t* result) {
    if (result) *result = sysCfg.consoleLog;
}

int qelSysLogSessionRegister(SysLogSessionKind kind, SysLogSessionWrite write, void* ctx) {
    if (!write) return -1;
    std::lock_guard lock(g_session_mutex);
    for (int i = 0; i < SYSLOG_SESSION_MAX; ++i) {
        // A slot is reused only when no copy into it is still running.
        if (!g_sessions[i].used && g_sessions[i].writing == 0) {
            g_sessions[i] = Session{true, kind, write, ctx, 0};
            return i;
        }
    }
    return -1;
}

void qelSysLogSessionUnregister(int handle) {
    if (handle < 0 || handle >= SYSLOG_SESSION_MAX) return;
    std::unique_lock lock(g_session_mutex);
    // Marking the slot unused first stops new copies from picking it. Waiting for running copies
    // means the caller may free ctx once this returns.
    g_sessions[handle].used = false;
    g_session_idle.wait(lock, [handle] { return g_sessions[handle].writing == 0; });
    g_sessions[handle] = Session{};
}

int qelSysLogSessionsWrite(const char* line, int level) {
    if (!line || t_in_session_write) return 0;
    std::array<int, SYSLOG_SESSION_MAX> targets{};
    int count = 0;
    {
        std::lock_guard lock(g_session_mutex);
        for (int i = 0; i < SYSLOG_SESSION_MAX; ++i) {
            Session& s = g_sessions[i];
            if (!s.used) continue;
            // Console sessions take the console threshold; every other kind takes the telnet
            // threshold.
            int admit = s.kind == SysLogSessionKind::Console ? sysLogL[SYSLOG_CONSOLE] : sysLogL[SYSLOG_TELNET];
            if (level > admit) continue;
            // The count keeps the slot from being cleared or reused while its callback runs
            // outside the lock.
            ++s.writing;
            targets[count++] = i;
        }
    }
    t_in_session_write = true;
    for (int k = 0; k < count; ++k) {
        Session& s = g_sessions[targets[k]];
        s.write(s.ctx, line);
        std::lock_guard lock(g_session_mutex);
        if (--s.writing == 0) g_session_idle.notify_all();
    }
    t_in_session_write = false;
    return 0;
}

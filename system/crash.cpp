// Everything the handler does is async-signal-safe: write(2) and friends,
// formatting into stack buffers, no allocation and no locks.
#include "system/crash.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "system/syslog.h"

// Turns fatal signals, SIGQUIT and SIGINT into a crash report, and this variable is there so its
// address appears in it. A static Installer sets the handler before main; crash_init later adds
// the report file path and two pipes with a reader thread. The handler formats into stack Text
// buffers and writes to standard output and the report file: signal header, return address,
// /proc/<tid>/stat, registers, the stack mapping and its words. It then repeats signal data and
// registers on standard error, passes a Summary to the thread to log, waits a bounded time and
// exits with 255.
int initialized_data = 1;

namespace {

// General registers of this machine, in report order, with their context slots.
struct Reg {
    const char* name;
    int slot;
};
// slot indexes the saved general-register array of the signal context; the report prints the
// registers two per line in this order.
constexpr Reg kRegs[] = {
    {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX},
    {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},
    {"r8 ", REG_R8},  {"r9 ", REG_R9},  {"r10", REG_R10}, {"r11", REG_R11},
    {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15},
    {"rip", REG_RIP}, {"efl", REG_EFL},
};
constexpr int kRegCount = sizeof kRegs / sizeof kRegs[0];
// Indexed by si_code, and used only for codes 0 to 2.
constexpr const char* kCodeNames[] = {"", "SEGV_MAPERR", "SEGV_ACCERR"};

// Empty until crash_init copies a path that fits with its terminator; while empty the handler
// opens no file.
char g_report_path[4096];
// Summaries go from the handler to the reader thread on the first pipe and acknowledgements come
// back on the second; both stay -1 until crash_init.
int g_summary_pipe[2] = {-1, -1};
int g_ack_pipe[2] = {-1, -1};

struct Summary {
    int tid;
    int signo;
    int code;
    unsigned long long pc;
};

// A fixed buffer with the few conversions the report needs.
struct Text {
    // Output beyond 512 bytes is dropped without notice by every conversion, and the buffer
    // carries no terminator.
    char b[512];
    std::size_t n = 0;
    Text& s(const char* t) {
        while (*t && n < sizeof b) b[n++] = *t++;
        return *this;
    }
    // Lower-case digits, zero-padded to width: 0x1f with width 8 gives 0000001f; 17 bytes hold the
    // 16 digits of any 64-bit value.
    Text& hex(unsigned long long v, int width = 0) {
        char t[17];
        int k = 0;
        do {
            t[k++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v);
        for (int i = k; i < width && n < sizeof b; ++i) b[n++] = '0';
        while (k && n < sizeof b) b[n++] = t[--k];
        return *this;
    }
    Text& ptr(const void* p) {
        if (!p) return s("(nil)");
        return s("0x").hex(reinterpret_cast<std::uintptr_t>(p));
    }
    // Decimal, padded with blanks to `width` (on the right when `left`).
    Text& dec(long long v, int width = 0, bool left = false) {
        char t[24];
        int k = 0;
        // Negated in unsigned arithmetic, so the most negative value does not overflow.
        unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            t[k++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) t[k++] = '-';
        // dec(7, 3, true) gives "7  " and dec(-7, 3) gives " -7".
        int pad = width - k;
        if (!left)
            for (; pad > 0 && n < sizeof b; --pad) b[n++] = ' ';
        while (k && n < sizeof b) b[n++] = t[--k];
        for (; pad > 0 && n < sizeof b; --pad) b[n++] = ' ';
        return *this;
    }
};

// Writes until done, retrying on EINTR and giving up on any other error or a zero-byte write; a
// negative fd writes nothing, which is how a missing report file is skipped.
void put(int fd, const char* p, std::size_t n) {
    while (fd >= 0 && n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= std::size_t(w);
    }
}

// The report goes to the console and to the report file.
struct Report {
    int file = -1;
    void out(const char* p, std::size_t n) {
        put(STDOUT_FILENO, p, n);
        put(file, p, n);
    }
    void out(const Text& t) { out(t.b, t.n); }
    void out(const char* p) { out(p, std::strlen(p)); }
};

// Lets print_tid_stat reach the handler's report.
Report* g_report = nullptr;

// Reads a stack word as it is, shadow bookkeeping of the sanitizers aside.
__attribute__((no_sanitize("address", "undefined"))) std::uint64_t peek(unsigned long a, bool wide) {
    // Volatile, so each call is a real load of 8 or 4 bytes; callers check the address against the
    // stack mapping first.
    if (wide) return *reinterpret_cast<const volatile std::uint64_t*>(a);
    return *reinterpret_cast<const volatile std::uint32_t*>(a);
}   // the handler's, while it runs

// Reads lower-case hex digits from p up to end and leaves p on the first other character; true
// when at least one digit was read.
bool parse_hex(const char*& p, const char* end, unsigned long& v) {
    const char* start = p;
    v = 0;
    for (; p < end; ++p) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) break;
        v = v << 4 | unsigned(d);
    }
    return p != start;
}

// Finds the mapping that holds sp in /proc/self/maps; when `show` is set,
// every line read up to it goes to standard output.
bool find_stack(unsigned long sp, unsigned long& lo, unsigned long& hi, bool show) {
    // Lines are put together from 4096-byte reads, at most 1023 characters each. The first mapping
    // with sp strictly between its start and end wins and stops the reading, so with show the
    // lines after it are not printed.
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    char line[1024];
    std::size_t len = 0;
    bool found = false;
    ssize_t r;
    while (!found && (r = ::read(fd, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < r && !found; ++i) {
            if (buf[i] != '\n' && len < sizeof line - 1) {
                line[len++] = buf[i];
                continue;
            }
            if (buf[i] != '\n') continue;   // over-long line: the rest is dropped
            line[len++] = '\n';
            if (show) put(STDOUT_FILENO, line, len);
            const char* p = line;
            const char* end = line + len;
            unsigned long a, b;
            if (parse_hex(p, end, a) && p < end && *p++ == '-' && parse_hex(p, end, b) && a < sp && sp < b) {
                lo = a;
                hi = b;
                found = true;
            }
            len = 0;
        }
    }
    ::close(fd);
    return found;
}

// Runs in an ordinary thread, so it may call qelSyslog, which the handler does not. It reads whole
// Summary records, logs each and answers with one byte; a short read or end of file ends the
// thread.
void summary_thread() {
    pthread_setname_np(pthread_self(), "crash_report");
    Summary s;
    for (;;) {
        ssize_t r = ::read(g_summary_pipe[0], &s, sizeof s);
        if (r < 0 && errno == EINTR) continue;
        if (r != ssize_t(sizeof s)) return;
        qelSyslog(0, "tid %d exit: signal %d, code %d, EPC=0x%08llx, report in %s\r\n", s.tid, s.signo,
                  s.code, s.pc, CRASH_REPORT_FILE);
        char ack = 1;
        put(g_ack_pipe[1], &ack, 1);
    }
}

// Sends the summary through the system log thread and waits for it, at
// most `wait_ms`: the faulting thread may hold the log's lock itself.
void log_summary(const Summary& s, int wait_ms) {
    // Before crash_init there is no pipe and nothing is logged. The wait ends on the answer or the
    // timeout; the byte stays unread, as the process exits next.
    if (g_summary_pipe[1] < 0) return;
    put(g_summary_pipe[1], reinterpret_cast<const char*>(&s), sizeof s);
    pollfd p{g_ack_pipe[0], POLLIN, 0};
    while (::poll(&p, 1, wait_ms) < 0 && errno == EINTR) {
    }
}

struct Installer {
    // A namespace-scope object, so the handler is in place during static initialisation, before
    // main and before crash_init.
    Installer() { setup_sigsegv(); }
} g_installer;

}  // namespace

// SA_SIGINFO delivers the siginfo and register context the handler reads. Returns 0 at the first
// failing sigaction, leaving the earlier signals set, and 1 when all seven are installed.
int setup_sigsegv() {
    struct sigaction sa{};
    sa.sa_sigaction = signal_segv;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGINT}) {
        if (sigaction(sig, &sa, nullptr) < 0) {
            std::perror("sigaction");
            return 0;
        }
    }
    return 1;
}

void crash_init() {
    static std::atomic<bool> done{false};
    // exchange lets only the first call do the work. A failed pipe leaves the summary thread
    // unstarted.
    if (done.exchange(true)) return;
    std::string path = host_path(CRASH_REPORT_FILE);
    if (path.size() < sizeof g_report_path) std::memcpy(g_report_path, path.c_str(), path.size() + 1);
    if (::pipe2(g_summary_pipe, O_CLOEXEC) != 0 || ::pipe2(g_ack_pipe, O_CLOEXEC) != 0) return;
    std::thread(summary_thread).detach();
}

int print_tid_stat(int tid) {
    Text path;
    path.s("/proc/").dec(tid).s("/stat");
    // Terminates the path inside the buffer even when it was cut at 512 bytes.
    path.b[path.n < sizeof path.b ? path.n : sizeof path.b - 1] = '\0';
    int fd = ::open(path.b, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    char piece[64];
    ssize_t r;
    // Copied to the report in 63-byte reads; the result is 1 whether or not the file opened.
    while ((r = ::read(fd, piece, 63)) > 0)
        if (g_report) g_report->out(piece, std::size_t(r));
    ::close(fd);
    return 1;
}

void signal_segv(int signo, siginfo_t* info, void* context) {
    Report report;
    g_report = &report;
    if (g_report_path[0]) {
        // O_NOFOLLOW refuses a symbolic link at the path, and fchmod sets 0600 also on a file that
        // already existed with other bits.
        report.file = ::open(g_report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (report.file >= 0) ::fchmod(report.file, 0600);
    }
    int tid = int(::syscall(SYS_gettid));
    // The x86-64 registers of the interrupted context; pc and sp come from there, not from the
    // handler's own frame.
    const greg_t* gr = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    unsigned long long pc = static_cast<unsigned long long>(gr[REG_RIP]);
    unsigned long sp = static_cast<unsigned long>(gr[REG_RSP]);
    unsigned long lo = 0, hi = 0;
    // This first pass is silent and only gives the stack bounds for checking the frame pointer.
    bool mapped = find_stack(sp, lo, hi, false);

    Text t;
    t.s("\r\n******* tid ").dec(tid, 3, true).s(" exit ****\r\n* info.si_signo = ").dec(signo, 2, true)
        .s("   *\r\n* info.si_errno = ").dec(info ? info->si_errno : 0, 2, true)
        .s("   *\r\n* info.si_code = ").dec(info ? info->si_code : 0, 2, true)
        .s("    *\r\n* info.si_addr = ").ptr(info ? info->si_addr : nullptr)
        .s("      *\r\n* EPC=0x").hex(pc, 8).s("           *\r\n");
    report.out(t);

    // This machine keeps no return address register: take the caller's
    // from the frame pointer chain when the frame lies on this stack.
    unsigned long long ra = 0;
    unsigned long bp = static_cast<unsigned long>(gr[REG_RBP]);
    // bp must be at or above sp, 8-aligned and leave 16 bytes before the mapping's end, so the
    // saved return address at bp + 8 can be read; otherwise RA prints as 0.
    if (mapped && bp >= sp && bp % 8 == 0 && bp + 16 <= hi)
        ra = peek(bp + 8, true);
    Text head_end;
    head_end.s("* RA=0x").hex(ra, 8).s("            *\r\n**************************\r\n\r\n");
    report.out(head_end);

    print_tid_stat(tid);

    int i = 0;
    // 18 registers give nine lines of two, and i is left at 18 for the line after.
    for (i = 0; i < kRegCount; i += 2) {
        Text r;
        r.s("\r\n").s(kRegs[i].name).s(" = 0x").hex(static_cast<unsigned long long>(gr[kRegs[i].slot]), 8)
            .s("          ");
        if (i + 1 < kRegCount)
            r.s(kRegs[i + 1].name).s(" = 0x").hex(static_cast<unsigned long long>(gr[kRegs[i + 1].slot]), 8).s("  ");
        report.out(r);
    }
    report.out("\r\n\r\n");
    report.out("\r\n");
    // Prints i's stack address and value, the handler's address and initialized_data's address.
    Text where;
    where.s("i=").ptr(&i).s(" :").dec(i).s(" signal_segv address=").hex(reinterpret_cast<std::uintptr_t>(&signal_segv))
        .s(" initialized_data=").ptr(&initialized_data).s("\r\n");
    report.out(where);

    // The second pass, with show, lists /proc/self/maps on standard output up to the stack's line.
    mapped = find_stack(sp, lo, hi, true);
    unsigned long top = 0;
    if (mapped) {
        top = hi;
        Text m;
        m.s("").hex(lo).s("-").hex(hi).s("\n");
        put(STDOUT_FILENO, m.b, m.n);
        Text st;
        st.s("stack:0x").hex(lo).s("-0x").hex(hi).s("\r\n");
        report.out(st);
    }
    Text tp;
    tp.s("stack top=0x").hex(top, 8).s("\r\n");
    report.out(tp);

    // The used stack, from 40 bytes below sp, only inside the mapping.
    if (mapped) {
        // Starts 40 bytes below sp unless that leaves the mapping, rounds down to 4 and runs to
        // the mapping's end: sp 0x7ffc1000 with end 0x7ffc3000 prints (0x2000 + 40) / 4 = 2058
        // words, four per line.
        unsigned long from = sp - 40 >= lo ? sp - 40 : lo;
        from &= ~3ul;
        int k = 0;
        for (unsigned long a = from; a + 4 <= top; a += 4, ++k) {
            Text w;
            if (k % 4 == 0) w.s("\r\n");
            w.s("0x").hex(peek(a, false), 8).s(" ");
            report.out(w);
        }
    }

    // Standard error: the signal information and the registers.
    int code = info ? info->si_code : 0;
    Text e;
    e.s("tid = ").dec(tid).s("\ninfo.si_signo = ").dec(signo).s("\ninfo.si_errno = ")
        .dec(info ? info->si_errno : 0).s("\ninfo.si_code = ").dec(code).s(" (")
        .s(code >= 0 && code < 3 ? kCodeNames[code] : "").s(")\ninfo.si_addr = ")
        .ptr(info ? info->si_addr : nullptr).s("\nEPC=0x").hex(pc, 8).s("\nRA=0x").hex(ra, 8).s("\n");
    put(STDERR_FILENO, e.b, e.n);
    // Two registers per line, each line opened by a newline.
    for (int r = 0; r < kRegCount; ++r) {
        Text x;
        if (r % 2 == 0) x.s("\n");
        x.s(kRegs[r].name).s(" = 0x").hex(static_cast<unsigned long long>(gr[kRegs[r].slot]), 8).s("          ");
        put(STDERR_FILENO, x.b, x.n);
    }
    put(STDERR_FILENO, "\n\n", 2);
    // Closed before the wait, so the file is complete whatever the summary thread does.
    if (report.file >= 0) ::close(report.file);

    // Wait for the summary to reach the log, at most as long as a dump of
    // this size is given to drain.
    long wait_s = mapped && sp < top ? long((top - sp) / 200 + 1) : 60;
    log_summary(Summary{tid, signo, code, pc}, int(wait_s * 1000));
    ::_exit(255);
}

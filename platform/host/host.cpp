/*
 * Gives the rest of the program its view of the host: command-line options, paths under a chosen
 * root, one-step file replacement, tree removal and merging, child programs run with a timeout or
 * file size cap, the process's end, and network, clock and factory settings. Most paths pass
 * through host_path, which puts a unit path under the --root folder. Under --sim, host_run_netcfg,
 * host_clock_set and host_arp_set append lines to a record file through host_record instead of
 * changing the host. Each shared table sits behind its own mutex.
 */
#include "platform/host/host.h"
#include "platform/host/at_end.h"

#include <functional>
#include <arpa/inet.h>
#include <array>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// One instance for the whole process, built on first use.
PlatformOptions& platform_options() {
    static PlatformOptions opts;
    return opts;
}

namespace {
std::atomic<void (*)(int)> g_end_process{nullptr};
}  // namespace

void host_end_process_set(void (*end)(int)) { g_end_process = end; }

namespace {
std::mutex g_at_end_mu;
std::vector<void (*)()> g_at_end;
}  // namespace

// A null function or one already added is ignored, so each runs at most once per host_at_end_run.
void host_at_end_add(void (*fn)()) {
    std::lock_guard lk(g_at_end_mu);
    if (fn && std::find(g_at_end.begin(), g_at_end.end(), fn) == g_at_end.end()) g_at_end.push_back(fn);
}

void host_at_end_run() {
    std::vector<void (*)()> fns;
    {
        std::lock_guard lk(g_at_end_mu);
        // The functions run on a copy, outside the lock, so one of them may call host_at_end_add
        // without deadlock; a function added during the run waits for the next run.
        fns = g_at_end;
    }
    for (auto fn : fns) fn();
}

// Runs the end set by host_end_process_set, if any, then flushes stdout and exits; std::exit also
// runs atexit handlers and static destructors.
void host_end_process(int status) {
    if (auto end = g_end_process.load()) end(status);
    std::fflush(stdout);
    std::exit(status);
}

bool platform_options_parse(int argc, char** argv, PlatformOptions& out,
                            std::vector<std::string>& rest, std::string& err) {
    // Accepts only a whole decimal number from 1 to 65535: "", "0", "80x" and "65536" are refused,
    // with err naming the option.
    auto port_arg = [&](const char* name, const char* text, int& dst) {
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        if (!*text || *end || v < 1 || v > 65535) {
            err = std::string("bad value for ") + name + ": " + text;
            return false;
        }
        dst = int(v);
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as this option's value and moves i past it, so it is not read
        // again as an option.
        auto need = [&]() -> const char* {
            if (i + 1 >= argc) { err = "missing value for " + a; return nullptr; }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--sim") {
            out.sim = true;
        } else if (a == "--listen-address") {
            if (!(v = need())) return false;
            in_addr parsed{};
            // Only a dotted IPv4 address passes; the text is kept as given.
            if (inet_pton(AF_INET, v, &parsed) != 1) {
                err = "bad value for --listen-address: " + std::string(v);
                return false;
            }
            out.listen_address = v;
        } else if (a == "--root" || a == "--chip-link" || a == "--switch-wire" ||
                   a == "--telnet-port" || a == "--snmp-port" ||
                   a == "--tftp-port") {
            if (!(v = need())) return false;
            if (a == "--root") out.root = v;
            else if (a == "--chip-link") {
                std::string_view s = v;
                // The link must name its kind by prefix; the rest is not checked here.
                if (!s.starts_with("unix:") && !s.starts_with("packet:")) {
                    err = "bad value for --chip-link: " + std::string(v);
                    return false;
                }
                out.chip_link = v;
            } else if (a == "--switch-wire") out.switch_wire = v;
            else if (a == "--telnet-port") { if (!port_arg("--telnet-port", v, out.telnet_port)) return false; }
            else if (a == "--snmp-port") { if (!port_arg("--snmp-port", v, out.snmp_port)) return false; }
            else if (!port_arg("--tftp-port", v, out.tftp_port)) return false;
        } else {
            // Unknown arguments are handed back in order rather than refused.
            rest.push_back(a);
        }
    }
    if (out.root.empty()) out.root = "/";
    return true;
}

// Leading slashes of the unit path are dropped before joining: with root "/srv/u1", "/etc/x"
// becomes "/srv/u1/etc/x"; with root "/" it stays "/etc/x".
std::string host_path(std::string_view unit_path) {
    const std::string& root = platform_options().root;
    std::string_view rel = unit_path;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    if (root == "/") return "/" + std::string(rel);
    std::string out = root;
    if (out.back() != '/') out += '/';
    out += rel;
    return out;
}

// Creates each prefix ending before a '/', then dir itself. The search starts at pos+1, so a
// leading '/' yields no empty prefix: "/a/b" makes "/a" then "/a/b". Existing folders are
// accepted, and the result says whether dir ends up a folder.
bool host_mkdirs(const std::string& dir) {
    if (dir.empty()) return false;
    std::string cur;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        cur = dir.substr(0, pos);
        if (cur.empty()) continue;
        if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes an exclusive, non-blocking flock on a lock file under the root, so only one process runs
// on a root at a time; O_CLOEXEC keeps programs it starts from holding the lock.
bool host_root_lock(std::string& err) {
    const std::string& root = platform_options().root;
    const std::string path = host_path("/var/run/qelolt.lock");
    host_mkdirs(path.substr(0, path.rfind('/')));
    // Never closed: the lock lasts as long as the process.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = "cannot open the lock of the root " + root + " (" + path + "): " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        char holder[32] = {};
        [[maybe_unused]] ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
        ::close(fd);
        if (e == EWOULDBLOCK) {
            std::string pid(holder, ::strnlen(holder, sizeof holder));
            while (!pid.empty() && !std::isdigit(static_cast<unsigned char>(pid.back()))) pid.pop_back();
            err = "the root " + root + " is in use by another unit" + (pid.empty() ? "" : " (pid " + pid + ")");
        } else {
            err = "cannot lock the root " + root + ": " + std::strerror(e);
        }
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The holder's pid, for the refusal of the next one; only a hint.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return true;
}

// Maps a unit path to an IPC key through the device and inode of its host file. A missing file (or
// folder, for a trailing '/') is created first, so the key exists even on a fresh root. The result
// is -1 if the path still cannot be found.
key_t host_ftok(std::string_view unit_path, int proj_id) {
    std::string p = host_path(unit_path);
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) {
        // Key files of directories ("/tmp/", "/dev/") become folders.
        if (!p.empty() && p.back() == '/') {
            host_mkdirs(p.substr(0, p.size() - 1));
        } else {
            auto slash = p.rfind('/');
            if (slash != std::string::npos && slash > 0) host_mkdirs(p.substr(0, slash));
            int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        }
        if (::stat(p.c_str(), &st) != 0) return key_t(-1);
    }
    return host_ipc_key(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), proj_id);
}

key_t host_ipc_key(std::uint64_t dev, std::uint64_t ino, int proj_id) {
    // FNV-1a over the three numbers, folded to 31 bits.
    std::uint64_t h = 0xCBF29CE484222325ull;
    // proj_id goes through uint32_t, so a negative id hashes its 32-bit pattern; each number is
    // fed as 8 bytes, low byte first.
    for (std::uint64_t v : {dev, ino, std::uint64_t(std::uint32_t(proj_id))})
        for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 0x100000001B3ull;
    auto key = key_t((h ^ (h >> 31)) & 0x7FFFFFFF);
    // IPC_PRIVATE would ask for a new private object instead of a shared one, so that hash becomes
    // 1.
    return key == IPC_PRIVATE ? key_t(1) : key;
}

namespace {

// The temporary file of a replacement: the target's name, this suffix and six
// characters of mkstemp.
constexpr std::string_view kTmpSuffix = ".tmp";
constexpr std::size_t kTmpUnique = 6;

// True only when the name is longer than the ten characters of suffix plus unique part and ends in
// ".tmp" and six letters or digits: "a.conf.tmpAb12Cd" matches, ".tmpAb12Cd" alone does not.
bool is_temporary(std::string_view name) {
    if (name.size() <= kTmpSuffix.size() + kTmpUnique) return false;
    std::string_view tail = name.substr(name.size() - kTmpSuffix.size() - kTmpUnique);
    if (!tail.starts_with(kTmpSuffix)) return false;
    for (char c : tail.substr(kTmpSuffix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// Deletes the leftover temporaries of host_write_file_atomic in one folder and returns how many
// went; an unopenable folder gives 0. lstat limits it to regular files.
int host_remove_stale_temporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = ::readdir(d)) {
        if (!is_temporary(e->d_name)) continue;
        std::string path = dir + "/" + e->d_name;
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

// Writes a fresh temporary beside file and renames it over file, so readers see the old contents
// or all of the new ones.
bool host_write_file_atomic(const std::string& file, std::string_view data, unsigned mode) {
    auto slash = file.rfind('/');
    std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
    // mkstemp replaces the six X with a unique part, giving names that is_temporary recognises.
    std::string tmp = file + std::string(kTmpSuffix) + std::string(kTmpUnique, 'X');
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    // mkstemp creates the file as 0600; this sets the asked mode.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t off = 0;
    while (ok && off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { ok = false; break; }
        off += std::size_t(n);
    }
    // fsync before rename, so after a crash the new name does not point at data that never reached
    // the disk.
    ok = ok && ::fsync(fd) == 0;
    // close runs even after a failure, and its own result counts too.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(name.data(), file.c_str()) != 0) ok = false;
    // On any failure the temporary goes and file keeps its old contents.
    if (!ok) { ::unlink(name.data()); return false; }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) { ::fsync(dfd); ::close(dfd); }
    return true;
}

// data is cleared only once the file opens; after a read error it may hold part of the file.
bool host_read_file(const std::string& file, std::string& data) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    data.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ::close(fd); return false; }
        if (n == 0) break;
        data.append(buf, std::size_t(n));
    }
    ::close(fd);
    return true;
}

bool host_copy_file(const std::string& from, const std::string& to, unsigned mode) {
    struct stat st{};
    std::string data;
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !host_read_file(from, data)) return false;
    return host_write_file_atomic(to, data, mode);
}

// Removes path and, for a folder, everything below it, without following links. A missing path
// counts as done; a failed entry does not stop the rest but makes the result false.
bool host_remove_tree(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    bool ok = true;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            // ok comes last so the recursion still runs after a failure.
            ok = host_remove_tree(path + "/" + e->d_name) && ok;
        }
        ::closedir(d);
    }
    return ::rmdir(path.c_str()) == 0 && ok;
}

// Moves everything under from into to, replacing what is there, and removes the emptied subfolders
// of from; from itself stays. A non-folder at to is removed first so that to can become a folder.
bool host_merge_tree(const std::string& from, const std::string& to) {
    struct stat st{};
    if (::stat(to.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !host_remove_tree(to)) return false;
    if (!host_mkdirs(to)) return false;
    DIR* d = ::opendir(from.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string src = from + "/" + e->d_name, dst = to + "/" + e->d_name;
        if (::lstat(src.c_str(), &st) != 0) {
            ok = false;
            continue;
        }
        // What is in the way goes: a folder where a file comes, anything
        // else (a link too) where a folder comes.
        struct stat old{};
        if (::lstat(dst.c_str(), &old) == 0 && S_ISDIR(old.st_mode) != S_ISDIR(st.st_mode) &&
            !host_remove_tree(dst)) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            ok = host_merge_tree(src, dst) && ::rmdir(src.c_str()) == 0 && ok;
            continue;
        }
        if (::rename(src.c_str(), dst.c_str()) == 0) continue;
        // Another file system: a copy, then the source goes.
        ok = errno == EXDEV && host_copy_file(src, dst, st.st_mode & 07777) &&
             ::unlink(src.c_str()) == 0 && ok;
    }
    ::closedir(d);
    return ok;
}

namespace {

// The argument vector (and environment) as exec wants them; the strings stay
// owned by the caller.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& a : v) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// In the forked child: standard input from /dev/null, output to `out_fd` and
// errors to `err_fd` (-1: /dev/null), only the standard descriptors
// left open (sockets, the chip link and open files stay ours), no signal
// blocked; then the program. Only async-signal-safe calls.
[[noreturn]] void exec_child(char* const* args, char* const* envp, int out_fd, int err_fd) {
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(out_fd >= 0 ? out_fd : devnull, 1);
    ::dup2(err_fd >= 0 ? err_fd : devnull, 2);
    // close_range closes every descriptor from 3 up in one call; where it fails, each one up to
    // the open-file limit is closed separately.
    if (::close_range(3, ~0U, 0) != 0)
        for (int fd = 3, top = int(::sysconf(_SC_OPEN_MAX)); fd < top; ++fd) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (std::strchr(args[0], '/')) ::execve(args[0], args, envp);
    else ::execvpe(args[0], args, envp);
    // Reached only if exec failed: 127, as a shell reports a program it cannot run.
    _exit(127);
}

// The same without copying the process: a forked copy of a large process
// with many threads costs its page tables, and every write its threads make
// afterwards faults a page. Falls back to fork when the spawn fails, so a
// program that cannot be run still ends with 127 as before.
pid_t spawn_child(char* const* args, char* const* envp, int out_fd, int err_fd) {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t at;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&at);
    // These file actions do what exec_child does: stdin from /dev/null, stdout and stderr to the
    // given descriptors or /dev/null, and every descriptor from 3 up closed.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDWR, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_RDWR, 0);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&at, &none);
    // In the child, SIGPIPE returns to its default and no signal is blocked, whatever this process
    // has set.
    posix_spawnattr_setsigdefault(&at, &pipe);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = std::strchr(args[0], '/') ? ::posix_spawn(&pid, args[0], &fa, &at, args, envp)
                                        : ::posix_spawnp(&pid, args[0], &fa, &at, args, envp);
    posix_spawnattr_destroy(&at);
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) return pid;
    pid = ::fork();
    if (pid == 0) exec_child(args, envp, out_fd, err_fd);
    return pid;
}

// A forked child with its file size limit, then the program (posix_spawn
// sets no limits). setrlimit and signal are plain system calls here.
pid_t fork_capped(char* const* args, char* const* envp, int out_fd, int err_fd,
                  std::uint64_t file_max) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit cap{rlim_t(file_max), rlim_t(file_max)};
        // A child whose cap cannot be set does not run the program and ends with 127.
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(127);
        ::signal(SIGXFSZ, SIG_DFL);
        exec_child(args, envp, out_fd, err_fd);
    }
    return pid;
}

// The exit code as given, or 128 plus the signal for a killed child (SIGKILL, 9, gives 137); -1
// for any other status.
int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// Output is appended to what *output already holds; a null output discards it.
int host_run(const std::vector<std::string>& argv, std::string* output, int timeout_ms) {
    return host_run_stream(
        argv, [output](std::string_view chunk) { if (output) output->append(chunk); }, timeout_ms);
}

namespace {

// `file_max` 0: no limit.
int run_stream(const std::vector<std::string>& argv,
               const std::function<void(std::string_view)>& sink, int timeout_ms,
               std::uint64_t file_max) {
    if (argv.empty()) return -1;
    int pipefd[2];
    // Both ends close on exec. dup2 gives the child the write end as stdout and stderr, and the
    // copies it makes lose that flag.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args = c_strings(argv);
    pid_t pid = file_max ? fork_capped(args.data(), environ, pipefd[1], pipefd[1], file_max)
                         : spawn_child(args.data(), environ, pipefd[1], pipefd[1]);
    // Once the child has the pipe, the parent closes its write end. read then returns 0 when the
    // child, and any program holding its output, has closed theirs.
    if (pid < 0) { ::close(pipefd[0]); ::close(pipefd[1]); return -1; }
    ::close(pipefd[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool killed = false;
    char buf[4096];
    for (;;) {
        int wait_ms = -1;
        if (timeout_ms > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            // The deadline covers the whole run, not each read; past it the child is killed and
            // its remaining output left unread.
            if (left <= 0) { ::kill(pid, SIGKILL); killed = true; break; }
            wait_ms = int(left);
        }
        pollfd p{pipefd[0], POLLIN, 0};
        int r = ::poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) continue;
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of stream or a read error ends the loop; the child is then reaped.
        if (n <= 0) break;
        if (sink) sink(std::string_view(buf, std::size_t(n)));
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (killed) return 128 + SIGKILL;
    return exit_status(status);
}

}  // namespace

int host_run_stream(const std::vector<std::string>& argv,
                    const std::function<void(std::string_view)>& sink, int timeout_ms) {
    return run_stream(argv, sink, timeout_ms, 0);
}

int host_run_file_capped(const std::vector<std::string>& argv, std::uint64_t file_max,
                         std::string* output, int timeout_ms) {
    // run_stream treats 0 as no limit, so it is refused here with -1.
    if (file_max == 0) return -1;
    return run_stream(
        argv, [output](std::string_view chunk) { if (output) output->append(chunk); }, timeout_ms,
        file_max);
}

// Starts a program without waiting; the caller reaps it, for example with host_stop. Its stdout
// and stderr append to log_file, or go to /dev/null when that is empty.
pid_t host_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& log_file) {
    if (argv.empty()) return -1;
    const int log = log_file.empty() ? -1
                                     : ::open(log_file.c_str(),
                                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (!log_file.empty() && log < 0) return -1;
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e) {
        // Entries of env replace inherited ones of the same name. With env {"LANG=C"}, an
        // inherited LANG is dropped; comparing with the '=' keeps an inherited PATH when env sets
        // only PATHX.
        std::string_view name(*e, std::strcspn(*e, "=") + 1);  // with its '='
        bool replaced = false;
        for (const std::string& mine : env) replaced = replaced || mine.starts_with(name);
        if (!replaced) envs.emplace_back(*e);
    }
    std::vector<char*> args = c_strings(argv);
    std::vector<char*> envp = c_strings(envs);
    pid_t pid = spawn_child(args.data(), envp.data(), log, log);
    if (log >= 0) ::close(log);
    return pid < 0 ? -1 : pid;
}

// Returns at once if the child has already ended. Otherwise it sends SIGTERM and waits up to
// grace_ms, then sends SIGKILL and waits for the end. Result: the exit status, or -1.
int host_stop(pid_t pid, int grace_ms) {
    if (pid <= 0) return -1;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (r == pid) return exit_status(status);
    if (r < 0) return -1;  // not our child (any more)
    // The child is not reaped yet, so its pid names no other process. Its
    // descriptor wakes the wait when it ends.
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    ::kill(pid, SIGTERM);
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            // A readable pidfd means the child ended; a timeout or an interrupted poll goes round
            // until the deadline.
            if (left <= 0 || ::poll(&p, 1, int(left)) > 0) break;
        }
    } else {
        // Without a pidfd, the child is checked every 10 ms until grace_ms has passed.
        for (int waited = 0; waited < grace_ms && ::waitpid(pid, &status, WNOHANG) == 0; waited += 10)
            ::usleep(10000);
    }
    while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    // Still running after the grace time: SIGKILL, then a blocking wait.
    if (r == 0) {
        ::kill(pid, SIGKILL);
        while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    }
    if (pidfd >= 0) ::close(pidfd);
    return r == pid ? exit_status(status) : -1;
}

static std::mutex g_record_mutex;

std::string host_record_path() { return host_path("/var/log/qelolt-host.log"); }

// Appends one line to the record file, creating its folder and file when missing. The mutex keeps
// lines from different threads whole. A file that cannot be opened drops the line.
void host_record(std::string_view line) {
    std::lock_guard lock(g_record_mutex);
    std::string path = host_record_path();
    host_mkdirs(path.substr(0, path.rfind('/')));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string l(line);
    l += '\n';
    [[maybe_unused]] ssize_t n = ::write(fd, l.data(), l.size());
    ::close(fd);
}

static std::mutex g_netcfg_mutex;
static std::map<std::string, host_netcfg_handler_t, std::less<>> g_netcfg_handlers;

// A later registration for the same program name replaces the earlier one.
void host_netcfg_register(std::string_view program, host_netcfg_handler_t handler) {
    std::lock_guard lock(g_netcfg_mutex);
    g_netcfg_handlers[std::string(program)] = handler;
}

int host_run_netcfg(const std::vector<std::string>& argv, std::string* output) {
    host_netcfg_handler_t handler = nullptr;
    if (!argv.empty()) {
        std::string_view prog = argv[0];
        // Handlers are found by base name: "/sbin/ip" looks up "ip".
        if (auto slash = prog.rfind('/'); slash != std::string_view::npos) prog.remove_prefix(slash + 1);
        std::lock_guard lock(g_netcfg_mutex);
        if (auto it = g_netcfg_handlers.find(prog); it != g_netcfg_handlers.end()) handler = it->second;
    }
    // Without --sim, a handler takes the call, or else the program runs with a 30 s timeout.
    if (!platform_options().sim) return handler ? handler(argv, output) : host_run(argv, output, 30000);
    std::string line = "run:";
    for (auto& a : argv) { line += ' '; line += a; }
    // Under --sim the command line is only recorded; a handler may still answer, otherwise the
    // result is 0.
    host_record(line);
    return handler ? handler(argv, output) : 0;
}

static std::atomic<std::int64_t> g_clock_offset{0};

std::int64_t host_clock_offset() { return g_clock_offset.load(); }

std::time_t host_time() { return std::time(nullptr) + g_clock_offset.load(); }

int host_clock_set(std::time_t t) {
    if (platform_options().sim) {
        // Under --sim the system clock is left alone; only the offset changes, so host_time reads
        // t from now on.
        g_clock_offset = std::int64_t(t) - std::int64_t(std::time(nullptr));
        host_record("clock: " + std::to_string(std::int64_t(t)));
        return 0;
    }
    timeval tv{t, 0};
    return ::settimeofday(&tv, nullptr) == 0 ? 0 : -1;
}

// The entries recorded under --sim, by interface and address: an entry is
// recorded again only when its MAC changes. Emptied when it reaches the
// kernel's own default limit of entries.
static std::mutex g_arp_mutex;
static std::map<std::pair<std::string, std::uint32_t>, std::array<std::uint8_t, 6>> g_arp_recorded;
constexpr std::size_t kArpRecordedMax = 1024;

// Sets an ARP entry for ip (host byte order) on dev: under --sim it only records the entry,
// otherwise it uses an ioctl on sock.
int host_arp_set(int sock, std::uint32_t ip, const std::uint8_t* mac, const std::string& dev) {
    if (platform_options().sim) {
        std::array<std::uint8_t, 6> hw;
        std::memcpy(hw.data(), mac, 6);
        {
            std::lock_guard lock(g_arp_mutex);
            auto [at, added] = g_arp_recorded.try_emplace({dev, ip}, hw);
            if (!added && at->second == hw) return 0;
            at->second = hw;
            // The 1025th distinct entry empties the table, leaving only itself.
            if (g_arp_recorded.size() > kArpRecordedMax) g_arp_recorded = {{{dev, ip}, hw}};
        }
        char line[96];
        std::snprintf(line, sizeof line, "arp: set %u.%u.%u.%u at %02x:%02x:%02x:%02x:%02x:%02x dev %s", ip >> 24,
                      (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
                      dev.c_str());
        host_record(line);
        return 0;
    }
    arpreq r{};
    auto* pa = reinterpret_cast<sockaddr_in*>(&r.arp_pa);
    pa->sin_family = AF_INET;
    pa->sin_addr.s_addr = htonl(ip);
    r.arp_ha.sa_family = ARPHRD_ETHER;
    std::memcpy(r.arp_ha.sa_data, mac, 6);
    // ATF_COM marks the entry complete, with its MAC known.
    r.arp_flags = ATF_COM;
    std::snprintf(r.arp_dev, sizeof r.arp_dev, "%s", dev.c_str());
    // sock is checked only after the request is built; a negative one gives -1 with errno EBADF.
    if (sock < 0) {
        errno = EBADF;
        return -1;
    }
    return ::ioctl(sock, SIOCSARP, &r) == 0 ? 0 : -1;
}

static std::mutex g_factory_mutex;
static bool g_factory_loaded = false;
static std::map<std::string, std::string, std::less<>> g_factory;

void host_factory_reload() {
    std::lock_guard lock(g_factory_mutex);
    g_factory_loaded = false;
    g_factory.clear();
}

// Reads the factory file as key=value lines on the first call after start or reload, then answers
// from the table, or def for a missing key. A missing file leaves the table empty until
// host_factory_reload.
std::string host_factory_get(std::string_view key, std::string_view def) {
    std::lock_guard lock(g_factory_mutex);
    if (!g_factory_loaded) {
        g_factory_loaded = true;
        std::string text;
        if (host_read_file(host_path("/etc/qelolt/factory.conf"), text)) {
            std::size_t pos = 0;
            while (pos < text.size()) {
                auto eol = text.find('\n', pos);
                std::string_view line(text.data() + pos,
                                      (eol == std::string::npos ? text.size() : eol) - pos);
                pos = eol == std::string::npos ? text.size() : eol + 1;
                auto trim = [](std::string_view s) {
                    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
                    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
                        s.remove_suffix(1);
                    return s;
                };
                line = trim(line);
                if (line.empty() || line.front() == '#') continue;
                auto eq = line.find('=');
                if (eq == std::string_view::npos) continue;
                // Spaces, tabs and a trailing CR are trimmed from line, key and value: "  mac =
                // 00:11 " plus CR gives key "mac", value "00:11". A later line with the same key
                // wins.
                g_factory[std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
            }
        }
    }
    auto it = g_factory.find(key);
    return it == g_factory.end() ? std::string(def) : it->second;
}

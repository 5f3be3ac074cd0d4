// The agent's start, its receive loop on the main thread, reconfiguration on
// request and the watch on the library's configuration error report.
#include "snmp/agent/agent.h"

#include <cctype>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/library/large_fd_set.h>
#include <net-snmp/library/snmpUDPBaseDomain.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>
#include <dlfcn.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <tcpd.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "snmp/agent/agent_internal.h"
#include "snmp/mib/modules.h"
#include "system/syslog.h"

extern "C" {
extern int netsnmp_running;              // the library's running flag (not in its headers)
extern struct session_list* Sessions;    // the library's open sessions (idem)
}

namespace {

constexpr const char* kAppName = "snmpd";

std::atomic<int> g_reconfig{0};
std::atomic<bool> g_start_failed{false};
void (*g_extra_init)() = nullptr;

// The error lines of the configuration reading under way, kept for the
// system log until the library reports its count; the reading runs on the
// agent's thread.
constexpr std::size_t kConfErrorsKept = 8;
thread_local std::vector<std::string> t_conf_errors;

std::string without_line_end(const char* text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The library's log: to standard error. A configuration error report
// rewrites the default configuration file for the next reading and writes
// the reading's error lines and the replacement to the system log. Runs
// inside the library, which holds no lock of the system's then; the system
// log takes its own locks only and never calls the library.
int log_callback(int, int, void* server_arg, void*) {
    auto* msg = static_cast<snmp_log_message*>(server_arg);
    if (msg == nullptr || msg->msg == nullptr) return 0;
    if (msg->priority <= LOG_WARNING) std::fputs(msg->msg, stderr);
    if (msg->priority != LOG_ERR) return 0;
    if (std::strstr(msg->msg, "error(s) in config file(s)") != nullptr) {
        qel_default_snmp_conf();
        for (const std::string& line : t_conf_errors) qelSyslog(3, "%s\r\n", line.c_str());
        t_conf_errors.clear();
        qelSyslog(3, "%s\r\n", without_line_end(msg->msg).c_str());
        qelSyslog(3, "snmpd.conf replaced by the default\r\n");
    } else if (std::strstr(msg->msg, ": Error: ") != nullptr && t_conf_errors.size() < kConfErrorsKept) {
        t_conf_errors.push_back(without_line_end(msg->msg));
    }
    return 0;
}

// The library looks for its files under the root only: the configuration
// in /mnt (then /usr/local/lib/snmp), its persistent data in /var/net-snmp.
void library_dirs() {
    std::string conf = host_path("/mnt") + ":" + host_path("/usr/local/lib/snmp");
    std::string persist = host_path("/var/net-snmp");
    host_mkdirs(persist);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, conf.c_str());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, persist.c_str());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TEMP_FILE_PATTERN,
                          (host_path("/tmp") + "/snmpdXXXXXX").c_str());
    // MIB files only from under the root (the agent itself needs none).
    std::string mibs = host_path("/usr/share/snmp/mibs");
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, mibs.c_str());
    char no_mibs[] = "mibs :";
    netsnmp_config_remember(no_mibs);
    // The library checks every packet against the TCP wrappers' tables: the
    // unit's own, under the root (where none exist, each check is two failed
    // opens instead of reading the host's files per packet).
    static std::string allow, deny;
    allow = host_path("/etc/hosts.allow");
    deny = host_path("/etc/hosts.deny");
    hosts_allow_table = allow.data();
    hosts_deny_table = deny.data();
}

// The listening addresses as this machine runs them: the unit's port 161
// becomes the SNMP port, and a UDP or TCP entry without an address gets the
// listening address when one is set.
void listen_port() {
    const int port = platform_options().snmp_port;
    const std::string& address = platform_options().listen_address;
    if (port == 161 && address.empty()) return;
    const char* cur = netsnmp_ds_get_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS);
    std::string in = cur ? cur : "udp:161";
    std::string out;
    std::size_t pos = 0;
    while (pos <= in.size()) {
        std::size_t comma = in.find(',', pos);
        if (comma == std::string::npos) comma = in.size();
        std::string tok = in.substr(pos, comma - pos);
        std::string proto, host, service = tok;
        std::size_t colon = tok.find(':');
        if (colon != std::string::npos && !std::isdigit(static_cast<unsigned char>(tok[0]))) {
            proto = tok.substr(0, colon + 1);
            service = tok.substr(colon + 1);
        }
        std::size_t last = service.rfind(':');
        if (last != std::string::npos) {
            host = service.substr(0, last + 1);
            service = service.substr(last + 1);
        }
        if (service == "161") service = std::to_string(port);
        if (host.empty() && !address.empty() && (proto.empty() || proto == "udp:" || proto == "tcp:"))
            host = address + ":";
        if (!out.empty()) out += ',';
        out += proto + host + service;
        pos = comma + 1;
    }
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS, out.c_str());
}

// ---- the TCP wrappers' tables ----
//
// The agent library asks the TCP wrappers about every packet (hosts_ctl),
// and they open both tables each time. Where neither exists (the usual
// case) the answer is "allowed" without opening them: an inotify watch on
// their folder, read by the agent loop before the packets, tells when one
// may have appeared. Without the watch every packet asks the wrappers.
int g_wrap_watch = -1;
std::atomic<bool> g_wrap_absent{false};

bool no_entry(const char* path) {
    struct stat st;
    return ::lstat(path, &st) != 0 && errno == ENOENT;
}

void wrap_tables_look() {
    g_wrap_absent = g_wrap_watch >= 0 && no_entry(hosts_allow_table) && no_entry(hosts_deny_table);
}

void wrap_watch_stop() {
    g_wrap_absent = false;
    if (g_wrap_watch < 0) return;
    unregister_readfd(g_wrap_watch);
    ::close(g_wrap_watch);
    g_wrap_watch = -1;
}

void wrap_watch_ready(int fd, void*) {
    alignas(inotify_event) char buf[4096];
    bool lost = false;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) lost = true;
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    if (lost) {
        wrap_watch_stop(); // the folder went away: ask the wrappers from now on
        return;
    }
    wrap_tables_look();
}

void wrap_watch_start() {
    wrap_watch_stop();
    const std::string dir = host_path("/etc");
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    if (::inotify_add_watch(fd, dir.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR) < 0 ||
        register_readfd(fd, wrap_watch_ready, nullptr) != 0) {
        ::close(fd);
        return;
    }
    g_wrap_watch = fd;
    wrap_tables_look();
}

// ---- the listening UDP sockets ----
//
// The library's UDP transport asks the kernel at every request for the
// socket's own address (to note the port a request came in on) and, before
// every answer, whether the socket is bound to a device. Neither changes
// while the socket is open: for the listening IPv4 sockets both are asked
// once, at the start, and a request is received and answered as the library
// does it otherwise: the request's destination address (from its packet
// information) is the answer's source.
struct UdpListener {
    netsnmp_transport* t;
    sockaddr_in local;   // the socket's own address
};
std::vector<UdpListener> g_udp;

const sockaddr_in* udp_local(const netsnmp_transport* t) {
    for (const UdpListener& u : g_udp)
        if (u.t == t) return &u.local;
    return nullptr;
}

int udp_recv(netsnmp_transport* t, void* buf, int size, void** opaque, int* olength) {
    if (t == nullptr || t->sock < 0) return -1;
    const sockaddr_in* local = udp_local(t);
    if (local == nullptr) return netsnmp_udpbase_recv(t, buf, size, opaque, olength);
    auto* pair = static_cast<netsnmp_indexed_addr_pair*>(std::calloc(1, sizeof(netsnmp_indexed_addr_pair)));
    if (pair == nullptr) return -1;
    iovec iov{buf, static_cast<std::size_t>(size)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr m{};
    m.msg_name = &pair->remote_addr;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    int rc;
    do {
        m.msg_namelen = sizeof pair->remote_addr;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        rc = static_cast<int>(::recvmsg(t->sock, &m, MSG_DONTWAIT));
    } while (rc < 0 && errno == EINTR);
    if (rc >= 0) {
        std::memcpy(&pair->local_addr, local, sizeof *local);
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_PKTINFO) continue;
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            pair->local_addr.sin.sin_addr = info.ipi_addr;
            pair->if_index = info.ipi_ifindex;
        }
    }
    *opaque = pair;
    *olength = sizeof(netsnmp_indexed_addr_pair);
    return rc;
}

// The answer leaves from the request's destination address: as the packet's
// source, else through the interface the request came in on, else as the
// kernel routes it.
int udp_send_from(int fd, const netsnmp_indexed_addr_pair& pair, const void* buf, int size) {
    iovec iov{const_cast<void*>(buf), static_cast<std::size_t>(size)};
    msghdr m{};
    m.msg_name = const_cast<sockaddr*>(&pair.remote_addr.sa);
    m.msg_namelen = sizeof(sockaddr_in);
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    const in_addr src = pair.local_addr.sin.sin_addr;
    if (src.s_addr != INADDR_ANY) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = src;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        int rc = static_cast<int>(::sendmsg(fd, &m, MSG_DONTWAIT));
        if (rc >= 0 || errno != EINVAL) return rc;
        info = in_pktinfo{};
        info.ipi_ifindex = pair.if_index;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        rc = static_cast<int>(::sendmsg(fd, &m, MSG_DONTWAIT));
        if (rc >= 0 || errno != EINVAL) return rc;
        m.msg_control = nullptr;
        m.msg_controllen = 0;
    }
    return static_cast<int>(::sendmsg(fd, &m, MSG_DONTWAIT));
}

int udp_send(netsnmp_transport* t, const void* buf, int size, void** opaque, int* olength) {
    // An answer goes back to the request's addresses, else to the socket's.
    const netsnmp_indexed_addr_pair* pair = nullptr;
    if (opaque && olength && *opaque) {
        if (*olength == sizeof(netsnmp_indexed_addr_pair)) pair = static_cast<const netsnmp_indexed_addr_pair*>(*opaque);
    } else if (t && t->data && t->data_length == sizeof(netsnmp_indexed_addr_pair)) {
        pair = static_cast<const netsnmp_indexed_addr_pair*>(t->data);
    }
    if (t == nullptr || pair == nullptr || udp_local(t) == nullptr)
        return netsnmp_udpbase_send(t, buf, size, opaque, olength);
    if (t->sock < 0) return -1;
    int rc;
    do {
        rc = udp_send_from(t->sock, *pair, buf, size);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Takes over the agent's IPv4 UDP sockets (the sessions that answer requests)
// that are bound to no device.
void udp_listeners_take() {
    g_udp.clear();
    for (session_list* s = Sessions; s; s = s->next) {
        netsnmp_transport* t = s->transport;
        if (t == nullptr || t->sock < 0 || s->session == nullptr || s->session->callback != handle_snmp_packet ||
            t->f_recv != netsnmp_udpbase_recv || t->f_send != netsnmp_udpbase_send)
            continue;
        UdpListener u{t, {}};
        socklen_t len = sizeof u.local;
        char device[IFNAMSIZ] = {};
        socklen_t device_len = sizeof device;
        if (::getsockname(t->sock, reinterpret_cast<sockaddr*>(&u.local), &len) != 0 || u.local.sin_family != AF_INET ||
            ::getsockopt(t->sock, SOL_SOCKET, SO_BINDTODEVICE, device, &device_len) != 0 || device_len != 0)
            continue;
        g_udp.push_back(u);
        t->f_recv = udp_recv;
        t->f_send = udp_send;
    }
}

void trap_fd_ready(int, void*) { snmp_trap_queue_dispatch(); }

void wake_loop() {
    int fd = snmp_trap_queue_fd();
    if (fd >= 0) {
        std::uint64_t one = 1;
        if (::write(fd, &one, sizeof one) < 0) {
            // Already non-zero: the loop wakes anyway.
        }
    }
}

// The receive loop: select on the library's descriptors and the notification
// descriptor until a request arrives or the library's next timer (its
// alarms and outstanding requests) is due; with neither, it sleeps.
void receive_loop() {
    netsnmp_large_fd_set readfds, writefds, exceptfds;
    netsnmp_large_fd_set_init(&readfds, FD_SETSIZE);
    netsnmp_large_fd_set_init(&writefds, FD_SETSIZE);
    netsnmp_large_fd_set_init(&exceptfds, FD_SETSIZE);
    g_reconfig = 0;

    while (netsnmp_running) {
        if (g_reconfig.exchange(0)) {
            netsnmp_logging_restart();
            t_conf_errors.clear();
            update_config();
            send_easy_trap(6, 3);
        }
        struct timeval timeout = {INT_MAX, 0};
        struct timeval* tvp = &timeout;
        int numfds = 0;
        int block = 0;
        NETSNMP_LARGE_FD_ZERO(&readfds);
        NETSNMP_LARGE_FD_ZERO(&writefds);
        NETSNMP_LARGE_FD_ZERO(&exceptfds);
        snmp_select_info2(&numfds, &readfds, tvp, &block);
        if (block == 1) tvp = nullptr;
        netsnmp_external_event_info2(&numfds, &readfds, &writefds, &exceptfds);

        bool leave = false;
        bool interrupted = false;
        for (;;) {
            for (int i = 0; i < NUM_EXTERNAL_SIGS; ++i) {
                if (external_signal_scheduled[i]) {
                    external_signal_scheduled[i]--;
                    external_signal_handler[i](i);
                }
            }
            int count = netsnmp_large_fd_set_select(numfds, &readfds, &writefds, &exceptfds, tvp);
            if (count > 0) {
                netsnmp_dispatch_external_events2(&count, &readfds, &writefds, &exceptfds);
                if (count > 0) snmp_read2(&readfds);
            } else if (count == 0) {
                snmp_timeout();
            } else if (count == -1 && errno == EINTR) {
                if (netsnmp_running && !g_reconfig) continue;
                interrupted = true;
            } else if (count == -1) {
                snmp_log_perror("select");
                leave = true;
            } else {
                snmp_log(LOG_ERR, "select returned %d\n", count);
                leave = true;
            }
            break;
        }
        if (leave) break;
        if (interrupted) continue;
        snmp_store_if_needed();
        run_alarms();
        netsnmp_check_outstanding_agent_requests();
    }
    netsnmp_large_fd_set_cleanup(&readfds);
    netsnmp_large_fd_set_cleanup(&writefds);
    netsnmp_large_fd_set_cleanup(&exceptfds);
}

} // namespace

void qel_reconfig_snmp() {
    g_reconfig = 1;
    wake_loop(); // the notification descriptor is in the loop's set
}

void snmp_agent_stop() {
    netsnmp_running = 0;
    wake_loop();
}

bool snmp_agent_start_failed() { return g_start_failed; }

void snmp_agent_extra_init_set(void (*init)()) { g_extra_init = init; }

void snmpd_main() {
    pthread_setname_np(pthread_self(), kAppName);
    qelSnmpConfCheck();

    snmp_enable_calllog();
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, log_callback, nullptr);
    library_dirs();
    // No SMUX peers: the agent listens on its SNMP port only.
    char no_smux[] = "-smux";
    add_to_init_list(no_smux);

    // Alarms run from the loop (it waits for the next one), never from SIGALRM.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    // The wrappers' check logs every allowed packet at info level, which
    // the log above drops: not formatted at all.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS, 1);
    if (init_agent(kAppName) != 0) {
        std::fprintf(stderr, "SNMP agent: cannot start, the process ends\n");
        g_start_failed = true;
        return;
    }
    std::signal(SIGPIPE, SIG_IGN);
    init_mib_modules();
    if (g_extra_init) g_extra_init();
    init_snmp(kAppName);
    listen_port();
    if (init_master_agent() != 0) {
        const char* ports = netsnmp_ds_get_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS);
        std::fprintf(stderr, "SNMP agent: cannot open %s, the process ends\n", ports ? ports : "udp:161");
        g_start_failed = true;
        return;
    }
    udp_listeners_take();
    snmp_store(kAppName);
    send_easy_trap(0, 0);
    netsnmp_addrcache_initialise();

    int fd = snmp_trap_queue_fd();
    if (fd >= 0 && register_readfd(fd, trap_fd_ready, nullptr) == 0) snmp_trap_queue_attach(true);
    wrap_watch_start();

    if (!netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_QUIT_IMMEDIATELY)) receive_loop();

    wrap_watch_stop();
    snmp_trap_queue_attach(false);
    if (fd >= 0) unregister_readfd(fd);
    send_easy_trap(6, 2);
    snmp_shutdown(kAppName);
    shutdown_master_agent();
    shutdown_agent();
    g_udp.clear();
}

// The library's per-packet question to the TCP wrappers (see above): answered
// here while neither table exists, by the wrappers otherwise.
extern "C" int hosts_ctl(char* daemon, char* name, char* addr, char* user) {
    using HostsCtl = int (*)(char*, char*, char*, char*);
    static const HostsCtl wrappers = reinterpret_cast<HostsCtl>(::dlsym(RTLD_NEXT, "hosts_ctl"));
    if (g_wrap_absent) return 1;
    return wrappers ? wrappers(daemon, name, addr, user) : 0;
}

// The binding table's file /mnt/dhcp_snooping.db (written, uploaded, read
// back at start-up), its export to the show commands, and its aging.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

#include "osal/ipc.h"
#include "osal/parse.h"
#include "platform/host/host.h"
#include "platform/host/tftp.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/dhcp_table.h"
#include "switch/sw_thread.h"
#include "system/syslog.h"

namespace {

// The timer thread's wake-up. Never destroyed: the thread waits on it for
// the life of the process.
std::mutex& g_timer_mu = *new std::mutex;
std::condition_variable& g_timer_cv = *new std::condition_variable;
// Set by qelDhcpTimerWake and cleared after each wait, always under g_timer_mu.
bool g_timer_due = false;

constexpr const char* kDbFile = "/mnt/dhcp_snooping.db";
constexpr const char* kDbRemote = "dhcp_snooping.db";
constexpr const char* kExportShm = "/tmp/dhcp_snooping";
constexpr const char* kExportSem = "/tmp/dhcp_snoopinglock";
// 0x50000 bytes hold 8192 entries of 40 bytes, twice DHCP_BINDING_MAX.
constexpr std::size_t kExportSize = 0x50000;
constexpr int kExportPerm = 0600;
// The rule, the count line, another rule, the column heads and a closing rule; the restore skips
// these lines.
constexpr int kDbHeaderLines = 5;

std::string dotted(std::uint32_t a) {
    char b[16];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    return b;
}

std::string port_name(std::uint32_t port) {
    // Port 0 is shown as "cpu", which parse_db_line refuses, so the system's own binding is never
    // restored from the file.
    if (port == 0) return "cpu";
    char b[16];
    return qelPortIfindex2Name(int(port), b);
}

// The file's text, taken under the lock; `changes` is the change count it
// reflects.
std::string db_text(std::uint32_t& changes) {
    const std::string rule = std::string(76, '-') + "\r\n";
    // deleteTime is read before the lock is taken.
    std::uint32_t delete_time = gDhcpCfg ? gDhcpCfg->deleteTime : DHCP_DELETE_TIME_DEFAULT;
    std::lock_guard g(qelDhcpSem);
    // The change count is taken under the same lock as the text, so the writer can later tell
    // whether anything changed after this snapshot.
    changes = gDhcpTableChanges;
    char line[160];
    std::snprintf(line, sizeof line, " database entries count: %-4d     database entries delete time: %-4d(s)\r\n",
                  int(gDhcpBindingCount), int(delete_time));
    std::string text = rule + line + rule + " MacAddress       IpAddress  Vlan Port Lease(s) Type  Status\r\n" + rule;
    if (!dhcpList.bucket) return text;
    for (int k = 0; k < DHCP_VLANS; ++k)
        for (const DhcpBinding* b = dhcpList.bucket[k].head; b; b = b->next) {
            // Bindings still without an address are left out of the file.
            if (b->ip == 0) continue;
            // A lease of 0 is written as "-", which the restore reads back as 0.
            std::string lease = b->lease ? std::to_string(b->lease) : "-";
            std::snprintf(line, sizeof line, "%02X:%02X:%02X:%02X:%02X:%02X %s %d %s %s %s %s \r\n", b->mac[0],
                          b->mac[1], b->mac[2], b->mac[3], b->mac[4], b->mac[5], dotted(b->ip).c_str(), b->vid,
                          port_name(b->port).c_str(), lease.c_str(),
                          b->type == DHCP_BIND_DYNAMIC ? "Dynamic" : "Static", b->valid ? "Valid" : "Invalid");
            text += line;
        }
    return text;
}

// One restored line: the fields split at blanks and colons.
bool parse_db_line(const std::string& line, DhcpBindingEntry& e) {
    // The colons split the MAC into six fields, so a data line gives at least 12 fields: the MAC
    // octets, then address, VLAN, port, lease, type and status.
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == ':' || c == '\r' || c == '\n' || c == '\t') {
            if (!cur.empty()) f.push_back(cur), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) f.push_back(cur);
    if (f.size() < 12) return false;
    e = DhcpBindingEntry{};
    for (int i = 0; i < 6; ++i) {
        // Each MAC octet must be exactly two hex digits.
        int hi = f[i].size() == 2 ? qelHex2Dec(f[i][0]) : -1, lo = f[i].size() == 2 ? qelHex2Dec(f[i][1]) : -1;
        if (hi < 0 || lo < 0) return false;
        e.mac[i] = std::uint8_t(hi << 4 | lo);
    }
    std::uint32_t first = 0, last = 0, vid = 0;
    int range = 0;
    // The address must be a single address, not a range.
    if (qelStr2Ip(f[6].c_str(), &first, &last, &range) != 0 || range) return false;
    if (qelStr2Uint(f[7].c_str(), &vid) != 0 || vid < 1 || vid > DHCP_VLANS) return false;
    int port = qelPortName2Ifindex(f[8].c_str());
    if (port < 2 || port > 24) return false;   // "cpu" or no switch port
    std::uint32_t lease = 0;
    if (f[9] != "-" && qelStr2Uint(f[9].c_str(), &lease) != 0) return false;
    // Only dynamic bindings are restored; static ones come back from the configuration lines.
    if (f[10] != "Dynamic") return false;
    if ((e.mac[0] & 1) || first == 0 || first >= 0xE0000000u) return false;
    e.ip = first;
    e.vid = std::uint16_t(vid);
    e.port = std::uint32_t(port);
    e.lease = lease;
    e.type = DHCP_BIND_DYNAMIC;
    // A status other than exactly "Valid" restores as invalid.
    e.valid = f[11] == "Valid";
    return true;
}

// The seconds counted towards the write delay; read and changed only under qelDhcpSem.
std::uint32_t g_write_counter = 0;

}  // namespace

// The text is built under the lock and the file is written without it. The table is marked clean
// only when no change came in meanwhile, so a change made during the write keeps the write
// pending.
int kpx_dhcp_table_write_to_flash() {
    std::uint32_t changes = 0;
    std::string text = db_text(changes);
    if (!host_write_file_atomic(host_path(kDbFile), text)) {
        qelSyslog(7, "(%s:%d) Can not open dhcp_snooping.db!\r\n", "kpx_dhcp_table_write_to_flash", __LINE__);
        return 1;
    }
    std::lock_guard g(qelDhcpSem);
    if (gDhcpTableChanges == changes) gDhcpTableDirty = 0;
    return 0;
}

int kpx_dhcp_table_save_to_tftp(std::uint32_t server) {
    // The result of the local write is ignored and the file as it stands is uploaded; a failed
    // upload is only logged, and the function still returns 0.
    kpx_dhcp_table_write_to_flash();
    std::string out;
    int rc = host_tftp_run(host_tftp_put_argv(dotted(server), host_path(kDbFile), kDbRemote), &out);
    if (rc != 0) qelSyslog(5, "(%s:%d) tftp put to %s failed\r\n", "kpx_dhcp_table_save_to_tftp", __LINE__, dotted(server).c_str());
    return 0;
}

void qelDhcpTableDataRestore() {
    std::string data;
    if (!host_read_file(host_path(kDbFile), data)) {
        qelSyslog(7, "(%s:%d) Can not open dhcp_snooping.db!\r\n", "qelDhcpTableDataRestore", __LINE__);
        return;
    }
    std::istringstream in(data);
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        DhcpBindingEntry e;
        // The header lines, lines over 255 characters and lines that do not parse are skipped.
        if (n < kDbHeaderLines || line.size() > 255 || !parse_db_line(line, e)) continue;
        std::lock_guard g(qelDhcpSem);
        // With no pool the whole restore stops.
        if (!dhcpList.pool) return;
        // A client has one binding a VLAN, an address one client: later
        // copies of a line (or of its MAC or address) would only fill the pool.
        if (dhcp_binding_known(e.vid, e.mac, e.ip)) continue;
        // A line whose record cannot be taken is dropped without raising the count.
        if (!dhcp_binding_take(e)) continue;
        ++gDhcpBindingCount;
    }
}

int kpx_dhcp_table_get(const DhcpBindingEntry* request) {
    if (!request) return 0;
    int sem = -1, shm = -1;
    if (ipc_attach_sem(kExportSem, kExportPerm, &sem) != 0) {
        qelSyslog(3, "(%s:%d) Create sem error! \r\n", "kpx_dhcp_table_get", __LINE__);
        return 0;
    }
    auto* seg = static_cast<std::uint8_t*>(ipc_init_shmem(kExportShm, kExportSize, kExportPerm, &shm));
    if (!seg) {
        qelSyslog(3, "(%s:%d) Create share memry error!\r\n", "kpx_dhcp_table_get", __LINE__);
        return 0;
    }
    std::vector<DhcpBindingEntry> rows(DHCP_BINDING_MAX);
    int n = dhcp_binding_select(*request, rows.data(), DHCP_BINDING_MAX);
    // Selection is done before the segment lock; clearing and filling happen under it, so a reader
    // sees either the old or the complete new export, and zeros after the last entry.
    ipc_sem_down(sem);
    std::memset(seg, 0, kExportSize);
    for (int i = 0; i < n; ++i) dhcp_entry_encode(rows[std::size_t(i)], seg + std::size_t(i) * DHCP_ENTRY_WIRE);
    ipc_sem_up(sem);
    ipc_del_shmem(seg);
    return n;
}

std::uint32_t qelDhcpTimerPass() {
    bool write = false, aging = false;
    std::uint32_t left = 0;
    {
        std::lock_guard g(qelDhcpSem);
        if (!gDhcpCfg || !dhcpList.bucket) return 0;
        if (gDhcpTableDirty) {
            // The counter runs only while a change waits. With writeDelay 240, a counter at 239
            // reaches 240 and triggers the write; a counter at 100 leaves 140 seconds to wait.
            if (g_write_counter < gDhcpCfg->writeDelay) ++g_write_counter;
            if (g_write_counter >= gDhcpCfg->writeDelay) {
                write = true;
                g_write_counter = 0;
            } else {
                left = gDhcpCfg->writeDelay - g_write_counter;
            }
        }
        const std::uint32_t delete_time = gDhcpCfg->deleteTime;
        for (int k = 0; k < DHCP_VLANS; ++k)
            for (DhcpBinding* b = dhcpList.bucket[k].head; b;) {
                DhcpBinding* next = b->next;
                // Static bindings never age. A dynamic binding with a lease counts it down and
                // turns invalid at 0, but stays in the table. One without a lease counts its age
                // up to deleteTime and is then removed; next is saved first because the removal
                // unlinks b.
                if (b->type == DHCP_BIND_DYNAMIC) {
                    if (b->lease) {
                        if (--b->lease == 0) b->valid = 0;
                    } else {
                        if (b->age < delete_time) ++b->age;
                        if (b->age >= delete_time) {
                            dhcp_binding_remove(b);
                            b = next;
                            continue;
                        }
                    }
                    // Every dynamic binding still in the table keeps the thread on one-second
                    // passes.
                    aging = true;
                }
                b = next;
            }
    }
    // The write runs after the lock is released, because db_text and kpx_dhcp_table_write_to_flash
    // take qelDhcpSem again.
    if (write) kpx_dhcp_table_write_to_flash();
    return aging || write ? 1 : left;
}

void qelDhcpTimerSkip(std::uint32_t seconds) {
    std::lock_guard g(qelDhcpSem);
    if (!gDhcpCfg || !gDhcpTableDirty) return;
    // Capped at writeDelay, so a long sleep makes the next pass write at once.
    g_write_counter = std::min(gDhcpCfg->writeDelay, g_write_counter + seconds);
}

void* qelDhcpTimerThread(void*) {
    prctl(PR_SET_NAME, "DhcpTimerThread");
    // The loop ends when sw_thread_sleep reports that the thread is stopping.
    while (sw_thread_sleep(std::chrono::seconds(1))) {
        const std::uint32_t next = qelDhcpTimerPass();
        if (next == 1) continue;
        // No binding ages: sleep until the write is due (the loop's own
        // second ends the wait), or with no write waiting until a binding
        // is learnt or a change made; the seconds slept count for the write.
        const auto t0 = std::chrono::steady_clock::now();
        {
            std::unique_lock lk(g_timer_mu);
            const auto woken = [] { return g_timer_due || sw_thread_stopping(); };
            if (next == 0) g_timer_cv.wait(lk, woken);
            else g_timer_cv.wait_for(lk, std::chrono::seconds(next - 1), woken);
            // Cleared so that a wake handled here cannot cut short the next wait.
            g_timer_due = false;
        }
        const auto slept = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
        // The seconds spent waiting count towards the write, so the delay holds in real time even
        // though no passes ran.
        qelDhcpTimerSkip(std::uint32_t(slept.count()));
    }
    return nullptr;
}

void dhcp_timer_reset() {
    {
        std::lock_guard g(qelDhcpSem);
        g_write_counter = 0;
    }
    std::lock_guard lk(g_timer_mu);
    g_timer_due = false;
}

void qelDhcpTimerWake() {
    {
        std::lock_guard lk(g_timer_mu);
        // The flag is set under the mutex before notifying, so a wake that comes between a pass
        // and the wait is still seen by the predicate.
        g_timer_due = true;
    }
    g_timer_cv.notify_one();
}

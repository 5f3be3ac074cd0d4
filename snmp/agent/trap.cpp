// The notification senders. A sender builds the bindings in plain memory and
// queues them; the agent loop on the main thread turns them into a varbind
// list and sends it, so no other thread ever calls the agent library.
#include "snmp/agent/trap.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <sys/eventfd.h>
#include <unistd.h>

#include "snmp/agent/agent_internal.h"
#include "switch/receivers.h"
#include "system/sysinfo.h"

namespace {

using Oid = std::vector<unsigned long>;

// P = .1.3.6.1.4.1.47163.1.3, the private MIB.
Oid priv(std::initializer_list<unsigned long> tail) {
    // The tail is appended after the nine prefix sub-identifiers. For example, priv({6, 0, 3})
    // gives the prefix followed by 6.0.3, which is the snmpTrapOID value for notification 3.
    Oid o{1, 3, 6, 1, 4, 1, 47163, 1, 3};
    o.insert(o.end(), tail);
    return o;
}

// The value goes into the integer field whatever the type. Callers pass ASN_GAUGE or ASN_COUNTER
// for the 32-bit unsigned kinds, and send_one picks the encoding from the type.
TrapBinding integer(Oid name, long v, unsigned char type = ASN_INTEGER) {
    TrapBinding b;
    b.name = std::move(name);
    b.type = type;
    b.integer = v;
    return b;
}

// An INTEGER sent with length 1: the low byte, widened as a signed byte.
TrapBinding byte_integer(Oid name, long v) {
    // For example, v = 0x1FF keeps the low byte 0xFF, which widens to -1, while v = 1 stays 1.
    // Only the value's low eight bits survive.
    return integer(std::move(name), static_cast<signed char>(static_cast<unsigned char>(v & 0xff)));
}

TrapBinding octets(Oid name, const void* data, std::size_t len) {
    TrapBinding b;
    b.name = std::move(name);
    b.type = ASN_OCTET_STR;
    // Copies exactly len bytes, so data must point to at least len readable bytes.
    b.octets.assign(static_cast<const char*>(data), len);
    return b;
}

TrapBinding objid(Oid name, Oid value) {
    TrapBinding b;
    b.name = std::move(name);
    b.type = ASN_OBJECT_ID;
    b.objid = std::move(value);
    return b;
}

// Bounds the memory held while the loop is not dispatching. Beyond this, post refuses new
// notifications.
constexpr std::size_t kQueueMax = 1024; // notifications waiting for the loop

// Guards every global below, including the lazily created event descriptor and the drop count.
std::mutex g_queue_mutex;
std::deque<TrapMsg> g_queue;
// Stays -1 until the first post or snmp_trap_queue_fd call. If eventfd fails, the next call tries
// again.
int g_event_fd = -1;
// Counts notifications refused since the last dispatch, which logs the count once and resets it.
unsigned long g_dropped = 0;
// The loop that dispatches (its thread), and a batch it is sending.
bool g_attached = false;
std::thread::id g_loop;
// Stays true while dispatch sends a batch it has already swapped out of the queue. Without it, a
// draining thread would see an empty queue and return before the batch was sent.
bool g_sending = false;
// Signalled when a batch finishes and when attach changes, waking threads blocked in
// snmp_trap_queue_drain.
std::condition_variable g_sent;

int event_fd_locked() {
    if (g_event_fd < 0) g_event_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return g_event_fd;
}

// Returns 0 both when the notification is queued and when it is dropped because the queue is full.
int post(int number, std::vector<TrapBinding> bindings) {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    // When the queue is full, the newest notification is the one discarded; those already queued
    // are kept.
    if (g_queue.size() >= kQueueMax) {
        ++g_dropped;
        return 0;
    }
    g_queue.push_back(TrapMsg{number, std::move(bindings)});
    // Adding 1 to the eventfd counter makes the descriptor readable, which is how a loop watching
    // snmp_trap_queue_fd learns there is work. A failed eventfd leaves the notification queued
    // with no wakeup.
    int fd = event_fd_locked();
    if (fd >= 0) {
        std::uint64_t one = 1;
        if (::write(fd, &one, sizeof one) < 0) {
            // The counter is already non-zero: the loop will wake anyway.
        }
    }
    return 0;
}

int post1(int number, TrapBinding b) {
    std::vector<TrapBinding> v;
    v.push_back(std::move(b));
    return post(number, std::move(v));
}

// Builds the varbind list in the order SNMPv2 notifications need. snmpTrapOID.0 comes first, then
// each binding as the sender queued it. The list built here is freed after send_v2trap.
void send_one(const TrapMsg& m) {
    static const oid snmptrap_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
    // For example, number 16 gives P.6.0.16.
    Oid trap = priv({6, 0, static_cast<unsigned long>(m.number)});
    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, snmptrap_oid, OID_LENGTH(snmptrap_oid), ASN_OBJECT_ID,
                              reinterpret_cast<const u_char*>(trap.data()), trap.size() * sizeof(oid));
    for (const TrapBinding& b : m.bindings) {
        const oid* name = b.name.data();
        switch (b.type) {
        case ASN_OCTET_STR:
            snmp_varlist_add_variable(&vars, name, b.name.size(), b.type,
                                      reinterpret_cast<const u_char*>(b.octets.data()), b.octets.size());
            break;
        case ASN_OBJECT_ID:
            snmp_varlist_add_variable(&vars, name, b.name.size(), b.type,
                                      reinterpret_cast<const u_char*>(b.objid.data()), b.objid.size() * sizeof(oid));
            break;
        case ASN_INTEGER: {
            long v = b.integer;
            snmp_varlist_add_variable(&vars, name, b.name.size(), b.type, reinterpret_cast<const u_char*>(&v), sizeof v);
            break;
        }
        // Any other type is encoded as an unsigned 32-bit word. For example, integer -1 sent as
        // Counter32 becomes 4294967295.
        default: { // Counter32, Gauge32
            u_long v = static_cast<u_long>(b.integer) & 0xffffffffUL;
            snmp_varlist_add_variable(&vars, name, b.name.size(), b.type, reinterpret_cast<const u_char*>(&v), sizeof v);
            break;
        }
        }
    }
    send_v2trap(vars);
    snmp_free_varbind(vars);
}

} // namespace

// Returns -1 if the eventfd cannot be created, in which case posts wake nobody.
int snmp_trap_queue_fd() {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    return event_fd_locked();
}

// Empties the eventfd counter and takes the whole queue by swap inside one locked section. It then
// sends without the lock, so senders on other threads can keep posting meanwhile.
void snmp_trap_queue_dispatch() {
    std::deque<TrapMsg> batch;
    {
        std::lock_guard<std::mutex> lock(g_queue_mutex);
        if (g_event_fd >= 0) {
            std::uint64_t n;
            // The first read returns the counter and resets it to zero. Because the descriptor is
            // non-blocking, the next read fails and ends the loop.
            while (::read(g_event_fd, &n, sizeof n) > 0) {
            }
        }
        batch.swap(g_queue);
        // Set in the same locked section as the swap, so a waiter never sees an empty queue while
        // this batch is still unsent.
        g_sending = true;
        if (g_dropped) {
            snmp_log(LOG_WARNING, "%lu notification(s) dropped: queue full\n", g_dropped);
            g_dropped = 0;
        }
    }
    for (const TrapMsg& m : batch) send_one(m);
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    // Cleared under the lock before waking waiters, so their predicate sees the finished state.
    g_sending = false;
    g_sent.notify_all();
}

// Records the calling thread as the loop's thread on every call, including on = false. The notify
// ends any drain waiting for a loop that is now detached.
void snmp_trap_queue_attach(bool on) {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    g_attached = on;
    g_loop = std::this_thread::get_id();
    g_sent.notify_all();
}

void snmp_trap_queue_drain() {
    std::unique_lock<std::mutex> lock(g_queue_mutex);
    // With no loop attached it returns without sending, and the queued notifications stay queued.
    if (!g_attached) return;
    // On the loop's own thread, waiting would block the thread that empties the queue until the
    // timeout, so it dispatches directly instead.
    if (g_loop == std::this_thread::get_id()) {
        lock.unlock();
        snmp_trap_queue_dispatch();
        return;
    }
    // Ends early once the loop detaches, or once the queue is empty and no batch is being sent.
    // After 2 s it returns even if notifications remain.
    g_sent.wait_for(lock, std::chrono::seconds(2), [] { return !g_attached || (g_queue.empty() && !g_sending); });
}

void snmp_switch_notifiers_register() {
    switch_receivers.rmonEventThreshold = send_rmonEventThreshold_trap;
    switch_receivers.sniPortLinkChange = send_sniPortLinkChange_trap;
}

// Moves out the queued notifications in posting order without sending them. The eventfd counter is
// left as it is, so a later dispatch finds an empty queue.
std::vector<TrapMsg> snmp_trap_queue_take() {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    std::vector<TrapMsg> out(std::make_move_iterator(g_queue.begin()), std::make_move_iterator(g_queue.end()));
    g_queue.clear();
    return out;
}

// Bindings by notification, P = .1.3.6.1.4.1.47163.1.3; 0-based positions
// become 1-based indexes.

int send_sniSFPStatusChange_trap(int, int port, int status) {
    // Ports are 0-based here. For example, port 0 with status 1 binds P.2.3.1.1.2.1 = 1.
    return post1(1, integer(priv({2, 3, 1, 1, 2, static_cast<unsigned long>(port + 1)}), status));
}

int send_sniPortLinkChange_trap(int, int port, int status, int) {
    return post1(2, integer(priv({2, 3, 1, 1, 5, static_cast<unsigned long>(port + 1)}), status));
}

int send_powerStatusChange_trap(std::uint32_t status) {
    return post1(3, integer(priv({1, 3, 5, 0}), status, ASN_GAUGE));
}

int send_fanStatusChange_trap(std::uint32_t status) {
    return post1(4, integer(priv({1, 3, 6, 0}), status, ASN_GAUGE));
}

int send_ponRunningStatusChange_trap(int card, int status) {
    return post1(5, integer(priv({1, 5, 2, 1, 1, 7, static_cast<unsigned long>(card + 1)}), status));
}

int send_onuLinkStatusChange_trap(int slot, int pon, int onu, int link, int status) {
    // The ONU and link indexes share the last sub-identifier. For example, onu 2 and link 0 give
    // (3) * 256 + 1 = 769; link must stay below 255 to avoid spilling into the ONU part.
    unsigned long code = static_cast<unsigned long>((onu + 1) * 256 + link + 1);
    return post1(6, byte_integer(priv({3, 12, 1, 1, 5, static_cast<unsigned long>(slot + 1),
                                       static_cast<unsigned long>(pon + 1), code}),
                                 status));
}

namespace {
// Row P.4.1.1.column.slot.pon.onu, with each index made 1-based.
Oid onu_oid(unsigned long column_path_last, int slot, int pon, int onu) {
    return priv({4, 1, 1, column_path_last, static_cast<unsigned long>(slot + 1), static_cast<unsigned long>(pon + 1),
                 static_cast<unsigned long>(onu + 1)});
}
// Row P.4.3.1.column.slot.pon.onu.uni, with the UNI added as a fourth 1-based index.
Oid uni_oid(unsigned long column, int slot, int pon, int onu, int uni) {
    return priv({4, 3, 1, column, static_cast<unsigned long>(slot + 1), static_cast<unsigned long>(pon + 1),
                 static_cast<unsigned long>(onu + 1), static_cast<unsigned long>(uni + 1)});
}
} // namespace

int send_onuOnlineStatusChange_trap(int slot, int pon, int onu, int status) {
    return post1(7, byte_integer(onu_oid(11, slot, pon, onu), status));
}

int send_onuPortStatusChange_trap(int slot, int pon, int onu, int uni, int status, const std::uint8_t*) {
    return post1(8, integer(uni_oid(3, slot, pon, onu, uni), status));
}

int send_swSniPortTrafficChange_trap(int, int port, int counter_id, std::uint32_t counter) {
    return post1(9, integer(priv({5, 1, 4, 1, 1, static_cast<unsigned long>(port + 1),
                                  static_cast<unsigned long>(counter_id + 1)}),
                            counter, ASN_COUNTER));
}

int send_oltTrafficChange_trap(int slot, int pon, int counter_id, std::uint32_t counter) {
    return post1(10, integer(priv({5, 1, 5, 1, 1, static_cast<unsigned long>(slot + 1),
                                   static_cast<unsigned long>(pon + 1), static_cast<unsigned long>(counter_id + 1)}),
                             counter, ASN_COUNTER));
}

int send_onuTrafficChange_trap(int slot, int pon, int onu, int uni, int counter_id, std::uint32_t counter) {
    return post1(11, integer(priv({5, 1, 6, 1, 1, static_cast<unsigned long>(slot + 1),
                                   static_cast<unsigned long>(pon + 1), static_cast<unsigned long>(onu + 1),
                                   static_cast<unsigned long>(uni + 1), static_cast<unsigned long>(counter_id + 1)}),
                             counter, ASN_COUNTER));
}

int send_linkIdResourceExhaust_trap(int slot, int pon, int value) {
    return post1(12, integer(priv({3, 1, 1, 8, static_cast<unsigned long>(slot + 1), static_cast<unsigned long>(pon + 1)}),
                             value));
}

int send_onuIdResourceExhaust_trap(int slot, int pon, int value) {
    return post1(13, integer(priv({3, 1, 1, 9, static_cast<unsigned long>(slot + 1), static_cast<unsigned long>(pon + 1)}),
                             value));
}

int send_illegalRegisterAlarm_trap(int, int pon, int entry, const std::uint8_t* mac) {
    // A null mac is sent as six zero bytes.
    static const std::uint8_t zero[6] = {};
    return post1(14, octets(priv({1, 6, 4, 1, 2, static_cast<unsigned long>(pon + 1),
                                  static_cast<unsigned long>(entry + 1)}),
                            mac ? mac : zero, 6));
}

int send_onuPortRstpStateChange_trap(int slot, int pon, int onu, int uni, int state) {
    return post1(15, integer(uni_oid(12, slot, pon, onu, uni), state));
}

int send_rmonEventThreshold_trap(int alarm_index, int sampling_time, int direction, const unsigned long* variable,
                                 int sample_type, int value, int threshold) {
    // alarmEntry columns: interval, startup alarm (rising 1 / falling 2),
    // variable, sample type, value, rising or falling threshold.
    auto col = [alarm_index](unsigned long c) {
        // Column c of RMON alarmTable row alarm_index, .1.3.6.1.2.1.16.3.1.1.c.index.
        return Oid{1, 3, 6, 1, 2, 1, 16, 3, 1, 1, c, static_cast<unsigned long>(alarm_index)};
    };
    // Always twelve sub-identifiers: zeros when variable is null, otherwise exactly twelve read
    // from it.
    Oid var(12, 0);
    if (variable) std::copy(variable, variable + 12, var.begin());
    std::vector<TrapBinding> v;
    v.push_back(integer(col(2), sampling_time));
    v.push_back(byte_integer(col(6), direction));
    v.push_back(objid(col(3), var));
    v.push_back(byte_integer(col(4), sample_type));
    v.push_back(integer(col(5), value));
    // For example, a direction with low byte 1 binds column 7 (rising threshold); any other value
    // binds column 8.
    v.push_back(integer(col((direction & 0xff) == 1 ? 7 : 8), threshold));
    return post(16, std::move(v));
}

int send_onuDyingGasp_trap(int slot, int pon, int onu, const void* alarm_record) {
    // Returns 3 without queuing when there is no alarm record or when onu equals 64.
    if (alarm_record == nullptr || onu == 64) return 3;
    return post1(17, byte_integer(onu_oid(11, slot, pon, onu), 1));
}

int send_onuPortLoopBack_trap(int slot, int pon, int onu, int uni, int state, const std::uint8_t*) {
    // A state whose low byte is 1 is sent as 1; any other state is sent as 2.
    return post1(18, byte_integer(uni_oid(3, slot, pon, onu, uni), (state & 0xff) == 1 ? 1 : 2));
}

int send_oltSystemReboot_trap(const char* user) {
    if (user == nullptr) return 3;
    // The user must match a configured name within 33 characters. Entry i becomes row i + 1, and a
    // user with no match returns 3 with nothing queued.
    for (int i = 0; i < SYS_USER_MAX; ++i) {
        if (std::strncmp(sysCfg.users[i].name, user, 33) == 0) {
            return post1(19, octets(priv({1, 7, 1, 1, 2, static_cast<unsigned long>(i + 1)}), user,
                                    strnlen(user, 33)));
        }
    }
    return 3;
}

// The IGMP group table on the switch's multicast entries, router ports and
// "IgmpTimerThread".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/host/host.h"

#include "switch/igmp_cfg.h"
#include "switch/igmp_pkt.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/sw_thread.h"
#include "switch/vlan.h"
#include "system/syslog.h"
#include "system/syslog_limit.h"

IgmpGroupTable igmpGroupTable;

namespace {

constexpr int kUnit = 0;

std::uint16_t bit_of(int port) { return std::uint16_t(1u << (port - IGMP_PORT_FIRST)); }
bool port_ok(int port) { return port >= IGMP_PORT_FIRST && port < IGMP_PORT_FIRST + IGMP_PORTS; }

IgmpGroupList& bucket_of(std::uint32_t group) { return igmpGroupTable.bucket[igmpGroupHash(group)]; }

// Unlinks the entry from its bucket and gives it back to the free list.
void entry_free(IgmpGroupEntry* e) {
    pool_list_unlink(bucket_of(e->group), e);
    *e = IgmpGroupEntry{};
    pool_list_append(igmpGroupTable.freeList, e);
    --igmpGroupTable.used;
}

void apply_kind(IgmpGroupEntry* e, std::uint16_t bit, int kind) {
    if (kind == IGMP_KIND_STATIC) e->statics |= bit;
    else if (kind == IGMP_KIND_UNSTATIC) e->statics &= std::uint16_t(~bit);
}

// Calls fn for every entry, buckets in order; fn may free the entry.
template <typename F>
void for_each_entry(F fn) {
    for (IgmpGroupList& b : igmpGroupTable.bucket) {
        for (IgmpGroupEntry* e = b.head; e;) {
            IgmpGroupEntry* next = e->next;
            fn(e);
            e = next;
        }
    }
}

// Acts on qelIgmpLeave's result for the entry's port: ports left, or the
// entry gone; false when the switch refused.
bool leave_result(IgmpGroupEntry* e, int r, std::uint16_t bit) {
    if (r == IGMP_LEAVE_PORTS_LEFT) {
        e->members &= std::uint16_t(~bit);
        e->routers &= std::uint16_t(~bit);
        return true;
    }
    if (r == IGMP_LEAVE_REMOVED) {
        entry_free(e);
        return true;
    }
    return false;
}

int g_query_ms = 0;          // the general query timer of the timer thread
std::time_t g_last_pass = 0;   // the clock at the timer's last pass (0: none yet)

// The timer thread's idle wait and what ends it. Never destroyed: the thread
// may still be waiting as the process ends, and a condition destroyed under
// its waiters holds the exit until they leave.
std::mutex& g_timer_mu = *new std::mutex;
std::condition_variable& g_timer_cv = *new std::condition_variable;
bool g_timer_due = false;

SyslogLimit g_full;
std::atomic<std::uint64_t> g_full_dropped{0};

// A join the full table cannot take: counted, logged at most once a second.
// Without a switch entry its stream is unknown multicast: the VLAN drops it
// (counted apart) or floods it.
int table_full(std::uint32_t group, std::uint16_t vlan, int port) {
    bcm_vlan_mcast_flood_t mode = BCM_VLAN_MCAST_FLOOD_UNKNOWN;
    const bool dropped = bcm_vlan_mcast_flood_get(kUnit, vlan, &mode) == 0 && mode == BCM_VLAN_MCAST_FLOOD_NONE;
    if (dropped) ++g_full_dropped;
    if (g_full.hit())
        qelSyslog(4, "(%s) IGMP group table is full, group %u.%u.%u.%u vid %d port %d not joined, its stream %s\r\n",
                  "igmpEntryAdd", group >> 24, group >> 16 & 0xFF, group >> 8 & 0xFF, group & 0xFF, vlan, port,
                  dropped ? "dropped" : "flooded");
    return IGMP_ADD_FAIL;
}

// Groups whose low 23 bits agree share one switch entry in a VLAN.
bool same_mac(std::uint32_t a, std::uint32_t b) { return ((a ^ b) & 0x7FFFFF) == 0; }

// The other groups of e's switch entry: whether there are any, and their
// member ports together.
struct MacPeers {
    bool any = false;
    std::uint16_t members = 0;
};
template <typename Keep>
MacPeers mac_peers(std::uint32_t group, std::uint16_t vlan, Keep keep) {
    MacPeers p;
    for (const IgmpGroupList& b : igmpGroupTable.bucket)
        for (const IgmpGroupEntry* o = b.head; o; o = o->next)
            if (o->group != group && o->vlan == vlan && same_mac(o->group, group) && keep(*o)) {
                p.any = true;
                p.members |= o->members;
            }
    return p;
}
MacPeers mac_peers(const IgmpGroupEntry* e) {
    return mac_peers(e->group, e->vlan, [](const IgmpGroupEntry&) { return true; });
}

// Takes the port out of e's group. The switch entry loses the port only when
// no other group of its MAC has it, and goes only with the last of them; the
// result tells what becomes of e itself.
int entry_leave(IgmpGroupEntry* e, int port) {
    const std::uint16_t bit = bit_of(port);
    const MacPeers peers = mac_peers(e);
    if (!peers.any) return qelIgmpLeave(e->group, e->vlan, port);
    if (!(peers.members & bit)) {
        int r = qelIgmpLeave(e->group, e->vlan, port);
        if (r == IGMP_SDK_FAILED) return r;
    }
    std::uint16_t left = std::uint16_t(e->members & ~bit);
    if (e->group != IGMP_ALL_ROUTERS) left &= std::uint16_t(~e->routers);
    return left ? IGMP_LEAVE_PORTS_LEFT : IGMP_LEAVE_REMOVED;
}

// Drops e's switch entry, or, while another group of its MAC keeps it, only
// the ports that group does not need; false when the switch refused.
bool entry_remove(IgmpGroupEntry* e, const MacPeers& kept) {
    if (!kept.any) return qelIgmpRemove(e->group, e->vlan) == 0;
    const std::uint16_t drop = std::uint16_t(e->members & ~kept.members);
    if (!drop) return true;
    std::uint8_t mac[6];
    igmp_group_mac(e->group, mac);
    bcm_mcast_addr_t a;
    bcm_mcast_addr_t_init(&a, mac, e->vlan);
    BCM_PBMP_WORD_SET(a.pbmp, 0, std::uint32_t(drop) << IGMP_PORT_FIRST);
    int rc = bcm_mcast_port_remove(kUnit, &a);
    return rc == 0 || rc == SOC_E_NOT_FOUND;
}

}  // namespace

void igmp_table_init() {
    igmpGroupTable = IgmpGroupTable{};
    for (IgmpGroupEntry& e : igmpGroupTable.pool) pool_list_append(igmpGroupTable.freeList, &e);
    g_query_ms = 0;
    g_last_pass = 0;
    g_full.reset();   // a new table: its refusals counted and logged afresh
    g_full_dropped = 0;
    std::lock_guard lk(g_timer_mu);
    g_timer_due = false;
}

std::uint64_t igmp_group_full_count() { return g_full.count(); }
std::uint64_t igmp_group_full_dropped_count() { return g_full_dropped; }

int igmpGroupHash(std::uint32_t group) {
    const std::uint64_t g = group;
    return int((g * g >> 29) & (IGMP_HASH_BUCKETS - 1));
}

void igmp_group_mac(std::uint32_t group, std::uint8_t mac[6]) {
    mac[0] = 0x01;
    mac[1] = 0x00;
    mac[2] = 0x5E;
    mac[3] = std::uint8_t(group >> 16 & 0x7F);
    mac[4] = std::uint8_t(group >> 8);
    mac[5] = std::uint8_t(group);
}

int qelIgmpJoin(std::uint32_t group, std::uint16_t vlan, int port, bcm_pbmp_t* allRouters) {
    std::uint8_t mac[6];
    igmp_group_mac(group, mac);
    int rc = bcm_mcast_join(kUnit, mac, vlan, port, nullptr, allRouters);
    if (rc == BCM_MCAST_JOIN_ADDED || rc == BCM_MCAST_JOIN_UPDATED) return rc;
    qelSyslog(2,
              "(%s) add port %2d vid %4d to %02x:%02x:%02x:%02x:%02x:%02x failed, bcm_mcast_join ret: %d\r\n",
              "qelIgmpJoin", port, vlan, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], rc);
    return IGMP_SDK_FAILED;
}

int qelIgmpLeave(std::uint32_t group, std::uint16_t vlan, int port) {
    std::uint8_t mac[6];
    igmp_group_mac(group, mac);
    bcm_mcast_addr_t a;
    bcm_mcast_addr_t_init(&a, mac, vlan);
    BCM_PBMP_PORT_SET(a.pbmp, port);
    if (int rc = bcm_mcast_port_remove(kUnit, &a)) {
        qelSyslog(2, "(%s) remove mcast port failed, bcm_mcast_port_remove ret: %d\r\n", "qelIgmpLeave", rc);
        return IGMP_SDK_FAILED;
    }
    bcm_mcast_addr_t now;
    bcm_mcast_addr_t_init(&now, mac, vlan);
    if (int rc = bcm_mcast_port_get(kUnit, mac, vlan, &now)) {
        qelSyslog(2, "(%s) get mcast port failed, bcm_mcast_port_get ret: %d\r\n", "qelIgmpLeave", rc);
        return IGMP_SDK_FAILED;
    }
    std::uint32_t left = BCM_PBMP_WORD_GET(now.pbmp, 0);
    if (group != IGMP_ALL_ROUTERS) left &= ~igmpRouterPortsGet(vlan);
    if (left) return IGMP_LEAVE_PORTS_LEFT;
    if (int rc = bcm_mcast_addr_remove(kUnit, mac, vlan)) {
        qelSyslog(2, "(%s) remove mcast addr failed, bcm_mcast_addr_remove ret: %d\r\n", "qelIgmpLeave", rc);
        return IGMP_SDK_FAILED;
    }
    return IGMP_LEAVE_REMOVED;
}

int qelIgmpRemove(std::uint32_t group, std::uint16_t vlan) {
    std::uint8_t mac[6];
    igmp_group_mac(group, mac);
    int rc = bcm_mcast_addr_remove(kUnit, mac, vlan);
    if (rc == 0 || rc == SOC_E_NOT_FOUND) return 0;
    qelSyslog(2, "(%s) remove vid %4d, %02x:%02x:%02x:%02x:%02x:%02x failed, bcm_mcast_addr_remove ret: %d\r\n",
              "qelIgmpRemove", vlan, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], rc);
    return IGMP_SDK_FAILED;
}

std::uint32_t igmpRouterPortsGet(std::uint16_t vlan) {
    std::uint8_t mac[6];
    igmp_group_mac(IGMP_ALL_ROUTERS, mac);
    bcm_mcast_addr_t a;
    bcm_mcast_addr_t_init(&a, mac, vlan);
    if (bcm_mcast_port_get(kUnit, mac, vlan, &a) != 0) return 0;
    return BCM_PBMP_WORD_GET(a.pbmp, 0);
}

int qelIgmpRouterGet(std::uint16_t vlan, std::uint32_t* ports) {
    if (ports) *ports = igmpRouterPortsGet(vlan);
    return 0;
}

IgmpGroupEntry* igmp_entry_find(std::uint32_t group, std::uint16_t vlan) {
    for (IgmpGroupEntry* e = bucket_of(group).head; e; e = e->next)
        if (e->group == group && e->vlan == vlan) return e;
    return nullptr;
}

int igmpEntryAdd(std::uint32_t group, std::uint16_t vlan, int port, int kind) {
    if (!port_ok(port)) return IGMP_ADD_FAIL;
    std::lock_guard g(qelIgmpMutex);
    struct Wake {
        ~Wake() { igmp_timer_wake(); }   // a port may age now
    } wake;
    const int b = port - IGMP_PORT_FIRST;
    const std::uint16_t bit = bit_of(port);
    int result;
    IgmpGroupEntry* e = igmp_entry_find(group, vlan);
    if (e && (e->members & bit)) {
        e->age[b] = 0;
        result = IGMP_ADD_REFRESH;
    } else if (e) {
        if (qelIgmpJoin(group, vlan, port, nullptr) != BCM_MCAST_JOIN_UPDATED) return IGMP_ADD_FAIL;
        e->members |= bit;
        if (group == IGMP_ALL_ROUTERS || (igmpRouterPortsGet(vlan) >> port & 1)) e->routers |= bit;
        e->age[b] = 0;
        result = IGMP_ADD_PORT;
    } else {
        IgmpGroupTable& t = igmpGroupTable;
        // A group on the all-routers MAC would make its members router ports.
        if (group != IGMP_ALL_ROUTERS && same_mac(group, IGMP_ALL_ROUTERS)) return IGMP_ADD_FAIL;
        if (t.used >= IGMP_GROUP_MAX || !t.freeList.head) return table_full(group, vlan, port);
        e = t.freeList.head;
        bcm_pbmp_t all;
        BCM_PBMP_CLEAR(all);
        // Another group of the same MAC already has the switch entry.
        const bool shared = mac_peers(group, vlan, [](const IgmpGroupEntry&) { return true; }).any;
        const int joined = qelIgmpJoin(group, vlan, port, &all);
        if (joined != BCM_MCAST_JOIN_ADDED && !(shared && joined == BCM_MCAST_JOIN_UPDATED)) return IGMP_ADD_FAIL;
        pool_list_unlink(t.freeList, e);
        *e = IgmpGroupEntry{};
        e->group = group;
        e->vlan = vlan;
        e->routers = std::uint16_t(BCM_PBMP_WORD_GET(all, 0) >> IGMP_PORT_FIRST & 0xFF);
        if (group == IGMP_ALL_ROUTERS) e->routers |= bit;
        e->members = std::uint16_t(bit | e->routers);
        ++t.used;
        pool_list_append(bucket_of(group), e);
        result = IGMP_ADD_NEW;
    }
    apply_kind(e, bit, kind);
    if (group != IGMP_ALL_ROUTERS) return result;
    // A router port of the VLAN: a member of every group of the VLAN.
    const bool refresh = result == IGMP_ADD_REFRESH;
    for_each_entry([&](IgmpGroupEntry* o) {
        if (o == e || o->vlan != vlan) return;
        if (!refresh && !(o->members & bit)) {
            std::uint8_t mac[6];
            igmp_group_mac(o->group, mac);
            bcm_mcast_addr_t a;
            bcm_mcast_addr_t_init(&a, mac, vlan);
            BCM_PBMP_PORT_SET(a.pbmp, port);
            int rc = bcm_mcast_port_add(kUnit, &a);
            result = rc;
            if (rc != 0) {
                qelSyslog(2, "(%s) add router port %d to group %08x failed, ret: %d\r\n", "igmpEntryAdd", port,
                          o->group, rc);
                return;
            }
            o->members |= bit;
        }
        if (!refresh) o->routers |= bit;
        o->age[b] = 0;
        apply_kind(o, bit, kind);
    });
    return result;
}

int igmpEntryDel(std::uint32_t group, std::uint16_t vlan, int port) {
    if (!port_ok(port)) return 1;
    std::lock_guard g(qelIgmpMutex);
    IgmpGroupEntry* e = igmp_entry_find(group, vlan);
    if (!e) return 1;
    const std::uint16_t bit = bit_of(port);
    if (!(e->members & bit)) return 0;
    int r = entry_leave(e, port);
    if (!leave_result(e, r, bit)) {
        qelSyslog(2, "(%s) del port %2d vid %4d multiIp %04x failed. ret: %d\r\n", "igmpEntryDel", port, vlan,
                  group, r);
        return 1;
    }
    return 0;
}

int igmpEntryFlush() {
    for_each_entry([](IgmpGroupEntry* e) {
        if (e->group == IGMP_ALL_ROUTERS || e->statics) return;
        const MacPeers kept = mac_peers(e->group, e->vlan, [](const IgmpGroupEntry& o) {
            return o.group == IGMP_ALL_ROUTERS || o.statics != 0;
        });
        if (entry_remove(e, kept)) entry_free(e);
    });
    return 0;
}

int qelIgmpRouterPort(int op, std::uint16_t vlan, int port) {
    if (op == 1) return igmpEntryAdd(IGMP_ALL_ROUTERS, vlan, port, IGMP_KIND_DYNAMIC) == IGMP_ADD_FAIL ? 1 : 0;
    if (op != 2 || !port_ok(port)) return 0;
    std::lock_guard g(qelIgmpMutex);
    const std::uint16_t bit = bit_of(port);
    for_each_entry([&](IgmpGroupEntry* e) {
        if (e->vlan != vlan || !(e->routers & bit)) return;
        leave_result(e, entry_leave(e, port), bit);
    });
    return 0;
}

int qelIgmpProxyEntryExist(std::uint32_t group, std::uint16_t* vlan) {
    for (IgmpGroupList& b : igmpGroupTable.bucket)
        for (IgmpGroupEntry* e = b.head; e; e = e->next)
            if (e->group == group) {
                if (vlan) *vlan = e->vlan;
                return 1;
            }
    if (vlan) *vlan = 0;
    return 0;
}

int igmpEntryLeaveAge(std::uint32_t group, std::uint16_t vlan, std::uint32_t portMask) {
    IgmpGroupEntry* e = igmp_entry_find(group, vlan);
    if (!e) return 1;
    const IgmpCfg& c = swCfg.igmp;
    const std::uint16_t mask = std::uint16_t(portMask >> IGMP_PORT_FIRST & 0xFF);
    for (int b = 0; b < IGMP_PORTS; ++b) {
        const std::uint16_t bit = std::uint16_t(1u << b);
        if ((mask & bit) && (e->members & bit) && !(e->routers & bit))
            e->age[b] = c.queryInterval * c.robustness * 1000;
    }
    return 0;
}

std::uint32_t igmp_gmi_ms() {
    const IgmpCfg& c = swCfg.igmp;
    return (c.queryMaxRsp + c.queryInterval * c.robustness) * 1000;
}

namespace {

// A member port whose age reached the membership interval.
void expire(IgmpGroupEntry* e, int b, bool* removed) {
    const int port = IGMP_PORT_FIRST + b;
    const std::uint32_t group = e->group;
    const std::uint16_t vlan = e->vlan;
    iptv_expiry_step(group, port);
    int r = entry_leave(e, port);
    if (r == IGMP_LEAVE_REMOVED) *removed = true;
    if (!leave_result(e, r, std::uint16_t(1u << b)))
        qelSyslog(2, "(%s) del port %2d vid %4d multiIp %04x failed. ret: %d\r\n", "qelIgmpTimerThread", port, vlan,
                  group, r);
    const std::uint8_t mode = qelIgmpModeGet();
    if ((mode == IGMP_MODE_PROXY || mode == IGMP_MODE_CTC) && !qelIgmpProxyEntryExist(group, nullptr)) {
        const std::uint32_t routers = igmpRouterPortsGet(vlan);
        for (int i = 0; i < qelIgmpRobustnessGet(); ++i) qelIgmpSendLeave(group, vlan, routers, nullptr);
    }
}

// A reset passed by this much or more (the clock set forward over it) is
// not made up.
constexpr std::time_t kResetLate = 120;

// The local time `at` (seconds of the day) on the day of `t`, `days` later.
std::time_t local_at(std::time_t t, std::uint32_t at, int days) {
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_mday += days;
    tm.tm_hour = int(at / 3600);
    tm.tm_min = int(at / 60 % 60);
    tm.tm_sec = int(at % 60);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace

bool igmp_preview_reset_due(std::time_t last, std::time_t now, std::uint32_t at) {
    if (last == 0) return false;
    std::time_t r = local_at(now, at, 0);
    if (r > now) r = local_at(now, at, -1);
    return last < r && now - r < kResetLate;
}

std::uint32_t igmp_preview_reset_in(std::time_t now, std::uint32_t at) {
    std::time_t r = local_at(now, at, 0);
    if (r <= now) r = local_at(now, at, 1);
    return std::uint32_t(std::max<std::time_t>(r - now, 1));
}

bool igmp_timer_pass() {
    std::lock_guard g(qelIgmpMutex);
    const std::uint32_t gmi = igmp_gmi_ms();
    for_each_entry([&](IgmpGroupEntry* e) {
        if (e->group != IGMP_ALL_ROUTERS && e->members == e->routers && entry_remove(e, mac_peers(e))) {
            entry_free(e);
            return;
        }
        for (int b = 0; b < IGMP_PORTS; ++b) {
            const std::uint16_t bit = std::uint16_t(1u << b);
            if (!(e->members & bit) || (e->statics & bit)) continue;
            e->age[b] += 1000;
            if ((e->routers & bit) || e->age[b] < gmi) continue;
            bool removed = false;
            expire(e, b, &removed);
            if (removed) return;
        }
    });
    iptv_control_watch_step();
    iptv_member_watch_step();
    iptv_preview_step();
    const std::time_t now = host_time();
    if (igmp_preview_reset_due(g_last_pass, now, qelIptvPreviwTimeGet())) iptv_daily_preview_reset();
    g_last_pass = now;
    const std::uint8_t mode = qelIgmpModeGet();
    if (mode != IGMP_MODE_PROXY && mode != IGMP_MODE_CTC) return false;
    g_query_ms += 1000;
    if (std::uint32_t(g_query_ms) < swCfg.igmp.queryInterval * 1000) return false;
    g_query_ms = 0;
    return true;
}

void igmp_general_query_send() {
    std::uint8_t dot1q = 0;
    kpx_8021Q_vlan_get(&dot1q);
    const int robustness = qelIgmpRobustnessGet();
    if (dot1q) {
        std::uint32_t sent = 0;
        for (std::uint16_t v : gMultiVlan) {
            if (v == 0 || qelIgmpModeGet() == IGMP_MODE_SNOOPING) continue;
            const std::uint32_t ports = IGMP_SDK_PORT_MASK & ~igmpRouterPortsGet(v);
            for (int i = 0; i < robustness; ++i) qelIgmpSendQuery(IGMP_ALL_HOSTS, v, ports, &sent);
        }
    } else if (igmpRouterPortsGet(4095) == 0) {
        for (int i = 0; i < robustness; ++i) qelIgmpSendQuery(IGMP_ALL_HOSTS, 4095, IGMP_SDK_PORT_MASK, nullptr);
    }
}

namespace {

// Whether the pass has work on the entry: a member port that ages, or the
// entry to go with only router ports left. Router ports age but never
// expire.
bool entry_ticks(const IgmpGroupEntry& e) {
    if (e.group != IGMP_ALL_ROUTERS && e.members == e.routers) return true;
    return (e.members & ~e.statics & ~e.routers) != 0;
}

}  // namespace

std::uint32_t igmp_timer_next() {
    std::lock_guard g(qelIgmpMutex);
    for (const IgmpGroupList& b : igmpGroupTable.bucket)
        for (const IgmpGroupEntry* e = b.head; e; e = e->next)
            if (entry_ticks(*e)) return 1;
    if (iptv_timers_running()) return 1;
    const std::uint8_t mode = qelIgmpModeGet();
    if (mode != IGMP_MODE_PROXY && mode != IGMP_MODE_CTC) return 0;
    const std::uint32_t interval = swCfg.igmp.queryInterval * 1000;
    if (std::uint32_t(g_query_ms) + 1000 >= interval) return 1;
    return (interval - std::uint32_t(g_query_ms) + 999) / 1000;
}

void igmp_timer_skip(std::uint32_t seconds) {
    std::lock_guard g(qelIgmpMutex);
    const std::uint8_t mode = qelIgmpModeGet();
    if (mode == IGMP_MODE_PROXY || mode == IGMP_MODE_CTC) g_query_ms += int(seconds * 1000);
}

void igmp_timer_wake() {
    {
        std::lock_guard lk(g_timer_mu);
        g_timer_due = true;
    }
    g_timer_cv.notify_one();
}

// Longest idle wait: a clock set while the thread waits for the daily reset
// counts within it.
constexpr std::uint32_t kIdleWaitMax = 60;

void* qelIgmpTimerThread(void*) {
    prctl(PR_SET_NAME, "IgmpTimerThread");
    do {
        if (igmp_timer_pass()) igmp_general_query_send();
        const std::uint32_t next = igmp_timer_next();
        if (next != 1) {
            // Nothing ages: wait until the query or the daily reset is due
            // (the loop's own second ends the wait), or until a group, an
            // IPTV watch or a setting wakes the thread; the seconds waited
            // count for the query.
            std::uint32_t wait = std::min(kIdleWaitMax, igmp_preview_reset_in(host_time(), qelIptvPreviwTimeGet()));
            if (next != 0) wait = std::min(wait, next);
            const auto t0 = std::chrono::steady_clock::now();
            {
                std::unique_lock lk(g_timer_mu);
                g_timer_cv.wait_for(lk, std::chrono::seconds(wait - 1),
                                    [] { return g_timer_due || sw_thread_stopping(); });
                g_timer_due = false;
            }
            const auto slept = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
            if (next != 0) igmp_timer_skip(std::uint32_t(slept.count()));
        }
    } while (sw_thread_sleep(std::chrono::seconds(1)));
    return nullptr;
}

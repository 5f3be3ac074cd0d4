/*
 * Keeps the saved static MAC list and wraps the switch SDK's layer-2 table, aging timer and port
 * mirroring. The static list is a singly linked list in swCfg, newest entry at the head, edited
 * only under gStaticMacLock; these list functions never touch the hardware table. Mirroring is
 * stored in swCfg.mirror, and kpx_mirror_apply rebuilds the hardware from that state each time.
 * Mirroring must be enabled before a destination or source port is set, and disabling it first
 * clears the stored ports.
 */
#include "switch/mac.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "switch/swcfg.h"

namespace {

constexpr int kUnit = 0;

// The saved static list is edited by sessions and the replay at once.
std::mutex gStaticMacLock;

}  // namespace

void qelSwStaticMacListClear() {
    std::lock_guard g(gStaticMacLock);
    // Entries are unlinked one at a time from the head and deleted until the list is empty.
    while (SwStaticMac* e = swCfg.staticMac) {
        swCfg.staticMac = e->next;
        delete e;
    }
}

void qelSwStaticMacPut(const std::uint8_t* mac, std::uint16_t vlan, std::uint16_t port) {
    std::lock_guard g(gStaticMacLock);
    // An entry with the same VLAN and MAC only has its port replaced, so each pair appears once.
    for (SwStaticMac* e = swCfg.staticMac; e; e = e->next)
        if (e->vid == vlan && std::memcmp(e->mac, mac, 6) == 0) {
            e->port = port;
            return;
        }
    // The new entry becomes the head; if allocation fails the entry is left out without notice.
    auto* e = new (std::nothrow) SwStaticMac{swCfg.staticMac, {}, vlan, port, BCM_L2_STATIC};
    if (!e) return;
    std::memcpy(e->mac, mac, 6);
    swCfg.staticMac = e;
}

std::vector<SwStaticMac> qelSwStaticMacSnapshot() {
    std::vector<SwStaticMac> out;
    std::lock_guard g(gStaticMacLock);
    for (const SwStaticMac* e = swCfg.staticMac; e; e = e->next) out.push_back(*e);
    // Reversed so that the copy lists entries from oldest to newest.
    return std::vector<SwStaticMac>(out.rbegin(), out.rend());
}

void qelSwStaticMacDel(const std::uint8_t* mac, std::uint16_t vlan) {
    std::lock_guard g(gStaticMacLock);
    // Walking the link pointers lets the head and inner entries be unlinked the same way; only the
    // first match goes, and a missing entry changes nothing.
    for (SwStaticMac** at = &swCfg.staticMac; *at; at = &(*at)->next)
        if ((*at)->vid == vlan && std::memcmp((*at)->mac, mac, 6) == 0) {
            SwStaticMac* gone = *at;
            *at = gone->next;
            delete gone;
            return;
        }
}

int kpx_l2_dynamic_aging_timer_set(std::uint32_t seconds) {
    // The aging time is stored only once the SDK accepts it, so after a refusal swCfg keeps the
    // old value.
    if (bcm_l2_age_timer_set(kUnit, int(seconds)) != 0) return 1;
    swCfg.macAging = seconds;
    return 0;
}

RuleResult qelSwMacAgingSet(long seconds) {
    if (RuleResult r = kSwMacAgingRule.check(seconds, "Bad value..."); !r.taken()) return r;
    if (kpx_l2_dynamic_aging_timer_set(std::uint32_t(seconds)) != 0) return rule_failed("configure error....");
    return kRuleTaken;
}

int kpx_l2_dynamic_aging_timer_get(std::uint32_t* out) {
    if (!out) return 1;
    *out = swCfg.macAging;
    return 0;
}

int kpx_l2_addr_get(bcm_l2_traverse_cb callback, void* data) { return bcm_l2_traverse(kUnit, callback, data); }

int kpx_unicast_dynamic_del(int, bcm_l2_addr_t* entry, void*) {
    // Traversal callback: ports below 9, static entries and discard entries are kept, and each
    // other entry is deleted from the table.
    if (entry->port < 9) return 1;
    if (entry->flags & BCM_L2_STATIC) return BCM_L2_STATIC;
    if (entry->flags & BCM_L2_DISCARD_DST) return 0;
    return bcm_l2_addr_delete(kUnit, entry->mac, entry->vid);
}

int kpx_unicast_static_del(int, bcm_l2_addr_t* entry, void*) {
    // Removes only static entries on ports 9 and up.
    if (entry->port < 9) return 1;
    if (!(entry->flags & BCM_L2_STATIC)) return 0;
    return bcm_l2_addr_delete(kUnit, entry->mac, entry->vid);
}

int kpx_unicast_static_addr_add(std::uint8_t port, const std::uint8_t* mac, std::uint16_t vid) {
    bcm_l2_addr_t addr;
    bcm_l2_addr_t_init(&addr, mac, vid);
    addr.flags = BCM_L2_STATIC;
    addr.port = port;
    bcm_l2_addr_t found;
    // An entry already static on the same port is not added again; the call returns that port
    // number instead of the add's result.
    if (bcm_l2_addr_get(kUnit, mac, vid, &found) == 0 && found.flags & BCM_L2_STATIC && found.port == port)
        return found.port;
    return bcm_l2_addr_add(kUnit, &addr);
}

int kpx_unicast_static_addr_del_by_port(int, const std::uint8_t* mac, std::uint16_t vid) {
    return bcm_l2_addr_delete(kUnit, mac, vid);
}

int kpx_macAddrTable_init() {
    if (bcm_l2_init(kUnit) != 0) {
        std::puts("init switch macAddrTable error........................\r");
        return 1;
    }
    // Zeroed first, so if the SDK refuses the 300 second default the stored aging stays 0; that
    // result is not checked.
    swCfg.macAging = 0;
    kpx_l2_dynamic_aging_timer_set(300);
    std::puts("init switch macAddrTable .............................OK\r");
    return 0;
}

int kpx_mirror_set(int on) {
    // Only 1 enables; every other value disables.
    std::uint8_t enable = on == 1;
    if (swCfg.mirror.enable == enable) return 0;
    // Disabling first wipes the stored destination and directions and the hardware mirror set-up.
    if (!enable && kpx_mirror_clear() != 0) return 1;
    if (bcm_mirror_mode_set(kUnit, enable ? BCM_MIRROR_L2 : BCM_MIRROR_DISABLE) != 0) return 1;
    swCfg.mirror.enable = enable;
    return 0;
}

int kpx_mirror_clear() {
    if (bcm_mirror_init(kUnit) != 0) return 1;
    swCfg.mirror.destPort = 0;
    for (int port = 9; port <= 24; ++port) swCfg.mirror.direction[port] = 0;
    return 0;
}

int kpx_mirror_dest_port_set(int port) {
    // The destination is 0, meaning none, or one of ports 21-24.
    if (!swCfg.mirror.enable || (port != 0 && (port < 21 || port > 24))) return 1;
    // The destination's own direction is cleared so that apply never treats it as a source.
    swCfg.mirror.direction[port] = 0;
    swCfg.mirror.destPort = std::uint8_t(port);
    kpx_mirror_apply();
    return 0;
}

RuleResult qelSwMirrorDestCheck(long port) {
    if (RuleResult r = kSwMirrorDestRule.check(port, "Bad value..."); !r.taken()) return r;
    return swCfg.mirror.enable ? kRuleTaken : rule_state("Set switch mirror destnation failed!");
}

int kpx_mirror_dest_port_get(std::uint8_t* out) {
    if (!out) return 1;
    *out = swCfg.mirror.destPort;
    return 0;
}

int kpx_mirror_port_set(int port, std::uint32_t direction) {
    if (!swCfg.mirror.enable) {
        std::puts("        switch mirror is not enable!\r");
        return 1;
    }
    if (port == swCfg.mirror.destPort) {
        std::printf("        mirror source port set error! the port ge%d is using for dest port!\r\n",
                    port > 20 ? port - 20 : port - 12);
        return 1;
    }
    // Direction 2 mirrors received traffic, 1 sent traffic and 3 both.
    if (port < 9 || port > 24 || direction > 3) return 1;
    swCfg.mirror.direction[port] = direction;
    kpx_mirror_apply();
    return 0;
}

int kpx_mirror_apply() {
    // The hardware is reset before each rebuild, so only what swCfg holds remains.
    if (bcm_mirror_init(kUnit) != 0) return 1;
    int dest = swCfg.mirror.destPort;
    if (dest == 0) return 0;
    if (bcm_mirror_port_set(kUnit, dest, -1, dest, BCM_MIRROR_PORT_INGRESS) != 0) return 1;
    bcm_mirror_ingress_set(kUnit, dest, 0);
    if (bcm_mirror_port_set(kUnit, dest, -1, dest, BCM_MIRROR_PORT_EGRESS) != 0) return 1;
    bcm_mirror_egress_set(kUnit, dest, 0);
    for (int port = 9; port <= 24; ++port) {
        if (port == dest) continue;
        bcm_mirror_ingress_set(kUnit, port, 0);
        bcm_mirror_egress_set(kUnit, port, 0);
        std::uint32_t dir = swCfg.mirror.direction[port];
        // A direction above 3 stops the rebuild partway, leaving earlier ports set.
        if (dir > 3) return 1;
        if (dir & 2) bcm_mirror_ingress_set(kUnit, port, 1);
        if (dir & 1) bcm_mirror_egress_set(kUnit, port, 1);
    }
    return 0;
}

int kpx_mirror_init() {
    // With enable zeroed here, kpx_mirror_set(0) finds nothing to change and returns 0 without an
    // SDK call.
    std::memset(&swCfg.mirror, 0, sizeof swCfg.mirror);
    if (bcm_mirror_init(kUnit) != 0) {
        std::puts("init switch mirror ...................................Fail\r");
        return 1;
    }
    if (kpx_mirror_set(0) != 0) std::puts("mirror admin set......................................Fail\r");
    std::puts("init switch mirror ...................................OK\r");
    return 0;
}

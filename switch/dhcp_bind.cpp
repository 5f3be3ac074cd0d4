// The DHCP binding table: a fixed pool of bindings on a free list and one
// bucket per VLAN, the static-address list, the adds, removals and
// look-ups. Every operation holds qelDhcpSem for its whole search and change,
// so a scan never follows a binding that is moved to the free list.
#include "switch/dhcp_bind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

#include "platform/host/bytes.h"
#include "switch/dhcp.h"
#include "switch/dhcp_table.h"
#include "system/syslog.h"
#include "system/syslog_limit.h"

DhcpList dhcpList;
// Bindings holding an address: raised when a pending binding gets one and by the static and
// VLAN-interface adds, lowered when an addressed binding is removed; the adds compare it with
// DHCP_BINDING_MAX.
std::uint32_t gDhcpBindingCount = 0;
std::uint8_t gDhcpTableDirty = 0;
std::uint32_t gDhcpTableChanges = 0;
std::list<DhcpStaticNode> gDhcpStaticList;

namespace {

// Bit 0 of the first octet: multicast and broadcast MACs.
bool group_mac(const std::uint8_t* mac) { return mac[0] & 1; }
bool bad_ip(std::uint32_t ip) { return ip == 0 || ip >= 0xE0000000u; }
bool bad_vid(std::uint32_t vid) { return vid < 1 || vid > DHCP_VLANS; }

// Every table change marks the table dirty, bumps the change count and wakes the DHCP timer.
void set_dirty() {
    gDhcpTableDirty = 1;
    ++gDhcpTableChanges;
    qelDhcpTimerWake();
}

SyslogLimit g_full;

// A client that cannot be learnt: counted, logged at most once a second.
int table_full(const DhcpBindingEntry* e) {
    // The result is DHCP_ADD_TABLE_FULL whether or not a line is written; dhcp_binding_full_count
    // reads the limiter's count.
    if (g_full.hit() && e)
        qelSyslog(4, "(%s) DHCP binding table is full, %02X:%02X:%02X:%02X:%02X:%02X not learnt\r\n",
                  "kpx_dhcp_dynamic_entry_add", e->mac[0], e->mac[1], e->mac[2], e->mac[3], e->mac[4], e->mac[5]);
    return DHCP_ADD_TABLE_FULL;
}

}  // namespace

DhcpBinding* dhcp_binding_take(const DhcpBindingEntry& e) {
    // Example: with the free list empty, or with an addressless entry arriving while
    // DHCP_PENDING_MAX others wait, the oldest pending binding is evicted, in the second case even
    // when free records remain.
    const bool pending_full = e.ip == 0 && dhcpList.pendingCount >= DHCP_PENDING_MAX;
    if ((!dhcpList.free.head || pending_full) && dhcpList.pending.head)
        dhcp_binding_remove(dhcpList.pending.head->owner);
    // Null only when no record is free and none is pending, since a pending one would have been
    // evicted above.
    DhcpBinding* b = pool_list_pop(dhcpList.free);
    if (!b) return nullptr;
    *b = DhcpBinding{};
    // pend is the binding's node on the pending list; owner leads from that node back to the
    // binding.
    b->pend.owner = b;
    std::memcpy(b->mac, e.mac, 6);
    b->ip = e.ip;
    b->vid = e.vid;
    b->port = e.port;
    b->lease = e.lease;
    b->type = e.type;
    b->valid = e.valid;
    pool_list_append(dhcp_bucket(e.vid), b);
    if (b->type == DHCP_BIND_DYNAMIC) qelDhcpTimerWake();
    // Addressless bindings queue on the pending list in arrival order, oldest at its head; the
    // address count is left to the callers.
    if (b->ip == 0) {
        pool_list_append(dhcpList.pending, &b->pend);
        ++dhcpList.pendingCount;
    }
    return b;
}

void dhcp_binding_set_ip(DhcpBinding* b, std::uint32_t ip) {
    // Only the step from no address to one moves the binding off the pending list and into the
    // address count.
    if (b->ip == 0 && ip != 0) {
        pool_list_unlink(dhcpList.pending, &b->pend);
        --dhcpList.pendingCount;
        ++gDhcpBindingCount;
    }
    b->ip = ip;
}

namespace {

DhcpBinding* find_ip(std::uint16_t vid, std::uint32_t ip) {
    for (DhcpBinding* b = dhcp_bucket(vid).head; b; b = b->next)
        if (b->ip == ip) return b;
    return nullptr;
}

DhcpBinding* find_mac(std::uint16_t vid, const std::uint8_t* mac, int type = -1) {
    for (DhcpBinding* b = dhcp_bucket(vid).head; b; b = b->next)
        if (std::memcmp(b->mac, mac, 6) == 0 && (type < 0 || b->type == type)) return b;
    return nullptr;
}

DhcpStaticNode* find_node(const std::uint8_t* mac, std::uint16_t vid) {
    for (DhcpStaticNode& n : gDhcpStaticList)
        if (n.vid == vid && std::memcmp(n.mac, mac, 6) == 0) return &n;
    return nullptr;
}

// New nodes go to the front with the address in slot 0.
void push_node(const std::uint8_t* mac, std::uint16_t vid, std::uint32_t ip) {
    DhcpStaticNode n{};
    std::memcpy(n.mac, mac, 6);
    n.vid = vid;
    n.ip[0] = ip;
    n.count = 1;
    gDhcpStaticList.push_front(n);
}

// Clears the address from the nodes that pass `in`; emptied nodes go.
template <class Pred>
void node_clear_ip(std::uint32_t ip, Pred in) {
    for (auto it = gDhcpStaticList.begin(); it != gDhcpStaticList.end();) {
        // Only the first slot equal to the address is cleared.
        if (in(*it)) {
            for (std::uint32_t& slot : it->ip)
                if (slot == ip) {
                    slot = 0;
                    --it->count;
                    break;
                }
        }
        // Nodes that pass and hold no address are erased, whether or not this call emptied them.
        it = in(*it) && it->count == 0 ? gDhcpStaticList.erase(it) : std::next(it);
    }
}

// Removes every binding of the buckets [first, last] that `pred` picks.
template <class Pred>
void remove_if(int first, int last, Pred pred) {
    for (int k = first; k <= last; ++k) {
        for (DhcpBinding* b = dhcpList.bucket[k].head; b;) {
            // next is read first because removal moves b onto the free list.
            DhcpBinding* next = b->next;
            if (pred(*b)) dhcp_binding_remove(b);
            b = next;
        }
    }
}

void remove_all_if(auto pred) { remove_if(0, DHCP_VLANS - 1, pred); }
void remove_vlan_if(std::uint16_t vid, auto pred) {
    int k = qelDhcpVlanHash(vid);
    remove_if(k, k, pred);
}

void flush_mac_vid(const std::uint8_t* mac, std::uint16_t vid) {
    remove_vlan_if(vid, [&](const DhcpBinding& b) { return std::memcmp(b.mac, mac, 6) == 0; });
    // Only the first static node of this MAC and VID is erased.
    for (auto it = gDhcpStaticList.begin(); it != gDhcpStaticList.end(); ++it)
        if (it->vid == vid && std::memcmp(it->mac, mac, 6) == 0) {
            gDhcpStaticList.erase(it);
            break;
        }
}

void flush_ip_vid(std::uint32_t ip, std::uint16_t vid) {
    remove_vlan_if(vid, [&](const DhcpBinding& b) { return b.ip == ip; });
    node_clear_ip(ip, [&](const DhcpStaticNode& n) { return n.vid == vid; });
}

// False until Dhcp_EntryList_HashTable_Init has allocated both; the operations below refuse work
// while it is false.
bool ready() { return dhcpList.pool && dhcpList.bucket; }

}  // namespace

// Takes no lock itself, unlike the public operations below.
bool dhcp_binding_known(std::uint16_t vid, const std::uint8_t* mac, std::uint32_t ip) {
    return find_mac(vid, mac) || find_ip(vid, ip);
}

namespace {

// The selector is left 0.
DhcpBindingEntry entry_of(const DhcpBinding& b) {
    DhcpBindingEntry e{};
    std::memcpy(e.mac, b.mac, 6);
    e.ip = b.ip;
    e.vid = b.vid;
    e.port = b.port;
    e.lease = b.lease;
    e.type = b.type;
    e.valid = b.valid;
    return e;
}

}  // namespace

DhcpListHead& dhcp_bucket(std::uint16_t vid) { return dhcpList.bucket[qelDhcpVlanHash(vid)]; }

// An addressed binding lowers the count and marks the table changed; an addressless one leaves the
// pending list instead.
void dhcp_binding_remove(DhcpBinding* b) {
    pool_list_unlink(dhcp_bucket(b->vid), b);
    pool_list_append(dhcpList.free, b);
    if (b->ip != 0) {
        --gDhcpBindingCount;
        set_dirty();
    } else {
        pool_list_unlink(dhcpList.pending, &b->pend);
        --dhcpList.pendingCount;
    }
}

void dhcp_entry_encode(const DhcpBindingEntry& e, std::uint8_t* out) {
    // DHCP_ENTRY_WIRE bytes, big-endian: MAC at 4, address at 12, VID at 16, port at 20, lease at
    // 24, type at 32, valid at 33, selector at 36; every other byte 0.
    std::memset(out, 0, DHCP_ENTRY_WIRE);
    std::memcpy(out + 4, e.mac, 6);
    put_be32(out + 12, e.ip);
    put_be16(out + 16, e.vid);
    put_be32(out + 20, e.port);
    put_be32(out + 24, e.lease);
    out[32] = e.type;
    out[33] = e.valid;
    put_be32(out + 36, e.selector);
}

void dhcp_entry_decode(const std::uint8_t* in, DhcpBindingEntry& e) {
    // Reads the layout of dhcp_entry_encode; bytes between the fields are ignored.
    e = DhcpBindingEntry{};
    std::memcpy(e.mac, in + 4, 6);
    e.ip = get_be32(in + 12);
    e.vid = get_be16(in + 16);
    e.port = get_be32(in + 20);
    e.lease = get_be32(in + 24);
    e.type = in[32];
    e.valid = in[33];
    e.selector = get_be32(in + 36);
}

void Dhcp_EntryList_HashTable_Init() {
    std::lock_guard g(qelDhcpSem);
    gDhcpStaticList.clear();
    gDhcpBindingCount = 0;
    // Pool and buckets are allocated once and kept across later calls; a failed allocation leaves
    // the table not ready, so the operations refuse work.
    if (!dhcpList.pool) {
        dhcpList.pool = new (std::nothrow) DhcpBinding[DHCP_BINDING_MAX]();
        if (!dhcpList.pool) {
            std::printf("%s %d get memory error!\n", "Dhcp_EntryList_HashTable_Init", 187);
            return;
        }
    }
    if (!dhcpList.bucket) {
        dhcpList.bucket = new (std::nothrow) DhcpListHead[DHCP_VLANS]();
        if (!dhcpList.bucket) {
            std::printf("%s %d get memory error!\n", "Dhcp_EntryList_HashTable_Init", 205);
            return;
        }
    }
    dhcpList.free = {};
    dhcpList.pending = {};
    dhcpList.pendingCount = 0;
    for (int k = 0; k < DHCP_VLANS; ++k) dhcpList.bucket[k] = {};
    // Every record starts on the free list, in pool order.
    for (int i = 0; i < DHCP_BINDING_MAX; ++i) {
        dhcpList.pool[i] = DhcpBinding{};
        pool_list_append(dhcpList.free, &dhcpList.pool[i]);
    }
}

int kpx_dhcp_static_entry_add(const DhcpBindingEntry* e) {
    std::lock_guard g(qelDhcpSem);
    // The full check comes before the argument checks, so a full table answers DHCP_ADD_FULL even
    // for a null entry.
    if (gDhcpBindingCount >= DHCP_BINDING_MAX) return DHCP_ADD_FULL;
    if (!e || !ready()) return 1;
    if (group_mac(e->mac)) {
        qelSyslog(5, "(%s:%d) Invalid mac address!\r\n", "kpx_dhcp_static_entry_add", __LINE__);
        return 1;
    }
    if (bad_ip(e->ip)) {
        qelSyslog(5, "(%s:%d) Invalid ip address!\r\n", "kpx_dhcp_static_entry_add", __LINE__);
        return 1;
    }
    if (bad_vid(e->vid)) return 1;

    // Address already bound in the VLAN: to another MAC it is refused; to this MAC the port
    // follows, and a dynamic binding takes the entry's type and gets a static node.
    if (DhcpBinding* b = find_ip(e->vid, e->ip)) {
        if (std::memcmp(b->mac, e->mac, 6) != 0) return DHCP_ADD_IP_USED;
        b->port = e->port;
        if (b->type == DHCP_BIND_DYNAMIC) {
            b->lease = e->lease;
            b->type = e->type;
            b->valid = e->valid;
            push_node(e->mac, e->vid, e->ip);
        }
        set_dirty();
        return 0;
    }
    bool new_node = true;
    std::uint32_t* free_slot = nullptr;
    DhcpStaticNode* node = nullptr;
    // MAC bound with another address: a dynamic binding takes the new address and type and the add
    // ends there.
    if (DhcpBinding* b = find_mac(e->vid, e->mac)) {
        if (b->type == DHCP_BIND_DYNAMIC) {
            dhcp_binding_set_ip(b, e->ip);
            b->type = e->type;
            b->valid = e->valid;
            b->port = e->port;
            b->lease = e->lease;
            set_dirty();
            push_node(e->mac, e->vid, e->ip);
            return 0;
        }
        // The MAC holds other static addresses here: a free slot adds one,
        // an address of the same /24 network is replaced by the new one.
        node = find_node(e->mac, e->vid);
        if (!node) return 1;
        // The node is full once it holds DHCP_STATIC_IPS addresses.
        if (node->count > DHCP_STATIC_IPS - 1) return DHCP_ADD_FULL;
        for (std::uint32_t& slot : node->ip) {
            if (slot == 0) {
                free_slot = &slot;
                break;
            }
            if ((slot ^ e->ip) >> 8 == 0) {
                // The binding holding the old address takes the new one, or, when no binding of
                // this MAC holds it, the binding found by MAC does; no record is added.
                DhcpBinding* old = find_ip(e->vid, slot);
                if (!old || std::memcmp(old->mac, e->mac, 6) != 0) old = b;
                slot = e->ip;
                old->ip = e->ip;
                set_dirty();
                return 0;
            }
        }
        new_node = false;
    }
    // The pool is used up only when every record holds an address.
    if (!dhcp_binding_take(*e)) return DHCP_ADD_FULL;
    // A further address of a static MAC fills the node's free slot; a MAC new to the VLAN gets a
    // new node below.
    if (free_slot) {
        *free_slot = e->ip;
        ++node->count;
    }
    ++gDhcpBindingCount;
    set_dirty();
    if (new_node) push_node(e->mac, e->vid, e->ip);
    return 0;
}

int kpx_dhcp_dynamic_entry_add(const DhcpBindingEntry* e) {
    std::lock_guard g(qelDhcpSem);
    if (gDhcpBindingCount >= DHCP_BINDING_MAX) return table_full(e);
    // Address 0 is allowed: such a binding waits on the pending list until an acknowledgement
    // gives it one.
    if (!e || !ready() || group_mac(e->mac) || e->ip >= 0xE0000000u || bad_vid(e->vid)) return 1;
    // A known MAC keeps its binding: a static one is untouched, a dynamic one only follows the new
    // port.
    if (DhcpBinding* b = find_mac(e->vid, e->mac)) {
        if (b->type == DHCP_BIND_STATIC) return 0;
        b->port = e->port;
        set_dirty();
        return 0;
    }
    return dhcp_binding_take(*e) ? 0 : table_full(e);
}

int kpx_dhcp_vlan_if_entry_add(const std::uint8_t* mac, std::uint32_t ip, std::uint16_t vid) {
    std::lock_guard g(qelDhcpSem);
    if (gDhcpBindingCount >= DHCP_BINDING_MAX) return DHCP_ADD_TABLE_FULL;
    if (!mac || !ready()) return 1;
    if (group_mac(mac)) {
        std::printf("Invalid mac address!\r\n");
        return 1;
    }
    if (bad_ip(ip)) {
        std::printf("Invalid ip address!\r\n");
        return 1;
    }
    if (bad_vid(vid)) return 1;
    // Every binding of this MAC or this address in the VLAN's bucket, and their static-list
    // entries, go first; the new static binding gets port and lease 0 and no static node.
    flush_mac_vid(mac, vid);
    flush_ip_vid(ip, vid);
    DhcpBindingEntry e{};
    std::memcpy(e.mac, mac, 6);
    e.ip = ip;
    e.vid = vid;
    e.type = DHCP_BIND_STATIC;
    e.valid = 1;
    // Returns 1, not a full code, when no record is left.
    if (!dhcp_binding_take(e)) return 1;
    ++gDhcpBindingCount;
    set_dirty();
    return 0;
}

// ---- Removals ----

namespace {

// The argument checks of the removals, with their console lines.
bool ip_refused(std::uint32_t ip) {
    if (!bad_ip(ip)) return false;
    std::printf("Invalid ip address!\r\n");
    return true;
}

bool mac_refused(const std::uint8_t* mac) {
    // A null MAC is refused without a line.
    if (!mac) return true;
    if (!group_mac(mac)) return false;
    std::printf("Invalid mac address!\r\n");
    return true;
}

}  // namespace

int kpx_dhcp_entry_flush_all() {
    std::lock_guard g(qelDhcpSem);
    if (!ready()) return 1;
    // Each removal of an addressed binding lowers the count and marks the table changed.
    remove_all_if([](const DhcpBinding&) { return true; });
    gDhcpStaticList.clear();
    return 0;
}

int kpx_dhcp_entry_flush_by_type(std::uint8_t type) {
    std::lock_guard g(qelDhcpSem);
    // Types above DHCP_BIND_DYNAMIC are refused; the static list is emptied only with the static
    // bindings.
    if (!ready() || type > DHCP_BIND_DYNAMIC) return 1;
    remove_all_if([&](const DhcpBinding& b) { return b.type == type; });
    if (type == DHCP_BIND_STATIC) gDhcpStaticList.clear();
    return 0;
}

int kpx_dhcp_entry_flush_by_ip(std::uint32_t ip) {
    std::lock_guard g(qelDhcpSem);
    if (!ready() || ip_refused(ip)) return 1;
    // Searches every bucket and clears the address from the static nodes of every VLAN.
    remove_all_if([&](const DhcpBinding& b) { return b.ip == ip; });
    node_clear_ip(ip, [](const DhcpStaticNode&) { return true; });
    return 0;
}

int kpx_dhcp_entry_flush_by_vid(std::uint16_t vid) {
    std::lock_guard g(qelDhcpSem);
    if (!ready() || bad_vid(vid)) return 1;
    remove_vlan_if(vid, [](const DhcpBinding&) { return true; });
    gDhcpStaticList.remove_if([&](const DhcpStaticNode& n) { return n.vid == vid; });
    return 0;
}

int kpx_dhcp_entry_flush_by_type_vid(std::uint8_t type, std::uint16_t vid) {
    std::lock_guard g(qelDhcpSem);
    if (!ready() || type > DHCP_BIND_DYNAMIC || bad_vid(vid)) return 1;
    remove_vlan_if(vid, [&](const DhcpBinding& b) { return b.type == type; });
    if (type == DHCP_BIND_STATIC) gDhcpStaticList.remove_if([&](const DhcpStaticNode& n) { return n.vid == vid; });
    return 0;
}

int kpx_dhcp_entry_flush_by_mac_vid(const std::uint8_t* mac, std::uint16_t vid) {
    std::lock_guard g(qelDhcpSem);
    if (!ready() || mac_refused(mac) || bad_vid(vid)) return 1;
    flush_mac_vid(mac, vid);
    return 0;
}

int kpx_dhcp_entry_flush_by_ip_vid(std::uint32_t ip, std::uint16_t vid) {
    std::lock_guard g(qelDhcpSem);
    if (!ready() || ip_refused(ip) || bad_vid(vid)) return 1;
    flush_ip_vid(ip, vid);
    return 0;
}

int kpx_dhcp_entry_flush_by_port_vid(std::uint8_t port, std::uint16_t vid) {
    std::lock_guard g(qelDhcpSem);
    if (!ready() || bad_vid(vid)) return 1;
    // Only dynamic bindings on the port go; static ones stay.
    remove_vlan_if(vid, [&](const DhcpBinding& b) { return b.type == DHCP_BIND_DYNAMIC && b.port == port; });
    return 0;
}

// ---- Look-ups and the DHCP thread's changes ----

int qelDhcpBindingPortCheck(const std::uint8_t* mac, std::uint16_t vid, std::uint32_t port) {
    // Arguments are checked before the lock. Codes: 1 bad arguments, -1 not ready or no dynamic
    // binding of this MAC, -2 bound on another port, 0 bound on this one; static bindings are not
    // looked at.
    if (!mac || bad_vid(vid)) return 1;
    std::lock_guard g(qelDhcpSem);
    if (!ready()) return -1;
    const DhcpBinding* b = find_mac(vid, mac, DHCP_BIND_DYNAMIC);
    if (!b) return -1;
    return b->port == port ? 0 : -2;
}

bool qelDhcpBindingFindByIp(std::uint32_t ip, std::uint16_t vid, DhcpBindingEntry* out) {
    std::lock_guard g(qelDhcpSem);
    if (!ready()) return false;
    int first = 0, last = DHCP_VLANS - 1;
    // A valid VID limits the search to its bucket; any other, such as 0, searches every bucket.
    // Only bindings with valid 1 are returned.
    if (!bad_vid(vid)) first = last = qelDhcpVlanHash(vid);
    for (int k = first; k <= last; ++k)
        for (const DhcpBinding* b = dhcpList.bucket[k].head; b; b = b->next)
            if (b->ip == ip && b->valid == 1) {
                if (out) *out = entry_of(*b);
                return true;
            }
    return false;
}

std::uint64_t dhcp_binding_full_count() { return g_full.count(); }

std::uint32_t dhcp_binding_count() {
    // Read under the lock so the count is not taken mid-change.
    std::lock_guard g(qelDhcpSem);
    return gDhcpBindingCount;
}

DhcpAckResult dhcp_binding_ack(const std::uint8_t* mac, std::uint16_t vid, std::uint32_t ip, std::uint32_t lease) {
    // Checked before the lock: bad arguments drop the acknowledgement.
    if (group_mac(mac) || bad_ip(ip) || bad_vid(vid)) return DhcpAckResult::Drop;
    std::lock_guard g(qelDhcpSem);
    if (!ready()) return DhcpAckResult::Unchanged;
    if (DhcpBinding* b = find_ip(vid, ip)) {
        // An acknowledgement for a static address is dropped.
        if (b->type == DHCP_BIND_STATIC) return DhcpAckResult::Drop;
        if (std::memcmp(b->mac, mac, 6) == 0) {
            b->lease = lease;
            b->valid = 1;
            set_dirty();
            return DhcpAckResult::Updated;
        }
        // Another MAC holds the address: all its bindings and its static node in this VLAN go, so
        // the address can move; the MAC is copied first because the flush removes b itself.
        std::uint8_t other[6];
        std::memcpy(other, b->mac, 6);
        flush_mac_vid(other, vid);
    }
    DhcpBinding* own = find_mac(vid, mac);
    // A client with no binding in the VLAN is left alone; the acknowledgement makes no record.
    if (!own) return DhcpAckResult::Unchanged;
    if (own->type == DHCP_BIND_STATIC) return DhcpAckResult::Drop;
    // A pending binding leaves the pending list here and joins the address count.
    dhcp_binding_set_ip(own, ip);
    own->lease = lease;
    own->valid = 1;
    set_dirty();
    return DhcpAckResult::Updated;
}

void dhcp_binding_forget(const std::uint8_t* mac, std::uint16_t vid, int port) {
    if (bad_vid(vid)) return;
    std::lock_guard g(qelDhcpSem);
    if (!ready()) return;
    // Dynamic bindings of this MAC only: those on the given port, or, with a negative port, those
    // still without an address.
    remove_vlan_if(vid, [&](const DhcpBinding& b) {
        return b.type == DHCP_BIND_DYNAMIC && std::memcmp(b.mac, mac, 6) == 0 &&
               (port >= 0 ? b.port == std::uint32_t(port) : b.ip == 0);
    });
}

int dhcp_binding_select(const DhcpBindingEntry& r, DhcpBindingEntry* out, int capacity) {
    int first = 0, last = DHCP_VLANS - 1;
    // Selector 0-3 scans every bucket, 4-7 only the bucket of r.vid (nothing for a bad VID), above
    // 7 nothing; its low two bits pick 1 dynamic, 2 static, 3 address r.ip, 0 all. Example: 6
    // returns the static bindings in r.vid's bucket.
    if (r.selector >= 4 && r.selector <= 7) {
        if (bad_vid(r.vid)) return 0;
        first = last = qelDhcpVlanHash(r.vid);
    } else if (r.selector > 7) {
        return 0;
    }
    auto picks = [&](const DhcpBinding& b) {
        switch (r.selector) {
        case 1: case 5: return b.type == DHCP_BIND_DYNAMIC;
        case 2: case 6: return b.type == DHCP_BIND_STATIC;
        case 3: case 7: return b.ip == r.ip;
        default: return true;
        }
    };
    std::lock_guard g(qelDhcpSem);
    if (!ready()) return 0;
    int n = 0;
    for (int k = first; k <= last; ++k)
        for (const DhcpBinding* b = dhcpList.bucket[k].head; b && n < capacity; b = b->next)
            if (b->ip != 0 && picks(*b)) out[n++] = entry_of(*b);
    return n;
}

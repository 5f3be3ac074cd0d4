// Inside the DHCP binding table: the records, their lists and the counters,
// shared by the table's operations, its file and its aging. Everything here
// is read and changed under qelDhcpSem.
#pragma once

#include <cstdint>
#include <list>

#include "switch/pool_list.h"

constexpr int DHCP_VLANS = 4094;

struct DhcpBinding;
// A binding's place on the list of bindings without an address, oldest first.
struct DhcpPendLink {
    DhcpPendLink* next;
    DhcpPendLink* prev;
    DhcpBinding* owner;
};

struct DhcpBinding {
    DhcpBinding* next;
    DhcpBinding* prev;
    std::uint8_t mac[6];
    std::uint32_t ip;
    std::uint16_t vid;
    std::uint32_t port;
    std::uint32_t lease;
    std::uint32_t age;          // seconds counted while the lease is 0
    std::uint8_t type;
    std::uint8_t valid;
    DhcpPendLink pend;          // on dhcpList.pending while the address is 0
};

using DhcpListHead = PoolList<DhcpBinding>;

struct DhcpList {
    DhcpListHead free;
    DhcpBinding* pool;          // DHCP_BINDING_MAX records
    DhcpListHead* bucket;       // one per VLAN
    PoolList<DhcpPendLink> pending;
    std::uint32_t pendingCount;
};

// Up to five static addresses of one MAC in one VLAN.
struct DhcpStaticNode {
    std::uint8_t mac[6];
    std::uint16_t vid;
    std::uint32_t ip[5];        // 0 free
    std::uint32_t count;
};

extern DhcpList dhcpList;
extern std::uint32_t gDhcpBindingCount;     // bindings with an address
extern std::uint8_t gDhcpTableDirty;        // changed since the file was written
extern std::uint32_t gDhcpTableChanges;     // counts every change that set it
extern std::list<DhcpStaticNode> gDhcpStaticList;   // newest first

inline int qelDhcpVlanHash(std::uint16_t vid) { return (vid - 1) % DHCP_VLANS; }
DhcpListHead& dhcp_bucket(std::uint16_t vid);
struct DhcpBindingEntry;
// Takes a record off the free list, fills it from the entry and appends it
// to its VLAN's bucket; null when the pool is used up. The oldest binding
// without an address is reused when the free list is empty, or when the
// entry has no address either and such bindings hold their whole share.
// The count is the caller's.
DhcpBinding* dhcp_binding_take(const DhcpBindingEntry& e);
// Unlinks a binding onto the free list and uncounts its address.
void dhcp_binding_remove(DhcpBinding* b);
// Whether the VLAN already holds a binding of the MAC or of the address.
bool dhcp_binding_known(std::uint16_t vid, const std::uint8_t* mac, std::uint32_t ip);
// Gives a binding its address, counting it when it had none.
void dhcp_binding_set_ip(DhcpBinding* b, std::uint32_t ip);

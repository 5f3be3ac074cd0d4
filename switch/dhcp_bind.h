// The DHCP binding table: which client MAC holds which IPv4 address in
// which VLAN behind which switch port. Addresses are host-order words
// (first octet most significant); changes are made under qelDhcpSem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/rule.h"

// The DHCP snooping settings as the `dhcp-snooping` commands take them.
inline constexpr SettingRule kDhcpDeleteTimeRule{"dhcp-snooping bind-table delete-time", 1, 86400};
inline constexpr SettingRule kDhcpWriteDelayRule{"dhcp-snooping bind-table write-delay", 240,
                                                 86400};
inline constexpr SettingRule kDhcpBindVlanRule{"dhcp-snooping binding vlan", 1, 4094};

constexpr int DHCP_BINDING_MAX = 4096;
// Bindings still without an address (a client's discover or request seen,
// no acknowledgement yet) hold at most this share of the pool: a flood of
// made-up clients reuses the oldest of them instead of filling the table.
constexpr std::uint32_t DHCP_PENDING_MAX = 1024;
constexpr int DHCP_STATIC_IPS = 5;
enum DhcpBindingType : std::uint8_t { DHCP_BIND_STATIC = 0, DHCP_BIND_DYNAMIC = 1 };

// Results of the adds.
constexpr int DHCP_ADD_IP_USED = -3;
constexpr int DHCP_ADD_FULL = -5;
constexpr int DHCP_ADD_TABLE_FULL = 251;

// A binding as callers pass it and the export writes it.
struct DhcpBindingEntry {
    std::uint8_t mac[6];
    std::uint32_t ip;
    std::uint16_t vid;
    std::uint32_t port;         // switch port; 0 the CPU (the system's own)
    std::uint32_t lease;        // seconds left, 0 none
    std::uint8_t type;          // DhcpBindingType
    std::uint8_t valid;
    std::uint32_t selector;     // export requests only
};
// Its 40-byte form in the export segment (big-endian).
constexpr std::size_t DHCP_ENTRY_WIRE = 40;
void dhcp_entry_encode(const DhcpBindingEntry& e, std::uint8_t* out);
void dhcp_entry_decode(const std::uint8_t* in, DhcpBindingEntry& e);

// The pool and the per-VLAN buckets; the static list and the count emptied.
// Once, from kpx_dhcpsnooping_init.
void Dhcp_EntryList_HashTable_Init();

// A binding without an address (a client not yet acknowledged) gives its
// record up to an add that needs one; -5 when every record holds an address.
int kpx_dhcp_static_entry_add(const DhcpBindingEntry* entry);
int kpx_dhcp_dynamic_entry_add(const DhcpBindingEntry* entry);
// The system's own binding: its MAC, the in-band address, the management VLAN.
int kpx_dhcp_vlan_if_entry_add(const std::uint8_t* mac, std::uint32_t ip, std::uint16_t vid);

// Removals: 0, or 1 for a refused argument.
int kpx_dhcp_entry_flush_all();
int kpx_dhcp_entry_flush_by_type(std::uint8_t type);
int kpx_dhcp_entry_flush_by_ip(std::uint32_t ip);
int kpx_dhcp_entry_flush_by_vid(std::uint16_t vid);
int kpx_dhcp_entry_flush_by_type_vid(std::uint8_t type, std::uint16_t vid);
int kpx_dhcp_entry_flush_by_mac_vid(const std::uint8_t* mac, std::uint16_t vid);
int kpx_dhcp_entry_flush_by_ip_vid(std::uint32_t ip, std::uint16_t vid);
int kpx_dhcp_entry_flush_by_port_vid(std::uint8_t port, std::uint16_t vid);

// The first dynamic binding of the MAC in the VLAN: -1 none, 0 on `port`,
// -2 on another port; 1 for a null MAC or a VID outside 1-4094.
int qelDhcpBindingPortCheck(const std::uint8_t* mac, std::uint16_t vid, std::uint32_t port);
// The first valid binding of the address in the VLAN (every VLAN for a VID
// outside 1-4094), copied to out; false when there is none.
bool qelDhcpBindingFindByIp(std::uint32_t ip, std::uint16_t vid, DhcpBindingEntry* out);
// The number of bindings with an address.
std::uint32_t dhcp_binding_count();
// How many clients were not learnt because the table was full.
std::uint64_t dhcp_binding_full_count();

// What the DHCP thread does to a client's bindings.
enum class DhcpAckResult { Unchanged, Updated, Drop };
// The acknowledgement of `ip` for the client `mac` with a lease.
DhcpAckResult dhcp_binding_ack(const std::uint8_t* mac, std::uint16_t vid, std::uint32_t ip, std::uint32_t lease);
// Removes the client's dynamic bindings in the VLAN: those on `port` (a
// release or decline), or those still without an address (port < 0, a NAK).
void dhcp_binding_forget(const std::uint8_t* mac, std::uint16_t vid, int port);

// Exports the bindings a request's selector picks into the show commands'
// shared segment; how many were written (0 on any failure).
int kpx_dhcp_table_get(const DhcpBindingEntry* request);
// Every binding the selector picks, in table order, into out (capacity
// entries); how many.
int dhcp_binding_select(const DhcpBindingEntry& request, DhcpBindingEntry* out, int capacity);

// /mnt/dhcp_snooping.db: rewritten (0, or 1 when it could not be written),
// uploaded to a TFTP server (always 0), read back at start-up.
int kpx_dhcp_table_write_to_flash();
int kpx_dhcp_table_save_to_tftp(std::uint32_t server);
void qelDhcpTableDataRestore();

// One second of the timer thread: the delayed file write and the aging.
// The seconds until a pass has work again: 1 while a dynamic binding ages,
// the rest of the write delay while only a change waits for the file, 0
// when nothing is due.
std::uint32_t qelDhcpTimerPass();
// Counts seconds the thread slept without a pass towards the write delay.
void qelDhcpTimerSkip(std::uint32_t seconds);
// The timer thread: a pass a second while a binding ages; else it sleeps
// until the write is due or qelDhcpTimerWake (a binding learnt, a change).
void* qelDhcpTimerThread(void*);
void qelDhcpTimerWake();
// The timer as at start: no seconds counted towards a write, no wake-up.
void dhcp_timer_reset();

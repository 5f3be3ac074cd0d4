// The IGMP group table: which of switch ports 17-24 listen to a group in a
// VLAN, mirrored on the switch's L2 multicast entries; the router ports of a
// VLAN (the entry of 224.0.0.2); the timer thread that ages member ports.
// A table port bitmap's bit i stands for switch port 17 + i.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/switchsdk/bcm.h"
#include "switch/pool_list.h"

constexpr int IGMP_GROUP_MAX = 250;
constexpr int IGMP_HASH_BUCKETS = 64;
constexpr int IGMP_PORT_FIRST = 17;
constexpr int IGMP_PORTS = 8;
constexpr std::uint32_t IGMP_SDK_PORT_MASK = 0x1FE0000;   // ports 17-24
constexpr std::uint32_t IGMP_ALL_HOSTS = 0xE0000001;       // 224.0.0.1
constexpr std::uint32_t IGMP_ALL_ROUTERS = 0xE0000002;     // 224.0.0.2

// Results of igmpEntryAdd.
enum : int { IGMP_ADD_FAIL = 1, IGMP_ADD_NEW = 2, IGMP_ADD_PORT = 3, IGMP_ADD_REFRESH = 4 };
// Kinds of igmpEntryAdd: dynamic join, mark static, clear the static mark.
enum : int { IGMP_KIND_DYNAMIC = 1, IGMP_KIND_STATIC = 2, IGMP_KIND_UNSTATIC = 3 };
// Results of qelIgmpLeave.
enum : int { IGMP_LEAVE_REMOVED = 3, IGMP_LEAVE_PORTS_LEFT = 4, IGMP_SDK_FAILED = -11 };

struct IgmpGroupEntry {
    IgmpGroupEntry* next;
    IgmpGroupEntry* prev;
    std::uint32_t group;
    std::uint16_t vlan;
    std::uint16_t members;      // router ports of the VLAN are members too
    std::uint16_t routers;
    std::uint16_t statics;      // neither age nor go at a flush
    std::uint32_t age[IGMP_PORTS];   // ms since the port's last report
};

using IgmpGroupList = PoolList<IgmpGroupEntry>;

struct IgmpGroupTable {
    IgmpGroupEntry pool[IGMP_GROUP_MAX];
    IgmpGroupList freeList;
    std::uint16_t used;
    IgmpGroupList bucket[IGMP_HASH_BUCKETS];
};
extern IgmpGroupTable igmpGroupTable;

// Every record on the free list, every bucket empty.
void igmp_table_init();
int igmpGroupHash(std::uint32_t group);
// The switch entry's MAC of a group: 01:00:5E and the low 23 bits.
void igmp_group_mac(std::uint32_t group, std::uint8_t mac[6]);

// Switch-side operations (no lock).
int qelIgmpJoin(std::uint32_t group, std::uint16_t vlan, int port, bcm_pbmp_t* allRouters);
int qelIgmpLeave(std::uint32_t group, std::uint16_t vlan, int port);
int qelIgmpRemove(std::uint32_t group, std::uint16_t vlan);
std::uint32_t igmpRouterPortsGet(std::uint16_t vlan);
int qelIgmpRouterGet(std::uint16_t vlan, std::uint32_t* ports);

// Table operations (locked unless told).
int igmpEntryAdd(std::uint32_t group, std::uint16_t vlan, int port, int kind);
// Joins refused because the table was full, since start; of them, those
// whose VLAN drops unknown multicast (their streams go nowhere).
std::uint64_t igmp_group_full_count();
std::uint64_t igmp_group_full_dropped_count();
int igmpEntryDel(std::uint32_t group, std::uint16_t vlan, int port);
// Empties the dynamic entries; the caller holds qelIgmpMutex.
int igmpEntryFlush();
// Operation 1 adds a router port to the VLAN, 2 removes it. 0, or 1 when the
// switch refused the router port.
int qelIgmpRouterPort(int op, std::uint16_t vlan, int port);
// 1 with the VLAN of the first entry of the group, else 0 with *vlan 0.
int qelIgmpProxyEntryExist(std::uint32_t group, std::uint16_t* vlan);
// The leaving ports (SDK bitmap) of the entry expire after the query max
// response time; 1 when the entry does not exist.
int igmpEntryLeaveAge(std::uint32_t group, std::uint16_t vlan, std::uint32_t portMask);
// The entry (group, VLAN), or null; the caller holds qelIgmpMutex.
IgmpGroupEntry* igmp_entry_find(std::uint32_t group, std::uint16_t vlan);
// The membership interval in ms from the settings.
std::uint32_t igmp_gmi_ms();

// The timer thread and one second of its work (aging, IPTV steps, the
// general query's due time, the daily preview reset); true when a general
// query cycle is due.
void* qelIgmpTimerThread(void*);
bool igmp_timer_pass();
// Seconds from the last pass to the next that has work: 1 while a group
// or an IPTV timer runs, the general query's in proxy and CTC mode, else 0.
std::uint32_t igmp_timer_next();
// Seconds the thread waited without passes count for the general query.
void igmp_timer_skip(std::uint32_t seconds);
// Ends the thread's idle wait: a group, an IPTV timer or a setting changed.
void igmp_timer_wake();
// Whether a pass at `now` (the unit's clock) after one at `last` (0: none)
// makes the daily preview reset due at local time `at` (seconds of the
// day): the pass is the first at or after that time, and not long after it.
bool igmp_preview_reset_due(std::time_t last, std::time_t now, std::uint32_t at);
// Seconds from `now` to the next daily preview reset at local time `at`.
std::uint32_t igmp_preview_reset_in(std::time_t now, std::uint32_t at);
// Sends the general queries of one cycle.
void igmp_general_query_send();

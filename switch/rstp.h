// RSTP on the four uplinks: RSTP port index 0-3 is switch port 21-24 (GE1-4).
// The configuration lives in the RSTP section of swCfg, the running data in
// rstpTable; every change to rstpTable is made under the RSTP semaphore
// except the timer counts, which the one-second tick counts down in its own
// thread (they are atomic for it).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>

#include "osal/rule.h"

constexpr int RSTP_PORTS = 4;
constexpr int RSTP_SW_PORT_BASE = 21;   // switch port of index 0

enum RstpRole : std::uint32_t {
    RSTP_ROLE_UNKNOWN = 0,
    RSTP_ROLE_ALTERNATE = 1,
    RSTP_ROLE_ROOTPORT = 2,
    RSTP_ROLE_DESIGNATED = 3,
    RSTP_ROLE_BACKUP = 4,
    RSTP_ROLE_DISABLED = 5,
};
// The names the debug log and the shows print.
const char* rstpRoleName(std::uint32_t role);

enum RstpInfoType : std::uint32_t { TYPE_DISABLED = 0, TYPE_AGED = 1, TYPE_MINE = 2, TYPE_RECEIVED = 3 };

// Timer ids (and the message types of the timer queue; 9 is the link scan).
enum RstpTimerId : int {
    RSTP_HELLO_WHEN = 1,
    RSTP_RCVD_INFO_WHILE = 2,
    RSTP_FD_WHILE = 3,
    RSTP_TC_WHILE = 4,
    RSTP_MDELAY_WHILE = 5,
    RSTP_EDGE_DELAY_WHILE = 6,
    RSTP_RR_WHILE = 7,
    RSTP_RB_WHILE = 8,
    RSTP_LINK_SCAN = 9,
};

// Port states: the switch SDK's spanning-tree states.
enum RstpState : std::uint32_t { RSTP_DISABLED = 0, RSTP_DISCARDING = 1, RSTP_LEARNING = 3, RSTP_FORWARDING = 4 };

// Admin edge and link type settings.
enum : std::uint32_t { RSTP_ADMIN_OFF = 0, RSTP_ADMIN_ON = 1, RSTP_ADMIN_AUTO = 2 };

// A bridge identifier: priority (big-endian) then the MAC, compared as bytes.
using RstpBridgeId = std::array<std::uint8_t, 8>;
RstpBridgeId rstpBridgeId(std::uint16_t priority, const std::uint8_t* mac);
inline std::uint16_t rstpBridgePriority(const RstpBridgeId& id) { return std::uint16_t(id[0] << 8 | id[1]); }

struct RstpPriorityVector {
    RstpBridgeId rootId{};
    std::uint32_t rootPathCost = 0;
    RstpBridgeId designatedBridgeId{};
    std::uint16_t designatedPortId = 0;
};

struct RstpTimes {
    std::uint16_t maxAge = 0, messageAge = 0, helloTime = 0, forwardDelay = 0;
};

// A value the tick thread reads or writes beside the semaphore holders;
// copies take its current value.
template <class T>
struct RstpAtomic {
    std::atomic<T> v{};
    RstpAtomic() = default;
    RstpAtomic(T x) : v(x) {}
    RstpAtomic(const RstpAtomic& o) : v(o.v.load()) {}
    RstpAtomic& operator=(const RstpAtomic& o) { v.store(o.v.load()); return *this; }
    RstpAtomic& operator=(T x) { v.store(x); return *this; }
    operator T() const { return v.load(); }
};

struct RstpTimer {
    RstpAtomic<std::uint8_t> running;
    RstpAtomic<std::uint32_t> count;   // seconds left
};

struct RstpBridge {
    std::uint8_t initialised = 0;
    std::mutex sem;                    // the RSTP semaphore
    int timerQueueId = -1;
    pthread_t bpduTask{}, timerTask{};
    RstpBridgeId bridgeId{};
    std::uint32_t rootPort = 0xFFFF;   // index of the root port, 0xFFFF while this bridge is root
    std::uint8_t rrPortMap = 0;        // bit i: port i's rrWhile runs
    RstpPriorityVector rootVector;
    RstpTimes rootTimes, bridgeTimes;
};

struct RstpPort {
    RstpBridge* bridge = nullptr;
    std::uint32_t index = 0;
    std::uint16_t priority = 128, portId = 0;
    RstpPriorityVector vector;
    RstpTimes times;
    RstpTimer timer[RSTP_LINK_SCAN];   // by timer id 1-8 (0 unused)
    std::uint32_t state = RSTP_DISABLED, role = 0, selectedRole = 0, infoType = TYPE_DISABLED;
    std::uint32_t adminP2pMac = RSTP_ADMIN_AUTO;
    bool proposing = false, synced = false, tcAck = false;
    RstpAtomic<bool> portEnabled;
    bool proposed = false, rcvdRstp = false, sendRstp = false, selected = false, reselect = false,
         mcheck = false, operP2pMac = false, operEdge = false;
    std::uint8_t txCount = 0, newInfo = 0, forceVersion = 2;
};

struct RstpTable {
    RstpBridge bridge;
    RstpPort port[RSTP_PORTS];
};
extern RstpTable rstpTable;

// ---- Start-up and data ----

// Start-up (the last switch feature): semaphore, defaults, timer queue and
// tasks, the switch's BPDU flood group. 0 or 1; a second call returns 0.
int kpx_rstp_init();
// The switch's stop: the timer queue goes (its task returns) and, once the
// tasks are joined, the next kpx_rstp_init starts afresh.
void rstp_stop_wake();
void rstp_stop_reset();
// The defaults of the RSTP section of swCfg (RSTP off).
void rstpSwCfgInit();
// Resets the running data when the protocol is switched on; 1 for null.
int rstpDataInit2(RstpBridge* bridge);
std::uint16_t rstpMakePortID(const RstpPort* port);
// After GE ports joined trunk t: `before` points at the trunk's member bits
// before, `added` at the bits of the GE ports added. 0.
int rstpTrunkNotificationCallBack(int trunk, const std::uint8_t* before, const std::uint8_t* added);

// ---- Getters (no semaphore) ----

int rstpGetEnableHdl();
int rstpGetBrgPriHdl();
int rstpGetBrgHelloTimeHdl();
int rstpGetBrgMaxAgeHdl();
int rstpGetBrgFDelayHdl();
int rstpGetTranHoldCountHdl();
const std::uint8_t* rstpGetBrgMac();
int rstpGetRootBrgPriHdl();
const std::uint8_t* rstpGetRootBrgMac();
std::uint32_t rstpGetRootPathCostHdl();
int rstpGetPortPriHdl(int index);
std::uint32_t rstpGetPortPathCostHdl(int index);
int rstpGetPortAdminEdgeHdl(int index);
int rstpGetPortAdminMacHdl(int index);
int rstpGetPortMCheckHdl(int index);
int rstpGetPortModeHdl(int index);
int rstpGetPortOperEdgeHdl(int index);
int rstpGetPortOperMacHdl(int index);
int rstpGetPortStateHdl(int index);
int rstpGetPortRoleHdl(int index);
// A copy of port record 0-3 taken under the semaphore; 1 for null or a bad index.
int rstpGetPortInfo(int index, RstpPort* out);

// ---- Setters: 0, or 1 refused (reasons logged at level 3 where given) ----

// The bridge's and the ports' settings as the `rstp` commands take them. The times depend on one
// another: 2 * (hello time + 1) <= max age <= 2 * (forward delay - 1); a check refuses a value
// against the others in force (the text the command prints for it).
inline constexpr long kRstpBridgePris[] = {0,     4096,  8192,  12288, 16384, 20480, 24576, 28672,
                                           32768, 36864, 40960, 45056, 49152, 53248, 57344, 61440};
inline constexpr long kRstpPortPris[] = {0,   16,  32,  48,  64,  80,  96,  112,
                                         128, 144, 160, 176, 192, 208, 224, 240};
inline constexpr SettingRule kRstpBridgePriRule{"rstp bridge priority", 0, 61440, kRstpBridgePris};
inline constexpr SettingRule kRstpHelloRule{"rstp bridge hellotime", 1, 2};
inline constexpr SettingRule kRstpMaxAgeRule{"rstp bridge maxage", 6, 40};
inline constexpr SettingRule kRstpFdelayRule{"rstp bridge fdelay", 4, 30};
inline constexpr SettingRule kRstpHoldCountRule{"rstp hold-count", 1, 10};
inline constexpr SettingRule kRstpPathCostRule{"rstp port path-cost", 1, 200000000};
inline constexpr SettingRule kRstpPortPriRule{"rstp port priority", 0, 240, kRstpPortPris};
inline constexpr SettingRule kRstpEdgeRule{"rstp port edgecfg", 0, 2};  // non-edge, edge, auto
inline constexpr SettingRule kRstpP2pRule{"rstp port p2pcfg", 0, 2};    // shared, p2p, auto
inline constexpr SettingRule kRstpAdminRule{"rstp", 1,
                                            2};  // enable, disable as the MIB writes them
RuleResult qelRstpBridgePriCheck(long priority);
RuleResult qelRstpHelloCheck(long seconds);
RuleResult qelRstpMaxAgeCheck(long seconds);
RuleResult qelRstpFdelayCheck(long seconds);
RuleResult qelRstpHoldCountCheck(long count);
int rstpSetBrgPriHdl(int priority);
int rstpSetBrgHelloTimeHdl(int seconds);
int rstpSetBrgMaxAgeHdl(int seconds);
int rstpSetBrgFDelayHdl(int seconds);
int rstpSetTranHoldCountHdl(int count);
int rstpSetPortPriHdl(int index, int priority);
int rstpSetPortPathCostHdl(int index, std::uint32_t cost);
int rstpSetPortAdminEdgeHdl(int index, int edge);
int rstpSetPortAdminMacHdl(int index, int type);
int rstpSetPortMCheckHdl(int index, int on);

// ---- State machines (callers hold the semaphore unless said) ----

// Switch the protocol on and off (taking the semaphore); 0, or 1 when a port
// cannot be enabled or the switch refuses the BPDU cache entry.
int rstpEnableHdl();
int rstpDisableHdl();
int rstpEnablePort(RstpPort* port);
int rstpDisablePort(RstpPort* port);
int rstpPortRoleSelection(RstpBridge* bridge);
int rstpDesignatedPortSelection(RstpBridge* bridge);
bool rstpIsDesignatedPort(const RstpPort* port);
void rstpBecomeDesignatedPort(RstpPort* port);
void rstpUpdtPortInfo(RstpPort* port);
int rstpSetPortRole(RstpPort* port, std::uint32_t role);
int rstpSetPortState(RstpPort* port, std::uint32_t state);
void rstpRcvdProposalHdl(RstpPort* port);
void rstpMagrateSendStp(RstpPort* port);
void rstpMagrateSendRstp(RstpPort* port);
struct RstpBpdu;
void rstpCheckTopolotyChange(RstpPort* port, const RstpBpdu* bpdu);
void rstpPropogateTopologyChange(RstpPort* port);
int rstpGetPortLinkStatus(int index);
int rstpGetPortDuplexStatus(int index);

// ---- Timers ----

int rstpStartTimer(RstpPort* port, int id, std::uint32_t seconds);
int rstpStopTimer(RstpPort* port, int id);
bool rstpTimerRunning(const RstpPort* port, int id);
std::uint32_t rstpGetFdWhileValue(const RstpPort* port);
std::uint32_t rstpGetTcWhileValue(const RstpPort* port);
std::uint32_t rstpGetInfoWhileValue(RstpPort* port);
// Counts the running RSTP port timers down by one second and posts each
// expiry to the RSTP timer task; called once a second by the tick.
int rstpTimerTickHdl();
// One timer message's action (the timer task's work, under the semaphore).
void rstpTimerExpiredHandle(int id, std::uint32_t index);
void* rstpTimerExpiredHandleTask(void*);

// RSTP data: the RSTP section of swCfg, rstpTable, start-up, getters and
// setters, and the reaction to trunk membership changes.
#include "switch/rstp.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "platform/switchsdk/bcm.h"
#include "switch/rstp_bpdu.h"
#include "switch/rstp_internal.h"
#include "switch/sw_thread.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

// Holds the single RSTP state: the bridge record and one record per port. The setters and the
// trunk callback below change it under bridge.sem.
RstpTable rstpTable;

namespace {

constexpr int kUnit = 0;
// These are the bridge's own times. They are copied into bridgeTimes at start-up, and
// rstpDataInit2 copies them on into rootTimes.
constexpr RstpTimes kBridgeTimes{20, 0, 2, 15};
// The bridge group MAC address that BPDUs are sent to.
constexpr std::uint8_t kBpduMac[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};

// Port word fields: admin edge bits 31-30, mcheck 29, link type 28-27,
// priority 23-16.
constexpr int kEdgeShift = 30, kMcheckShift = 29, kLinkShift = 27, kPrioShift = 16;
// Each port's admin settings are packed into one 32-bit config word. field() extracts one field
// and set_field() replaces it: set_field(i, kPrioShift, 0xFF, 144) clears bits 23-16 and writes
// 144 there, and a value wider than the mask is cut to the mask.
std::uint32_t& word(int i) { return swCfg.rstp.port[i].word; }
std::uint32_t field(int i, int shift, std::uint32_t mask) { return word(i) >> shift & mask; }
void set_field(int i, int shift, std::uint32_t mask, std::uint32_t v) {
    word(i) = (word(i) & ~(mask << shift)) | (v & mask) << shift;
}

bool index_ok(int index) { return index >= 0 && index < RSTP_PORTS; }

void init_fail() { std::puts("init switch rstp error .................................\r"); }

// The BPDU flood group of the uplinks while RSTP is off.
void flood_group_create() {
    // Switch ports 21-24 (GE 1-4 in RMON numbering) each join the group for the BPDU address
    // before the group is added.
    bcm_mcast_addr_t mc;
    bcm_mcast_addr_t_init(&mc, kBpduMac, 1);
    BCM_PBMP_CLEAR(mc.pbmp);
    for (int p = 21; p <= 24; ++p) BCM_PBMP_PORT_ADD(mc.pbmp, p);
    for (int p = 21; p <= 24; ++p) bcm_mcast_join(kUnit, kBpduMac, 1, p, &mc, nullptr);
    bcm_mcast_port_add(kUnit, &mc);
}

}  // namespace

const char* rstpRoleName(std::uint32_t role) {
    // Role numbers index the table directly, and any number past DISABLED gives UNKNOWN.
    static constexpr const char* kNames[] = {"UNKNOWN", "ALTERNATE", "ROOTPORT", "DESIGNATED", "BACKUP", "DISABLED"};
    return role < std::size(kNames) ? kNames[role] : "UNKNOWN";
}

RstpBridgeId rstpBridgeId(std::uint16_t priority, const std::uint8_t* mac) {
    // The priority goes big-endian into the first two bytes and the MAC into the last six, so
    // 0x8000 gives 80 00 followed by the MAC.
    RstpBridgeId id{std::uint8_t(priority >> 8), std::uint8_t(priority)};
    std::memcpy(id.data() + 2, mac, 6);
    return id;
}

std::vector<int> rstp_members(int index) {
    // A port outside any trunk stands alone. A trunk port expands to every port isTrunkGroup
    // reports for that trunk, so a setting made on one member reaches all of them.
    int t = trunkGetPortTrunkId(index);
    if (t < 0) return {index};
    std::vector<int> out;
    for (int i = 0; i < RSTP_PORTS; ++i)
        if (isTrunkGroup(t, i)) out.push_back(i);
    return out;
}

RstpPort& rstp_record(int index) {
    // Trunk members use the master's record. A port without a trunk, or with a master outside the
    // table, uses its own.
    int t = trunkGetPortTrunkId(index);
    int master = t >= 0 ? trunkGetMasterPort(t) : -1;
    return rstpTable.port[master >= 0 && master < RSTP_PORTS ? master : index];
}

std::uint32_t rstp_admin_edge(int index) { return field(index, kEdgeShift, 3); }
std::uint32_t rstp_admin_link(int index) { return field(index, kLinkShift, 3); }
std::uint32_t rstp_path_cost(int index) { return swCfg.rstp.port[index].pathCost; }

void rstpSwCfgInit() {
    // The whole RSTP section is reset before the defaults are set, so any field not named here
    // ends up zero.
    swCfg.rstp = SwRstpCfg{};
    swCfg.rstp.holdCount = 6;
    swCfg.rstp.forwardDelay = 15;
    swCfg.rstp.maxAge = 20;
    swCfg.rstp.priority = 0x8000;
    swCfg.rstp.helloTime = 2;
    for (auto& p : swCfg.rstp.port) {
        // Edge and link type start at auto and priority at 128, each packed at its shift.
        p.word = RSTP_ADMIN_AUTO << kEdgeShift | RSTP_ADMIN_AUTO << kLinkShift | 128u << kPrioShift;
        p.pathCost = 20000;
    }
}

std::uint16_t rstpMakePortID(const RstpPort* port) {
    // The priority is taken from the config word, not from the record. Its top four bits go to
    // bits 15-12 and the port number index+1 to the low bits: priority 128 on index 3 gives
    // 0x8004, and priority 1 gives 0x0004.
    std::uint32_t prio = field(int(port->index), kPrioShift, 0xFF);
    return std::uint16_t((prio / 16) << 12 | (port->index + 1));
}

int rstpDataInit2(RstpBridge* b) {
    // A null bridge returns 1. Otherwise the bridge becomes its own root with no root port
    // (0xFFFF), and every port starts disabled, designated by itself and marked for reselection.
    if (!b) return 1;
    b->rootPort = 0xFFFF;
    b->rrPortMap = 0;
    b->rootVector = {b->bridgeId, 0, b->bridgeId, 0};
    b->rootTimes = b->bridgeTimes;
    for (auto& p : rstpTable.port) {
        int i = int(p.index);
        p.bridge = b;
        p.portId = rstpMakePortID(&p);
        p.vector = {b->bridgeId, 0, b->bridgeId, p.portId};
        p.times = b->rootTimes;
        p.forceVersion = 2;
        p.proposing = p.synced = p.tcAck = p.proposed = p.selected = p.mcheck = false;
        p.portEnabled = false;
        p.rcvdRstp = p.reselect = true;
        p.infoType = TYPE_DISABLED;
        // Operational edge starts on only when admin edge is on. Point-to-point starts on unless
        // its admin setting is off.
        p.operEdge = rstp_admin_edge(i) == RSTP_ADMIN_ON;
        p.operP2pMac = rstp_admin_link(i) != RSTP_ADMIN_OFF;
        p.role = p.selectedRole = 0;
        for (int id : {RSTP_RCVD_INFO_WHILE, RSTP_FD_WHILE, RSTP_HELLO_WHEN}) p.timer[id] = RstpTimer{};
    }
    return 0;
}

int rstp_table_init() {
    RstpBridge& b = rstpTable.bridge;
    bcm_l2_cache_delete_all(kUnit);
    // This sets swCfg.rstp back to defaults, so stored RSTP settings are overwritten each time the
    // table is set up.
    rstpSwCfgInit();
    {
        std::lock_guard lock(b.sem);
        std::uint8_t mac[6];
        qelSysMacGet(mac);
        // The bridge id uses the default priority 0x8000 with the system MAC.
        b.bridgeId = rstpBridgeId(0x8000, mac);
        b.bridgeTimes = kBridgeTimes;
        b.timerQueueId = -1;
        b.rootPort = 0xFFFF;
        b.rrPortMap = 0;
        b.rootVector = {};
        b.rootTimes = {};
        for (int i = 0; i < RSTP_PORTS; ++i) {
            RstpPort& p = rstpTable.port[i];
            p = RstpPort{};
            p.bridge = &b;
            p.index = std::uint32_t(i);
            p.priority = 128;
            p.adminP2pMac = RSTP_ADMIN_AUTO;
            p.sendRstp = p.operP2pMac = true;
            p.operEdge = false;
        }
        // The queue is this process's own (IPC_PRIVATE), read and written by
        // its owner only, and goes with the process.
        b.timerQueueId = msgget(IPC_PRIVATE, IPC_CREAT | IPC_EXCL | 0600);
        static std::once_flag removal;
        // The exit-time removal is registered once per process. It reads whatever queue id is
        // current at exit.
        std::call_once(removal, [] { std::atexit([] { msgctl(rstpTable.bridge.timerQueueId, IPC_RMID, nullptr); }); });
        if (b.timerQueueId < 0) {
            init_fail();
            qelSyslog(2, "Create rstp timer message queue failed!\n\r");
            return 1;
        }
    }
    return 0;
}

int kpx_rstp_init() {
    RstpBridge& b = rstpTable.bridge;
    // initialised is set only after every step has succeeded, so a failed start runs all of its
    // steps again on the next call.
    if (b.initialised) return 0;
    if (rstp_table_init() != 0) return 1;
    const char* failed = nullptr;
    // The timer task always starts. The BPDU task starts only when sw_rx_readers_start is set.
    if (sw_thread_start(rstpTimerExpiredHandleTask, 21, &b.timerTask) != 0)
        failed = "(%s) Create rstp timer task failed!\n\r";
    else if (sw_rx_readers_start && sw_thread_start(rstpBpduHandlerTask, 21, &b.bpduTask) != 0)
        failed = "(%s) Create rstp bpdu handler task failed!\n\r";
    if (failed) {
        init_fail();
        qelSyslog(2, failed, "kpx_rstp_init");
        return 1;   // a task already started keeps waiting on its queue
    }
    flood_group_create();
    b.initialised = 1;
    std::puts("init switch rstp .....................................OK\r");
    return 0;
}

void rstp_flood_group_create() { flood_group_create(); }

// Removing the queue makes receives blocked on it return with an error. The id is then set to -1,
// so a second call removes nothing.
void rstp_stop_wake() {
    RstpBridge& b = rstpTable.bridge;
    std::lock_guard lock(b.sem);
    if (b.timerQueueId >= 0) msgctl(b.timerQueueId, IPC_RMID, nullptr);
    b.timerQueueId = -1;
}

// Clears the initialised flag and the task handles, so the next kpx_rstp_init runs its full start
// again.
void rstp_stop_reset() {
    RstpBridge& b = rstpTable.bridge;
    b.initialised = 0;
    b.bpduTask = b.timerTask = pthread_t{};
}

int rstpTrunkNotificationCallBack(int trunk, const std::uint8_t* before, const std::uint8_t* added) {
    // Null maps are ignored, and so is any change while RSTP is off. The enable test is made under
    // the lock.
    if (!before || !added) return 0;
    std::lock_guard lock(rstpTable.bridge.sem);
    if (!rstpGetEnableHdl()) return 0;
    // When before[0] is zero, no master is looked up and every added port is reset as a standalone
    // port.
    int master = before[0] ? trunkGetMasterPort(trunk) : -1;
    for (int i = 0; i < RSTP_PORTS; ++i) {
        // added[0] is a bitmask over ports 0-7, where bit i set means port i is in the change.
        if (!(added[0] >> i & 1)) continue;
        RstpPort& p = rstpTable.port[i];
        // Every timer from hello-when to rb-while is stopped first, so none expires against the
        // old state.
        for (int id = RSTP_HELLO_WHEN; id <= RSTP_RB_WHILE; ++id) rstpStopTimer(&p, id);
        p.portEnabled = false;
        // Without a valid master, the port restarts disabled, with its admin edge and link type
        // reloaded from swCfg.
        if (master < 0 || master >= RSTP_PORTS) {
            p.infoType = TYPE_DISABLED;
            p.selected = p.operEdge = false;
            p.sendRstp = p.reselect = true;
            p.adminP2pMac = rstp_admin_link(i);
            p.operEdge = rstp_admin_edge(i) == RSTP_ADMIN_ON;
            p.operP2pMac = rstp_admin_link(i) != RSTP_ADMIN_OFF;
            p.role = p.selectedRole = 0;
            rstpSetPortState(&p, RSTP_DISABLED);
        } else {
            // With a valid master, the port takes the master's mode, priority, link and edge
            // state, role and port state.
            const RstpPort& m = rstpTable.port[master];
            p.sendRstp = m.sendRstp;
            p.priority = m.priority;
            p.adminP2pMac = m.adminP2pMac;
            p.operEdge = m.operEdge;
            p.operP2pMac = m.operP2pMac;
            p.role = p.selectedRole = m.role;
            rstpSetPortState(&p, m.state);
        }
    }
    return 0;
}

// ---- Getters ----

int rstpGetEnableHdl() { return swCfg.rstp.flags >> 31 & 1; }
// These bridge getters read swCfg directly. The MAC getters point at bytes 2-7 of the stored ids.
int rstpGetBrgPriHdl() { return swCfg.rstp.priority; }
int rstpGetBrgHelloTimeHdl() { return swCfg.rstp.helloTime; }
int rstpGetBrgMaxAgeHdl() { return swCfg.rstp.maxAge; }
int rstpGetBrgFDelayHdl() { return swCfg.rstp.forwardDelay; }
int rstpGetTranHoldCountHdl() { return swCfg.rstp.holdCount; }
const std::uint8_t* rstpGetBrgMac() { return rstpTable.bridge.bridgeId.data() + 2; }
int rstpGetRootBrgPriHdl() { return rstpBridgePriority(rstpTable.bridge.rootVector.rootId); }
const std::uint8_t* rstpGetRootBrgMac() { return rstpTable.bridge.rootVector.rootId.data() + 2; }
std::uint32_t rstpGetRootPathCostHdl() { return rstpTable.bridge.rootVector.rootPathCost; }
// For an index outside the table, the port getters return 0, except the admin link type getter,
// which returns 1.
int rstpGetPortPriHdl(int index) { return index_ok(index) ? int(field(index, kPrioShift, 0xFF)) : 0; }
std::uint32_t rstpGetPortPathCostHdl(int index) { return index_ok(index) ? rstp_path_cost(index) : 0; }
int rstpGetPortAdminEdgeHdl(int index) { return index_ok(index) ? int(rstp_admin_edge(index)) : 0; }
int rstpGetPortAdminMacHdl(int index) { return index_ok(index) ? int(rstp_admin_link(index)) : 1; }
int rstpGetPortMCheckHdl(int index) { return index_ok(index) ? int(field(index, kMcheckShift, 1)) : 0; }
int rstpGetPortModeHdl(int index) { return index_ok(index) && rstpTable.port[index].sendRstp; }
int rstpGetPortOperEdgeHdl(int index) { return index_ok(index) && rstp_record(index).operEdge; }
int rstpGetPortOperMacHdl(int index) { return index_ok(index) && rstp_record(index).operP2pMac; }
int rstpGetPortStateHdl(int index) {
    // The state is reported only while the port's link status is 1, and 0 otherwise.
    return index_ok(index) && rstpGetPortLinkStatus(index) == 1 ? int(rstpTable.port[index].state) : 0;
}
int rstpGetPortRoleHdl(int index) { return index_ok(index) ? int(rstpTable.port[index].role) : 0; }

int rstpGetPortInfo(int index, RstpPort* out) {
    if (!out || !index_ok(index)) return 1;
    // The copy is taken under bridge.sem, so the caller gets one record that does not change
    // partway through.
    std::lock_guard lock(rstpTable.bridge.sem);
    *out = rstpTable.port[index];
    return 0;
}

// ---- Setters ----

int rstpSetBrgPriHdl(int priority) {
    // Accepted priorities are multiples of 4096 in 0-65535, plus the value 1: 0x9000 passes and
    // 0x9001 fails.
    if (priority < 0 || priority > 0xFFFF || (priority & 0x0FFF && priority != 1)) {
        qelSyslog(3, "Invaild bridge priority value!\n\r");
        return 1;
    }
    std::lock_guard lock(rstpTable.bridge.sem);
    RstpBridge& b = rstpTable.bridge;
    swCfg.rstp.priority = std::uint16_t(priority);
    // The priority bytes of the bridge id follow the config, and the MAC is kept.
    b.bridgeId[0] = std::uint8_t(priority >> 8);
    b.bridgeId[1] = std::uint8_t(priority);
    // With RSTP on, every port that is not disabled restarts from its own vector, and the bridge
    // claims root again before role selection runs.
    if (!rstpGetEnableHdl()) return 0;
    for (auto& p : rstpTable.port) {
        if (p.state == RSTP_DISABLED) continue;
        p.vector = {b.bridgeId, 0, b.bridgeId, p.portId};
        p.selected = false;
        p.reselect = true;
        p.infoType = TYPE_MINE;
    }
    b.rootVector = {b.bridgeId, 0, b.bridgeId, 0};
    rstpPortRoleSelection(&b);
    return 0;
}

namespace {

// Stores a root time while this bridge is the root and RSTP is on.
void root_time_set(std::uint16_t RstpTimes::*field, int seconds) {
    std::lock_guard lock(rstpTable.bridge.sem);
    // The new time becomes a root time only while this bridge is root (rootPort 0xFFFF). Otherwise
    // it is stored in swCfg only.
    if (rstpGetEnableHdl() && rstpTable.bridge.rootPort == 0xFFFF)
        rstpTable.bridge.rootTimes.*field = std::uint16_t(seconds);
}

}  // namespace

int rstpSetBrgHelloTimeHdl(int seconds) {
    if (seconds < 1 || seconds > 2) {
        qelSyslog(3, "Invaild bridge hello time value!\n\r");
        return 1;
    }
    swCfg.rstp.helloTime = std::uint16_t(seconds);
    root_time_set(&RstpTimes::helloTime, seconds);
    return 0;
}

int rstpSetBrgMaxAgeHdl(int seconds) {
    if (seconds < 6 || seconds > 40) {
        qelSyslog(3, "Invaild bridge max age value!\n\r");
        return 1;
    }
    // Max age must lie between 2*(hello+1) and 2*(forward delay-1). With forward delay 15 and
    // hello 2, values 6 to 28 pass and 29 fails.
    if (seconds > 2 * (swCfg.rstp.forwardDelay - 1)) {
        qelSyslog(3, "Bridge Max Age must be less than or equal to twice the the Bridge Forwarding Delay minus 1.\r\n");
        qelSyslog(3, "Bridge Forwarding Delay : %d\r\n", swCfg.rstp.forwardDelay);
        return 1;
    }
    if (seconds < 2 * (swCfg.rstp.helloTime + 1)) {
        qelSyslog(3, "Bridge Max Age must be greater than twice the Bridge Hello Time.\r\n");
        qelSyslog(3, "Bridge Hello Time : %d\r\n", swCfg.rstp.helloTime);
        return 1;
    }
    swCfg.rstp.maxAge = std::uint16_t(seconds);
    root_time_set(&RstpTimes::maxAge, seconds);
    return 0;
}

int rstpSetBrgFDelayHdl(int seconds) {
    if (seconds < 4 || seconds > 30) {
        qelSyslog(3, "Invaild bridge forward delay value!\n\r");
        return 1;
    }
    // This is the same relation seen from forward delay: a max age of 20 needs a forward delay of
    // at least 11.
    if (2 * (seconds - 1) < swCfg.rstp.maxAge) {
        qelSyslog(3, "Bridge Max Age must be less than or equal to twice the the Bridge Forwarding Delay minus 1.\r\n");
        qelSyslog(3, "Bridge Max Age : %d\r\n", swCfg.rstp.maxAge);
        return 1;
    }
    swCfg.rstp.forwardDelay = std::uint16_t(seconds);
    root_time_set(&RstpTimes::forwardDelay, seconds);
    return 0;
}

int rstpSetTranHoldCountHdl(int count) {
    if (count < 1 || count > 10) {
        qelSyslog(3, "Invaild bridge transmit hold count value!\n\r");
        return 1;
    }
    // The hold count is stored in the config only, and no port or bridge record changes.
    swCfg.rstp.holdCount = std::uint16_t(count);
    return 0;
}

int rstpSetPortPriHdl(int index, int priority) {
    // A port priority must be a multiple of 16 in 0-255, or the value 1.
    if (!index_ok(index) || priority < 0 || priority > 255 || (priority % 16 && priority != 1)) return 1;
    std::lock_guard lock(rstpTable.bridge.sem);
    RstpPort* last = nullptr;
    // Every trunk member gets the new priority and port id. With RSTP on, only the last member
    // visited also takes its port id as designated port id.
    for (int i : rstp_members(index)) {
        RstpPort& p = rstpTable.port[i];
        set_field(i, kPrioShift, 0xFF, std::uint32_t(priority));
        p.priority = std::uint16_t(priority);
        p.portId = rstpMakePortID(&p);
        last = &p;
    }
    if (rstpGetEnableHdl() && last) last->vector.designatedPortId = last->portId;
    return 0;
}

int rstpSetPortPathCostHdl(int index, std::uint32_t cost) {
    // The cost is stored in swCfg only, for the port or for all of its trunk members.
    if (!index_ok(index) || cost < 1 || cost > 200000000) return 1;
    std::lock_guard lock(rstpTable.bridge.sem);
    for (int i : rstp_members(index)) swCfg.rstp.port[i].pathCost = cost;
    return 0;
}

namespace {

// Stores an admin edge or link type setting (0 off, 1 on, 2 auto) for the
// port or its trunk's members; off and on take effect at once.
int admin_set(int index, int value, int shift, bool RstpPort::*oper) {
    // The field is two bits wide. Off or on sets the operational flag at once, while auto leaves
    // the flag unchanged.
    if (!index_ok(index) || value < 0 || value > 2) return 1;
    std::lock_guard lock(rstpTable.bridge.sem);
    for (int i : rstp_members(index)) {
        set_field(i, shift, 3, std::uint32_t(value));
        if (value != RSTP_ADMIN_AUTO) rstpTable.port[i].*oper = value == RSTP_ADMIN_ON;
    }
    return 0;
}

}  // namespace

int rstpSetPortAdminEdgeHdl(int index, int edge) { return admin_set(index, edge, kEdgeShift, &RstpPort::operEdge); }
int rstpSetPortAdminMacHdl(int index, int type) { return admin_set(index, type, kLinkShift, &RstpPort::operP2pMac); }

int rstpSetPortMCheckHdl(int index, int on) {
    if (!index_ok(index)) return 1;
    // Zero does nothing; only setting mcheck acts.
    if (!on) return 0;
    std::lock_guard lock(rstpTable.bridge.sem);
    for (int i : rstp_members(index)) {
        RstpPort& p = rstpTable.port[i];
        set_field(i, kMcheckShift, 1, 1);
        p.rcvdRstp = p.mcheck = true;
        // Each member has rcvdRstp and mcheck set before rstpMagrateSendRstp runs on it.
        rstpMagrateSendRstp(&p);
    }
    return 0;
}

RuleResult qelRstpBridgePriCheck(long priority) {
    // The check functions test values against the rules without changing anything, and a failure
    // carries the given message.
    return kRstpBridgePriRule.check(priority, "Configure RSTP bridge priority failed!");
}

RuleResult qelRstpHelloCheck(long seconds) {
    return kRstpHelloRule.check(seconds, "Configure RSTP hello time failed!");
}

RuleResult qelRstpMaxAgeCheck(long seconds) {
    constexpr char kFailed[] = "Configure RSTP max age failed!";
    if (RuleResult r = kRstpMaxAgeRule.check(seconds, kFailed); !r.taken()) return r;
    // Beyond the plain range, these cross-checks against the stored forward delay and hello time
    // are the same as in rstpSetBrgMaxAgeHdl.
    if (seconds > 2 * (swCfg.rstp.forwardDelay - 1) || seconds < 2 * (swCfg.rstp.helloTime + 1))
        return rule_state(kFailed);
    return kRuleTaken;
}

RuleResult qelRstpFdelayCheck(long seconds) {
    constexpr char kFailed[] = "Configure RSTP forward delay failed!";
    if (RuleResult r = kRstpFdelayRule.check(seconds, kFailed); !r.taken()) return r;
    // This is the same check against the stored max age as in rstpSetBrgFDelayHdl.
    if (2 * (seconds - 1) < swCfg.rstp.maxAge) return rule_state(kFailed);
    return kRuleTaken;
}

RuleResult qelRstpHoldCountCheck(long count) {
    return kRstpHoldCountRule.check(count, "Configure RSTP transmit holle packet limit failed!");
}

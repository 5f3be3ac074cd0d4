// IGMP snooping settings and the IGMP start-up.
#include <cstdio>
#include <cstring>

#include "chip/pon_pkt.h"
#include "olt/ess_queues.h"
#include "platform/switchsdk/bcm.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_pkt.h"
#include "switch/igmp_table.h"
#include "switch/init_steps.h"
#include "switch/iptv.h"
#include "switch/sw_thread.h"
#include "switch/vlan.h"
#include "system/syslog.h"

std::recursive_mutex qelIgmpMutex;
std::uint32_t bcm_igmp_stat = 0;

namespace {

// Switch unit of every SDK call here; the two priorities go to sw_thread_start for the frame
// thread and the timer thread.
constexpr int kUnit = 0;
constexpr int kIgmpThreadPriority = 99;
constexpr int kIgmpTimerPriority = 21;
constexpr const char* kInitLine = "init switch igmpSnooping .............................%s\r\n";

IgmpCfg& cfg() { return swCfg.igmp; }

// Stores under the lock; 0.
template <typename T, typename V>
int locked_store(T& field, V value) {
    // The explicit T(value) lets one helper store uint8_t flags, uint16_t times and the uint32_t
    // address; setters built on it always return this 0.
    std::lock_guard g(qelIgmpMutex);
    field = T(value);
    return 0;
}

// Max response 10 s (sent as 100 tenths), specific queries 1000 ms apart with an 800 ms response,
// two of them, a general query every 60 s, robustness 2.
void proxy_defaults(IgmpCfg& c) {
    c.querySrcIp = IGMP_QUERY_SRC_DEFAULT;
    c.queryMaxRsp = 10;
    c.robustness = 2;
    c.spQueryInterval = 1000;
    c.queryInterval = 60;
    c.spQueryResponse = 800;
    c.spQueryCount = 2;
}

}  // namespace

// The lists and group table are emptied before the switch initialises snooping; a refusal returns
// 1 with them cleared but the settings untouched, which are reset only after success.
int igmp_state_init() {
    std::lock_guard g(qelIgmpMutex);
    std::memset(gMultiVlan, 0, sizeof gMultiVlan);
    std::memset(gMvlan, 0, sizeof gMvlan);
    igmp_table_init();
    if (bcm_igmp_snooping_init(kUnit) != 0) return 1;
    IgmpCfg& c = cfg();
    c = IgmpCfg{};
    proxy_defaults(c);
    c.routerAging = 130;
    c.hostAging = 260;
    c.mode = IGMP_MODE_DISABLE;
    c.programWatch = 270;
    c.previewEnable = 1;
    qelIptvPreviwTimeSet(4, 0, 0);
    return 0;
}

int kpx_igmpsnooping_init() {
    auto failed = [] {
        std::puts("init switch igmpSnooping .............................Failed\r");
        return 1;
    };
    if (igmp_state_init() != 0) return failed();
    // Puts the switch in the snooping-off state; a failure here does not stop start-up but makes
    // the printed result Failed and the return value 1.
    int rc = kpx_igmpsnooping_set(0);
    // With sw_rx_readers_start clear the frame thread is skipped, not failed, and only the timer
    // thread runs; a thread that fails to start leaves the state already initialised.
    if (sw_rx_readers_start && sw_thread_start(qelIgmpThread, kIgmpThreadPriority, nullptr) != 0) {
        qelSyslog(2, "(%s) Create igmp handle thread error...\r\n", "kpx_igmpsnooping_init");
        return failed();
    }
    if (sw_thread_start(qelIgmpTimerThread, kIgmpTimerPriority, nullptr) != 0) {
        qelSyslog(2, "(%s) Create igmp timer thread error...\r\n", "kpx_igmpsnooping_init");
        return failed();
    }
    std::printf(kInitLine, rc == 0 ? "OK" : "Failed");
    return rc;
}

int kpx_igmpsnooping_get(std::uint8_t* enable) {
    if (!enable) return 1;
    std::lock_guard g(qelIgmpMutex);
    *enable = cfg().enable;
    return 0;
}

int kpx_igmpsnooping_set(std::uint8_t enable) {
    std::lock_guard g(qelIgmpMutex);
    IgmpCfg& c = cfg();
    // An unchanged value returns at once, so repeating a command makes no SDK calls.
    if (enable == c.enable) return 0;
    struct Step {
        bcm_switch_control_t control;
        const char* error;
    };
    // The three controls follow the snooping enable with the same value; their messages differ
    // only in dot count, so a log line shows which step failed: three dots for the enable, then
    // four to six.
    static constexpr Step kControls[] = {
        {bcmSwitchIgmpReportLeaveDrop, "(%s) set igmp admin status error.... ret: %d\r\n"},
        {bcmSwitchV4ResvdMcPktToCpu, "(%s) set igmp admin status error..... ret: %d\r\n"},
        {bcmSwitchV4ResvdMcPktDrop, "(%s) set igmp admin status error...... ret: %d\r\n"},
    };
    if (int rc = bcm_igmp_snooping_enable_set(kUnit, enable)) {
        qelSyslog(2, "(%s) set igmp admin status error... ret: %d\r\n", "kpx_igmpsnooping_set", rc);
        return 1;
    }
    for (const Step& s : kControls) {
        if (int rc = bcm_switch_control_set(kUnit, s.control, enable)) {
            // Only the snooping enable is put back to the stored value; c.enable keeps its old
            // value and 1 is returned.
            bcm_igmp_snooping_enable_set(kUnit, c.enable);
            qelSyslog(2, s.error, "kpx_igmpsnooping_set", rc);
            return 1;
        }
    }
    // Turning off empties the group and IPTV tables and restores the proxy defaults, which also
    // wakes the timer.
    if (enable == 0) {
        igmpEntryFlush();
        iptvTableFlush();
        qelIgmpProxyParaDefault();
    }
    // Stored only after every SDK step succeeded, so a failed attempt can be repeated with the
    // same value.
    c.enable = enable;
    return 0;
}

int qelIgmpModeSet(std::uint8_t mode) {
    std::lock_guard g(qelIgmpMutex);
    // Only a real change reaches ess_dhcp_igmp_change and wakes the timer.
    if (mode != cfg().mode) {
        cfg().mode = mode;
        ess_dhcp_igmp_change();
        igmp_timer_wake();   // the general query's timer runs in proxy and CTC mode
    }
    return 0;
}

std::uint8_t qelIgmpModeGet() { return cfg().mode; }

int qelIgmpSnoopingFastLeaveSet(std::uint8_t flag) { return locked_store(cfg().fastLeave, flag ? 1 : 0); }

std::uint8_t qelIgmpSnoopingFastLeaveGet() {
    std::lock_guard g(qelIgmpMutex);
    return cfg().fastLeave;
}

// Non-zero selects discard: choose_vlan then drops joins and leaves whose group lies outside every
// program and match group.
int qelIgmpPolicySet(std::uint8_t policy) { return locked_store(cfg().policy, policy ? 1 : 0); }

int qelIgmpSnoopingHostAgingSet(std::uint16_t seconds) {
    // Outside 1–2999 seconds returns 1 and leaves the stored value unchanged.
    if (seconds < 1 || seconds > 2999) return 1;
    return locked_store(cfg().hostAging, seconds);
}

int qelIgmpSnoopingRouterAgingSet(std::uint16_t seconds) {
    if (seconds < 1 || seconds > 2999) return 1;
    return locked_store(cfg().routerAging, seconds);
}

int qelIgmpRobustnessSet(std::uint8_t count) { return locked_store(cfg().robustness, count); }
std::uint8_t qelIgmpRobustnessGet() { return cfg().robustness; }
int qelIgmpQueryMaxRspTimeSet(std::uint16_t seconds) { return locked_store(cfg().queryMaxRsp, seconds); }
int qelIgmpQueryIntervalSet(std::uint16_t seconds) {
    // The timer is woken after the store so a new interval applies without waiting out the old
    // one.
    locked_store(cfg().queryInterval, seconds);
    igmp_timer_wake();
    return 0;
}
int qelIgmpSpecificQueryIntervalSet(std::uint16_t ms) { return locked_store(cfg().spQueryInterval, ms); }
int qelIgmpSpecificQueryResponseSet(std::uint16_t ms) { return locked_store(cfg().spQueryResponse, ms); }
int qelIgmpSpecificQueryCountSet(std::uint16_t count) { return locked_store(cfg().spQueryCount, count); }
int qelIgmpQuerySrcIpSet(std::uint32_t addr) { return locked_store(cfg().querySrcIp, addr); }

int qelIgmpCfgGet(IgmpCfg* out) {
    if (!out) return 1;
    std::lock_guard g(qelIgmpMutex);
    *out = cfg();
    return 0;
}

// Only the seven proxy parameters; aging, mode, enable and policy are kept.
int qelIgmpProxyParaDefault() {
    proxy_defaults(cfg());
    igmp_timer_wake();
    return 0;
}

int qelIptvPreviewSet(std::uint8_t flag) {
    cfg().previewEnable = flag;
    return 0;
}

std::uint8_t qelIptvPreviewGet() { return cfg().previewEnable; }

int qelIgmpSnoopingDropUnknownGet(std::uint16_t vlan) {
    if (kpx_vlan_exist(vlan) != 0) return 25;
    bcm_vlan_mcast_flood_t mode = BCM_VLAN_MCAST_FLOOD_UNKNOWN;
    if (int rc = bcm_vlan_mcast_flood_get(kUnit, vlan, &mode)) {
        qelSyslog(2, "(%s) get vlan %d igmp drop unknown status error... ret: %d\r\n",
                  "qelIgmpSnoopingDropUnknownGet", vlan, rc);
        // A read failure is logged and reported as forwarding; any mode other than none also
        // counts as forwarding.
        return BCM_VLAN_MCAST_FLOOD_UNKNOWN;
    }
    return mode == BCM_VLAN_MCAST_FLOOD_NONE ? BCM_VLAN_MCAST_FLOOD_NONE : BCM_VLAN_MCAST_FLOOD_UNKNOWN;
}

int qelIgmpSnoopingDropUnknownSet(std::uint8_t drop, std::uint16_t vlan) {
    const int want = drop ? BCM_VLAN_MCAST_FLOOD_NONE : BCM_VLAN_MCAST_FLOOD_UNKNOWN;
    const int now = qelIgmpSnoopingDropUnknownGet(vlan);
    // Nothing is done for a missing VLAN or one already in the wanted state; a write failure is
    // only logged, and 0 is returned in every case.
    if (now == 25 || now == want) return 0;
    if (int rc = bcm_vlan_mcast_flood_set(kUnit, vlan, bcm_vlan_mcast_flood_t(want)))
        qelSyslog(2, "(%s) set vlan %d igmp drop unknown status error... ret: %d\r\n",
                  "qelIgmpSnoopingDropUnknownSet", vlan, rc);
    return 0;
}

int qelIgmpDebugSet(std::uint8_t flag) {
    igmp_debug = flag ? 1 : 0;
    return 0;
}

int qelIgmpDumpSet(std::uint8_t flag) {
    igmp_dump = flag ? 1 : 0;
    return 0;
}

int qelIgmpStatClear() {
    oltchip_igmp_stat = 0;
    bcm_igmp_stat = 0;
    return 0;
}

// The LLID life cycle. The link event records an LLID's state; the state
// task, woken by every state change that has a step due (and when the OLT
// side is up), walks the LLIDs in the fixed order and queues each due step
// on the per-PON worker pool.
#include "onu/core/llid.h"

#include <sys/prctl.h>
#include <sys/sysinfo.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "chip/olt_ops.h"
#include "olt/ess_cls.h"
#include "olt/ess_vlan.h"
#include "olt/olt.h"
#include "onu/core/admit.h"
#include "onu/core/alarm.h"
#include "onu/core/auth.h"
#include "onu/core/binding.h"
#include "onu/core/linkup.h"
#include "onu/core/model.h"
#include "onu/core/oam_record.h"
#include "onu/core/pool.h"
#include "onu/core/receivers.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/core/thread.h"
#include "onu/core/timeline.h"
#include "onu/core/tk_probe.h"
#include "onu/core/vlan_pool.h"
#include "osal/queue.h"
#include "system/board.h"
#include "system/syslog.h"
#include "system/syslog_limit.h"

namespace {

constexpr std::size_t kEvtMac = 2, kEvtLlid = 8, kEvtUp = 12, kEvtLocal = 16, kEvtRemote = 32,
                      kEvtDevice = 48;
constexpr std::size_t kInfoHalf = 16;
// The LLID ingress behaviour fields the traffic switch writes (mask 0x420).
constexpr std::int32_t kTrafficMask = 0x420;
constexpr std::size_t kIngressLen = 24, kIngressForward = 6, kIngressAdmin = 21;
constexpr int kCapReads = 3;
constexpr int kPonLedPort = 17;  // switch port of PON 0

// Results of the authentication and binding steps.
constexpr std::uint8_t kMacRefused = 0, kMacAdmitted = 1;
constexpr std::uint8_t kLoidRefused = 2;
constexpr std::uint8_t kAuthModeDisabled = 0, kAuthModeManual = 6;
constexpr std::uint8_t kBindNew = 1, kBindReclaimed = 2, kBindFull = 3, kBindFailed = 4;

// The state task's wake-up; never destroyed, as the task waits on it for
// the life of the process.
std::mutex& g_task_mu = *new std::mutex;
std::condition_variable& g_task_cv = *new std::condition_variable;
bool g_task_due = false;

// Set at link-down until the loss step is queued: a link that comes back
// before the task ran still gets its loss step, with the MAC it lost.
std::atomic<bool> g_loss_pending[ONU_PON_NUM][ONU_PER_PON];
std::uint8_t g_lost_mac[ONU_PON_NUM][ONU_PER_PON][6];

// The order of registrations: an LLID's number is taken at its link-up.
std::atomic<std::uint64_t> g_reg_count{0};
std::atomic<std::uint64_t> g_reg_order[ONU_PON_NUM][ONU_PER_PON];
// An LLID refused because its MAC was online on another LLID of the PON
// took nothing of that ONU's; kept with the lost MAC for its loss step.
std::atomic<bool> g_clone[ONU_PON_NUM][ONU_PER_PON];
std::atomic<bool> g_lost_clone[ONU_PON_NUM][ONU_PER_PON];

bool bad_llid(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    return dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON;
}

void task_wake() {
    {
        std::lock_guard lk(g_task_mu);
        g_task_due = true;
    }
    g_task_cv.notify_one();
}

std::uint8_t state_of(std::uint32_t word) { return std::uint8_t(word >> LLID_STATE_SHIFT); }
std::uint8_t reg_of(std::uint32_t word) { return std::uint8_t((word & LLID_REG_MASK) >> LLID_REG_SHIFT); }
std::uint32_t state_bits(std::uint8_t state) { return std::uint32_t(state) << LLID_STATE_SHIFT; }
// States with a step due wake the state task.
bool step_due(std::uint8_t state) {
    return state == LLID_ST_REGISTERED || state == LLID_ST_NEGOTIATED ||
           state == LLID_ST_AUTHENTICATED || state == LLID_ST_LOST;
}

// Moves the LLID from `from` to `to`; with a registration (reg > 0) only
// while it is online in that one. False when a link event came first.
bool state_move(std::uint16_t port, std::uint16_t llid, std::uint8_t from, std::uint8_t to,
                std::uint8_t reg) {
    std::atomic<std::uint32_t>& w = llidCfg[port][llid].state;
    {
        std::lock_guard lk(llid_mutex);
        std::uint32_t old = w.load();
        do {
            if (state_of(old) != from) return false;
            if (reg != 0 && (!(old & LLID_ONLINE) || reg_of(old) != reg)) return false;
        } while (!w.compare_exchange_weak(old, (old & ~LLID_STATE_MASK) | state_bits(to)));
    }
    qelSyslog(7, "llid(%d-%d-%d) state %d.\r\n", 0, port, llid, to);
    if (step_due(to)) task_wake();
    return true;
}

void pause_step() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// A step's job key: the pool key of its LLID, and in the top byte the
// registration it belongs to (0 for a loss step, which belongs to none).
constexpr unsigned kKeyRegShift = 24;
struct Key {
    std::uint16_t dev, port, llid;
    std::uint8_t slot, pon, reg;
};
std::uint32_t step_key(std::uint16_t port, std::uint16_t llid, std::uint8_t reg) {
    return pon_pool_key(0, port, llid) | std::uint32_t(reg) << kKeyRegShift;
}
bool key_of(std::uint32_t key, Key& k) {
    k.reg = std::uint8_t(key >> kKeyRegShift);
    k.dev = std::uint16_t((key >> 16) & 0xFF);
    k.port = std::uint16_t((key >> 8) & 0xFF);
    k.llid = std::uint16_t(key & 0xFF);
    k.slot = std::uint8_t(k.dev / 2);
    k.pon = std::uint8_t((k.dev % 2) * 4 + k.port);
    return !bad_llid(k.dev, k.port, k.llid);
}

void queue_step(int (*step)(std::uint32_t), std::uint16_t port, std::uint16_t llid, std::uint8_t reg) {
    qel_pon_thread_pool_add_worker(&ponThreadPool, step, step_key(port, llid, reg));
}

void queue_step(int (*step)(std::uint32_t), std::uint16_t port, std::uint16_t llid, std::uint8_t reg,
                OnuStep mark) {
    onu_timeline_queued(port, llid, mark);
    queue_step(step, port, llid, reg);
}

// A step of a registration that has ended (its link went down, or came
// back as the next one) acts on nothing: it is logged and dropped.
bool stale(const Key& k) {
    const std::uint32_t w = llidCfg[k.port][k.llid].state.load();
    if ((w & LLID_ONLINE) && reg_of(w) == k.reg) return false;
    qelSyslog(7, "llid(%d-%d-%d) step of registration %d dropped.\r\n", k.dev, k.port, k.llid, k.reg);
    return true;
}

// The step's state change, dropped with the step when its registration ended.
bool step_move(const Key& k, std::uint8_t from, std::uint8_t to) {
    if (state_move(k.port, k.llid, from, to, k.reg)) return true;
    stale(k);
    return false;
}

// Deregisters the step's LLID (MPCP_NACK: refused, else MPCP_DEREG) unless
// its registration ended: the next one did nothing wrong. Returns 1, the
// step's early end.
constexpr bool kNack = true, kDereg = false;
int deregister(const Key& k, bool nack) {
    if (stale(k)) return 1;
    if (nack) qelOnuDeregisterByDeviceNack(k.dev, k.port, k.llid);
    else qelOnuDeregisterByDevice(k.dev, k.port, k.llid);
    return 1;
}

// Marks an admission step of an LLID by scope.
class LlidStepScope {
public:
    LlidStepScope(const Key& k, OnuStep step) : port_(k.port), llid_(k.llid), step_(step) {
        onu_timeline_begin(port_, llid_, step_);
    }
    ~LlidStepScope() { onu_timeline_end(port_, llid_, step_); }
    LlidStepScope(const LlidStepScope&) = delete;
    LlidStepScope& operator=(const LlidStepScope&) = delete;

private:
    std::uint16_t port_, llid_;
    OnuStep step_;
};

void bound_onu_set(LlidCfgEntry& e, std::uint16_t onu) {
    std::uint32_t old = e.state.load();
    while (!e.state.compare_exchange_weak(old, (old & ~LLID_ONU_MASK) | onu)) {
    }
}

int traffic_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid, std::uint8_t on,
                int tries, const char* text) {
    if (bad_llid(dev, port, llid)) return 1;
    std::array<std::uint8_t, kIngressLen> rec{};
    rec[kIngressForward] = on;
    rec[kIngressAdmin] = on;
    for (int i = 0; i < tries; ++i) {
        {
            std::lock_guard ingress(ess_llid_ingress_mutex(port));
            if (olt_llid_ingress_behavior_set(dev, port, llid, kTrafficMask, rec.data()) == 0) return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    qelSyslog(7, "%s", text);
    return 1;
}

// The common part of identification: the binding file for a new or
// reclaimed id, push, traffic, notification, online.
int identified(const Key& k, const OnuCapInfo& info, std::uint8_t onu, std::uint8_t link,
               bool manual, bool record) {
    static constexpr char fn[] = "epon_drv_llid_ctc_info_handle";
    LlidCfgEntry& e = llidCfg[k.port][k.llid];
    if (record && qelOnuMacLearn(k.slot, k.pon, onu, info.baseMac) != 0)
        qelSyslog(5, "(%s) Record ONU(%d/%d/%d)'s MAC error...\r\n", fn, k.slot + 1, k.pon + 1,
                  onu + 1);
    qelOnuLinkUpHandle(k.slot, k.pon, onu, link);
    onu_timeline_begin(k.port, k.llid, OnuStep::Traffic);
    epon_drv_llid_traffic_enable(k.dev, k.port, k.llid);
    onu_timeline_end(k.port, k.llid, OnuStep::Traffic);
    onu_notify(&OnuCoreReceivers::send_onuLinkStatusChange_trap, int(k.slot), int(k.pon),
               int(onu), int(link), ONU_TRAP_ONLINE);
    bound_onu_set(e, onu);
    if (OnuCfgCache* c = onuCfg[k.pon][onu].cache; c && !manual) {
        std::memcpy(c->loid, e.loid, sizeof c->loid);
        std::memcpy(c->loidPwd, e.loidPwd, sizeof c->loidPwd);
        c->onuType = info.onuType;
    }
    const std::uint8_t* m = e.mac;
    onu_timeline_begin(k.port, k.llid, OnuStep::Online);
    qelSyslog(sysLogL[SYSLOG_ONU_ONOFF],
              "onu-%d-%d-%d (llid-%d,mac-%02x-%02x-%02x-%02x-%02x-%02x,ctc-%02x)online...\r\n",
              k.slot + 1, k.pon + 1, onu + 1, k.llid, m[0], m[1], m[2], m[3], m[4], m[5],
              e.ctcVer);
    epon_drv_pon_led_refresh(k.dev, k.port);
    return 0;
}

// The link-up of identified links: the push, traffic and online line of a
// link run on the link-up workers, beside the other links of its PON, while
// the PON's pool worker goes on with the next identification. The PON's
// binding changes stay in its pool order: the loss step of an LLID waits
// until the LLID's link-up has run.
struct LinkupJob {
    Key k;
    OnuCapInfo info;
    std::uint8_t onu, link;
    bool manual, record;
};
constexpr int kLinkupWorkers = 16;
struct LinkupLane {
    std::mutex mu;
    std::condition_variable wake, done;
    std::deque<LinkupJob> queue;
    std::uint8_t pending[ONU_PON_NUM][ONU_PER_PON] = {};  // queued or running
    int workers = 0;  // alive
    bool stop = false;
};
// Never destroyed: workers may still wait on it while the process exits.
LinkupLane& g_linkup = *new LinkupLane;

void linkup_worker(int index) {
    const std::string name = "onu_linkup_" + std::to_string(index);
    pthread_setname_np(pthread_self(), name.c_str());
    qel_pon_thread_pool_in_place_here();
    LinkupLane& l = g_linkup;
    std::unique_lock lk(l.mu);
    for (;;) {
        l.wake.wait(lk, [&] { return l.stop || !l.queue.empty(); });
        if (l.stop) break;
        const LinkupJob j = l.queue.front();
        l.queue.pop_front();
        lk.unlock();
        identified(j.k, j.info, j.onu, j.link, j.manual, j.record);
        lk.lock();
        --l.pending[j.k.port][j.k.llid];
        l.done.notify_all();
    }
    --l.workers;
    l.done.notify_all();
}

void linkup_start() {
    LinkupLane& l = g_linkup;
    std::lock_guard lk(l.mu);
    if (l.workers > 0) return;
    l.stop = false;
    for (int i = 0; i < kLinkupWorkers; ++i) {
        std::thread(linkup_worker, i).detach();
        ++l.workers;
    }
}

// At the process stop: the running link-ups end, the queued ones are dropped.
void linkup_stop() {
    LinkupLane& l = g_linkup;
    std::unique_lock lk(l.mu);
    l.stop = true;
    l.wake.notify_all();
    l.done.wait(lk, [&] { return l.workers == 0; });
    for (const LinkupJob& j : l.queue) --l.pending[j.k.port][j.k.llid];
    l.queue.clear();
    l.done.notify_all();
}

// Hands the link-up over; in place when no worker runs. `record` writes the
// binding file first (a new or reclaimed id): the file's disk writes leave
// the PON's order too, and still come before the online line.
int linkup_queue(const Key& k, const OnuCapInfo& info, std::uint8_t onu, std::uint8_t link,
                 bool manual, bool record) {
    LinkupLane& l = g_linkup;
    {
        std::lock_guard lk(l.mu);
        if (l.workers > 0 && !l.stop) {
            l.queue.push_back({k, info, onu, link, manual, record});
            ++l.pending[k.port][k.llid];
            l.wake.notify_one();
            return 0;
        }
    }
    return identified(k, info, onu, link, manual, record);
}

// Returns once the LLID has no link-up queued or running.
void linkup_wait(std::uint16_t port, std::uint16_t llid) {
    LinkupLane& l = g_linkup;
    std::unique_lock lk(l.mu);
    l.done.wait(lk, [&] { return l.pending[port][llid] == 0; });
}

// Removes the installed classification rules of a link record.
void rules_remove(std::uint16_t dev, OnuLinkRecord* r, std::uint8_t slot, std::uint8_t pon,
                  std::uint8_t onu, int link) {
    for (int i = 0; i < ONU_LINK_CLS_NUM; ++i) {
        AclSlot& c = r->acl[i];
        if (c.used != 1) continue;
        if (ess_cls_del(dev, c.rule.entry) == 0) {
            c.used = 0;
        } else if (link == 0) {
            qelSyslog(7, "del onu-%d-%d-%d index-%d ACL error", slot + 1, pon + 1, onu + 1, i + 1);
        } else {
            qelSyslog(7, "del onu-%d-%d-%d link-%d index-%d ACL error", slot + 1, pon + 1,
                      onu + 1, link + 1, i + 1);
        }
    }
}

void laser_alarm(const char* what, std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    if (dev != 0 || port >= ONU_PON_NUM || (llid >= ONU_PER_PON && llid != 255)) return;
    const int pon = dev * 4 + port + 1;
    if (llid == 255) {
        qelSyslog(6, "\r\nWarning: Laser %s detected on PON %d \r\n", what, pon);
        return;
    }
    const std::uint8_t* m = llidCfg[port][llid].mac;
    const std::uint8_t onu = qelGetOnuIdByLlid(dev, port, llid);
    if (onu != 255)
        qelSyslog(6, "\r\nWarning: Laser %s detected on PON %d ONU %d MAC %02X:%02X:%02X:%02X:%02X:%02X\r\n",
                  what, pon, onu, m[0], m[1], m[2], m[3], m[4], m[5]);
    else
        qelSyslog(6, "\r\nWarning: Laser %s detected on PON %d LLID %d MAC %02X:%02X:%02X:%02X:%02X:%02X\r\n",
                  what, pon, llid, m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Another LLID of the PON, online with the same MAC and registered before
// this one; -1 when there is none.
int earlier_with_mac(const Key& k) {
    const std::uint8_t* mac = llidCfg[k.port][k.llid].mac;
    const std::uint64_t mine = g_reg_order[k.port][k.llid].load();
    for (std::uint16_t l = 0; l < ONU_PER_PON; ++l) {
        if (l == k.llid || !epon_drv_llid_online(k.dev, k.port, l)) continue;
        if (std::memcmp(llidCfg[k.port][l].mac, mac, 6) == 0 && g_reg_order[k.port][l].load() < mine) return l;
    }
    return -1;
}

// An LLID whose MAC is an extra link of no ONU it may join (another PON's,
// or beyond the LLID count set for it): logged and taken off. It took
// nothing of the ONU's, so its loss step finds nothing of it bound.
int extra_link_refused(const Key& k, const OnuCapInfo& info) {
    static SyslogLimit refused;
    if (refused.hit()) {
        const std::uint8_t* m = llidCfg[k.port][k.llid].mac;
        const std::uint8_t* b = info.baseMac;
        qelSyslog(5, "ONU(llid-%d,%02x-%02x-%02x-%02x-%02x-%02x) is no link of ONU %02x-%02x-%02x-%02x-%02x-%02x "
                  "on PON %d, is going down...\r\n", k.llid, m[0], m[1], m[2], m[3], m[4], m[5],
                  b[0], b[1], b[2], b[3], b[4], b[5], k.pon + 1);
    }
    return deregister(k, kNack);
}

void* llid_st_entry(void*) {
    prctl(PR_SET_NAME, "llid_st_task");
    for (;;) {
        {
            std::unique_lock lk(g_task_mu);
            g_task_cv.wait(lk, [] { return g_task_due; });
            g_task_due = false;
        }
        if (olt_init_done.load()) epon_drv_llid_state_scan();
    }
    return nullptr;
}

}  // namespace

std::uint8_t epon_drv_llid_online(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    if (bad_llid(dev, port, llid)) return 0;
    return (llidCfg[port][llid].state.load() & LLID_ONLINE) ? 1 : 0;
}

std::uint8_t epon_drv_llid_state_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    if (bad_llid(dev, port, llid)) return 0;
    llid_mutex.lock();
    const std::uint8_t st = state_of(llidCfg[port][llid].state.load());
    llid_mutex.unlock();
    return st;
}

void epon_drv_llid_state_update(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                                std::uint8_t state) {
    if (bad_llid(dev, port, llid) || state == LLID_ST_IDLE || state > LLID_ST_LOSS) return;
    LlidCfgEntry& e = llidCfg[port][llid];
    llid_mutex.lock();
    const std::uint8_t cur = state_of(e.state.load());
    if (state != LLID_ST_REGISTERED && state != LLID_ST_LOST && state != cur + 1 &&
        state + 1 != cur) {
        qelSyslog(7, "llid(%d-%d-%d) state error from %d to %d.\r\n", dev, port, llid, cur, state);
        qelOnuDeregisterByDevice(dev, port, llid);
        e.state.fetch_and(~LLID_STATE_MASK);
        llid_mutex.unlock();
        return;
    }
    std::uint32_t old = e.state.load();
    while (!e.state.compare_exchange_weak(
        old, (old & ~LLID_STATE_MASK) | (std::uint32_t(state) << LLID_STATE_SHIFT))) {
    }
    llid_mutex.unlock();
    qelSyslog(7, "llid(%d-%d-%d) state %d.\r\n", dev, port, llid, state);
    if (step_due(state)) task_wake();
}

void epon_drv_llid_link_update(std::uint8_t* buf) {
    std::uint16_t port, llid, dev;
    std::uint32_t up;
    std::memcpy(&port, buf, 2);
    std::memcpy(&llid, buf + kEvtLlid, 2);
    std::memcpy(&up, buf + kEvtUp, 4);
    std::memcpy(&dev, buf + kEvtDevice, 2);
    if (bad_llid(dev, port, llid)) {
        qelSyslog(6, "%s param error.\r\n", "epon_drv_llid_link_update");
        return;
    }
    LlidCfgEntry& e = llidCfg[port][llid];
    const std::uint8_t* mac = buf + kEvtMac;
    if (up) {
        if (e.state.load() & LLID_ONLINE) {
            qelSyslog(7, "llid(%d-%d-%d) error, link again.\r\n", dev, port, llid);
            return;
        }
        onu_timeline_begin(port, llid, OnuStep::Registered);
        onu_tk_probe_clear(port, llid);
        std::memcpy(e.mac, mac, 6);
        g_reg_order[port][llid] = ++g_reg_count;
        g_clone[port][llid] = false;
        ++ponLlidCount[port];
        bound_onu_set(e, ONU_ID_NONE);
        e.ctcVer = 0;
        delete[] e.oamInfo;
        e.oamInfo = new (std::nothrow) std::uint8_t[2 * kInfoHalf];
        if (e.oamInfo) {
            std::memcpy(e.oamInfo, buf + kEvtRemote, kInfoHalf);
            std::memcpy(e.oamInfo + kInfoHalf, buf + kEvtLocal, kInfoHalf);
        }
        // Online in the next registration, discovery due: in one change,
        // once the record is ready for its steps.
        {
            std::lock_guard lk(llid_mutex);
            std::uint32_t old = e.state.load(), next;
            do {
                const std::uint8_t reg = std::uint8_t(reg_of(old) % 0xFF + 1);  // 1-255
                next = (old & ~(LLID_STATE_MASK | LLID_REG_MASK)) | LLID_ONLINE |
                       std::uint32_t(reg) << LLID_REG_SHIFT | state_bits(LLID_ST_REGISTERED);
            } while (!e.state.compare_exchange_weak(old, next));
        }
        qelSyslog(7, "llid(%d-%d-%d) state %d.\r\n", dev, port, llid, LLID_ST_REGISTERED);
        task_wake();
        qelSyslog(7, "llid(%d-%d-%d) %02x%02x link up!\r\n", dev, port, llid, mac[4], mac[5]);
        return;
    }
    if (!(e.state.load() & LLID_ONLINE)) {
        qelSyslog(7, "llid(%d-%d-%d) error, lost again.\r\n", dev, port, llid);
        return;
    }
    // The registration ends in one change (offline, loss step due): from
    // here its steps are stale, and its queued ones go.
    std::uint8_t reg;
    {
        std::lock_guard lk(llid_mutex);
        std::uint32_t old = e.state.load();
        while (!e.state.compare_exchange_weak(
            old, (old & ~(LLID_ONLINE | LLID_STATE_MASK)) | state_bits(LLID_ST_LOST))) {
        }
        reg = reg_of(old);
    }
    qel_pon_thread_pool_clear_worker(&ponThreadPool, step_key(port, llid, reg));
    onu_tk_probe_clear(port, llid);
    std::memcpy(g_lost_mac[port][llid], e.mac, 6);
    g_lost_clone[port][llid] = g_clone[port][llid].load();
    g_loss_pending[port][llid] = true;
    qelSyslog(7, "llid(%d-%d-%d) state %d.\r\n", dev, port, llid, LLID_ST_LOST);
    task_wake();
    --ponLlidCount[port];
    delete[] e.oamInfo;
    e.oamInfo = nullptr;
    qelSyslog(7, "llid(%d-%d-%d) %02x%02x link down!\r\n", dev, port, llid, e.mac[4], e.mac[5]);
}

void epon_drv_llid_state_scan() {
    for (std::uint16_t port = 0; port < ONU_PON_NUM; ++port)
        for (std::uint16_t llid = 0; llid < ONU_PER_PON; ++llid) {
            // Each move below happens only if no link event came since this read.
            const std::uint32_t w = llidCfg[port][llid].state.load();
            const std::uint8_t st = state_of(w), reg = reg_of(w);
            if (st == LLID_ST_LOST) state_move(port, llid, LLID_ST_LOST, LLID_ST_LOSS, 0);
            // Every link-down queues one loss step, before the steps of the
            // link's return (a return may overtake the state above).
            if (g_loss_pending[port][llid].exchange(false))
                queue_step(epon_drv_llid_lost_handle, port, llid, 0);
            switch (st) {
            case LLID_ST_REGISTERED:
                if (state_move(port, llid, st, LLID_ST_DISCOVERY, reg))
                    queue_step(epon_drv_llid_discovery_handle, port, llid, reg, OnuStep::Discovery);
                break;
            case LLID_ST_NEGOTIATED:
                if (state_move(port, llid, st, LLID_ST_LOID, reg))
                    queue_step(epon_drv_llid_loid_handle, port, llid, reg, OnuStep::Loid);
                break;
            case LLID_ST_AUTHENTICATED:
                // Identification waits for the vendor-extension probe.
                if (onu_tk_probe_state(port, llid) == TkProbe::Pending) break;
                if (state_move(port, llid, st, LLID_ST_IDENTIFY, reg))
                    queue_step(epon_drv_llid_ctc_info_handle, port, llid, reg, OnuStep::Identify);
                break;
            default: break;
            }
        }
}

int epon_drv_llid_discovery_handle(std::uint32_t key) {
    Key k;
    if (!key_of(key, k)) return 1;
    LlidStepScope mark(k, OnuStep::Discovery);
    if (stale(k)) return 1;
    LlidCfgEntry& e = llidCfg[k.port][k.llid];
    // A second registration of a MAC that is online on the PON (a cloned
    // MAC) goes; the first keeps its id and state.
    if (const int first = earlier_with_mac(k); first >= 0) {
        g_clone[k.port][k.llid] = true;
        static SyslogLimit clones;
        if (clones.hit()) {
            const std::uint8_t* m = e.mac;
            qelSyslog(5, "ONU(llid-%d,%02x-%02x-%02x-%02x-%02x-%02x) MAC is online on llid-%d of PON %d, "
                      "is going down...\r\n", k.llid, m[0], m[1], m[2], m[3], m[4], m[5], first, k.pon + 1);
        }
        return deregister(k, kNack);
    }
    const std::uint8_t auth = qelOnuMacAuthHandle(k.slot, k.pon, k.llid, e.mac);
    if (auth == kMacRefused) {
        qelOnuInvaildOnuRecord(k.dev, k.port, k.llid, e.mac, nullptr, nullptr);
        return deregister(k, kNack);
    }
    if (auth == kMacAdmitted) qelDelOnuFromAuthFailListIfNeed(e.mac);
    pause_step();
    if (stale(k)) return 1;
    const std::uint8_t rc = qelOnuCtcVerNego(std::uint8_t(k.dev), std::uint8_t(k.port),
                                             std::uint8_t(k.llid));
    if (rc == ONU_RSP_OFFLINE) return 1;
    if (rc == ONU_RSP_OK && e.ctcVer != 0) {
        if (stale(k)) return 1;
        // Whether it speaks the vendor extension is known by the time its
        // identification runs.
        onu_tk_probe_send(k.dev, k.port, k.llid);
        return step_move(k, LLID_ST_DISCOVERY, LLID_ST_NEGOTIATED) ? 0 : 1;
    }
    return deregister(k, kDereg);
}

int epon_drv_llid_loid_handle(std::uint32_t key) {
    Key k;
    if (!key_of(key, k)) return 1;
    LlidStepScope mark(k, OnuStep::Loid);
    pause_step();
    if (stale(k)) return 1;
    LlidCfgEntry& e = llidCfg[k.port][k.llid];
    char loid[25] = {}, pwd[13] = {};
    if (qelOnuLoidAuthHandle(k.slot, k.pon, k.llid, e.mac, loid, pwd) == kLoidRefused) {
        qelOnuInvaildOnuRecord(k.dev, k.port, k.llid, e.mac, loid, pwd);
        return deregister(k, kNack);
    }
    qelDelOnuFromAuthFailListIfNeed(e.mac);
    std::memcpy(e.loid, loid, sizeof e.loid);
    std::memcpy(e.loidPwd, pwd, sizeof e.loidPwd);
    return step_move(k, LLID_ST_LOID, LLID_ST_AUTHENTICATED) ? 0 : 1;
}

int epon_drv_llid_ctc_info_handle(std::uint32_t key) {
    static constexpr char fn[] = "epon_drv_llid_ctc_info_handle";
    Key k;
    if (!key_of(key, k)) return 1;
    LlidStepScope mark(k, OnuStep::Identify);
    pause_step();
    if (stale(k)) return 1;
    LlidCfgEntry& e = llidCfg[k.port][k.llid];
    OnuCapInfo info{};
    bool read = false;
    onu_timeline_begin(k.port, k.llid, OnuStep::Capability);
    for (int i = 0; i < kCapReads && !read; ++i)
        read = qelOnuCtcCapabilities(k.dev, k.port, std::uint8_t(k.llid), &info) == ONU_RSP_OK;
    onu_timeline_end(k.port, k.llid, OnuStep::Capability);
    if (!read) return deregister(k, kDereg);
    qelOnuModelReConfig(&info);
    info.ctcVer = e.ctcVer;
    std::uint8_t mode = 0;
    qelOltCtcAuthModeGet(k.slot, k.pon, &mode);
    std::uint8_t onu = 0, link = 0;
    if (mode == kAuthModeManual) {
        if (stale(k)) return 1;
        if (qelOnuMacHashFound(k.slot, k.pon, e.mac, &onu, &link) != 0) {
            IllegalOnuEntry& x = illegalOnuCfg[k.pon][k.llid];
            x.used = 1;
            x.llid = k.llid;
            std::memcpy(x.mac, e.mac, 6);
            std::memcpy(x.modelId, info.modelId, 4);
            epon_drv_pon_led_refresh(k.dev, k.port);
            return 0;
        }
        if (qelOnuMacHashHandle(k.slot, k.pon, info, e.mac, &onu, &link) == ONU_BIND_REFUSED)
            return extra_link_refused(k, info);
        return linkup_queue(k, info, onu, link, true, false);
    }
    if (stale(k)) return 1;
    onu_timeline_begin(k.port, k.llid, OnuStep::Bind);
    const std::uint8_t r = qelOnuMacHashHandle(k.slot, k.pon, info, e.mac, &onu, &link);
    const std::uint8_t* m = e.mac;
    if (r == ONU_BIND_REFUSED) return extra_link_refused(k, info);
    if (r >= kBindFailed) {
        const std::uint8_t* b = info.baseMac;
        qelSyslog(5,
                  "[%s:%d]llid(%d-%d-%d) %02x:%02x:%02x:%02x:%02x:%02x-bMAC(%02x:%02x:%02x:%02x:%02x:%02x) %d\r\n",
                  fn, __LINE__, k.dev, k.port, k.llid, m[0], m[1], m[2], m[3], m[4], m[5], b[0],
                  b[1], b[2], b[3], b[4], b[5], r);
        return deregister(k, kDereg);
    }
    if (r == kBindFull) {
        qelSyslog(5, "ONU Table is full, ONU(llid-%d,%02x-%02x-%02x-%02x-%02x-%02x) is going down...\r\n",
                  k.llid, m[0], m[1], m[2], m[3], m[4], m[5]);
        return deregister(k, kNack);
    }
    onu_timeline_end(k.port, k.llid, OnuStep::Bind);
    return linkup_queue(k, info, onu, link, false, r == kBindNew || r == kBindReclaimed);
}

int epon_drv_llid_lost_handle(std::uint32_t key) {
    Key k;
    if (!key_of(key, k)) return 1;
    linkup_wait(k.port, k.llid);
    const std::uint8_t* mac = g_lost_mac[k.port][k.llid];
    // A cloned MAC's LLID leaves the binding and the LOID of the MAC's ONU.
    const bool clone = g_lost_clone[k.port][k.llid].exchange(false);
    std::uint8_t onu = 0, link = 0;
    if (!clone && qelOnuMacHashFound(k.slot, k.pon, mac, &onu, &link) == 0 &&
        ((onuCfg[k.pon][onu].linkStatus.load() >> ONU_LS_ONLINE_SHIFT) >> link & 1)) {
        epon_drv_llid_link_release(k.slot, k.pon, onu, link);
        std::uint8_t mode = 0;
        qelOltCtcAuthModeGet(k.slot, k.pon, &mode);
        if (mode == kAuthModeDisabled || qelOnuFoundInAuthFailList(mac) != 0) {
            onu_notify(&OnuCoreReceivers::send_onuLinkStatusChange_trap, int(k.slot),
                       int(k.pon), int(onu), int(link), ONU_TRAP_OFFLINE);
            qelSyslog(sysLogL[SYSLOG_ONU_ONOFF], "onu-%d-%d-%d (ctc-%02x) offline...\r\n",
                      k.slot + 1, k.pon + 1, onu + 1, qelOnuCtcVer(k.slot, k.pon, onu));
        }
    }
    qelOnuSendPktFlagFree(k.dev, k.port, k.llid, "epon_drv_llid_lost_handle", __LINE__);
    illegalOnuCfg[k.pon][k.llid] = {};
    if (!clone) qelOnuLoidAuthDeregHandle(k.dev, k.port, k.llid, mac);
    if (epon_drv_llid_online(k.dev, k.port, k.llid)) return 1;
    epon_drv_llid_traffic_disable(k.dev, k.port, k.llid);
    epon_drv_llid_record_flush(k.dev, k.port, k.llid);
    epon_drv_pon_led_refresh(k.dev, k.port);
    return 0;
}

void epon_drv_llid_link_release(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t link) {
    if (slot != 0 || pon >= ONU_PON_NUM || onu >= ONU_PER_PON || link >= ONU_LINK_MAX) return;
    OnuCfgEntry& e = onuCfg[pon][onu];
    const std::uint16_t dev = std::uint16_t(slot * 2 + pon / 4);
    qelOnuVlanPoolRelease(slot, pon, onu);
    const std::uint32_t before = e.linkStatus.fetch_and(~(1u << (ONU_LS_ONLINE_SHIFT + link)));
    const std::uint32_t left = ((before >> ONU_LS_ONLINE_SHIFT) & 0xFF) & ~(1u << link);
    if (left == 0) {
        std::memset(e.swVer, 0, sizeof e.swVer);
        if (e.cache) e.cache->settings.fetch_and(~ONU_CACHE_PRIV_STATES);
        std::uint32_t old = e.flags.load();
        while (!e.flags.compare_exchange_weak(
            old, (old & ~(ONU_FLAG_TK | ONU_FLAG_BIND_MASK)) |
                     (std::uint32_t(ONU_BIND_OFFLINE) << ONU_FLAG_BIND_SHIFT))) {
        }
        onu_notify(&OnuCoreReceivers::send_onuOnlineStatusChange_trap, int(slot), int(pon),
                   int(onu), ONU_TRAP_OFFLINE);
    }
    OnuLinkRecord* first = e.firstLink;
    if (!first) return;
    if (link == 0) return rules_remove(dev, first, slot, pon, onu, 0);
    const std::uint32_t want = ((std::uint32_t(first->mac[3]) << 16 | first->mac[4] << 8 |
                                 first->mac[5]) + link) & 0xFFFFFF;
    for (OnuLinkRecord* prev = first; OnuLinkRecord* r = prev->next; prev = r) {
        const std::uint32_t low = std::uint32_t(r->mac[3]) << 16 | r->mac[4] << 8 | r->mac[5];
        if (low != want) continue;
        rules_remove(dev, r, slot, pon, onu, link);
        prev->next = r->next;
        qelOnuLinkFree(r);
        return;
    }
}

int epon_drv_llid_traffic_enable(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    return traffic_set(dev, port, llid, 1, 3, "epon_drv_llid_traffic_enable error.\r\n");
}

int epon_drv_llid_traffic_disable(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    return traffic_set(dev, port, llid, 0, 2, "epon_drv_llid_traffic_disable error.\r\n");
}

void epon_drv_llid_record_flush(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    if (bad_llid(dev, port, llid)) return;
    const std::uint8_t zero[6] = {};
    if (olt_mpcp_mac_llid_set(dev, port, llid, zero) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    olt_mpcp_mac_llid_set(dev, port, llid, zero);
}

void epon_drv_pon_led_refresh(std::uint16_t dev, std::uint16_t port) {
    if (dev != 0 || port >= ONU_PON_NUM) return;
    // Link-ups of one PON refresh it side by side.
    static std::mutex& led_mu = *new std::mutex;
    std::lock_guard lk(led_mu);
    bool on = false;
    for (int o = 0; o < ONU_PER_PON && !on; ++o)
        on = (onuCfg[port][o].linkStatus.load() >> ONU_LS_ONLINE_SHIFT) & 0xFF;
    for (int l = 0; l < ONU_PER_PON && !on; ++l) on = illegalOnuCfg[port][l].used;
    epon_drv_pon_led_update(dev, port, on, &ponLedOn[port]);
}

void epon_drv_pon_led_update(std::uint16_t dev, std::uint16_t port, std::uint8_t on,
                             std::uint8_t* led) {
    struct sysinfo si{};
    sysinfo(&si);
    const std::uint32_t bit = 1u << (dev * 4 + port);
    const std::uint32_t mask = qelPonLedStatusGet();
    bool changed = false;
    if (on && *led == 0) {
        qelPonLedStatusChg(mask | bit);
        *led = 1;
        changed = true;
    } else if (!on && *led != 0) {
        qelPonLedStatusChg(mask & ~bit);
        *led = 0;
        changed = true;
    }
    if (changed) portChangeInfo[dev * 4 + port + kPonLedPort] = std::uint32_t(si.uptime);
}

void epon_drv_llid_lao_alarm(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    laser_alarm("Always On", dev, port, llid);
}

void epon_drv_llid_lol_alarm(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    laser_alarm("Over-Lapping", dev, port, llid);
}

void qelOnuInit() {
    static constexpr char fn[] = "qelOnuInit";
    qelPonLedStatusChg(0);
    // ponLlidCount starts at zero and already counts the links the chip
    // reported while the OLT came up.
    onu_timeline_init();
    qel_pon_thread_pool_init(&ponThreadPool, 4);
    linkup_start();
    // At the process stop the workers end their steps before the pool goes,
    // and the pool's loss steps no longer wait for link-ups.
    cs_queue_stop_hook_add([] { qel_pon_thread_pool_destroy(&ponThreadPool); });
    cs_queue_stop_hook_add(linkup_stop);
    if (qelEvtAlarmThreadStart() != 0)
        qelSyslog(2, "(%s) Create evt alarm thread error...\r\n", fn);
    if (qelOnuOamTimeoutStart() != 0)
        qelSyslog(2, "(%s) Create OAM response Timeout error...\r\n", fn);
    if (onu_thread_start(llid_st_entry, 0) != 0)
        qelSyslog(2, "(%s) Create ONU state-checking thread1 error...\r\n", fn);
}

void qelOnuLifeCycleGo() { task_wake(); }

void epon_drv_pon_linkup_wait(std::uint16_t dev, std::uint16_t port) {
    if (dev != 0 || port >= ONU_PON_NUM) return;
    LinkupLane& l = g_linkup;
    std::unique_lock lk(l.mu);
    l.done.wait(lk, [&] {
        for (std::uint8_t n : l.pending[port])
            if (n != 0) return false;
        return true;
    });
}

void epon_drv_llid_task_wake() { task_wake(); }

// RSTP timers: start and stop, start values, the one-second tick that counts
// them down and posts expiries to the private timer queue, and the task that
// acts on each expiry and on the link scan.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/switchsdk/bcm.h"
#include "switch/rstp.h"
#include "switch/rstp_bpdu.h"
#include "switch/rstp_internal.h"
#include "switch/sw_thread.h"
#include "switch/trunk.h"
#include "system/syslog.h"

namespace {

// A message of the timer queue: the timer id as its type, then the port index
// and four bytes the receiver ignores.
struct RstpTimerMsg {
    // The timer id is the message type, so a valid id must be positive for msgsnd. The port index
    // fills the first four bytes of text.
    long type;
    std::uint8_t text[8];
};

bool index_ok(std::uint32_t index) { return index < RSTP_PORTS; }

// Returns false when there is no queue. IPC_NOWAIT makes a full queue fail instead of blocking the
// tick. The size passed counts only text.
bool post(int id, std::uint32_t index) {
    int qid = rstpTable.bridge.timerQueueId;
    if (qid < 0) return false;
    RstpTimerMsg m{id, {}};
    std::memcpy(m.text, &index, sizeof index);
    return msgsnd(qid, &m, sizeof m.text, IPC_NOWAIT) == 0;
}

// Ticks in counting order, with the line logged when a post fails.
struct TickOrder {
    int id;
    const char* failed;
};
// The order matters because the tick gives up at the first failed post. Timers later in this list,
// later ports, and that second's link scan post are then skipped.
constexpr TickOrder kTickOrder[] = {
    {RSTP_RCVD_INFO_WHILE, "Send rstp rcvdInfoWhile timer expired msg failed!\n\r"},
    {RSTP_FD_WHILE, "Send rstp fdWhile timer expired msg failed!\n\r"},
    {RSTP_TC_WHILE, "Send rstp tcWhile timer expired msg failed!\n\r"},
    {RSTP_MDELAY_WHILE, "Send rstp mdelayWhile timer expired msg failed!\n\r"},
    {RSTP_EDGE_DELAY_WHILE, "Send rstp edgeDelayWhile timer expired msg failed!\n\r"},
    {RSTP_RR_WHILE, "Send rstp rrWhile timer expired msg failed!\n\r"},
    {RSTP_RB_WHILE, "Send rstp rbWhile timer expired msg failed!\n\r"},
    {RSTP_HELLO_WHEN, nullptr},
};

bool switch_port_enabled(int index) {
    int en = 0;
    return bcm_port_enable_get(0, index + RSTP_SW_PORT_BASE, &en) == 0 && en;
}

void link_scan() {
    for (int i = 0; i < RSTP_PORTS; ++i) {
        // rstp_record gives trunk members the master's record, so the master is enabled or
        // disabled from each member's link and from the master's switch enable.
        RstpPort& s = rstp_record(i);
        s.txCount = 0;   // the hold count limits each second's transmissions
        if (s.adminP2pMac == RSTP_ADMIN_AUTO) s.operP2pMac = rstpGetPortDuplexStatus(i) == 0;
        bool link = rstpGetPortLinkStatus(i) == 1;
        bool enabled = switch_port_enabled(int(s.index));
        if (enabled && link && !s.portEnabled) rstpEnablePort(&s);
        else if ((!enabled || !link) && s.portEnabled) rstpDisablePort(&s);
        int t = trunkGetPortTrunkId(i);
        // Non-master trunk members keep their own records off, even after their link enabled the
        // master's record.
        if (t >= 0 && trunkGetMasterPort(t) != i) rstpTable.port[i].portEnabled = false;
        rstpTable.port[i].txCount = 0;
    }
}

// Aging does nothing for a disabled port. When the root port ages out, every enabled port's vector
// is reset with this bridge as root at cost 0 and marked aged for reselection. The root vector
// ends as the last such port's vector. The aged port itself then becomes designated before a full
// role selection runs.
void info_aged(RstpPort& p) {
    RstpBridge& b = *p.bridge;
    if (p.infoType == TYPE_DISABLED) return;
    rstpStopTimer(&p, RSTP_RCVD_INFO_WHILE);
    if (p.role == RSTP_ROLE_ROOTPORT) {
        for (auto& q : rstpTable.port) {
            if (!q.portEnabled) continue;
            q.vector = {b.bridgeId, 0, b.bridgeId, q.portId};
            b.rootVector = q.vector;
            q.infoType = TYPE_AGED;
            q.selected = false;
            q.reselect = true;
        }
        p.role = RSTP_ROLE_DESIGNATED;
    }
    rstpBecomeDesignatedPort(&p);
    rstpPortRoleSelection(&b);
}

}  // namespace

bool rstpTimerRunning(const RstpPort* p, int id) {
    // Id 0 and ids outside 1..RSTP_RB_WHILE never count as running.
    return p && id >= 1 && id <= RSTP_RB_WHILE && p->timer[id].running;
}

int rstpStartTimer(RstpPort* p, int id, std::uint32_t seconds) {
    // Returns 1 and does nothing while RSTP is off. Id 0 is accepted and ignored. A running timer
    // is not restarted, so callers stop it first to get a fresh count. Starting rrWhile also sets
    // the port's bit in rrPortMap.
    if (!p || id < 0 || id > RSTP_RB_WHILE || !rstpGetEnableHdl()) return 1;
    if (id == 0 || p->timer[id].running) return 0;
    p->timer[id].count = seconds;
    p->timer[id].running = 1;
    if (id == RSTP_RR_WHILE) p->bridge->rrPortMap |= std::uint8_t(1u << p->index);
    return 0;
}

int rstpStopTimer(RstpPort* p, int id) {
    if (!p || id < 0 || id > RSTP_RB_WHILE || !rstpGetEnableHdl()) return 1;
    if (id == 0) return 0;
    p->timer[id].running = 0;
    p->timer[id].count = 0;
    if (id == RSTP_RR_WHILE) p->bridge->rrPortMap &= std::uint8_t(~(1u << p->index));
    return 0;
}

std::uint32_t rstpGetFdWhileValue(const RstpPort* p) {
    const RstpTimes& t = p->bridge->rootTimes;
    // With hello 2 and forward delay 15, an RSTP point-to-point port waits 2 seconds per step and
    // any other port waits 15.
    return p->sendRstp && p->operP2pMac ? t.helloTime : t.forwardDelay;
}

std::uint32_t rstpGetTcWhileValue(const RstpPort* p) {
    const RstpTimes& t = p->bridge->rootTimes;
    // With hello 2, maxAge 20 and forward delay 15, tcWhile runs 3 seconds on an RSTP
    // point-to-point port and 35 seconds elsewhere.
    return p->sendRstp && p->operP2pMac ? t.helloTime + 1u : std::uint32_t(t.maxAge) + t.forwardDelay;
}

std::uint32_t rstpGetInfoWhileValue(RstpPort* p) {
    const RstpTimes& t = p->bridge->rootTimes;
    // This adds to the port's messageAge as a side effect: 1 when maxAge is below 32, else
    // maxAge/16. With maxAge 20, hello 2 and age 0, the age becomes 1 and the result is min(6, 19)
    // = 6. From age 19 the age reaches 20 and the result is 0.
    std::uint16_t increment = t.maxAge < 32 ? 1 : std::uint16_t(t.maxAge / 16);
    p->times.messageAge = std::uint16_t(p->times.messageAge + increment);
    if (p->times.messageAge >= t.maxAge) return 0;
    return std::min<std::uint32_t>(3u * t.helloTime, std::uint32_t(t.maxAge - p->times.messageAge));
}

int rstpTimerTickHdl() {
    if (!rstpGetEnableHdl()) return 0;
    for (auto& p : rstpTable.port) {
        if (!p.portEnabled) continue;
        for (const auto& o : kTickOrder) {
            RstpTimer& t = p.timer[o.id];
            if (!t.running) continue;
            // A count above 1 only counts down. A count of 1 or 0 expires on this tick, so a timer
            // started at 3 expires on the third tick.
            if (t.count > 1) {
                t.count = t.count - 1;
                continue;
            }
            // The timer is stopped before its expiry is posted, so the handler can restart it with
            // rstpStartTimer.
            t.count = 0;
            t.running = 0;
            if (post(o.id, p.index)) continue;
            if (o.failed) qelSyslog(3, "%s", o.failed);
            else qelSyslog(3, "Send rstp helloWhen timer expired msg failed! reason: %s\n\r", std::strerror(errno));
            return 0;
        }
    }
    // The link scan is posted once per tick, with index 0.
    if (!post(RSTP_LINK_SCAN, 0)) qelSyslog(3, "Send rstp link scan timer expired msg failed!\n\r");
    return 0;
}

void rstpTimerExpiredHandle(int id, std::uint32_t index) {
    // Port timers need a valid index. Ids up to 0 and ids above the link scan are dropped, as is
    // tcWhile, whose expiry ends with the tick stopping it.
    if (id >= 1 && id <= RSTP_RB_WHILE && !index_ok(index)) return;
    if (id <= 0 || id == RSTP_TC_WHILE || id > RSTP_LINK_SCAN) return;
    std::lock_guard lock(rstpTable.bridge.sem);
    // Messages queued before a disable are dropped once the lock is held.
    if (!rstpGetEnableHdl()) return;
    if (id == RSTP_LINK_SCAN) return link_scan();
    RstpPort& p = rstpTable.port[index];
    RstpBridge& b = rstpTable.bridge;
    switch (id) {
    case RSTP_HELLO_WHEN:
        // A BPDU carries new info when info is already pending, when the port is designated, or
        // when it is the root port during tcWhile.
        p.newInfo = p.newInfo || p.role == RSTP_ROLE_DESIGNATED ||
                    (p.role == RSTP_ROLE_ROOTPORT && rstpTimerRunning(&p, RSTP_TC_WHILE));
        rstpSendBpduPacket(&p, 1);
        rstpStartTimer(&p, RSTP_HELLO_WHEN, b.rootTimes.helloTime);
        break;
    case RSTP_RCVD_INFO_WHILE: info_aged(p); break;
    case RSTP_FD_WHILE:
        // A discarding root or designated port moves to learning for another fdWhile. A learning
        // port then moves to forwarding and announces the topology change.
        if (p.state == RSTP_DISCARDING && (p.role == RSTP_ROLE_ROOTPORT || p.role == RSTP_ROLE_DESIGNATED)) {
            rstpSetPortState(&p, RSTP_LEARNING);
            rstpStartTimer(&p, RSTP_FD_WHILE, rstpGetFdWhileValue(&p));
        } else if (p.state == RSTP_LEARNING) {
            p.proposing = false;
            rstpSetPortState(&p, RSTP_FORWARDING);
            rstpCheckTopolotyChange(&p, nullptr);
        }
        break;
    case RSTP_MDELAY_WHILE:
        // A mismatch switches the send mode to whichever protocol is being received.
        if (p.sendRstp != p.rcvdRstp) {
            if (p.sendRstp) rstpMagrateSendStp(&p);
            else rstpMagrateSendRstp(&p);
        }
        break;
    case RSTP_EDGE_DELAY_WHILE: {
        int edge = rstpGetPortAdminEdgeHdl(int(index));
        // Admin ON makes a switch-enabled port edge. With AUTO, the port becomes edge only if
        // edgeDelayWhile is not running, as after its own expiry, and the port is sending RSTP.
        if ((switch_port_enabled(int(index)) && edge == RSTP_ADMIN_ON) ||
            (!rstpTimerRunning(&p, RSTP_EDGE_DELAY_WHILE) && edge == RSTP_ADMIN_AUTO && p.sendRstp)) {
            p.operEdge = true;
            p.proposing = false;
            rstpStopTimer(&p, RSTP_FD_WHILE);
            rstpSetPortState(&p, RSTP_FORWARDING);
            rstpCheckTopolotyChange(&p, nullptr);
        }
        break;
    }
    case RSTP_RR_WHILE:
        // Role selection reruns only once no port has rrWhile running.
        b.rrPortMap &= std::uint8_t(~(1u << index));
        if (b.rrPortMap == 0) rstpPortRoleSelection(&b);
        break;
    case RSTP_RB_WHILE:
        // A root port that is not yet forwarding gets a fresh rbWhile of twice helloTime and stays
        // discarding.
        if (p.role == RSTP_ROLE_ROOTPORT && p.state != RSTP_FORWARDING) {
            rstpStopTimer(&p, RSTP_RB_WHILE);
            rstpSetPortState(&p, RSTP_DISCARDING);
            rstpStartTimer(&p, RSTP_RB_WHILE, 2u * b.rootTimes.helloTime);
        }
        break;
    default: break;
    }
}

void rstp_timer_queue_run() {
    RstpTimerMsg m{};
    // Drains the queue without blocking until msgrcv fails, for example on an empty queue. Each
    // message is handled the same way as in the task.
    while (msgrcv(rstpTable.bridge.timerQueueId, &m, sizeof m.text, 0, IPC_NOWAIT) >= 0) {
        std::uint32_t index = 0;
        std::memcpy(&index, m.text, sizeof index);
        rstpTimerExpiredHandle(int(m.type), index);
    }
}

void* rstpTimerExpiredHandleTask(void*) {
    prctl(PR_SET_NAME, "rstpTimerExpiredHandleTask");   // the kernel keeps 15 characters
    // Cancellation is allowed only between messages, so a cancel never lands while a handler holds
    // the semaphore.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    for (;;) {
        RstpTimerMsg m{};
        // The receive blocks. EINTR is retried. Any other error is logged and retried after one
        // second, unless the queue is gone or the switch is stopping.
        if (msgrcv(rstpTable.bridge.timerQueueId, &m, sizeof m.text, 0, 0) < 0) {
            if (errno == EINTR) continue;
            // Removed as the process ends, or by the switch's stop.
            if (errno == EIDRM || sw_thread_stopping()) return nullptr;
            qelSyslog(3, "Receive from rstp timer message queue failed, reason: %s\n\r", std::strerror(errno));
            sw_thread_sleep(std::chrono::seconds(1));
            continue;
        }
        std::uint32_t index = 0;
        std::memcpy(&index, m.text, sizeof index);
        rstpTimerExpiredHandle(int(m.type), index);
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        pthread_testcancel();
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    }
}

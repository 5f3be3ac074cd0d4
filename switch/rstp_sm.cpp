// RSTP decisions: switching the protocol and single ports on and off, role
// selection, role changes, port states, proposal and agreement, protocol
// migration and topology changes. Callers hold the RSTP semaphore except for
// rstpEnableHdl and rstpDisableHdl.
#include <cstring>

#include "platform/switchsdk/bcm.h"
#include "switch/cpu_path.h"
#include "switch/fp.h"
#include "switch/rstp.h"
#include "switch/rstp_bpdu.h"
#include "switch/rstp_internal.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "system/syslog.h"

namespace {

// Every SDK call here uses unit 0, and a GE index maps to switch port index + RSTP_SW_PORT_BASE.
constexpr int kUnit = 0;
// This is the destination address of the bridge protocol frames. The same bytes key both the
// multicast group that is removed and the L2 cache entry that is set when RSTP is enabled.
constexpr std::uint8_t kBpduMac[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};

// Returns true only when the SDK read succeeds and reports the port enabled, so a failed read
// counts as disabled.
bool port_enabled_in_switch(int index) {
    int en = 0;
    return bcm_port_enable_get(kUnit, index + RSTP_SW_PORT_BASE, &en) == 0 && en;
}

// Returns true only when the SDK read succeeds and reports link up, so a failed read counts as
// down.
bool link_up(int index) {
    int up = 0;
    return bcm_port_link_status_get(kUnit, index + RSTP_SW_PORT_BASE, &up) == 0 && up;
}

// Whether candidate a is strictly better than b as root port.
bool better_root_port(const RstpPort& a, const RstpPort& b) {
    // The lower root id wins first. Next comes the cost to the root through this port: the port's
    // own path cost plus the advertised cost. For example, 20000 advertised over a 20000 port
    // gives 40000 and beats 0 advertised over a 200000 port. After that the lower designated
    // bridge, then the lower designated port, then the lower own port id wins. Full equality
    // returns false, so the earlier candidate stays best.
    if (a.vector.rootId != b.vector.rootId) return a.vector.rootId < b.vector.rootId;
    std::uint32_t ca = rstp_path_cost(int(a.index)) + a.vector.rootPathCost;
    std::uint32_t cb = rstp_path_cost(int(b.index)) + b.vector.rootPathCost;
    if (ca != cb) return ca < cb;
    if (a.vector.designatedBridgeId != b.vector.designatedBridgeId)
        return a.vector.designatedBridgeId < b.vector.designatedBridgeId;
    if (a.vector.designatedPortId != b.vector.designatedPortId)
        return a.vector.designatedPortId < b.vector.designatedPortId;
    return a.portId < b.portId;
}

// operEdge is true only for admin ON, so AUTO counts as not edge. A forced link type sets
// point-to-point directly. With AUTO, full duplex (duplex status 0) means point-to-point when
// auto_link_from_duplex is set; otherwise the link is taken as point-to-point.
void oper_from_admin(RstpPort& p, bool auto_link_from_duplex) {
    int i = int(p.index);
    p.operEdge = rstp_admin_edge(i) == RSTP_ADMIN_ON;
    std::uint32_t link = rstp_admin_link(i);
    if (link != RSTP_ADMIN_AUTO) p.operP2pMac = link == RSTP_ADMIN_ON;
    else p.operP2pMac = auto_link_from_duplex ? rstpGetPortDuplexStatus(i) == 0 : true;
}

bool running(const RstpPort* p, int id) { return rstpTimerRunning(p, id); }

void stop_if_running(RstpPort* p, int id) {
    if (running(p, id)) rstpStopTimer(p, id);
}

// The root port's actions once selected (step 3 of the assignment).
void root_port_actions(RstpBridge* b, RstpPort& p) {
    // A pending proposal is answered by the agreement path and nothing else runs for this port
    // this pass. Clearing proposed keeps the next pass from answering it again.
    if (p.proposed) {
        rstpRcvdProposalHdl(&p);
        p.proposed = false;
        return;
    }
    if (p.state == RSTP_FORWARDING) return;
    // Bit j of rrPortMap marks a port whose rrWhile runs. Each such port has rrWhile stopped,
    // which also clears its bit. Those that are non-edge designated ports are forced to discarding
    // first.
    for (int j = 0; j < RSTP_PORTS; ++j) {
        if (!(b->rrPortMap >> j & 1)) continue;
        RstpPort& q = rstpTable.port[j];
        if (q.role == RSTP_ROLE_DESIGNATED && !q.operEdge) rstpSetPortState(&q, RSTP_DISCARDING);
        rstpStopTimer(&q, RSTP_RR_WHILE);
    }
    // Only with neither fdWhile nor rbWhile running does the port restart from discarding. The
    // fdWhile expiries in the timer handler then move it to learning and then to forwarding.
    if (!running(&p, RSTP_FD_WHILE) && !running(&p, RSTP_RB_WHILE)) {
        rstpSetPortState(&p, RSTP_DISCARDING);
        rstpStartTimer(&p, RSTP_FD_WHILE, rstpGetFdWhileValue(&p));
    }
}

void designated_port_actions(RstpBridge* b, RstpPort& p) {
    // rrWhile is dropped for edge ports and for ports not yet learning or forwarding.
    if ((p.operEdge || (p.state != RSTP_LEARNING && p.state != RSTP_FORWARDING)) && running(&p, RSTP_RR_WHILE))
        rstpStopTimer(&p, RSTP_RR_WHILE);
    if (p.operEdge) {
        p.proposing = false;
        if (p.state != RSTP_FORWARDING) {
            rstpSetPortState(&p, RSTP_FORWARDING);
            // With operEdge just confirmed true, this check with no BPDU propagates nothing. It
            // only handles a port whose role is not root or designated.
            rstpCheckTopolotyChange(&p, nullptr);
            rstpStopTimer(&p, RSTP_FD_WHILE);
        }
    } else if (running(&p, RSTP_RR_WHILE)) {
        rstpSetPortState(&p, RSTP_DISCARDING);
    } else if (p.state != RSTP_FORWARDING && !p.proposing) {
        p.proposing = true;
        p.newInfo = 1;
        rstpStartTimer(&p, RSTP_EDGE_DELAY_WHILE, p.operP2pMac ? 3 : b->rootTimes.maxAge);
        rstpSendBpduPacket(&p, 1);
    }
}

}  // namespace

// Returns 1 or 0. A trunk counts as up when any member's link is up; a standalone port reports its
// own link.
int rstpGetPortLinkStatus(int index) {
    int t = trunkGetPortTrunkId(index);
    if (t < 0) return link_up(index) ? 1 : 0;
    for (int i : rstp_members(index))
        if (link_up(i)) return 1;
    return 0;
}

// The sense is inverted: 0 means full duplex and 1 means half duplex or unknown. For a trunk, the
// master's duplex is used when its link is up; otherwise any member that is up and full duplex
// gives 0. A trunk with no master gives 1.
int rstpGetPortDuplexStatus(int index) {
    auto duplex_full = [](int i) {
        int d = 0;
        return bcm_port_duplex_get(kUnit, i + RSTP_SW_PORT_BASE, &d) == 0 && d == BCM_PORT_DUPLEX_FULL;
    };
    int t = trunkGetPortTrunkId(index);
    if (t < 0) return duplex_full(index) ? 0 : 1;
    int master = trunkGetMasterPort(t);
    if (master < 0) return 1;
    if (link_up(master)) return duplex_full(master) ? 0 : 1;
    for (int i : rstp_members(index))
        if (link_up(i) && duplex_full(i)) return 0;
    return 1;
}

// If already enabled, returns 0 and does nothing.
int rstpEnableHdl() {
    if (rstpGetEnableHdl()) return 0;
    swCfg.rstp.flags |= 1u << 31;
    {
        std::lock_guard lock(rstpTable.bridge.sem);
        rstpDataInit2(&rstpTable.bridge);
        for (int i = 0; i < RSTP_PORTS; ++i) {
            // rstp_record gives a trunk's members the master's record. The !portEnabled test keeps
            // a trunk from being enabled once per member. Returning from inside the block releases
            // the semaphore through lock_guard.
            RstpPort& p = rstp_record(i);
            if (port_enabled_in_switch(i) && rstpGetPortLinkStatus(i) == 1 && !p.portEnabled && rstpEnablePort(&p))
                return 1;
        }
    }
    // The BPDU flood group on VLAN 1 over ports 21-24 is dismantled, first its ports and then the
    // address, so protocol frames stop being flooded.
    bcm_mcast_addr_t mc;
    bcm_mcast_addr_t_init(&mc, kBpduMac, 1);
    for (int p = 21; p <= 24; ++p) BCM_PBMP_PORT_ADD(mc.pbmp, p);
    bcm_mcast_port_remove(kUnit, &mc);
    bcm_mcast_addr_remove(kUnit, kBpduMac, 1);
    // The entry at cache index 1 matches the full address, since the mask is all ones.
    bcm_l2_cache_addr_t c;
    bcm_l2_cache_addr_t_init(&c);
    std::memcpy(c.mac, kBpduMac, 6);
    std::memset(c.mac_mask, 0xFF, 6);
    // Not switched; the uplinks' field rules copy them to the CPU's protocol
    // queue, each port at a rate of its own. Without those rules (the field
    // processor failed) the entry copies them, at the queue's rate.
    c.flags = BCM_L2_CACHE_BPDU | BCM_L2_CACHE_SETPRI;
    // A nonzero return from the field processor call counts as failure.
    if (kpx_fp_bpdu_to_cpu(1) != 0) c.flags |= BCM_L2_CACHE_CPU;
    c.prio = SW_RX_COS_PROTO;
    int used = 0;
    return bcm_l2_cache_set(kUnit, 1, &c, &used) == 0 ? 0 : 1;
}

// If already disabled, returns 0 and does nothing.
int rstpDisableHdl() {
    if (!rstpGetEnableHdl()) return 0;
    {
        std::lock_guard lock(rstpTable.bridge.sem);
        RstpBridge& b = rstpTable.bridge;
        b.rootVector = {};
        b.rootTimes = {};
        for (auto& p : rstpTable.port) {
            // rstpStopTimer does nothing while RSTP is off, so the enable bit is cleared only
            // after this loop.
            for (int id : {RSTP_HELLO_WHEN, RSTP_RCVD_INFO_WHILE, RSTP_FD_WHILE, RSTP_TC_WHILE}) rstpStopTimer(&p, id);
            p.portEnabled = false;
            p.vector = {};
            p.times = {};
            oper_from_admin(p, false);
            p.infoType = TYPE_DISABLED;
            p.selectedRole = p.role = 0;
            // With RSTP off, every port is left forwarding.
            rstpSetPortState(&p, RSTP_FORWARDING);
        }
        swCfg.rstp.flags &= ~(1u << 31);
    }
    // If the cache delete fails, this returns 1 and leaves the field rules and the flood group
    // untouched.
    if (bcm_l2_cache_delete(kUnit, 1) != 0) return 1;
    kpx_fp_bpdu_to_cpu(0);
    rstp_flood_group_create();
    return 0;
}

// Only a standalone port or a trunk master gets portEnabled. The other members stay off and are
// represented by the master's record. A forceVersion below 2 selects STP sending. The migration
// does not change sendRstp while mdelayWhile still runs.
int rstpEnablePort(RstpPort* p) {
    if (!p) return 1;
    int i = int(p->index);
    int t = trunkGetPortTrunkId(i);
    p->portEnabled = t < 0 || trunkGetMasterPort(t) == i;
    oper_from_admin(*p, true);
    if (p->forceVersion < 2) {
        p->rcvdRstp = false;
        rstpMagrateSendStp(p);
    } else {
        p->rcvdRstp = true;
        rstpMagrateSendRstp(p);
    }
    // The port starts as disabled with aged info. Selection step 1 then skips it, and step 5 makes
    // it designated and sends its BPDU through rstpUpdtPortInfo, which sets newInfo. That flag is
    // cleared again right after.
    p->role = RSTP_ROLE_DISABLED;
    p->infoType = TYPE_AGED;
    rstpSetPortState(p, RSTP_DISCARDING);
    rstpPortRoleSelection(p->bridge);
    p->newInfo = 0;
    rstpStartTimer(p, RSTP_HELLO_WHEN, p->bridge->rootTimes.helloTime);
    return 0;
}

int rstpDisablePort(RstpPort* p) {
    if (!p) return 1;
    // Stops each timer id from RSTP_HELLO_WHEN through RSTP_RB_WHILE.
    for (int id = RSTP_HELLO_WHEN; id <= RSTP_RB_WHILE; ++id) rstpStopTimer(p, id);
    p->infoType = TYPE_DISABLED;
    p->portEnabled = false;
    p->selected = false;
    p->rcvdRstp = p->sendRstp = p->reselect = true;
    p->role = p->selectedRole = 0;
    oper_from_admin(*p, true);
    rstpSetPortState(p, RSTP_DISABLED);
    // Selection reruns so the remaining ports can take over the roles this port held.
    rstpPortRoleSelection(p->bridge);
    return 0;
}

// True only when both the designated bridge and the designated port in the port's vector are this
// bridge and this port.
bool rstpIsDesignatedPort(const RstpPort* p) {
    return p->vector.designatedBridgeId == p->bridge->bridgeId && p->vector.designatedPortId == p->portId;
}

void rstpBecomeDesignatedPort(RstpPort* p) {
    const RstpBridge& b = *p->bridge;
    p->selectedRole = RSTP_ROLE_DESIGNATED;
    // Only maxAge, helloTime and forwardDelay are copied, so the port's messageAge is left as it
    // was.
    p->vector = {b.rootVector.rootId, b.rootVector.rootPathCost, b.bridgeId, p->portId};
    p->times.maxAge = b.rootTimes.maxAge;
    p->times.helloTime = b.rootTimes.helloTime;
    p->times.forwardDelay = b.rootTimes.forwardDelay;
}

int rstpDesignatedPortSelection(RstpBridge* b) {
    if (!b) return 1;
    const RstpPriorityVector& root = b->rootVector;
    for (auto& p : rstpTable.port) {
        if (!p.portEnabled) continue;
        const RstpPriorityVector& v = p.vector;
        // A port that is already designated, or whose recorded root differs from the bridge's,
        // becomes designated without comparing which root is better. Otherwise the lower root path
        // cost decides, then the lower bridge id, and a full tie goes to the port when the
        // recorded designated port id is at least its own. For example, equal root and cost with
        // this bridge's id below the recorded designated bridge makes the port designated.
        bool designated = rstpIsDesignatedPort(&p) || v.rootId != root.rootId;
        if (!designated && root.rootPathCost != v.rootPathCost) designated = root.rootPathCost < v.rootPathCost;
        else if (!designated && b->bridgeId != v.designatedBridgeId) designated = b->bridgeId < v.designatedBridgeId;
        else if (!designated) designated = v.designatedPortId >= p.portId;
        if (designated) rstpBecomeDesignatedPort(&p);
    }
    return 0;
}

// Rewrites the port's vector as this bridge's own root information, marks it mine, clears
// proposing and synced, and sends a BPDU at once.
void rstpUpdtPortInfo(RstpPort* p) {
    const RstpBridge& b = *p->bridge;
    p->vector = {b.rootVector.rootId, b.rootVector.rootPathCost, b.bridgeId, p->portId};
    p->times = b.rootTimes;
    p->proposing = p->synced = false;
    p->infoType = TYPE_MINE;
    p->newInfo = 1;
    rstpSendBpduPacket(p, 1);
}

int rstpPortRoleSelection(RstpBridge* b) {
    if (!b) return 1;
    // 1. The root port.
    RstpPort* best = nullptr;
    for (auto& p : rstpTable.port) {
        // Only received information from another bridge can supply a root port.
        if (!p.portEnabled || p.role == RSTP_ROLE_DISABLED || p.infoType != TYPE_RECEIVED ||
            p.vector.designatedBridgeId == b->bridgeId)
            continue;
        if (!best || better_root_port(p, *best)) best = &p;
    }
    // 2. The root priority vector.
    if (best && best->vector.rootId < b->bridgeId) {
        b->rootVector.rootId = best->vector.rootId;
        // For example, a cost of 20000 advertised over a port whose own cost is 20000 puts 40000
        // in the root vector.
        b->rootVector.rootPathCost = rstp_path_cost(int(best->index)) + best->vector.rootPathCost;
        b->rootVector.designatedBridgeId = best->vector.designatedBridgeId;
        b->rootPort = best->index;
        b->rootTimes = best->times;
    } else {
        // This bridge is the root: its id as root and as designated bridge, cost 0, and 0xFFFF as
        // rootPort, which matches no port index.
        b->rootVector = {b->bridgeId, 0, b->bridgeId, 0};
        b->rootPort = 0xFFFF;
        b->rootTimes = {swCfg.rstp.maxAge, 0, b->bridgeTimes.helloTime, swCfg.rstp.forwardDelay};
    }
    // 3-4. Designated ports.
    rstpDesignatedPortSelection(b);
    // 5. Each enabled port's role.
    for (auto& p : rstpTable.port) {
        if (!p.portEnabled) continue;
        int ge = int(p.index) + 1;
        qelSyslog(7, "GE(%d) infoType=%d\r\n", ge, int(p.infoType));
        // Each pass repeats only while something called in it set reselect again, with at most 8
        // passes per port.
        for (int round = 0; round < 8; ++round) {
            p.reselect = false;
            switch (p.infoType) {
            case TYPE_DISABLED: p.selectedRole = RSTP_ROLE_DISABLED; break;
            case TYPE_AGED:
                p.selectedRole = RSTP_ROLE_DESIGNATED;
                rstpUpdtPortInfo(&p);
                break;
            case TYPE_MINE: {
                p.selectedRole = RSTP_ROLE_DESIGNATED;
                const auto& v = p.vector;
                const auto& r = b->rootVector;
                const auto& t = b->rootTimes;
                // The port's info is re-sent only when it has drifted from the bridge's root
                // vector or root times.
                if (v.rootId != r.rootId || v.rootPathCost != r.rootPathCost || v.designatedPortId != p.portId ||
                    p.times.helloTime != t.helloTime || p.times.maxAge != t.maxAge ||
                    p.times.forwardDelay != t.forwardDelay)
                    rstpUpdtPortInfo(&p);
                break;
            }
            case TYPE_RECEIVED:
                if (p.index == b->rootPort) {
                    const auto& v = p.vector;
                    const auto& r = b->rootVector;
                    // The root port's received info no longer yields the root vector, so the port
                    // becomes designated with this bridge's own info.
                    if (r.rootPathCost != rstp_path_cost(ge - 1) + v.rootPathCost || r.rootId != v.rootId ||
                        r.designatedBridgeId != v.designatedBridgeId) {
                        qelSyslog(7, "GE(%d) %s\r\n", ge, "rstpPortRoleAssignment");
                        p.selectedRole = RSTP_ROLE_DESIGNATED;
                        rstpUpdtPortInfo(&p);
                    } else {
                        p.selectedRole = RSTP_ROLE_ROOTPORT;
                    }
                } else if (p.vector.designatedBridgeId == b->bridgeId) {
                    // A port hearing this bridge through a lower designated port becomes backup.
                    // With an equal or higher id, selectedRole is left as it was.
                    if (p.vector.designatedPortId < p.portId) p.selectedRole = RSTP_ROLE_BACKUP;
                } else {
                    p.selectedRole = RSTP_ROLE_ALTERNATE;
                }
                break;
            default: qelSyslog(3, "Invalid rstp bpdu info type!\n\r"); break;
            }
            qelSyslog(7, "GE(%d) become %s\r\n", ge, rstpRoleName(p.selectedRole));
            // The role change runs first so its timers are set before the per-role actions read
            // them.
            if (p.selectedRole != p.role) rstpSetPortRole(&p, p.selectedRole);
            p.selected = true;
            if (p.role == RSTP_ROLE_ROOTPORT) {
                root_port_actions(b, p);
            } else if (p.role == RSTP_ROLE_DESIGNATED) {
                designated_port_actions(b, p);
            } else {
                // Alternate, backup and disabled ports lose any running rrWhile and are held
                // discarding.
                if (b->rrPortMap >> p.index & 1) rstpStopTimer(&p, RSTP_RR_WHILE);
                rstpSetPortState(&p, RSTP_DISCARDING);
            }
            if (!p.reselect) break;
        }
    }
    return 0;
}

int rstpSetPortRole(RstpPort* p, std::uint32_t role) {
    // Changing the role starts from the old role's exit actions. Because rstpStartTimer ignores a
    // running timer, each timer that must restart is stopped first. Leaving root port starts
    // rrWhile for forwardDelay. Leaving backup starts rbWhile for twice helloTime. Going from
    // disabled, alternate or unknown to root or designated forces discarding with a fresh fdWhile,
    // which is maxAge when leaving disabled.
    if (role == p->role) return 0;
    const RstpBridge& b = *p->bridge;
    bool active = role == RSTP_ROLE_ROOTPORT || role == RSTP_ROLE_DESIGNATED;
    switch (p->role) {
    case RSTP_ROLE_ROOTPORT:
        rstpStopTimer(p, RSTP_TC_WHILE);
        rstpStartTimer(p, RSTP_RR_WHILE, b.rootTimes.forwardDelay);
        break;
    case RSTP_ROLE_BACKUP: rstpStartTimer(p, RSTP_RB_WHILE, 2u * b.rootTimes.helloTime); break;
    case RSTP_ROLE_DISABLED:
        if (active) {
            rstpStopTimer(p, RSTP_FD_WHILE);
            rstpSetPortState(p, RSTP_DISCARDING);
            rstpStartTimer(p, RSTP_FD_WHILE, b.rootTimes.maxAge);
        }
        break;
    case RSTP_ROLE_ALTERNATE:
    case RSTP_ROLE_UNKNOWN:
        if (active) {
            rstpStopTimer(p, RSTP_FD_WHILE);
            rstpSetPortState(p, RSTP_DISCARDING);
            rstpStartTimer(p, RSTP_FD_WHILE, rstpGetFdWhileValue(p));
        }
        break;
    case RSTP_ROLE_DESIGNATED: rstpStopTimer(p, RSTP_TC_WHILE); break;
    default: break;
    }
    // A new designated port with no fdWhile running restarts from discarding. A new root port
    // forwards at once.
    if (role == RSTP_ROLE_DESIGNATED && !running(p, RSTP_FD_WHILE)) {
        rstpSetPortState(p, RSTP_DISCARDING);
        rstpStartTimer(p, RSTP_FD_WHILE, rstpGetFdWhileValue(p));
    } else if (role == RSTP_ROLE_ROOTPORT) {
        rstpSetPortState(p, RSTP_FORWARDING);
    }
    p->role = role;
    return 0;
}

int rstpSetPortState(RstpPort* p, std::uint32_t state) {
    // States above 4 are rejected. If the SDK call on this port fails, the state is left unchanged
    // and 1 is returned.
    if (!p || state > 4) return 1;
    if (state == p->state) return 0;
    int i = int(p->index);
    if (bcm_port_stp_set(kUnit, i + RSTP_SW_PORT_BASE, int(state)) != 0) return 1;
    p->state = state;
    // The other trunk members follow the same state. A member's record is updated only when its
    // own SDK call succeeds, and member failures do not change the return value.
    if (trunkGetPortTrunkId(i) >= 0)
        for (int j : rstp_members(i))
            if (j != i && bcm_port_stp_set(kUnit, j + RSTP_SW_PORT_BASE, int(state)) == 0)
                rstpTable.port[j].state = state;
    return 0;
}

void rstpRcvdProposalHdl(RstpPort* p) {
    // Sync: every non-edge designated port is put to discarding, its rrWhile is stopped, and
    // fdWhile is started if it is not running.
    for (auto& q : rstpTable.port) {
        if (q.role != RSTP_ROLE_DESIGNATED || q.operEdge) continue;
        rstpSetPortState(&q, RSTP_DISCARDING);
        stop_if_running(&q, RSTP_RR_WHILE);
        if (!running(&q, RSTP_FD_WHILE)) rstpStartTimer(&q, RSTP_FD_WHILE, rstpGetFdWhileValue(&q));
    }
    p->synced = true;
    // A running rbWhile keeps the port from forwarding. The agreement is sent either way.
    if (p->state != RSTP_FORWARDING && !running(p, RSTP_RB_WHILE)) {
        rstpSetPortState(p, RSTP_FORWARDING);
        rstpCheckTopolotyChange(p, nullptr);
    }
    p->newInfo = 1;
    rstp_send_agreement(p);
}

namespace {

void migrate(RstpPort* p, bool rstp) {
    // While mdelayWhile runs, the send mode is held. Otherwise it changes and is held for 3
    // seconds. On expiry the timer handler switches it to match what was received.
    if (running(p, RSTP_MDELAY_WHILE)) return;
    p->sendRstp = rstp;
    p->mcheck = false;
    rstpStartTimer(p, RSTP_MDELAY_WHILE, 3);
}

}  // namespace

void rstpMagrateSendStp(RstpPort* p) { migrate(p, false); }
void rstpMagrateSendRstp(RstpPort* p) { migrate(p, true); }

void rstpCheckTopolotyChange(RstpPort* p, const RstpBpdu* bpdu) {
    // Only root and designated ports take part in topology changes. Any other port loses tcAck and
    // tcWhile.
    if (p->role != RSTP_ROLE_ROOTPORT && p->role != RSTP_ROLE_DESIGNATED) {
        p->tcAck = false;
        stop_if_running(p, RSTP_TC_WHILE);
        return;
    }
    // With no BPDU, the port has just started forwarding, and a non-edge port announces the
    // change.
    if (!bpdu) {
        if (!p->operEdge) rstpPropogateTopologyChange(p);
        return;
    }
    // A TCN, or the TC flag, is acknowledged and propagated. The TCA flag ends this port's own
    // tcWhile.
    if (bpdu->type == RSTP_BPDU_TCN || (bpdu->flags & RSTP_BPDU_F_TC)) {
        p->tcAck = true;
        rstpPropogateTopologyChange(p);
    }
    if (bpdu->flags & RSTP_BPDU_F_TCA) rstpStopTimer(p, RSTP_TC_WHILE);
}

void rstpPropogateTopologyChange(RstpPort* p) {
    for (auto& q : rstpTable.port) {
        int j = int(q.index);
        // The change is announced on each other port that is enabled in RSTP and in the switch,
        // has link up, and is not edge.
        if (&q == p || !q.portEnabled || !port_enabled_in_switch(j) || rstpGetPortLinkStatus(j) != 1 || q.operEdge)
            continue;
        // Stopping first makes the start below restart tcWhile at its full value.
        stop_if_running(&q, RSTP_TC_WHILE);
        rstpStartTimer(&q, RSTP_TC_WHILE, rstpGetTcWhileValue(&q));
        q.newInfo = 1;
    }
}

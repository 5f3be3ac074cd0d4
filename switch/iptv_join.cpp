// IPTV join control in CTC mode, the ONU multicast control OAM and the
// per-second IPTV steps of the timer thread.
#include <cstring>

#include "chip/olt_ops.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "platform/host/bytes.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/iptv_internal.h"
#include "system/sysinfo.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr std::uint8_t kSlowProtocolsMac[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
constexpr std::uint8_t kCtcOui[3] = {0x11, 0x11, 0x11};
constexpr std::uint8_t kCtcSetRequest = 0x03;
constexpr std::uint8_t kBranchExtAttr = 0xC7;
constexpr std::uint16_t kLeafMulticastControl = 0x0044;

template <typename T>
bool holds(const T& r, std::uint32_t g) { return r.first <= g && g <= r.last; }

bool match_mode_zero(std::uint16_t mvlan) { return mvlan < 4095 && gMvlan[mvlan].matchMode == 0; }

// Slot of g among the user's first n, or -1.
int slot_of(const IptvUser& u, std::uint32_t g) {
    // Scans only the first maxPrograms slots, capped at IPTV_SLOTS, so slots beyond a user's
    // current limit are never matched. A slot value of 0 marks it free.
    for (int i = 0; i < u.maxPrograms && i < IPTV_SLOTS; ++i)
        if (u.slot[i] == g) return i;
    return -1;
}

// Searching for group 0 finds the first free slot, because free slots hold 0.
int free_slot(const IptvUser& u) { return slot_of(u, 0); }

// The first control program of the user holding g in a multicast VLAN of
// match mode 0 and, with right != 0, of that right.
IptvControlProgram* user_program(const IptvUser& u, std::uint32_t g, std::uint8_t right) {
    // Walks every binding in list order and returns the first program whose user key (port, ONT,
    // VLAN) and range match. A right of 0 accepts any right, which is how join and leave first
    // test whether any controlled program covers the group.
    for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
        for (IptvControlProgram* p = c->programs; p; p = p->next)
            if (p->port == u.port && p->ont == u.ont && p->vlan == u.vlan && holds(*p, g) && match_mode_zero(p->mvlan) &&
                (right == 0 || p->right == right))
                return p;
    return nullptr;
}

// The user's membership with a match group holding g, and that group.
IptvMvlanMember* user_member(const IptvUser& u, std::uint32_t g, const IptvMatchGroup** group) {
    // Finds each membership of the user, then the first match group of that membership's multicast
    // VLAN whose range holds g. *group is written only on success.
    for (IptvMvlanMember* m = gIptvMemberList; m; m = m->next) {
        if (m->port != u.port || m->ont != u.ont || m->vlan != u.vlan) continue;
        for (const IptvMatchGroup* mg = gIptvMatchGroupList; mg; mg = mg->next)
            if (mg->vlan == m->mvlan && holds(*mg, g)) {
                *group = mg;
                return m;
            }
    }
    return nullptr;
}

// Ends a preview's play and interval counting but leaves used and permitted alone. The daily reset
// and the expiry paths set those separately.
void preview_clear(IptvControlProgram& p) {
    p.previewing = 0;
    p.previewElapsed = p.intervalElapsed = 0;
}

// Steps 6 and 7 of a granted join through multicast VLAN m.
void granted(std::uint32_t g, const IgmpMsg* msg, int kind, int length, std::uint16_t m, std::uint16_t uv) {
    // In snooping or disabled mode the join itself is forwarded to the router ports. In any other
    // mode a report is sent robustness-count times, but only when no proxy entry exists for the
    // group yet, so later joins add no upstream traffic.
    const std::uint8_t mode = qelIgmpModeGet();
    const std::uint32_t routers = igmpRouterPortsGet(m);
    if (mode == IGMP_MODE_SNOOPING || mode == IGMP_MODE_DISABLE) {
        qelIgmpSendPacket(msg->frame, length, m, routers, 0, nullptr);
    } else if (!qelIgmpProxyEntryExist(g, nullptr)) {
        for (int i = 0; i < qelIgmpRobustnessGet(); ++i) qelIgmpSendReport(g, m, routers, nullptr);
    }
    // The ONU is told to admit the group before the local entry is added. The OAM uses the
    // message's port and LLID.
    qelIptvSendOam(msg, IPTV_OAM_ADD, nullptr, m, nullptr, g, uv);
    igmpEntryAdd(g, m, msg->port, kind);
}

void left(std::uint32_t g, const IgmpMsg* msg, int length, std::uint16_t m, std::uint16_t uv) {
    // Only snooping forwards the leave upstream. Fast leave deletes the port's entry at once.
    // Without it, snooping and disabled modes let the entry age, while the other mode sends
    // spQueryCount group queries to the port before the OAM delete.
    const std::uint8_t mode = qelIgmpModeGet();
    if (mode == IGMP_MODE_SNOOPING) qelIgmpSendPacket(msg->frame, length, m, igmpRouterPortsGet(m), 0, nullptr);
    if (qelIgmpSnoopingFastLeaveGet()) igmpEntryDel(g, m, msg->port);
    else if (mode == IGMP_MODE_SNOOPING || mode == IGMP_MODE_DISABLE) igmpEntryLeaveAge(g, m, 1u << msg->port);
    else
        for (int i = 0; i < swCfg.igmp.spQueryCount; ++i) qelIgmpSendQuery(g, m, 1u << msg->port, nullptr);
    qelIptvSendOam(msg, IPTV_OAM_DEL, nullptr, m, nullptr, g, uv);
}

// None means the user matched but had no program or membership for the group, so the caller tries
// the next matching user. Error makes the caller return 1.
enum class Path { None, Done, Error };

Path join(IptvUser& u, std::uint32_t g, const IgmpMsg* msg, int kind, int length, std::uint16_t uv) {
    // A user with a program limit of 0 gets nothing, and the join is dropped as handled.
    if (u.maxPrograms == 0) return Path::Done;
    // A join for a group already in a slot is a refresh and reuses that slot. Otherwise it needs a
    // free one, and with none free the join is dropped.
    const int refresh = slot_of(u, g);
    const int slot = refresh >= 0 ? refresh : free_slot(u);
    if (slot < 0) return Path::Done;
    if (u.authority == 1) {
        if (IptvControlProgram* first = user_program(u, g, 0)) {
            // The ONT is stored as ONU id + 1, so 1 is taken off here; the authority lookup adds
            // it back when comparing.
            const std::uint8_t r = qelIptvCtcEntryAuthorityGet(first->right, u.port, std::uint16_t(u.ont - 1), u.vlan,
                                                                g, first->mvlan);
            // The effective right is the highest right of all the user's programs holding the
            // group. For example, a watch program and a forbidden program over the same range give
            // forbidden, and the join is refused.
            if (r == IPTV_RIGHT_FORBIDDEN) return Path::Done;
            if (r != IPTV_RIGHT_WATCH && r != IPTV_RIGHT_PREVIEW) return Path::Error;
            IptvControlProgram* p = user_program(u, g, r);
            if (!p) return Path::Done;
            // A preview join also needs preview enabled globally and a permitted preview.
            // permitted drops to 0 once a preview's play time ends and again when its count is
            // used up.
            if (r == IPTV_RIGHT_PREVIEW && (!qelIptvPreviewGet() || !p->permitted)) return Path::Done;
            u.online = 1;
            if (refresh >= 0) {
                // A refresh only restarts the slot's watch timer, so the watch steps will not
                // expire it.
                p->timer[slot] = 0;
            } else {
                u.slot[slot] = g;
                p->watch[slot] = 1;
                if (p->right == IPTV_RIGHT_PREVIEW) p->previewFlag[slot] = 1;
                // A new watch starts a timer, so the timer thread is woken to run the per-second
                // steps.
                igmp_timer_wake();
            }
            granted(g, msg, kind, length, p->mvlan, uv);
            // previewing is set after the grant, which starts the preview step counting play time
            // for this program.
            if (r == IPTV_RIGHT_PREVIEW) p->previewing = 1;
            return Path::Done;
        }
    }
    // Users without authority, or authority-1 users with no controlled program for the group, fall
    // through to their multicast VLAN memberships.
    const IptvMatchGroup* mg = nullptr;
    IptvMvlanMember* m = user_member(u, g, &mg);
    if (!m) return Path::None;
    u.online = 1;
    if (refresh >= 0) {
        m->timer[slot] = 0;
    } else {
        u.slot[slot] = g;
        m->watch[slot] = 1;
        igmp_timer_wake();
    }
    // Forwarded on the match group's VLAN, which equals the membership's multicast VLAN.
    granted(g, msg, kind, length, mg->vlan, uv);
    return Path::Done;
}

Path leave(IptvUser& u, std::uint32_t g, const IgmpMsg* msg, int length, std::uint16_t uv) {
    const int i = slot_of(u, g);
    // A leave for a group the user is not watching is dropped as handled.
    if (u.maxPrograms == 0 || i < 0) return Path::Done;
    std::uint16_t mvlan = 0;
    bool found = false;
    if (u.authority == 1) {
        if (IptvControlProgram* first = user_program(u, g, 0)) {
            const std::uint8_t r = qelIptvCtcEntryAuthorityGet(first->right, u.port, std::uint16_t(u.ont - 1), u.vlan,
                                                                g, first->mvlan);
            // The program is looked up by the effective right, as the join did. If none has that
            // right, the leave falls back to the memberships.
            if (IptvControlProgram* p = user_program(u, g, r)) {
                u.online = 0;
                p->timer[i] = 0;
                p->watch[i] = 0;
                u.slot[i] = 0;
                if (p->right == IPTV_RIGHT_PREVIEW) {
                    p->previewFlag[i] = 0;
                    // Leaving a previewed group ends the current preview, so a later join starts
                    // play time from zero.
                    preview_clear(*p);
                }
                mvlan = p->mvlan;
                found = true;
            }
        }
    }
    if (!found) {
        const IptvMatchGroup* mg = nullptr;
        IptvMvlanMember* m = user_member(u, g, &mg);
        if (!m) return Path::None;
        u.online = 0;
        m->timer[i] = 0;
        m->watch[i] = 0;
        u.slot[i] = 0;
        mvlan = m->mvlan;
    }
    // Sent on the VLAN of whichever record held the slot.
    left(g, msg, length, mvlan, uv);
    return Path::Done;
}

// Destination of an OAM: device, PON within it, LLID of the user's ONU.
struct Dest {
    std::uint16_t device, pon, llid;
};

Dest dest_of(std::uint16_t port, std::uint16_t ont) {
    // Ports 17-20 give device 0, and the PON is the low two bits. For example, port 19 with ONT 5
    // gives device 0, PON 2 and ONU id 4 for the LLID lookup. An ONT of 0 has no ONU and gets
    // LLID_NONE.
    const std::uint16_t device = std::uint16_t((port - 17) / 4);
    const std::uint16_t llid = ont >= 1 ? qelGetLlidByOnuId(std::uint8_t(device >> 1), std::uint8_t(port - 17),
                                                            std::uint8_t(ont - 1))
                                        : LLID_NONE;
    return {device, std::uint16_t((port - 17) & 3), llid};
}

}  // namespace

void iptv_oam_build(std::uint8_t* f, int pon, bool add, std::uint16_t userVlan, std::uint16_t mvlan,
                    std::uint32_t group) {
    // The 60-byte frame is zeroed first, so every byte after the group MAC stays zero.
    std::memset(f, 0, IPTV_OAM_LEN);
    std::memcpy(f, kSlowProtocolsMac, 6);
    qelSysMacGet(f + 6);
    // The source address is the system MAC with pon + 1 added to its last two bytes, so each PON
    // sends from its own address.
    put_be16(f + 10, std::uint16_t(get_be16(f + 10) + pon + 1));
    // Slow-protocols EtherType with OAM subtype 3.
    put_be16(f + 12, 0x8809);
    f[14] = 0x03;
    put_be16(f + 15, 0x0050);
    f[17] = 0xFE;
    std::memcpy(f + 18, kCtcOui, 3);
    f[21] = kCtcSetRequest;
    f[22] = kBranchExtAttr;
    put_be16(f + 23, kLeafMulticastControl);
    // The leaf value: 1 in byte 26 asks the ONU to add the entry, and 0 asks it to delete.
    f[25] = 13;
    f[26] = add ? 1 : 0;
    f[27] = 1;
    f[28] = 1;
    put_be16(f + 29, userVlan);
    put_be16(f + 31, mvlan);
    // The group is written as its multicast MAC address, after the user VLAN at 29 and the
    // multicast VLAN at 31.
    igmp_group_mac(group, f + 33);
}

int qelIptvSendOam(const IgmpMsg* msg, int type, const IptvControlProgram* program, std::uint16_t mvlan,
                   const IptvMvlanMember* member, std::uint32_t group, std::uint16_t userVlan) {
    Dest d{};
    std::uint16_t uv = userVlan, mv = mvlan;
    // Kinds 1 and 2 address the ONU that sent the message and use the caller's VLANs. Kinds 3-5
    // take the port, ONT and both VLANs from the program or membership record, so their mvlan and
    // userVlan arguments are ignored.
    switch (type) {
    case IPTV_OAM_ADD:
    case IPTV_OAM_DEL:
        if (!msg) return 1;
        d = {std::uint16_t((msg->port - 17) / 4), std::uint16_t((msg->port - 17) & 3), msg->llid};
        break;
    case IPTV_OAM_DEL_PREVIEW:
    case IPTV_OAM_DEL_PROGRAM:
        if (!program) return 1;
        d = dest_of(program->port, program->ont);
        uv = program->vlan;
        mv = program->mvlan;
        break;
    case IPTV_OAM_DEL_MEMBER:
        if (!member) return 1;
        d = dest_of(member->port, member->ont);
        uv = member->vlan;
        mv = member->mvlan;
        break;
    default:
        return 1;
    }
    // A record whose ONU has no LLID is skipped without sending, and still counts as success.
    if (d.llid == LLID_NONE) return 0;
    std::uint8_t f[IPTV_OAM_LEN];
    iptv_oam_build(f, d.pon, type == IPTV_OAM_ADD, uv, mv, group);
    olt_app_oam_send(d.device, d.pon, d.llid, f, IPTV_OAM_LEN);
    return 0;
}

std::uint8_t qelIptvCtcEntryAuthorityGet(std::uint8_t right, std::uint16_t port, std::uint16_t onu, std::uint16_t vlan,
                                         std::uint32_t group, std::uint16_t mvlan) {
    if (!match_mode_zero(mvlan)) return right;
    std::uint8_t best = right;
    for (const IptvControlEntry* c = gIptvControlList; c; c = c->next)
        for (const IptvControlProgram* p = c->programs; p; p = p->next)
            if (p->port == port && p->ont == onu + 1 && p->vlan == vlan && holds(*p, group) && p->right > best)
                best = p->right;
    return best;
}

int qelIptvOntCtcEntryMode(std::uint32_t group, const IgmpMsg* msg, int kind, int type, int length) {
    if (!msg || (type != IGMP_JOIN && type != IGMP_LEAVE)) return 1;
    const int port = msg->port;
    // The user VLAN is read from the 802.1Q tag when the frame is long enough to carry one and has
    // TPID 0x8100. Otherwise the message's VLAN is used.
    const bool tagged = msg->len >= 16 && get_be16(msg->frame + 12) == 0x8100;
    const std::uint16_t uv = tagged ? get_be16(msg->frame + 14) & 0x0FFF : msg->vlan;
    const int onu = igmp_msg_onu(msg);
    if (onu < 0) return 0;
    const int ont = onu + 1;
    // The lock is taken only after parsing. It is recursive, so the nested lookups and the OAM
    // sends called from join and leave can lock again.
    Lock g(qelIgmpMutex);
    // Several users may share the same port, ONT and VLAN. Each is tried until one handles the
    // message, and an unmatched message still returns 0.
    for (IptvUser* u = gIptvUserList; u; u = u->next) {
        if (u->port != port || u->ont != ont || u->vlan != uv) continue;
        const Path r = type == IGMP_JOIN ? join(*u, group, msg, kind, length, uv) : leave(*u, group, msg, length, uv);
        if (r == Path::Error) return 1;
        if (r == Path::Done) return 0;
    }
    return 0;
}

// ---- The per-second steps ----

void iptv_expiry_step(std::uint32_t group, int port) {
    // Drops the group from every slot on the given port, first for memberships, then for
    // controlled programs. Each dropped slot sends a delete to the ONU.
    Lock g(qelIgmpMutex);
    for (IptvMvlanMember* m = gIptvMemberList; m; m = m->next) {
        IptvUser* u = iptv_user_find(m->port, m->ont, m->vlan, &m->userIndex);
        if (!u || u->port != port || u->maxPrograms == 0) continue;
        for (int i = 0; i < u->maxPrograms && i < IPTV_SLOTS; ++i) {
            if (u->slot[i] != group || !m->watch[i]) continue;
            qelIptvSendOam(nullptr, IPTV_OAM_DEL_MEMBER, nullptr, 0, m, group, 0);
            m->watch[i] = 0;
            m->timer[i] = 0;
            u->slot[i] = 0;
            u->online = 0;
        }
    }
    for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
        for (IptvControlProgram* p = c->programs; p; p = p->next) {
            IptvUser* u = iptv_user_of_program(*c, *p);
            if (!u || u->port != port) continue;
            const std::uint8_t r = qelIptvCtcEntryAuthorityGet(p->right, p->port, std::uint16_t(u->ont - 1), u->vlan,
                                                                group, p->mvlan);
            for (int i = 0; i < u->maxPrograms && i < IPTV_SLOTS; ++i) {
                // Only programs whose own right equals the effective right held the slot, so other
                // programs over the same range are left alone.
                if (u->slot[i] != group || !p->watch[i] || p->right != r) continue;
                if (r == IPTV_RIGHT_PREVIEW) {
                    qelIptvSendOam(nullptr, IPTV_OAM_DEL_PREVIEW, p, 0, nullptr, group, 0);
                    p->previewFlag[i] = 0;
                    preview_clear(*p);
                    // The preview is ended, but its permission is restored, so the user may
                    // preview again while count allows.
                    p->permitted = 1;
                } else {
                    qelIptvSendOam(nullptr, IPTV_OAM_DEL_PROGRAM, p, 0, nullptr, group, 0);
                }
                p->watch[i] = 0;
                p->timer[i] = 0;
                u->slot[i] = 0;
                u->online = 0;
            }
        }
}

void iptv_control_watch_step() {
    Lock g(qelIgmpMutex);
    // The limit is in milliseconds and each call adds 1000, so with programWatch 60 a slot expires
    // after 60 steps without a refreshing join.
    const std::uint32_t limit = swCfg.igmp.programWatch * 1000;
    for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
        for (IptvControlProgram* p = c->programs; p; p = p->next) {
            IptvUser* u = iptv_user_of_program(*c, *p);
            if (!u) continue;
            for (int i = 0; i < u->maxPrograms && i < IPTV_SLOTS; ++i) {
                if (!p->watch[i]) continue;
                p->timer[i] += 1000;
                // A watch whose slot was already freed keeps counting but sends nothing.
                if (p->timer[i] < limit || u->slot[i] == 0) continue;
                if (p->right == IPTV_RIGHT_PREVIEW) {
                    qelIptvSendOam(nullptr, IPTV_OAM_DEL_PREVIEW, p, 0, nullptr, u->slot[i], 0);
                    p->previewFlag[i] = 0;
                    preview_clear(*p);
                    p->permitted = 1;
                } else {
                    qelIptvSendOam(nullptr, IPTV_OAM_DEL_PROGRAM, p, 0, nullptr, u->slot[i], 0);
                }
                p->watch[i] = 0;
                p->timer[i] = 0;
                u->slot[i] = 0;
                u->online = 0;
            }
        }
}

void iptv_member_watch_step() {
    Lock g(qelIgmpMutex);
    const std::uint32_t limit = swCfg.igmp.programWatch * 1000;
    for (IptvMvlanMember* m = gIptvMemberList; m; m = m->next) {
        IptvUser* u = iptv_user_find(m->port, m->ont, m->vlan, &m->userIndex);
        if (!u) continue;
        for (int i = 0; i < u->maxPrograms && i < IPTV_SLOTS; ++i) {
            if (!m->watch[i]) continue;
            m->timer[i] += 1000;
            if (m->timer[i] < limit || u->slot[i] == 0) continue;
            qelIptvSendOam(nullptr, IPTV_OAM_DEL_MEMBER, nullptr, 0, m, u->slot[i], 0);
            u->slot[i] = 0;
            u->online = 0;
            m->watch[i] = 0;
            m->timer[i] = 0;
        }
    }
}

// For each previewing program, play time accrues until duration, then the interval accrues. Once
// the interval also elapses, a new preview is allowed.
void iptv_preview_step() {
    Lock g(qelIgmpMutex);
    for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
        for (IptvControlProgram* p = c->programs; p; p = p->next) {
            if (p->right != IPTV_RIGHT_PREVIEW || !p->previewing) continue;
            if (p->used < p->count) {
                p->previewElapsed += 1000;
                // For example, with duration 120 this continues until the 120th step of play.
                if (p->previewElapsed < p->duration * 1000) continue;
                // The first step past the duration, while still permitted, uses up one preview and
                // drops every previewed slot of the user. Later steps only count the interval.
                if (p->permitted) {
                    ++p->used;
                    if (IptvUser* u = iptv_user_of_program(*c, *p))
                        for (int i = 0; i < u->maxPrograms && i < IPTV_SLOTS; ++i) {
                            if (!p->previewFlag[i]) continue;
                            if (u->slot[i]) qelIptvSendOam(nullptr, IPTV_OAM_DEL_PREVIEW, p, 0, nullptr, u->slot[i], 0);
                            u->slot[i] = 0;
                            u->online = 0;
                            p->previewFlag[i] = p->watch[i] = 0;
                            p->timer[i] = 0;
                        }
                }
                p->permitted = 0;
                p->intervalElapsed += 1000;
                if (p->intervalElapsed >= p->interval * 1000) {
                    p->previewElapsed = p->intervalElapsed = 0;
                    p->previewing = 0;
                    p->permitted = 1;
                }
            }
            // With the count used up, no further preview join is allowed until the daily reset.
            if (p->used >= p->count) p->permitted = 0;
        }
}

bool iptv_timers_running() {
    Lock g(qelIgmpMutex);
    for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
        for (IptvControlProgram* p = c->programs; p; p = p->next) {
            // Any set watch flag in a controlled program means a timer is running.
            for (std::uint8_t w : p->watch)
                if (w) return true;
            // A preview playing or in its interval, or one the step is to
            // refuse because its count is used up.
            if (p->right == IPTV_RIGHT_PREVIEW && (p->previewing || (p->permitted && p->used >= p->count)))
                return true;
        }
    for (IptvMvlanMember* m = gIptvMemberList; m; m = m->next)
        for (std::uint8_t w : m->watch)
            if (w) return true;
    return false;
}

// Restores every preview program to a full count and permitted, and ends any preview in play or in
// its interval.
void iptv_daily_preview_reset() {
    Lock g(qelIgmpMutex);
    for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
        for (IptvControlProgram* p = c->programs; p; p = p->next) {
            if (p->right != IPTV_RIGHT_PREVIEW) continue;
            preview_clear(*p);
            p->used = 0;
            p->permitted = 1;
        }
}

// IPTV lists: the checks, the edits, the flush and the snapshot readers.
#include <algorithm>
#include <cstdio>
#include <new>

#include "switch/igmp_cfg.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/iptv_internal.h"

// Keeps the IPTV configuration in heap-allocated, newest-first singly linked lists under the
// recursive qelIgmpMutex: programs (group ranges of a multicast VLAN), match groups, users,
// memberships, profiles whose entries give programs a right, preview profiles, and control entries
// binding a user to a profile. A binding copies each profile entry into a control program carrying
// the user's port, ONT and VLAN, and later profile edits are pushed into every binding's copies.
// Each qelIptvCheck* call returns an IPTV_E_* code saying whether the matching edit may proceed;
// the edit returns 0 or 1. The copy* readers snapshot under the lock.
std::uint16_t gMultiVlan[IPTV_MVLAN_SLOTS];
// Indexed by VLAN id, so only ids 0-4094 fit.
IptvMvlanByte gMvlan[4095];
IptvProgram* gIptvProgramList = nullptr;
IptvMatchGroup* gIptvMatchGroupList = nullptr;
IptvUser* gIptvUserList = nullptr;
IptvMvlanMember* gIptvMemberList = nullptr;
IptvProfile* gIptvProfileList = nullptr;
IptvPreviewProfile* gIptvPreviewList = nullptr;
IptvControlEntry* gIptvControlList = nullptr;
// Seconds of the local day: 14400 is 4 × 3600, that is 04:00:00.
std::uint32_t gIptvPreviewResetTime = 14400;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Users by index, for the per-second steps; kept with the user list.
IptvUser* g_user_by_index[IPTV_USER_INDEXES];

// Prepends, which is why every list is newest first.
template <typename T>
void push(T*& head, T* rec) {
    rec->next = head;
    head = rec;
}

template <typename T, typename P>
T* find(T* head, P pred) {
    for (T* r = head; r; r = r->next)
        if (pred(*r)) return r;
    return nullptr;
}

// Unlinks the first record pred holds for; it is returned, not freed.
template <typename T, typename P>
T* unlink_first(T*& head, P pred) {
    // Walking a pointer to the link lets the head be unlinked like any other record.
    for (T** at = &head; *at; at = &(*at)->next)
        if (pred(**at)) {
            T* r = *at;
            *at = r->next;
            r->next = nullptr;
            return r;
        }
    return nullptr;
}

template <typename T, typename P>
void delete_all(T*& head, P pred) {
    // The cursor advances only past kept records, so back-to-back matches are all deleted.
    for (T** at = &head; *at;) {
        if (pred(**at)) {
            T* r = *at;
            *at = r->next;
            delete r;
        } else {
            at = &(*at)->next;
        }
    }
}

template <typename T>
bool holds(const T& r, std::uint32_t g) { return r.first <= g && g <= r.last; }

IptvProgram* program_of(std::uint16_t index) {
    return find(gIptvProgramList, [&](const IptvProgram& p) { return p.index == index; });
}
IptvUser* user_of_index(std::uint16_t index) {
    return find(gIptvUserList, [&](const IptvUser& u) { return u.index == index; });
}
IptvProfile* profile_of(std::uint16_t index) {
    return find(gIptvProfileList, [&](const IptvProfile& p) { return p.index == index; });
}
IptvPreviewProfile* preview_of(std::uint16_t index) {
    return find(gIptvPreviewList, [&](const IptvPreviewProfile& p) { return p.index == index; });
}

// Port, ONT and VLAN form the user key; templated so users, memberships and control programs
// compare alike.
template <typename A, typename B>
bool same_user(const A& a, const B& b) { return a.port == b.port && a.ont == b.ont && a.vlan == b.vlan; }

template <typename F>
void for_each_program(F fn) {
    for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
        for (IptvControlProgram* p = c->programs; p; p = p->next) fn(*c, *p);
}

// Preview values of a profile entry: its preview profile's, or the defaults.
void preview_values(IptvProfileEntry& e, std::uint16_t preview) {
    // A preview index of IPTV_PREVIEW_NONE or above, or one with no preview profile, gives the
    // defaults.
    const IptvPreviewProfile* pv = preview < IPTV_PREVIEW_NONE ? preview_of(preview) : nullptr;
    e.duration = pv ? pv->duration : IPTV_PREVIEW_DEF_DURATION;
    e.count = pv ? pv->count : IPTV_PREVIEW_DEF_COUNT;
    e.interval = pv ? pv->interval : IPTV_PREVIEW_DEF_INTERVAL;
}

void program_rights(IptvControlProgram& p, const IptvProfileEntry& e) {
    p.right = e.right;
    // A right other than preview leaves the old preview times and count in place.
    if (e.right != IPTV_RIGHT_PREVIEW) return;
    p.duration = e.duration;
    p.count = e.count;
    p.interval = e.interval;
    igmp_timer_wake();   // a count the preview has used up ends its permission at the next pass
}

// A control program for a profile entry and a user; null for no memory.
IptvControlProgram* control_program(const IptvProfileEntry& e, const IptvUser& u) {
    auto* p = new (std::nothrow) IptvControlProgram{};
    if (!p) return nullptr;
    p->mvlan = e.mvlan;
    p->first = e.first;
    p->last = e.last;
    p->program = e.program;
    program_rights(*p, e);
    // Only preview programs start permitted; the others keep the zeroed value.
    if (e.right == IPTV_RIGHT_PREVIEW) p->permitted = 1;
    p->port = u.port;
    p->ont = u.ont;
    p->vlan = u.vlan;
    // Authority and the program limit are copied from the user now; later user edits reach this
    // copy through qelIptvUserList.
    p->authority = u.authority;
    p->maxPrograms = u.maxPrograms;
    return p;
}

// Sends the deletes of every slot a control program watches for the
// user with its port, ONT and VLAN, frees those slots; the user goes offline.
void program_release(IptvControlProgram& p) {
    // Without an index hint the user is found by list scan; no user means nothing is sent. Once
    // found, the user is marked offline even when no slot was watched.
    IptvUser* u = iptv_user_find(p.port, p.ont, p.vlan, nullptr);
    if (!u) return;
    for (int i = 0; i < IPTV_SLOTS; ++i) {
        if (!p.watch[i] || !u->slot[i]) continue;
        qelIptvSendOam(nullptr, IPTV_OAM_DEL_PROGRAM, &p, 0, nullptr, u->slot[i], 0);
        u->slot[i] = 0;
        p.watch[i] = p.previewFlag[i] = 0;
        p.timer[i] = 0;
    }
    u->online = 0;
}

// Works as program_release does for a membership, using its user index as the lookup hint and
// sending the membership delete.
void member_release(IptvMvlanMember& m) {
    IptvUser* u = iptv_user_find(m.port, m.ont, m.vlan, &m.userIndex);
    if (!u) return;
    for (int i = 0; i < IPTV_SLOTS; ++i) {
        if (!m.watch[i] || !u->slot[i]) continue;
        qelIptvSendOam(nullptr, IPTV_OAM_DEL_MEMBER, nullptr, m.mvlan, &m, u->slot[i], 0);
        u->slot[i] = 0;
        m.watch[i] = 0;
        m.timer[i] = 0;
    }
    u->online = 0;
}

// Frees the children, then the record; nothing is unlinked here, so the caller unlinks it first.
void control_free(IptvControlEntry* c) {
    delete_all(c->programs, [](const IptvControlProgram&) { return true; });
    delete c;
}

void profile_free(IptvProfile* p) {
    delete_all(p->entries, [](const IptvProfileEntry&) { return true; });
    delete p;
}

// Clears the index map only when it points at this user, then refills it with another listed user
// holding the same index, if any; the other != &u test keeps u itself from being put back.
void user_index_drop(const IptvUser& u) {
    if (u.index < IPTV_USER_INDEXES && g_user_by_index[u.index] == &u) {
        g_user_by_index[u.index] = nullptr;
        if (IptvUser* other = user_of_index(u.index); other && other != &u) g_user_by_index[u.index] = other;
    }
}

// A reader's copy: at most cap records, the count the selection holds.
template <typename Rec, typename T, typename Sel, typename Fill>
int copy_list(Rec* recs, int cap, int* count, T* head, Sel sel, Fill fill) {
    // The count is zeroed before the null check so a failing call still reports 0. Every selected
    // record is counted but only the first cap are written: with 5 matches and cap 3, three
    // records are filled and *count is 5, which tells the caller its array was too small.
    if (count) *count = 0;
    if (!recs || !count) return 1;
    Lock g(qelIgmpMutex);
    for (T* r = head; r; r = r->next) {
        if (!sel(*r)) continue;
        if (*count < cap) fill(recs[*count], *r);
        ++*count;
    }
    return 0;
}

}  // namespace

// The hint is tried first but accepted only when that user's key matches; an out-of-range or stale
// hint falls back to the list scan, which returns the newest matching user.
IptvUser* iptv_user_find(std::uint16_t port, std::uint16_t ont, std::uint16_t vlan, const std::uint16_t* hint) {
    if (hint && *hint < IPTV_USER_INDEXES) {
        IptvUser* u = g_user_by_index[*hint];
        if (u && u->port == port && u->ont == ont && u->vlan == vlan) return u;
    }
    return find(gIptvUserList, [&](const IptvUser& u) { return u.port == port && u.ont == ont && u.vlan == vlan; });
}

IptvUser* iptv_user_of_program(const IptvControlEntry& c, const IptvControlProgram& p) {
    return iptv_user_find(p.port, p.ont, p.vlan, &c.userIndex);
}

// ---- Multicast VLAN list ----

int qelMulvlanAdd(std::uint16_t vlan) {
    // A VLAN already listed succeeds without change; otherwise it takes the first free slot, and
    // -1 means no slot is free.
    Lock g(qelIgmpMutex);
    for (std::uint16_t v : gMultiVlan)
        if (v == vlan) return 0;
    for (std::uint16_t& v : gMultiVlan)
        if (v == 0) {
            v = vlan;
            return 0;
        }
    return -1;
}

int qelMulvlanDel(std::uint16_t vlan) {
    Lock g(qelIgmpMutex);
    // Every slot holding the VLAN is cleared.
    for (std::uint16_t& v : gMultiVlan)
        if (v == vlan) v = 0;
    return -1;
}

bool qelMulvlanListed(std::uint16_t vlan) {
    Lock g(qelIgmpMutex);
    // VLAN 0 is never reported as listed, since 0 marks free slots.
    return vlan && std::find(std::begin(gMultiVlan), std::end(gMultiVlan), vlan) != std::end(gMultiVlan);
}

int qelCheckMulvlanDel(std::uint16_t vlan) {
    Lock g(qelIgmpMutex);
    // In use when any membership, program, profile entry or control program names the VLAN.
    bool used = find(gIptvMemberList, [&](const IptvMvlanMember& m) { return m.mvlan == vlan; }) ||
                find(gIptvProgramList, [&](const IptvProgram& p) { return p.mvlan == vlan; });
    for (IptvProfile* p = gIptvProfileList; p && !used; p = p->next)
        used = find(p->entries, [&](const IptvProfileEntry& e) { return e.mvlan == vlan; });
    for_each_program([&](IptvControlEntry&, IptvControlProgram& p) { used = used || p.mvlan == vlan; });
    return used ? IPTV_E_MVLAN_IN_USE : IPTV_OK;
}

int qelMatchModeSet(std::uint16_t vlan, std::uint8_t value) {
    // Rejects ids beyond the gMvlan array.
    if (vlan >= 4095) return 1;
    Lock g(qelIgmpMutex);
    gMvlan[vlan].matchMode = value;
    return 0;
}

// ---- Programs and match groups ----

int qelIptvCheckProgram(int op, std::uint16_t index) {
    Lock g(qelIgmpMutex);
    switch (op) {
    case IPTV_OP_ADD:
        // An add checks only that the index is new.
        return program_of(index) ? IPTV_E_PROGRAM_EXISTS : IPTV_OK;
    case IPTV_OP_DEL: {
        const IptvProgram* p = program_of(index);
        if (!p) return IPTV_E_PROGRAM_INDEX_MISSING;
        bool used = false;
        // A program counts as in use when any control program has the same first and last group,
        // whatever its program index.
        for_each_program([&](IptvControlEntry&, IptvControlProgram& c) {
            used = used || (c.first == p->first && c.last == p->last);
        });
        return used ? IPTV_E_PROGRAM_IN_USE : IPTV_OK;
    }
    case IPTV_OP_DEL_ALL: {
        bool used = false;
        // All programs count as in use when any control program's multicast VLAN equals that of
        // some program.
        for_each_program([&](IptvControlEntry&, IptvControlProgram& c) {
            used = used || find(gIptvProgramList, [&](const IptvProgram& p) { return p.mvlan == c.mvlan; });
        });
        return used ? IPTV_E_PROGRAM_IN_USE : IPTV_OK;
    }
    default:
        return IPTV_E_OPERATION;
    }
}

int qelProgramList(std::uint32_t first, std::uint32_t last, std::uint16_t index, int op, std::uint16_t mvlan) {
    Lock g(qelIgmpMutex);
    switch (op) {
    case IPTV_OP_ADD: {
        // No duplicate check here; qelIptvCheckProgram is the guard.
        auto* p = new (std::nothrow) IptvProgram{nullptr, index, mvlan, first, last};
        if (!p) return 1;
        push(gIptvProgramList, p);
        return 0;
    }
    case IPTV_OP_DEL:
        // An unknown index unlinks nothing and deleting null does nothing, so the call still
        // returns 0.
        delete unlink_first(gIptvProgramList, [&](const IptvProgram& p) { return p.index == index; });
        return 0;
    case IPTV_OP_DEL_ALL:
        delete_all(gIptvProgramList, [](const IptvProgram&) { return true; });
        return 0;
    default:
        return 1;
    }
}

int qelMatchGroupList(std::uint32_t first, std::uint32_t last, int op, std::uint16_t vlan) {
    Lock g(qelIgmpMutex);
    switch (op) {
    case IPTV_OP_ADD: {
        auto* m = new (std::nothrow) IptvMatchGroup{nullptr, vlan, first, last};
        if (!m) return 1;
        push(gIptvMatchGroupList, m);
        return 0;
    }
    case IPTV_OP_DEL:
        // Deletion needs the exact range and VLAN; delete-all removes only the given VLAN's
        // groups.
        delete unlink_first(gIptvMatchGroupList, [&](const IptvMatchGroup& m) {
            return m.first == first && m.last == last && m.vlan == vlan;
        });
        return 0;
    case IPTV_OP_DEL_ALL:
        delete_all(gIptvMatchGroupList, [&](const IptvMatchGroup& m) { return m.vlan == vlan; });
        return 0;
    default:
        return 1;
    }
}

// ---- Users and memberships ----

int qelIptvCheckUser(int op, std::uint16_t port, std::uint16_t ont, std::uint16_t vlan, std::uint16_t index) {
    Lock g(qelIgmpMutex);
    // A user is in use while any membership or control program carries its port, ONT and VLAN.
    auto in_use = [](const IptvUser& u) {
        bool used = find(gIptvMemberList, [&](const IptvMvlanMember& m) { return same_user(m, u); });
        for_each_program([&](IptvControlEntry&, IptvControlProgram& p) { used = used || same_user(p, u); });
        return used;
    };
    switch (op) {
    case IPTV_OP_ADD:
        // The scan stops at the first clash, so when both the key and the index clash, which code
        // comes back depends on list order.
        for (const IptvUser* u = gIptvUserList; u; u = u->next) {
            if (u->port == port && u->ont == ont && u->vlan == vlan) return IPTV_E_USER_SAME;
            if (u->index == index) return IPTV_E_USER_INDEX_USED;
        }
        return IPTV_OK;
    case IPTV_OP_DEL: {
        const IptvUser* u = user_of_index(index);
        if (!u) return IPTV_E_NO_USER_INDEX;
        return in_use(*u) ? IPTV_E_USER_IN_USE : IPTV_OK;
    }
    case IPTV_OP_DEL_ALL:
        for (const IptvUser* u = gIptvUserList; u; u = u->next)
            if (in_use(*u)) return IPTV_E_USER_IN_USE;
        return IPTV_OK;
    case IPTV_OP_MODIFY:
    case IPTV_OP_MODIFY_MAX:
        return user_of_index(index) ? IPTV_OK : IPTV_E_NO_USER_INDEX;
    default:
        return IPTV_E_OPERATION;
    }
}

int qelIptvUserList(std::uint16_t port, std::uint16_t ont, std::uint16_t vlan, std::uint16_t index,
                    std::uint8_t authority, std::uint8_t maxPrograms, int op) {
    Lock g(qelIgmpMutex);
    // Applies fn to every user with the index and to each membership and control program with that
    // user index; generic lambdas work because those records share the field names.
    auto each_user_record = [&](auto fn) {
        for (IptvUser* u = gIptvUserList; u; u = u->next) {
            if (u->index != index) continue;
            fn(*u);
            for (IptvMvlanMember* m = gIptvMemberList; m; m = m->next)
                if (m->userIndex == index) fn(*m);
            for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
                if (c->userIndex == index)
                    for (IptvControlProgram* p = c->programs; p; p = p->next) fn(*p);
        }
    };
    switch (op) {
    case IPTV_OP_ADD: {
        // The user starts offline with no slot assigned.
        auto* u = new (std::nothrow) IptvUser{};
        if (!u) return 1;
        *u = IptvUser{nullptr, index, port, ont, vlan, authority, 0, maxPrograms, {}};
        push(gIptvUserList, u);
        // The index map keeps the first user added with an index; a later user with the same index
        // is reached only by list scan.
        if (index < IPTV_USER_INDEXES && !g_user_by_index[index]) g_user_by_index[index] = u;
        return 0;
    }
    case IPTV_OP_DEL:
        // Removes the newest user with the index and repairs the index map before freeing it.
        if (IptvUser* u = unlink_first(gIptvUserList, [&](const IptvUser& x) { return x.index == index; })) {
            user_index_drop(*u);
            delete u;
        }
        return 0;
    case IPTV_OP_DEL_ALL:
        delete_all(gIptvUserList, [](const IptvUser&) { return true; });
        // The map is emptied too, so no pointer outlives its user.
        for (IptvUser*& u : g_user_by_index) u = nullptr;
        return 0;
    case IPTV_OP_MODIFY:
        each_user_record([&](auto& r) { r.authority = authority; });
        return 0;
    case IPTV_OP_MODIFY_MAX:
        each_user_record([&](auto& r) { r.maxPrograms = maxPrograms; });
        return 0;
    default:
        return 1;
    }
}

int qelCheckIptvMvlanMember(std::uint16_t userIndex, std::uint16_t mvlan, int op) {
    Lock g(qelIgmpMutex);
    if (op != IPTV_OP_ADD && op != IPTV_OP_DEL) return IPTV_E_OPERATION;
    if (!user_of_index(userIndex)) return IPTV_E_NO_USER;
    // A user may join a given multicast VLAN only once.
    if (op == IPTV_OP_ADD &&
        find(gIptvMemberList, [&](const IptvMvlanMember& m) { return m.userIndex == userIndex && m.mvlan == mvlan; }))
        return IPTV_E_USER_INDEX_USED;
    return IPTV_OK;
}

int qelIptvMvlanMember(std::uint16_t userIndex, std::uint16_t mvlan, int op) {
    Lock g(qelIgmpMutex);
    if (op == IPTV_OP_ADD) {
        const IptvUser* u = user_of_index(userIndex);
        if (!u) return 1;
        // The membership copies the user's key, authority and limit at creation.
        auto* m = new (std::nothrow) IptvMvlanMember{};
        if (!m) return 1;
        m->port = u->port;
        m->ont = u->ont;
        m->vlan = u->vlan;
        m->mvlan = mvlan;
        m->userIndex = userIndex;
        m->authority = u->authority;
        m->maxPrograms = u->maxPrograms;
        push(gIptvMemberList, m);
        return 0;
    }
    if (op != IPTV_OP_DEL) return 1;
    // For each user with the index, the first membership matching that user's key and index is
    // deleted.
    for (const IptvUser* u = gIptvUserList; u; u = u->next) {
        if (u->index != userIndex) continue;
        delete unlink_first(gIptvMemberList,
                            [&](const IptvMvlanMember& m) { return same_user(m, *u) && m.userIndex == userIndex; });
    }
    return 0;
}

// ---- Profiles and their entries ----

int qelIptvCheckProfileIndex(int op, std::uint16_t profile) {
    Lock g(qelIgmpMutex);
    switch (op) {
    case IPTV_OP_ADD:
        return profile_of(profile) ? IPTV_E_PROFILE_EXISTS : IPTV_OK;
    case IPTV_OP_DEL:
        if (!profile_of(profile)) return IPTV_E_PROFILE_INDEX_MISSING;
        // A profile bound by any control entry cannot be deleted.
        return find(gIptvControlList, [&](const IptvControlEntry& c) { return c.profile == profile; })
                   ? IPTV_E_PROFILE_IN_USE
                   : IPTV_OK;
    case IPTV_OP_DEL_ALL:
        // Delete-all is refused while any binding names a profile that still exists.
        for (const IptvControlEntry* c = gIptvControlList; c; c = c->next)
            if (profile_of(c->profile)) return IPTV_E_PROFILE_IN_USE;
        return IPTV_OK;
    default:
        return IPTV_E_OPERATION;
    }
}

int qelIptvProfileIndex(std::uint16_t profile, int op) {
    Lock g(qelIgmpMutex);
    switch (op) {
    case IPTV_OP_ADD: {
        // Unlike the program add, this add refuses a duplicate index itself.
        if (profile_of(profile)) return 1;
        auto* p = new (std::nothrow) IptvProfile{nullptr, profile, nullptr};
        if (!p) return 1;
        push(gIptvProfileList, p);
        return 0;
    }
    case IPTV_OP_DEL:
        if (IptvProfile* p = unlink_first(gIptvProfileList, [&](const IptvProfile& x) { return x.index == profile; }))
            profile_free(p);
        return 0;
    case IPTV_OP_DEL_ALL:
        // Repeatedly unlinks the head so each profile's entries are freed with it.
        while (IptvProfile* p = unlink_first(gIptvProfileList, [](const IptvProfile&) { return true; }))
            profile_free(p);
        return 0;
    default:
        return 1;
    }
}

int qelIptvCheckProfileMember(int op, std::uint16_t program, std::uint16_t profile, std::uint8_t right,
                              std::uint16_t preview) {
    Lock g(qelIgmpMutex);
    // Every operation needs the profile to exist.
    const IptvProfile* pf = profile_of(profile);
    if (!pf) return IPTV_E_PROFILE_MISSING;
    const IptvProgram* pg = program_of(program);
    switch (op) {
    case IPTV_OP_ADD:
        if (!pg) return IPTV_E_PROGRAM_MISSING;
        if (find(pf->entries, [&](const IptvProfileEntry& e) { return e.program == program; }))
            return IPTV_E_PROGRAM_EXISTS;
        // A preview right may name IPTV_PREVIEW_NONE or above for the defaults, but a lower index
        // must be a known preview profile.
        if (right == IPTV_RIGHT_PREVIEW && preview < IPTV_PREVIEW_NONE && !preview_of(preview))
            return IPTV_E_PREVIEW_MISSING;
        return IPTV_OK;
    case IPTV_OP_DEL:
        return pg ? IPTV_OK : IPTV_E_PROGRAM_INDEX_MISSING;
    case IPTV_OP_MODIFY: {
        if (!pg) return IPTV_E_PROGRAM_MISSING;
        // SAME_RIGHT is returned only when an entry with the program's group range already has
        // this right and the preview index is none or known; otherwise IPTV_OK.
        const bool same = find(pf->entries, [&](const IptvProfileEntry& e) {
            return e.first == pg->first && e.last == pg->last && e.right == right;
        });
        const bool bad_preview = right == IPTV_RIGHT_PREVIEW && preview < IPTV_PREVIEW_NONE && !preview_of(preview);
        return same && !bad_preview ? IPTV_E_SAME_RIGHT : IPTV_OK;
    }
    default:
        return IPTV_E_OPERATION;
    }
}

int qelIptvProfileMember(std::uint16_t profile, std::uint16_t program, int op, std::uint8_t right,
                         std::uint16_t preview) {
    Lock g(qelIgmpMutex);
    IptvProfile* pf = profile_of(profile);
    auto bound = [&](auto fn) {
        for (IptvControlEntry* c = gIptvControlList; c; c = c->next)
            if (c->profile == profile) fn(*c);
    };
    switch (op) {
    case IPTV_OP_ADD: {
        const IptvProgram* pg = program_of(program);
        // A missing profile or program, or a program already in the profile, is skipped and
        // reported as success.
        if (!pf || !pg || find(pf->entries, [&](const IptvProfileEntry& e) { return e.program == program; }))
            return 0;
        auto* e = new (std::nothrow) IptvProfileEntry{};
        if (!e) return 1;
        e->program = program;
        e->mvlan = pg->mvlan;
        e->first = pg->first;
        e->last = pg->last;
        e->right = right;
        e->preview = preview;
        preview_values(*e, preview);
        push(pf->entries, e);
        int rc = 0;
        // Every control entry bound to the profile gets a control program for the new entry; rc is
        // 1 if any of those adds failed.
        bound([&](IptvControlEntry& c) { rc |= qelIptvControlProfileMenberAdd(&c, c.userIndex, profile, program); });
        return rc;
    }
    case IPTV_OP_DEL:
        if (pf) delete unlink_first(pf->entries, [&](const IptvProfileEntry& e) { return e.program == program; });
        // Bound control entries lose their copy of the program even when the profile itself was
        // not found.
        bound([&](IptvControlEntry& c) { qelIptvControlProfileMemberDel(&c, program); });
        return 0;
    case IPTV_OP_MODIFY:
        if (!pf) return 0;
        for (IptvProfileEntry* e = pf->entries; e; e = e->next) {
            if (e->program != program) continue;
            e->right = right;
            if (right == IPTV_RIGHT_PREVIEW) {
                // The entry names the preview profile its times come from, or none: the
                // saved line gives the same entry back.
                preview_values(*e, preview);
                e->preview = preview < IPTV_PREVIEW_NONE && preview_of(preview) ? preview : IPTV_PREVIEW_NONE;
            }
            // Each bound control program of this program takes the new right, and the new preview
            // times when the right is preview.
            bound([&](IptvControlEntry& c) {
                for (IptvControlProgram* p = c.programs; p; p = p->next)
                    if (p->program == program) program_rights(*p, *e);
            });
        }
        return 0;
    default:
        std::puts("PROFILE MEMBER ADD/DEL ERROR!\r");
        return 1;
    }
}

// An unknown profile gives a count of 0 and still returns 0.
int getIptvProfileCount(int* count, std::uint16_t profile) {
    if (!count) return 1;
    Lock g(qelIgmpMutex);
    *count = 0;
    if (const IptvProfile* p = profile_of(profile))
        for (const IptvProfileEntry* e = p->entries; e; e = e->next) ++*count;
    return 0;
}

// ---- Preview profiles and the reset time ----

int qelIptvCheckPreviewProfile(int op, std::uint16_t preview) {
    Lock g(qelIgmpMutex);
    const IptvPreviewProfile* pv = preview_of(preview);
    if (op == IPTV_OP_ADD) return pv ? IPTV_E_PREVIEW_EXISTS : IPTV_OK;
    if (op != IPTV_OP_DEL) return IPTV_E_OPERATION;
    if (!pv) return IPTV_E_PREVIEW_MISSING;
    // A preview profile is in use only by entries that name its index and still hold its duration,
    // count and interval.
    for (const IptvProfile* p = gIptvProfileList; p; p = p->next)
        for (const IptvProfileEntry* e = p->entries; e; e = e->next)
            if (e->preview == preview && e->duration == pv->duration && e->count == pv->count &&
                e->interval == pv->interval)
                return IPTV_E_PREVIEW_IN_USE;
    return IPTV_OK;
}

int qelIptvPreviewProfile(std::uint16_t duration, std::uint16_t interval, std::uint16_t count, std::uint16_t preview,
                          int op) {
    Lock g(qelIgmpMutex);
    switch (op) {
    case IPTV_OP_ADD: {
        if (preview_of(preview)) return 1;
        // The parameters come as duration, interval, count, while the record is built as duration,
        // count, interval.
        auto* p = new (std::nothrow) IptvPreviewProfile{nullptr, preview, duration, count, interval};
        if (!p) return 1;
        push(gIptvPreviewList, p);
        return 0;
    }
    case IPTV_OP_DEL:
        delete unlink_first(gIptvPreviewList, [&](const IptvPreviewProfile& p) { return p.index == preview; });
        return 0;
    case IPTV_OP_DEL_ALL:
        delete_all(gIptvPreviewList, [](const IptvPreviewProfile&) { return true; });
        return 0;
    default:
        return 1;
    }
}

int qelIptvPreviwTimeSet(int hours, int minutes, int seconds) {
    // No range check: 4 h 0 min 0 s gives 14400. The wake lets the timer thread recompute its wait
    // for the new time.
    gIptvPreviewResetTime = std::uint32_t(hours * 3600 + minutes * 60 + seconds);
    igmp_timer_wake();
    return 0;
}

std::uint32_t qelIptvPreviwTimeGet() { return gIptvPreviewResetTime; }

int qelIptvPreviewCountReset() {
    Lock g(qelIgmpMutex);
    // Runs the daily reset at once, under the lock.
    iptv_daily_preview_reset();
    igmp_timer_wake();
    return 0;
}

// ---- Bindings of users to profiles ----

int qelIptvCheckcontrol(int op, std::uint16_t userIndex, std::uint16_t profile) {
    Lock g(qelIgmpMutex);
    if (op == IPTV_OP_ADD) {
        if (!user_of_index(userIndex)) return IPTV_E_NO_USER;
        if (!profile_of(profile)) return IPTV_E_PROFILE_MISSING;
        // A user may be bound to one profile only.
        return find(gIptvControlList, [&](const IptvControlEntry& c) { return c.userIndex == userIndex; })
                   ? IPTV_E_USER_BOUND
                   : IPTV_OK;
    }
    if (op != IPTV_OP_DEL) return IPTV_E_OPERATION;
    return find(gIptvControlList,
                [&](const IptvControlEntry& c) { return c.userIndex == userIndex && c.profile == profile; })
               ? IPTV_OK
               : IPTV_E_NO_BINDING;
}

int qelIptvControlAdd(std::uint16_t userIndex, std::uint16_t profile) {
    Lock g(qelIgmpMutex);
    const IptvUser* u = user_of_index(userIndex);
    const IptvProfile* pf = profile_of(profile);
    if (!u || !pf) return 1;
    auto* c = new (std::nothrow) IptvControlEntry{nullptr, userIndex, profile, nullptr};
    if (!c) return 1;
    // One control program per profile entry, prepended, so their order is the reverse of the
    // entries'. Any failed allocation frees the partial entry, which was never linked, and returns
    // 1.
    for (const IptvProfileEntry* e = pf->entries; e; e = e->next) {
        IptvControlProgram* p = control_program(*e, *u);
        if (!p) {
            control_free(c);
            return 1;
        }
        push(c->programs, p);
    }
    push(gIptvControlList, c);
    return 0;
}

int qelIptvControlProfileMenberAdd(IptvControlEntry* entry, std::uint16_t userIndex, std::uint16_t profile,
                                   std::uint16_t program) {
    if (!entry) return 1;
    Lock g(qelIgmpMutex);
    const IptvUser* u = user_of_index(userIndex);
    const IptvProfile* pf = profile_of(profile);
    if (!u || !pf) return 1;
    // Adds a copy for each entry of the program; on an allocation failure the copies already
    // pushed stay.
    for (const IptvProfileEntry* e = pf->entries; e; e = e->next) {
        if (e->program != program) continue;
        IptvControlProgram* p = control_program(*e, *u);
        if (!p) return 1;
        push(entry->programs, p);
    }
    return 0;
}

int qelIptvControlProfileMemberDel(IptvControlEntry* entry, std::uint16_t program) {
    if (!entry) return 1;
    Lock g(qelIgmpMutex);
    // Only the first control program of that program is removed.
    delete unlink_first(entry->programs, [&](const IptvControlProgram& p) { return p.program == program; });
    return 0;
}

int qelIptvControlDelUserOffline(std::uint16_t userIndex, std::uint16_t profile) {
    Lock g(qelIgmpMutex);
    IptvControlEntry* c =
        find(gIptvControlList, [&](const IptvControlEntry& x) { return x.userIndex == userIndex && x.profile == profile; });
    // Releases the slots of each program of the binding but keeps the binding itself.
    if (c)
        for (IptvControlProgram* p = c->programs; p; p = p->next) program_release(*p);
    return 0;
}

int qelIptvControlDel(std::uint16_t userIndex, std::uint16_t profile) {
    Lock g(qelIgmpMutex);
    // Frees the binding without sending deletes; qelIptvControlDelUserOffline is what sends them.
    if (IptvControlEntry* c = unlink_first(gIptvControlList, [&](const IptvControlEntry& x) {
            return x.userIndex == userIndex && x.profile == profile;
        }))
        control_free(c);
    return 0;
}

// Each step calls other locked functions while holding the lock, which the recursive mutex allows.
// Bindings and memberships are released before the users are deleted, because releasing looks the
// user up to find its slots.
int iptvTableFlush() {
    Lock g(qelIgmpMutex);
    delete_all(gIptvMatchGroupList, [](const IptvMatchGroup&) { return true; });
    qelIptvPreviewProfile(0, 0, 0, 0, IPTV_OP_DEL_ALL);
    qelProgramList(0, 0, 0, IPTV_OP_DEL_ALL, 0);
    while (IptvControlEntry* c = unlink_first(gIptvControlList, [](const IptvControlEntry&) { return true; })) {
        for (IptvControlProgram* p = c->programs; p; p = p->next) program_release(*p);
        control_free(c);
    }
    qelIptvProfileIndex(0, IPTV_OP_DEL_ALL);
    while (IptvMvlanMember* m = unlink_first(gIptvMemberList, [](const IptvMvlanMember&) { return true; })) {
        member_release(*m);
        delete m;
    }
    qelIptvUserList(0, 0, 0, 0, 0, 0, IPTV_OP_DEL_ALL);
    // Only VLAN 0's byte is reset; the other VLANs keep theirs.
    gMvlan[0] = IptvMvlanByte{};
    return 0;
}

// ---- Snapshot readers ----

int copyIgmpEntry(IgmpEntryRec* recs, int cap, int* count, int sel, std::uint32_t key) {
    if (count) *count = 0;
    if (!recs || !count) return 1;
    Lock g(qelIgmpMutex);
    for (const IgmpGroupList& b : igmpGroupTable.bucket)
        for (const IgmpGroupEntry* e = b.head; e; e = e->next) {
            if (e->group == IGMP_ALL_ROUTERS) continue;
            // sel 1 takes all, 2 one VLAN, 3 one group; any other sel reports nothing. As in
            // copy_list, matches are counted past cap.
            const bool take = sel == 1 || (sel == 2 && e->vlan == key) || (sel == 3 && e->group == key);
            if (!take) continue;
            if (*count < cap) recs[*count] = IgmpEntryRec{e->group, e->vlan, e->members, e->routers};
            ++*count;
        }
    return 0;
}

int copyIgmpProgram(IptvProgramRec* recs, int cap, int* count, int sel, std::uint32_t key) {
    // sel 2 selects by program index, 3 by multicast VLAN.
    return copy_list(
        recs, cap, count, gIptvProgramList,
        [&](const IptvProgram& p) { return sel == 1 || (sel == 2 && p.index == key) || (sel == 3 && p.mvlan == key); },
        [](IptvProgramRec& r, const IptvProgram& p) { r = IptvProgramRec{p.first, p.last, p.mvlan, p.index}; });
}

int copyIgmpMatchGroup(IptvMatchGroupRec* recs, int cap, int* count, int sel, std::uint32_t key) {
    return copy_list(
        recs, cap, count, gIptvMatchGroupList,
        [&](const IptvMatchGroup& m) { return sel == 1 || (sel == 2 && m.vlan == key); },
        [](IptvMatchGroupRec& r, const IptvMatchGroup& m) { r = IptvMatchGroupRec{m.first, m.last, m.vlan}; });
}

int copyIptvUser(IptvUserRec* recs, int cap, int* count, int sel, std::uint32_t key) {
    return copy_list(
        recs, cap, count, gIptvUserList, [&](const IptvUser& u) { return sel == 1 || (sel == 2 && u.index == key); },
        [](IptvUserRec& r, const IptvUser& u) {
            r = IptvUserRec{u.index, u.port, u.ont, u.vlan, u.authority, u.online, u.maxPrograms};
        });
}

int copyIptvMvlanMember(IptvMvlanMemberRec* recs, int cap, int* count, int sel, std::uint32_t key) {
    return copy_list(
        recs, cap, count, gIptvMemberList,
        [&](const IptvMvlanMember& m) { return sel == 1 || (sel == 2 && m.mvlan == key); },
        [](IptvMvlanMemberRec& r, const IptvMvlanMember& m) {
            r = IptvMvlanMemberRec{m.port, m.ont, m.vlan, m.mvlan, m.userIndex, m.authority, m.maxPrograms};
        });
}

int copyIptvProfileIndex(std::uint16_t* recs, int cap, int* count) {
    return copy_list(
        recs, cap, count, gIptvProfileList, [](const IptvProfile&) { return true; },
        [](std::uint16_t& r, const IptvProfile& p) { r = p.index; });
}

int copyIptvProfile(IptvProfileEntryRec* recs, int cap, int* count, std::uint16_t profile) {
    if (count) *count = 0;
    if (!recs || !count) return 1;
    // The lock is taken before the profile lookup so its entries stay in place during the copy;
    // copy_list takes it again, which the recursive mutex allows, and an unknown profile copies
    // nothing.
    Lock g(qelIgmpMutex);
    const IptvProfile* pf = profile_of(profile);
    return copy_list(
        recs, cap, count, pf ? pf->entries : nullptr, [](const IptvProfileEntry&) { return true; },
        [&](IptvProfileEntryRec& r, const IptvProfileEntry& e) {
            // Entries without the preview right report zero preview times and index.
            const bool pv = e.right == IPTV_RIGHT_PREVIEW;
            r = IptvProfileEntryRec{profile,
                                    e.program,
                                    e.mvlan,
                                    e.first,
                                    e.last,
                                    e.right,
                                    std::uint16_t(pv ? e.duration : 0),
                                    std::uint16_t(pv ? e.count : 0),
                                    std::uint16_t(pv ? e.interval : 0),
                                    std::uint16_t(pv ? e.preview : 0)};
        });
}

int copyIptvPreview(IptvPreviewRec* recs, int cap, int* count, int sel, std::uint32_t key) {
    return copy_list(
        recs, cap, count, gIptvPreviewList,
        [&](const IptvPreviewProfile& p) { return sel == 1 || (sel == 2 && p.index == key); },
        [](IptvPreviewRec& r, const IptvPreviewProfile& p) {
            r = IptvPreviewRec{p.index, p.duration, p.count, p.interval};
        });
}

int copyIptvControl(IptvControlRec* recs, int cap, int* count) {
    return copy_list(
        recs, cap, count, gIptvControlList, [](const IptvControlEntry&) { return true; },
        [](IptvControlRec& r, const IptvControlEntry& c) { r = IptvControlRec{c.userIndex, c.profile}; });
}

int copyIptvControlData(IptvControlDataRec* recs, int cap, int* count, std::uint16_t userIndex) {
    if (count) *count = 0;
    if (!recs || !count) return 1;
    Lock g(qelIgmpMutex);
    // Lists the programs of every binding of the user, in list order, counting past cap as the
    // other readers do.
    for (const IptvControlEntry* c = gIptvControlList; c; c = c->next) {
        if (c->userIndex != userIndex) continue;
        for (const IptvControlProgram* p = c->programs; p; p = p->next) {
            if (*count < cap) recs[*count] = IptvControlDataRec{c->profile, p->mvlan, p->first, p->last, p->right};
            ++*count;
        }
    }
    return 0;
}

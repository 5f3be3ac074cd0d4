// The IPTV entry setters: each rule's range, then the state its edit needs, then the edit, in one
// hold of qelIgmpMutex. The refusals carry the commands' texts.
#include <mutex>

#include "switch/igmp_cfg.h"
#include "switch/iptv.h"
#include "switch/vlan.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Each refusal text goes unchanged to rule_range or rule_state below. Several texts share their
// wording but stay separate constants, one for each check result they answer.
constexpr char kBadValue[] = " ERROR:Invalid parameter!";
constexpr char kNoVlan[] = "  Error: VLAN does not exist!\r\n";
constexpr char kMvlanFull[] = "  Error: The multicast VLAN list is full!\r\n";
constexpr char kBadRange[] = "  ERROR:Invalid IP address range!\r\n";
constexpr char kNotMulticast[] = "  ERROR:Invalid multicast IP address!\r\n";
constexpr char kProgramIndexUsed[] = " ERROR:This program-index is already in using!";
constexpr char kEntryExists[] = " ERROR:This program-index has existed!";
constexpr char kNoProgram[] = " ERROR:This porgram does not existed!";
constexpr char kNoProgramIndex[] = " ERROR:This program-index does not existed!";
constexpr char kUserExists[] = " ERROR:The user has existed!";
constexpr char kUserIndexUsed[] = " ERROR:This user-index is already in using!";
constexpr char kMemberExists[] = " ERROR:This user-index has existed!";
constexpr char kNoUser[] = " ERROR:This user-index does not existed!";
constexpr char kProfileExists[] = " ERROR:This profile-index has existed!";
constexpr char kNoProfile[] = " ERROR:This profile-index does not existed!";
constexpr char kPreviewExists[] = " ERROR:This preview-index has existed!";
constexpr char kNoPreview[] = " ERROR:This preview-index does not existed!";
// This differs from kNoPreview only in its second exclamation mark. It answers the profile-entry
// check, while kNoPreview answers the preview-profile check.
constexpr char kNoEntryPreview[] = " ERROR:This preview-index does not existed!!";
constexpr char kUserBound[] = " ERROR:The user has binded a profile,one user only bind one profile!";
constexpr char kNoBinding[] = " ERROR:This user-index/profile-index does not existed!";
constexpr char kSameRight[] = " ERROR:Repeat the permissions!";
constexpr char kMvlanUsed[] = " ERROR:This mvlan is using!";
constexpr char kUserUsed[] = " ERROR:The user in using!";
constexpr char kProfileUsed[] = " ERROR:The profile-index in using!";
constexpr char kProgramUsed[] = " ERROR:The program in using!";
constexpr char kPreviewUsed[] = " ERROR:The preview-index in using!";

// The result of an edit the checks let through: failed only when it could not be made (memory).
RuleResult edited(int rc) { return rc == 0 ? kRuleTaken : rule_failed(nullptr); }

// The first refusal of a list of range checks, or taken.
RuleResult ranges(std::initializer_list<RuleResult> checks) {
    // Every check in the list has already been evaluated when the list is built. Only the refusal
    // that is returned follows list order, so the first failing rule in the list wins.
    for (const RuleResult& r : checks)
        if (!r.taken()) return r;
    return kRuleTaken;
}

// Whether an entry of a profile names the program (any program for a negative index): the
// program stays while its entry would replay only with it.
bool program_named(long index) {
    // Walks every entry of every profile, so the cost grows with the total entry count. Callers
    // run it while holding qelIgmpMutex.
    for (const IptvProfile* p = gIptvProfileList; p; p = p->next)
        for (const IptvProfileEntry* e = p->entries; e; e = e->next)
            if (index < 0 || e->program == index) return true;
    return false;
}

// Whether a preview entry of a profile names the preview profile (any for a negative index).
bool preview_named(long index) {
    // An entry counts only if it has the preview right and a preview field below
    // IPTV_PREVIEW_NONE, so an entry holding the none marker never blocks a delete.
    for (const IptvProfile* p = gIptvProfileList; p; p = p->next)
        for (const IptvProfileEntry* e = p->entries; e; e = e->next)
            if (e->right == IPTV_RIGHT_PREVIEW && e->preview < IPTV_PREVIEW_NONE && (index < 0 || e->preview == index))
                return true;
    return false;
}

// Whether a binding names the user index (any user for a negative index), an empty profile's too.
bool user_bound(long index) {
    // With a negative index, any binding at all makes this true, so delete-all is refused while
    // even one binding remains.
    for (const IptvControlEntry* c = gIptvControlList; c; c = c->next)
        if (index < 0 || c->userIndex == index) return true;
    return false;
}

// Keeps the low 16 bits, so 65537 becomes 1. Only where a range rule has run first is the value
// known to fit.
auto u16(long v) { return static_cast<std::uint16_t>(v); }

}  // namespace

// first and last are host-order addresses. Both must be multicast, and last may equal first for a
// single group.
RuleResult qelIptvGroupRangeCheck(std::uint32_t first, std::uint32_t last) {
    auto multicast = [](std::uint32_t a) {
        return a >> 24 >= 224 && a >> 24 <= 239 && (a & 0xFFFFFF00u) != 0xE0000000u;
    };
    // The order test runs first, so a reversed range reports kBadRange even when its addresses are
    // not multicast.
    if (last < first) return rule_range(kBadRange);
    if (!multicast(first) || !multicast(last)) return rule_range(kNotMulticast);
    return kRuleTaken;
}

// This setter runs without qelIgmpMutex, unlike the others. It checks the range, then VLAN
// existence, then the switch VLAN rule, then adds. Any nonzero result from the add is reported as
// a full list.
RuleResult qelIptvMvlanEnterSet(long vlan) {
    if (RuleResult r = kIptvMvlanRule.check(vlan, kBadValue); !r.taken()) return r;
    // A zero result is taken to mean the VLAN exists; any other value refuses.
    if (kpx_vlan_exist(u16(vlan)) != 0) return rule_state(kNoVlan);
    if (RuleResult r = qelSwVlanMvlanCheck(vlan); !r.taken()) return r;
    return qelMulvlanAdd(u16(vlan)) == 0 ? kRuleTaken : rule_state(kMvlanFull);
}

RuleResult qelIptvMvlanDelSet(long vlan) {
    if (RuleResult r = kIptvMvlanRule.check(vlan, kBadValue); !r.taken()) return r;
    Lock g(qelIgmpMutex);
    // Only IPTV_E_MVLAN_IN_USE refuses. Every other check code falls through to the delete, whose
    // result is not read, so the call reports taken.
    if (qelCheckMulvlanDel(u16(vlan)) == IPTV_E_MVLAN_IN_USE) return rule_state(kMvlanUsed);
    qelMulvlanDel(u16(vlan));
    return kRuleTaken;
}

// The index is checked for every op except delete-all. The multicast VLAN and the group range are
// checked only for an add.
RuleResult qelIptvProgramSet(int op, long index, std::uint32_t first, std::uint32_t last, long mvlan) {
    if (op != IPTV_OP_DEL_ALL)
        if (RuleResult r = kIptvProgramIndexRule.check(index, kBadValue); !r.taken()) return r;
    if (op == IPTV_OP_ADD)
        if (RuleResult r = kIptvMvlanRule.check(mvlan, kBadValue); !r.taken()) return r;
    Lock g(qelIgmpMutex);
    // The check runs once for every op, and its code is read differently by each branch below.
    int code = qelIptvCheckProgram(op, u16(index));
    if (op == IPTV_OP_ADD) {
        if (code == IPTV_E_PROGRAM_EXISTS) return rule_state(kProgramIndexUsed);
        // The range is checked only after the index is found free, so a used index reports
        // kProgramIndexUsed even when the range is bad.
        if (RuleResult r = qelIptvGroupRangeCheck(first, last); !r.taken()) return r;
    } else {
        if (code == IPTV_E_PROGRAM_INDEX_MISSING) return rule_state(kNoProgramIndex);
        // A delete passes its index and delete-all passes -1. So for delete-all, any profile entry
        // at all keeps the programs.
        if (code == IPTV_E_PROGRAM_IN_USE || program_named(op == IPTV_OP_DEL ? index : -1))
            return rule_state(kProgramUsed);
    }
    // For a delete, mvlan, first and last reach the edit unchecked, with mvlan narrowed to 16
    // bits.
    return edited(qelProgramList(first, last, u16(index), op, u16(mvlan)));
}

RuleResult qelIptvUserSet(int op, long port, long ont, long vlan, int authority, long maxPrograms, long index) {
    if (op != IPTV_OP_DEL_ALL)
        if (RuleResult r = kIptvUserIndexRule.check(index, kBadValue); !r.taken()) return r;
    // The PON rule sees port minus 16, so port 17 is checked as 1.
    if (op == IPTV_OP_ADD)
        if (RuleResult r = ranges({kIptvUserPonRule.check(port - 16, kBadValue), kIptvUserOntRule.check(ont, kBadValue),
                                   kIptvUserVlanRule.check(vlan, kBadValue)});
            !r.taken())
            return r;
    // maxPrograms is checked only for an add and for the max-only modify. Other ops pass it
    // narrowed to its low 8 bits.
    if (op == IPTV_OP_ADD || op == IPTV_OP_MODIFY_MAX)
        if (RuleResult r = kIptvMaxProgramRule.check(maxPrograms, kBadValue); !r.taken()) return r;
    Lock g(qelIgmpMutex);
    // Check codes not listed here fall through to the edit.
    switch (qelIptvCheckUser(op, u16(port), u16(ont), u16(vlan), u16(index))) {
    case IPTV_E_USER_INDEX_USED: return rule_state(kUserIndexUsed);
    case IPTV_E_USER_SAME: return rule_state(kUserExists);
    case IPTV_E_NO_USER_INDEX: return rule_state(kNoUser);
    case IPTV_E_USER_IN_USE: return rule_state(kUserUsed);
    default: break;
    }
    // The binding walk runs after qelIptvCheckUser, so the check's own in-use code is reported
    // first when both apply.
    if ((op == IPTV_OP_DEL || op == IPTV_OP_DEL_ALL) && user_bound(op == IPTV_OP_DEL ? index : -1))
        return rule_state(kUserUsed);
    return edited(qelIptvUserList(u16(port), u16(ont), u16(vlan), u16(index), static_cast<std::uint8_t>(authority),
                                  static_cast<std::uint8_t>(maxPrograms), op));
}

RuleResult qelIptvMemberSet(int op, long user, long mvlan) {
    // Both indexes are checked for every op, delete included.
    if (RuleResult r = ranges({kIptvUserIndexRule.check(user, kBadValue), kIptvMvlanRule.check(mvlan, kBadValue)});
        !r.taken())
        return r;
    Lock g(qelIgmpMutex);
    // An IPTV_E_USER_INDEX_USED result is answered with kMemberExists here, not kUserIndexUsed.
    switch (qelCheckIptvMvlanMember(u16(user), u16(mvlan), op)) {
    case IPTV_E_NO_USER: return rule_state(kNoUser);
    case IPTV_E_USER_INDEX_USED: return rule_state(kMemberExists);
    default: break;
    }
    return edited(qelIptvMvlanMember(u16(user), u16(mvlan), op));
}

RuleResult qelIptvProfileSet(int op, long profile) {
    if (op != IPTV_OP_DEL_ALL)
        if (RuleResult r = kIptvProfileIndexRule.check(profile, kBadValue); !r.taken()) return r;
    Lock g(qelIgmpMutex);
    // For profile deletes, the in-use refusal comes only from this check; no list walk follows.
    switch (qelIptvCheckProfileIndex(op, u16(profile))) {
    case IPTV_E_PROFILE_EXISTS: return rule_state(kProfileExists);
    case IPTV_E_PROFILE_INDEX_MISSING: return rule_state(kNoProfile);
    case IPTV_E_PROFILE_IN_USE: return rule_state(kProfileUsed);
    default: break;
    }
    return edited(qelIptvProfileIndex(u16(profile), op));
}

RuleResult qelIptvProfileMemberSet(int op, long profile, long program, int right, long preview) {
    if (RuleResult r = ranges({kIptvProfileIndexRule.check(profile, kBadValue),
                               kIptvProgramIndexRule.check(program, kBadValue)});
        !r.taken())
        return r;
    // For any other right, or for the none marker, the preview value passes unchecked and narrowed
    // to both the check and the edit.
    if (right == IPTV_RIGHT_PREVIEW && preview != IPTV_PREVIEW_NONE)
        if (RuleResult r = kIptvPreviewIndexRule.check(preview, kBadValue); !r.taken()) return r;
    Lock g(qelIgmpMutex);
    // The check takes the program before the profile, while the edit below takes the profile
    // first.
    switch (qelIptvCheckProfileMember(op, u16(program), u16(profile), static_cast<std::uint8_t>(right), u16(preview))) {
    case IPTV_E_PROGRAM_EXISTS: return rule_state(kEntryExists);
    case IPTV_E_PROFILE_MISSING: return rule_state(kNoProfile);
    case IPTV_E_PROGRAM_MISSING: return rule_state(kNoProgram);
    case IPTV_E_PROGRAM_INDEX_MISSING: return rule_state(kNoProgramIndex);
    case IPTV_E_SAME_RIGHT: return rule_state(kSameRight);
    case IPTV_E_PREVIEW_MISSING: return rule_state(kNoEntryPreview);
    default: break;
    }
    return edited(qelIptvProfileMember(u16(profile), u16(program), op, static_cast<std::uint8_t>(right), u16(preview)));
}

// duration, interval and count are checked only for an add, but they are passed narrowed to the
// edit for every op.
RuleResult qelIptvPreviewProfileSet(int op, long index, long duration, long interval, long count) {
    if (op != IPTV_OP_DEL_ALL)
        if (RuleResult r = kIptvPreviewIndexRule.check(index, kBadValue); !r.taken()) return r;
    if (op == IPTV_OP_ADD)
        if (RuleResult r = ranges({kIptvPreviewDurationRule.check(duration, kBadValue),
                                   kIptvPreviewIntervalRule.check(interval, kBadValue),
                                   kIptvPreviewCountRule.check(count, kBadValue)});
            !r.taken())
            return r;
    Lock g(qelIgmpMutex);
    // Delete-all skips the per-index check and goes straight to the usage walk.
    switch (op == IPTV_OP_DEL_ALL ? IPTV_OK : qelIptvCheckPreviewProfile(op, u16(index))) {
    case IPTV_E_PREVIEW_EXISTS: return rule_state(kPreviewExists);
    case IPTV_E_PREVIEW_MISSING: return rule_state(kNoPreview);
    default: break;
    }
    if ((op == IPTV_OP_DEL || op == IPTV_OP_DEL_ALL) && preview_named(op == IPTV_OP_DEL ? index : -1))
        return rule_state(kPreviewUsed);
    return edited(qelIptvPreviewProfile(u16(duration), u16(interval), u16(count), u16(index), op));
}

RuleResult qelIptvControlSet(int op, long user, long profile) {
    // The user is checked for every op, the profile only for an add.
    if (RuleResult r = kIptvUserIndexRule.check(user, kBadValue); !r.taken()) return r;
    if (op == IPTV_OP_ADD)
        if (RuleResult r = kIptvProfileIndexRule.check(profile, kBadValue); !r.taken()) return r;
    Lock g(qelIgmpMutex);
    switch (qelIptvCheckcontrol(op, u16(user), u16(profile))) {
    case IPTV_E_NO_USER: return rule_state(kNoUser);
    case IPTV_E_PROFILE_MISSING: return rule_state(kNoProfile);
    case IPTV_E_USER_BOUND: return rule_state(kUserBound);
    case IPTV_E_NO_BINDING: return rule_state(kNoBinding);
    default: break;
    }
    if (op == IPTV_OP_ADD) return edited(qelIptvControlAdd(u16(user), u16(profile)));
    // Any op other than add or delete is reported as failed, after the check has already run.
    if (op != IPTV_OP_DEL) return rule_failed(nullptr);
    // The offline step runs first and its result is ignored; only the delete's result decides the
    // outcome.
    qelIptvControlDelUserOffline(u16(user), u16(profile));
    return edited(qelIptvControlDel(u16(user), u16(profile)));
}

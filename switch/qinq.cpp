// QinQ on a PON port: the upstream rule that pushes the service VLAN in a
// system ACL id, the service VLAN in the uplink switch, and the SNMP table's
// forms.
#include "switch/qinq.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "olt/cls_rule.h"
#include "olt/olt_db.h"
#include "switch/port_list.h"
#include "switch/vlan.h"

namespace {

constexpr std::uint16_t kLlidAll = 0xFFFF;
constexpr std::uint8_t kPrecedence = 4;
constexpr int kUplinkFirstPort = 21, kPonFirstPort = 17;  // switch ports of ge1 and ge5
constexpr char kAllUplinks[] = "ge1-ge4";
constexpr int kTagged = 1, kUntagged = 2;
constexpr const char* kEnableFail = "Enable QinQ fail.";
constexpr char kVidExists[] = "Current qinq vid was exist.", kVidMissing[] = "qinq vid was not exist.";

// Only slot 1 with PONs 1 to OLT_PON_NUM passes, so every caller can index oltCfg with slot - 1
// and pon - 1.
bool pon_ok(int slot, int pon) { return slot == 1 && pon >= 1 && pon <= OLT_PON_NUM; }

// The switch's VLAN mode before the slot's first entry.
std::uint8_t g_savedVlanMode = 0;

// Maps a port-flag index to a switch port: 0-3 go to 21-24 and 4-7 to 17-20, so flag 1 gives 22
// and flag 5 gives 18.
int switch_port(int flag) {
    return flag < 4 ? kUplinkFirstPort + flag : kPonFirstPort + flag - 4;
}

// Texts that land unquoted in the OLT file and fit their fields.
bool texts_ok(const char* cvlan, const char* uplink) {
    // A null text passes, since the uplink list may be left out; a text must leave room for the
    // NUL, so room - 1 characters is the longest kept.
    const auto ok = [](const char* text, std::size_t room) {
        if (!text) return true;
        std::string_view t(text);
        if (t.size() >= room) return false;
        // Spaces, control characters, '#', both quotes and DEL are refused so the stored text
        // stays one unquoted token.
        for (unsigned char c : t)
            if (c <= ' ' || c == '#' || c == '"' || c == '\'' || c == 0x7F) return false;
        return true;
    };
    // The C-VLAN text is required and non-empty; it is stored in param1 and the uplink list in
    // param2.
    return cvlan && *cvlan && ok(cvlan, sizeof OltQinqRule{}.param1) &&
           ok(uplink, sizeof OltQinqRule{}.param2);
}

}  // namespace

int qelOltQinQVlanPortAdd(std::uint16_t svlan, const char* ports, int tagged) {
    std::uint8_t flags[8] = {};
    if (qelPortMask(ports, flags) != 0) return 1;
    // A nonzero kpx_vlan_exist is taken as a missing VLAN, which is then created.
    if (kpx_vlan_exist(svlan) != 0 && kpx_vlan_create(svlan, 1) != 0) return 1;
    // Stops at the first refused port, leaving the ports added before it as members.
    for (int k = 0; k < 8; ++k)
        if (flags[k] &&
            kpx_vlan_member_add(svlan, std::uint8_t(switch_port(k)), tagged ? kTagged : kUntagged) != 0)
            return 1;
    return 0;
}

int qelOltQinQVlanPortDel(std::uint16_t svlan, const char* ports) {
    std::uint8_t flags[8] = {};
    // Unlike the add, a missing S-VLAN is not created; it gives 1.
    if (qelPortMask(ports, flags) != 0 || kpx_vlan_exist(svlan) != 0) return 1;
    for (int k = 0; k < 8; ++k)
        if (flags[k] && kpx_vlan_member_del(svlan, std::uint8_t(switch_port(k))) != 0) return 1;
    return 0;
}

// Only slot 0's PONs are scanned, the one slot pon_ok accepts; an outerVlan of 0 marks a free
// entry.
int qelOltQinQUsed() {
    for (const OltPonCfg& p : oltCfg[0].pon)
        for (const OltQinqRule& q : p.qinq)
            if (q.outerVlan) return 1;
    return 0;
}

void qelOltQinQVlanRelease(std::uint16_t svlan) {
    if (svlan) {
        bool held = false;
        for (const OltPonCfg& p : oltCfg[0].pon)
            for (const OltQinqRule& q : p.qinq) held = held || q.outerVlan == svlan;
        if (!held) kpx_vlan_destroy(svlan);
    }
    // With no entry left, the mode saved before the first enable comes back; an svlan of 0 does
    // only this step.
    if (!qelOltQinQUsed()) kpx_8021Q_vlan_set(g_savedVlanMode);
}

QinqEnable qelOltQinQEnable(int slot, int pon, int svlan, const char* cvlan, const char* uplink,
                            bool replace, std::string* refusal) {
    constexpr QinqEnable fail = QinqEnable::failed;
    if (!pon_ok(slot, pon) || svlan < 1 || svlan > 4094 || !texts_ok(cvlan, uplink)) return fail;
    // When the switch-side check refuses the S-VLAN, its text goes to *refusal and refused is
    // returned.
    if (RuleResult r = qelSwVlanFreeCheck(svlan); !r.taken()) {
        if (refusal) *refusal = r.text;
        return QinqEnable::refused;
    }
    OltPonCfg& cfg = oltCfg[slot - 1].pon[pon - 1];
    const std::uint16_t device = olt_pon_device(std::uint8_t(slot - 1), std::uint8_t(pon - 1));
    OltQinqRule* entry = nullptr;
    for (OltQinqRule& q : cfg.qinq)
        if (q.outerVlan == svlan) entry = &q;
    if (entry) {
        if (!replace) return QinqEnable::exists;
        // With replace, the old entry is torn down first: its uplinks leave the S-VLAN, its chip
        // rule is removed and its ACL slot zeroed.
        qelOltQinQVlanPortDel(entry->outerVlan, entry->param2);
        if (entry->aclSlot >= OLT_ACL_SYSTEM_FIRST - 1 && entry->aclSlot < OLT_ACL_SLOTS) {
            AclSlot& old = cfg.acl[entry->aclSlot];
            if (old.used) {
                const int rc = ess_cls_del(device, old.rule.entry);
                // Any chip result other than 0 or 3 aborts with the entry and slot untouched.
                if (rc != 0 && rc != 3) return fail;
                std::memset(&old, 0, sizeof old);
            }
        }
        *entry = OltQinqRule{};
    } else {
        // Without a match, the first entry with outerVlan 0 is taken; none free gives failed.
        for (OltQinqRule& q : cfg.qinq)
            if (!entry && q.outerVlan == 0) entry = &q;
        if (!entry) return fail;
    }
    std::uint8_t id = 0;
    // The ACL id is 1-based: id 5 later stores the rule in acl[4].
    if (qelOltAclSystemIdGet(slot, pon, &id) != 0) return fail;
    EssClsRule rule;
    qelInitEssClsT(&rule);
    rule.bind_llid = kLlidAll;
    rule.bind_port = olt_pon_port(std::uint8_t(pon - 1));
    rule.direction = 0;
    rule.precedence = kPrecedence;
    char text[ACL_STR_BUF];
    // The C-VLAN text is parsed as a match, so "100" becomes "top-vid=100"; a parse error gives
    // refused with the parser's line in *refusal.
    std::snprintf(text, sizeof text, "top-vid=%s", cvlan);
    if (qelMatchStrParse(text, &rule, refusal)) return QinqEnable::refused;
    std::snprintf(text, sizeof text, "top-vlan,push,vid=%d", svlan);
    if (qelActStrParse(text, &rule, refusal)) return QinqEnable::refused;

    // The VLAN mode is saved only while no entry exists, so later enables keep the mode from
    // before the first.
    if (!qelOltQinQUsed()) kpx_8021Q_vlan_get(&g_savedVlanMode);
    if (kpx_8021Q_vlan_set(1) != 0) {
        qelOltQinQVlanRelease(0);
        return fail;
    }
    // A missing or empty uplink list means all four uplinks.
    const char* uplinks = uplink && *uplink ? uplink : kAllUplinks;
    char own[16];
    // The PON's own port: PON 1 is ge5, PON 4 is ge8.
    std::snprintf(own, sizeof own, "ge%d", pon + 4);
    bool ok = qelOltQinQVlanPortAdd(std::uint16_t(svlan), uplinks, 1) == 0;
    if (ok) std::snprintf(entry->param2, sizeof entry->param2, "%s", uplinks);
    // The PON port is added even after an uplink failure; the chip rule is added only when both
    // succeeded.
    ok = qelOltQinQVlanPortAdd(std::uint16_t(svlan), own, 0) == 0 && ok;
    ok = ok && ess_cls_add(device, &rule) == 0;
    // The entry is cleared before the release, so it never counts as holding the S-VLAN, which is
    // destroyed unless another entry uses it.
    if (!ok) {
        *entry = OltQinqRule{};
        qelOltQinQVlanRelease(std::uint16_t(svlan));
        return fail;
    }
    cfg.acl[id - 1].rule = rule;
    cfg.acl[id - 1].used = 1;
    entry->aclSlot = std::uint8_t(id - 1);
    // Setting outerVlan last is what marks the entry used, only after every step succeeded.
    entry->outerVlan = std::uint16_t(svlan);
    std::snprintf(entry->param1, sizeof entry->param1, "%s", cvlan);
    return QinqEnable::done;
}

// Runs the enable's checks without touching switch or chip: format problems give rule_range, a
// held S-VLAN or no free entry or ACL id give rule_state.
RuleResult qelOltQinQEnableCheck(int slot, int pon, long svlan, const char* cvlan, const char* uplink) {
    if (!pon_ok(slot, pon) || !texts_ok(cvlan, uplink)) return rule_range(kEnableFail);
    if (RuleResult r = kOltQinqVidRule.check(svlan, kEnableFail); !r.taken()) return r;
    if (RuleResult r = qelSwVlanFreeCheck(svlan); !r.taken()) return r;
    std::uint8_t flags[8] = {};
    if (uplink && *uplink && qelPortMask(uplink, flags) != 0) return rule_range(kEnableFail);
    EssClsRule rule;
    qelInitEssClsT(&rule);
    char text[ACL_STR_BUF];
    std::snprintf(text, sizeof text, "top-vid=%s", cvlan);
    // The C-VLAN text is tried on a scratch rule the way the enable will parse it.
    if (qelMatchStrParse(text, &rule)) return rule_range(kEnableFail);
    bool free = false;
    for (const OltQinqRule& q : oltCfg[slot - 1].pon[pon - 1].qinq) {
        if (q.outerVlan == svlan) return rule_state(kVidExists);
        free = free || q.outerVlan == 0;
    }
    std::uint8_t id = 0;
    return free && qelOltAclSystemIdGet(slot, pon, &id) == 0 ? kRuleTaken : rule_state(kEnableFail);
}

RuleResult qelOltQinQDisableCheck(int slot, int pon, long svlan) {
    if (!pon_ok(slot, pon)) return rule_range(kVidMissing);
    if (RuleResult r = kOltQinqVidRule.check(svlan, kVidMissing); !r.taken()) return r;
    for (const OltQinqRule& q : oltCfg[slot - 1].pon[pon - 1].qinq) {
        if (q.outerVlan != svlan) continue;
        // The PON's own port and the entry's uplinks leave the S-VLAN, as `member del` takes them.
        std::uint8_t flags[8] = {};
        // flags[pon + 3] is the PON's own port: PON 2 sets flags[5], which switch_port turns into
        // port 18, bit 1u << 18.
        flags[pon + 3] = 1;
        qelPortMask(q.param2, flags);
        std::uint32_t ports = 0;
        for (int k = 0; k < 8; ++k)
            if (flags[k]) ports |= 1u << switch_port(k);
        return qelSwVlanMemberDelCheck(svlan, ports);
    }
    return rule_state(kVidMissing);
}

int qelOltQinQDisable(int slot, int pon, int svlan) {
    if (!pon_ok(slot, pon)) return 1;
    OltPonCfg& cfg = oltCfg[slot - 1].pon[pon - 1];
    OltQinqRule* entry = nullptr;
    for (OltQinqRule& q : cfg.qinq)
        if (!entry && svlan != 0 && q.outerVlan == svlan) entry = &q;
    if (!entry) return 1;
    const std::uint16_t device = olt_pon_device(std::uint8_t(slot - 1), std::uint8_t(pon - 1));
    if (entry->aclSlot < OLT_ACL_SYSTEM_FIRST - 1 || entry->aclSlot >= OLT_ACL_SLOTS) return 2;
    AclSlot& slotRule = cfg.acl[entry->aclSlot];
    // The chip rule goes first; if it refuses, gives 2 with the entry and switch membership as
    // they were.
    if (ess_cls_del(device, slotRule.rule.entry) != 0) return 2;
    std::memset(&slotRule, 0, sizeof slotRule);
    char own[16];
    std::snprintf(own, sizeof own, "ge%d", pon + 4);
    qelOltQinQVlanPortDel(entry->outerVlan, own);
    qelOltQinQVlanPortDel(entry->outerVlan, entry->param2);
    *entry = OltQinqRule{};
    return 0;
}

int qelSnmpOltQinQEnable(int slot, int pon, int, int svlan, const char* cvlan,
                         const char* uplink) {
    // SNMP indexes are 0-based, so slot 0, PON 0 become slot 1, PON 1; without replace a held
    // S-VLAN gives exists, hence 1 with no message.
    const QinqEnable rc = qelOltQinQEnable(slot + 1, pon + 1, svlan, cvlan, uplink, false, nullptr);
    if (rc == QinqEnable::failed) std::printf("%s\r\n", kEnableFail);
    return rc == QinqEnable::done ? 0 : 1;
}

int qelSnmpOltQinQDisable(int slot, int pon, int svlan) {
    // Both 1 and 2 from the disable become 1.
    return qelOltQinQDisable(slot + 1, pon + 1, svlan) == 0 ? 0 : 1;
}

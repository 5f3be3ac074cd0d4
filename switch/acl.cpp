/*
 * Keeps the switch's access control lists in one global list guarded by a mutex, and turns them
 * into hardware filter entries. An ACL holds numbered rules, and rules are added, deleted or
 * edited only while the ACL is bound to no port. Installing an ACL on a port adds that port to the
 * ACL's port mask and reprograms every active deny rule that has at least one match, one drop
 * entry per rule, across the whole mask. Uninstalling the last port removes those entries. Saving
 * writes the ACLs and their port bindings as command lines, in the order the command replay
 * accepts them.
 */
#include "switch/acl.h"

#include <mutex>
#include <new>

#include "platform/switchsdk/bcm.h"
#include "switch/fp.h"
#include "switch/fp_internal.h"
#include "system/syslog.h"

QelList gSwAclList;

namespace {

constexpr int kUnit = 0;
constexpr int kPorts = 25;

std::mutex qelSwAclMutex;

// Turns a list link back into the ACL node that holds it.
SwAclNode* node_of(QelListNode* n) { return reinterpret_cast<SwAclNode*>(n); }
// Bit `type` of the rule's match word says whether that match field was set.
bool has(const SwAclRule& r, int type) { return r.match >> type & 1u; }

// Looks the rule up for an edit: 1 no ACL, 3 no rule, 6 installed, else 0.
int edit(std::uint16_t id, int n, SwAclRule** rule) {
    SwAclNode* node = nullptr;
    if (qelSwAclListNodeFind(id, &node) != 0) return 1;
    // `n` counts rules from 1.
    SwAclRule& r = node->rule[n - 1];
    if (r.state != 1) return 3;
    if (node->installed) return 6;
    *rule = &r;
    return 0;
}

// Only these rules get a hardware entry; a permit rule, or an active rule with no match set, takes
// no filter space.
bool programmed(const SwAclRule& r) { return r.state == 1 && r.action == SW_ACL_ACTION_DENY && r.match != 0; }

std::uint8_t ip_protocol(std::uint8_t code) {
    // Indexed by the stored protocol code, giving the IP protocol number, for example code 3 (tcp)
    // gives 6; a code past the table gives 0.
    static constexpr std::uint8_t kProto[] = {8, 1, 2, 6, 17};
    return code < sizeof kProto ? kProto[code] : 0;
}

const char* proto_name(std::uint8_t code) {
    static constexpr const char* kNames[] = {"egp", "icmp", "igmp", "tcp", "udp"};
    // Same code order as kProto above; an unknown code prints an empty word.
    return code < 5 ? kNames[code] : "";
}

// Stored MAC masks are wildcards, with set bits meaning "any"; the entry wants the bits that must
// match, so each of the 6 bytes is complemented.
void inverted(const std::uint8_t* in, std::uint8_t* out) {
    for (int i = 0; i < 6; ++i) out[i] = std::uint8_t(~in[i]);
}

// The entry of one deny rule over the ACL's ports: 0 with the entry and its
// group, or 1.
int rule_entry(const SwAclNode& node, const SwAclRule& r, bcm_field_entry_t* entry, int* group) {
    // The ACL number picks the group: 1 to 5000 are IP ACLs, and 5001 to 8000 use the two layer-2
    // groups. Any other number cannot be programmed.
    bool ip = node.id >= 1 && node.id <= 5000, link = node.id >= 5001 && node.id <= 8000;
    if (!ip && !link) return 1;
    SwFpEntry e = ip ? SwFpEntry(gSwFpGroup[SW_FP_GROUP_IP])
                     : SwFpEntry(gSwFpGroup[SW_FP_GROUP_L2], gSwFpGroup[SW_FP_GROUP_L2_SECOND]);
    e.inPorts(node.ports);
    std::uint8_t mask[6];
    for (int t = 0; t < SW_ACL_MATCH_TYPES; ++t) {
        if (!has(r, t)) continue;
        switch (t) {
        case SW_ACL_DSCP: e.dscp(r.dscp); break;
        case SW_ACL_DST_IP: e.dstIp(r.dstIp, ~r.dstIpWild); break;
        case SW_ACL_SRC_IP: e.srcIp(r.srcIp, ~r.srcIpWild); break;
        case SW_ACL_DST_MAC: inverted(r.dstMacMask, mask); e.dstMac(r.dstMac, mask); break;
        case SW_ACL_SRC_MAC: inverted(r.srcMacMask, mask); e.srcMac(r.srcMac, mask); break;
        // Only the first port of a stored range is matched.
        case SW_ACL_DST_PORT: e.l4DstPort(r.dstPort); break;
        case SW_ACL_SRC_PORT: e.l4SrcPort(r.srcPort); break;
        case SW_ACL_ETH_TYPE: e.etherType(std::uint16_t(r.ethType)); break;
        case SW_ACL_IP_PROTOCOL: e.ipProtocol(ip_protocol(r.ipProtocol)); break;
        case SW_ACL_TOS: e.tos(r.tos); break;
        case SW_ACL_VLAN: e.outerVlan(r.vlan); break;
        default: break;   // ip-precedence is not programmed
        }
    }
    e.action(bcmFieldActionDrop);
    if (e.finish(entry) != 0) return 1;
    *group = e.group();
    return 0;
}

// Takes the port off one ACL found under the caller's lock: reprograms the
// remaining ports or removes the entries; on failure the port goes back.
int uninstall(SwAclNode* node, int port) {
    std::uint32_t bit = 1u << port;
    if (!(node->ports & bit)) return 7;
    node->ports &= ~bit;
    // With ports still left, the install call replaces each rule's entry with one over the smaller
    // mask; with none left, the entries are destroyed.
    int rc = node->ports ? kpx_fp_install(node) : kpx_fp_remove(node);
    if (rc != 0) {
        node->ports |= bit;
        return 1;
    }
    // The ACL becomes editable again only once it is on no port.
    if (!node->ports) node->installed = 0;
    return 0;
}

}  // namespace

// ---- List and lock ----

void qelSwAclLock() { qelSwAclMutex.lock(); }
// std::mutex is not recursive, so a caller holding this lock must not call the functions below
// that take it themselves, such as node find, add, count or the saves.
void qelSwAclUnLock() { qelSwAclMutex.unlock(); }

void qelSwAclListInit() { qel_lst_init(&gSwAclList); }

int qelSwAclListNodeCreate(SwAclNode** node) {
    if (!node) return 1;
    *node = new (std::nothrow) SwAclNode{};
    return *node ? 0 : 1;
}

int qelSwAclListNodeAdd(SwAclNode* node) {
    if (!node) return 1;
    std::lock_guard g(qelSwAclMutex);
    // Refused once SW_ACL_MAX nodes are listed. The id is not checked for an existing node.
    if (qel_lst_count(&gSwAclList) >= SW_ACL_MAX) return 1;
    qel_lst_add(&gSwAclList, &node->links);
    return 0;
}

int qelSwAclListNodeDel(SwAclNode* node) {
    if (!node) return 1;
    {
        std::lock_guard g(qelSwAclMutex);
        qel_lst_delete(&gSwAclList, &node->links);
    }
    // Unlinked under the lock but freed after it is released. The caller must hold no other
    // pointer to the node.
    delete node;
    return 0;
}

int qelSwAclListNodeFind(std::uint16_t id, SwAclNode** node) {
    std::lock_guard g(qelSwAclMutex);
    for (QelListNode* n = qel_lst_first(&gSwAclList); n; n = qel_lst_next(n)) {
        if (node_of(n)->id == id) {
            // The node is handed out after the lock is released, so it stays valid only while
            // nothing deletes it.
            if (node) *node = node_of(n);
            return 0;
        }
    }
    if (node) *node = nullptr;
    return 1;
}

int qelSwAclListNodeGetFirst(SwAclNode** node) {
    std::lock_guard g(qelSwAclMutex);
    QelListNode* n = qel_lst_first(&gSwAclList);
    if (node) *node = n ? node_of(n) : nullptr;
    return n ? 0 : 1;
}

int qelSwAclListNodeGetNext(SwAclNode* node, SwAclNode** next) {
    // Takes no lock and reads the links of the node it is given.
    QelListNode* n = node ? qel_lst_next(&node->links) : nullptr;
    if (next) *next = n ? node_of(n) : nullptr;
    return n ? 0 : 1;
}

int qelSwAclListNodeCnt() {
    std::lock_guard g(qelSwAclMutex);
    return int(qel_lst_count(&gSwAclList));
}

int qelSwAclListNodeClear() {
    int visited = 0;
    SwAclNode* node = nullptr;
    qelSwAclListNodeGetFirst(&node);
    while (node) {
        SwAclNode* next = nullptr;
        // The next node is taken before `node` may be freed, so the walk survives the delete.
        qelSwAclListNodeGetNext(node, &next);
        ++visited;
        // Installed ACLs are kept. The result counts the nodes visited, not the ones deleted.
        if (node->installed != 1) qelSwAclListNodeDel(node);
        node = next;
    }
    return visited;
}

int isQelSwAclBusy(std::uint16_t id) {
    SwAclNode* node = nullptr;
    // The sense is inverted: 0 means the ACL exists and is installed on some port, 1 means it is
    // free or missing.
    return qelSwAclListNodeFind(id, &node) == 0 && node->installed ? 0 : 1;
}

// ---- Rules ----

int qelSwAclRuleAdd(std::uint16_t id, int n) {
    SwAclNode* node = nullptr;
    if (qelSwAclListNodeFind(id, &node) != 0) return 1;
    SwAclRule& r = node->rule[n - 1];
    // 2 means the rule is already active. The installed check comes after it, so an active rule on
    // an installed ACL still answers 2.
    if (r.state == 1) return 2;
    if (node->installed) return 6;
    r.state = 1;
    return 0;
}

// While installed, a rule delete or clear would leave its entry dropping
// frames with no rule behind it: refused as every other edit is.
int qelSwAclRuleDel(std::uint16_t id, int n) {
    SwAclNode* node = nullptr;
    if (qelSwAclListNodeFind(id, &node) != 0) return 1;
    SwAclRule& r = node->rule[n - 1];
    if (r.state != 1) return 3;
    if (node->installed) return 6;
    // Resetting to the default record also clears the match word and the stored entry handle.
    r = SwAclRule{};
    return 0;
}

int qelSwAclRuleClear(std::uint16_t id) {
    SwAclNode* node = nullptr;
    // A missing ACL answers 0, the same as an ACL with no active rule.
    if (qelSwAclListNodeFind(id, &node) != 0) return 0;
    if (node->installed) return 6;
    int cleared = 0;
    for (SwAclRule& r : node->rule) {
        if (r.state != 1) continue;
        r = SwAclRule{};
        ++cleared;
    }
    return cleared;
}

int qelSwAclRuleActionSet(std::uint16_t id, int n, int action) {
    SwAclRule* r = nullptr;
    if (int rc = edit(id, n, &r)) return rc;
    // Only the low 3 bits are kept.
    r->action = std::uint8_t(action & 7);
    return 0;
}

int qelSwAclRuleMatchSet(std::uint16_t id, int n, int type, std::uint32_t value, std::uint32_t value2) {
    SwAclRule* r = nullptr;
    if (int rc = edit(id, n, &r)) return rc;
    // Port matches are allowed only once the rule matches on ip-protocol tcp or udp, which is why
    // the saved lines put ip-protocol first.
    bool l4 = has(*r, SW_ACL_IP_PROTOCOL) && (r->ipProtocol == SW_ACL_PROTO_TCP || r->ipProtocol == SW_ACL_PROTO_UDP);
    switch (type) {
    case SW_ACL_DSCP:
        // DSCP, ip-precedence and TOS all describe the same header byte, so at most one of them is
        // set per rule; a second one answers 8.
        if (has(*r, SW_ACL_IP_PRECEDENCE) || has(*r, SW_ACL_TOS)) return 8;
        // Masked to 6 bits, so a value of 70 is stored as 6.
        r->dscp = std::uint8_t(value & 0x3F);
        break;
    case SW_ACL_DST_IP: r->dstIp = value; r->dstIpWild = value2; break;
    case SW_ACL_SRC_IP: r->srcIp = value; r->srcIpWild = value2; break;
    case SW_ACL_DST_PORT:
        if (!l4) return 9;
        r->dstPort = std::uint16_t(value);
        r->dstPortEnd = std::uint16_t(value2);
        break;
    case SW_ACL_SRC_PORT:
        if (!l4) return 9;
        r->srcPort = std::uint16_t(value);
        r->srcPortEnd = std::uint16_t(value2);
        break;
    case SW_ACL_ETH_TYPE: r->ethType = value; break;
    case SW_ACL_IP_PRECEDENCE:
        if (has(*r, SW_ACL_DSCP) || has(*r, SW_ACL_TOS)) return 8;
        r->ipPrecedence = std::uint8_t(value & 7);
        break;
    case SW_ACL_IP_PROTOCOL: r->ipProtocol = std::uint8_t(value); break;
    case SW_ACL_TOS:
        if (has(*r, SW_ACL_IP_PRECEDENCE) || has(*r, SW_ACL_DSCP)) return 8;
        r->tos = std::uint8_t(value & 0x0F);
        break;
    case SW_ACL_VLAN: r->vlan = std::uint16_t(value); r->vlanEnd = std::uint16_t(value2); break;
    default: break;   // MACs have their own setter; nothing beyond vlan
    }
    // The match bit is set for any type from 0 to 31, including the types the switch above leaves
    // unhandled.
    if (type >= 0 && type < 32) r->match |= 1u << type;
    return 0;
}

int qelSwAclRuleMatchMacSet(std::uint16_t id, int n, int field, const std::uint8_t* mac, const std::uint8_t* mask) {
    if ((field != SW_ACL_DST_MAC && field != SW_ACL_SRC_MAC) || !mac || !mask) return 1;
    SwAclRule* r = nullptr;
    if (int rc = edit(id, n, &r)) return rc;
    std::uint8_t* m = field == SW_ACL_DST_MAC ? r->dstMac : r->srcMac;
    std::uint8_t* k = field == SW_ACL_DST_MAC ? r->dstMacMask : r->srcMacMask;
    for (int i = 0; i < 6; ++i) {
        m[i] = mac[i];
        k[i] = mask[i];
    }
    r->match |= 1u << field;
    return 0;
}

// ---- Programming ----

int kpx_fp_install(SwAclNode* node) {
    if (!node) return 1;
    for (SwAclRule& r : node->rule) {
        if (!programmed(r)) continue;
        bcm_field_entry_t entry = -1;
        int group = 0;
        // A rule that cannot be built stops the loop. Rules already reprogrammed earlier in the
        // loop keep their new entries.
        if (rule_entry(*node, r, &entry, &group) != 0) return 1;
        // The new entry filters before the old one goes.
        if (r.fpEntry > 0 && bcm_field_entry_destroy(kUnit, bcm_field_entry_t(r.fpEntry)) != 0) {
            // On failure the new entry is dropped and the old one stays in force, so the rule
            // keeps filtering.
            bcm_field_entry_destroy(kUnit, entry);
            return 1;
        }
        r.fpGroup = std::uint32_t(group);
        // A stored entry of 0 means the rule has no hardware entry.
        r.fpEntry = std::uint32_t(entry);
    }
    return 0;
}

int kpx_fp_remove(SwAclNode* node) {
    if (!node) return 1;
    for (SwAclRule& r : node->rule) {
        if (!programmed(r) || r.fpEntry == 0) continue;
        // Stops at the first failure. Entries destroyed before it stay gone, with their handles
        // already zeroed.
        if (bcm_field_entry_destroy(kUnit, bcm_field_entry_t(r.fpEntry)) != 0) return 1;
        r.fpEntry = 0;
    }
    return 0;
}

// ---- Ports ----

int qelSwAclInstall(std::uint16_t id, int port) {
    // Ports are numbered 0 to 24 and are bits of the ACL's port mask.
    if (port < 0 || port >= kPorts) return 1;
    SwAclNode* node = nullptr;
    if (qelSwAclListNodeFind(id, &node) != 0) return 3;
    bool any = false;
    for (const SwAclRule& r : node->rule) any = any || r.state == 1;
    // 5 means the ACL has no active rule to install.
    if (!any) return 5;
    std::uint32_t bit = 1u << port;
    if (node->ports & bit) return 2;
    node->ports |= bit;
    // The whole mask, new port included, is reprogrammed. If that fails the port bit is taken
    // back.
    if (kpx_fp_install(node) != 0) {
        node->ports &= ~bit;
        return 1;
    }
    node->installed = 1;
    return 0;
}

int qelSwAclUnInstall(std::uint16_t id, int port) {
    if (port < 0 || port >= kPorts) return 1;
    SwAclNode* node = nullptr;
    if (qelSwAclListNodeFind(id, &node) != 0) return 3;
    return uninstall(node, port);
}

int qelSwAclUnInstallAll(int port) {
    if (port < 0 || port >= kPorts) return 1;
    std::lock_guard g(qelSwAclMutex);
    for (QelListNode* n = qel_lst_first(&gSwAclList); n; n = qel_lst_next(n)) {
        SwAclNode* node = node_of(n);
        if (!(node->ports >> port & 1)) continue;
        // Holds the list lock for the whole walk and stops at the first ACL that fails; ACLs
        // before it stay off the port.
        if (uninstall(node, port) != 0) return 1;
    }
    return 0;
}

// ---- Configuration lines ----

int qelSwAclCfgSave(std::FILE* file) {
    if (!file) {
        qelSyslog(5, "Save olt configure error...");
        return 1;
    }
    std::lock_guard g(qelSwAclMutex);
    for (QelListNode* n = qel_lst_first(&gSwAclList); n; n = qel_lst_next(n)) {
        const SwAclNode* node = node_of(n);
        std::fprintf(file, "acl %d\r\n", node->id);
        for (int k = 1; k <= SW_ACL_RULES; ++k) {
            const SwAclRule& r = node->rule[k - 1];
            if (r.state != 1) continue;
            std::fprintf(file, "rule %d\r\n", k);
            // Deny is the one action a command sets; ip-precedence has no
            // command either: neither is written for the replay to refuse.
            if (r.action == SW_ACL_ACTION_DENY) std::fprintf(file, "rule %d action %s\r\n", k, "deny");
            // Prints the address and the wildcard as stored, most significant byte first, so the
            // replay rebuilds the same words.
            auto ip = [&](const char* name, std::uint32_t a, std::uint32_t w) {
                std::fprintf(file, "rule %d match %s %u.%u.%u.%u %u.%u.%u.%u\r\n", k, name, a >> 24, a >> 16 & 0xFF,
                             a >> 8 & 0xFF, a & 0xFF, w >> 24, w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF);
            };
            // "-" between the bytes: the form the command's MAC parameter reads back.
            auto mac = [&](const char* name, const std::uint8_t* m, const std::uint8_t* w) {
                std::fprintf(file,
                             "rule %d match %s %02x-%02x-%02x-%02x-%02x-%02x %02x-%02x-%02x-%02x-%02x-%02x\r\n", k,
                             name, m[0], m[1], m[2], m[3], m[4], m[5], w[0], w[1], w[2], w[3], w[4], w[5]);
            };
            // Ports and vlan are written by their first value only.
            auto num = [&](const char* name, int v) { std::fprintf(file, "rule %d match %s %d\r\n", k, name, v); };
            // The ip-protocol line goes before the port lines, which the
            // replay accepts only once the protocol is tcp or udp.
            static constexpr int kOrder[SW_ACL_MATCH_TYPES] = {
                SW_ACL_DSCP, SW_ACL_DST_IP, SW_ACL_SRC_IP, SW_ACL_DST_MAC, SW_ACL_SRC_MAC, SW_ACL_IP_PROTOCOL,
                SW_ACL_DST_PORT, SW_ACL_SRC_PORT, SW_ACL_ETH_TYPE, SW_ACL_IP_PRECEDENCE, SW_ACL_TOS, SW_ACL_VLAN};
            for (int t : kOrder) {
                if (!has(r, t)) continue;
                switch (t) {
                case SW_ACL_DSCP: num("dscp", r.dscp); break;
                case SW_ACL_DST_IP: ip("dst-ip", r.dstIp, r.dstIpWild); break;
                case SW_ACL_SRC_IP: ip("src-ip", r.srcIp, r.srcIpWild); break;
                case SW_ACL_DST_MAC: mac("dst-mac", r.dstMac, r.dstMacMask); break;
                case SW_ACL_SRC_MAC: mac("src-mac", r.srcMac, r.srcMacMask); break;
                case SW_ACL_DST_PORT: num("dst-port", r.dstPort); break;
                case SW_ACL_SRC_PORT: num("src-port", r.srcPort); break;
                // Written as four hex digits, so 0x800 becomes "0x0800".
                case SW_ACL_ETH_TYPE: std::fprintf(file, "rule %d match %s 0x%04x\r\n", k, "eth-type", r.ethType); break;
                case SW_ACL_IP_PROTOCOL:
                    std::fprintf(file, "rule %d match %s %s\r\n", k, "ip-protocol", proto_name(r.ipProtocol));
                    break;
                case SW_ACL_TOS: num("tos", r.tos); break;
                case SW_ACL_VLAN: num("vlan", r.vlan); break;
                default: break;
                }
            }
        }
        std::fputs("exit\r\n", file);
    }
    // Returns 1 whether or not the file was given.
    return 1;
}

int isSwAclPortCfgNeedSave(int port) {
    if (port < 0 || port >= kPorts) return 1;
    std::lock_guard g(qelSwAclMutex);
    for (QelListNode* n = qel_lst_first(&gSwAclList); n; n = qel_lst_next(n))
        if (node_of(n)->ports >> port & 1) return 0;
    return 1;
}

int qelSwAclPortCfgSave(std::FILE* file, int port) {
    if (!file || port < 0 || port >= kPorts) return 1;
    std::lock_guard g(qelSwAclMutex);
    int lines = 0;
    for (QelListNode* n = qel_lst_first(&gSwAclList); n; n = qel_lst_next(n)) {
        if (!(node_of(n)->ports >> port & 1)) continue;
        // One install line per ACL on the port, in list order. The ACL's own lines come from the
        // save above.
        std::fprintf(file, "packet-filter install %d\r\n", node_of(n)->id);
        ++lines;
    }
    // 1 means nothing was written for this port.
    return lines ? 0 : 1;
}

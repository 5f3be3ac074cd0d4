// Switch ACL command actions.
#include "cli/switch/cli_acl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_mode.h"
#include "cli/switch/cli_port.h"
#include "switch/acl.h"

namespace {

// Messages shared by several commands; each begins with two spaces except the hex-format one,
// which is printed as it stands.
constexpr char kInstalled[] = "  Current ACL is installed and can't be changed";
constexpr char kRange[] = "  The first parameter could not be  greater than the second.";
constexpr char kBadMatch[] = "  Bad rule's match condition";
constexpr char kHexFormat[] = "Parameter should be hex format! must begin with '0x'";

// Yields null for a null session; otherwise it is the session's custom data, where the ACL mode
// keeps its id in bytes 4-5, high byte first.
std::uint8_t* mode_data(CliSession* session) {
    return session ? static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session)) : nullptr;
}

// Rule numbers are 1-based: rule n lives at index n-1 of a node's rule array, as show_one reads
// it.
bool rule_ok(int n) { return n >= 1 && n <= SW_ACL_RULES; }

// The GE port mode's switch port and its label.
struct GePort {
    // The switch port, or -1 when the mode's GE number is outside 1-8.
    int port;
    char label[8];
};
// The label is built from the mode's number even when it is out of range, so a GE number of 9
// gives port -1 with the label "ge-9"; snprintf cuts any label to seven characters.
GePort ge_port(CliSession* session) {
    GePort g{};
    const int n = qelCliModeGePort(session);
    g.port = n >= 1 && n <= 8 ? qelGePortToSwPort(n) : -1;
    std::snprintf(g.label, sizeof g.label, "ge-%d", n);
    return g;
}

// Maps a switch port to the number shown after "ge-": ports below 21 subtract 12 (port 13 gives
// 1), the others subtract 20 (port 22 gives 2).
int ge_label(int port) { return port < 21 ? port - 12 : port - 20; }

// Protocol codes 0-4 index the table; any other code prints as an empty name.
const char* proto_name(std::uint8_t code) {
    static constexpr const char* kNames[] = {"egp", "icmp", "igmp", "tcp", "udp"};
    return code < 5 ? kNames[code] : "";
}

// Prints one ACL: its id, the ports whose bits are set in the port mask, then each rule whose
// state is 1 with its action and every match kind set in its match mask.
void show_one(CliSession* session, const SwAclNode& node) {
    qelCliPrintLine(session, "  ACL: %d", node.id);
    CLI_EXT_WriteStr(session, "  Installed on: ");
    int labels = 0;
    // Tests bits 0-24 of the port mask; after every eighth label the line breaks and the next one
    // is indented 16 blanks to sit under the first label.
    for (int port = 0; port < 25; ++port) {
        if (!(node.ports >> port & 1)) continue;
        char label[16];
        std::snprintf(label, sizeof label, "ge-%d ", ge_label(port));
        CLI_EXT_WriteStr(session, label);
        if (++labels % 8 == 0) {
            CLI_EXT_WriteStrLine(session, "");
            CLI_EXT_WriteStr(session, "                ");
        }
    }
    // Ends the label line, or prints "no port install" when no bit was set.
    CLI_EXT_WriteStrLine(session, labels ? "" : "no port install");
    for (int k = 1; k <= SW_ACL_RULES; ++k) {
        const SwAclRule& r = node.rule[k - 1];
        if (r.state != 1) continue;
        qelCliPrintLine(session, "  Rule %d action: %s", k,
                        r.action == SW_ACL_ACTION_DENY     ? "deny"
                        : r.action == SW_ACL_ACTION_PERMIT ? "permit"
                                                           : "none");
        auto ip = [&](const char* name, std::uint32_t a, std::uint32_t w) {
            qelCliPrintLine(session, "      Match: %s  :%u.%u.%u.%u", name, a >> 24, a >> 16 & 0xFF,
                            a >> 8 & 0xFF, a & 0xFF);
            qelCliPrintLine(session, "             wild card ip address    :%u.%u.%u.%u", w >> 24,
                            w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF);
        };
        auto mac = [&](const char* name, const char* maskName, const std::uint8_t* m,
                       const std::uint8_t* w) {
            qelCliPrintLine(session, "      Match: %s %02x:%02x:%02x:%02x:%02x:%02x", name, m[0],
                            m[1], m[2], m[3], m[4], m[5]);
            qelCliPrintLine(session, "             %s %02x:%02x:%02x:%02x:%02x:%02x", maskName,
                            w[0], w[1], w[2], w[3], w[4], w[5]);
        };
        // Bit t of the match mask marks match kind t as set; kinds print in bit order, and a set
        // bit with no case prints nothing.
        for (int t = 0; t < SW_ACL_MATCH_TYPES; ++t) {
            if (!(r.match >> t & 1)) continue;
            switch (t) {
            case SW_ACL_DSCP: qelCliPrintLine(session, "      Match: %s %d", "dscp", r.dscp); break;
            case SW_ACL_DST_IP: ip("destination ip address", r.dstIp, r.dstIpWild); break;
            case SW_ACL_SRC_IP: ip("source ip address", r.srcIp, r.srcIpWild); break;
            case SW_ACL_DST_MAC: mac("destination mac", "destination mac mask", r.dstMac, r.dstMacMask); break;
            case SW_ACL_SRC_MAC: mac("source mac", "source mac mask", r.srcMac, r.srcMacMask); break;
            case SW_ACL_DST_PORT:
                // Port and VLAN matches are ranges, printed as start~end; a single value shows as
                // equal ends, such as 80~80.
                qelCliPrintLine(session, "      Match: %s %d~%d", "destination protocol port",
                                r.dstPort, r.dstPortEnd);
                break;
            case SW_ACL_SRC_PORT:
                qelCliPrintLine(session, "      Match: %s %d~%d", "source protocol port", r.srcPort,
                                r.srcPortEnd);
                break;
            case SW_ACL_ETH_TYPE:
                qelCliPrintLine(session, "      Match: %s 0x%04x", "ethernet frame type",
                                r.ethType);
                break;
            case SW_ACL_IP_PRECEDENCE:
                qelCliPrintLine(session, "      Match: %s %d", "ip precedence", r.ipPrecedence);
                break;
            case SW_ACL_IP_PROTOCOL:
                qelCliPrintLine(session, "      Match: %s %s", "ip protocol",
                                proto_name(r.ipProtocol));
                break;
            case SW_ACL_TOS: qelCliPrintLine(session, "      Match: %s %d", "tos", r.tos); break;
            case SW_ACL_VLAN:
                qelCliPrintLine(session, "      Match: %s %d - %d", "vlan", r.vlan, r.vlanEnd);
                break;
            default: break;
            }
        }
    }
}

// Copies of the ACLs (all, or the one id) taken under the list's lock, so
// a report waiting on its reader never holds the lock nor reads a node
// another session frees.
std::vector<SwAclNode> snapshot(int id) {
    // The nodes are copied while the lock is held, and the lock is released before anything is
    // printed.
    std::vector<SwAclNode> out;
    qelSwAclLock();
    for (QelListNode* n = qel_lst_first(&gSwAclList); n; n = qel_lst_next(n)) {
        const auto* node = reinterpret_cast<const SwAclNode*>(n);
        // Id 0 takes every node; for any other id the loop stops at the first node with that id,
        // so at most one node is copied.
        if (id == 0 || node->id == id) out.push_back(*node);
        if (id != 0 && node->id == id) break;
    }
    qelSwAclUnLock();
    return out;
}

}  // namespace

// "all" sets the value to 0 whatever lo and hi are. Any other text must be a decimal of at most
// nine digits with no leading zero, within lo..hi; "0", "07" or "12a" print "Input bad value:" and
// return 1. The caller must treat 0 as "all".
int qelCliNumberText(CliSession* session, const char* text, int lo, int hi, int* value) {
    if (text && std::strcmp(text, "all") == 0) {
        *value = 0;
        return 0;
    }
    long v = 0;
    bool ok = text && text[0] >= '1' && text[0] <= '9';
    for (const char* c = text; ok && *c; ++c) {
        // The offset test allows character positions 0-8 only, which limits the number to nine
        // digits.
        ok = *c >= '0' && *c <= '9' && c - text < 9;
        v = v * 10 + (*c - '0');
    }
    if (ok && v >= lo && v <= hi) {
        *value = int(v);
        return 0;
    }
    CLI_EXT_WriteStr(session, "Input bad value: ");
    CLI_EXT_WriteStrLine(session, text ? text : "");
    return 1;
}

// Returns 1 without a "0x" prefix, 2 unless the text is six characters long (the prefix and four
// digits), and 3 on a non-hex digit; "0x0800" yields 0x800.
int qelCliEthTypeText(const char* text, std::uint32_t* value) {
    if (!text || std::strncmp(text, "0x", 2) != 0) return 1;
    if (std::strlen(text) != 6) return 2;
    std::uint32_t v = 0;
    for (const char* c = text + 2; *c; ++c) {
        int d = *c >= '0' && *c <= '9' ? *c - '0' : *c >= 'a' && *c <= 'f' ? *c - 'a' + 10 : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10 : -1;
        if (d < 0) return 3;
        v = v << 4 | std::uint32_t(d);
    }
    *value = v;
    return 0;
}

// A last of 0 means the single id first. Ids that already exist are reported and skipped, and the
// first failed creation ends the range; the result is 0 after the range check passes. For example,
// 3-5 with 4 already present creates 3 and 5 and prints "Create 2 ACL(s) success".
int qelCliSwAclAdd(CliSession* session, int first, int last) {
    if (last == 0) last = first;
    if (last < first) {
        CLI_EXT_WriteStrLine(session, kRange);
        return 1;
    }
    int created = 0;
    for (int id = first; id <= last; ++id) {
        // A zero from the find means the id is already in the list.
        if (qelSwAclListNodeFind(std::uint16_t(id), nullptr) == 0) {
            qelCliPrintLine(session, "  ACL %d already exists", id);
            continue;
        }
        SwAclNode* node = nullptr;
        if (qelSwAclListNodeCreate(&node) == 0) {
            node->id = std::uint16_t(id);
            if (qelSwAclListNodeAdd(node) == 0) {
                ++created;
                continue;
            }
        }
        // Frees a node that was created but not added to the list; when creation itself failed,
        // node is still null and the delete does nothing.
        delete node;
        qelCliPrintLine(session, "  Create ACL %d fail", id);
        break;
    }
    qelCliPrintLine(session, "  Create %d ACL(s) success", created);
    return 0;
}

// Only a single id enters the mode; a range creates its ACLs and returns CLI_ERR_SILENT, leaving
// the mode unchanged. The id is stored even when the ACL already existed, which lets the command
// reopen an existing ACL.
int qel_cli_enter_config_acl(CliSession* session, int id, int last) {
    qelCliSwAclAdd(session, id, last);
    std::uint8_t* md = mode_data(session);
    if (last != 0 || !md) return CLI_ERR_SILENT;
    md[4] = std::uint8_t(id >> 8);
    md[5] = std::uint8_t(id);
    return 0;
}

// Reverses the byte split made on entry: id 2001 is stored as 0x07, 0xD1. Without mode data the id
// reads as 0.
std::uint16_t qelCliModeAcl(CliSession* session) {
    const std::uint8_t* md = mode_data(session);
    return md ? std::uint16_t(md[4] << 8 | md[5]) : 0;
}

// The id range sets which match kinds a rule may use: ids 1-2000 take only src-ip, 2001-5000 take
// any kind but the four link kinds, and 5001-8000 take only the link kinds. Other ids are refused.
// The result is 0 when the kind is allowed; otherwise a hint is printed and the result is 1.
int qelCliSwAclMatchKindCheck(CliSession* session, int type) {
    const int id = qelCliModeAcl(session);
    const bool link = type == SW_ACL_DST_MAC || type == SW_ACL_SRC_MAC || type == SW_ACL_ETH_TYPE || type == SW_ACL_VLAN;
    if (id >= 1 && id <= 2000) {
        if (type == SW_ACL_SRC_IP) return 0;
        CLI_EXT_WriteStrLine(session, "  Basic rule's match condition:<src-ip>");
    } else if (id >= 2001 && id <= 5000) {
        if (!link) return 0;
        CLI_EXT_WriteStrLine(session,
                             "  Adv rule's match condition:<dscp|dst-ip|dst-port|ip-precedence|ip-protocol|src-ip|src-port|tos>");
    } else if (id >= 5001 && id <= 8000) {
        if (link) return 0;
        CLI_EXT_WriteStrLine(session, "  Link rule's match condition:<dst-mac|eth-type|src-mac|vlan>");
    } else {
        CLI_EXT_WriteStrLine(session, "  User rule's match condition is not support now.");
    }
    return 1;
}

int qelCliSwAclRuleAdd(CliSession* session, int n) {
    if (!rule_ok(n)) {
        qelCliPrintLine(session, "  Input bad value: %d", n);
        return 1;
    }
    // A result of 2 is accepted without a message, and 6 means the ACL is installed.
    switch (qelSwAclRuleAdd(qelCliModeAcl(session), n)) {
    case 0: CLI_EXT_WriteStrLine(session, "  Create 1 rule(s) success"); return 0;
    case 2: return 0;
    case 6: CLI_EXT_WriteStrLine(session, kInstalled); return 1;
    default: qelCliPrintLine(session, "  Create rule %d fail", n); return 1;
    }
}

int qelCliSwAclRuleDel(CliSession* session, const char* text, int end) {
    const std::uint16_t id = qelCliModeAcl(session);
    // A zero from isQelSwAclBusy is taken as "installed", and then no rule is removed.
    if (isQelSwAclBusy(id) == 0) {
        CLI_EXT_WriteStrLine(session, kInstalled);
        CLI_EXT_WriteStrLine(session, "  Remove 0 rule(s) success");
        return 1;
    }
    int start = 0;
    if (qelCliNumberText(session, text, 1, SW_ACL_RULES, &start) != 0) return 1;
    // "all" clears every rule of the ACL and reports the count from the clear; when the clear
    // returns 6 while the ACL reads as installed, 0 is reported instead.
    if (start == 0) {
        const int cleared = qelSwAclRuleClear(id);
        qelCliPrintLine(session, "  Remove %d rule(s) success",
                        cleared == 6 && isQelSwAclBusy(id) == 0 ? 0 : cleared);
        return 0;
    }
    if (end == 0) end = start;
    // The end may not pass the last rule number; each rule in start..end that deletes is counted,
    // and the others are skipped without a message.
    if (end < start || end > SW_ACL_RULES) {
        CLI_EXT_WriteStrLine(session, kRange);
        return 1;
    }
    int removed = 0;
    for (int n = start; n <= end; ++n)
        if (qelSwAclRuleDel(id, n) == 0) ++removed;
    qelCliPrintLine(session, "  Remove %d rule(s) success", removed);
    return 0;
}

int qelCliSwAclRuleAction(CliSession* session, int n, int action) {
    // A bad rule number fails without printing anything.
    if (!rule_ok(n)) return 1;
    const int rc = qelSwAclRuleActionSet(qelCliModeAcl(session), n, action);
    if (rc == 3) CLI_EXT_WriteStrLine(session, "  There is no record.");
    if (rc == 6) CLI_EXT_WriteStrLine(session, kInstalled);
    return rc == 0 ? 0 : 1;
}

int qelCliSwAclRuleMatch(CliSession* session, int n, int type, std::uint32_t value, std::uint32_t value2) {
    // MAC and Ethernet-type matches have their own setters, so they are refused here along with
    // kinds outside the table; a VLAN match is allowed here.
    if (type < 0 || type == SW_ACL_DST_MAC || type == SW_ACL_SRC_MAC || type == SW_ACL_ETH_TYPE ||
        type >= SW_ACL_MATCH_TYPES) {
        CLI_EXT_WriteStrLine(session, kBadMatch);
        return 1;
    }
    if (qelCliSwAclMatchKindCheck(session, type) != 0 || !rule_ok(n)) return 1;
    if (type == SW_ACL_DST_PORT || type == SW_ACL_SRC_PORT || type == SW_ACL_VLAN) {
        // For ranged kinds an end of 0 means a single value, so port 80 with end 0 is stored as
        // 80~80.
        if (value2 == 0) value2 = value;
        if (value2 < value) {
            CLI_EXT_WriteStrLine(session, kRange);
            return 1;
        }
    }
    switch (qelSwAclRuleMatchSet(qelCliModeAcl(session), n, type, value, value2)) {
    case 0: return 0;
    case 3: CLI_EXT_WriteStrLine(session, "There is no record."); break;
    case 6: CLI_EXT_WriteStrLine(session, kInstalled); break;
    case 8: CLI_EXT_WriteStrLine(session, "Rule config conflict."); break;
    case 9: CLI_EXT_WriteStrLine(session, "Ip-protocol UDP or TCP not config."); break;
    default: break;
    }
    return 1;
}

int qelCliSwAclRuleMatchMac(CliSession* session, int n, int field, const std::uint8_t* mac, const std::uint8_t* mask) {
    // Only the two MAC kinds are accepted; the value and its mask are passed to the ACL layer
    // unchanged.
    if (field != SW_ACL_DST_MAC && field != SW_ACL_SRC_MAC) {
        CLI_EXT_WriteStrLine(session, kBadMatch);
        return 1;
    }
    if (qelCliSwAclMatchKindCheck(session, field) != 0 || !rule_ok(n)) return 1;
    const int rc = qelSwAclRuleMatchMacSet(qelCliModeAcl(session), n, field, mac, mask);
    if (rc == 3) CLI_EXT_WriteStrLine(session, "  There is no record.");
    if (rc == 6) CLI_EXT_WriteStrLine(session, kInstalled);
    return rc == 0 ? 0 : 1;
}

int qelCliSwAclRuleMatchEthType(CliSession* session, int n, const char* text) {
    if (qelCliSwAclMatchKindCheck(session, SW_ACL_ETH_TYPE) != 0 || !rule_ok(n)) return 1;
    std::uint32_t value = 0;
    // Both the missing prefix (1) and a bad hex digit (3) print the hex-format message.
    switch (qelCliEthTypeText(text, &value)) {
    case 0: break;
    case 2: CLI_EXT_WriteStrLine(session, "Parameter length should be 4"); return 1;
    default: CLI_EXT_WriteStrLine(session, kHexFormat); return 1;
    }
    const int rc = qelSwAclRuleMatchSet(qelCliModeAcl(session), n, SW_ACL_ETH_TYPE, value, 0);
    if (rc == 6) CLI_EXT_WriteStrLine(session, kInstalled);
    if (rc == 3) CLI_EXT_WriteStrLine(session, "  There is no record.");
    return rc == 0 ? 0 : 1;
}

int qelCliSwAclDel(CliSession* session, const char* text, int last) {
    int first = 0;
    if (qelCliNumberText(session, text, 1, 10000, &first) != 0) return 1;
    // For "all", the count printed is the list's node count before the clear minus its count after
    // it.
    if (first == 0) {
        const int before = qelSwAclListNodeCnt();
        qelSwAclListNodeClear();
        qelCliPrintLine(session, "  Remove %d ACL(s) success", before - qelSwAclListNodeCnt());
        return 0;
    }
    if (last == 0) last = first;
    if (last < first) {
        CLI_EXT_WriteStrLine(session, kRange);
        return 1;
    }
    int removed = 0;
    // Ids not in the list are skipped without a message; an installed ACL is reported and kept.
    for (int id = first; id <= last; ++id) {
        SwAclNode* node = nullptr;
        if (qelSwAclListNodeFind(std::uint16_t(id), &node) != 0) continue;
        if (node->installed) {
            CLI_EXT_WriteStrLine(session, kInstalled);
            continue;
        }
        if (qelSwAclListNodeDel(node) == 0) ++removed;
    }
    qelCliPrintLine(session, "  Remove %d ACL(s) success", removed);
    return 0;
}

int qelCliSwAclShow(CliSession* session, const char* text) {
    int id = 0;
    if (qelCliNumberText(session, text, 1, 10000, &id) != 0) return 1;
    // The report prints from the copies taken in snapshot, not from the list; a named id with no
    // copy prints "not exists" and returns 1.
    const std::vector<SwAclNode> nodes = snapshot(id);
    if (id != 0 && nodes.empty()) {
        qelCliPrintLine(session, "  ACL %d not exists", id);
        return 1;
    }
    for (const SwAclNode& node : nodes) show_one(session, node);
    return 0;
}

int qelCliSwAclInstall(CliSession* session, int start, int end) {
    if (end == 0) end = start;
    if (end < start) {
        CLI_EXT_WriteStrLine(session, kRange);
        return 1;
    }
    const GePort g = ge_port(session);
    // Binds each id in the range to the mode's GE port and prints the outcome for each one; the
    // result is 0 after the range check, whatever the outcomes.
    for (int id = start; id <= end; ++id) {
        switch (qelSwAclInstall(std::uint16_t(id), g.port)) {
        case 0: qelCliPrintLine(session, "  Bound ACL %d to %s success.", id, g.label); break;
        case 2: qelCliPrintLine(session, "  ACL %d is already installed.", id); break;
        case 3: qelCliPrintLine(session, "  ACL %d does not exist.", id); break;
        case 5: CLI_EXT_WriteStrLine(session, "The list has no rule."); break;
        default: qelCliPrintLine(session, "  Bound ACL %d to %s fail.", id, g.label); break;
        }
    }
    return 0;
}

int qelCliSwAclUnInstall(CliSession* session, const char* text) {
    const GePort g = ge_port(session);
    int id = 0;
    if (qelCliNumberText(session, text, 1, 10000, &id) != 0) return 1;
    // "all" removes every ACL from the mode's port without printing anything; only the result
    // tells whether it worked.
    if (id == 0) return qelSwAclUnInstallAll(g.port) == 0 ? 0 : 1;
    switch (qelSwAclUnInstall(std::uint16_t(id), g.port)) {
    case 0: qelCliPrintLine(session, "  ACL %d uninstall success on %s.", id, g.label); return 0;
    case 3: qelCliPrintLine(session, "  ACL %d does not exist.", id); return 1;
    case 7: qelCliPrintLine(session, "  This ACL does not install on %s.", g.label); return 1;
    default: qelCliPrintLine(session, "  ACL %d uninstall fail on %s.", id, g.label); return 1;
    }
}

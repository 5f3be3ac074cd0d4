// The MIB module files under mibs/ against the agent: every object the agent
// registers under the private branch has an object of the same name, type
// and access in QELEPON-MIB, every object the module says can be read is one
// the agent registers, each object tied to a setting's rule has the values the
// table of setting rules gives it, and each notification the agent sends is
// defined with the objects it carries. net-snmp's own parser reads the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "onu/core/tables.h"
#include "snmp/agent/harness.h"
#include "snmp/agent/scalar.h"
#include "snmp/agent/trap.h"
#include "snmp/mib/modules.h"
#include "support/setting_rules.h"
#include "system/sysinfo.h"

extern const char kSourceDir[];

using namespace qeltest;

namespace {

const std::string kModule = "QELEPON-MIB";
const std::vector<oid> kPrivate = {1, 3, 6, 1, 4, 1, 47163, 1, 3};

std::string mib_dir() { return std::string(kSourceDir) + "/mibs"; }

std::string dotted(const std::vector<oid>& o) {
    std::string s;
    for (oid x : o) s += "." + std::to_string(x);
    return s;
}

bool under_private(const std::vector<oid>& o) {
    return o.size() > kPrivate.size() && std::equal(kPrivate.begin(), kPrivate.end(), o.begin());
}

// What the agent registers for one object.
struct Registered {
    std::string name;
    u_char type;
    bool writable;
    bool creatable;
};

// Every object of the private branch the agent's modules register, by OID
// (columns without their row index, scalars without their .0).
std::map<std::string, Registered> agent_objects() {
    std::map<std::string, Registered> out;
    for (const MibTableDef* t : mib_tables_registered()) {
        std::vector<oid> entry(t->table_oid.begin(), t->table_oid.end());
        if (!mib_module_find(t->name) || !under_private(entry)) continue;
        entry.push_back(1);
        for (const MibColumn& c : t->columns) {
            std::vector<oid> o = entry;
            o.push_back(c.num);
            out[dotted(o)] = {c.name, c.type, c.writable, t->creatable};
        }
    }
    for (const MibScalarGroup& g : mib_scalar_groups_registered()) {
        std::vector<oid> branch(g.branch.begin(), g.branch.end());
        if (!mib_module_find(g.name) || !under_private(branch)) continue;
        for (const MibScalar& s : g.objects) {
            std::vector<oid> o = branch;
            o.push_back(s.sub);
            out[dotted(o)] = {s.name, s.type, s.set != nullptr, false};
        }
    }
    return out;
}

// The parser's types an agent type may be written as.
bool same_type(u_char asn, int parsed) {
    switch (asn) {
    case ASN_INTEGER: return parsed == TYPE_INTEGER || parsed == TYPE_INTEGER32;
    case ASN_OCTET_STR: return parsed == TYPE_OCTETSTR;
    case ASN_OBJECT_ID: return parsed == TYPE_OBJID;
    case ASN_IPADDRESS: return parsed == TYPE_IPADDR;
    case ASN_COUNTER: return parsed == TYPE_COUNTER;
    case ASN_GAUGE: return parsed == TYPE_GAUGE || parsed == TYPE_UNSIGNED32;
    case ASN_TIMETICKS: return parsed == TYPE_TIMETICKS;
    case ASN_COUNTER64: return parsed == TYPE_COUNTER64;
    default: return false;
    }
}

int access_of(const Registered& r) {
    if (!r.writable) return MIB_ACCESS_READONLY;
    return r.creatable ? MIB_ACCESS_CREATE : MIB_ACCESS_READWRITE;
}

std::vector<oid> oid_of(const tree* t) {
    std::vector<oid> o;
    for (; t; t = t->parent) o.insert(o.begin(), t->subid);
    return o;
}

// Every node below t with its OID.
void collect(tree* t, std::vector<tree*>& out) {
    for (tree* c = t->child_list; c; c = c->next_peer) {
        out.push_back(c);
        collect(c, out);
    }
}

struct MibFilesTest : ::testing::Test {
    InProcessAgent agent;
    std::vector<tree*> nodes;   // the module's nodes below the private branch

    void SetUp() override {
        sysCfg.users[0] = SysUser{"admin", "vetch", 3};
        qelOnuSemInit();
        // Every module registers when the agent starts; the registry stays.
        ASSERT_TRUE(agent.start(test_conf(), false));
        agent.stop();
        // The parser in this process, given the module alone from mibs/.
        ::setenv("MIBDIRS", mib_dir().c_str(), 1);
        ::setenv("MIBS", kModule.c_str(), 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_SAVE_MIB_DESCRS, 1);
        netsnmp_init_mib();
        tree* top = get_tree(kPrivate.data(), kPrivate.size(), get_tree_head());
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(oid_of(top), kPrivate) << "the module does not reach the private branch";
        collect(top, nodes);
    }
    void TearDown() override { shutdown_mib(); }
};

}  // namespace

// net-snmp's tool loads the module from mibs/ alone, with its warnings on,
// and prints nothing but the answer.
TEST(MibFiles, TheModuleLoadsWithoutAWord) {
    int status = -1;
    const std::string out = tool({"snmptranslate", "-M", mib_dir(), "-m", kModule, "-Pw", "-On",
                                  kModule + "::onuBaseManageTable"},
                                 &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, ".1.3.6.1.4.1.47163.1.3.4.1\n");
}

TEST_F(MibFilesTest, EveryRegisteredObjectIsInTheModuleAsTheAgentServesIt) {
    const auto registered = agent_objects();
    ASSERT_GT(registered.size(), 300u);
    for (const auto& [o, r] : registered) {
        std::vector<oid> name;
        for (std::size_t p = 1, q; p < o.size(); p = q + 1) {
            q = o.find('.', p);
            if (q == std::string::npos) q = o.size();
            name.push_back(std::stoul(o.substr(p, q - p)));
        }
        const tree* t = get_tree(name.data(), name.size(), get_tree_head());
        ASSERT_NE(t, nullptr);
        if (oid_of(t) != name) {
            ADD_FAILURE() << r.name << " (" << o << ") is not in the module";
            continue;
        }
        EXPECT_EQ(t->label, r.name) << o;
        EXPECT_TRUE(same_type(r.type, t->type)) << r.name << ": agent type " << int(r.type) << ", module " << t->type;
        EXPECT_EQ(t->access, access_of(r)) << r.name;
        EXPECT_TRUE(t->description && *t->description) << r.name << " has no description";
    }
}

TEST_F(MibFilesTest, EveryReadableObjectOfTheModuleIsRegistered) {
    const auto registered = agent_objects();
    int readable = 0;
    for (const tree* t : nodes) {
        if (t->access != MIB_ACCESS_READONLY && t->access != MIB_ACCESS_READWRITE &&
            t->access != MIB_ACCESS_CREATE && t->access != MIB_ACCESS_WRITEONLY)
            continue;
        ++readable;
        const auto it = registered.find(dotted(oid_of(t)));
        EXPECT_TRUE(it != registered.end() && it->second.name == t->label)
            << t->label << " (" << dotted(oid_of(t)) << ") is served by no module of the agent";
    }
    EXPECT_EQ(std::size_t(readable), registered.size());
}

// Values as runs of consecutive numbers: a choice, a range, an enumeration or
// the module's alternatives "(0 | 1)" compare alike.
using Runs = std::vector<std::pair<long, long>>;

Runs runs(std::vector<std::pair<long, long>> spans) {
    std::sort(spans.begin(), spans.end());
    Runs out;
    for (const auto& s : spans) {
        if (!out.empty() && s.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, s.second);
        else
            out.push_back(s);
    }
    return out;
}

Runs runs_of(const RuleValues& v) {
    if (v.choices.empty()) return {{v.min, v.max}};
    std::vector<std::pair<long, long>> spans;
    for (long c : v.choices) spans.emplace_back(c, c);
    return runs(spans);
}

// What the module lets a manager write: its enumeration, else its ranges (a
// string's sizes); none when the SYNTAX gives neither.
Runs runs_of(const tree* t) {
    std::vector<std::pair<long, long>> spans;
    if (t->enums) {
        for (const enum_list* e = t->enums; e; e = e->next) spans.emplace_back(e->value, e->value);
    } else {
        for (const range_list* r = t->ranges; r; r = r->next) spans.emplace_back(r->low, r->high);
    }
    return runs(spans);
}

std::string text_of(const Runs& r) {
    std::string s;
    for (const auto& [lo, hi] : r)
        s += (s.empty() ? "" : " | ") + (lo == hi ? std::to_string(lo) : std::to_string(lo) + ".." + std::to_string(hi));
    return s.empty() ? "none" : s;
}

// Managers load the module: each object of the private branch tied to a rule
// offers the values the table gives it (an address has no range to give).
TEST_F(MibFilesTest, EachObjectTiedToARuleOffersItsValues) {
    int compared = 0;
    for (const TableRule& rule : table_rules())
        for (const auto& [name, values] : rule.snmp) {
            const tree* t = nullptr;
            for (const tree* n : nodes)
                if (n->label == name) t = n;
            if (!t || t->type == TYPE_IPADDR) continue;
            ++compared;
            const std::string module = text_of(runs_of(t)), table = text_of(runs_of(values));
            EXPECT_EQ(module, table) << name << " (" << rule.name << ") offers " << module << ", takes " << table;
        }
    EXPECT_GT(compared, 100);
}

// Each notification as the agent builds it: defined under .6.0 with the
// objects its bindings name (a binding outside the private branch, RMON's,
// is told in the description only).
TEST_F(MibFilesTest, EveryNotificationIsDefinedWithTheObjectsItCarries) {
    const std::uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    const int record = 0;
    snmp_trap_queue_take();
    send_sniSFPStatusChange_trap(0, 0, 1);
    send_sniPortLinkChange_trap(0, 0, 1);
    send_powerStatusChange_trap(1);
    send_fanStatusChange_trap(1);
    send_ponRunningStatusChange_trap(0, 1);
    send_onuLinkStatusChange_trap(0, 0, 0, 0, 3);
    send_onuOnlineStatusChange_trap(0, 0, 0, 3);
    send_onuPortStatusChange_trap(0, 0, 0, 0, 1);
    send_swSniPortTrafficChange_trap(0, 0, 0, 1);
    send_oltTrafficChange_trap(0, 0, 0, 1);
    send_onuTrafficChange_trap(0, 0, 0, 0, 0, 1);
    send_linkIdResourceExhaust_trap(0, 0, 1);
    send_onuIdResourceExhaust_trap(0, 0, 1);
    send_illegalRegisterAlarm_trap(0, 0, 0, mac);
    send_onuPortRstpStateChange_trap(0, 0, 0, 0, 1);
    send_rmonEventThreshold_trap(1, 10, 1, nullptr, 1, 5, 4);
    send_onuDyingGasp_trap(0, 0, 0, &record);
    send_onuPortLoopBack_trap(0, 0, 0, 0, 1);
    send_oltSystemReboot_trap("admin");
    const std::vector<TrapMsg> sent = snmp_trap_queue_take();
    ASSERT_EQ(sent.size(), 19u);

    int defined = 0;
    for (const tree* t : nodes) defined += t->type == TYPE_NOTIFTYPE;
    EXPECT_EQ(defined, 19);
    for (const TrapMsg& m : sent) {
        std::vector<oid> name = kPrivate;
        name.insert(name.end(), {6, 0, oid(m.number)});
        const tree* n = get_tree(name.data(), name.size(), get_tree_head());
        ASSERT_TRUE(n && oid_of(n) == name && n->type == TYPE_NOTIFTYPE) << "notification " << m.number;
        std::vector<std::vector<oid>> objects;
        for (const varbind_list* v = n->varbinds; v; v = v->next) {
            const tree* o = find_tree_node(v->vblabel, -1);
            ASSERT_NE(o, nullptr) << n->label << ": " << v->vblabel;
            objects.push_back(oid_of(o));
        }
        std::vector<std::vector<oid>> carried;
        for (const TrapBinding& b : m.bindings) {
            std::vector<oid> bo(b.name.begin(), b.name.end());
            if (!under_private(bo)) continue;
            // The binding names an instance of one of the objects.
            const tree* o = get_tree(bo.data(), bo.size(), get_tree_head());
            ASSERT_NE(o, nullptr);
            carried.push_back(oid_of(o));
        }
        EXPECT_EQ(objects, carried) << n->label;
    }
}

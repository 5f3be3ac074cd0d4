// Every setting both front ends take is tied to its rule: each writable object the agent
// registers and each numeric parameter of the command tree names the rule its values come from,
// or sits on an exemption list with its reason; their bounds are the rule's (or, over SNMP, a
// declared subset of it). An exemption that no longer matches anything fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/tree/cli_tree.h"
#include "onu/core/tables.h"
#include "osal/rule.h"
#include "snmp/agent/harness.h"
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "system/sysinfo.h"

using namespace qeltest;

namespace {

// Why a setting has no rule of its own.
enum class Exempt {
    Operation,    // runs something once (a reboot, a transfer, a clear): nothing is kept
    RowStatus,    // creates or removes a row; its columns carry the rules
    SetsNothing,  // selects what a command or report reaches (a port, an ONU, an index)
    ReadOnly,     // refused over SNMP (notWritable): the CLI's rule alone applies
    NotYetTied,   // a setting still checked in a front end of its own
};

// SNMP objects by name.
const std::map<std::string, Exempt> kSnmpExempt = {
#include "setting_rules_snmp.inc"
};

// Command parameters by the keywords of their node and their name: "swport pvid <pvid>".
const std::map<std::string, Exempt> kCliExempt = {
#include "setting_rules_cli.inc"
};

bool is_text(u_char type) { return type == ASN_OCTET_STR || type == ASN_OPAQUE || type == ASN_OBJECT_ID; }

// How many values of the rule an encoding must name: a choice's values, or a small range's.
long rule_values(const SettingRule& r) {
    return r.choices.empty() ? r.max - r.min + 1 : static_cast<long>(r.choices.size());
}

struct Tied {
    std::set<std::string> exemptUsed;
    std::vector<std::string> untied;  // printed as the lines an exemption list would need
};

void check_column_or_scalar(const std::string& name, u_char type, const SettingRule* rule, bool ranged, long min,
                            long max, std::span<const long> enums, Tied& t) {
    if (!rule) {
        if (kSnmpExempt.count(name))
            t.exemptUsed.insert(name);
        else
            t.untied.push_back("{\"" + name + "\", Exempt::NotYetTied},");
        return;
    }
    EXPECT_FALSE(kSnmpExempt.count(name)) << name << " has a rule and an exemption";
    if (!enums.empty()) {
        // A choice written in the object's own encoding: one value for each the rule takes.
        EXPECT_EQ(static_cast<long>(enums.size()), rule_values(*rule)) << name << " against " << rule->name;
        return;
    }
    if (ranged && !is_text(type)) {
        EXPECT_GE(min, rule->min) << name << " takes more than " << rule->name;
        EXPECT_LE(max, rule->max) << name << " takes more than " << rule->name;
    }
}

// Every parameter node under `n` with the keywords of its path, but those of the reports and the
// debug switches, which save nothing.
void walk(const CmdNode* n, const std::string& path,
          const std::function<void(const std::string&, const ParamNode&, const CmdNode&)>& f) {
    const std::string here = n->keyword ? (path.empty() ? n->keyword : path + " " + n->keyword) : path;
    if (here == "show" || here == "debug") return;
    for (int i = 0; i < n->paramCount; ++i) f(here, n->params[i], *n);
    for (int i = 0; i < n->childCount; ++i) walk(&n->children[i], here, f);
}

bool numeric(std::uint8_t type) {
    switch (type) {
    case DT_INT: case DT_CHAR: case DT_SHORT: case DT_LONG: case DT_UINT: case DT_UCHAR: case DT_USHORT: case DT_ULONG:
        return true;
    default:
        return false;
    }
}

// The range a numeric parameter takes: its constraint's, else its type's.
const char* range_of(const ParamNode& p) {
    const char* c = p.info ? p.info->constraint : nullptr;
    return c && std::strstr(c, "L=") && std::strstr(c, "U=") ? c : CONVERT_TypeToInfo(p.type)->constraint;
}

long constraint_number(const char* constraint, const char* key) {
    return std::strtol(std::strstr(constraint, key) + std::strlen(key), nullptr, 10);
}

// Every module registers when the agent starts; the registry stays.
bool modules_registered() {
    sysCfg.users[0] = SysUser{"admin", "vetch", 3};
    qelOnuSemInit();
    InProcessAgent agent;
    if (!agent.start(test_conf(), false)) return false;
    agent.stop();
    return true;
}

std::string lines(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += "    " + l + "\n";
    return s;
}

}  // namespace

TEST(SettingRules, EveryWritableObjectHasItsRule) {
    ASSERT_TRUE(modules_registered());

    Tied t;
    int objects = 0, tied = 0;
    for (const MibTableDef* def : mib_tables_registered()) {
        if (!mib_module_find(def->name)) continue;
        for (const MibColumn& c : def->columns) {
            if (!c.writable) continue;
            ++objects;
            tied += c.rule != nullptr;
            check_column_or_scalar(c.name, c.type, c.rule, c.ranged, c.min, c.max, c.enums, t);
        }
    }
    for (const MibScalarGroup& g : mib_scalar_groups_registered()) {
        if (!mib_module_find(g.name)) continue;
        for (const MibScalar& s : g.objects) {
            if (!s.set) continue;
            ++objects;
            tied += s.rule != nullptr;
            check_column_or_scalar(s.name, s.type, s.rule, false, 0, 0, {}, t);
        }
    }
    EXPECT_TRUE(t.untied.empty()) << "writable objects with neither a rule nor an exemption:\n" << lines(t.untied);
    for (const auto& [name, why] : kSnmpExempt)
        EXPECT_TRUE(t.exemptUsed.count(name)) << name << ": a stale exemption (no such writable object)";
    RecordProperty("writable", objects);
    RecordProperty("tied", tied);
}

TEST(SettingRules, EveryNumberACommandTakesHasItsRule) {
    Tied t;
    walk(&mRootCmdNode, "", [&](const std::string& path, const ParamNode& p, const CmdNode& n) {
        if (!numeric(p.type)) return;
        const std::string key = path + " <" + p.name + ">";
        const SettingRule* rule = p.info ? p.info->rule : nullptr;
        if (!rule) {
            if (kCliExempt.count(key))
                t.exemptUsed.insert(key);
            else
                t.untied.push_back("{\"" + key + "\", Exempt::NotYetTied}," + (n.flags & CMD_MODE ? " // mode" : ""));
            return;
        }
        EXPECT_FALSE(kCliExempt.count(key)) << key << " has a rule and an exemption";
        EXPECT_EQ(constraint_number(range_of(p), "L="), rule->min) << key;
        EXPECT_EQ(constraint_number(range_of(p), "U="), rule->max) << key;
    });
    EXPECT_TRUE(t.untied.empty()) << "numeric parameters with neither a rule nor an exemption:\n" << lines(t.untied);
    for (const auto& [key, why] : kCliExempt)
        EXPECT_TRUE(t.exemptUsed.count(key)) << key << ": a stale exemption (no such numeric parameter)";
}

// The value a conversion wrote, read at the type's width and sign.
long long converted(std::uint8_t type, const unsigned char* out) {
    switch (type) {
    case DT_CHAR: return static_cast<std::int8_t>(out[0]);
    case DT_UCHAR: return out[0];
    case DT_SHORT: { std::int16_t v; std::memcpy(&v, out, 2); return v; }
    case DT_USHORT: { std::uint16_t v; std::memcpy(&v, out, 2); return v; }
    case DT_INT: case DT_LONG: { std::int32_t v; std::memcpy(&v, out, 4); return v; }
    default: { std::uint32_t v; std::memcpy(&v, out, 4); return v; }
    }
}

// A word offered to a parameter as a line offers it: whether the parser takes it, and what the
// handler's conversion then gives.
bool takes(const ParamNode& p, const std::string& word, long long* value) {
    unsigned char out[8] = {};
    const int checked = p.info ? CONVERT_Validate(nullptr, word.c_str(), p.info, 0) : CONVERT_Valid(word.c_str(), p.type);
    if (checked) return false;
    const int rc = p.info ? CONVERT_StrTypeTo(word.c_str(), out, p.info) : CONVERT_StrTo(word.c_str(), out, p.type);
    EXPECT_EQ(rc, 0) << word << ": the parser takes what the handler's conversion refuses";
    *value = converted(p.type, out);
    return rc == 0;
}

// Every numeric parameter of the tree reads a sign as the number it makes: "+N" is N, "-N" is -N
// or refused, a hexadecimal word is refused; its range fits its type and a default text is one
// of its values.
TEST(SettingRules, EveryNumberIsTakenAsTyped) {
    int checked = 0;
    walk(&mRootCmdNode, "", [&](const std::string& path, const ParamNode& p, const CmdNode&) {
        if (!numeric(p.type)) return;
        const std::string key = path + " <" + p.name + ">";
        const char* range = range_of(p);
        const long lo = constraint_number(range, "L="), hi = constraint_number(range, "U=");
        const char* width = CONVERT_TypeToInfo(p.type)->constraint;
        EXPECT_GE(lo, constraint_number(width, "L=")) << key << " takes more than its type holds";
        EXPECT_LE(hi, constraint_number(width, "U=")) << key << " takes more than its type holds";
        for (long n : {std::max(lo, 1L), hi}) {
            if (n < 1 || n > hi) continue;
            long long v = 0;
            const std::string digits = std::to_string(n);
            EXPECT_TRUE(takes(p, "+" + digits, &v) && v == n) << key << " +" << n << " gave " << v;
            if (takes(p, "-" + digits, &v)) {
                EXPECT_TRUE(v == -n && -n >= lo) << key << " -" << n << " gave " << v;
            }
            EXPECT_FALSE(takes(p, "0x" + digits, &v)) << key;
            ++checked;
        }
        long long v = 0;
        if (p.info && p.info->defaultValue) {
            EXPECT_TRUE(takes(p, p.info->defaultValue, &v)) << key << " default";
        }
    });
    EXPECT_GT(checked, 300);
}

// The rules both front ends reach, with the objects and parameters tied to each, one JSON line a
// rule, into the file QEL_RULES_OUT names: the end-to-end round trip takes its edges from it.
TEST(SettingRules, List) {
    ASSERT_TRUE(modules_registered());
    struct Uses {
        std::vector<std::string> cli, snmp;
    };
    std::map<const SettingRule*, Uses> uses;
    for (const MibTableDef* def : mib_tables_registered())
        for (const MibColumn& c : def->columns)
            if (c.writable && c.rule && mib_module_find(def->name)) uses[c.rule].snmp.push_back(c.name);
    for (const MibScalarGroup& g : mib_scalar_groups_registered())
        for (const MibScalar& s : g.objects)
            if (s.set && s.rule && mib_module_find(g.name)) uses[s.rule].snmp.push_back(s.name);
    walk(&mRootCmdNode, "", [&](const std::string& path, const ParamNode& p, const CmdNode&) {
        if (p.info && p.info->rule) uses[p.info->rule].cli.push_back(path + " <" + p.name + ">");
    });
    std::set<std::string> names;
    for (const auto& [rule, u] : uses) EXPECT_TRUE(names.insert(rule->name).second) << "two rules named " << rule->name;
    const char* out = std::getenv("QEL_RULES_OUT");
    if (!out) return;
    auto list = [](const std::vector<std::string>& v) {
        std::string s = "[";
        for (const auto& x : v) s += (s.size() > 1 ? ", \"" : "\"") + x + "\"";
        return s + "]";
    };
    std::string text;
    for (const auto& [rule, u] : uses) {
        std::vector<std::string> choices;
        for (long c : rule->choices) choices.push_back(std::to_string(c));
        std::string c = "[";
        for (const auto& x : choices) c += (c.size() > 1 ? ", " : "") + x;
        text += "{\"rule\": \"" + std::string(rule->name) + "\", \"min\": " + std::to_string(rule->min) +
                ", \"max\": " + std::to_string(rule->max) + ", \"choices\": " + c + "], \"cli\": " + list(u.cli) +
                ", \"snmp\": " + list(u.snmp) + "}\n";
    }
    ASSERT_TRUE(host_write_file_atomic(out, text));
}

TEST(SettingRules, TheRangeTextIsTheRules) {
    static constexpr SettingRule wide{"wide", -2147483648L, 4294967295L};
    static constexpr SettingRule vid{"vid", 1, 4094};
    EXPECT_STREQ(kRuleRangeText<wide>.data(), "L=-2147483648 U=4294967295");
    EXPECT_STREQ(kRuleRangeText<vid>.data(), "L=1 U=4094");
    static constexpr long kTwo[] = {1, 3};
    constexpr SettingRule choice{"choice", 1, 3, kTwo};
    EXPECT_TRUE(choice.takes(3));
    EXPECT_FALSE(choice.takes(2));
    EXPECT_EQ(choice.check(0, "Bad").verdict, RuleVerdict::Range);
    EXPECT_TRUE(choice.check(1, "Bad").taken());
}

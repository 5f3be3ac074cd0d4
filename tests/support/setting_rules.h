// The values each setting takes, written as literals in setting_rules.table (one line a rule),
// read by the unit tests here and by the end-to-end tests: the oracle the product's rules, MIB
// definitions and module file are compared with, and the edges the rule tables try.
#pragma once

#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A set of values: a range, or a choice (its values, lowest first).
struct RuleValues {
    long min = 0, max = 0;
    std::vector<long> choices;

    bool operator==(const RuleValues&) const = default;
};

inline void PrintTo(const RuleValues& v, std::ostream* os) {
    if (v.choices.empty()) {
        *os << v.min << ".." << v.max;
        return;
    }
    for (std::size_t i = 0; i < v.choices.size(); ++i) *os << (i ? "," : "") << v.choices[i];
}

struct TableRule {
    std::string name;
    RuleValues values;
    // The SNMP objects tied to the rule: each with the values it takes, the rule's own when the
    // line gives none (a subset, or a choice in the object's encoding).
    std::map<std::string, RuleValues> snmp;
    std::string departure;  // what an issue changed, when it did
};

namespace setting_rules_detail {

inline const char kTable[] =
#include "setting_rules.table"
    ;

inline std::string trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

inline std::vector<std::string> split(std::string_view s, char at) {
    std::vector<std::string> out;
    for (std::size_t p = 0;;) {
        const std::size_t q = s.find(at, p);
        out.push_back(trim(s.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p)));
        if (q == std::string_view::npos) return out;
        p = q + 1;
    }
}

inline long number(const std::string& s) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end) throw std::invalid_argument("setting rules table: not a number: " + s);
    return v;
}

// "min..max" or "a,b,c".
inline RuleValues values(const std::string& s) {
    RuleValues v;
    if (const std::size_t dots = s.find(".."); dots != std::string::npos) {
        v.min = number(s.substr(0, dots));
        v.max = number(s.substr(dots + 2));
        return v;
    }
    for (const std::string& c : split(s, ',')) v.choices.push_back(number(c));
    v.min = v.choices.front();
    v.max = v.choices.back();
    return v;
}

inline std::vector<TableRule> parse() {
    std::vector<TableRule> rules;
    std::string_view text = kTable;
    for (std::size_t p = 0; p < text.size();) {
        std::size_t q = text.find('\n', p);
        if (q == std::string_view::npos) q = text.size();
        const std::string line = trim(text.substr(p, q - p));
        p = q + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> cells = split(line, '|');
        if (cells.size() != 4) throw std::invalid_argument("setting rules table: " + line);
        TableRule r{cells[0], values(cells[1]), {}, cells[3]};
        if (!cells[2].empty())
            for (const std::string& o : split(cells[2], ' ')) {
                if (o.empty()) continue;
                const std::size_t eq = o.find('=');
                r.snmp[o.substr(0, eq)] = eq == std::string::npos ? r.values : values(o.substr(eq + 1));
            }
        rules.push_back(std::move(r));
    }
    return rules;
}

}  // namespace setting_rules_detail

inline const std::vector<TableRule>& table_rules() {
    static const std::vector<TableRule> rules = setting_rules_detail::parse();
    return rules;
}

// The table's line of the rule named `name`; a name the table lacks throws.
inline const TableRule& table_rule(std::string_view name) {
    for (const TableRule& r : table_rules())
        if (r.name == name) return r;
    throw std::out_of_range("no rule named \"" + std::string(name) + "\" in the setting rules table");
}

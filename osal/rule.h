// A setting's rule: the values one setting takes (a range, or a choice within it) and, in the
// room that owns the setting's data, a side-effect-free check of the state it needs. The room's
// entry setter runs the check before it applies anything; the CLI prints the refusal's text,
// SNMP answers it in its check step (a range or choice wrongValue, a state or conflict
// inconsistentValue), the writers ask the same check, and the ranges of the command records and
// the MIB definitions are taken from the rule:
//
//   inline constexpr SettingRule kSwPortPvidRule{"swport pvid", 1, 4094};
//   RuleResult qelSwPortPvidCheck(int port, long vid);    // the range, then the state
//   RuleResult qelSwPortPvidSet(int port, std::uint16_t vid);
//
//   constexpr CliParam pvid = cli_param<kSwPortPvidRule>("pvid", 2, DT_USHORT, "<1-4094>");
//   {.num = 9, .name = "swPortDftVid", ..., .rule = &kSwPortPvidRule, .check_value = ...}
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

// Why a value is not applied: outside the rule's range or choice, against the unit's state or
// another setting, or refused by the device when applied.
enum class RuleVerdict : std::uint8_t { Taken, Range, State, Failed };

// What a check or an entry setter says: taken, or refused with the text the CLI prints for it.
struct RuleResult {
    RuleVerdict verdict = RuleVerdict::Taken;
    const char* text = nullptr;

    constexpr bool taken() const { return verdict == RuleVerdict::Taken; }
};

inline constexpr RuleResult kRuleTaken{};
constexpr RuleResult rule_range(const char* text) { return {RuleVerdict::Range, text}; }
constexpr RuleResult rule_state(const char* text) { return {RuleVerdict::State, text}; }
constexpr RuleResult rule_failed(const char* text) { return {RuleVerdict::Failed, text}; }

// The values of one setting: the range its saved line can hold and its replay takes, or a choice
// of values inside [min, max]. `name` names the setting in tests and in the rule list.
struct SettingRule {
    const char* name = "";
    long min = 0;
    long max = 0;
    std::span<const long> choices{};

    constexpr bool takes(long v) const {
        if (v < min || v > max) return false;
        if (choices.empty()) return true;
        for (long c : choices)
            if (c == v) return true;
        return false;
    }
    // The range part of a check: taken, or refused with `text`.
    constexpr RuleResult check(long v, const char* text) const {
        return takes(v) ? kRuleTaken : rule_range(text);
    }
};

// The range as the command records write it: "L=<min> U=<max>".
namespace rule_detail {
constexpr std::size_t kRangeTextSize = 48;
constexpr char* put_number(char* at, long v) {
    char digits[24]{};
    int n = 0;
    bool negative = v < 0;
    unsigned long u = negative ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative) *at++ = '-';
    while (n) *at++ = digits[--n];
    return at;
}
constexpr std::array<char, kRangeTextSize> range_text(long min, long max) {
    std::array<char, kRangeTextSize> out{};
    char* at = out.data();
    *at++ = 'L';
    *at++ = '=';
    at = put_number(at, min);
    for (char c : {' ', 'U', '='}) *at++ = c;
    put_number(at, max);
    return out;
}
}  // namespace rule_detail

template <const SettingRule& R>
inline constexpr auto kRuleRangeText = rule_detail::range_text(R.min, R.max);

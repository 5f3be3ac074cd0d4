// The secret-bearing commands and the mask of their lines.
#include "cli/engine/cli_secret.h"

#include <array>
#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"

namespace {

// What a parameter word before the secrets must be for the line to be read
// as the command's full form.
enum class Slot {
    kText,     // any word
    kKeyword,  // the named parameter's keyword (an abbreviation of `names`)
    kEnum,     // one of `names` (an abbreviation of it)
    kAddress,  // an IP address
    kPort,     // 0-65535
};

struct SlotRule {
    Slot slot;
    std::array<std::string_view, 3> names;  // kKeyword, kEnum: the first non-empty ones
};

// A command by its keywords from its mode, and where its secrets sit.
// The full form is `before` (each word fitting its slot), then `secrets`
// words up to the line's end: it is masked from its first secret. Any other
// form, shorter, or with a word that does not fit its slot, may hold a secret
// in an earlier place: it is masked from `otherFrom` (counted from the
// command's first word).
struct SecretCmd {
    std::array<std::string_view, 4> keywords;  // the first `count`
    std::size_t count;
    std::array<SlotRule, 4> before;  // the first `beforeCount`
    std::size_t beforeCount;
    std::size_t secrets;
    std::size_t otherFrom;
};

constexpr SlotRule kText{Slot::kText, {}};
constexpr SlotRule kAddress{Slot::kAddress, {}};
constexpr SlotRule kPort{Slot::kPort, {}};

constexpr SecretCmd kSecretCmds[] = {
    // type, community; without its type the community comes first
    {{"system", "snmp", "community"}, 3, {SlotRule{Slot::kEnum, {"read-only", "read-write"}}}, 1, 1, 3},
    // LOID, "password", password; a word after the LOID other than the
    // keyword is the password
    {{"auth", "ctc-mode", "add-loid"}, 3, {kText, SlotRule{Slot::kKeyword, {"password"}}}, 2, 1, 4},
    // LOID, password
    {{"auth", "ctc-mode", "delete-loid"}, 3, {kText}, 1, 1, 4},
    // account, user name, password; one word missing puts the password
    // after the account
    {{"ctc", "sip-user-config"}, 2, {kText, kText}, 2, 1, 3},
    // mode, user name, password: the same
    {{"ctc", "voip", "global-config", "pppoe"}, 4, {SlotRule{Slot::kEnum, {"auto", "chap", "pap"}}, kText}, 2, 1, 5},
    // version, trap host, trap port, agent port, read and write community;
    // a shorter line may hold a community anywhere after the version
    {{"ctc", "mng-snmp"}, 2, {SlotRule{Slot::kEnum, {"v1", "v2c"}}, kAddress, kPort, kPort}, 4, 2, 3},
};

// The bytes the parser splits words at, and the other control bytes, which
// it takes as part of a word: words joined by one of those ran together.
bool blank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }
bool control(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
}

// A word as written (a quoted word with its quotes) and as the parser reads it.
struct Word {
    std::string_view written;
    std::string_view text;
};

// The line's words as the parser splits them, an unquoted word split at
// control bytes too; `ranTogether` tells whether one was.
std::vector<Word> lineWords(std::string_view line, bool& ranTogether) {
    ranTogether = false;
    std::vector<Word> out;
    for (const CliLineWord& w : CLI_DB_LineWords(line)) {
        if (w.quoted) {
            out.push_back({w.written(line), w.text(line)});
            continue;
        }
        const std::string_view text = w.text(line);
        for (std::size_t i = 0; i < text.size();) {
            if (control(text[i])) {
                ranTogether = true;
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < text.size() && !control(text[end])) ++end;
            out.push_back({text.substr(i, end - i), text.substr(i, end - i)});
            i = end;
        }
    }
    return out;
}

bool abbreviates(std::string_view word, std::string_view name) { return !word.empty() && name.starts_with(word); }

bool fits(const SlotRule& rule, std::string_view word) {
    switch (rule.slot) {
    case Slot::kText: return true;
    case Slot::kKeyword:
    case Slot::kEnum:
        for (std::string_view name : rule.names)
            if (!name.empty() && abbreviates(word, name)) return true;
        return false;
    case Slot::kAddress: return CONVERT_Valid(std::string(word).c_str(), DT_IPADDR) == 0;
    case Slot::kPort: return !word.empty() && CONVERT_Valid(std::string(word).c_str(), DT_USHORT) == 0;
    }
    return false;
}

// The parser's negation word: it may stand before any command word.
constexpr std::string_view kNegation = "kth";

// The words the parser matches against the tree: all but the negation word.
std::vector<Word> commandWords(const std::vector<Word>& w) {
    std::vector<Word> out;
    for (const Word& word : w)
        if (word.written != kNegation) out.push_back(word);
    return out;
}

// Where the command's line is masked from, among its command words.
std::size_t maskedFrom(const SecretCmd& c, const std::vector<Word>& w) {
    const std::size_t first = c.count + c.beforeCount;
    if (w.size() < first + c.secrets) return c.otherFrom;
    for (std::size_t i = 0; i < c.beforeCount; ++i)
        if (!fits(c.before[i], w[c.count + i].text)) return c.otherFrom;
    return first;
}

// The command the line names, by its keywords alone or with more words.
const SecretCmd* secretCmd(const std::vector<Word>& w) {
    for (const SecretCmd& c : kSecretCmds) {
        if (w.size() < c.count) continue;
        bool match = true;
        for (std::size_t k = 0; k < c.count && match; ++k)
            match = abbreviates(w[k].text, c.keywords[k]);
        if (match) return &c;
    }
    return nullptr;
}

// The words before the command word `from`, one blank between, and the mask
// when any follow.
std::string shown(const std::vector<Word>& w, std::size_t from) {
    std::string out;
    std::size_t i = 0;
    for (std::size_t kept = 0; i < w.size(); ++i) {
        if (w[i].written != kNegation && kept++ == from) break;
        if (i) out += ' ';
        out += w[i].written;
    }
    if (i < w.size()) out += std::string(" ") + CLI_SECRET_MASK;
    return out;
}

}  // namespace

std::string CLI_SecretMasked(std::string_view line) {
    bool ranTogether = false;
    const std::vector<Word> w = lineWords(line, ranTogether);
    const std::vector<Word> cmd = commandWords(w);
    const SecretCmd* c = secretCmd(cmd);
    if (!c) return std::string(line);
    // Words joined by a control byte are no words of the parser's: where
    // the secret sits is unknown.
    return shown(w, ranTogether ? 1 : maskedFrom(*c, cmd));
}

bool CLI_SecretMaskGiven(std::string_view line) {
    bool ranTogether = false;
    const std::vector<Word> cmd = commandWords(lineWords(line, ranTogether));
    const SecretCmd* c = secretCmd(cmd);
    for (std::size_t i = c ? c->otherFrom : cmd.size(); i < cmd.size(); ++i)
        if (cmd[i].text == CLI_SECRET_MASK) return true;
    return false;
}

std::string CLI_SecretMaskedAfterFirstWord(std::string_view line, std::size_t end) {
    std::size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    std::size_t stop = start;
    while (stop < line.size() && stop < end && !blank(line[stop])) ++stop;
    std::string out(line.substr(start, stop - start));
    for (std::size_t i = stop; i < line.size(); ++i)
        if (!blank(line[i])) return out + " " + CLI_SECRET_MASK;
    return out;
}

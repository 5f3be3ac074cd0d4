// The secret-bearing commands and the mask of their lines.
#include "cli/engine/cli_secret.h"

#include <array>
#include <vector>

namespace {

// A command by its keywords from its mode, and the word (counted from 0)
// where its secret begins; every word from there on is masked.
struct SecretCmd {
    std::array<std::string_view, 4> keywords;  // the first `count`
    std::size_t count;
    std::size_t from;
};
constexpr SecretCmd kSecretCmds[] = {
    {{"system", "snmp", "community"}, 3, 4},                  // type, community
    {{"auth", "ctc-mode", "add-loid"}, 3, 5},                 // LOID, "password", password
    {{"auth", "ctc-mode", "delete-loid"}, 3, 4},              // LOID, password
    {{"ctc", "sip-user-config"}, 2, 4},                       // account, user name, password
    {{"ctc", "voip", "global-config", "pppoe"}, 4, 6},        // mode, user name, password
    {{"ctc", "mng-snmp"}, 2, 6},                              // version, trap host and port, port, communities
};

// The line's words as the parser splits them: blanks between, a quoted word
// whole with its quotes.
std::vector<std::string_view> lineWords(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (blank(line[i])) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        if (line[i] == '"' || line[i] == '\'') {
            end = line.find(line[i], i + 1);
            end = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            while (end < line.size() && !blank(line[end])) ++end;
        }
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

// A word as the parser reads it: without its quotes.
std::string_view unquoted(std::string_view w) {
    if (w.empty() || (w.front() != '"' && w.front() != '\'')) return w;
    const char quote = w.front();
    w.remove_prefix(1);
    if (!w.empty() && w.back() == quote) w.remove_suffix(1);
    return w;
}

}  // namespace

std::string CLI_SecretMasked(std::string_view line) {
    const std::vector<std::string_view> w = lineWords(line);
    for (const SecretCmd& c : kSecretCmds) {
        if (w.size() <= c.count) continue;
        bool match = true;
        for (std::size_t k = 0; k < c.count; ++k) {
            const std::string_view word = unquoted(w[k]);
            match = match && !word.empty() && c.keywords[k].starts_with(word);
        }
        if (!match) continue;
        std::string out;
        for (std::size_t i = 0; i < w.size() && i < c.from; ++i) {
            if (i) out += ' ';
            out += w[i];
        }
        if (w.size() > c.from) out += std::string(" ") + CLI_SECRET_MASK;
        return out;
    }
    return std::string(line);
}

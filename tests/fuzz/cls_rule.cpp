// Classifier rule strings as the command line and the replayed files give
// them: the first line a matching string, the rest an action string. Every
// accepted rule must print to strings that parse back to the same rule.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/olt/cls_rule.h"

namespace {

// Parses `text` (quotes of a printed string removed) into a fresh rule.
int parse(bool match, std::string text, EssClsRule* rule) {
    qelInitEssClsT(rule);
    return match ? qelMatchStrParse(nullptr, text.data(), rule)
                 : qelActStrParse(nullptr, text.data(), rule);
}

void round_trip(bool match, const std::string& text) {
    EssClsRule rule, again;
    if (parse(match, text, &rule) != 0) return;
    char printed[ACL_STR_BUF] = "";
    if (match) qelAclMatchStrPrint(&rule, printed);
    else qelAclActStrPrint(&rule, printed);
    const std::size_t len = std::strlen(printed);
    if (len < 2 || printed[0] != '"' || printed[len - 1] != '"') std::abort();
    if (parse(match, std::string(printed + 1, len - 2), &again) != 0) std::abort();
    if (std::memcmp(&rule, &again, sizeof rule) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    const std::size_t nl = text.find('\n');
    round_trip(true, text.substr(0, nl));
    if (nl != std::string::npos) round_trip(false, text.substr(nl + 1));
    return 0;
}

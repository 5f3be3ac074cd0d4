// The GE port-list parser: "ge1,ge3-ge5" into eight flags.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "switch/port_list.h"

namespace {

// Reads one port name (blanks, "ge" in any case, a number 1-8) from the
// front of s; 0 when there is none.
int port_name(std::string_view& s) {
    // On success the name is taken off the front of s; on failure s is left unchanged.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i + 2 > s.size() || std::tolower(static_cast<unsigned char>(s[i])) != 'g' ||
        std::tolower(static_cast<unsigned char>(s[i + 1])) != 'e')
        return 0;
    i += 2;
    // i counts the blanks plus the two letters, so 28 or more leading blanks are refused.
    if (i >= 30 || i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
    int n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n <= 8) n = n * 10 + (s[i++] - '0');
    if (n < 1 || n > 8) return 0;
    s.remove_prefix(i);
    return n;
}

}  // namespace

int qelPortMaskHasDigit(const char* text) {
    if (!text) return 0;
    for (const char* c = text; *c; ++c)
        if (std::isdigit(static_cast<unsigned char>(*c))) return 1;
    return 0;
}

// Flags are only ever set, never cleared, so the caller must zero them first; an error partway
// leaves the earlier elements' flags set. An empty text or element has no digit and is refused.
int qelPortMask(const char* text, std::uint8_t* flags) {
    if (!text || !flags) return 1;
    std::string_view rest(text);
    for (;;) {
        std::size_t comma = rest.find(',');
        std::string_view el = rest.substr(0, comma);
        // Only an element followed by a comma is held to under 50 characters.
        if (comma != std::string_view::npos && el.size() >= 50) return 1;
        std::string el_text(el);
        if (!qelPortMaskHasDigit(el_text.c_str())) return 1;
        int first = port_name(el);
        if (!first) return 1;
        int last = first;
        // In a range such as "ge3-ge5", the end must not be below the start. After the name, only
        // blanks may follow in the element.
        if (!el.empty() && el.front() == '-') {
            el.remove_prefix(1);
            last = port_name(el);
            if (!last || last < first) return 1;
        }
        while (!el.empty() && el.front() == ' ') el.remove_prefix(1);
        if (!el.empty()) return 1;
        for (int k = first; k <= last; ++k) flags[k - 1] = 1;
        if (comma == std::string_view::npos) return 0;
        rest.remove_prefix(comma + 1);
    }
}

// The VLAN-list parser: "1,5-7,100" into ranges.
#include <string_view>

#include "cli/switch/cli_port.h"

namespace {

constexpr std::size_t kElementMax = 15;  // an element followed by a comma
constexpr int kVidMax = 4094;

// Reads one VLAN id from the front of s; 0 when there is none or it is out of
// range.
int vid(std::string_view& s) {
    std::size_t i = 0;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        if (v > kVidMax) return 0;
    }
    if (i == 0) return 0;
    s.remove_prefix(i);
    return v;
}

}  // namespace

int vidStrdecode(const char* text, VidList* list) {
    if (!text || !list) return 1;
    list->count = 0;
    std::string_view rest(text);
    for (;;) {
        std::size_t comma = rest.find(',');
        std::string_view el = rest.substr(0, comma);
        if (comma != std::string_view::npos && el.size() > kElementMax) return 1;
        if (list->count == VID_LIST_RANGES) return 1;
        int first = vid(el);
        if (!first) return 1;
        int last = first;
        if (!el.empty() && el.front() == '-') {
            el.remove_prefix(1);
            last = vid(el);
            if (!last || last < first) return 1;
        }
        if (!el.empty()) return 1;
        list->range[list->count++] = {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
        if (comma == std::string_view::npos) return 0;
        rest.remove_prefix(comma + 1);
    }
}

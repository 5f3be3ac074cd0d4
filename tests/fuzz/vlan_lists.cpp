// The VLAN list texts of the template and ONU commands: the multicast VLAN
// list, the trunk list and the aggregation and translation lists. The first
// line picks the decoder (t, k, a or x), the other lines are its lists. Every
// accepted list must write back to text that decodes to the same values.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/olt/vlan_mode.h"

namespace {

void tag_list(const std::string& text) {
    std::uint16_t v[VLAN_TAG_LIST_MAX], again[VLAN_TAG_LIST_MAX];
    std::uint16_t n = 0, m = 0;
    if (qelVlanTagStrdecode(text.c_str(), &n, v) != 0) return;
    if (n == 0 || n > VLAN_TAG_LIST_MAX) std::abort();
    std::string written = std::to_string(v[0]);
    for (int i = 1; i < n; ++i) written += "," + std::to_string(v[i]);
    if (qelVlanTagStrdecode(written.c_str(), &m, again) != 0 || m != n ||
        std::memcmp(v, again, n * sizeof v[0]) != 0)
        std::abort();
}

// The words after `keyword` in a mode's text, as the command line splits them.
std::vector<std::string> words_after(const char* text, const char* keyword) {
    std::vector<std::string> out;
    const char* at = std::strstr(text, keyword);
    if (!at) return out;
    std::istringstream in(at + std::strlen(keyword));
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Builds a mode from lists, writes its text, builds it again from the text.
void mode_round_trip(char mode, const std::vector<std::string>& lists) {
    VlanModeRec rec{}, again{};
    const char* p[8] = {};
    for (std::size_t i = 0; i < lists.size() && i < 8; ++i) p[i] = lists[i].c_str();
    int rc = 1;
    if (mode == 'k') rc = qelVlanTrunkBuild(nullptr, "0x8100", 3, 100, p[0], rec);
    if (mode == 'a') rc = qelVlanAggregationBuild(nullptr, "0x8100", 3, 100, p, 253, rec);
    if (mode == 'x') rc = qelVlanTranslationBuild(nullptr, "0x8100", 3, 100, p, rec);
    if (rc != 0) return;
    if (rec[0] > 253 && mode == 'a') std::abort();
    char text[1024];
    if (qelVlanModeText(rec.data(), text, sizeof text) < 0) std::abort();
    std::vector<std::string> back;
    const char* q[8] = {};
    if (mode == 'k') {
        back = words_after(text, " vlan-list ");
        if (back.size() > 1) std::abort();
        if (qelVlanTrunkBuild(nullptr, "0x8100", 3, 100, back.empty() ? nullptr : back[0].c_str(), again))
            std::abort();
    } else {
        back = words_after(text, mode == 'a' ? " aggregate-list " : " translate-list ");
        for (std::size_t i = 0; i < back.size() && i < 8; ++i) q[i] = back[i].c_str();
        rc = mode == 'a' ? qelVlanAggregationBuild(nullptr, "0x8100", 3, 100, q, 253, again)
                         : qelVlanTranslationBuild(nullptr, "0x8100", 3, 100, q, again);
        if (rc) std::abort();
    }
    if (std::memcmp(rec.data(), again.data(), std::size_t(rec[0]) + 1) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (lines.size() < 2) return 0;
    const std::vector<std::string> lists(lines.begin() + 1, lines.end());
    if (lines[0] == "t") tag_list(lists[0]);
    else if (!lines[0].empty()) mode_round_trip(lines[0][0], lists);
    return 0;
}

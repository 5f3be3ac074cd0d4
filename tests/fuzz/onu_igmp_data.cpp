// A manager's igmpSnoopParaData and igmpSnoopGroupData through the SET path
// (written over a row's buffer, then decoded into what the ONU is sent) and
// back through the GET path (encoded as a GET answers): nothing is read past
// a value, nothing decoded exceeds what the ONU takes, and a value read back
// decodes to the same settings. The same bytes also go in as the ONU's
// answers to the tag handling and VLAN list reads.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "onu/ctc/ctc.h"
#include "snmp/mib/onu_igmp_data.h"

namespace {

void para(std::string_view bytes) {
    const std::string_view value = bytes.substr(0, ONU_IGMP_PARA_MAX);
    static constexpr char kLast[ONU_IGMP_PARA_MAX] = {0x7f, 0x02, 0x00, 0x00};
    const std::string held = onu_igmp_value_overlay({kLast, sizeof kLast}, value);
    if (held.size() != ONU_IGMP_PARA_MAX || held.compare(0, value.size(), value) != 0) std::abort();
    const OnuIgmpPara p = onu_igmp_para_decode(held);
    if (p.fast_leave != 1 && p.fast_leave != 2) std::abort();
    if (value.size() >= 2 && p.fast_leave == 1 && value[1] != 1) std::abort();
    const std::uint8_t shown = onu_igmp_mode_shown(p.mode);
    if (shown != 0 && shown != 1 && shown != 127) std::abort();
}

void check_group(const OnuIgmpGroup& g) {
    if (g.rules.size() > ONU_IGMP_RULES_MAX || g.vlans.size() > ONU_IGMP_VLANS_MAX) std::abort();
    if (g.tag_mode != ONU_MC_TAG_SWITCH && !g.rules.empty()) std::abort();
    for (const OnuIgmpRule& r : g.rules)
        if (r.vlan == 0) std::abort();
    if (std::count(g.vlans.begin(), g.vlans.end(), 0)) std::abort();
}

void group(std::string_view bytes) {
    const std::string_view value = bytes.substr(0, ONU_IGMP_GROUP_MAX);
    std::string last(ONU_IGMP_GROUP_MAX, '\0');
    for (std::size_t i = 0; i < last.size(); ++i) last[i] = char(i * 7);
    const std::string held = onu_igmp_value_overlay(last, value);
    if (held.size() != ONU_IGMP_GROUP_MAX || held.compare(0, value.size(), value) != 0 ||
        held.compare(value.size(), std::string::npos, last, value.size()) != 0)
        std::abort();
    for (std::string_view v : {value, std::string_view(held)}) {
        const OnuIgmpGroup g = onu_igmp_group_decode(v);
        check_group(g);
        if (g.operation == 0) std::abort();
        const std::string shown = onu_igmp_group_encode(g);
        if (shown.size() != ONU_IGMP_GROUP_LEN || shown[50] != 0 || shown[51] != 0) std::abort();
        OnuIgmpGroup back = onu_igmp_group_decode(shown);
        if (back.operation != ONU_MC_VLAN_ADD) std::abort();
        back.operation = g.operation;
        if (!(back == g)) std::abort();
    }
}

// The bytes as the ONU's answers: mode, rule count, then 16-bit words.
void answers(std::string_view bytes) {
    std::array<std::uint16_t, 16> words{};
    for (std::size_t i = 0; i < words.size() && 2 * i + 3 < bytes.size(); ++i)
        words[i] = std::uint16_t(std::uint8_t(bytes[2 + 2 * i]) << 8 | std::uint8_t(bytes[3 + 2 * i]));
    const std::uint8_t mode = bytes.empty() ? 0 : std::uint8_t(bytes[0]);
    const std::uint8_t count = bytes.size() < 2 ? 0 : std::uint8_t(bytes[1]);
    const std::string tag = onu_igmp_tag_bytes(mode, count, words);
    const std::string vlans = onu_igmp_vlan_bytes(words);
    if (tag.size() != ONU_IGMP_TAG_LEN || vlans.size() != ONU_IGMP_VLANS_LEN) std::abort();
    std::string value(ONU_IGMP_GROUP_LEN, '\0');
    value.replace(ONU_IGMP_TAG_AT, ONU_IGMP_TAG_LEN, tag);
    value.replace(ONU_IGMP_VLANS_AT, ONU_IGMP_VLANS_LEN, vlans);
    const OnuIgmpGroup g = onu_igmp_group_decode(value);
    check_group(g);
    if (g.tag_mode != mode || g.rules.size() > count) std::abort();
    const std::size_t nonzero = std::size_t(words.size() - std::count(words.begin(), words.end(), 0));
    if (g.vlans.size() != nonzero) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    para(bytes);
    group(bytes);
    answers(bytes);
    return 0;
}

// igmpSnoopParaData and igmpSnoopGroupData (see onu_igmp_data.h).
#include "snmp/mib/onu_igmp_data.h"

#include <algorithm>

#include "onu/ctc/ctc.h"

namespace {

constexpr std::uint8_t kFastLeaveOff = 1, kFastLeaveOn = 2;
// A rule is two big-endian VLAN ids, so rule i starts at byte 2 + 4i and the fourth ends at byte
// 17; the operation byte 50 comes right after 16 two-byte VLAN ids starting at 18.
constexpr std::size_t kRulesAt = 2, kRuleLen = 4, kOperationAt = 50;

// A byte of a value; positions beyond it read as 0.
std::uint8_t byte_at(std::string_view v, std::size_t at) { return at < v.size() ? std::uint8_t(v[at]) : 0; }

// Big-endian: bytes 0x01 0x2C give 300, and a value cut after the first byte reads its low byte as
// 0.
std::uint16_t be16_at(std::string_view v, std::size_t at) {
    return std::uint16_t(byte_at(v, at) << 8 | byte_at(v, at + 1));
}

// The caller keeps at + 1 inside v; the encoder's 52-byte buffer is never written past byte 49.
void put16(std::string& v, std::size_t at, std::uint16_t x) {
    v[at] = char(x >> 8);
    v[at + 1] = char(x);
}

} // namespace

std::string onu_igmp_value_overlay(std::string_view held, std::string_view set) {
    std::string out(set);
    // With held at 64 bytes and set at 52, the result is set followed by held's bytes 52-63; a set
    // at least as long as held is returned unchanged.
    if (held.size() > set.size()) out.append(held.substr(set.size()));
    return out;
}

OnuIgmpPara onu_igmp_para_decode(std::string_view value) {
    // An empty value decodes to mode 0 with fast leave 2.
    return {byte_at(value, 0), byte_at(value, 1) == kFastLeaveOff ? kFastLeaveOff : kFastLeaveOn};
}

std::uint8_t onu_igmp_mode_shown(std::uint8_t answered) {
    return answered == ONU_IGMP_SNOOPING || answered == ONU_IGMP_CONTROLLABLE ? answered
                                                                               : std::uint8_t(ONU_IGMP_PASS_THROUGH);
}

std::uint8_t onu_igmp_fast_leave_shown(std::uint8_t cached) {
    return cached == kFastLeaveOff ? kFastLeaveOff : kFastLeaveOn;
}

OnuIgmpGroup onu_igmp_group_decode(std::string_view value) {
    OnuIgmpGroup g;
    g.limit = byte_at(value, 0);
    g.tag_mode = byte_at(value, 1);
    // Rules are read only in switch mode; for keep or strip, bytes 2-17 are ignored.
    if (g.tag_mode == ONU_MC_TAG_SWITCH)
        for (std::size_t i = 0; i < ONU_IGMP_RULES_MAX; ++i) {
            const std::size_t at = kRulesAt + kRuleLen * i;
            const OnuIgmpRule r{be16_at(value, at), be16_at(value, at + 2)};
            // A zero VLAN ends the rules, so rules placed after a gap are dropped.
            if (r.vlan == 0) break;
            g.rules.push_back(r);
        }
    for (std::size_t i = 0; i < ONU_IGMP_VLANS_MAX; ++i) {
        const std::uint16_t id = be16_at(value, ONU_IGMP_VLANS_AT + 2 * i);
        if (id == 0) break;
        g.vlans.push_back(id);
    }
    const std::uint8_t op = byte_at(value, kOperationAt);
    // A value too short to reach byte 50 also reads as add.
    g.operation = op == 0 ? std::uint8_t(ONU_MC_VLAN_ADD) : op;
    return g;
}

std::string onu_igmp_group_encode(const OnuIgmpGroup& g) {
    // The zero fill ends each list at its first unused slot and leaves bytes 50 and 51 at 0, as a
    // GET answers.
    std::string v(ONU_IGMP_GROUP_LEN, '\0');
    v[0] = char(g.limit);
    v[1] = char(g.tag_mode);
    if (g.tag_mode == ONU_MC_TAG_SWITCH)
        for (std::size_t i = 0; i < std::min(g.rules.size(), ONU_IGMP_RULES_MAX); ++i) {
            put16(v, kRulesAt + kRuleLen * i, g.rules[i].vlan);
            put16(v, kRulesAt + kRuleLen * i + 2, g.rules[i].to);
        }
    for (std::size_t i = 0; i < std::min(g.vlans.size(), ONU_IGMP_VLANS_MAX); ++i)
        put16(v, ONU_IGMP_VLANS_AT + 2 * i, g.vlans[i]);
    return v;
}

// Only full pairs count, and the loop stops at count, at 4 or at a zero VLAN: count 3 with four
// words gives two rules.
std::string onu_igmp_tag_bytes(std::uint8_t mode, std::uint8_t count, std::span<const std::uint16_t> rules) {
    OnuIgmpGroup g;
    g.tag_mode = mode;
    if (mode == ONU_MC_TAG_SWITCH)
        for (std::size_t i = 0; i < std::min<std::size_t>(count, ONU_IGMP_RULES_MAX) && 2 * i + 1 < rules.size();
             ++i) {
            if (rules[2 * i] == 0) break;
            g.rules.push_back({rules[2 * i], rules[2 * i + 1]});
        }
    return onu_igmp_group_encode(g).substr(ONU_IGMP_TAG_AT, ONU_IGMP_TAG_LEN);
}

// Zero ids are skipped here rather than ending the list, so {5, 0, 7} gives 5 and 7.
std::string onu_igmp_vlan_bytes(std::span<const std::uint16_t> ids) {
    OnuIgmpGroup g;
    for (std::uint16_t id : ids)
        if (id != 0 && g.vlans.size() < ONU_IGMP_VLANS_MAX) g.vlans.push_back(id);
    return onu_igmp_group_encode(g).substr(ONU_IGMP_VLANS_AT, ONU_IGMP_VLANS_LEN);
}

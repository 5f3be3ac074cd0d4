// igmpSnoopParaData and igmpSnoopGroupData, an ONU's and a UNI's multicast
// settings as the manager writes and reads them, converted both ways
// through one decoded form. Every path is bounded: nothing is read past a
// value or an ONU's answer.
//
// The para value: byte 0 the multicast mode (0 IGMP/MLD snooping, 1
// controllable, 127 pass-through), byte 1 fast leave (1 disabled, 2
// enabled); a GET answers 2 bytes, a SET carries up to 4 (bytes 2-3 unused).
//
// The group value (16-bit fields big-endian), 52 bytes read, up to 64 set:
// byte 0 the UNI's group limit; 1 the tag handling (0 keep the tag, 1 strip
// it, 2 switch it by the rules); 2-17 four rules of two VLAN ids (the
// multicast VLAN, the VLAN it becomes), a rule whose first VLAN is 0 ends
// them; 18-49 up to 16 multicast VLAN ids, a 0 ends them; 50 the list
// operation of a SET (0 or 1 add, 2 delete, 3 clear; a GET answers 0); 51 0.
//
// A row holds the whole buffer of its column: a SET writes the manager's
// bytes over its start, and positions beyond a short value keep what the
// row held (the last value read, or zeros after a load).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t ONU_IGMP_PARA_MAX = 4;    // the bytes a SET carries
constexpr std::size_t ONU_IGMP_PARA_LEN = 2;    // the bytes a GET answers
constexpr std::size_t ONU_IGMP_GROUP_MAX = 64;
constexpr std::size_t ONU_IGMP_GROUP_LEN = 52;
constexpr std::size_t ONU_IGMP_RULES_MAX = 4;   // rules a value carries
constexpr std::size_t ONU_IGMP_VLANS_MAX = 16;  // multicast VLANs a value carries

// Bytes of a group value: the tag handling and its rules, the VLAN list.
constexpr std::size_t ONU_IGMP_TAG_AT = 1, ONU_IGMP_TAG_LEN = 17;
constexpr std::size_t ONU_IGMP_VLANS_AT = 18, ONU_IGMP_VLANS_LEN = 32;

struct OnuIgmpPara {
    std::uint8_t mode = 0;
    std::uint8_t fast_leave = 0;  // 1 disabled, 2 enabled (as sent)
    bool operator==(const OnuIgmpPara&) const = default;
};

struct OnuIgmpRule {
    std::uint16_t vlan = 0, to = 0;
    bool operator==(const OnuIgmpRule&) const = default;
};

struct OnuIgmpGroup {
    std::uint8_t limit = 0;
    std::uint8_t tag_mode = 0;
    std::vector<OnuIgmpRule> rules;     // tag mode 2 only, at most 4
    std::vector<std::uint16_t> vlans;   // at most 16, none 0
    std::uint8_t operation = 0;         // 1 add, 2 delete, 3 clear, other: as given
    bool operator==(const OnuIgmpGroup&) const = default;
};

// The row's buffer after a SET: `set` over the start of `held`, the rest of
// `held` kept.
std::string onu_igmp_value_overlay(std::string_view held, std::string_view set);

// What a SET sends: positions beyond the value read as 0. The mode is sent
// as given (the commit refuses what is not 0, 1 or 127); fast leave is 1
// only for 1, else 2.
OnuIgmpPara onu_igmp_para_decode(std::string_view value);
// The mode byte a GET shows for what the ONU answered (0, 1, else 127), and
// the fast-leave byte for the cached state (1, else 2).
std::uint8_t onu_igmp_mode_shown(std::uint8_t answered);
std::uint8_t onu_igmp_fast_leave_shown(std::uint8_t cached);

// What a SET sends: the rules of tag mode 2 (up to the first whose VLAN is
// 0, at most 4), the VLANs up to the first 0 (at most 16), the operation
// (byte 50, 1 when 0).
OnuIgmpGroup onu_igmp_group_decode(std::string_view value);
// The 52 bytes a GET answers (operation 0).
std::string onu_igmp_group_encode(const OnuIgmpGroup& g);

// A GET's bytes 1-17 from the ONU's tag handling answer: the mode, and for
// mode 2 its rules in order, at most 4, stopping at `count` or at a rule
// whose first VLAN is 0. `rules` holds the answer's words in pairs.
std::string onu_igmp_tag_bytes(std::uint8_t mode, std::uint8_t count, std::span<const std::uint16_t> rules);
// A GET's bytes 18-49 from the ONU's VLAN list: every non-zero id in order,
// at most 16.
std::string onu_igmp_vlan_bytes(std::span<const std::uint16_t> ids);

// onuPortVlanData, a UNI's VLAN mode as the manager writes and reads it, and
// the CTC VLAN container the ONU takes (the cache's record: a width byte, then
// that many bytes: mode, default tag, the mode's tags), converted both ways
// through one decoded form. Every path is bounded: nothing is read past the
// value or the record, and no record is wider than ONU_VLAN_RECORD_MAX_WIDTH.
//
// The value (16-bit fields big-endian): byte 0 the length of the rest; 1-2
// the default TPID; 3 the mode; 4-5 the default TCI; 6-7 the count
// (translation pairs, trunk VLANs or aggregation tables); 8-9 reserved. Modes
// 2 and 4: 12-byte entries from byte 10 (bytes 4-7 the tag before
// translation or the trunk tag, 8-11 the tag after translation). Mode 3: four
// 4-byte table descriptors from byte 10 (VLAN count, target TCI), then the
// tables' VLANs, two bytes each, from byte 26.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t ONU_VLAN_DATA_MAX = 512;   // the value's bytes
constexpr std::size_t ONU_VLAN_ENTRIES_MAX = 20;  // pairs or trunk VLANs a value shows (byte 0 = 249)
constexpr std::size_t ONU_VLAN_TABLES_MAX = 4;
constexpr std::size_t ONU_VLAN_AGGREGATED_MAX = 8;  // VLANs of all aggregation tables a SET sends

struct OnuVlanTag {
    std::uint16_t tpid = 0, tci = 0;
    bool operator==(const OnuVlanTag&) const = default;
};

struct OnuVlanTable {
    std::uint16_t count = 0;  // the VLANs the table aggregates
    OnuVlanTag target;
    std::vector<OnuVlanTag> vlans;  // listed ones (fewer than count only on a GET of an odd record)
    bool operator==(const OnuVlanTable&) const = default;
};

struct OnuVlanConfig {
    std::uint8_t mode = 0;
    OnuVlanTag dflt;
    std::vector<OnuVlanTag> before, after;  // mode 2: pairs; mode 4: the trunk tags in `before`
    std::uint16_t table_count = 0;          // mode 3
    std::vector<OnuVlanTable> tables;
    bool operator==(const OnuVlanConfig&) const = default;
};

enum class OnuVlanDecode : std::uint8_t {
    ok,
    bad_mode,  // a mode above 4: passes the check, fails the commit
    refused,   // too short for its counts, or beyond the bounds (wrongValue)
};

// A manager's value as the ONU will get it: the default TCI's CFI cleared,
// the aggregation tags built from the default tag's TPID and priority.
OnuVlanDecode onu_vlan_data_decode(std::string_view value, OnuVlanConfig& out);
// The container record (cleared first); false when it does not fit the
// buffer or ONU_VLAN_RECORD_MAX_WIDTH.
bool onu_vlan_record_build(const OnuVlanConfig& c, std::span<std::uint8_t> record);
// A cached record, read within its width and the buffer; false for a mode
// above 4. Lists beyond what a value shows are cut.
bool onu_vlan_record_parse(std::span<const std::uint8_t> record, OnuVlanConfig& out);
// The value a GET answers; `previous` gives the bytes the layout leaves
// unwritten (reserved bytes, descriptors past the table count).
std::string onu_vlan_data_encode(const OnuVlanConfig& c, std::string_view previous);

// ONU configuration over CTC OAM: every operation takes the ONU's slot (0),
// PON (0-3) and ONU id (0-63), 0-based, then its port where it has one, and
// returns an OnuResultCode. Sets keep what the ONU accepted in its cache;
// getters named ...Get of a setting read that cache, link state and VLAN
// mode are read from the ONU.
#pragma once

#include <cstddef>
#include <cstdint>

#define CTC_ONU std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t port
#define CTC_SET(name, T, ...) std::uint8_t name(CTC_ONU, T value);
#define CTC_ACTION(name, ...) std::uint8_t name(CTC_ONU);
#define CTC_GET(name, T, ...) std::uint8_t name(CTC_ONU, T* out);
#define CTC_CACHE_GET(name, T, ...) std::uint8_t name(CTC_ONU, T* out);
#define CTC_OWN(name, ...)
#include "onu/ctc/ctc_ops.inc"
#undef CTC_SET
#undef CTC_ACTION
#undef CTC_GET
#undef CTC_CACHE_GET
#undef CTC_OWN
#undef CTC_ONU

// The UNI's description (OLT side only): at most 63 printable characters
// without '"'; the buffer of the getter holds 64 bytes.
std::uint8_t qelOnuUniInfoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, const char* text);
std::uint8_t qelOnuUniInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, char* text);

// A UNI's VLAN mode record: byte 0 the width w (1-253), then the w value
// bytes of the VLAN mode variable, the mode first.
enum OnuVlanMode : std::uint8_t {
    ONU_VLAN_TRANSPARENT = 0,
    ONU_VLAN_TAG = 1,
    ONU_VLAN_TRANSLATION = 2,
    ONU_VLAN_AGGREGATION = 3,
    ONU_VLAN_TRUNK = 4,
};
constexpr std::uint8_t ONU_VLAN_RECORD_MAX_WIDTH = 253;
constexpr std::size_t ONU_VLAN_RECORD_BUF = 256;  // the getter's buffer
std::uint8_t qelOnuUniVlanSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, const std::uint8_t* record);
std::uint8_t qelOnuUniVlanGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, std::uint8_t* record);
// The VLAN pool a UNI takes its VLAN from: 0 none, n pool n - 1 of its PON.
std::uint8_t qelOnuUniVlanVlanPoolSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t pool);
std::uint8_t qelOnuUniVlanVlanPoolGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t* pool);

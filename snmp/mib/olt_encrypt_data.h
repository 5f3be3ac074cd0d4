// oltEncryptData, a PON port's downstream encryption as the manager writes
// and reads it: one octet 1 (off), or 2 and the key-update period in
// milliseconds, 32 bits most significant first (on).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t OLT_ENCRYPT_DATA_MAX = 64;
// The period that switching encryption off passes along (and stores).
constexpr std::uint32_t OLT_ENCRYPT_OFF_PERIOD = 9996;

struct OltEncryptSetting {
    std::uint8_t mode = 0;  // 0 off, 1 on
    std::uint32_t period = 0;
    bool operator==(const OltEncryptSetting&) const = default;
};

// The setting a written value asks for. Octets the value does not carry
// (up to the first five) come from `loaded`, the row's value as loaded; none
// when the first octet is neither 1 nor 2 or the period is outside its rule.
std::optional<OltEncryptSetting> olt_encrypt_data_decode(std::string_view written, std::string_view loaded);
// The value of a stored setting.
std::string olt_encrypt_data_encode(const OltEncryptSetting& s);

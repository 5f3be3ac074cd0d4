/*
 * Converts oltEncryptData between its octets and an on/off setting: decoding lays the written
 * octets over the loaded ones in a five-octet buffer, so writing the single octet 2 keeps the
 * loaded period, and encoding gives one octet when off, five when on.
 */
#include "snmp/mib/olt_encrypt_data.h"

#include <algorithm>
#include <array>

#include "olt/olt_rules.h"
#include "platform/host/bytes.h"

namespace {
constexpr std::uint8_t kOff = 1, kOn = 2;
constexpr std::size_t kOnLen = 5;
}  // namespace

std::optional<OltEncryptSetting> olt_encrypt_data_decode(std::string_view written, std::string_view loaded) {
    std::array<std::uint8_t, kOnLen> v{};
    std::copy_n(loaded.begin(), std::min(loaded.size(), v.size()), v.begin());
    std::copy_n(written.begin(), std::min(written.size(), v.size()), v.begin());
    // Off discards any period octets.
    if (v[0] == kOff) return OltEncryptSetting{0, OLT_ENCRYPT_OFF_PERIOD};
    if (v[0] != kOn) return std::nullopt;
    const std::uint32_t period = get_be32(&v[1]);
    if (!kOltEncryptIntervalRule.takes(long(period))) return std::nullopt;
    return OltEncryptSetting{1, period};
}

std::string olt_encrypt_data_encode(const OltEncryptSetting& s) {
    if (s.mode == 0) return std::string(1, char(kOff));
    std::string v(kOnLen, '\0');
    v[0] = char(kOn);
    put_be32(reinterpret_cast<std::uint8_t*>(v.data()) + 1, s.period);
    return v;
}

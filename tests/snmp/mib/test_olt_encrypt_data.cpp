// oltEncryptData both ways: what a written value asks for, its missing
// octets taken from the loaded value, and the value a setting reads as.
#include <gtest/gtest.h>

#include <string>

#include "snmp/mib/olt_encrypt_data.h"

namespace {

std::string hex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

using Setting = std::optional<OltEncryptSetting>;

TEST(OltEncryptData, WrittenOverLoaded) {
    const std::string off = hex("01"), on = hex("0200002710");
    struct Case {
        const char* written;
        std::string loaded;
        Setting want;
    } cases[] = {
        {"01", on, OltEncryptSetting{0, 9996}},
        {"0200002710", off, OltEncryptSetting{1, 10000}},
        {"0200000306", off, OltEncryptSetting{1, 774}},
        {"02000bfffa", off, OltEncryptSetting{1, 786426}},
        {"0200000305", off, std::nullopt},   // one below the range
        {"02000bfffb", on, std::nullopt},    // one above
        {"03", on, std::nullopt},
        {"", off, OltEncryptSetting{0, 9996}},  // nothing written: the loaded value
        {"02", on, OltEncryptSetting{1, 10000}},  // the loaded period kept
        {"02", off, std::nullopt},              // an unencrypted row has none
        {"020000", on, OltEncryptSetting{1, 10000}},
        {"0200002710ffff", off, OltEncryptSetting{1, 10000}},  // octets past the fifth ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(olt_encrypt_data_decode(hex(c.written), c.loaded), c.want);
    }
}

TEST(OltEncryptData, StoredSettingsReadBack) {
    EXPECT_EQ(olt_encrypt_data_encode({0, 9996}), hex("01"));
    EXPECT_EQ(olt_encrypt_data_encode({1, 10000}), hex("0200002710"));
    EXPECT_EQ(olt_encrypt_data_encode({1, 786426}), hex("02000bfffa"));
}

}  // namespace

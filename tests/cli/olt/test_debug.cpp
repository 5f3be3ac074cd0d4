// The raw OAM buffer's edits and its dump on the console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cli/olt/debug.h"

namespace {

std::string dumped(const std::uint8_t* data, std::uint32_t len) {
    testing::internal::CaptureStdout();
    qel_dbg_oam_dump(data, len);
    return testing::internal::GetCapturedStdout();
}

TEST(DebugOam, PairsAreReadAsLeadingHexDigits) {
    std::memset(qel_oam_debug_data, 0xEE, 8);
    qel_dbg_oam_set(nullptr, 2, "0aFFzz7g");
    EXPECT_EQ(qel_oam_debug_data[1], 0xEE);
    EXPECT_EQ(qel_oam_debug_data[2], 0x0A);
    EXPECT_EQ(qel_oam_debug_data[3], 0xFF);
    EXPECT_EQ(qel_oam_debug_data[4], 0x00);
    EXPECT_EQ(qel_oam_debug_data[5], 0x07);
    EXPECT_EQ(qel_oam_debug_data[6], 0xEE);
    // Odd, or past the buffer's 1,378 bytes: nothing changes.
    for (auto [offset, text] : {std::pair{0, "123"}, std::pair{1377, "0102"}}) {
        testing::internal::CaptureStdout();
        qel_dbg_oam_set(nullptr, std::uint16_t(offset), text);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("] return error: wrong data length\r\n"),
                  std::string::npos);
    }
    EXPECT_EQ(qel_oam_debug_data[0], 0xEE);
    EXPECT_EQ(qel_oam_debug_data[1377], 0x00);
    // A length the buffer cannot send is ignored.
    qel_dbg_oam_len_set(nullptr, 20);
    qel_dbg_oam_len_set(nullptr, 1379);
    qel_dbg_oam_len_set(nullptr, 1515);
    EXPECT_EQ(qel_oam_debug_data_len, 20u);
}

TEST(DebugOam, DumpLinesHaveTheGapPaddingAndText) {
    std::uint8_t data[18];
    for (int i = 0; i < 18; ++i) data[i] = std::uint8_t('A' + i);
    data[3] = 0x01;
    const std::string out = dumped(data, 18);
    ASSERT_EQ(out.rfind("\n\n:pkt len = 18\r\n" + std::string(78, '='), 0), 0u) << out;
    // A full line: 8 bytes, the gap, 8 bytes, then the text column.
    EXPECT_NE(out.find("41 42 43 01 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50 ; ABC.EFGHIJKLMNOP"),
              std::string::npos)
        << out;
    // A short last line: its two bytes, the gap, 14 empty places, dots.
    EXPECT_NE(out.find("51 52  " + std::string(3 * 14, ' ') + "; QR" + std::string(14, '.') + "\r\n\n"),
              std::string::npos)
        << out;
    // Nothing: no data line.
    EXPECT_EQ(dumped(data, 0), "\n\n:pkt len = 0\r\n" + std::string(78, '=') + "\r\n\n");
}

}  // namespace

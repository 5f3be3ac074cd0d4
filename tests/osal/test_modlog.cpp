// Module log: message format and levels, level command, hex dumps, records.
// GCC 12 warns of an uninitialised member inside std::regex's compiler when
// it optimises; the warning is the library's own.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Each test resets the core, the pools and the log. Capacity 0 selects the default store size of
// 1024 records.
class ModLog : public ::testing::Test {
protected:
    void SetUp() override {
        cs_osal_core_init();
        ASSERT_EQ(cs_mempool_init(30), 0);
        ASSERT_EQ(cs_log_init(0), 0);
    }
};

// Formats an address as at least eight lowercase hex digits, the form the hex dump puts before
// each row.
std::string addr(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
    return buf;
}

}  // namespace

TEST_F(ModLog, MessageFormatFollowsPrintLevel) {
    EXPECT_EQ(sys_log_ctrl.capacity, 1024u);
    CaptureStdout();
    // A message prints only when its level is at least the module's print level; level 0 is below
    // every default.
    cs_log_msg(6, CS_MOD_ESS, "rekey %d\n", 5);  // below the default print level 7
    cs_log_msg(0, CS_MOD_SC, "quiet");
    EXPECT_EQ(GetCapturedStdout(), "");

    cs_log_print_level_set(CS_MOD_ESS, 6);
    std::uint64_t before = cs_current_time();
    CaptureStdout();
    cs_log_msg(6, CS_MOD_ESS, "rekey %d\n", 5);
    cs_log_msg(7, CS_MOD_L2FTP, "x");
    std::string out = GetCapturedStdout();
    std::smatch m;
    // A printed message reads \r\n[<tick stamp>:<module name>:<level>] followed by the formatted
    // text.
    ASSERT_TRUE(std::regex_match(out, m, std::regex("\r\n\\[(\\d+):ESS:6\\] rekey 5\n"
                                                    "\r\n\\[\\d+:L2FTP:7\\] x")))
        << out;
    std::uint64_t stamp = std::stoull(m[1]);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, cs_current_time());

    // With every print level at 0, only invalid input can stay silent: module 22 lies past the
    // last id 21, and level 8 past the top level 7.
    cs_log_print_level_set_all(0);
    CaptureStdout();
    cs_log_msg(3, 22, "bad module");
    cs_log_msg(8, 0, "bad level");
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(ModLog, LongTextIsCut) {
    cs_log_print_level_set(CS_MOD_APP, 0);
    const std::string big(700, 'z');
    CaptureStdout();
    cs_log_msg(1, CS_MOD_APP, "%s", big.c_str());
    std::string out = GetCapturedStdout();
    // The body after "] " is cut to 511 characters.
    EXPECT_EQ(out.substr(out.find("] ") + 2), std::string(511, 'z'));
}

TEST_F(ModLog, LevelSettersAndGetters) {
    // Print level 8 and module 22 are refused, so HELLO keeps its default print level 7.
    cs_log_print_level_set(CS_MOD_HELLO, 8);   // refused
    cs_log_print_level_set(22, 1);             // refused
    cs_log_record_level_set(CS_MOD_HELLO, 2);
    EXPECT_EQ(cs_log_print_level_get(CS_MOD_HELLO), 7);
    EXPECT_EQ(cs_log_record_level_get(CS_MOD_HELLO), 2);
    EXPECT_EQ(cs_log_print_level_get(22), -1);
    EXPECT_EQ(cs_log_record_level_get(22), -1);
    cs_log_record_level_set_all(9);  // refused
    // The refused set_all(9) leaves the default record level of 4.
    EXPECT_EQ(cs_log_record_level_get(0), 4);
    cs_log_record_level_set_all(1);
    // set_all reaches every module up to id 21.
    EXPECT_EQ(cs_log_record_level_get(21), 1);
}

TEST_F(ModLog, LevelCommand) {
    struct Case { int level, module; const char* out; int mod_checked, expect_level; };
    // Each case gives the command's level, its module (-1 meaning all), the expected message, and
    // the module whose print level is read afterwards. A level outside 0 to 7 or a module past 21
    // prints an error and changes nothing.
    const Case cases[] = {
        {9, -1, "invalid logging print level 9\n", 0, 7},
        {-2, -1, "invalid logging print level -2\n", 0, 7},
        {5, 22, "invalid mod id and level: 22 5\n", 0, 7},
        {8, 3, "invalid mod id and level: 3 8\n", 3, 7},
        {2, 4, "", 4, 2},
        {3, -1, "", 21, 3},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        cs_log_level_cmd(c.level, c.module);
        EXPECT_EQ(GetCapturedStdout(), c.out) << c.level << " " << c.module;
        EXPECT_EQ(cs_log_print_level_get(unsigned(c.mod_checked)), c.expect_level);
    }
    cs_log_print_level_set(CS_MOD_SC, 5);
    CaptureStdout();
    // Level -1 lists every module, one line each for ids 00 to 21. The earlier all-modules case
    // left level 3, and SC (mod 09) shows the 5 set just before.
    cs_log_level_cmd(-1, 0);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 22);
    EXPECT_EQ(out.substr(0, 30), "mod 00: logging print level 3\n");
    EXPECT_NE(out.find("mod 09: logging print level 5\n"), std::string::npos);
}

TEST_F(ModLog, HexDump) {
    // Each dump opens with a rule of 78 '=' characters. A row holds 16 bytes: the address, the hex
    // part padded to 49 characters with an extra space after the eighth byte, then "; " and the
    // text.
    const std::string rule = "\r\n" + std::string(78, '=');
    const char five[] = {'A', 0x01, 0x7f, char(0x80), 'z'};
    CaptureStdout();
    cs_buf_print(five, 5);
    // Five bytes give 15 hex characters plus one short-line space plus 33 spaces for the 11
    // missing bytes, 49 in all. 0x01, 0x7f and 0x80 show as '.', and the text is padded to 16 with
    // '.'.
    EXPECT_EQ(GetCapturedStdout(), rule + "\r\n" + addr(five) + ": 41 01 7f 80 7a  " +
                                       std::string(33, ' ') + "; A...z" + std::string(11, '.') +
                                       "\r\n");

    char twenty[20];
    for (int i = 0; i < 20; ++i) twenty[i] = char('a' + i);
    CaptureStdout();
    cs_buf_print(twenty, 20);
    EXPECT_EQ(GetCapturedStdout(),
              rule + "\r\n" + addr(twenty) +
                  ": 61 62 63 64 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70 ; abcdefghijklmnop" +
                  "\r\n" + addr(twenty + 16) + ": 71 72 73 74  " + std::string(36, ' ') +
                  "; qrst" + std::string(12, '.') + "\r\n");

    // Nine bytes: the gap after the eighth byte replaces the short-line space.
    CaptureStdout();
    cs_buf_print(twenty, 9);
    EXPECT_EQ(GetCapturedStdout(), rule + "\r\n" + addr(twenty) +
                                       ": 61 62 63 64 65 66 67 68  69 " + std::string(21, ' ') +
                                       "; abcdefghi" + std::string(7, '.') + "\r\n");

    CaptureStdout();
    // Length 0 prints only the header with the module name and level between two rules, and no
    // data rows.
    cs_log_buf_dump(3, CS_MOD_OAM, twenty, 0);
    std::string out = GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("\r\n={78}\r\n[0-9a-f]{8}: module=OAM , level=3"
                                                 "\r\n={78}\r\n")))
        << out;
}

TEST_F(ModLog, RecordStoreKeepsTheNewestUpToCapacity) {
    // Capacity 3: the fourth record pushes out the oldest, rec1.
    cs_log_init(3);
    for (int i = 1; i <= 4; ++i) {
        std::string text = "\r\nrec" + std::to_string(i);
        cs_log_process(cs_log_record_new(5, unsigned(i % 2 ? CS_MOD_SC : CS_MOD_OAM), text.c_str()));
    }
    EXPECT_EQ(cs_log_count(), 3u);
    // Records take their memory from system class 1, so a dropped record must not change its use
    // count.
    std::uint32_t held = sys_mem_pool[0].elem_num - sys_mem_pool[0].free_num;
    cs_log_process(cs_log_record_new(3, CS_MOD_SC, "below record level"));  // freed, not filed
    EXPECT_EQ(cs_log_count(), 3u);
    EXPECT_EQ(sys_mem_pool[0].elem_num - sys_mem_pool[0].free_num, held);
    // A null record is accepted without effect.
    cs_log_process(nullptr);

    CaptureStdout();
    cs_log_show_last(2);
    std::string out = GetCapturedStdout();
    // Newest records come first.
    EXPECT_TRUE(std::regex_match(out, std::regex("\r\n\\[[0-9a-f]{8}:OAM:5\\] rec4"
                                                 "\r\n\\[[0-9a-f]{8}:SC:5\\] rec3")))
        << out;
    CaptureStdout();
    cs_log_show_by_modid(CS_MOD_OAM);
    out = GetCapturedStdout();
    EXPECT_NE(out.find("rec2"), std::string::npos);
    EXPECT_NE(out.find("rec4"), std::string::npos);
    EXPECT_EQ(out.find("rec3"), std::string::npos);

    // A record at or above the print level is shown as it is filed.
    cs_log_print_level_set(CS_MOD_SC, 5);
    CaptureStdout();
    cs_log_process(cs_log_record_new(6, CS_MOD_SC, "shown"));
    EXPECT_NE(GetCapturedStdout().find(":SC:6] shown"), std::string::npos);

    // The store now holds rec3, rec4 and "shown", since rec2 was pushed out. Clearing OAM removes
    // rec4, and clearing level 6 removes "shown", leaving only rec3.
    cs_log_clear_by_modid(CS_MOD_OAM);
    EXPECT_EQ(cs_log_count(), 2u);
    cs_log_clear_by_level(6);
    EXPECT_EQ(cs_log_count(), 1u);
    cs_log_clear_all();
    EXPECT_EQ(cs_log_count(), 0u);
    // Record memory is accounted to the OSAL module, so zero bytes means every cleared record was
    // freed.
    EXPECT_EQ(cs_module_get_by_id(CS_MOD_OSAL)->bytes, 0u);

    // A new start returns the records it drops to the pools.
    cs_log_process(cs_log_record_new(5, CS_MOD_SC, "kept"));
    EXPECT_EQ(cs_log_count(), 1u);
    cs_log_init(0);
    EXPECT_EQ(cs_log_count(), 0u);
    EXPECT_EQ(cs_module_get_by_id(CS_MOD_OSAL)->bytes, 0u);
}

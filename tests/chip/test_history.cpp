// The API call history and its dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "chip/api_ids.h"
#include "chip/history.h"
#include "osal/mempool.h"
#include "osal/osal.h"

namespace {

class HistoryTest : public testing::Test {
protected:
    void SetUp() override {
        cs_osal_core_init();
        ASSERT_EQ(cs_mempool_init(30), 0);
        ASSERT_EQ(cs_api_history_init(), 0);
    }
    std::string out(std::function<void()> fn) {
        testing::internal::CaptureStdout();
        fn();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    // Packs the int32 keys in host byte order, then the record bytes, into one buffer, and passes
    // both lengths in bytes so the history can split them again.
    ApiHistoryEntry* add_set(const char* name, std::uint16_t api, std::vector<std::int32_t> key,
                             std::vector<std::uint8_t> rec) {
        std::vector<std::uint8_t> buf(key.size() * 4 + rec.size());
        std::memcpy(buf.data(), key.data(), key.size() * 4);
        std::copy(rec.begin(), rec.end(), buf.begin() + long(key.size() * 4));
        return cs_api_history_add(name, 0, 1, api, std::uint32_t(key.size() * 4),
                                  std::uint32_t(rec.size()), buf.data());
    }
};

}  // namespace

TEST_F(HistoryTest, OverviewAndDetail) {
    std::uint8_t get_buf[8] = {};
    // The call with 0 as third argument returns nullptr and adds nothing: the full dump lists only
    // the two calls made with 1.
    EXPECT_EQ(cs_api_history_add("olt_app_cfg_get", 0, 0, API_olt_app_cfg_get, 0, 4, get_buf),
              nullptr);
    ApiHistoryEntry* e =
        add_set("olt_app_cfg_set", API_olt_app_cfg_set, {-1}, {0xab, 0xcd, 0x01, 0x02});
    ASSERT_NE(e, nullptr);
    e->result = 0;
    add_set("olt_vlan_fib_set", API_olt_vlan_fib_set, {1, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9})->result =
        5;
    // Keys print in decimal after the device 0, the record in hex; a record over 8 bytes shows its
    // first 8 followed by dots, as with the 9 bytes of entry 2.
    EXPECT_EQ(out([] { cs_api_history_dump_all(0, 0); }),
              "No.   Ret  Call-Func\r\n"
              "1     0    olt_app_cfg_set(0 , -1 , 0xabcd0102)\r\n"
              "2     5    olt_vlan_fib_set(0 , 1 , 2 , 0x0102030405060708...)\r\n");
    // The first argument is a count: 0 prints only the heading, while 1 later prints the newest
    // entry.
    EXPECT_EQ(out([] { cs_api_history_dump_latest(0, 0); }), "No.   Ret  Call-Func\r\n");
    // A range starting past the last entry prints nothing, not even the heading.
    EXPECT_EQ(out([] { cs_api_history_dump_range(3, 1); }), "");
    EXPECT_EQ(out([] { cs_api_history_dump_entry(1); }),
              "===============================================================\r\n"
              "call function : olt_app_cfg_set\r\n"
              "key[0]        : -1\r\n"
              "cfg size      : 4\r\n"
              "cfg data      : \r\n                ab cd 01 02 \r\n"
              "return value  : 0\r\n\r\n");
}

TEST_F(HistoryTest, CopiesAreBoundedAndKeysMasked) {
    // 8 key bytes and 600 record bytes: 512 held, 504 of them record.
    std::vector<std::uint8_t> rec(600, 0x5a);
    add_set("big", API_olt_mgmt_mem32_set, {1, 2}, rec);
    std::string d = out([] { cs_api_history_dump_entry(1); });
    // The reported size is the full 600, though only 504 bytes were held.
    EXPECT_NE(d.find("cfg size      : 600\r\n"), std::string::npos);
    std::size_t n = 0;
    for (std::size_t p = d.find("5a "); p != std::string::npos; p = d.find("5a ", p + 1)) ++n;
    EXPECT_EQ(n, 504u);
    // A key of 6 bytes shows one word.
    std::uint8_t six[6] = {7, 0, 0, 0, 9, 9};
    cs_api_history_add("six", 0, 1, API_olt_mpcp_dereg_llid_set, 6, 0, six);
    EXPECT_EQ(out([] { cs_api_history_dump_latest(1, 0); }),
              "No.   Ret  Call-Func\r\n2     0    six(0 , 7)\r\n");
    // Encryption keys stay out of the history.
    ApiHistoryEntry* k = add_set("olt_crypto_llid_key_set", API_olt_crypto_llid_key_set, {0, 1, 2},
                                 std::vector<std::uint8_t>(16, 0xEE));
    ASSERT_NE(k, nullptr);
    // The 3 key words fill bytes 0 to 11; the 16 record bytes after them, 12 to 27, are zeroed,
    // while data_len still reports 16.
    for (int i = 12; i < 28; ++i) EXPECT_EQ(k->copy[i], 0) << i;
    EXPECT_EQ(k->data_len, 16u);
}

TEST_F(HistoryTest, TheOldestEntryIsRecycled) {
    // 1025 adds into 1024 places drop the oldest entry, first; numbering starts at the oldest
    // left, so second becomes No. 1.
    for (int i = 0; i < 1025; ++i)
        add_set(i == 0 ? "first" : i == 1 ? "second" : "n", API_olt_app_cfg_set, {i}, {});
    EXPECT_EQ(cs_lst_count(&api_history_list), 1024u);
    EXPECT_EQ(out([] { cs_api_history_dump_range(1, 1); }),
              "No.   Ret  Call-Func\r\n1     0    second(0 , 1)\r\n");
}

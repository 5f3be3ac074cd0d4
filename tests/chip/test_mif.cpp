/*
 * Checks the CRC-32 helpers, the MIF container header check, appending tagged entries to a
 * container, and the startup-config store, which serialises its records with a CRC and can itself
 * be appended as an entry. container() builds a header (magic at 0, sixteen 0x11 bytes at 4, body
 * length at 20, its complement at 24), a counting body and 0xEE spare room that the append tests
 * write into. printed() captures stdout so the tests can compare the messages the checks print.
 * The Store fixture gives each test a fresh store and frees it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip/mif.h"
#include "platform/host/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint8_t* u8(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

// A container with `body` bytes of body and `room` spare bytes behind it.
Bytes container(std::uint32_t body, std::size_t room = 0) {
    // The 0xEE fill lets tests see that nothing was written past an entry's end.
    Bytes c(MIF_HDR_LEN + body + room, 0xEE);
    put_be32(c.data(), MIF_MAGIC);
    std::memset(c.data() + 4, 0x11, 16);
    put_be32(c.data() + 20, body);
    put_be32(c.data() + 24, ~body);
    // Body bytes count 0, 1, 2, ..., so a test can show the body before an appended entry is
    // unchanged.
    for (std::uint32_t i = 0; i < body; ++i) c[MIF_HDR_LEN + i] = std::uint8_t(i);
    return c;
}

std::string printed(auto&& fn) {
    testing::internal::CaptureStdout();
    fn();
    // Flushing pushes buffered C stdio output into the captured stream before it is read.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The two CRC variants give different values for the same input. Empty input gives 0 in both, and
// accumulating with a null pointer and a nonzero length gives 0.
TEST(Crc32, CheckValues) {
    EXPECT_EQ(cs_crc32(u8("123456789"), 9), 0x2DFD2D88u);
    EXPECT_EQ(cs_ether_crc32(u8("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(cs_crc32(nullptr, 0), 0u);
    EXPECT_EQ(cs_crc32(u8(""), 0), 0u);
    EXPECT_EQ(cs_ether_crc32_accumulate(5, nullptr, 3), 0u);
    // Accumulating in pieces gives the same as in one go.
    EXPECT_EQ(cs_crc32_accumulate(cs_crc32(u8("1234"), 4), u8("56789"), 5), 0x2DFD2D88u);
    // Split at a different point than the line above, so the result does not depend on where the
    // pieces break.
    EXPECT_EQ(cs_ether_crc32_accumulate(cs_ether_crc32(u8("12"), 2), u8("3456789"), 7),
              0xCBF43926u);
}

// Each case builds a 28-byte header. 0 accepts it and -1 refuses it, and only the magic and
// complement failures print. The total must equal 28 + body: 100 gives 128. In "huge body", 28 +
// 0xFFFFFFF0 wraps to 0xC in 32 bits, and that total is still refused. An empty body with check
// word 0 is accepted only when the total is exactly 28.
TEST(MifHeader, Check) {
    struct Case {
        const char* what;
        std::uint32_t magic, body, check, total;
        int result;
        const char* out;
    } cases[] = {
        {"valid", MIF_MAGIC, 100, ~100u, 128, 0, ""},
        {"empty body, size 28", MIF_MAGIC, 0, 0, 28, 0, ""},
        {"empty body, other size", MIF_MAGIC, 0, 0, 29, -1, ""},
        {"bad magic", 0x80FF7594, 100, ~100u, 128, -1, "mif magic error!\n"},
        {"check word overlaps", MIF_MAGIC, 100, 100, 128, -1, "mif length xor error!\n"},
        {"size mismatch", MIF_MAGIC, 100, ~100u, 127, -1, ""},
        {"huge body", MIF_MAGIC, 0xFFFFFFF0, 0xF, 0xC, -1, ""},
    };
    for (const auto& c : cases) {
        std::uint8_t h[28] = {};
        put_be32(h, c.magic);
        put_be32(h + 20, c.body);
        put_be32(h + 24, c.check);
        int r = 99;
        std::string out = printed([&] { r = cs_mif_check_header(h, c.total); });
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
    // A null header gives 1, a result distinct from the -1 of a refused header.
    EXPECT_EQ(cs_mif_check_header(nullptr, 28), 1);
}

TEST(MifTlv, AppendedBytes) {
    // The entry goes at offset 32, the end of the 4-byte body (28 + 4). The body grows by a
    // 24-byte entry header plus 3 value bytes, to 31.
    Bytes c = container(4, 64);
    std::uint32_t body = cs_mif_add_tlv(c.data(), 32, 0x80000, 0x01020304, 3, u8("abc"));
    ASSERT_EQ(body, 4u + 24 + 3);
    // Only the magic is compared here; the length and its complement are checked on the next
    // lines.
    const Bytes head = {
        0x80, 0xFF, 0x75, 0x93,                         // magic kept
    };
    EXPECT_TRUE(std::equal(head.begin(), head.end(), c.begin()));
    EXPECT_EQ(get_be32(&c[20]), 31u);
    EXPECT_EQ(get_be32(&c[24]), ~31u);
    EXPECT_EQ(cs_mif_check_header(c.data(), 28 + 31), 0);
    std::uint32_t crc = cs_crc32(u8("abc"), 3);
    // The entry header is six big-endian words: a leading word that is the same in the
    // startup-config test, the 0x80000 argument, the value's CRC, the 0x01020304 argument, the
    // length and its complement.
    Bytes entry = {3, 0, 0, 0, 0x00, 0x08, 0x00, 0x00};
    for (std::uint32_t w : {crc, 0x01020304u, 3u, ~3u})
        for (int s = 24; s >= 0; s -= 8) entry.push_back(std::uint8_t(w >> s));
    entry.insert(entry.end(), {'a', 'b', 'c'});
    EXPECT_EQ(Bytes(c.begin() + 32, c.begin() + 32 + 27), entry);
    // Offset 59 is 32 + 24 + 3, the first byte behind the entry.
    EXPECT_EQ(c[59], 0xEE);  // nothing written behind the entry
    // The body before the entry is untouched.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[28 + i], i);
}

TEST(MifTlv, EmptyValueAndRefusals) {
    Bytes c = container(10, 32);
    // Offset 38 is the end of the 10-byte body. An empty value still adds a 24-byte header, giving
    // 34, and its CRC word is 0, as for empty input in the CRC test.
    ASSERT_EQ(cs_mif_add_tlv(c.data(), 38, 7, 0, 0, nullptr), 34u);
    EXPECT_EQ(get_be32(&c[38 + 8]), 0u);           // CRC of nothing
    EXPECT_EQ(get_be32(&c[38 + 16]), 0u);          // length
    EXPECT_EQ(get_be32(&c[38 + 20]), 0xFFFFFFFFu);  // its complement

    Bytes d = container(10, 64);
    Bytes before = d;
    // Offset 39 is not the end of the body (28 + 10 = 38), so the append is refused with 0,
    // without writing or printing.
    std::string out = printed([&] { EXPECT_EQ(cs_mif_add_tlv(d.data(), 39, 7, 0, 3, u8("xyz")), 0u); });
    EXPECT_EQ(d, before);
    EXPECT_EQ(out, "");
    // A zeroed magic makes the append refuse with the header check's message and leave the buffer
    // as it was.
    put_be32(d.data(), 0);
    before = d;
    out = printed([&] { EXPECT_EQ(cs_mif_add_tlv(d.data(), 38, 7, 0, 3, u8("xyz")), 0u); });
    EXPECT_EQ(out, "mif magic error!\n");
    EXPECT_EQ(d, before);
}

struct Store : ::testing::Test {
    StartupCfgStore* s = nullptr;
    void SetUp() override { ASSERT_NE(s = cs_startup_cfg_new(), nullptr); }
    void TearDown() override { cs_startup_cfg_free(s); }
    Bytes serialised() {
        // The buffer is sized from cs_startup_cfg_length before the store writes into it.
        Bytes out(cs_startup_cfg_length(s));
        cs_startup_cfg_store(s, out.data());
        return out;
    }
};

// An empty store is 16 bytes: a CRC of bytes 4..15, a fixed word, the records length (0) and the
// version. The store also keeps in s->crc the CRC it wrote.
TEST_F(Store, EmptyStoreSerialises) {
    EXPECT_EQ(cs_startup_cfg_length(s), 16u);
    EXPECT_EQ(cs_startup_cfg_version(s), 0x01000000u);
    Bytes f = serialised();
    ASSERT_EQ(f.size(), 16u);
    EXPECT_EQ(get_be32(&f[4]), 0xFF938022u);
    EXPECT_EQ(get_be32(&f[8]), 0u);
    EXPECT_EQ(get_be32(&f[12]), 0x01000000u);
    EXPECT_EQ(get_be32(&f[0]), cs_crc32(&f[4], 12));
    EXPECT_EQ(s->crc, get_be32(&f[0]));
}

// A record is a 2-byte id, a 2-byte sub-id, a 4-byte length and the value, so a u32 takes 12
// bytes, a u8 9, a u16 10 and three bytes 11. Setting an existing key replaces its record.
TEST_F(Store, SetReplaceRemove) {
    EXPECT_EQ(cs_startup_cfg_set_u32(s, 1, 2, 0xAABBCCDD), 0);
    EXPECT_EQ(cs_startup_cfg_set_u32(s, 1, 2, 0x11223344), 0);
    EXPECT_EQ(cs_lst_count(&s->records), 1u);
    EXPECT_EQ(s->records_length, 12u);
    std::uint32_t v = 0;
    EXPECT_EQ(cs_startup_cfg_get_value(s, 1, 2, &v), 0);
    EXPECT_EQ(v, 0x11223344u);

    EXPECT_EQ(cs_startup_cfg_set_u8(s, 1, 2, 0xF0), 0);
    EXPECT_EQ(s->records_length, 9u);
    EXPECT_EQ(cs_startup_cfg_get_value(s, 1, 2, &v), 0);
    EXPECT_EQ(v, 0xF0u);  // zero-extended

    EXPECT_EQ(cs_startup_cfg_set_u16(s, 1, 3, 0x8001), 0);
    EXPECT_EQ(cs_startup_cfg_get_value(s, 1, 3, &v), 0);
    // The u8 value above reads back zero-extended, while this u16 with its top bit set reads back
    // sign-extended.
    EXPECT_EQ(v, 0xFFFF8001u);  // sign-extended

    EXPECT_EQ(cs_startup_cfg_set_bytes(s, 2, 0, 3, u8("xyz")), 0);
    // get_value on a byte-string record returns 4. A missing key makes get_value, get_bytes and
    // remove each return 3.
    EXPECT_EQ(cs_startup_cfg_get_value(s, 2, 0, &v), 4);
    std::uint32_t len = 0;
    std::uint8_t* p = nullptr;
    EXPECT_EQ(cs_startup_cfg_get_bytes(s, 2, 0, &len, &p), 0);
    ASSERT_EQ(len, 3u);
    EXPECT_EQ(std::memcmp(p, "xyz", 3), 0);

    EXPECT_EQ(cs_startup_cfg_get_value(s, 9, 9, &v), 3);
    EXPECT_EQ(cs_startup_cfg_get_bytes(s, 9, 9, &len, &p), 3);
    EXPECT_EQ(cs_startup_cfg_remove(s, 9, 9), 3);
    EXPECT_EQ(cs_startup_cfg_remove(s, 1, 3), 0);
    EXPECT_EQ(cs_startup_cfg_find(s, 1, 3), nullptr);
    // After removing the 10-byte u16 record, what remains is the 9-byte u8 record and the 11-byte
    // string record.
    EXPECT_EQ(s->records_length, 9u + 11u);
}

// Records serialise in insertion order as big-endian id, sub-id, length and value; replacing a
// value of the same length keeps its place. The word at 8 is the records length (22), and the CRC
// covers everything after the first four bytes.
TEST_F(Store, SerialisesInOrderWithCrc) {
    cs_startup_cfg_set_u32(s, 1, 0, 0x01020304);
    cs_startup_cfg_set_bytes(s, 5, 6, 2, u8("hi"));
    cs_startup_cfg_set_u32(s, 1, 0, 0x0A0B0C0D);  // same length: stays first
    Bytes f = serialised();
    const Bytes records = {0, 1, 0, 0, 0, 0, 0, 4, 0x0A, 0x0B, 0x0C, 0x0D,
                           0, 5, 0, 6, 0, 0, 0, 2, 'h', 'i'};
    ASSERT_EQ(f.size(), 16 + records.size());
    EXPECT_EQ(Bytes(f.begin() + 16, f.end()), records);
    EXPECT_EQ(get_be32(&f[8]), records.size());
    EXPECT_EQ(get_be32(&f[0]), cs_crc32(&f[4], f.size() - 4));
}

TEST_F(Store, AppendedToContainer) {
    cs_startup_cfg_set_u16(s, 3, 0, 4);
    Bytes c = container(8, 64);
    // Appended at 36, the end of the 8-byte body. The store is 16 bytes plus one 10-byte u16
    // record (26), and it follows a 24-byte entry header whose version word is the store's.
    std::uint32_t body = cs_mif_add_startup_cfg(c.data(), 36, 0x80000, s);
    std::uint32_t n = cs_startup_cfg_length(s);
    ASSERT_EQ(n, 26u);
    ASSERT_EQ(body, 8 + 24 + n);
    const std::uint8_t* e = &c[36];
    EXPECT_EQ(get_be32(e), 0x03000000u);
    EXPECT_EQ(get_be32(e + 4), 0x80000u);
    EXPECT_EQ(get_be32(e + 8), cs_crc32(e + 24, n));
    EXPECT_EQ(get_be32(e + 12), 0x01000000u);  // the store's version
    EXPECT_EQ(get_be32(e + 16), n);
    EXPECT_EQ(get_be32(e + 20), ~n);
    EXPECT_EQ(Bytes(e + 24, e + 24 + n), serialised());
    EXPECT_EQ(cs_mif_check_header(c.data(), 28 + body), 0);
    // Offset 37 is not the end of the body, so the append is refused with 0.
    EXPECT_EQ(cs_mif_add_startup_cfg(c.data(), 37, 0x80000, s), 0u);
}

}  // namespace

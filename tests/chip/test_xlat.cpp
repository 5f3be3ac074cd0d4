// Record layouts: every conversion swaps exactly the bytes its layout names.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "chip/xlat.h"
#include "platform/host/bytes.h"

namespace {

// One byte range to reverse in place: the offset from the buffer's start and the width in bytes.
struct Swap { std::size_t off; std::size_t width; };

// A second, plain reading of the layout texts: expands a layout over a buffer
// into the byte ranges to reverse. Tags and counts are read from `buf`
// before any conversion.
class Expander {
public:
    // `buf` is read only for tags and counts. `limit` bounds every recorded swap. `wire_counts`
    // reads the FdbEntry count big-endian when true and low byte first when false.
    Expander(const std::uint8_t* buf, std::size_t limit, bool wire_counts)
        : buf_(buf), limit_(limit), wire_counts_(wire_counts) {}

    // Swaps gathered in the order the items are expanded; callers read it after `expand` returns.
    std::vector<Swap> out;

    // Splits `text` at commas that are not inside braces, trims each item and hands it to `one`,
    // passing the offset along. The extra pass at `i == text.size()` handles the last item. For
    // example, "u16, u8 x10" from 0 records {0,2}, adds nothing for the bytes, and returns 12.
    std::size_t expand(std::string_view text, std::size_t off) {
        std::size_t depth = 0, start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size()) {
                if (text[i] == '{') ++depth;
                if (text[i] == '}') --depth;
                if (text[i] != ',' || depth) continue;
            }
            std::string item(text.substr(start, i - start));
            item.erase(0, item.find_first_not_of(' '));
            item.erase(item.find_last_not_of(' ') + 1);
            // Empty items, such as those from an empty layout or a trailing comma, add nothing and
            // move no offset.
            if (!item.empty()) off = one(item, off);
            start = i + 1;
        }
        return off;
    }

private:
    const std::uint8_t* buf_;
    std::size_t limit_;
    bool wire_counts_;

    // A swap that would end past `limit_` is dropped, so a layout longer than the buffer converts
    // only what fits.
    void add(std::size_t off, std::size_t w) {
        if (off + w <= limit_) out.push_back({off, w});
    }

    // Picks the item's form in this order: "as NAME" reuses another row's record layout, the
    // counted FdbEntry array, a repeat "N x ITEM" or "N x {...}", a scalar uN/fN with an optional
    // count, and otherwise a named sub-record.
    std::size_t one(const std::string& item, std::size_t off) {
        if (item.rfind("as ", 0) == 0) {
            std::int32_t id = chip_api_by_name(item.substr(3));
            if (id < 0) ADD_FAILURE() << "unknown row in " << item;
            // An unknown row name is reported and leaves the offset where it was.
            return id < 0 ? off : expand(g_sdk_xlat_table[std::size_t(id)].record, off);
        }
        // The count is the u16 in the two bytes just before the entries, read from the unconverted
        // buffer. Expansion stops once another 24-byte entry would pass `limit_`, so a count
        // larger than the buffer is bounded.
        if (item == "m x FdbEntry") {
            std::uint16_t m = wire_counts_ ? get_be16(buf_ + off - 2)
                                           : std::uint16_t(buf_[off - 2] | buf_[off - 1] << 8);
            for (std::size_t i = 0; i < m && off + 24 <= limit_; ++i) off = expand("FdbEntry", off);
            return off;
        }
        // `stoi` reads the leading digits. For example, "2 x {u16, u8}" strips the braces and
        // expands "u16, u8" twice, moving the offset by 6.
        if (std::isdigit(static_cast<unsigned char>(item[0]))) {
            auto x = item.find(" x ");
            int n = std::stoi(item.substr(0, x));
            std::string rest = item.substr(x + 3);
            if (rest.front() == '{') rest = rest.substr(1, rest.size() - 2);
            for (int i = 0; i < n; ++i) off = expand(rest, off);
            return off;
        }
        // The width is the bit count divided by 8, so u8 gives width 1 and is never swapped.
        if (item[0] == 'u' || item[0] == 'f') {
            auto sp = item.find(" x");
            std::string type = item.substr(0, sp);
            std::size_t w = std::stoul(type.substr(1)) / 8;
            std::string cnt = sp == std::string::npos ? "1" : item.substr(sp + 2);
            // With a count containing 'n', each remaining 2-byte slot up to `limit_` is swapped,
            // but only for 16-bit elements. The offset is returned unchanged.
            if (cnt.find('n') != std::string::npos) {
                if (w == 2) for (std::size_t p = off; p + 2 <= limit_; p += 2) add(p, 2);
                return off;
            }
            // For example, "u32 x3" at offset 4 records {4,4}, {8,4} and {12,4} and returns 16.
            for (int i = 0; i < std::stoi(cnt); ++i, off += w) if (w > 1) add(off, w);
            return off;
        }
        for (const auto& s : sdk_xlat_sub_records()) {
            if (item != s.name) continue;
            // A sub-record without a tag uses its first form.
            if (s.tag_offset < 0) return expand(s.forms[0].layout, off);
            // A tagged sub-record that does not fit is skipped whole, with no swaps.
            if (off + s.size > limit_) return off + s.size;
            int tag = buf_[off + std::size_t(s.tag_offset)];
            const char* form = nullptr;
            // The form list ends at a negative tag. A form tagged 256 is taken only while nothing
            // has matched, and an exact tag match replaces it, so an exact match wins whichever
            // comes first.
            for (const auto& f : s.forms) {
                if (f.tag < 0) break;
                if (f.tag == tag || (f.tag == 256 && !form)) form = f.layout;
            }
            // The offset moves by the sub-record's declared size, whatever the chosen form's own
            // length.
            expand(form, off);
            return off + s.size;
        }
        ADD_FAILURE() << "unknown layout item " << item;
        return off;
    }
};

// Fills each byte with i*37+11 mod 256. Since 37 is odd, any 256 consecutive bytes are distinct,
// so reversing any range of two or more bytes changes the buffer.
void pattern(std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 37 + 11);
}

// Applies each reversal in map order to a copy and leaves the caller's buffer as it was.
std::vector<std::uint8_t> swapped(std::vector<std::uint8_t> b, const std::vector<Swap>& map) {
    for (auto s : map) std::reverse(b.begin() + long(s.off), b.begin() + long(s.off + s.width));
    return b;
}

// Key and data lengths that exercise the whole layout of an id.
void lengths(ChipApiId id, std::uint32_t& k, std::uint32_t& d, std::vector<std::uint32_t>& words) {
    const auto& e = g_sdk_xlat_table[id];
    // A key length below zero is taken as 8 bytes. The key words, all 3, are handed to
    // `chip_api_data_len`.
    k = e.key_len < 0 ? 8 : std::uint32_t(e.key_len);
    words.assign(k / 4, 3);
    auto n = chip_api_data_len(id, words);
    // When `chip_api_data_len` gives a negative result, the layout's own size is used instead,
    // floored at zero.
    d = n >= 0 ? std::uint32_t(n) : std::uint32_t(std::max(0, sdk_xlat_layout_size(e.record)));
}

std::vector<Swap> request_map(ChipApiId id, const std::vector<std::uint8_t>& b, std::uint32_t k,
                              std::uint32_t d) {
    const auto& e = g_sdk_xlat_table[id];
    std::vector<Swap> map;
    if (k) {
        // Without a key layout, each whole 32-bit key word is swapped. For example, k=10 swaps
        // bytes 0-3 and 4-7 and leaves 8-9.
        if (!e.key) for (std::size_t i = 0; i + 4 <= k; i += 4) map.push_back({i, 4});
        else { Expander x(b.data(), k, true); x.expand(e.key, 0); map = x.out; }
    }
    // Rows flagged `kXlatRecordOnAnswerOnly` convert no record in the request. Otherwise the
    // record's counts are read low byte first, and its swaps are moved past the key by adding `k`.
    if (d && !(e.flags & kXlatRecordOnAnswerOnly)) {
        Expander x(b.data() + k, d, false);
        x.expand(e.record, 0);
        for (auto s : x.out) map.push_back({s.off + k, s.width});
    }
    return map;
}

// The answer buffer starts at the record, and its counts are read big-endian.
std::vector<Swap> response_map(ChipApiId id, const std::vector<std::uint8_t>& b, std::uint32_t d) {
    Expander x(b.data(), d, true);
    x.expand(g_sdk_xlat_table[id].record, 0);
    return x.out;
}

// Both expected maps come from the unconverted bytes. The answer check takes only the record bytes
// and runs `ntoh` with a key length of 0.
void check_both(ChipApiId id, std::vector<std::uint8_t> buf, std::uint32_t k, std::uint32_t d) {
    auto req = buf;
    g_sdk_xlat_table[id].hton(req.data(), k, d);
    EXPECT_EQ(req, swapped(buf, request_map(id, buf, k, d))) << "request conversion of id " << id;
    std::vector<std::uint8_t> rec(buf.begin() + k, buf.end());
    auto rsp = rec;
    g_sdk_xlat_table[id].ntoh(rsp.data(), 0, d);
    EXPECT_EQ(rsp, swapped(rec, response_map(id, rec, d))) << "response conversion of id " << id;
}

}  // namespace

TEST(Xlat, TableMatchesCatalogueAndLayoutsAddUp) {
    // 306 ids plus one closing row, which has no routines; 253 of the ids come from the catalogue.
    ASSERT_EQ(CHIP_API_ID_COUNT, 306u);
    ASSERT_EQ(g_sdk_xlat_table.size(), CHIP_API_ID_COUNT + 1);
    EXPECT_EQ(g_sdk_xlat_table[CHIP_API_ID_COUNT].hton, nullptr);
    EXPECT_EQ(g_sdk_xlat_table[CHIP_API_ID_COUNT].ntoh, nullptr);
    auto cat = catalogue_rows();
    ASSERT_EQ(cat.size(), 253u);
    std::vector<bool> has_op(CHIP_API_ID_COUNT);
    for (const auto& c : cat) {
        const auto& e = g_sdk_xlat_table[std::size_t(c.id)];
        has_op[std::size_t(c.id)] = true;
        EXPECT_STREQ(e.op, c.name.c_str()) << c.id;
        EXPECT_EQ(e.kind, c.set ? ChipApiKind::Set : ChipApiKind::Get) << c.id;
        EXPECT_EQ(e.key_len, c.key_len) << c.id;
        EXPECT_EQ(e.data_len, c.data_fixed) << c.id;
        // `count_unit` is checked only where the catalogue row has a per-n data part; otherwise 0
        // is compared with 0.
        EXPECT_EQ(c.data_per_n ? e.count_unit : 0, c.data_per_n) << c.id;
    }
    for (ChipApiId id = 0; id < CHIP_API_ID_COUNT; ++id) {
        const auto& e = g_sdk_xlat_table[id];
        ASSERT_NE(e.hton, nullptr);
        ASSERT_NE(e.ntoh, nullptr);
        // Each real id has two distinct routines, and an id missing from the catalogue has no
        // `op`.
        EXPECT_NE(e.hton, e.ntoh);
        if (!has_op[id]) {
            EXPECT_EQ(e.op, nullptr) << id;
        }
        auto size = sdk_xlat_layout_size(e.record);
        ASSERT_GE(size, 0) << "layout of id " << id << " does not parse: " << e.record;
        // Only fixed-length rows must have a layout that adds up to `data_len`.
        if (e.data_len >= 0) {
            EXPECT_EQ(size, e.data_len) << "layout of id " << id << " does not add up";
        }
        if (e.key) {
            auto ks = sdk_xlat_layout_size(e.key);
            ASSERT_GE(ks, 0) << id;
            // An empty key layout, or a negative `key_len`, is exempt from the length check.
            if (e.key_len >= 0 && *e.key) {
                EXPECT_EQ(ks, e.key_len) << id;
            }
        }
    }
    for (const auto& s : sdk_xlat_sub_records())
        for (const auto& f : s.forms) {
            if (f.tag < 0) break;
            // Every form of a tagged sub-record must span exactly the sub-record's size.
            EXPECT_EQ(sdk_xlat_layout_size(f.layout), s.size) << s.name << " form " << f.tag;
        }
}

TEST(Xlat, EveryIdSwapsExactlyItsLayout) {
    for (ChipApiId id = 0; id < CHIP_API_ID_COUNT; ++id) {
        std::uint32_t k, d;
        std::vector<std::uint32_t> words;
        lengths(id, k, d, words);
        std::vector<std::uint8_t> buf(k + d);
        pattern(buf);
        // Sets the search's count to 1 in big-endian, so the answer map expands one FdbEntry.
        if (id == API_olt_l2_fdb_srch_entry_get && d >= 4) put_be16(buf.data() + k + 2, 1);
        check_both(id, buf, k, d);
        // A get's request carries the key alone.
        auto req = buf;
        // With a data length of 0, the bytes past the key must come back unchanged.
        g_sdk_xlat_table[id].hton(req.data(), k, 0);
        EXPECT_TRUE(std::equal(req.begin() + k, req.end(), buf.begin() + k)) << id;
    }
}

TEST(Xlat, TaggedRecordsConvertByTheirType) {
    struct Case { ChipApi id; std::size_t tag_off; std::vector<int> tags; };
    // Each list ends with a tag that has no form of its own, which reaches the default form.
    const Case cases[] = {
        {API_olt_cls_s_rule_get, 1, {0, 1, 2, 3, 4, 200}},   // ClsRule by rule type
        {API_olt_sub_up_rule_get, 12, {0, 1, 2, 3, 4, 255}},  // SubUpRule
        {API_olt_sub_dn_rule_add, 17, {0, 1, 2, 3, 4, 9}},    // SubDnRule
    };
    for (const auto& c : cases)
        for (int tag : c.tags)
            for (int key0 : {0, 1, 2}) {
                std::uint32_t k = std::uint32_t(g_sdk_xlat_table[c.id].key_len);
                std::uint32_t d = std::uint32_t(g_sdk_xlat_table[c.id].data_len);
                std::vector<std::uint8_t> buf(k + d);
                pattern(buf);
                // The tag byte sits inside the record, past the key.
                buf[k + c.tag_off] = std::uint8_t(tag);
                if (c.id == API_olt_cls_s_rule_get) {
                    // Record bytes 4 and 104 are varied too, and each key0 is checked with every
                    // tag.
                    buf[k + 4] = std::uint8_t(key0);
                    buf[k + 104] = std::uint8_t(1 - key0 % 2);
                }
                SCOPED_TRACE(testing::Message()
                             << chip_api_name(c.id) << " tag " << tag << " key0 " << key0);
                check_both(c.id, buf, k, d);
            }
    // Special key forms carry tagged rules too.
    for (ChipApi id : {API_olt_sub_dn_rule_get, API_olt_sub_dn_rule_get_next}) {
        std::uint32_t k = std::uint32_t(g_sdk_xlat_table[id].key_len);
        std::vector<std::uint8_t> buf(k + 28);
        pattern(buf);
        buf[21] = 1;
        check_both(id, buf, k, 28);
    }
}

TEST(Xlat, NamedEdgeCases) {
    auto conv = [](ChipApiId id, std::vector<std::uint8_t> b, std::uint32_t k, std::uint32_t d) {
        g_sdk_xlat_table[id].hton(b.data(), k, d);
        return b;
    };
    std::vector<std::uint8_t> b(34);
    pattern(b);
    // olt_l2_fdb_adv_get: key word converted, MAC untouched, record from byte 10.
    auto r = conv(API_olt_l2_fdb_adv_get, b, 10, 24);
    EXPECT_EQ(r[0], b[3]);
    EXPECT_EQ(r[3], b[0]);
    EXPECT_TRUE(std::equal(b.begin() + 4, b.begin() + 18, r.begin() + 4));
    EXPECT_EQ(r[18], b[19]);  // FdbEntry u16 at 8, i.e. buffer 18
    // reserved_236: nothing at all.
    EXPECT_EQ(conv(API_reserved_236, b, 8, 26), b);
    // olt_mpcp_cfg_get get: only its key word in the request.
    std::vector<std::uint8_t> g(36);
    pattern(g);
    // Only the key word 0-3 swaps; bytes 4-35 stay.
    auto rg = conv(API_olt_mpcp_cfg_get, g, 4, 0);
    EXPECT_EQ(rg[0], g[3]);
    EXPECT_TRUE(std::equal(g.begin() + 4, g.end(), rg.begin() + 4));
    // olt_sys_ptp_latch_get: request never converts the record, the answer does.
    std::vector<std::uint8_t> w(8);
    pattern(w);
    // The request leaves all 8 record bytes as they were.
    EXPECT_EQ(conv(API_olt_sys_ptp_latch_get, w, 0, 8), w);
    auto wr = w;
    g_sdk_xlat_table[API_olt_sys_ptp_latch_get].ntoh(wr.data(), 0, 8);
    EXPECT_EQ(wr[0], w[3]);
    // olt_sys_clock_get and olt_mgmt_cfg_raw_get: the values the operations
    // read come out in host order.
    std::vector<std::uint8_t> c{0x12, 0x34, 0x56, 0x78};
    // After `ntoh`, the bytes 12 34 56 78 read natively as 0x12345678.
    g_sdk_xlat_table[API_olt_sys_clock_get].ntoh(c.data(), 0, 4);
    std::uint32_t v;
    std::memcpy(&v, c.data(), 4);
    EXPECT_EQ(v, 0x12345678u);
    std::vector<std::uint8_t> raw{0, 0, 1, 2, 0x03, 0x04, 9, 9};
    // This yields the u32 0x00000102 at 0 and the u16 0x0304 at 4, and byte 6 stays.
    g_sdk_xlat_table[API_olt_mgmt_cfg_raw_get].ntoh(raw.data(), 0, 8);
    std::uint16_t h;
    std::memcpy(&v, raw.data(), 4);
    std::memcpy(&h, raw.data() + 4, 2);
    EXPECT_EQ(v, 0x102u);
    EXPECT_EQ(h, 0x304u);
    EXPECT_EQ(raw[6], 9);
    // olt_te_wred_stats_get with an odd data length leaves the last byte.
    std::vector<std::uint8_t> s(8 + 5);
    pattern(s);
    // With a data length of 5, the u16s at record bytes 0 and 2 swap and the fifth byte stays.
    auto rs = conv(API_olt_te_wred_stats_get, s, 8, 5);
    EXPECT_EQ(rs[12], s[12]);
    EXPECT_EQ(rs[8], s[9]);
    EXPECT_EQ(rs[10], s[11]);
    // SubUpRule type 1: bytes 5 and 6 exchanged, 4 and 7 stay.
    std::vector<std::uint8_t> up(4 + 24);
    pattern(up);
    // Record byte 12 holds the SubUpRule tag; 1 selects type 1.
    up[4 + 12] = 1;
    auto ru = conv(API_olt_sub_up_rule_set, up, 4, 24);
    EXPECT_EQ(ru[4 + 5], up[4 + 6]);
    EXPECT_EQ(ru[4 + 6], up[4 + 5]);
    EXPECT_EQ(ru[4 + 4], up[4 + 4]);
    EXPECT_EQ(ru[4 + 7], up[4 + 7]);
}

TEST(Xlat, CountedFdbSearchIsBoundedByTheRecord) {
    for (std::uint16_t m : {0, 2, 3, 60}) {
        // A 4-byte header holding the big-endian count at byte 2, followed by two 24-byte entries.
        const std::uint32_t n = 2, d = 4 + 24 * n;
        std::vector<std::uint8_t> rec(d);
        pattern(rec);
        put_be16(rec.data() + 2, m);
        auto out = rec;
        g_sdk_xlat_table[API_olt_l2_fdb_srch_entry_get].ntoh(out.data(), 0, d);
        std::uint16_t count;
        std::memcpy(&count, out.data() + 2, 2);
        EXPECT_EQ(count, m);
        // Counts 0, 2, 3 and 60 convert 0, 2, 2 and 2 entries: never more than the record holds.
        std::size_t entries = std::min<std::size_t>(m, n);
        // Each entry converts its u16 at 8; entries past the count stay.
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t at = 4 + 24 * i + 8;
            EXPECT_EQ(out[at], rec[i < entries ? at + 1 : at]) << m << " " << i;
        }
    }
}

TEST(Xlat, DoubleAndU64OfPtpRecord) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(1.982031), 0x3FFFB666234A87E4ull);
    std::vector<std::uint8_t> rec(48, 0);
    // Big-endian double at 32 and u64 at 40; after `ntoh` both read back natively.
    put_be64(rec.data() + 32, std::bit_cast<std::uint64_t>(1.5));
    put_be64(rec.data() + 40, 1500000);
    g_sdk_xlat_table[API_olt_app_ptp_pon_cfg_get].ntoh(rec.data(), 0, 48);
    double dv;
    std::uint64_t u;
    std::memcpy(&dv, rec.data() + 32, 8);
    std::memcpy(&u, rec.data() + 40, 8);
    EXPECT_EQ(dv, 1.5);
    EXPECT_EQ(u, 1500000u);
    // The sub-record routines return their address and convert in place.
    std::uint8_t ps[16] = {0, 0, 0, 0, 0, 0, 0, 7};
    // The routine converts the first 8 bytes in place, and `hton` restores the big-endian byte 7.
    EXPECT_EQ(olt_cs_police_stats_ntoh(ps), ps);
    std::memcpy(&u, ps, 8);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(olt_cs_police_stats_hton(ps), ps);
    EXPECT_EQ(ps[7], 7);
    EXPECT_EQ(olt_cs_cls_key_hton(nullptr), nullptr);
}

// The check the table's static_assert runs (chip/xlat.cpp): a row whose
// layout disagrees with its lengths is found, at compile time, by its place.
TEST(Xlat, AWrongRowIsCaught) {
    constexpr LayoutScope scope{};
    // A good row: key 4 and data 12, and "u16, u8 x10" spans 2+10 = 12 bytes.
    constexpr ChipApiRow good{"good", "good", ChipApiKind::Get, 4, 12, -1, 0, "u16, u8 x10",
                              nullptr, 0};
    // Same layout but data 13, so the lengths disagree.
    constexpr ChipApiRow long_data{"bad", "bad", ChipApiKind::Get, 4, 13, -1, 0, "u16, u8 x10",
                                   nullptr, 0};
    // `key_len` is 8 but the key layout "u32" spans 4.
    constexpr ChipApiRow short_key{"bad", "bad", ChipApiKind::Set, 8, 0, -1, 0, "", "u32", 0};
    // "v8" is not a type the layout reader knows, so the row does not parse.
    constexpr ChipApiRow no_parse{"bad", "bad", ChipApiKind::Get, 0, -1, -1, 0, "u16, v8",
                                  nullptr, 0};
    constexpr ChipApiRow rows1[] = {good, long_data, good};
    constexpr ChipApiRow rows2[] = {good, good, short_key};
    constexpr ChipApiRow rows3[] = {no_parse, good};
    constexpr ChipApiRow rows4[] = {good, good};
    static_assert(chip_api_first_bad_row(rows1, scope) == 1);
    static_assert(chip_api_first_bad_row(rows2, scope) == 2);
    static_assert(chip_api_first_bad_row(rows3, scope) == 0);
    // With no bad row, the result equals the row count, 2.
    static_assert(chip_api_first_bad_row(rows4, scope) == 2);  // none: the row count
    EXPECT_EQ(chip_api_first_bad_row(rows1, scope), 1u);
    // Every row of the chip's table has its name, and names are unique.
    for (ChipApiId id = 0; id < CHIP_API_ID_COUNT; ++id) {
        ASSERT_NE(chip_api_name(id), nullptr);
        // Each name must map back to its own id.
        EXPECT_EQ(chip_api_by_name(chip_api_name(id)), std::int32_t(id));
        if (g_sdk_xlat_table[id].op) {
            EXPECT_STREQ(g_sdk_xlat_table[id].op, chip_api_name(id));
        }
    }
    EXPECT_EQ(chip_api_name(CHIP_API_ID_COUNT), nullptr);
    // Names past the table give null, and an unknown name gives -1.
    EXPECT_EQ(chip_api_by_name("olt_nothing"), -1);
}

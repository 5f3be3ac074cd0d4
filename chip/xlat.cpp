// Record layouts of the chip API ids and the conversions they drive.
#include "chip/xlat.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <utility>

namespace {

// Each row gives a sub-record's name, its size in bytes, the byte whose value selects a form (-1
// when there is a single form) and its forms keyed by that value. A row with no selector keys its
// single form 256, a value no byte can hold.
constexpr LayoutSubRecord kSubRecords[] = {
    {"RateRecord", 8, -1, {{{256, "u16, u16, u32"}, {-1, nullptr}}}},
    {"SchedSubCfg", 12, -1, {{{256, "u16, u8 x2, RateRecord"}, {-1, nullptr}}}},
    {"FdbEntry", 24, -1, {{{256, "u8 x8, u16, u8 x2, u16, u8 x8, u16"}, {-1, nullptr}}}},
    {"PoliceStats", 16, -1, {{{256, "u64, u64"}, {-1, nullptr}}}},
    {"ClsVlan", 12, -1, {{{256, "u8 x4, u32, u8 x2, u16"}, {-1, nullptr}}}},
    {"ClsFib", 28, -1, {{{256, "u8 x2, u16, u8 x12, u16, u8 x2, u16, u8 x6"}, {-1, nullptr}}}},
    {"SubVlanRule", 12, -1, {{{256, "u8 x2, u16, u16, u8 x2, u16, u16"}, {-1, nullptr}}}},
    // Byte 0 selects the form of the two address fields at 40 and 60.
    {"ClsKey", 100, 0,
     {{{1, "u8 x4, u32, u8 x20, u16, u16, u8 x8, 2 x {u16 x8, u8 x4}, u16 x4, u8 x4, u32, u32"},
       {256, "u8 x4, u32, u8 x20, u16, u16, u8 x8, 2 x {u32, u8 x16}, u16 x4, u8 x4, u32, u32"},
       {-1, nullptr}}}},
    // Byte 1 is the rule type.
    {"ClsRule", 260, 1,
     {{{0, "u8 x4, ClsKey, u8 x100, ClsFib, ClsFib"},
       {3, "u8 x4, ClsKey, u8 x100, ClsFib, ClsFib"},
       {1, "u8 x4, ClsKey, ClsKey, ClsFib, ClsFib"},
       {2, "u8 x4, 16 x ClsVlan, u8 x8, ClsFib, ClsFib"},
       {256, "u8 x204, ClsFib, ClsFib"}}}},
    // Byte 12 is the rule type; packed (u16 at 5 for type 1).
    {"SubUpRule", 24, 12,
     {{{0, "u16, u8 x10, u8 x8, u16, u16"},
       {1, "u8 x2, u16, u8, u16, u8, u32, u8 x8, u16, u16"},
       {2, "u8 x2, u16, u8 x2, u16, u8 x2, u16, u8 x8, u16, u16"},
       {3, "u16 x4, u8 x4, u8 x8, u16, u16"},
       {256, "u8 x12, u8 x8, u16, u16"}}}},
    // Byte 17 is the rule type.
    {"SubDnRule", 28, 17,
     {{{0, "u16 x3, u8 x6, u32, u8 x10, u16"},
       {1, "u16 x2, u8 x2, u16 x2, u8 x2, u32, u8 x10, u16"},
       {2, "u16 x2, u8 x4, u16 x2, u8 x2, u16, u8 x10, u16"},
       {3, "u16 x6, u8 x4, u8 x10, u16"},
       {256, "u8 x16, u8 x10, u16"}}}},
};

// "as NAME": the record layout of the row NAME.
constexpr const char* as_ref(std::string_view ref) {
    // An unknown name gives a null layout instead of indexing kChipApiRows with a negative id.
    std::int32_t id = chip_api_by_name(ref);
    return id < 0 ? nullptr : kChipApiRows[id].record;
}

// The same scope serves the compile-time checks below and the layouts compiled at run time, so a
// layout that passes the build is the one later converted.
constexpr LayoutScope kScope{kSubRecords, &as_ref};

// The build fails if any sub-record's forms add up to a size other than the one its row declares.
static_assert(kScope.first_bad_sub_record() < 0,
              "a chip sub-record's form disagrees with its size");

// Names the first wrong row in the error: "rows_agree<API_...>".
template <ChipApi Bad>
constexpr bool rows_agree() {
    // Bad is a template argument, so a failing assertion names the enumerator of the offending
    // row. When every row agrees, chip_api_first_bad_row returns the row count, which must convert
    // to API_END.
    static_assert(Bad == API_END,
                  "this chip API row's layout disagrees with its key or data length");
    return true;
}
static_assert(rows_agree<ChipApi(chip_api_first_bad_row(kChipApiRows, kScope))>());

constexpr const ChipApiRow (&kRows)[CHIP_API_ID_COUNT] = kChipApiRows;

// Holds the compiled record layout of every id, and its key layout only where the row has one. Key
// slots of standard-form rows stay default-constructed, and xlat_request never uses them.
struct Compiled {
    LayoutSet set{kScope};
    std::array<RecordLayout, CHIP_API_ID_COUNT> record;
    std::array<RecordLayout, CHIP_API_ID_COUNT> key;
    Compiled() {
        for (std::size_t id = 0; id < CHIP_API_ID_COUNT; ++id) {
            record[id] = set.compile(kRows[id].record);
            if (kRows[id].key) key[id] = set.compile(kRows[id].key);
        }
    }
};

// Built once, on the first conversion; C++ makes this local static's initialisation safe against
// concurrent first calls.
const Compiled& compiled() {
    static const Compiled c;
    return c;
}

// Reverses the four bytes of a word on a little-endian host, so 01 02 03 04 becomes 04 03 02 01.
// On a big-endian host it does nothing.
inline void swap_word(std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) std::reverse(p, p + 4);
}

// Converts the key in place first, then the record that follows it at byte key_len.
void xlat_request(ChipApiId id, void* buf, std::uint32_t key_len, std::uint32_t data_len) {
    if (!buf) return;
    auto* b = static_cast<std::uint8_t*>(buf);
    const auto& c = compiled();
    // A standard-form key is swapped as whole words only: with key_len 10, the words at 0 and 4
    // are swapped and bytes 8-9 are left as they are.
    if (key_len) {
        if (!kRows[id].key)
            for (std::uint32_t i = 0; i + 4 <= key_len; i += 4) swap_word(b + i);
        else
            c.key[id].to_wire(b, key_len);
    }
    // Rows flagged kXlatRecordOnAnswerOnly convert only the key of a request, whatever data it
    // carries.
    if (data_len == 0 || (kRows[id].flags & kXlatRecordOnAnswerOnly)) return;
    c.record[id].to_wire(b + key_len, data_len);
}

// The response buffer starts with the record, so the key length is ignored and conversion begins
// at byte 0.
void xlat_response(ChipApiId id, void* rec, std::uint32_t, std::uint32_t data_len) {
    if (!rec || data_len == 0) return;
    compiled().record[id].to_host(static_cast<std::uint8_t*>(rec), data_len);
}

// One thunk per id binds the id at compile time, so each table entry is a plain SdkXlatFn pointer.
template <std::size_t I>
void hton_fn(void* b, std::uint32_t k, std::uint32_t d) { xlat_request(I, b, k, d); }
template <std::size_t I>
void ntoh_fn(void* b, std::uint32_t k, std::uint32_t d) { xlat_response(I, b, k, d); }

template <std::size_t I>
constexpr SdkXlatEntry make_entry() {
    const ChipApiRow& r = kRows[I];
    return {&hton_fn<I>, &ntoh_fn<I>, r.op, r.kind, r.key_len, r.data_len,
            r.count_word, r.count_unit, r.record, r.key, r.flags};
}

// Expands one entry per id, in id order, and appends a terminator with null routines and -1
// lengths.
template <std::size_t... I>
constexpr std::array<SdkXlatEntry, CHIP_API_ID_COUNT + 1> make_table(std::index_sequence<I...>) {
    return {make_entry<I>()..., SdkXlatEntry{nullptr, nullptr, nullptr, ChipApiKind::Open,
                                             -1, -1, -1, 0, "", nullptr, 0}};
}

// An unknown sub-record name leaves the buffer untouched. Otherwise exactly the sub-record's fixed
// size is converted, and the same address is returned for chaining.
void* sub_conv(std::string_view name, void* p, bool to_wire) {
    if (!p) return p;
    if (const RecordLayout* l = compiled().set.sub_record(name)) {
        auto* b = static_cast<std::uint8_t*>(p);
        if (to_wire) l->to_wire(b, std::size_t(l->size()));
        else l->to_host(b, std::size_t(l->size()));
    }
    return p;
}

}  // namespace

const std::array<SdkXlatEntry, CHIP_API_ID_COUNT + 1> g_sdk_xlat_table =
    make_table(std::make_index_sequence<CHIP_API_ID_COUNT>{});

// For example, with data_len 8, count_word 1, count_unit 12 and key words {5, 3}, the result is 8
// + 12 × 3 = 44. Open rows and too few key words give -1.
std::int64_t chip_api_data_len(ChipApiId id, std::span<const std::uint32_t> key_words) {
    if (id >= CHIP_API_ID_COUNT) return -1;
    const auto& r = kRows[id];
    if (r.data_len < 0) return -1;
    if (r.count_word < 0) return r.data_len;
    if (std::size_t(r.count_word) >= key_words.size()) return -1;
    return r.data_len + std::int64_t(r.count_unit) * key_words[std::size_t(r.count_word)];
}

// A null layout gives -1, like one that does not parse.
std::int32_t sdk_xlat_layout_size(const char* layout) {
    return layout ? kScope.size_of(layout) : -1;
}

std::span<const SdkSubRecord> sdk_xlat_sub_records() { return kSubRecords; }

const LayoutSet& sdk_xlat_layouts() { return compiled().set; }

void* olt_cs_cls_key_hton(void* p) { return sub_conv("ClsKey", p, true); }
void* olt_cs_cls_key_ntoh(void* p) { return sub_conv("ClsKey", p, false); }
void* olt_cs_cls_vlan_hton(void* p) { return sub_conv("ClsVlan", p, true); }
void* olt_cs_cls_vlan_ntoh(void* p) { return sub_conv("ClsVlan", p, false); }
void* olt_cs_cls_fib_hton(void* p) { return sub_conv("ClsFib", p, true); }
void* olt_cs_cls_fib_ntoh(void* p) { return sub_conv("ClsFib", p, false); }
void* olt_cs_police_stats_hton(void* p) { return sub_conv("PoliceStats", p, true); }
void* olt_cs_police_stats_ntoh(void* p) { return sub_conv("PoliceStats", p, false); }
void* cs_sched_sub_cfg_hton(void* p) { return sub_conv("SchedSubCfg", p, true); }
void* cs_sched_sub_cfg_ntoh(void* p) { return sub_conv("SchedSubCfg", p, false); }

// Forwards to the layout library's conversion of the stored f64 field.
void olt_cs_f64_conv(void* p) { layout_f64_conv(p); }

// Chip API ids and their record layouts: one row per id, and the in-place
// host/wire conversions driven by those rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "chip/api_ids.h"
#include "chip/layout.h"

enum class ChipApiKind : std::uint8_t { Get, Set, Open };

// Conversion routine: (buffer, key length, data length), in place.
using SdkXlatFn = void (*)(void* buf, std::uint32_t key_len, std::uint32_t data_len);

// Flags of a row.
inline constexpr std::uint8_t kXlatRecordOnAnswerOnly = 1;  // the request conversion converts the key alone

// One API id. Layout texts in the language of chip/layout.h, with the chip's
// sub-records (RateRecord, FdbEntry, ClsRule ...) and "as id N" for the
// record layout of id N.
struct SdkXlatEntry {
    SdkXlatFn hton;               // request conversion: key, then record at byte K
    SdkXlatFn ntoh;               // response conversion: record only
    const char* op;               // operation that sends the id, null when none
    ChipApiKind kind;
    std::int16_t key_len;         // key bytes; -1 when not fixed (words of the standard form)
    std::int16_t data_len;        // data bytes (fixed part); -1 when open
    std::int8_t count_word;       // key word holding the count n, -1 when none
    std::uint8_t count_unit;      // data bytes per counted unit
    const char* record;           // record layout
    const char* key;              // key layout; null for the standard form (K/4 words)
    std::uint8_t flags;
};

// One row of chip/api_ids.inc.
struct ChipApiRow {
    const char* name;
    const char* op;  // null when no operation sends the id
    ChipApiKind kind;
    std::int16_t key_len;
    std::int16_t data_len;
    std::int8_t count_word;
    std::uint8_t count_unit;
    const char* record;
    const char* key;
    std::uint8_t flags;
};

inline constexpr ChipApiRow kChipApiRows[CHIP_API_ID_COUNT] = {
#define CHIP_API(name, kind, k, d, cw, cu, rec, key, fl) \
    {#name, #name, ChipApiKind::kind, k, d, cw, cu, rec, key, fl},
#define CHIP_API_NOOP(name, kind, k, d, cw, cu, rec, key, fl) \
    {#name, nullptr, ChipApiKind::kind, k, d, cw, cu, rec, key, fl},
#include "chip/api_ids.inc"
#undef CHIP_API
#undef CHIP_API_NOOP
};

// The first row whose record or key layout does not parse in `scope`, or
// whose fixed size disagrees with the row's data or key length;
// rows.size() when every row agrees. The chip's rows are checked by a
// static_assert: a wrong row fails the build.
constexpr std::size_t chip_api_first_bad_row(std::span<const ChipApiRow> rows,
                                             const LayoutScope& scope) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ChipApiRow& r = rows[i];
        std::int32_t size = r.record ? scope.size_of(r.record) : -1;
        if (size < 0 || (r.data_len >= 0 && size != r.data_len)) return i;
        if (r.key) {
            std::int32_t ks = scope.size_of(r.key);
            if (ks < 0 || (r.key_len >= 0 && *r.key && ks != r.key_len)) return i;
        }
    }
    return rows.size();
}

// 306 ids and a terminating entry of two null routines.
extern const std::array<SdkXlatEntry, CHIP_API_ID_COUNT + 1> g_sdk_xlat_table;

// Data length of a request for `id` with these key words: the fixed part plus
// the counted part; -1 for an id without a fixed length or a missing count word.
std::int64_t chip_api_data_len(ChipApiId id, std::span<const std::uint32_t> key_words);

// Size in bytes of the fixed part of a layout text (sub-records expanded);
// -1 when the text does not parse.
std::int32_t sdk_xlat_layout_size(const char* layout);

// Sub-record routines (in place, return the same address).
void* olt_cs_cls_key_hton(void* p);
void* olt_cs_cls_key_ntoh(void* p);
void* olt_cs_cls_vlan_hton(void* p);
void* olt_cs_cls_vlan_ntoh(void* p);
void* olt_cs_cls_fib_hton(void* p);
void* olt_cs_cls_fib_ntoh(void* p);
void* olt_cs_police_stats_hton(void* p);
void* olt_cs_police_stats_ntoh(void* p);
void* cs_sched_sub_cfg_hton(void* p);
void* cs_sched_sub_cfg_ntoh(void* p);
// The f64 field of ids 286 and 287, by the host's stored layout of doubles.
void olt_cs_f64_conv(void* p);

// Named sub-records as layout texts, for whoever needs to read a layout.
using SdkSubRecord = LayoutSubRecord;
std::span<const SdkSubRecord> sdk_xlat_sub_records();
// The chip's sub-records compiled, for layouts that use them (event records).
const LayoutSet& sdk_xlat_layouts();

// ONU and UNI settings in the private OAM: storm control (its packed
// value), the CATV read, the isolation read and the paged MAC-table read.
#include <algorithm>
#include <cstring>

#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"

namespace {

// The storm fields of the UNI record: the on bit at bit 31 and the 3-bit type at bit 24 of
// word[1], and the rate as all of word[2].
constexpr CacheField kStormOn = CTC_FIELD(Uni, OnuUniCache, word[1], 31, 1);
constexpr CacheField kStormType = CTC_FIELD(Uni, OnuUniCache, word[1], 24, 3);
constexpr CacheField kStormRate = CTC_FIELD(Uni, OnuUniCache, word[2], 0, 32);

}  // namespace

// Byte 0 packs the state in bits 6-7, the action in bits 3-5 and the mode in bits 0-2. For
// example, state 1, action 2 and mode 3 give 0x40 | 0x10 | 0x03 = 0x53. Only the low 24 bits of
// rate go on the wire, and ok requires rate <= ONU_RATE_MAX.
std::uint8_t qelOnuUniStormCtrlSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint8_t state, std::uint8_t action,
                                   std::uint8_t mode, std::uint8_t type, std::uint32_t rate) {
    // State, action and mode packed in byte 0, the type, the 24-bit rate.
    std::uint8_t value[5] = {std::uint8_t((state & 3) << 6 | (action & 7) << 3 | (mode & 7)), type,
                             std::uint8_t(rate >> 16), std::uint8_t(rate >> 8), std::uint8_t(rate)};
    return ctc_exchange(qelOnuUniStormCtrlSet_row, {slot, pon, onu, uni}, rate <= ONU_RATE_MAX,
                        value, [&](std::uint8_t, std::span<const std::uint8_t>) {
                            // The callback caches the state, the type and the whole rate.
                            void* base =
                                ctc_cache_base(onuCfg[pon][onu].cache, CacheRec::Uni, uni);
                            if (!base) return;
                            ctc_field_set(base, kStormOn, state);
                            ctc_field_set(base, kStormType, type);
                            ctc_field_set(base, kStormRate, rate);
                        });
}

// Reads only the cache, with no exchange. The action and mode outputs are still required non-null,
// but they are left unwritten.
std::uint8_t qelOnuUniStormCtrlGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint8_t* state, std::uint8_t* action,
                                   std::uint8_t* mode, std::uint8_t* type, std::uint32_t* rate) {
    OnuCfgCache* c = nullptr;
    const std::uint8_t rc = ctc_cache_begin(qelOnuUniStormCtrlGet_row, {slot, pon, onu, uni},
                                            state && action && mode && type && rate, &c);
    if (rc != ONU_RSP_OK) return rc;
    void* base = ctc_cache_base(c, CacheRec::Uni, uni);
    if (!base) return ONU_RSP_OFFLINE;
    // The action and mode are not kept.
    *state = std::uint8_t(ctc_field_get(base, kStormOn));
    *type = std::uint8_t(ctc_field_get(base, kStormType));
    *rate = ctc_field_get(base, kStormRate);
    return ONU_RSP_OK;
}

std::uint8_t qelOnuCatvAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t* admin, std::uint8_t* level) {
    // The admin value comes from answer byte 0 and the level from byte 1.
    return ctc_exchange(qelOnuCatvAdminGet_row, {slot, pon, onu, 0}, admin && level, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            *admin = v[0];
                            *level = v[1];
                        });
}

std::uint8_t qelOnuUniIsolateAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t* isolate) {
    // Sends nothing, but needs the ONU's LLID as a request would.
    const CtcOp& op = qelOnuUniIsolateAdminGet_row;
    // ctc_address runs the argument check and the LLID lookup. The value then comes from the
    // ONU-level cache through the row's own field, and no cache gives ONU_RSP_OFFLINE.
    std::uint8_t rc = ctc_address(op, {slot, pon, onu, 0}, isolate != nullptr);
    if (rc != ONU_RSP_OK) return rc;
    OnuCfgCache* c = onuCfg[pon][onu].cache;
    if (!c) return ONU_RSP_OFFLINE;
    *isolate = std::uint8_t(ctc_field_get(c, op.cache));
    return ONU_RSP_OK;
}

// Each request carries one page byte. Each answer has a more flag (1 means more) and an entry
// count, then entries of ONU_MAC_ENTRY_LEN bytes; they are appended at *count.
std::uint8_t qelOnuUniMacTableGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t uni, std::uint8_t* entries, std::uint16_t capacity,
                                  std::uint16_t* count) {
    const CtcOp& op = qelOnuUniMacTableGet_row;
    const OnuPos pos{slot, pon, onu, uni};
    constexpr std::size_t kHead = 2;  // more-data flag, entries in the page
    // Capped so the buffer index never passes a full table.
    capacity = std::min(capacity, ONU_MAC_TABLE_MAX);
    std::uint8_t page = 0;  // 0 the first page, 1 the next
    for (std::uint16_t pages = 1;; ++pages) {
        bool more = false;
        const std::uint8_t rc = ctc_exchange(
            op, pos, entries && count, {&page, 1},
            [&](std::uint8_t, std::span<const std::uint8_t> v) {
                more = v[0] == 1;
                // The entries wholly inside the stored answer, as many as
                // the buffer still holds.
                std::size_t n = std::min<std::size_t>(v[1], (v.size() - kHead) / ONU_MAC_ENTRY_LEN);
                // This is the room left; the inner min keeps the subtraction from going below
                // zero. For example, with capacity 100 and *count 98, n = 5 becomes 2, and the
                // rest are dropped while the later pages are still read.
                n = std::min<std::size_t>(n, capacity - std::min(*count, capacity));
                std::memcpy(entries + std::size_t(*count) * ONU_MAC_ENTRY_LEN, v.data() + kHead,
                            n * ONU_MAC_ENTRY_LEN);
                *count = std::uint16_t(*count + n);
            },
            [&]() -> std::uint8_t {
                // *count is zeroed only when page is 0, so the first page starts the table empty
                // and later pages append.
                if (page == 0) *count = 0;
                return ONU_RSP_OK;
            });
        // An error, or a page whose flag is not 1, ends the read with that code.
        if (rc != ONU_RSP_OK || !more) return rc;
        // More pages than a full table takes: the ONU never ends its table.
        if (pages >= ONU_MAC_TABLE_MAX) {
            ctc_log(op, pos, "MAC table read ended after %u pages, %u entries...", pages, *count);
            return ONU_RSP_ERROR;
        }
        // Every request after the first asks for the next page.
        page = 1;
    }
}

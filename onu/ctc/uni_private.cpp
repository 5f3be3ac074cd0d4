// UNI settings in the private OAM: storm control (its packed value).
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"

namespace {

constexpr CacheField kStormOn = CTC_FIELD(Uni, OnuUniCache, word[1], 31, 1);
constexpr CacheField kStormType = CTC_FIELD(Uni, OnuUniCache, word[1], 24, 3);
constexpr CacheField kStormRate = CTC_FIELD(Uni, OnuUniCache, word[2], 0, 32);

}  // namespace

std::uint8_t qelOnuUniStormCtrlSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint8_t state, std::uint8_t action,
                                   std::uint8_t mode, std::uint8_t type, std::uint32_t rate) {
    // State, action and mode packed in byte 0, the type, the 24-bit rate.
    std::uint8_t value[5] = {std::uint8_t((state & 3) << 6 | (action & 7) << 3 | (mode & 7)), type,
                             std::uint8_t(rate >> 16), std::uint8_t(rate >> 8), std::uint8_t(rate)};
    return ctc_exchange(qelOnuUniStormCtrlSet_row, {slot, pon, onu, uni}, rate <= ONU_RATE_MAX,
                        value, [&](std::uint8_t, std::span<const std::uint8_t>) {
                            void* base =
                                ctc_cache_base(onuCfg[pon][onu].cache, CacheRec::Uni, uni);
                            if (!base) return;
                            ctc_field_set(base, kStormOn, state);
                            ctc_field_set(base, kStormType, type);
                            ctc_field_set(base, kStormRate, rate);
                        });
}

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

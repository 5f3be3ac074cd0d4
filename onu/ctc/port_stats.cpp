// Port performance statistics (CTC 3.0) of a UNI or the PON interface (port
// 136): monitoring state and period, clear, and the counters of the current
// and the last period, which one decoder reads in both answer forms.
#include <cstring>

#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"

namespace {

// The monitoring fields: the PON interface's in OnuExtCache, a UNI's in
// its entry of the per-UNI table.
constexpr CacheField kPonState = CTC_FIELD(Ext, OnuExtCache, flags, 26, 2);
constexpr CacheField kPonPeriod = CTC_FIELD(Ext, OnuExtCache, ponStatPeriod, 0, 32);
constexpr CacheField kUniState = CTC_FIELD(ExtUni, OnuExtUniEntry, word, 29, 2);
constexpr CacheField kUniPeriod{CacheRec::ExtUni,
                                std::uint16_t(offsetof(OnuExtUniEntry, word) + 4), 4, 0, 32};

// The counter answer: three containers 132 bytes apart, 128 + 128 + 40
// value bytes of 64-bit counters, or two with 128 + 8 bytes of 32-bit
// words; a first width of 0 stands for 128.
constexpr std::size_t kStride = 132;
constexpr std::uint8_t kWide = 0x00, kNarrow = 0x80, kWideTail = 0x28, kNarrowTail = 0x08;
constexpr std::size_t kBlock = 128;
// The word of the 32-bit form each counter takes (word 17 unused).
constexpr std::uint8_t kNarrowWord[ONU_PORT_COUNTERS] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 10, 11, 12, 13, 14, 15, 15, 16,
    16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 32, 33};

bool container_is(const std::uint8_t* c, std::uint16_t leaf, std::uint8_t width) {
    return c[2] == std::uint8_t(leaf) && c[3] == width;
}

std::uint8_t counters_get(const CtcOp& op, OnuPos pos, std::uint64_t* out) {
    bool decoded = false;
    std::uint8_t first = 0;
    const std::uint8_t rc = ctc_exchange(
        op, pos, out != nullptr, {}, [&](std::uint8_t width, std::span<const std::uint8_t> v) {
            const std::uint8_t* a = ctc_answer_of(v).data();
            first = width;
            if (container_is(a, op.leaf, kWide) && container_is(a + kStride, op.leaf, kWide) &&
                container_is(a + 2 * kStride, op.leaf, kWideTail)) {
                std::uint8_t all[ONU_PORT_COUNTERS * 8];
                std::memcpy(all, a + 4, kBlock);
                std::memcpy(all + kBlock, a + kStride + 4, kBlock);
                std::memcpy(all + 2 * kBlock, a + 2 * kStride + 4, kWideTail);
                for (std::size_t i = 0; i < ONU_PORT_COUNTERS; ++i) out[i] = get_be64(all + 8 * i);
                decoded = true;
            } else if (container_is(a, op.leaf, kNarrow) &&
                       container_is(a + kStride, op.leaf, kNarrowTail)) {
                std::uint8_t all[kBlock + kNarrowTail];
                std::memcpy(all, a + 4, kBlock);
                std::memcpy(all + kBlock, a + kStride + 4, kNarrowTail);
                for (std::size_t i = 0; i < ONU_PORT_COUNTERS; ++i)
                    out[i] = get_be32(all + 4 * kNarrowWord[i]);
                decoded = true;
            }
        });
    if (rc != ONU_RSP_OK || decoded) return rc;
    // An answer of neither form: an error, nothing copied.
    ctc_log(op, pos, "Get parameter error-0x%02x...", first);
    return ONU_RSP_ERROR;
}

}  // namespace

std::uint8_t qelOnuPortStatisticMonitorSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint8_t port, std::uint8_t state,
                                           std::uint32_t period) {
    std::uint8_t v[6] = {0, state};
    put_be32(v + 2, period);
    return ctc_exchange(
        qelOnuPortStatisticMonitorSet_row, {slot, pon, onu, port}, state == 1 || state == 2, v,
        [&](std::uint8_t, std::span<const std::uint8_t>) {
            OnuCfgCache* c = onuCfg[pon][onu].cache;
            const bool pon_if = port == ONU_PORT_PON_IF;
            void* base = ctc_cache_base(c, pon_if ? CacheRec::Ext : CacheRec::ExtUni, port);
            if (!base) return;
            ctc_field_set(base, pon_if ? kPonState : kUniState, state);
            ctc_field_set(base, pon_if ? kPonPeriod : kUniPeriod, period);
        });
}

std::uint8_t qelOnuPortStatisticMonitorGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint8_t port, std::uint8_t* state,
                                           std::uint32_t* period) {
    return ctc_exchange(qelOnuPortStatisticMonitorGet_row, {slot, pon, onu, port},
                        state && period, {}, [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            const std::uint8_t* a = v.data();
                            *state = a[1];
                            *period = get_be32(a + 2);
                        });
}

std::uint8_t qelOnuPortStatisticClear(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t port) {
    // Width 0x80 and 128 zero bytes.
    static constexpr std::uint8_t kZeros[kBlock] = {};
    return ctc_exchange(qelOnuPortStatisticClear_row, {slot, pon, onu, port}, true, kZeros);
}

std::uint8_t qelOnuPortCurrentStatisticGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint8_t port, std::uint64_t* counters) {
    return counters_get(qelOnuPortCurrentStatisticGet_row, {slot, pon, onu, port}, counters);
}

std::uint8_t qelOnuPortLastStatisticGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t port, std::uint64_t* counters) {
    return counters_get(qelOnuPortLastStatisticGet_row, {slot, pon, onu, port}, counters);
}

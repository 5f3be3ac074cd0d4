// UNI rate limits: the setters send the operation alone (off) or with its
// 24-bit rates (on), and cache the enable bit and, when on, the rates whole.
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"

namespace {

// Cache words of the rates: upstream CIR, CBS, EBS; downstream CIR, PIR.
constexpr int kUpCirWord = 3;
// Upstream uses words 3-5 for CIR, CBS and EBS; downstream uses words 6-7 for CIR and PIR.
constexpr int kDownCirWord = 6;

// Writes only the low 24 bits; the ONU_RATE_MAX check in rate_set guards what reaches here.
void put_be24(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v >> 16);
    at[1] = std::uint8_t(v >> 8);
    at[2] = std::uint8_t(v);
}

// Sends operation 0, or 1 with the rates; on result 3 caches the enable
// bit and, when on, the rates from `first_word` on.
std::uint8_t rate_set(const CtcOp& op, OnuPos pos, std::uint8_t operation,
                      std::initializer_list<std::uint32_t> rates, int first_word) {
    // Any operation above 1 fails the check. The buffer fits the operation byte plus three 3-byte
    // rates.
    bool ok = operation <= 1;
    std::uint8_t value[1 + 3 * 3] = {operation};
    std::size_t n = 1;
    // Off sends the operation byte alone, and its rates are neither checked nor sent. On with
    // three rates gives 1 + 9 = 10 bytes.
    if (operation == 1)
        for (std::uint32_t r : rates) {
            ok = ok && r <= ONU_RATE_MAX;
            put_be24(value + n, r);
            n += 3;
        }
    return ctc_exchange(op, pos, ok, {value, n}, [&](std::uint8_t, std::span<const std::uint8_t>) {
        // The record comes from the row's cache field and the port of pos.
        void* base = ctc_cache_base(onuCfg[pos.pon][pos.onu].cache, op.cache.rec, pos.port);
        if (!base) return;
        ctc_field_set(base, op.cache, operation);
        // Off caches only the enable bit, so the cached rates from an earlier on are kept.
        if (operation != 1) return;
        auto& words = static_cast<OnuUniCache*>(base)->word;
        int w = first_word;
        for (std::uint32_t r : rates) onu_cache_bits_set(words[w++], 0, 32, r);
    });
}

// Reads only the cache. *cir is written only when the cached operation is 1, and is left unwritten
// otherwise.
std::uint8_t rate_get(const CtcOp& op, OnuPos pos, std::uint8_t* operation, std::uint32_t* cir,
                      int cir_word) {
    OnuCfgCache* c = nullptr;
    const std::uint8_t rc = ctc_cache_begin(op, pos, operation && cir, &c);
    if (rc != ONU_RSP_OK) return rc;
    void* base = ctc_cache_base(c, op.cache.rec, pos.port);
    if (!base) return ONU_RSP_OFFLINE;
    *operation = std::uint8_t(ctc_field_get(base, op.cache));
    if (*operation == 1)
        *cir = onu_cache_bits_get(static_cast<OnuUniCache*>(base)->word[cir_word], 0, 32);
    return ONU_RSP_OK;
}

}  // namespace

std::uint8_t qelOnuUniUpstreamRateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t operation, std::uint32_t cir,
                                      std::uint32_t cbs, std::uint32_t ebs) {
    // The three rates are cached in words 3, 4 and 5.
    return rate_set(qelOnuUniUpstreamRateSet_row, {slot, pon, onu, uni}, operation,
                    {cir, cbs, ebs}, kUpCirWord);
}

std::uint8_t qelOnuUniUpstreamRateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t* operation,
                                      std::uint32_t* cir) {
    // Only the upstream CIR, word 3, is read back.
    return rate_get(qelOnuUniUpstreamRateGet_row, {slot, pon, onu, uni}, operation, cir,
                    kUpCirWord);
}

std::uint8_t qelOnuUniDownstreamRateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t uni, std::uint8_t operation,
                                        std::uint32_t cir, std::uint32_t pir) {
    // CIR and PIR are cached in words 6 and 7.
    return rate_set(qelOnuUniDownstreamRateSet_row, {slot, pon, onu, uni}, operation, {cir, pir},
                    kDownCirWord);
}

std::uint8_t qelOnuUniDownstreamRateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t uni, std::uint8_t* operation,
                                        std::uint32_t* cir) {
    // Only the downstream CIR, word 6, is read back.
    return rate_get(qelOnuUniDownstreamRateGet_row, {slot, pon, onu, uni}, operation, cir,
                    kDownCirWord);
}

// The ONU's PON side: optical transceiver diagnosis, holdover and
// protection parameters.
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"

namespace {

// The holdover state accepted besides 0 and 1.
constexpr std::uint8_t kHoldoverBypass = 127;

}  // namespace

std::uint8_t qelOnuOpticalParameterGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::int16_t* temperature, std::uint16_t* voltage,
                                       std::uint16_t* bias, std::uint16_t* tx_power,
                                       std::uint16_t* rx_power) {
    // tx_power and rx_power are required; temperature, voltage and bias are optional. The answer
    // holds five big-endian 16-bit values in that order, and temperature is signed, so 0xFFF6
    // reads as -10.
    return ctc_exchange(
        qelOnuOpticalParameterGet_row, {slot, pon, onu, 0}, tx_power && rx_power, {},
        [&](std::uint8_t, std::span<const std::uint8_t> v) {
            const std::uint8_t* p = v.data();
            if (temperature) *temperature = std::int16_t(get_be16(p));
            if (voltage) *voltage = get_be16(p + 2);
            if (bias) *bias = get_be16(p + 4);
            *tx_power = get_be16(p + 6);
            *rx_power = get_be16(p + 8);
        });
}

std::uint8_t qelOnuHoldoverSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t state, std::uint32_t value) {
    const CtcOp& op = qelOnuHoldoverSet_row;
    std::uint8_t v[8];
    // State and value each take four big-endian bytes, e.g. state 127 and value 5 send 00 00 00 7F
    // 00 00 00 05.
    put_be32(v, state);
    put_be32(v + 4, value);
    return ctc_exchange(op, {slot, pon, onu, 0},
                        state == 0 || state == 1 || state == kHoldoverBypass, v,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            // The state goes to op.cache's field and the value to the holdover
                            // word, but only when the cache record exists.
                            if (OnuCfgCache* c = onuCfg[pon][onu].cache) {
                                ctc_field_set(c, op.cache, state);
                                onu_cache_bits_set(c->holdover, 0, 32, value);
                            }
                        });
}

// Reads only the cache, which the setter fills; state and value must both be non-null.
std::uint8_t qelOnuHoldoverGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* state, std::uint32_t* value) {
    const CtcOp& op = qelOnuHoldoverGet_row;
    OnuCfgCache* c = nullptr;
    const std::uint8_t rc = ctc_cache_begin(op, {slot, pon, onu, 0}, state && value, &c);
    if (rc != ONU_RSP_OK) return rc;
    *state = std::uint8_t(ctc_field_get(c, op.cache));
    *value = onu_cache_bits_get(c->holdover, 0, 32);
    return ONU_RSP_OK;
}

std::uint8_t qelOnuProtectionSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint16_t first, std::uint16_t second) {
    // Two big-endian 16-bit values, four bytes in all.
    std::uint8_t v[4];
    put_be16(v, first);
    put_be16(v + 2, second);
    return ctc_exchange(qelOnuProtectionSet_row, {slot, pon, onu, 0}, true, v,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            const OnuCfgCache* c = onuCfg[pon][onu].cache;
                            // Nothing is cached without both the cache record and its ext part.
                            if (!c || !c->ext) return;
                            onu_cache_bits_set(c->ext->protection[0], 0, 16, first);
                            onu_cache_bits_set(c->ext->protection[1], 0, 16, second);
                        });
}

// Unlike the holdover getter, this asks the ONU and does not read the cached pair; both outputs
// are required.
std::uint8_t qelOnuProtectionGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint16_t* first, std::uint16_t* second) {
    return ctc_exchange(qelOnuProtectionGet_row, {slot, pon, onu, 0}, first && second, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            const std::uint8_t* p = v.data();
                            *first = get_be16(p);
                            *second = get_be16(p + 2);
                        });
}

// Power saving and sleep control (CTC 3.0): the capability and the
// configuration read from the ONU, the configuration and sleep control set
// after a read, and the sleep control the ONU last accepted.
#include <cstring>

#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"

namespace {

// A config byte of 0xFF means the ONU lacks the setting; in that case no value bytes are copied.
constexpr std::uint8_t kCfgUnsupported = 0xFF;  // the ONU has no such setting
// Six value bytes follow the config byte, seven bytes in all.
constexpr std::size_t kCfgValueLen = 6;

// The sleep control kept in OnuExtCache's flags word.
constexpr CacheField kSleepFlag = CTC_FIELD(Ext, OnuExtCache, flags, 30, 2);
// Two-bit fields of the flags word, the flag at 30 and the mode at 28.
constexpr CacheField kSleepMode = CTC_FIELD(Ext, OnuExtCache, flags, 28, 2);

// Whether a sleep-mode capability allows the mode (0 asks for none).
bool mode_allowed(std::uint8_t cap, std::uint8_t mode) {
    // Capability 0 allows no mode, 1 allows every mode but 2, 2 allows every mode but 1, and any
    // other value allows all; e.g. cap 1 with mode 2 gives false, and the setter answers
    // ONU_RSP_NOT_SUPPORT.
    if (cap == 0) return false;
    if (cap == 1) return mode != 2;
    if (cap == 2) return mode != 1;
    return true;
}

}  // namespace

std::uint8_t qelOnuPowerSavingCap(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t* cap, std::uint8_t* second) {
    // Both outputs are required and take the answer's first two bytes.
    return ctc_exchange(qelOnuPowerSavingCap_row, {slot, pon, onu, 0}, cap && second, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            *cap = v[0];
                            *second = v[1];
                        });
}

std::uint8_t qelOnuPowerSavingConfigGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t* cfg, std::uint8_t* value) {
    return ctc_exchange(qelOnuPowerSavingConfigGet_row, {slot, pon, onu, 0}, cfg && value, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            *cfg = v[0];
                            // value is left untouched when the ONU reports no such setting.
                            if (*cfg != kCfgUnsupported) std::memcpy(value, &v[1], kCfgValueLen);
                        });
}

std::uint8_t qelOnuPowerSavingConfigSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t cfg, const std::uint8_t* value) {
    const CtcOp& op = qelOnuPowerSavingConfigSet_row;
    const OnuPos pos{slot, pon, onu, 0};
    // Only cfg 0 or 1 with a non-null value passes.
    std::uint8_t rc = ctc_begin(op, pos, cfg <= 1 && value);
    if (rc != ONU_RSP_OK) return rc;
    std::uint8_t had = 0, had_value[kCfgValueLen];
    // The current config is read from the ONU first, in an exchange of its own, and any failure of
    // that read is returned as is.
    if ((rc = qelOnuPowerSavingConfigGet(slot, pon, onu, &had, had_value)) != ONU_RSP_OK)
        return rc;
    // An ONU without the setting is answered as not supported, and nothing is sent.
    if (had == kCfgUnsupported) return ONU_RSP_NOT_SUPPORT;
    std::uint8_t v[1 + kCfgValueLen];
    v[0] = cfg;
    std::memcpy(v + 1, value, kCfgValueLen);
    return ctc_exchange(op, pos, true, v, [&](std::uint8_t, std::span<const std::uint8_t>) {
        OnuCfgCache* c = onuCfg[pon][onu].cache;
        if (!c || !c->ext) return;
        onu_cache_bits_set(c->ext->powerSavingCfg, 0, 8, cfg);
        // The cache keeps cfg in the low eight bits of powerSavingCfg and the six value bytes
        // beside it.
        std::memcpy(c->ext->powerSavingValue, value, kCfgValueLen);
    });
}

std::uint8_t qelOnuSleepControlSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t flag, std::uint8_t mode, std::uint32_t sleep_tq,
                                   std::uint32_t wait_tq) {
    const CtcOp& op = qelOnuSleepControlSet_row;
    const OnuPos pos{slot, pon, onu, 0};
    // flag and mode must each be 0 to 2; the capability is then asked of the ONU before anything
    // is sent.
    std::uint8_t rc = ctc_begin(op, pos, flag <= 2 && mode <= 2);
    if (rc != ONU_RSP_OK) return rc;
    std::uint8_t cap = 0, second = 0;
    if ((rc = qelOnuPowerSavingCap(slot, pon, onu, &cap, &second)) != ONU_RSP_OK) return rc;
    if (!mode_allowed(cap, mode)) return ONU_RSP_NOT_SUPPORT;
    // Leaving sleep mode sends nothing but the zero flag.
    std::uint8_t v[10] = {};
    // Layout: sleep time at 0, wait time at 4, flag at 8, mode at 9; e.g. flag 1, mode 2 and sleep
    // 1000 give 00 00 03 E8 at the front and 01 02 at the end.
    if (flag != 0) {
        put_be32(v, sleep_tq);
        put_be32(v + 4, wait_tq);
        v[9] = mode;
    }
    v[8] = flag;
    return ctc_exchange(op, pos, true, v, [&](std::uint8_t, std::span<const std::uint8_t>) {
        OnuCfgCache* c = onuCfg[pon][onu].cache;
        if (!c || !c->ext) return;
        // The flag is always cached, but the mode and durations only when entering sleep, so after
        // a zero flag the getter still returns the earlier mode and durations.
        ctc_field_set(c->ext, kSleepFlag, flag);
        if (flag == 0) return;
        ctc_field_set(c->ext, kSleepMode, mode);
        onu_cache_bits_set(c->ext->sleepDuration, 0, 32, sleep_tq);
        onu_cache_bits_set(c->ext->waitDuration, 0, 32, wait_tq);
    });
}

std::uint8_t qelOnuSleepControlGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t* flag, std::uint8_t* mode, std::uint32_t* sleep_tq,
                                   std::uint32_t* wait_tq) {
    const CtcOp& op = qelOnuSleepControlGet_row;
    // All four outputs are required. The ONU is still asked its capability, but the values come
    // from the cache, as the ONU last accepted them.
    std::uint8_t rc = ctc_begin(op, {slot, pon, onu, 0}, flag && mode && sleep_tq && wait_tq);
    if (rc != ONU_RSP_OK) return rc;
    std::uint8_t cap = 0, second = 0;
    if ((rc = qelOnuPowerSavingCap(slot, pon, onu, &cap, &second)) != ONU_RSP_OK) return rc;
    if (cap == 0) return ONU_RSP_NOT_SUPPORT;
    const OnuCfgCache* c = onuCfg[pon][onu].cache;
    // A missing cache record or ext part is reported as offline.
    if (!c || !c->ext) return ONU_RSP_OFFLINE;
    *flag = std::uint8_t(ctc_field_get(c->ext, kSleepFlag));
    *mode = std::uint8_t(ctc_field_get(c->ext, kSleepMode));
    *sleep_tq = onu_cache_bits_get(c->ext->sleepDuration, 0, 32);
    *wait_tq = onu_cache_bits_get(c->ext->waitDuration, 0, 32);
    return ONU_RSP_OK;
}

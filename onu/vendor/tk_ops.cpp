// The vendor-extension operations: the rows of tk_ops.inc over the ONU
// operation engine, and those whose values need a shape of their own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "onu/core/admit.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc_op.h"
#include "onu/vendor/tk.h"
#include "onu/vendor/tk_decode.h"
#include "onu/vendor/tk_rows.h"
#include "platform/host/bytes.h"

#define CTC_SHAPES_DEFINE
#define CTC_ROWS_FILE "onu/vendor/tk_ops.inc"
#include "onu/ctc/ctc_shapes.inc"

namespace {

// The wire's aging unit is 8.75 ms.
std::uint16_t age_units(std::uint32_t seconds) {
    // The count is seconds × 100000 / 875; the limit 573 gives 65485, within 16 bits, while 574
    // would give 65600 and wrap.
    return std::uint16_t(seconds * 100000u / 875u);
}

// Ingress traffic types 1-4 and their codes.
constexpr std::uint8_t kTrafficCode[] = {0x01, 0x03, 0x13, 0x1F};

// Maps a wire code back to its 1-based type by its position in kTrafficCode; a code not in the
// table gives 0.
std::uint8_t traffic_type(std::uint8_t code) {
    for (std::size_t i = 0; i < std::size(kTrafficCode); ++i)
        if (kTrafficCode[i] == code) return std::uint8_t(i + 1);
    return 0;
}

// The UNI's record within the ONU's cache; each caller here skips its update when this yields
// null.
OnuUniCache* uni_cache(OnuPos pos) {
    return static_cast<OnuUniCache*>(
        ctc_cache_base(onuCfg[pos.pon][pos.onu].cache, CacheRec::Uni, pos.port));
}

// One bit per line in the 32-bit mask and value words.
constexpr std::uint8_t kGpioLines = 32;

// Line 10 is the CATV output: an ONU without one is refused.
std::uint8_t catv_check(const CtcOp& op, OnuPos pos, std::uint8_t line) {
    if (line != TK_GPIO_CATV || qelOnuCatvNum(pos.slot, pos.pon, pos.onu)) return ONU_RSP_OK;
    ctc_log(op, pos, "doestn't have CATV ...");
    return ONU_RSP_NOT_SUPPORT;
}

}  // namespace

std::uint8_t qelOnuTkFwRevGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t* count, std::uint8_t* revision) {
    // Both outputs must be given; revision needs room for TK_FW_REV_MAX bytes, and count gets the
    // decoded length.
    return ctc_exchange(qelOnuTkFwRevGet_row, {slot, pon, onu, 0}, count && revision, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> a) {
                            *count = tk_fw_rev_decode(a, revision);
                        });
}

std::uint8_t qelOnuTkHwRevGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              char* revision) {
    constexpr std::size_t kNumberAt = 16;
    constexpr std::size_t kText = 4;
    return ctc_exchange(qelOnuTkHwRevGet_row, {slot, pon, onu, 0}, revision != nullptr, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            // Cut to the buffer: 0x123 keeps "V12".
                            char text[8];
                            // %02x sets only a minimum width, so a value above 0xFF gives more
                            // digits, and only the first three characters are kept; 0x0A gives
                            // "V0a" whole.
                            std::snprintf(text, sizeof text, "V%02x",
                                          get_be16(v.data() + kNumberAt));
                            std::memcpy(revision, text, kText - 1);
                            revision[kText - 1] = 0;
                        });
}

std::uint8_t qelOnuTkGpioValueSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t line, std::uint8_t value) {
    const CtcOp& op = qelOnuTkGpioValueSet_row;
    const OnuPos pos{slot, pon, onu, 0};
    std::uint8_t block[8];
    // A line of 32 or more gets mask 0, so no shift goes past the word's width; such calls fail ok
    // and nothing is sent.
    const std::uint32_t mask = line < kGpioLines ? 1u << line : 0;
    put_be32(block, mask);
    put_be32(block + 4, value ? mask : 0);
    const bool ok = line < kGpioLines && value <= 1;
    const std::uint8_t rc = ctc_exchange(op, pos, ok, block, {}, [&] {
        return catv_check(op, pos, line);
    });
    // An accepted action on the CATV line is the CATV state.
    if (rc == ONU_RSP_OK && line == TK_GPIO_CATV)
        if (OnuCfgCache* c = onuCfg[pon][onu].cache) ctc_field_set(c, op.cache, value);
    return rc;
}

std::uint8_t qelOnuTkGpioValueGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t line, std::uint8_t* value) {
    const CtcOp& op = qelOnuTkGpioValueGet_row;
    const OnuPos pos{slot, pon, onu, 0};
    // No request goes out: the read is answered from the configuration cache the setter fills.
    std::uint8_t rc = ctc_begin(op, pos, value && line < kGpioLines);
    if (rc != ONU_RSP_OK || (rc = catv_check(op, pos, line)) != ONU_RSP_OK) return rc;
    OnuCfgCache* c = onuCfg[pon][onu].cache;
    // Any valid line other than 10, or an ONU without a cache, gives ONU_RSP_ERROR.
    if (line != TK_GPIO_CATV || !c) return ONU_RSP_ERROR;
    *value = std::uint8_t(ctc_field_get(c, op.cache));
    return ONU_RSP_OK;
}

std::uint8_t qelOnuTkPortMacAgeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint32_t seconds) {
    const CtcOp& op = qelOnuTkPortMacAgeSet_row;
    const OnuPos pos{slot, pon, onu, uni};
    std::uint8_t units[2];
    // The clamp keeps the unit count from wrapping even for a value the row's limit op.hi refuses;
    // the cache keeps seconds, not units.
    put_be16(units, age_units(std::min(seconds, TK_MAC_AGE_MAX)));
    return ctc_exchange(op, pos, seconds <= op.hi, units, [&](auto, auto) {
        if (OnuUniCache* u = uni_cache(pos)) ctc_field_set(u, op.cache, seconds);
    });
}

std::uint8_t qelOnuTkPortQosEgressShappingSet(std::uint8_t slot, std::uint8_t pon,
                                              std::uint8_t onu, std::uint8_t uni,
                                              std::uint32_t rate, std::uint8_t scheduling) {
    const OnuPos pos{slot, pon, onu, uni};
    // Rate goes into bytes 4-7 and scheduling into byte 10, the offsets the getter reads back; no
    // argument is checked here.
    std::uint8_t block[16] = {0x1F, 0x00, 0x01, 0x00, 0, 0, 0, 0,
                              0x00, 0x00, scheduling, 0x04, 0x08, 0x04, 0x02, 0x01};
    put_be32(block + 4, rate);
    return ctc_exchange(qelOnuTkPortQosEgressShappingSet_row, pos, true, block, [&](auto, auto) {
        if (OnuUniCache* u = uni_cache(pos)) {
            onu_cache_bits_set(u->tkShapingRate, 0, 32, rate);
            onu_cache_bits_set(u->tkScheduling, 0, 8, scheduling);
        }
    });
}

std::uint8_t qelOnuTkPortQosEgressShappingGet(std::uint8_t slot, std::uint8_t pon,
                                              std::uint8_t onu, std::uint8_t uni,
                                              std::uint32_t* rate, std::uint8_t* scheduling) {
    return ctc_exchange(qelOnuTkPortQosEgressShappingGet_row, {slot, pon, onu, uni},
                        rate && scheduling, {}, [&](auto, std::span<const std::uint8_t> v) {
                            *rate = get_be32(v.data() + 4);
                            *scheduling = v[10];
                        });
}

std::uint8_t qelOnuTkPortQosIngressPolicingSet(std::uint8_t slot, std::uint8_t pon,
                                               std::uint8_t onu, std::uint8_t uni,
                                               std::uint32_t rate, std::uint8_t traffic) {
    const OnuPos pos{slot, pon, onu, uni};
    const bool known = traffic >= 1 && traffic <= std::size(kTrafficCode);
    // For an unknown type, code 0 only fills the block; it never reaches the ONU.
    std::uint8_t block[7] = {0x00, 0x01, known ? kTrafficCode[traffic - 1] : std::uint8_t(0)};
    put_be32(block + 3, rate);
    return ctc_exchange(
        qelOnuTkPortQosIngressPolicingSet_row, pos, true, block,
        [&](auto, auto) {
            if (OnuUniCache* u = uni_cache(pos)) {
                onu_cache_bits_set(u->tkPolicingRate, 0, 32, rate);
                // The cache keeps the type 1-4, not its wire code.
                onu_cache_bits_set(u->tkTrafficType, 0, 8, traffic);
            }
        },
        // An unknown type is refused silently, before a record is taken.
        [&] { return known ? std::uint8_t(ONU_RSP_OK) : std::uint8_t(ONU_RSP_BAD_VALUE); });
}

std::uint8_t qelOnuTkPortQosIngressPolicingGet(std::uint8_t slot, std::uint8_t pon,
                                               std::uint8_t onu, std::uint8_t uni,
                                               std::uint32_t* rate, std::uint8_t* traffic) {
    // Rate comes from bytes 3-6 and the code at byte 2 is mapped back to its type, matching the
    // setter's block.
    return ctc_exchange(qelOnuTkPortQosIngressPolicingGet_row, {slot, pon, onu, uni},
                        rate && traffic, {}, [&](auto, std::span<const std::uint8_t> v) {
                            *rate = get_be32(v.data() + 3);
                            *traffic = traffic_type(v[2]);
                        });
}

std::uint8_t qelOnuTkPortMacTblGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint8_t* entries, std::uint16_t* count) {
    constexpr std::uint16_t kOneAnswer = 63;  // what 1,400 bytes can carry
    // Zeroed first, so a failed or refused call still leaves a count of 0; entries needs 63 × 6 =
    // 378 bytes.
    if (count) *count = 0;
    return ctc_exchange(qelOnuTkPortMacTblGet_row, {slot, pon, onu, uni}, entries && count, {},
                        [&](auto, std::span<const std::uint8_t> a) {
                            *count = tk_mac_items_decode(a, entries, kOneAnswer);
                        });
}

int qelOnuTkConfigDefault(int slot, int pon, int onu) {
    // Positions here are 1-based; pon 4, onu 64 become 3 and 63 below, and slot is passed as 0.
    if (slot != 1 || pon < 1 || pon > 4 || onu < 1 || onu > 64) return ONU_RSP_BAD_VALUE;
    const auto p = std::uint8_t(pon - 1), o = std::uint8_t(onu - 1);
    // A nonzero support answer is returned as it stands, and nothing is cleared.
    if (const std::uint8_t rc = qelOnuTkSupport(0, p, o); rc != 0) return rc;
    qelOnuTkClearNvs(0, p, o);
    // The settings are cleared first, one second passes, then the reset, whose answer is the
    // result.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return qelOnuReboot(0, p, o);
}

std::uint8_t qelOnuTkPortMacLimitSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t uni, std::uint16_t limit,
                                     const TkMacLimitSend& send) {
    // Forwarding mode is always sent first: 1 for a nonzero limit, 0 to lift it.
    const std::uint8_t mode =
        qelOnuTkPortMacForwardModeSet(slot, pon, onu, uni, limit != 0 ? 1 : 0);
    // Without clearSize, lifting a limit sends nothing else and the mode's answer is the result.
    if (limit == 0 && !send.clearSize) return mode;
    // The size is sent whatever the forwarding mode's answer.
    std::uint8_t size = ONU_RSP_OK;
    // A nonzero limit is sent sizeSends times and only the last answer kept; a lift with clearSize
    // sends size 0 once. With sizeSends 0 or less no size is sent and size stays ONU_RSP_OK.
    for (int i = 0; i < (limit != 0 ? send.sizeSends : 1); ++i)
        size = qelOnuTkPortMacTblSizeSet(slot, pon, onu, uni, limit);
    // With modeDecides false and sizeSends 2, limit 100 returns the second size answer even when
    // the mode was refused.
    return send.modeDecides && mode != ONU_RSP_OK ? mode : size;
}

std::uint8_t qelOnuTkPortMacLimitGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t uni, std::uint16_t* limit) {
    std::uint16_t size = 0;
    std::uint8_t mode = 0;
    // Size is read first and mode only if that succeeded; limit is written only when both did.
    std::uint8_t rc = qelOnuTkPortMacTblSizeGet(slot, pon, onu, uni, &size);
    if (rc == ONU_RSP_OK) rc = qelOnuTkPortMacForwardModeGet(slot, pon, onu, uni, &mode);
    // A table size of 64 with forwarding mode 0 reports a limit of 0.
    if (rc == ONU_RSP_OK && limit) *limit = mode != 0 ? size : 0;
    return rc;
}

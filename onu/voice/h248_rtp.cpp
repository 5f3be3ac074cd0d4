// H.248 RTP termination ids: the configuration (0xC7/0x0065) sent and
// cached, the information (0xC7/0x0066) read.
#include <cstring>

#include "onu/core/tables.h"
#include "onu/voice/voice.h"
#include "onu/voice/voice_block.h"
#include "onu/voice/voice_rows.h"
#include "platform/host/bytes.h"

namespace {

// The configuration's value: number, prefix, digit begin (8 bytes, the
// upper four zero), mode, digit length.
constexpr std::size_t kPrefixAt = 1, kBeginAt = 21, kModeAt = 25, kLenAt = 26, kWidth = 27;
// Mode 0 is alignment and 1 is none; anything larger is refused.
constexpr std::uint8_t kModeMax = 1;
// The mode is cached in flags bits 14-15, the same bits as ONU_VOICE_RTP_MODE. These bits read 3
// while no mode is known, and the getter passes that 3 through.
constexpr CacheField kMode = CTC_FIELD(Voice, OnuVoiceCache, flags, 14, 2);

}  // namespace

// The mode and the prefix are checked, but count, digit_begin and digit_len are sent as given.
std::uint8_t qelOnuVoipH248RtpTipSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t count, const char* prefix,
                                     std::uint32_t digit_begin, std::uint8_t mode,
                                     std::uint8_t digit_len) {
    const bool ok = mode <= kModeMax && voice_text_ok(prefix, ONU_RTP_PREFIX_MAX);
    // The value must be zero-initialised. This covers the prefix padding and bytes 17-20, the
    // upper half of the 8-byte digit begin, and it also means a refused request carries an
    // all-zero value.
    std::uint8_t v[kWidth] = {};
    if (ok) {
        v[0] = count;
        voice_text_put(v + kPrefixAt, ONU_RTP_PREFIX_MAX, prefix);
        // Only the low four bytes of digit begin are written, big-endian. For example, 1000
        // (0x3E8) becomes 00 00 03 E8 in bytes 21-24, with bytes 17-20 left zero.
        put_be32(v + kBeginAt, digit_begin);
        v[kModeAt] = mode;
        v[kLenAt] = digit_len;
    }
    return ctc_exchange(qelOnuVoipH248RtpTipSet_row, {slot, pon, onu, 0}, ok, v,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            // The cache is written only inside the exchange callback, so it
                            // records what the ONU accepted.
                            OnuCfgCache* c = onuCfg[pon][onu].cache;
                            // If the ONU has no cache or no voice part, nothing is kept, and the
                            // result still comes from the exchange.
                            if (!c || !c->voice) return;
                            OnuVoiceCache& vc = *c->voice;
                            vc.rtpCount = count;
                            // The prefix is kept from the padded bytes that were sent, not from
                            // the caller's string, so the cache matches the wire.
                            voice_text_keep(vc.rtpPrefix, v + kPrefixAt);
                            vc.rtpDigitBegin = digit_begin;
                            ctc_field_set(&vc, kMode, mode);
                            vc.rtpDigitLen = digit_len;
                        });
}

// Read from the cache, after the LLID lookup; the prefix buffer holds
// ONU_RTP_PREFIX_MAX + 1 bytes.
std::uint8_t qelOnuVoipH248RtpTipGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t* count, char* prefix,
                                     std::uint32_t* digit_begin, std::uint8_t* mode,
                                     std::uint8_t* digit_len) {
    // ctc_address validates the addressing and the outputs without exchanging anything with the
    // ONU. Its result is returned unchanged when it fails.
    const std::uint8_t rc = ctc_address(qelOnuVoipH248RtpTipGet_row, {slot, pon, onu, 0},
                                        count && prefix && digit_begin && mode && digit_len);
    if (rc != ONU_RSP_OK) return rc;
    OnuCfgCache* c = onuCfg[pon][onu].cache;
    // A missing cache or voice part is reported as offline.
    if (!c || !c->voice) return ONU_RSP_OFFLINE;
    OnuVoiceCache& vc = *c->voice;
    *count = vc.rtpCount;
    // This copies the whole cached prefix array, so the caller's buffer must be at least that
    // large.
    std::memcpy(prefix, vc.rtpPrefix, sizeof vc.rtpPrefix);
    *digit_begin = vc.rtpDigitBegin;
    *mode = std::uint8_t(ctc_field_get(&vc, kMode));
    *digit_len = vc.rtpDigitLen;
    return ONU_RSP_OK;
}

std::uint8_t qelOnuVoipH248RtpTipInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t* count, char* name) {
    // The request carries an empty value. The answer holds the count at byte 0 and a 32-byte name
    // from byte 1, so name must hold ONU_RTP_NAME_MAX + 1 bytes.
    return ctc_exchange(qelOnuVoipH248RtpTipInfoGet_row, {slot, pon, onu, 0}, count && name, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> a) {
                            const std::uint8_t* v = voice_value_of(a);
                            *count = v[0];
                            voice_text_take(v + 1, ONU_RTP_NAME_MAX, name);
                        });
}

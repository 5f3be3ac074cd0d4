// The voice codec: fields between value bytes and the voice cache, the
// block setters' merge, and the voice texts.
#include "onu/voice/voice_block.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "onu/core/tables.h"
#include "onu/voice/voice_rows.h"
#include "system/syslog.h"

namespace {

constexpr std::uint32_t kUnknown = 3;  // a 2-bit state: nothing known

std::uint32_t get_be(const std::uint8_t* at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = (v << 8) | at[i];
    return v;
}

void put_be(std::uint8_t* at, std::size_t width, std::uint32_t v) {
    for (std::size_t i = width; i-- > 0; v >>= 8) at[i] = std::uint8_t(v);
}

char* text_of(OnuVoiceCache* c, const VoiceField& f) {
    return reinterpret_cast<char*>(c) + f.cache.off;
}

// A field from the value into the cache. A number too wide for its bits
// (a mode the ONU reports out of range) is kept as "none known".
void to_cache(OnuVoiceCache* c, const VoiceField& f, const std::uint8_t* value) {
    if (f.text) {
        std::memcpy(text_of(c, f), value + f.at, f.width);
        text_of(c, f)[f.width] = '\0';
        return;
    }
    std::uint32_t v = get_be(value + f.at, f.width);
    if (f.cache.bits < 32 && v >> f.cache.bits) v = (1u << f.cache.bits) - 1;
    ctc_field_set(c, f.cache, v);
}

// A field from the cache into the value.
void from_cache(OnuVoiceCache* c, const VoiceField& f, std::uint8_t* value) {
    if (f.text) std::memcpy(value + f.at, text_of(c, f), f.width);
    else put_be(value + f.at, f.width, ctc_field_get(c, f.cache));
}

void groups_to_cache(OnuVoiceCache* c, const VoiceBlock& b, std::uint32_t groups,
                     const std::uint8_t* value) {
    for (std::size_t g = 0; g < b.groups.size(); ++g)
        if (groups >> g & 1)
            for (std::size_t i = 0; i < b.fields.size(); ++i)
                if (b.groups[g].fields >> i & 1) to_cache(c, b.fields[i], value);
}

std::uint32_t known_state(OnuVoiceCache* c, const VoiceBlock& b, std::size_t group) {
    return ctc_field_get(c, b.fields[b.groups[group].known].cache);
}

std::uint32_t unknown_groups(OnuVoiceCache* c, const VoiceBlock& b) {
    std::uint32_t groups = 0;
    for (std::size_t g = 0; g < b.groups.size(); ++g)
        if (known_state(c, b, g) == kUnknown) groups |= 1u << g;
    return groups;
}

// The block's get as part of a setter: its lines carry the setter's name.
CtcOp get_of(const CtcOp& set, const VoiceBlock& b) {
    CtcOp g = set;
    g.kind = CtcKind::Get;
    g.width = 0;
    g.pad = 1;
    g.value_len = b.width;
    return g;
}

}  // namespace

void VoiceValue::put(std::size_t field, std::uint32_t v) {
    const VoiceField& f = block.fields[field];
    put_be(bytes + f.at, f.width, v);
}

void VoiceValue::put_text(std::size_t field, const char* text) {
    const VoiceField& f = block.fields[field];
    voice_text_put(bytes + f.at, f.width, text);
}

std::uint32_t voice_num(const VoiceField& f, const std::uint8_t* value) {
    return get_be(value + f.at, f.width);
}

std::uint8_t voice_block_set(const VoiceSetter& s, OnuPos pos, bool args_ok, VoiceValue& value) {
    const CtcOp& op = *s.op;
    const VoiceBlock& b = *s.block;
    OnuVoiceCache* c = nullptr;
    const auto merge = [&]() -> std::uint8_t {
        OnuCfgCache* cache = onuCfg[pos.pon][pos.onu].cache;
        if (!cache || !(c = cache->voice)) return ONU_RSP_OFFLINE;
        // Groups to copy that the cache does not know are read first.
        if (s.copies & unknown_groups(c, b)) {
            const std::uint32_t unknown = unknown_groups(c, b);
            const CtcOp get = get_of(op, b);
            const std::uint8_t rc =
                ctc_exchange(get, pos, true, {}, [&](std::uint8_t, std::span<const std::uint8_t> v) {
                    groups_to_cache(c, b, unknown, voice_value_of(v));
                });
            if (rc != ONU_RSP_OK) return rc;
        }
        for (std::size_t g = 0; g < b.groups.size(); ++g)
            if (s.copies >> g & 1)
                for (std::size_t i = 0; i < b.fields.size(); ++i)
                    if (b.groups[g].fields >> i & 1) from_cache(c, b.fields[i], value.bytes);
        if (s.warning) {
            const std::uint32_t mode =
                ctc_field_get(c, b.fields[std::size_t(b.select)].cache);
            if (s.warn_modes >> mode & 1)
                qelSyslog(7, "warning:onu(%d-%d-%d) (%s) %s", pos.slot + 1, pos.pon + 1,
                          pos.onu + 1, op.name, s.warning);
        }
        return ONU_RSP_OK;
    };
    return ctc_exchange(
        op, pos, args_ok, {value.bytes, b.width},
        [&](std::uint8_t, std::span<const std::uint8_t> sent) {
            groups_to_cache(c, b, s.own, sent.data());
        },
        merge);
}

std::uint8_t voice_block_get(const CtcOp& op, OnuPos pos, bool args_ok,
                             FnRef<void(const std::uint8_t* value)> take) {
    return ctc_exchange(op, pos, args_ok, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            take(voice_value_of(v));
                        });
}

// A blank would split the replayed line, a '#' beginning a word end it, a
// quote open a quoted word.
bool voice_text_ok(const char* text, std::size_t max) {
    return ctc_text_ok(text, max) && !std::strpbrk(text, " #'");
}

bool qelOnuVoiceTextOk(const char* text, std::size_t len, std::size_t max) {
    if (text == nullptr || len > max || std::memchr(text, 0, len)) return false;
    const std::string copy(text, len);
    return voice_text_ok(copy.c_str(), max);
}

void voice_text_put(std::uint8_t* at, std::size_t width, const char* text) {
    const std::size_t n = strnlen(text, width);
    std::memcpy(at, text, n);
    std::memset(at + n, 0, width - n);
}

void voice_text_take(const std::uint8_t* at, std::size_t width, char* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < width; ++i)
        if (at[i]) out[n++] = char(at[i]);
    out[n] = '\0';
}

namespace {

// Wherever the voice operations are linked in, the OAM dump masks what
// their rows mark secret.
[[maybe_unused]] const bool kVoiceRowsJoined = (ctc_rows_join(kVoiceRows), true);

}  // namespace

// The voice codec: the fields of a voice variable's value and where the
// voice cache keeps each; the block variables (global parameters, H.248,
// SIP) as groups of fields; the block setters as rows naming the groups
// they give and the groups they copy from the cache; texts in their
// fixed-width fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

#include "onu/ctc/ctc_op.h"

// A field of a value: its value bytes and its place in OnuVoiceCache, a
// number (bits of a word) or a text (width + 1 bytes, the last always 0).
struct VoiceField {
    std::uint8_t at, width;
    bool text;
    CacheField cache;
};
#define VOICE_NUM(at, width, member, shift, bits) \
    VoiceField { at, width, false, CTC_FIELD(Voice, OnuVoiceCache, member, shift, bits) }
// A text member must hold the field and a terminator.
#define VOICE_TEXT(at, width, member)                                                      \
    VoiceField {                                                                           \
        at, width, true,                                                                   \
            CacheField {                                                                   \
            CacheRec::Voice,                                                               \
                std::uint16_t(sizeof(OnuVoiceCache::member) == std::size_t(width) + 1      \
                                  ? offsetof(OnuVoiceCache, member)                        \
                                  : throw "a text member holds its field and a terminator"), \
                1, 0, 8                                                                    \
        }                                                                                  \
    }

// Fields kept together, and the 2-bit state (a field index) that says
// whether the cache knows them: 3 none known since link-up.
struct VoiceGroup {
    std::uint32_t fields;  // bit per field index
    std::uint8_t known;
};

// A block variable: its value's width, fields and groups; `select` the
// field whose cached value (the address mode) a setter's warning looks at.
struct VoiceBlock {
    std::uint8_t width;
    std::span<const VoiceField> fields;
    std::span<const VoiceGroup> groups;
    int select = -1;
};

// A block setter: the groups the call gives, those copied from the cache,
// and a warning logged when the cached address mode is one of `warn_modes`.
struct VoiceSetter {
    const CtcOp* op;
    const VoiceBlock* block;
    std::uint8_t own;
    std::uint8_t copies;
    std::uint8_t warn_modes = 0;
    const char* warning = nullptr;
};
constexpr std::uint8_t voice_modes(std::initializer_list<int> modes) {
    std::uint8_t m = 0;
    for (int v : modes) m = std::uint8_t(m | 1u << v);
    return m;
}

// A block's value as the call builds it; bytes not named stay zero.
struct VoiceValue {
    const VoiceBlock& block;
    std::uint8_t bytes[255] = {};

    void put(std::size_t field, std::uint32_t v);
    void put_text(std::size_t field, const char* text);
};

// A block set (steps 1-15): the call's own fields are in `value`. When a
// group to copy is unknown in the cache, the block is read first and every
// unknown group of it cached from the answer; a failed read ends the set
// with its result. On result 3 the own fields are cached.
std::uint8_t voice_block_set(const VoiceSetter& s, OnuPos pos, bool args_ok, VoiceValue& value);
// A block get: on result 3 `take` gets the value bytes (zero past the
// answer).
std::uint8_t voice_block_get(const CtcOp& op, OnuPos pos, bool args_ok,
                             FnRef<void(const std::uint8_t* value)> take);
// A number field of a value.
std::uint32_t voice_num(const VoiceField& f, const std::uint8_t* value);

// A voice text a setter accepts: at most `max` characters, none below
// 0x21, no 0x7F, no '"', '\'' or '#'.
bool voice_text_ok(const char* text, std::size_t max);
// A text into its zero-padded field (no terminator when it fills it).
void voice_text_put(std::uint8_t* at, std::size_t width, const char* text);
// A field's non-zero bytes in order and a terminator: out holds width + 1.
void voice_text_take(const std::uint8_t* at, std::size_t width, char* out);
// A field's bytes kept whole in a cache text, the terminator after them.
template <std::size_t N>
void voice_text_keep(char (&to)[N], const std::uint8_t* from) {
    static_assert(N > 1);
    std::memcpy(to, from, N - 1);
    to[N - 1] = '\0';
}
// A text field of a value, taken the same way.
inline void voice_text_take(const VoiceField& f, const std::uint8_t* value, char* out) {
    voice_text_take(value + f.at, f.width, out);
}
// The answered value bytes of a get (its row's width checked).
inline const std::uint8_t* voice_value_of(std::span<const std::uint8_t> v) {
    return ctc_answer_of(v).data() + 4;
}

// Voice global parameters: one block (0xC7/0x0062) of address mode, static
// address, PPPoE account and voice tagging, set group by group.
#include <atomic>

#include "onu/core/tables.h"
#include "onu/voice/voice.h"
#include "onu/voice/voice_block.h"
#include "onu/voice/voice_rows.h"

namespace {

// Indexes into kFields, so its order must match that array's entries one for one.
enum Field : std::uint8_t { MODE, IP, MASK, GATEWAY, PPPOE, USER, PASSWORD, TAG, CVLAN, SVLAN, PRIO };
// Byte offsets run end to end: 1+4+4+4+1+32+32+1+2+2+1 gives 84, the block width. The three modes
// share `flags` as 2-bit states at shifts 22, 20 and 18, so a reported mode above 3 is cached as
// 3.
constexpr VoiceField kFields[] = {
    VOICE_NUM(0, 1, flags, 22, 2),             // address mode
    VOICE_NUM(1, 4, ip, 0, 32),
    VOICE_NUM(5, 4, mask, 0, 32),
    VOICE_NUM(9, 4, gateway, 0, 32),
    VOICE_NUM(13, 1, flags, 20, 2),            // PPPoE mode
    VOICE_TEXT(14, 32, pppoeUser),
    VOICE_TEXT(46, 32, pppoePassword),
    VOICE_NUM(78, 1, flags, 18, 2),            // tag mode
    VOICE_NUM(79, 2, cvlan, 0, 16),
    VOICE_NUM(81, 2, svlan, 0, 16),
    VOICE_NUM(83, 1, priority, 0, 8),
};
// Indexes into kGroups; a group's bit in a setter's own or copies mask is 1 << its index.
enum Group : std::uint8_t { G_MODE, G_IP, G_PPPOE, G_TAG };
// A group is fetched before a set when its known field's cached state is 3. The address group uses
// the mode field as that state, so it is refetched only while the mode itself is unknown.
constexpr VoiceGroup kGroups[] = {
    {1u << MODE, MODE},
    {1u << IP | 1u << MASK | 1u << GATEWAY, MODE},  // known with the address mode
    {1u << PPPOE | 1u << USER | 1u << PASSWORD, PPPOE},
    {1u << TAG | 1u << CVLAN | 1u << SVLAN | 1u << PRIO, TAG},
};
// select names MODE, so every warning checks the cached address mode.
constexpr VoiceBlock kBlock{84, kFields, kGroups, MODE};

// For example, g(G_PPPOE) is 1 << 2, which is 4.
constexpr std::uint8_t g(Group x) { return std::uint8_t(1u << x); }

// What each setter gives and warns about. Each sends the whole cached
// record with its own fields changed, so the ONU keeps the static address
// and the PPPoE account in every address mode, as the cache does.
constexpr std::uint8_t kAll = g(G_MODE) | g(G_IP) | g(G_PPPOE) | g(G_TAG);
// kAll is 0xF, so this setter gives 0x1 and copies 0xE, the other three groups.
constexpr VoiceSetter kModeSet{&qelOnuVoipModeSet_row, &kBlock, g(G_MODE), kAll & ~g(G_MODE)};
// voice_modes({0, 1, 3}) is 0x0B, so the warning is logged for every cached mode except 2,
// including 3 when the mode is still unknown after the read.
constexpr VoiceSetter kPppoeSet{&qelOnuVoipPppoeSet_row, &kBlock, g(G_PPPOE), kAll & ~g(G_PPPOE),
                                voice_modes({0, 1, 3}), "voip mode is not pppoe ..."};
// voice_modes({1, 2, 3}) is 0x0E, so the warning is logged unless the cached address mode is 0.
constexpr VoiceSetter kStaticIpSet{&qelOnuVoipStaticIpSet_row, &kBlock, g(G_IP), kAll & ~g(G_IP),
                                   voice_modes({1, 2, 3}), "voip mode is not static ip ..."};
constexpr VoiceSetter kTagSet{&qelOnuVoiceTagSet_row, &kBlock, g(G_TAG), kAll & ~g(G_TAG)};

// A single bound covers the address mode, the PPPoE mode and the tag mode.
constexpr std::uint8_t kModeMax = 2;
// The checks use <=, so 4096 itself passes.
constexpr std::uint16_t kVlanMax = 4096;
constexpr std::uint8_t kPriorityMax = 7;

OnuPos at(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) { return {slot, pon, onu, 0}; }

// Reads the field big-endian from a get's value bytes.
std::uint32_t num(const std::uint8_t* v, Field f) { return voice_num(kFields[f], v); }

}  // namespace

// The mode is written before it is checked; a mode above 2 only turns args_ok false.
std::uint8_t qelOnuVoipModeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t mode) {
    VoiceValue v{kBlock};
    v.put(MODE, mode);
    return voice_block_set(kModeSet, at(slot, pon, onu), mode <= kModeMax, v);
}

std::uint8_t qelOnuVoipPppoeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t mode, const char* user, const char* password) {
    // Both texts must pass voice_text_ok before any field is filled, so a rejected call leaves the
    // value all zero.
    const bool ok = mode <= kModeMax && voice_text_ok(user, ONU_PPPOE_TEXT_MAX) &&
                    voice_text_ok(password, ONU_PPPOE_TEXT_MAX);
    VoiceValue v{kBlock};
    if (ok) {
        v.put(PPPOE, mode);
        v.put_text(USER, user);
        v.put_text(PASSWORD, password);
    }
    return voice_block_set(kPppoeSet, at(slot, pon, onu), ok, v);
}

std::uint8_t qelOnuVoipStaticIpSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway) {
    VoiceValue v{kBlock};
    v.put(IP, ip);
    v.put(MASK, mask);
    v.put(GATEWAY, gateway);
    // args_ok is always true, so any three 32-bit addresses are sent. The address-set flag is
    // raised only on an OK result, looked up by pon and onu alone.
    const std::uint8_t rc = voice_block_set(kStaticIpSet, at(slot, pon, onu), true, v);
    // The address is now one a set gave, which the file keeps in any address mode.
    if (rc == ONU_RSP_OK)
        if (OnuCfgCache* c = onuCfg[pon][onu].cache; c && c->voice)
            std::atomic_ref<std::uint32_t>(c->voice->flags).fetch_or(ONU_VOICE_ADDRESS_SET);
    return rc;
}

std::uint8_t qelOnuVoiceTagSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t mode, std::uint16_t cvlan, std::uint16_t svlan,
                               std::uint8_t priority) {
    VoiceValue v{kBlock};
    // Values are written before the range check, and put_be keeps only each field's width of low
    // bytes.
    v.put(TAG, mode);
    v.put(CVLAN, cvlan);
    v.put(SVLAN, svlan);
    v.put(PRIO, priority);
    const bool ok =
        mode <= kModeMax && cvlan <= kVlanMax && svlan <= kVlanMax && priority <= kPriorityMax;
    return voice_block_set(kTagSet, at(slot, pon, onu), ok, v);
}

// The pointer check becomes args_ok, and the lambda writes through the pointer only when
// voice_block_get hands it the answered bytes.
std::uint8_t qelOnuVoipModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* mode) {
    return voice_block_get(qelOnuVoipModeGet_row, at(slot, pon, onu), mode != nullptr,
                           [&](const std::uint8_t* v) { *mode = std::uint8_t(num(v, MODE)); });
}

// Each text is taken with its zero bytes dropped, so user and password each need 33 bytes: the
// 32-byte field plus a terminator.
std::uint8_t qelOnuVoipPppoeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t* mode, char* user, char* password) {
    return voice_block_get(qelOnuVoipPppoeGet_row, at(slot, pon, onu), mode && user && password,
                           [&](const std::uint8_t* v) {
                               *mode = std::uint8_t(num(v, PPPOE));
                               voice_text_take(kFields[USER], v, user);
                               voice_text_take(kFields[PASSWORD], v, password);
                           });
}

std::uint8_t qelOnuVoipStaticIpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint32_t* ip, std::uint32_t* mask,
                                   std::uint32_t* gateway) {
    return voice_block_get(qelOnuVoipStaticIpGet_row, at(slot, pon, onu), ip && mask && gateway,
                           [&](const std::uint8_t* v) {
                               *ip = num(v, IP);
                               *mask = num(v, MASK);
                               *gateway = num(v, GATEWAY);
                           });
}

// The VLANs are 2-byte fields, so the 16-bit casts keep the whole value.
std::uint8_t qelOnuVoiceTagGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* mode, std::uint16_t* cvlan, std::uint16_t* svlan,
                               std::uint8_t* priority) {
    return voice_block_get(qelOnuVoiceTagGet_row, at(slot, pon, onu),
                           mode && cvlan && svlan && priority, [&](const std::uint8_t* v) {
                               *mode = std::uint8_t(num(v, TAG));
                               *cvlan = std::uint16_t(num(v, CVLAN));
                               *svlan = std::uint16_t(num(v, SVLAN));
                               *priority = std::uint8_t(num(v, PRIO));
                           });
}

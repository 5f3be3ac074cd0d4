// Per POTS port: the H.248 user termination id and the SIP account
// (account number, user name, password).
#include "onu/core/tables.h"
#include "onu/voice/voice.h"
#include "onu/voice/voice_block.h"
#include "onu/voice/voice_rows.h"

namespace {

// The SIP user's value: account, user name, password.
constexpr std::size_t kUserAt = ONU_SIP_ACCOUNT_MAX;
// The password takes the account's width (16), so the password occupies bytes 48-63, after the
// account (0-15) and the user name (16-47).
constexpr std::size_t kPasswordAt = kUserAt + ONU_SIP_USER_MAX;
// The total width is 16 + 32 + 16 = 64 bytes.
constexpr std::size_t kSipUserWidth = kPasswordAt + ONU_SIP_ACCOUNT_MAX;

// Returns null when the ONU has no cache or the cache has no voice part.
OnuVoiceCache* voice_cache(std::uint8_t pon, std::uint8_t onu) {
    OnuCfgCache* c = onuCfg[pon][onu].cache;
    return c ? c->voice : nullptr;
}

}  // namespace

std::uint8_t qelOnuVoipPotsH248UserTidSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                          std::uint8_t port, const char* tid) {
    // The TID is checked against ONU_TID_MAX (32) bytes and the accepted characters.
    const bool ok = voice_text_ok(tid, ONU_TID_MAX);
    // The zero-filled buffer pads the TID and is also what gets sent, with ok false, when the TID
    // is refused.
    std::uint8_t v[ONU_TID_MAX] = {};
    if (ok) voice_text_put(v, ONU_TID_MAX, tid);
    return ctc_exchange(qelOnuVoipPotsH248UserTidSet_row, {slot, pon, onu, port}, ok, v,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            // The TID is kept in the slot for its port, from the padded bytes that
                            // were sent.
                            if (OnuVoiceCache* c = voice_cache(pon, onu))
                                voice_text_keep(c->h248Tid[port], v);
                        });
}

std::uint8_t qelOnuVoipPotsH248UserTidGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                          std::uint8_t port, char* tid) {
    // The TID is read from the ONU, and tid must hold ONU_TID_MAX + 1 bytes.
    return ctc_exchange(qelOnuVoipPotsH248UserTidGet_row, {slot, pon, onu, port}, tid != nullptr,
                        {}, [&](std::uint8_t, std::span<const std::uint8_t> a) {
                            voice_text_take(voice_value_of(a), ONU_TID_MAX, tid);
                        });
}

std::uint8_t qelOnuVoipPotsSipUserConfigSet(std::uint8_t slot, std::uint8_t pon,
                                            std::uint8_t onu, std::uint8_t port,
                                            const char* account, const char* user,
                                            const char* password) {
    // All three texts must pass; a single failing text refuses the whole account.
    const bool ok = voice_text_ok(account, ONU_SIP_ACCOUNT_MAX) &&
                    voice_text_ok(user, ONU_SIP_USER_MAX) &&
                    voice_text_ok(password, ONU_SIP_ACCOUNT_MAX);
    // Zero-filling pads the three fields and gives the value sent on refusal.
    std::uint8_t v[kSipUserWidth] = {};
    if (ok) {
        voice_text_put(v, ONU_SIP_ACCOUNT_MAX, account);
        voice_text_put(v + kUserAt, ONU_SIP_USER_MAX, user);
        voice_text_put(v + kPasswordAt, ONU_SIP_ACCOUNT_MAX, password);
    }
    return ctc_exchange(qelOnuVoipPotsSipUserConfigSet_row, {slot, pon, onu, port}, ok, v,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            // A missing cache skips keeping the account, without changing the
                            // result.
                            OnuVoiceCache* c = voice_cache(pon, onu);
                            if (!c) return;
                            OnuSipUser& u = c->sipUser[port];
                            voice_text_keep(u.account, v);
                            voice_text_keep(u.name, v + kUserAt);
                            voice_text_keep(u.password, v + kPasswordAt);
                        });
}

std::uint8_t qelOnuVoipPotsSipUserConfigGet(std::uint8_t slot, std::uint8_t pon,
                                            std::uint8_t onu, std::uint8_t port, char* account,
                                            char* user, char* password) {
    // The account and password buffers need 17 bytes each, and the user name buffer needs 33.
    return ctc_exchange(qelOnuVoipPotsSipUserConfigGet_row, {slot, pon, onu, port},
                        account && user && password, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> a) {
                            const std::uint8_t* v = voice_value_of(a);
                            voice_text_take(v, ONU_SIP_ACCOUNT_MAX, account);
                            voice_text_take(v + kUserAt, ONU_SIP_USER_MAX, user);
                            voice_text_take(v + kPasswordAt, ONU_SIP_ACCOUNT_MAX, password);
                        });
}

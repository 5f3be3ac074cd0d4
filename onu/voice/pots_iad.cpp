// POTS ports and the IAD: a POTS port's admin state and status, fax and
// modem handling, the IAD operation and its information.
#include <cstring>

#include "onu/core/tables.h"
#include "onu/voice/voice.h"
#include "onu/voice/voice_block.h"
#include "onu/voice/voice_rows.h"

namespace {

// A POTS port's admin state: bits 31-30 of the voice flags for port 0,
// 29-28 for port 1.
CacheField pots_admin(std::uint8_t port) {
    // The field starts from the set row's cache field, which is port 0's, and is moved down two
    // bits per port. For port 1 the shift becomes 30 - 2 = 28. The port is therefore 0 or 1.
    CacheField f = qelOnuVoipPotsAdminSet_row.cache;
    f.shift = std::uint8_t(f.shift - 2 * port);
    return f;
}

// Fax and modem: T.38 mode in bits 27-26, control in 25-24.
constexpr std::uint8_t kControlBits = 2;

// The IAD information's value.
constexpr std::size_t kMacLen = 6, kProtocolAt = 6, kVersionAt = 7, kTimeAt = 39, kUsersAt = 71;

}  // namespace

std::uint8_t qelOnuVoipPotsAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    std::uint8_t port, std::uint8_t admin) {
    const CtcOp& op = qelOnuVoipPotsAdminSet_row;
    // The range comes from the operation row's lo and hi. The single admin byte is sent, and the
    // port travels as the fourth address member.
    return ctc_exchange(op, {slot, pon, onu, port}, admin >= op.lo && admin <= op.hi, {&admin, 1},
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            // The cache is updated only when the ONU has a voice cache. Otherwise
                            // the exchange result is returned without anything being kept.
                            if (OnuCfgCache* c = onuCfg[pon][onu].cache; c && c->voice)
                                ctc_field_set(c->voice, pots_admin(port), admin);
                        });
}

// Read from the cache, after the LLID lookup.
std::uint8_t qelOnuVoipPotsAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    std::uint8_t port, std::uint8_t* admin) {
    // The POTS admin state is read from the cache because the ONU is not asked.
    const std::uint8_t rc =
        ctc_address(qelOnuVoipPotsAdminGet_row, {slot, pon, onu, port}, admin != nullptr);
    if (rc != ONU_RSP_OK) return rc;
    const OnuCfgCache* c = onuCfg[pon][onu].cache;
    if (!c || !c->voice) return ONU_RSP_OFFLINE;
    *admin = std::uint8_t(ctc_field_get(c->voice, pots_admin(port)));
    return ONU_RSP_OK;
}

// Read from the cache, after the LLID lookup.
std::uint8_t qelOnuVoipIadOpCacheGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t* op) {
    // The addressing uses the get row, but the value comes from the set row's cache field. The
    // result is therefore the last operation accepted, not the status the ONU reports.
    const std::uint8_t rc = ctc_address(qelOnuVoipIadOpGet_row, {slot, pon, onu, 0}, op != nullptr);
    if (rc != ONU_RSP_OK) return rc;
    const OnuCfgCache* c = onuCfg[pon][onu].cache;
    if (!c || !c->voice) return ONU_RSP_OFFLINE;
    *op = std::uint8_t(ctc_field_get(c->voice, qelOnuVoipIadOpSet_row.cache));
    return ONU_RSP_OK;
}

std::uint8_t qelOnuPotsState(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                             std::uint8_t port, std::uint8_t* state, std::uint8_t* service,
                             std::uint8_t* codec) {
    // The three status bytes are passed on exactly as answered, without a range check.
    return ctc_exchange(qelOnuPotsState_row, {slot, pon, onu, port}, state && service && codec,
                        {}, [&](std::uint8_t, std::span<const std::uint8_t> a) {
                            const std::uint8_t* v = voice_value_of(a);
                            *state = v[0];
                            *service = v[1];
                            *codec = v[2];
                        });
}

std::uint8_t qelOnuFaxModemModeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t t38, std::uint8_t control) {
    const CtcOp& op = qelOnuFaxModemModeSet_row;
    const std::uint8_t value[] = {t38, control};
    // Both values are checked against the same upper bound, op.hi.
    return ctc_exchange(op, {slot, pon, onu, 0}, t38 <= op.hi && control <= op.hi, value,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            // T.38 and control are packed into a single cache field, each keeping
                            // its two bits.
                            if (OnuCfgCache* c = onuCfg[pon][onu].cache; c && c->voice)
                                ctc_field_set(c->voice, op.cache,
                                              std::uint32_t(t38) << kControlBits | control);
                        });
}

std::uint8_t qelOnuFaxModemModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t* t38, std::uint8_t* control) {
    // This getter reads the ONU rather than the cache.
    return ctc_exchange(qelOnuFaxModemModeGet_row, {slot, pon, onu, 0}, t38 && control, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> a) {
                            const std::uint8_t* v = voice_value_of(a);
                            *t38 = v[0];
                            *control = v[1];
                        });
}

std::uint8_t qelOnuIadInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t* mac, std::uint8_t* protocol, char* version,
                              char* time, std::uint8_t* users) {
    return ctc_exchange(qelOnuIadInfoGet_row, {slot, pon, onu, 0},
                        mac && protocol && version && time && users, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> a) {
                            const std::uint8_t* v = voice_value_of(a);
                            // The MAC is copied as six raw bytes with no terminator. mac must hold
                            // at least kMacLen bytes.
                            std::memcpy(mac, v, kMacLen);
                            *protocol = v[kProtocolAt];
                            // Each text gets a terminator, so version and time each need
                            // ONU_IAD_TEXT_MAX + 1 bytes.
                            voice_text_take(v + kVersionAt, ONU_IAD_TEXT_MAX, version);
                            voice_text_take(v + kTimeAt, ONU_IAD_TEXT_MAX, time);
                            *users = v[kUsersAt];
                        });
}

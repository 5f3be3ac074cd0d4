// UNI multicast tag handling and VLAN lists, and the ONU's multicast
// control entries: sets and reads that carry an action byte or rules.
#include <algorithm>
#include <cstring>

#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"

namespace {

// The action byte on the wire.
enum : std::uint8_t { kWireDelete = 0, kWireAdd = 1, kWireClear = 2, kWireList = 3 };

// The UNI record's tag mode, 2 bits wide at bit 13 of its word; the set writes it for every mode,
// switching or not.
constexpr CacheField kTagMode = CTC_FIELD(Uni, OnuUniCache, word, 13, 2);
// The cached rule count, 4 bits wide at bit 9 of the same word; a set caps count at
// ONU_MC_RULES_SET_MAX before it is stored.
constexpr CacheField kRuleCount = CTC_FIELD(Uni, OnuUniCache, word, 9, 4);

// Returns the UNI record of this ONU's cache through ctc_cache_base; every caller here checks for
// null and then skips the caching.
OnuUniCache* uni_of(std::uint8_t pon, std::uint8_t onu, std::uint8_t uni) {
    return static_cast<OnuUniCache*>(ctc_cache_base(onuCfg[pon][onu].cache, CacheRec::Uni, uni));
}

// The ids of a list before its first 0, at most 16.
std::size_t list_len(const std::uint16_t* list) {
    // A null list gives 0. For example {10, 20, 0, 30} gives 2, so the 30 after the terminator is
    // never sent.
    std::size_t n = 0;
    while (list && n < ONU_MC_VLAN_MAX && list[n]) ++n;
    return n;
}

// The list as the ONU keeps it after an action: an add appends the ids it
// does not hold yet (16 at most), a delete takes the given ids out and closes
// the gaps, a clear empties it.
void cache_list(OnuUniCache& u, std::uint8_t action, const std::uint16_t* ids, std::size_t n) {
    // held starts all zero, so the slots not filled are written back as 0 and end the list for
    // list_len-style readers.
    std::uint16_t held[ONU_MC_VLAN_MAX] = {};
    std::size_t count = 0;
    // keep drops 0, any id already held and anything past the cap, so the result holds unique
    // non-zero ids in the order first seen.
    auto keep = [&](std::uint16_t id) {
        if (id != 0 && count < ONU_MC_VLAN_MAX && std::find(held, held + count, id) == held + count)
            held[count++] = id;
    };
    // For add and delete the ids already cached are carried over first; a clear skips them, so
    // nothing survives.
    if (action != kWireClear)
        for (const std::uint16_t& place : u.mcVlan) {
            const auto id = std::uint16_t(onu_cache_bits_get(place, 0, 16));
            // For example, with {5, 7, 9} held, a delete of {7} keeps 5 and 9 and gives {5, 9, 0,
            // ...}.
            if (action != kWireDelete || std::find(ids, ids + n, id) == ids + n) keep(id);
        }
    // New ids go after the old ones, so with 15 held, an add of {3, 4} stores only 3 (if it is not
    // held already).
    if (action == kWireAdd)
        for (std::size_t i = 0; i < n; ++i) keep(ids[i]);
    // All 16 slots are rewritten, so a shorter list also zeroes the old tail.
    for (std::size_t k = 0; k < ONU_MC_VLAN_MAX; ++k) onu_cache_bits_set(u.mcVlan[k], 0, 16, held[k]);
}

// The value is the action byte, then each id in big-endian order, 1 + 2n bytes. For example {100,
// 200} gives 01 00 64 00 C8. A clear sends the action byte alone. The callback given to
// ctc_exchange applies the same action and ids to the cached list.
std::uint8_t vlan_send(OnuPos pos, std::uint8_t action, const std::uint16_t* ids, std::size_t n) {
    const CtcOp& op = qelOnuUniMulticastVlanSet_row;
    // The {action} initializer zeroes the rest; n comes from list_len, so it is at most 16 and
    // fits.
    std::uint8_t value[1 + 2 * ONU_MC_VLAN_MAX] = {action};
    for (std::size_t i = 0; i < n; ++i) put_be16(value + 1 + 2 * i, ids[i]);
    return ctc_exchange(op, pos, true, {value, 1 + 2 * n},
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            OnuUniCache* u = uni_of(pos.pon, pos.onu, pos.port);
                            if (u) cache_list(*u, action, ids, n);
                        });
}

}  // namespace

// ok goes to ctc_exchange as the argument check. A switching set may pass null rules only with
// count 0. When ok is false only the mode byte is built.
std::uint8_t qelOnuUniMulticastTagModeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                          std::uint8_t uni, std::uint8_t mode, std::uint8_t count,
                                          const std::uint16_t (*rules)[2]) {
    const bool switching = mode == ONU_MC_TAG_SWITCH;
    const bool ok = mode <= ONU_MC_TAG_MODE_MAX &&
                    (!switching || (count <= ONU_MC_RULES_SET_MAX && (rules || count == 0)));
    // Switching: mode, count and the rules, then one zero byte; the other
    // modes: the mode, then two zero bytes.
    CtcOp op = qelOnuUniMulticastTagModeSet_row;
    // op is a copy of the shared row, so changing pad here leaves the row itself and its other
    // users untouched.
    op.pad = switching ? 1 : 2;
    // Byte 0 is the mode and byte 1 the count; for the other modes n stays 1, so only the mode is
    // sent.
    std::uint8_t value[2 + 4 * ONU_MC_RULES_SET_MAX] = {mode, count};
    std::size_t n = 1;
    if (ok && switching) {
        n = 2;
        // Each rule is two big-endian 16-bit words. For example, count 2 gives n = 2 + 8 = 10
        // bytes.
        for (std::uint8_t i = 0; i < count; ++i, n += 4) {
            put_be16(value + n, rules[i][0]);
            put_be16(value + n + 2, rules[i][1]);
        }
    }
    return ctc_exchange(op, {slot, pon, onu, uni}, ok, {value, n},
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            OnuUniCache* u = uni_of(pon, onu, uni);
                            if (!u) return;
                            // The mode is cached for every mode. A non-switching set leaves the
                            // cached rule count and pairs as they were.
                            ctc_field_set(u, kTagMode, mode);
                            if (!switching) return;
                            ctc_field_set(u, kRuleCount, count);
                            for (std::uint8_t i = 0; i < count; ++i)
                                for (int k = 0; k < 2; ++k)
                                    onu_cache_bits_set(u->mcSwitch[i][k], 0, 16, rules[i][k]);
                        });
}

// at() reads any byte past the answer's end as 0, so a short answer yields zeros and not an
// overrun. For any mode other than switching, *count and rules are left unwritten. rules is flat:
// pair i sits at rules[2i] and rules[2i+1].
std::uint8_t qelOnuUniMulticastTagModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                          std::uint8_t uni, std::uint8_t* mode,
                                          std::uint8_t* count, std::uint16_t* rules) {
    return ctc_exchange(qelOnuUniMulticastTagModeGet_row, {slot, pon, onu, uni},
                        mode && count && rules, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            auto at = [&](std::size_t i) -> std::uint8_t {
                                return i < v.size() ? v[i] : 0;
                            };
                            *mode = at(0);
                            if (*mode != ONU_MC_TAG_SWITCH) return;
                            *count = at(1);
                            // Never more than the 8 pairs the caller has room for.
                            const std::size_t words = 2u * std::min<std::size_t>(*count, 8);
                            for (std::size_t i = 0; i < words; ++i)
                                rules[i] = std::uint16_t(at(2 + 2 * i) << 8 | at(3 + 2 * i));
                        });
}

// The API operations map to wire actions. Add and delete need a non-null list; a clear takes a
// null list as empty. A null list, or any other operation, falls through to ctc_arg_error and
// ONU_RSP_BAD_VALUE. An add whose list begins with 0 sends the action byte alone.
std::uint8_t qelOnuUniMulticastVlanSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, const std::uint16_t* list,
                                       std::uint8_t operation) {
    const OnuPos pos{slot, pon, onu, uni};
    const std::size_t n = list_len(list);
    switch (operation) {
    case ONU_MC_VLAN_ADD:
        if (!list) break;
        return vlan_send(pos, kWireAdd, list, n);
    case ONU_MC_VLAN_DELETE:
        if (!list) break;
        return vlan_send(pos, kWireDelete, list, n);
    case ONU_MC_VLAN_CLEAR: {
        // A clear given a list clears, then adds the list.
        const std::uint8_t rc = vlan_send(pos, kWireClear, nullptr, 0);
        if (rc != ONU_RSP_OK || n == 0) return rc;
        return vlan_send(pos, kWireAdd, list, n);
    }
    default: break;
    }
    ctc_arg_error(qelOnuUniMulticastVlanSet_row, pos);
    return ONU_RSP_BAD_VALUE;
}

std::uint8_t qelOnuUniMulticastVlanGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, std::uint16_t* ids) {
    // The request value is a width of 1 and the list action.
    const std::uint8_t list[] = {1, kWireList};  // width 1: list
    std::uint8_t rc = ONU_RSP_OK;
    const std::uint8_t got = ctc_exchange(
        qelOnuUniMulticastVlanGet_row, {slot, pon, onu, uni}, ids != nullptr, list,
        [&](std::uint8_t, std::span<const std::uint8_t> v) {
            // An answer that does not start with the list action makes the result ONU_RSP_ERROR,
            // but an error from the exchange itself still wins at the return.
            if (v.empty() || v[0] != kWireList) {
                rc = ONU_RSP_ERROR;
                return;
            }
            // The width's whole ids after the action byte, 16 at most.
            const std::size_t n = std::min((v.size() - 1) / 2, ONU_MC_VLAN_MAX);
            for (std::size_t i = 0; i < n; ++i)
                ids[i] = get_be16(v.data() + 1 + 2 * i);
        });
    return got == ONU_RSP_OK ? rc : got;
}

std::uint8_t qelOnuMulticastGroupCrear(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // Sends the action row with port 0 and no value.
    return ctc_action(qelOnuMulticastGroupCrear_row, {slot, pon, onu, 0});
}

std::uint8_t qelOnuMulticastGroupGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t* entries, std::size_t* received) {
    const std::uint8_t list[] = {1, kWireList};  // width 1: list
    std::uint8_t rc = ONU_RSP_OK;
    // received is optional; it is zeroed first, so any failure leaves it at 0.
    if (received) *received = 0;
    const std::uint8_t got = ctc_exchange(
        qelOnuMulticastGroupGet_row, {slot, pon, onu, 0}, entries != nullptr, list,
        [&](std::uint8_t, std::span<const std::uint8_t> v) {
            if (v.empty() || v[0] != kWireList) {
                rc = ONU_RSP_ERROR;
                return;
            }
            // The raw bytes after the action byte are copied unparsed, capped at ONU_MC_GROUP_BUF.
            const std::size_t n = std::min<std::size_t>(v.size() - 1, ONU_MC_GROUP_BUF);
            std::memcpy(entries, v.data() + 1, n);
            if (received) *received = n;
        });
    return got == ONU_RSP_OK ? rc : got;
}

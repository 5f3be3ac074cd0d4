// The request operations: the rows of olt_ops.inc over the common pattern,
// then the operations with their own shape.
#include "chip/olt_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chip/olt_req.h"
#include "chip/pon_pkt.h"
#include "chip/receivers.h"

// Prepends the device to a row's parameter list; __VA_OPT__ drops the comma when the row has none,
// so OLT_P() gives just `std::uint16_t dev` and OLT_P(std::uint16_t port) gives `std::uint16_t
// dev, std::uint16_t port`.
#define OLT_P(...) std::uint16_t dev __VA_OPT__(,) __VA_ARGS__
// A row's `keys` is itself a parenthesised list, so `olt_words keys` becomes a call such as
// olt_words(port, llid); the answer's length is the id's record length for those key words, copied
// out only on result 0.
#define OLT_GET(name, params, keys)                                   \
    std::int32_t name(OLT_P params, void* out) {                      \
        return olt_get_rec(API_##name, dev, olt_words keys, out);     \
    }
// Sends the caller's record with the length olt_req_data_len finds for the id and these key words;
// a null `in` gives 2 and nothing is sent.
#define OLT_SET(name, params, keys)                                   \
    std::int32_t name(OLT_P params, const void* in) {                 \
        return olt_set_rec(API_##name, dev, olt_words keys, in);      \
    }
// The record is the raw bytes of the one parameter named by `value`, in host order, with sizeof
// taken from its declared type, so a std::uint16_t parameter sends 2 bytes.
#define OLT_SET_VAL(name, params, keys, value)                                               \
    std::int32_t name(OLT_P params) {                                                        \
        return olt_set_req(API_##name, dev, olt_words keys, {{&value, sizeof value}});       \
    }
// No record: the data length is 0, so the buffer holds only the key words, and with no key words
// no buffer is taken at all.
#define OLT_CMD(name, params, keys) \
    std::int32_t name(OLT_P params) { return olt_set_req(API_##name, dev, olt_words keys, {}); }
// Counted rows expand like the fixed ones here, because olt_req_data_len reads the count from the
// key words.
#define OLT_GET_N OLT_GET
#define OLT_SET_N OLT_SET
#include "chip/olt_ops.inc"

// The frame is dumped first and then sent, so a dump appears even when the request fails; the
// effective bound is the smaller one, 1474 bytes, and a refused length returns 2 with neither a
// dump nor a send.
std::int32_t olt_app_oam_send(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                              const void* frame, std::uint16_t len) {
    // A frame longer than one request can carry is refused like an oversized one.
    if (!frame || len > OLT_OAM_FRAME_MAX || len > OLT_OAM_FRAME_SENDABLE)
        return OLT_OP_NULL_POINTER;
    // The longest title, "llid(65535-65535-65535) send", is 28 characters plus the terminator, so
    // 32 bytes never truncates it.
    char title[32];
    std::snprintf(title, sizeof title, "llid(%d-%d-%d) send", dev, port, llid);
    // The dump hook is optional and runs only when one is registered.
    if (auto dump = chip_receivers.epon_dump_ctc_oam_packet)
        dump(title, static_cast<const std::uint8_t*>(frame), len);
    // Key words port, llid and len (12 bytes), then exactly len frame bytes; a len of 0 sends the
    // key alone.
    return olt_set_req(API_olt_app_oam_send, dev, olt_words(port, llid, len), {{frame, len}});
}

namespace {
// 40 + 8 = 48, so the count occupies the last 8 bytes of the record.
constexpr std::uint32_t kPtpCfgLen = 48;
constexpr std::uint32_t kPtpCountOff = 40;
}  // namespace

std::int32_t olt_app_ptp_pon_cfg_get(std::uint16_t dev, std::uint16_t port, void* out) {
    // The answer length comes from the id's record, not from kPtpCfgLen.
    std::int32_t rc = olt_get_rec(API_olt_app_ptp_pon_cfg_get, dev, olt_words(port), out);
    // The conversion runs only on result 0, which is also the only result on which olt_get_rec
    // copied the answer in.
    if (rc == 0) {
        // memcpy rather than a cast because out + 40 need not be aligned for 8-byte types; a count
        // of 2,500,000 becomes 2.5.
        auto* rec = static_cast<std::uint8_t*>(out) + kPtpCountOff;
        std::uint64_t count;
        std::memcpy(&count, rec, 8);
        double v = static_cast<double>(count) / 1000000.0;
        std::memcpy(rec, &v, 8);
    }
    return rc;
}

std::int32_t olt_app_ptp_pon_cfg_set(std::uint16_t dev, std::uint16_t port, std::int32_t mask,
                                     void* in) {
    // Tested before the record is touched, because the rewrite below writes through `in`.
    if (!in) return OLT_OP_NULL_POINTER;
    auto* rec = static_cast<std::uint8_t*>(in) + kPtpCountOff;
    double v;
    std::memcpy(&v, rec, 8);
    // 2.5 becomes 2,500,000.
    double scaled = v * 1000000.0;
    // Truncated toward zero; values outside the unsigned range saturate.
    std::uint64_t count = !(scaled > 0) ? 0
                        : scaled >= 18446744073709551616.0 ? UINT64_MAX
                        : static_cast<std::uint64_t>(scaled);
    // Written back in place; `in` then holds the count, and the whole 48 bytes are sent from it.
    std::memcpy(rec, &count, 8);
    return olt_set_req(API_olt_app_ptp_pon_cfg_set, dev, olt_words(port, mask), {{in, kPtpCfgLen}});
}

std::int32_t olt_mpcp_dereg_mac_set(std::uint16_t dev, std::uint16_t port, const void* mac,
                                    std::uint8_t reason) {
    // The reason is zero-extended into a second key word after the port, and the MAC record's
    // length comes from the id.
    return olt_set_rec(API_olt_mpcp_dereg_mac_set, dev, olt_words(port, reason), mac);
}

std::int32_t olt_om_lao_mode_set(std::uint16_t dev, std::uint16_t port, std::uint32_t enable,
                                 const void* in) {
    // The record is 16 bytes: enable in bytes 0–3, then 12 bytes from `in`.
    return olt_set_req(API_olt_om_lao_mode_set, dev, olt_words(port), {{&enable, 4}, {in, 12}});
}

std::int32_t olt_vlan_qinq_dn_range_get(std::uint16_t dev, std::uint16_t first,
                                        std::uint16_t* v1, std::uint16_t* v2,
                                        std::uint16_t* v3, std::uint16_t* v4) {
    // The 8 answer bytes are dealt out in pairs to v1..v4 in order; any null pointer gives 2
    // before anything is sent.
    return olt_get_req(API_olt_vlan_qinq_dn_range_get, dev, olt_words(first), {{v1, 2}, {v2, 2},
                       {v3, 2}, {v4, 2}});
}

std::int32_t olt_vlan_qinq_dn_range_set(std::uint16_t dev, std::uint16_t first,
                                        std::uint16_t v1, std::uint16_t v2,
                                        std::uint16_t v3, std::uint16_t v4) {
    return olt_set_req(API_olt_vlan_qinq_dn_range_set, dev, olt_words(first), {{&v1, 2}, {&v2, 2},
                       {&v3, 2}, {&v4, 2}});
}

// A 28-byte answer split 2 + 26.
std::int32_t olt_vlan_pon_sd_table_get(std::uint16_t dev, std::uint16_t port, void* value_out,
                                       void* body_out) {
    return olt_get_req(API_olt_vlan_pon_sd_table_get, dev, olt_words(port), {{value_out, 2},
                       {body_out, 26}});
}

std::int32_t olt_vlan_pon_sd_table_set(std::uint16_t dev, std::uint16_t port,
                                       std::uint16_t value, std::int32_t mask,
                                       const void* body) {
    // The mask follows the port as a second key word.
    return olt_set_req(API_olt_vlan_pon_sd_table_set, dev, olt_words(port, mask), {{&value, 2},
                       {body, 26}});
}

std::int32_t olt_vlan_pon_md_table_get(std::uint16_t dev, std::uint16_t pon, std::uint16_t llid,
                                       std::uint32_t domain, void* head_out, void* body_out) {
    // Three key words (12 bytes) and a 34-byte answer split 8 + 26.
    return olt_get_req(API_olt_vlan_pon_md_table_get, dev, olt_words(pon, llid, domain),
                       {{head_out, 8}, {body_out, 26}});
}

std::int32_t olt_vlan_pon_md_table_set(std::uint16_t dev, std::uint16_t pon, std::uint16_t llid,
                                       std::uint32_t domain, std::int32_t mask,
                                       const void* head, const void* body) {
    return olt_set_req(API_olt_vlan_pon_md_table_set, dev, olt_words(pon, llid, domain, mask),
                       {{head, 8}, {body, 26}});
}

std::int32_t olt_l2_fdb_table_get(std::uint16_t dev, std::uint16_t index, void* out2,
                                  void* entry_out) {
    // The answer is also copied on ESS_REQ_LAST_ENTRY, so the final entry of a table walk reaches
    // the caller.
    return olt_get_req(API_olt_l2_fdb_table_get, dev, olt_words(index), {{out2, 2}, {entry_out,
                       24}},
                       OltCopy::On0Or3);
}

std::int32_t olt_l2_fdb_adv_get(std::uint16_t dev, std::uint16_t index, const void* mac,
                                void* entry_out) {
    // The key is the index word followed by 6 raw MAC bytes (10 bytes); a null mac makes the call
    // return 2.
    return olt_get_rec(API_olt_l2_fdb_adv_get, dev, olt_words(index).bytes(mac, 6), entry_out,
                       OltCopy::On0Or3);
}

std::int32_t olt_l2_fdb_entry_get(std::uint16_t dev, const void* entry, void* entry_out) {
    // The 24-byte entry itself is the whole key, with no words before it.
    return olt_get_rec(API_olt_l2_fdb_entry_get, dev, OltKey().bytes(entry, 24), entry_out,
                       OltCopy::On0Or3);
}

std::int32_t olt_l2_fdb_srch_entry_get(std::uint16_t dev, std::uint16_t start,
                                       std::uint16_t count, std::uint16_t* next,
                                       std::uint16_t* found, void* entries) {
    // Tested here because the lambda writes through all three pointers without checking them.
    if (!next || !found || !entries) return OLT_OP_NULL_POINTER;
    // OltTake is a plain function pointer, so the lambda cannot capture; its state reaches it
    // through ctx instead.
    struct Out { std::uint16_t* next; std::uint16_t* found; std::uint8_t* entries; std::uint16_t count; };
    Out out{next, found, static_cast<std::uint8_t*>(entries), count};
    // Only what the chip says it found, and never more than `count`
    // entries, reaches the caller.
    return olt_get_with(API_olt_l2_fdb_srch_entry_get, dev, olt_words(start, count),
                        4 + 24u * count, OltCopy::On0,
                        [](const std::uint8_t* a, void* ctx) {
                            auto* o = static_cast<Out*>(ctx);
                            std::uint16_t head[2];
                            std::memcpy(head, a, 4);
                            // With count 10 and the chip reporting 15, found becomes 10 and 240
                            // entry bytes are copied; with count 0 only the 4 header bytes are
                            // asked for.
                            const std::uint16_t n = std::min(head[1], o->count);
                            *o->next = head[0];
                            *o->found = n;
                            std::memcpy(o->entries, a + 4, std::size_t(n) * 24);
                        },
                        &out);
}

std::int32_t olt_sub_dn_rule_get(std::uint16_t dev, std::uint16_t zone, const void* rule,
                                 void* out) {
    // Key: zone word, 28 rule bytes and 84 zero bytes, 116 of the 128 allowed.
    return olt_get_rec(API_olt_sub_dn_rule_get, dev, olt_words(zone).bytes(rule, 28).zeros(84),
                       out);
}

std::int32_t olt_sub_dn_rule_get_next(std::uint16_t dev, std::uint16_t zone, const void* rule,
                                      void* out) {
    // Unlike the plain get, the key carries no zero padding, and the answer is also copied on
    // ESS_REQ_LAST_ENTRY.
    return olt_get_rec(API_olt_sub_dn_rule_get_next, dev, olt_words(zone).bytes(rule, 28), out,
                       OltCopy::On0Or3);
}

std::int32_t olt_sub_vlan_rule_get(std::uint16_t dev, const void* rule, void* out) {
    // 12 rule bytes plus 36 zeros make a 48-byte key.
    return olt_get_rec(API_olt_sub_vlan_rule_get, dev, OltKey().bytes(rule, 12).zeros(36), out);
}

std::int32_t olt_sub_vlan_rule_get_next(std::uint16_t dev, const void* rule, void* out) {
    return olt_get_rec(API_olt_sub_vlan_rule_get_next, dev, OltKey().bytes(rule, 12), out,
                       OltCopy::On0Or3);
}

std::int32_t olt_sys_log_get(std::uint16_t dev, std::uint32_t selector) {
    // No answer is asked for; the buffer holds only the selector word, and only the result comes
    // back.
    return olt_get_req(API_olt_sys_log_get, dev, olt_words(selector), {});
}

std::int32_t olt_sys_ptp_latch_get(std::uint16_t dev, std::uint32_t* first,
                                   std::uint32_t* second) {
    // No key words, but an 8-byte answer, so a buffer is still taken.
    return olt_get_req(API_olt_sys_ptp_latch_get, dev, olt_words(), {{second, 4}, {first, 4}});
}

std::int32_t olt_sys_ptp_adjust_set(std::uint16_t dev, std::uint32_t first,
                                    std::uint32_t second) {
    // The record carries first then second, in the order of the arguments.
    return olt_set_req(API_olt_sys_ptp_adjust_set, dev, olt_words(), {{&first, 4}, {&second, 4}});
}

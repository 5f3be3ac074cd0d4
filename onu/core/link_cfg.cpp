// Per-link settings at the chip.
#include "onu/core/link_cfg.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "onu/core/state.h"
#include "onu/core/template.h"
#include "system/syslog.h"

namespace {

// The LLID scheduler record's fields set from a downstream SLA.
constexpr std::size_t kSchedLen = 656;
// These are offsets in the 656-byte scheduler record that dn_write overwrites; every other byte is
// written back exactly as it was read.
constexpr std::size_t kSchedWeight = 2, kSchedInterval = 4, kSchedBurst = 6, kSchedTokens = 8;
// The ingress behaviour record is 24 bytes long, and qelLinkAdminRead reports its byte 21.
constexpr std::size_t kIngressLen = 24, kIngressAdmin = 21;

// A chip request refused right after registration is tried once more after
// this pause.
void retry_pause() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

struct Where {
    std::uint16_t dev, port, llid;
};
// dev is slot * 2 + pon / 4 and port is pon & 3. For example, slot 0 pon 6 gives dev 1, port 2;
// the LLID comes from the link record.
Where where(std::uint8_t slot, std::uint8_t pon, const OnuLinkRecord* r) {
    return {std::uint16_t(slot * 2 + pon / 4), std::uint16_t(pon & 3), r->llid};
}

// The link's record, from the cache when set; stored there when given.
OnuLinkRecord* lookup(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                      OnuLinkRecord** cache) {
    // A filled cache is used without a new lookup, so slot, pon, onu and link are not consulted. A
    // failed lookup returns nullptr and leaves the cache unchanged.
    if (cache && *cache) return *cache;
    OnuLinkRecord* r = nullptr;
    if (qelGetLinkCfg(slot, pon, onu, link, &r) != 0 || !r) return nullptr;
    if (cache) *cache = r;
    return r;
}

// This logs and returns 1, so callers can simply write return bad(fn).
int bad(const char* fn, const char* text = "(%s) Bad parameters. \n") {
    qelSyslog(7, text, fn);
    return 1;
}

// The layout is FIR at 0, CIR at 4, PIR at 8 and weight at 12, with bytes 14 and 15 left zero.
std::array<std::uint8_t, LINK_UP_SLA_LEN> up_record(const LinkUpSla& s) {
    std::array<std::uint8_t, LINK_UP_SLA_LEN> r{};
    rec_put32(r.data(), 0, s.fir);
    rec_put32(r.data(), 4, s.cir);
    rec_put32(r.data(), 8, s.pir);
    rec_put16(r.data(), 12, s.weight);
    return r;
}

// Only qelLinkSlaDefault passes retry; the setters try the chip once.
int up_write(const char* fn, const Where& w, const LinkUpSla& s, bool retry) {
    const auto rec = up_record(s);
    std::int32_t rc = olt_dba_upstream_sla_cfg_set(w.dev, w.port, w.llid, rec.data());
    if (rc != 0 && retry) {
        retry_pause();
        rc = olt_dba_upstream_sla_cfg_set(w.dev, w.port, w.llid, rec.data());
    }
    if (rc == 0) return 0;
    qelSyslog(7, "(%s) Set device %d port %d llid %d sla cfg failed, return %d.\n", fn, w.dev,
              w.port, w.llid, int(rc));
    return 1;
}

// Reads the scheduler record, sets the SLA's fields and writes it back.
int dn_write(const char* fn, const Where& w, const LinkDnSla& s, bool retry) {
    // This is a read-modify-write, so scheduler fields not taken from the SLA keep the chip's
    // values. A failed read writes nothing.
    std::array<std::uint8_t, kSchedLen> rec{};
    std::int32_t rc = olt_sched_onu_cfg_get(w.dev, w.port, w.llid, rec.data());
    if (rc != 0 && retry) {
        retry_pause();
        rc = olt_sched_onu_cfg_get(w.dev, w.port, w.llid, rec.data());
    }
    if (rc != 0) {
        qelSyslog(7, "(%s) Get device %d port %d llid %d sched cfg failed, return %d.\n", fn,
                  w.dev, w.port, w.llid, int(rc));
        return 1;
    }
    std::uint32_t tokens = 0, interval = 0;
    // A PIR of 0 leaves tokens and interval at 0, the same result qelLinkShaperCalc gives for 0.
    if (s.pir != 0) qelLinkShaperCalc(s.pir, &tokens, &interval);
    rec[kSchedWeight] = std::uint8_t(s.weight);
    // Interval and burst are narrowed to 16 bits; tokens keeps all 32.
    rec_put16(rec.data(), kSchedInterval, std::uint16_t(interval));
    rec_put16(rec.data(), kSchedBurst, std::uint16_t(s.burst));
    rec_put32(rec.data(), kSchedTokens, tokens);
    rc = olt_sched_onu_cfg_set(w.dev, w.port, w.llid, rec.data());
    if (rc != 0 && retry) {
        retry_pause();
        rc = olt_sched_onu_cfg_set(w.dev, w.port, w.llid, rec.data());
    }
    if (rc == 0) return 0;
    qelSyslog(7, "(%s) Set device %d port %d llid %d sched cfg failed, return %d.\n", fn, w.dev,
              w.port, w.llid, int(rc));
    return 1;
}

constexpr char kBadSla[] = "Bad parameters.";

}  // namespace

// The range rules run in order and the first refusal is returned. The order rule then refuses fir
// 100, cir 100, pir 116, because 100 + 16 >= 116, and accepts pir 117.
RuleResult qelLinkUpSlaCheck(const LinkUpSla& s) {
    for (auto [rule, v] : {std::pair{&kLinkUpFirRule, s.fir}, {&kLinkUpCirRule, s.cir}, {&kLinkUpPirRule, s.pir},
                           {&kLinkUpWeightRule, std::uint32_t(s.weight)}})
        if (RuleResult r = rule->check(long(v), kBadSla); !r.taken()) return r;
    if (s.pir < s.cir || s.cir < s.fir || s.fir + 16 >= s.pir) return rule_state(kBadSla);
    return kRuleTaken;
}

// Only ranges are checked here; the downstream fields have no order rule among them.
RuleResult qelLinkDnSlaCheck(const LinkDnSla& s) {
    for (auto [rule, v] : {std::pair{&kLinkDnPirRule, s.pir}, {&kLinkDnBurstRule, s.burst},
                           {&kLinkDnWeightRule, std::uint32_t(s.weight)}})
        if (RuleResult r = rule->check(long(v), kBadSla); !r.taken()) return r;
    return kRuleTaken;
}

// Each branch picks the shortest interval whose tokens come out whole. Rate 1200 gives 3 tokens at
// interval 1; rate 1000 (1000 % 400 = 200) gives 5 at interval 2; rate 1300 gives 13 at interval
// 4.
void qelLinkShaperCalc(std::uint32_t rate, std::uint32_t* tokens, std::uint32_t* interval) {
    if (rate == 1000000 || rate == 0) {
        *tokens = 0;
        *interval = 0;
    } else if (rate % 400 == 0) {
        *tokens = rate / 400;
        *interval = 1;
    } else if (rate % 200 == 0) {
        *tokens = rate / 200;
        *interval = 2;
    } else if (rate % 100 == 0) {
        *tokens = rate / 100;
        *interval = 4;
    } else {
        // Rate 0 was handled above, so this never divides by zero. For rate 150, iv = 173333 is
        // capped at 250; the product 37500 gives 93 tokens with remainder 300, which rounds up to
        // 94, and 94 x 400 / 250 = 150.4.
        std::uint32_t iv = 26000000u / rate;
        if (iv > 250) iv = 250;
        const std::uint32_t product = iv * rate;
        *interval = iv;
        *tokens = product / 400 + (product % 400 >= 200 ? 1 : 0);
    }
}

// The lookup comes before validation here, so even a refused SLA fills the cache. The record
// changes only after the chip accepts.
int qelLinkUpStreamSlaSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          std::uint8_t link, const LinkUpSla* sla, OnuLinkRecord** cache) {
    static constexpr char fn[] = "qelLinkUpStreamSlaSet";
    OnuLinkRecord* r = lookup(slot, pon, onu, link, cache);
    if (!r) return 1;
    if (!sla || !qelLinkUpSlaCheck(*sla).taken()) return bad(fn);
    if (up_write(fn, where(slot, pon, r), *sla, false) != 0) return 1;
    r->upSla = *sla;
    return 0;
}

int qelLinkDnStreamSlaSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          std::uint8_t link, const LinkDnSla* sla, OnuLinkRecord** cache) {
    static constexpr char fn[] = "qelLinkDnStreamSlaSet";
    // Validation comes first, so a bad SLA neither looks anything up nor fills the cache.
    if (!sla || !qelLinkDnSlaCheck(*sla).taken()) return bad(fn);
    OnuLinkRecord* r = lookup(slot, pon, onu, link, cache);
    if (!r) return 1;
    if (dn_write(fn, where(slot, pon, r), *sla, false) != 0) return 1;
    r->dnSla = *sla;
    return 0;
}

int qelLinkSlaRecordGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                        LinkSlaArea* out) {
    if (!out) return bad("qelLinkSlaRecordGet");
    OnuLinkRecord* r = lookup(slot, pon, onu, link, nullptr);
    if (!r) return 1;
    *out = {&r->upSla, &r->dnSla};
    return 0;
}

namespace {

// The gets copy from a set cache, else from the looked-up record, and never
// fill the cache.
template <class T>
int sla_get(const char* fn, std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
            std::uint8_t link, T* out, OnuLinkRecord** cache, T* (*field)(LinkSlaArea&)) {
    // field chooses the up or down pointer of the area, and that SLA is copied out.
    if (!out) return bad(fn);
    LinkSlaArea area{};
    if (cache && *cache) {
        area = {&(*cache)->upSla, &(*cache)->dnSla};
    } else if (qelLinkSlaRecordGet(slot, pon, onu, link, &area) != 0) {
        qelSyslog(7, "(%s) get slot %d olt %d onu %d link %d sla cfg failed. \n", fn, slot + 1,
                  pon + 1, onu + 1, link + 1);
        return 1;
    }
    *out = *field(area);
    return 0;
}

}  // namespace

int qelLinkUpStreamSlaGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          std::uint8_t link, LinkUpSla* out, OnuLinkRecord** cache) {
    return sla_get<LinkUpSla>("qelLinkUpStreamSlaGet", slot, pon, onu, link, out, cache,
                              [](LinkSlaArea& a) { return a.up; });
}

int qelLinkDnStreamSlaGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          std::uint8_t link, LinkDnSla* out, OnuLinkRecord** cache) {
    return sla_get<LinkDnSla>("qelLinkDnStreamSlaGet", slot, pon, onu, link, out, cache,
                              [](LinkSlaArea& a) { return a.dn; });
}

// The values come from template 0. Upstream is written first, so a downstream failure leaves the
// new upstream SLA applied and recorded. Both writes retry once.
int qelLinkSlaDefault(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                      OnuLinkRecord** cache) {
    static constexpr char fn[] = "qelLinkSlaDefault";
    OnuLinkRecord* r = lookup(slot, pon, onu, link, cache);
    const OnuTemplate* t = onu_template(0);
    if (!r || !t) return 1;
    const LinkUpSla up{t->slaUpFir, t->slaUpCir, t->slaUpPir, t->slaUpWeight};
    const LinkDnSla dn{t->slaDnPir, t->slaDnBurst, t->slaDnWeight};
    const Where w = where(slot, pon, r);
    if (up_write(fn, w, up, true) != 0) return 1;
    r->upSla = up;
    if (dn_write(fn, w, dn, true) != 0) return 1;
    r->dnSla = dn;
    return 0;
}

int qelLlidLearningSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                       std::uint16_t limit, OnuLinkRecord** cache) {
    OnuLinkRecord* r = lookup(slot, pon, onu, link, cache);
    // An out-of-range limit is refused without logging, and an unchanged limit returns 0 without
    // touching the chip.
    if (!r || !kLinkMacLimitRule.takes(limit)) return 1;
    if (r->learnLimit == limit) return 0;
    const Where w = where(slot, pon, r);
    // The sub-index is port * 512 + LLID; for example, port 2 LLID 5 gives 1029.
    if (olt_l2_fdb_sub_limit_set(w.dev, std::uint16_t(w.port * 512 + w.llid), limit) != 0)
        return 1;
    r->learnLimit = limit;
    return 0;
}

int qelLlidLearningGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                       std::uint16_t* out, OnuLinkRecord** cache) {
    if (!out) return bad("qelLlidLearningGet");
    OnuLinkRecord* r = lookup(slot, pon, onu, link, cache);
    if (!r) return 1;
    *out = r->learnLimit;
    return 0;
}

int qelLinkEncryptSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                      std::uint8_t enable) {
    OnuLinkRecord* r = lookup(slot, pon, onu, link, nullptr);
    if (!r) return 1;
    const Where w = where(slot, pon, r);
    const std::int32_t rc = olt_crypto_llid_enable_set(w.dev, w.port, w.llid, enable != 0);
    if (rc != 0) {
        qelSyslog(7, "(%s) Set device %d port %d llid %d encrypt failed, return %d.\n",
                  "qelLinkEncryptSet", w.dev, w.port, w.llid, int(rc));
        return 1;
    }
    // The chip receives enable as a bool, but the record's 4-bit field stores enable's low four
    // bits. The field is only updated after the chip accepts.
    r->mark = std::uint16_t((r->mark & ~(0xF << LINK_MARK_CRYPT_SHIFT)) |
                            ((enable & 0xF) << LINK_MARK_CRYPT_SHIFT));
    return 0;
}

int qelLinkEncryptGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                      std::uint8_t* admin, std::uint8_t* running) {
    static constexpr char fn[] = "qelLinkEncryptGet";
    if (!admin) return bad(fn);
    OnuLinkRecord* r = lookup(slot, pon, onu, link, nullptr);
    if (!r) return 1;
    const Where w = where(slot, pon, r);
    std::uint8_t state[2] = {};
    // Both states are read from the chip, not the record; admin is required and running is
    // optional.
    if (olt_crypto_llid_enable_get(w.dev, w.port, w.llid, state) != 0) {
        qelSyslog(7, "(%s) get slot %d olt %d onu %d link %d encrypt failed. \n", fn, slot + 1,
                  pon + 1, onu + 1, link + 1);
        return 1;
    }
    *admin = state[0];
    if (running) *running = state[1];
    return 0;
}

int qelLinkAdminRead(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                     std::uint8_t* state, OnuLinkRecord** cache) {
    static constexpr char fn[] = "qelLinkAdminRead";
    if (!state) return bad(fn, "(%s) Bad parameters.\n");
    OnuLinkRecord* r = lookup(slot, pon, onu, link, cache);
    if (!r) return 1;
    const Where w = where(slot, pon, r);
    std::array<std::uint8_t, kIngressLen> rec{};
    const std::int32_t rc = olt_llid_ingress_behavior_get(w.dev, w.port, w.llid, rec.data());
    if (rc != 0) {
        qelSyslog(7, "(%s) Get slot %d olt %d onu %d link %d admin status failed. return %d.\n", fn,
                  slot + 1, pon + 1, onu + 1, link + 1, int(rc));
        return 1;
    }
    *state = rec[kIngressAdmin];
    return 0;
}

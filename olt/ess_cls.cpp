// Classification rules: the host copy of every installed rule in the
// classification list, its half of a chip rule pair, and the meter of a
// rated rule on a QoS flow.
#include "olt/ess_cls.h"

#include <array>
#include <cstring>

#include "chip/olt_ops.h"
#include "olt/ess_check.h"
#include "olt/ess_cls_pair.h"
#include "olt/ess_index_list.h"
#include "olt/ess_layout.h"
#include "osal/modlog.h"
#include "platform/host/bytes.h"

// Each record is an index head plus a copy of the EssClsRule; the list index is the rule's entry.
// An IP rule holds two consecutive indexes, even and odd, and the odd record holds a copy of the
// same rule.
EssDevIndexList ess_qos_cls_list;
// Records here are bare index entries. The index is the flow id that goes into a rule's action
// entry and into olt_te_flow_trtcm_set.
EssDevIndexList ess_qos_flow_list;

namespace {

using ClsRecord = EssIndexRecord<EssClsRule>;

constexpr std::uint16_t kPortNum = 8;
// A port rule's range is 8192 + 64 * port up to that + 51, and PON ports 0-3 start 32 further in.
// For example, port 1 gives 8288-8307 and port 5 gives 8512-8563.
constexpr std::uint32_t kPortRuleBase = 8192;  // entry of port 0's first rule
constexpr std::uint32_t kPortRuleSpan = 64;    // entries per port
constexpr std::uint32_t kPonPortFirst = 32;    // a PON port's rules start here
constexpr std::uint32_t kPortRuleLast = 51;
constexpr std::uint16_t kVlanMax = 4094;
constexpr std::uint32_t kRateNoLimit = 1000000;
constexpr std::uint16_t kForwardToCpu = 0xFFFF;  // written as 0x7FFF
// Forward values 0-3 send to a port given by forwardTarget, and 4-10 are written as the value
// itself. 254 clears permit. Any other value leaves forwarding off and the rule permitting.
constexpr std::uint8_t kForwardMax = 11, kForwardPortMax = 3, kDeny = 254;
// Two 8-byte groups, committed at 0 and peak at 8. Each holds a 16-bit timer, a 16-bit burst * 4
// and a 32-bit delta.
constexpr std::size_t kTrtcmLen = 16;

// Logs at level 6 with the function name first and returns rc unchanged, so callers can return its
// result directly.
int fail(int rc, const char* fmt, const char* fn, auto... args) {
    cs_log_msg(6, CS_MOD_ESS, fmt, fn, args...);
    return rc;
}

bool is_port_rule(const EssClsRule& r) { return r.bind_llid == ESS_LLID_ALL; }

bool ip_word_set(const std::uint8_t* w) { return get_be32(w) != 0; }
// Only the first four bytes of each address are tested, and both must be non-zero. Such a rule
// takes a whole chip pair as one range rule.
bool is_ip_rule(const EssClsRule& r) {
    return r.ipSel < 2 && ip_word_set(r.ipHigh) && ip_word_set(r.ipLow);
}

// Where a rule's entries lie and how an entry maps to a chip pair.
struct Place {
    // first..last is the index range handed to the list. base is subtracted from an index before
    // halving to get the chip's pair number. sub_id is used only for LLID rules.
    std::uint32_t first, last, base;
    std::uint16_t sub_id;
    bool port;
    // Two entries per pair: with base 8192, index 8289 gives pair 48. The caller takes the half
    // from index & 1.
    std::uint32_t pair(std::uint32_t index) const { return (index - base) / 2; }
};

Place place_of(const EssClsRule& r) {
    if (is_port_rule(r)) {
        const std::uint32_t start = kPortRuleBase + kPortRuleSpan * r.bind_port;
        const std::uint32_t first = start + (r.bind_port < ESS_PON_PORT_NUM ? kPonPortFirst : 0);
        return {first, start + kPortRuleLast, kPortRuleBase, 0, true};
    }
    // For an LLID rule, l entries per LLID follow from the port's LLID count m, and base = l * (m
    // * port + llid). Upstream gets the l/4 entries from base + l/2, and downstream those from
    // base. For example, with m = 64 and l = 8, port 1 LLID 3 gives base 536, upstream 540-541 and
    // downstream 536-537.
    const std::uint16_t m = ess_max_llid_num_get(0, r.bind_port);
    std::uint16_t l = 0;
    ess_cls_length_per_llid(m, &l);
    const std::uint32_t base = std::uint32_t(l) * (std::uint32_t(m) * r.bind_port + r.bind_llid);
    const std::uint32_t first = r.direction == 0 ? base + l / 2 : base;
    return {first, first + l / 4 - 1, base, ess_sub_id(r.bind_port, r.bind_llid), false};
}

// Reads the whole 260-byte pair: port rules by global pair number, LLID rules by subscriber id,
// direction and pair number.
int pair_get(std::uint16_t dev, const Place& p, const EssClsRule& r, std::uint32_t pair,
             cls::Pair& out, const char* fn) {
    if (p.port) {
        if (int rc = olt_cls_g_rule_get(dev, pair, out.data()))
            return fail(rc, "%s(): Get port classification rule failed,  dev:%d port:%d id:%d ret:%d\n",
                        fn, dev, r.bind_port, int(pair), rc);
        return 0;
    }
    if (int rc = olt_cls_s_rule_get(dev, p.sub_id, r.direction, pair, out.data()))
        return fail(rc, "%s(): Get sub classification rule failed,  dev:%d sub_id:%d id:%d ret:%d\n",
                    fn, dev, p.sub_id, int(pair), rc);
    return 0;
}

// Writes the whole pair back, so callers read it first to keep the other half's rule.
int pair_set(std::uint16_t dev, const Place& p, const EssClsRule& r, std::uint32_t pair,
             cls::Pair& in, const char* fn) {
    if (p.port) {
        if (int rc = olt_cls_g_rule_set(dev, pair, -1, in.data()))
            return fail(rc, "%s(): Set port classification rule failed,  dev:%d port:%d id:%d ret:%d\n",
                        fn, dev, r.bind_port, int(pair), rc);
        return 0;
    }
    if (int rc = olt_cls_s_rule_set(dev, p.sub_id, r.direction, pair, -1, in.data()))
        return fail(rc,
                    "%s(): Set sub classification rule failed,  dev:%d sub_id:%d direction:%d id:%d ret:%d\n",
                    fn, dev, p.sub_id, r.direction, int(pair), rc);
    return 0;
}

// The selectors of a rule: when each is present, its mask bit and what it
// writes into the rule's own match entry.
struct Selector {
    std::uint32_t mask;
    bool (*present)(const EssClsRule&);
    void (*write)(cls::Pair&, unsigned half, const EssClsRule&);
};

// ess_cls_add applies these in order, ORing each present selector's bit into the mask. The state
// of the half must already be set, because the MAC writer reads it.
constexpr Selector kSelectors[] = {
    {0x0001, [](const EssClsRule& r) { return r.macSel < 3; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) {
         const bool l34 = p.get(cls::kState, h) == cls::STATE_L34;
         // macSel 2 (both) gives kind 0. Destination gives 1 and source 2, plus 2 in an L3/4 half;
         // source under L34, for example, gives 4.
         const std::uint8_t kind = r.macSel == 2 ? 0 : std::uint8_t(r.macSel + 1 + (l34 ? 2 : 0));
         p.set(cls::kMacKind, kind, h);
         // Both addresses are copied whatever macSel is.
         p.put(cls::kDstMac, r.dstMac, h);
         p.put(cls::kSrcMac, r.srcMac, h);
     }},
    {0x0002, [](const EssClsRule& r) { return r.tagCount < 4; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) { p.set(cls::kTagCount, r.tagCount, h); }},
    {0x0004, [](const EssClsRule& r) { return r.vidSel < 4; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) {
         p.set(cls::kVidSel, r.vidSel, h);
         p.set(cls::kVidFlag0, r.vidFlags[0], h);
         p.set(cls::kVidFlag1, r.vidFlags[1], h);
         p.set(cls::kVidHigh, r.vidHigh, h);
         p.set(cls::kVidLow, r.vidLow, h);
     }},
    {0x0008, [](const EssClsRule& r) { return r.dot1pSel < 4; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) {
         p.set(cls::kDot1pSel, r.dot1pSel, h);
         p.set(cls::kDot1pHigh, r.dot1pHigh, h);
         p.set(cls::kDot1pLow, r.dot1pLow, h);
     }},
    // 0x0010, the ether type, needs the chip: written by the add itself.
    {0x0020, [](const EssClsRule& r) { return r.dscpUnset == 0; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) { p.set(cls::kDscp, r.dscp, h); }},
    {0x0040, [](const EssClsRule& r) { return r.protoUnset == 0; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) { p.set(cls::kProto, r.proto, h); }},
    {0x0080, [](const EssClsRule& r) { return r.extra1 < 2; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) { p.set(cls::kExtra1, r.extra1, h); }},
    {0x0200, [](const EssClsRule& r) { return r.extra2 < 2; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) { p.set(cls::kExtra2, r.extra2 & 1, h); }},
    {0x0400, [](const EssClsRule& r) { return r.extra3 < 8; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) { p.set(cls::kExtra3, r.extra3, h); }},
    {0x0100, [](const EssClsRule& r) { return r.ipSel < 2; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) {
         // Destination matches the ipHigh word and source the ipLow word. For an IP rule, half 0
         // is rewritten later by the range block in ess_cls_add.
         if (r.ipSel == 0) {
             p.set(cls::kIpKind, 5, h);
             p.set(cls::kIpDstBits, 31, h);
             p.set(cls::kIpHigh, get_be32(r.ipHigh), h);
         } else {
             p.set(cls::kIpKind, 6, h);
             p.set(cls::kIpSrcBits, 31, h);
             p.set(cls::kIpLow, get_be32(r.ipLow), h);
         }
     }},
    {0x0800, [](const EssClsRule& r) { return r.l4Sel < 4; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) {
         // l4Sel 3 is written as 9; 0-2 go as they are.
         p.set(cls::kL4Sel, r.l4Sel == 3 ? 9 : r.l4Sel, h);
         p.set(cls::kDstPortHigh, r.dstPortHigh, h);
         p.set(cls::kDstPortLow, r.dstPortLow, h);
         p.set(cls::kSrcPortHigh, r.srcPortHigh, h);
         p.set(cls::kSrcPortLow, r.srcPortLow, h);
     }},
    {0x1000, [](const EssClsRule& r) { return r.extra4 < 32; },
     [](cls::Pair& p, unsigned h, const EssClsRule& r) { p.set(cls::kExtra4, r.extra4, h); }},
};
constexpr std::uint32_t kMaskEtherType = 0x0010;
constexpr std::uint32_t kMaskIp = 0x0100;

// A double MAC match, or a VID or 802.1p selector below 3, cannot share a rule with any L3/4
// selector. ess_cls_add rejects that mix with 2.
bool l2_double(const EssClsRule& r) { return r.macSel == 2 || r.vidSel < 3 || r.dot1pSel < 3; }
bool l34_any(const EssClsRule& r) {
    return r.dscpUnset == 0 || r.protoUnset == 0 || r.extra1 < 2 || r.extra2 < 2 || r.ipSel < 2 ||
           r.extra3 < 8 || r.extra4 < 32;
}
// Sets every L3/4 selector to 255, so absent values such as extra1 = 5 read as unset in the
// caller's rule.
void l34_unset(EssClsRule& r) {
    r.dscpUnset = r.protoUnset = r.extra1 = r.extra2 = r.ipSel = r.extra3 = r.extra4 =
        ESS_CLS_UNSET;
}

void write_action(cls::Pair& p, unsigned h, const EssClsRule& r) {
    using namespace cls;
    // Every enable flag is cleared first, so an action left in this half by an earlier rule does
    // not carry over. Each action is switched on only when its value is in range; unset 255 or 256
    // values skip it.
    p.set(kActValid, 1, h);
    p.set(kActByte1, 1, h);
    p.set(kSetVlan, r.set_vlan_id, h);
    for (Field f : {kTopVlanOn, kInnerVlanOn, kDot1pRemarkOn, kDscpRemarkOn, kCosOn, kForwardOn,
                    kMeterOn, kFlowOn})
        p.set(f, 0, h);
    p.set(kPermit, 1, h);
    p.set(kActByte23, 3, h);
    p.set(kActByte24, 1, h);
    if (r.cos < 8) {
        p.set(kCos, r.cos, h);
        p.set(kCosOn, 1, h);
    }
    if (r.dot1pRemark < 8) {
        p.set(kDot1pRemark, r.dot1pRemark, h);
        p.set(kDot1pRemarkOn, 1, h);
    }
    if (r.dscpRemark < 256) {
        p.set(kDscpRemark, r.dscpRemark, h);
        p.set(kDscpRemarkOn, 1, h);
    }
    if (r.forward < kForwardMax) {
        p.set(kPermit, 1, h);
        p.set(kForwardOn, 1, h);
        const bool to_port = r.forward <= kForwardPortMax;
        p.set(kForwardToPort, to_port ? 1 : 0, h);
        std::uint16_t v = to_port ? r.forwardTarget : r.forward;
        // For example, forward 2 with target 0xFFFF writes 0x7FFF.
        if (to_port && v == kForwardToCpu) v = 0x7FFF;
        p.set(kForwardValue, v, h);
    } else if (r.forward == kDeny) {
        p.set(kPermit, 0, h);
    }
    if (r.topVlanOp < 4) {
        p.set(kTopVlanOp, r.topVlanOp, h);
        p.set(kTopVlanOn, 1, h);
    }
    if (r.innerVlanOp < 4) {
        p.set(kInnerVlanOp, r.innerVlanOp, h);
        p.set(kInnerVlanOn, 1, h);
    }
}

// Writes one 8-byte group at `at`; burst is truncated to 16 bits after * 4. A rate of 0 leaves
// timer and delta at 0. For example, cir 1000 and cbs 64 give timer 1, burst 256 and delta 4.
void trtcm_rate(std::uint8_t* rec, std::size_t at, std::uint32_t rate, std::uint32_t burst) {
    std::uint32_t delta = 0;
    std::uint16_t timer = 0;
    if (rate) ess_te_calc_parameter(rate, &delta, &timer);
    rec_put16(rec, at, timer);
    rec_put16(rec, at + 2, std::uint16_t(burst * 4));
    rec_put32(rec, at + 4, delta);
}

// Takes the indexes of an IP rule: an even index whose partner is free too,
// so that the range rule never lands on another rule's half. The partner
// holds a copy of the rule.
int take_ip_pair(std::uint16_t dev, EssClsRule& r, const Place& p) {
    int rc = ESS_FULL;
    // Starts at the first even index and stops before last, so i + 1 stays in range; first 8289
    // starts at 8290. ESS_FULL on one index moves on to the next pair, and a range with no free
    // pair returns ESS_FULL.
    for (std::uint32_t i = p.first + (p.first & 1); i < p.last; i += 2) {
        rc = ess_qos_cls_add(dev, &r, i, i);
        if (rc == ESS_FULL) continue;
        if (rc != 0) return rc;
        EssClsRule partner = r;
        rc = ess_qos_cls_add(dev, &partner, i + 1, i + 1);
        if (rc == 0) {
            r.entry = i;
            return 0;
        }
        // The even record is released before trying the next pair or returning the partner's
        // error.
        ess_qos_cls_del(dev, i);
        if (rc != ESS_FULL) return rc;
    }
    return rc;
}

// Undoes an add's list records and flow after a failure.
int give_back(std::uint16_t dev, const EssClsRule& r, bool ip, int flow, int rc) {
    // Frees the flow (0 means none), then the partner record, then the rule's own record.
    if (flow > 0) ess_qos_flow_del(dev, std::uint16_t(flow));
    if (ip) ess_qos_cls_del(dev, r.entry + 1);
    ess_qos_cls_del(dev, r.entry);
    return rc;
}

template <class F>
int flush_walk(std::uint16_t dev, const char* fn, F matches) {
    int rc = 0;
    std::uint32_t at = ESS_CLS_FIRST;
    EssClsRule r{};
    // After a delete, `at` stays put, so the next lookup returns whatever followed the deleted
    // record. Only a skipped rule moves `at` forward.
    while (ess_qos_cls_get_next(dev, at, &r) == 0) {
        if (!matches(r)) {
            at = r.entry;
            continue;
        }
        rc = ess_cls_del(dev, r.entry);
        if (rc != 0) {
            cs_log_msg(6, CS_MOD_ESS, "%s(): ess_cls_del failed,  dev:%d entry:%d ret:%d\n", fn,
                       dev, int(r.entry), rc);
            return rc;
        }
    }
    return rc;
}

}  // namespace

void ess_te_calc_parameter(std::uint32_t rate, std::uint32_t* delta, std::uint16_t* timer) {
    // Null outputs or a rate of 0 leave the outputs untouched. 1000000 means no limit (0, 0). 1000
    // gives delta 4 and timer 1; 375 gives delta 3 and timer 2.
    if (!delta || !timer || rate == 0) return;
    if (rate == kRateNoLimit) {
        *timer = 0;
        *delta = 0;
    } else if (rate % 250 == 0) {
        *delta = rate / 250;
        *timer = 1;
    } else if (rate % 125 == 0) {
        *delta = rate / 125;
        *timer = 2;
    } else {
        // For other rates the timer is 26000000 / rate capped at 250, and delta is rate * timer /
        // 400 rounded half up. For example, rate 300 gives timer 250 and 75000 / 400 = 187.5, so
        // delta 188. The 64-bit product keeps large rates from overflowing.
        std::uint32_t t = 26000000u / rate;
        if (t > 250) t = 250;
        const std::uint64_t x = std::uint64_t(rate) * t;
        *timer = std::uint16_t(t);
        *delta = std::uint32_t(x / 400 + (x % 400 >= 200 ? 1 : 0));
    }
}

int ess_qos_cls_add(std::uint16_t dev, EssClsRule* rule, std::uint32_t first,
                    std::uint32_t last) {
    static constexpr char fn[] = "ess_qos_cls_add";
    if (!rule) return ess_assert_fail(fn, __LINE__);
    ClsRecord rec{};
    // The copy is taken before the list picks an index, so its stored entry field is the old one.
    // The getters replace it with head.index.
    rec.data = *rule;
    const int rc = ess_dev_index_list_add(&ess_qos_cls_list, dev, first, last, &rec, sizeof rec);
    if (rc != 0) return fail(rc, "%s(): add qos cls to index list failed \n", fn);
    rule->entry = rec.head.index;
    return 0;
}

int ess_qos_cls_get(std::uint16_t dev, std::uint32_t index, EssClsRule* out) {
    if (!out) return ess_assert_fail("ess_qos_cls_get", __LINE__);
    ClsRecord rec{};
    const int rc = ess_dev_index_list_get(&ess_qos_cls_list, dev, &rec, sizeof rec, index);
    // The list's result is passed on unchanged; ess_cls_del turns any failure here into 3.
    if (rc != 0) return rc;
    *out = rec.data;
    out->entry = rec.head.index;
    return 0;
}

int ess_qos_cls_get_next(std::uint16_t dev, std::uint32_t index, EssClsRule* out) {
    if (!out) return ess_assert_fail("ess_qos_cls_get_next", __LINE__);
    ClsRecord rec{};
    const int rc = ess_dev_index_list_get_next(&ess_qos_cls_list, dev, &rec, sizeof rec, index);
    if (rc != 0) return rc;
    *out = rec.data;
    out->entry = rec.head.index;
    return 0;
}

int ess_qos_cls_del(std::uint16_t dev, std::uint32_t index) {
    return ess_dev_index_list_del(&ess_qos_cls_list, dev, index);
}

int ess_qos_flow_add(std::uint16_t dev, std::uint16_t* flow, std::uint32_t first,
                     std::uint32_t last) {
    static constexpr char fn[] = "ess_qos_flow_add";
    if (!flow) return ess_assert_fail(fn, __LINE__);
    EssIndexEntry rec{};
    const int rc = ess_dev_index_list_add(&ess_qos_flow_list, dev, first, last, &rec, sizeof rec);
    if (rc != 0) return fail(rc, "%s(): add qos flow to index list failed \n", fn);
    *flow = std::uint16_t(rec.index);
    return 0;
}

int ess_qos_flow_del(std::uint16_t dev, std::uint16_t flow) {
    return ess_dev_index_list_del(&ess_qos_flow_list, dev, flow);
}

int ess_cls_add(std::uint16_t dev, EssClsRule* rule) {
    static constexpr char fn[] = "ess_cls_add";
    if (!rule) return ess_assert_fail(fn, __LINE__);
    EssClsRule& r = *rule;
    if (r.bind_port >= kPortNum) return ess_bad_range(fn, "cfg->bind_port", r.bind_port, 0, 7);
    if (!ess_llid_ok(r.bind_llid)) return ess_bad_llid(fn, "cfg->bind_llid", r.bind_llid);
    // The VLAN written into the action must be 1-4094.
    if (r.set_vlan_id < 1 || r.set_vlan_id > kVlanMax)
        return ess_bad_range(fn, "cfg->set_vlan_id", r.set_vlan_id, 1, kVlanMax);
    if (r.direction > 1) return ess_bad_flag(fn, "cfg->direction", r.direction);
    // Ports 4-7 have only port rules, whatever LLID was given.
    if (r.bind_port >= ESS_PON_PORT_NUM) r.bind_llid = ESS_LLID_ALL;

    const Place place = place_of(r);
    const bool ip = is_ip_rule(r);
    // An IP rule takes an even/odd pair of indexes; any other rule takes one index anywhere in its
    // range.
    int rc = ip ? take_ip_pair(dev, r, place) : ess_qos_cls_add(dev, &r, place.first, place.last);
    if (rc != 0) return fail(rc, "%s(): Add to list failed, ret = %d \n", fn, rc);
    const std::uint32_t pair = place.pair(r.entry);
    // An IP rule always uses half 0. For example, non-IP index 8289 on port 1 is pair 48, half 1.
    const unsigned half = ip ? 0 : r.entry & 1;
    cs_log_msg(0, CS_MOD_ESS,
               "%s(): ess_qos_cls_add success, start:%d end:%d cls_id:%d id:%d i:%d\n", fn,
               int(place.first), int(place.last), int(r.entry), int(pair), int(half));

    cls::Pair p;
    // The pair is read first so the other half's rule survives the whole-pair write.
    if ((rc = pair_get(dev, place, r, pair, p, fn))) return give_back(dev, r, ip, 0, rc);
    // Head type 1 makes the two halves independent rules.
    p.set(cls::kHeadValid, 1);
    p.set(cls::kHeadType, 1);
    p.set(cls::kHeadByte2, 0);
    p.set(cls::kState, cls::STATE_L2, half);
    p.set(cls::kMatchByte1, 0, half);
    p.set(cls::kPrecedence, r.precedence, half);
    p.set(cls::kMask, 0, half);

    // With the double L2 match and no L3/4 selector, the rule stays L2 and the absent L3/4 values
    // are normalised to 255.
    if (l2_double(r)) {
        if (l34_any(r)) {
            cs_log_msg(6, CS_MOD_ESS, "%s(): Such Cls parameter can not coexist in one rule! \n", fn);
            return give_back(dev, r, ip, 0, ESS_BAD_ARG);
        }
        l34_unset(r);
    } else if (l34_any(r)) {
        p.set(cls::kState, cls::STATE_L34, half);
    }
    // The other half keeps an L2 or L3/4 rule; any other state is marked free.
    cls::free_unless_used(p, half ^ 1);

    std::uint32_t mask = 0;
    for (const Selector& s : kSelectors) {
        if (!s.present(r)) continue;
        mask |= s.mask;
        s.write(p, half, r);
    }
    // The ether type needs an id from the chip. Nothing has been written to the chip yet, so
    // failure only undoes the list records.
    if (r.etherTypeUnset == 0) {
        const std::uint8_t id = ess_ether_type_id_get(dev, r.etherType);
        if (id == ESS_ETHER_TYPE_NONE) {
            cs_log_msg(6, CS_MOD_ESS, "%s(): get ether_type_id failed \n", fn);
            return give_back(dev, r, ip, 0, ESS_FULL);
        }
        mask |= kMaskEtherType;
        p.set(cls::kEtherTypeId, id, half);
    }
    if (ip) {
        // Head type 0 and state RANGE turn the whole pair into one range rule from ipLow to
        // ipHigh. This overwrites the IP selector's single-address fields in half 0.
        p.set(cls::kHeadType, 0);
        p.set(cls::kHeadByte2, 0);
        p.set(cls::kState, cls::STATE_RANGE, 0);
        p.set(cls::kMatchByte1, 0, 0);
        p.set(cls::kPrecedence, r.precedence, 0);
        mask |= kMaskIp;
        p.set(cls::kIpKind, r.ipSel == 0 ? 1 : 2, 0);
        p.set(cls::kIpDstBits, 31, 0);
        p.set(cls::kIpLow, get_be32(r.ipLow), 0);
        p.set(cls::kIpHigh, get_be32(r.ipHigh), 0);
    }
    p.set(cls::kMask, mask, half);
    p.set(cls::kMatchByte89, 0, half);
    p.set(cls::kMatchWord92, 0, half);
    p.set(cls::kMatchWord96, 0, half);

    write_action(p, half, r);
    int flow = 0;
    // The meter and flow flags go into the action before the single pair write, so the chip sees
    // the rule with its flow id.
    if (r.rateUnset == 0) {
        std::uint16_t f = 0;
        if ((rc = ess_qos_flow_add(dev, &f, ESS_QOS_FLOW_MIN, ESS_QOS_FLOW_MAX))) {
            cs_log_msg(6, CS_MOD_ESS, "%s(): Get flowid failed,  dev:%d ret:%d\n", fn, dev, rc);
            return give_back(dev, r, ip, 0, rc);
        }
        flow = f;
        cs_log_msg(0, CS_MOD_ESS, "%s(): Flow_id: %d \n", fn, flow);
        p.set(cls::kMeterOn, 1, half);
        p.set(cls::kFlowOn, 1, half);
        p.set(cls::kFlowId, f, half);
    }
    // From here a failure also gives back the flow.
    if ((rc = pair_set(dev, place, r, pair, p, fn))) return give_back(dev, r, ip, flow, rc);
    if (flow) {
        // The meter is set only after the rule is on the chip.
        std::array<std::uint8_t, kTrtcmLen> m{};
        trtcm_rate(m.data(), 0, r.cir, r.cbs);
        trtcm_rate(m.data(), 8, r.pir, r.pbs);
        if ((rc = olt_te_flow_trtcm_set(dev, std::uint32_t(flow), m.data()))) {
            cs_log_msg(6, CS_MOD_ESS, "%s(): Set te flow trtcm failed,  dev:%d flow_id:%d ret:%d\n",
                       fn, dev, flow, rc);
            // The half written above goes back to free: no rule without its meter.
            p.set(cls::kState, cls::STATE_FREE, half);
            // Head type 1 is restored to undo the range pairing. The write's own result is
            // ignored; the meter failure is what gets returned.
            if (ip) p.set(cls::kHeadType, 1);
            pair_set(dev, place, r, pair, p, fn);
            return give_back(dev, r, ip, flow, rc);
        }
    }
    return 0;
}

int ess_cls_del(std::uint16_t dev, std::uint32_t index) {
    static constexpr char fn[] = "ess_cls_del";
    EssClsRule r{};
    // The host copy supplies the port, LLID and direction that locate the rule on the chip.
    if (ess_qos_cls_get(dev, index, &r) != 0)
        return fail(ESS_NOT_FOUND, "%s(): No such entry in the list, entry = %d \n", fn,
                    int(index));
    const Place place = place_of(r);
    const bool ip = is_ip_rule(r);
    // Deleting by the odd index reads the partner copy, which has the same fields, and still
    // removes both records.
    if (ip) index &= ~1u;  // an IP rule is known by the even index of its pair
    const std::uint32_t pair = place.pair(index);
    const unsigned half = index & 1;
    cls::Pair p;
    if (int rc = pair_get(dev, place, r, pair, p, fn)) return rc;
    // Both halves of an IP pair are freed and the head goes back to two independent rules.
    if (ip) {
        p.set(cls::kHeadValid, 1);
        p.set(cls::kHeadType, 1);
        p.set(cls::kHeadByte2, 0);
        for (unsigned h = 0; h < 2; ++h) {
            p.set(cls::kState, cls::STATE_FREE, h);
            p.set(cls::kMatchByte1, 0, h);
            p.set(cls::kMask, 0, h);
        }
    } else {
        p.set(cls::kState, cls::STATE_FREE, half);
    }
    if (int rc = pair_set(dev, place, r, pair, p, fn)) return rc;
    const unsigned act = ip ? 0 : half;
    // p still holds the action of the deleted half, so its flow id is read after the write. The
    // meter is zeroed before the flow id is released.
    if (p.get(cls::kFlowOn, act) == 1) {
        const std::uint16_t flow = std::uint16_t(p.get(cls::kFlowId, act));
        const std::array<std::uint8_t, kTrtcmLen> zero{};
        if (int rc = olt_te_flow_trtcm_set(dev, flow, zero.data()))
            return fail(rc, "%s(): Set te flow trtcm failed,  dev:%d flow_id:%d ret:%d\n", fn, dev,
                        flow, rc);
        if (int rc = ess_qos_flow_del(dev, flow))
            return fail(rc, "%s(): Del qos flow list failed,  dev:%d flow_id:%d ret:%d\n", fn, dev,
                        flow, rc);
    }
    if (ip) {
        // The partner record goes before the rule's own record.
        if (int rc = ess_qos_cls_del(dev, index + 1))
            return fail(rc, "%s(): Del to list failed, ret = %d \n", fn, rc);
    }
    return ess_qos_cls_del(dev, index);
}

int ess_cls_get(std::uint16_t dev, std::uint32_t index, EssClsRule* out) {
    if (!out) return ess_assert_fail("ess_cls_get", __LINE__);
    // This walks the list, so an IP rule's odd partner copy is returned as its own entry too.
    return ess_qos_cls_get_next(dev, index, out);
}

int ess_cls_flush_all(std::uint16_t dev) {
    static constexpr char fn[] = "ess_cls_flush_all";
    EssClsRule r{};
    // Each pass deletes the current first record, along with its partner if it is an IP rule. The
    // loop ends when the list is empty or a delete fails.
    while (ess_qos_cls_get_next(dev, ESS_CLS_FIRST, &r) == 0) {
        if (int rc = ess_cls_del(dev, r.entry)) {
            cs_log_msg(6, CS_MOD_ESS, "%s(): ess_cls_del failed,  dev:%d entry:%d ret:%d\n", fn,
                       dev, int(r.entry), rc);
            return rc;
        }
    }
    return 0;
}

int ess_cls_flush_port(std::uint16_t dev, std::uint16_t port) {
    static constexpr char fn[] = "ess_cls_flush_port";
    if (port >= kPortNum) return ess_bad_range(fn, "bind_port", port, 0, 7);
    // Matches only port rules of the port; LLID rules on a PON port are left in place.
    return flush_walk(dev, fn, [&](const EssClsRule& r) {
        return r.bind_port == port && r.bind_llid == ESS_LLID_ALL;
    });
}

int ess_cls_flush_llid(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    static constexpr char fn[] = "ess_cls_flush_llid";
    if (port >= ESS_PON_PORT_NUM) return ess_bad_range(fn, "bind_port", port, 0, 3);
    if (!ess_llid_ok(llid)) return ess_bad_llid(fn, "bind_llid", llid);
    // The whole-port LLID value flushes the port's port rules instead.
    if (llid == ESS_LLID_ALL) return ess_cls_flush_port(dev, port);
    return flush_walk(dev, fn, [&](const EssClsRule& r) {
        return r.bind_port == port && r.bind_llid == llid;
    });
}

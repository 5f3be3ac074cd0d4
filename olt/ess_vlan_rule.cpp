// Numbered VLAN rules: operation rules (QinQ push and translation) as
// upstream classification rule halves, and cross-connects (a downstream rule
// in a rule zone and a subscriber upstream rule). The host keeps each in its
// index list; the rule id is its index.
#include <array>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_check.h"
#include "olt/ess_cls_pair.h"
#include "olt/ess_layout.h"
#include "olt/ess_vlan.h"
#include "osal/modlog.h"

namespace {

// Upper bound for a cross-connect's top VLAN; ess_vlan_cross_add accepts 1 to 4094 inclusive and
// rejects 0.
constexpr std::uint16_t kVlanMax = 4094;
// Allowed destination ports of a cross-connect. up_rule also measures the uplink offset from
// kUplinkFirst, so port 4 is the first uplink.
constexpr std::uint16_t kUplinkFirst = 4, kUplinkLast = 7;
// A priority of 0xFFFF turns the 802.1p remark and CoS enables off. The low three bits (7) are
// still written into the value fields.
constexpr std::uint16_t kKeepPriority = 0xFFFF;
// Byte sizes of the downstream record built by dn_rule and the upstream record read and rewritten
// by up_rule.
constexpr std::size_t kDnRuleLen = 28, kUpRuleLen = 24;

// Every failure message in this file goes out at level 6 under the ESS VLAN module.
void log6(const char* fmt, auto... args) { cs_log_msg(6, CS_MOD_ESS_VLAN, fmt, args...); }

// Match word and matched VID (false: the first VID) by type.
struct OpType {
    // The operation type from EssVlanOpCfg::type that op_type looks up.
    std::uint16_t type;
    // Written to cls::kMask of the rule's half.
    std::uint32_t word;
    // When true, kVidLow takes secondVid instead of firstVid.
    bool second;
    // Written to kTopVlanOn and kInnerVlanOn. For type 37, for example, top is 0 and inner is 1.
    std::int8_t act5, act7;  // translation only
};
// QinQ types 1 to 8. A type not listed here leaves the rule's mask and low VID unset, but the rest
// of the rule is still written.
constexpr OpType kQinq[] = {{1, 4, false, 0, 0},  {2, 4, true, 0, 0},   {3, 16, false, 0, 0},
                            {4, 8, false, 0, 0},  {5, 20, false, 0, 0}, {6, 12, false, 0, 0},
                            {7, 20, true, 0, 0},  {8, 12, true, 0, 0}};
// Translation types 33 to 40 come in pairs that differ only in which VID is matched. Types 33/34
// turn the top-VLAN flag on; the rest turn the inner-VLAN flag on.
constexpr OpType kTrans[] = {{33, 4, true, 1, 0},  {34, 4, false, 1, 0}, {35, 4, true, 0, 1},
                             {36, 4, false, 0, 1}, {37, 20, true, 0, 1}, {38, 20, false, 0, 1},
                             {39, 12, true, 0, 1}, {40, 12, false, 0, 1}};

// Linear search of the table; returns the first entry with a matching type, or nullptr.
template <std::size_t N>
const OpType* op_type(const OpType (&table)[N], std::uint16_t type) {
    for (const OpType& t : table)
        if (t.type == type) return &t;
    return nullptr;
}

// An LLID of ESS_LLID_ALL sends the rule to the general table; any other LLID uses its
// subscriber's table.
bool general(const EssVlanOpCfg& c) { return c.llid == ESS_LLID_ALL; }

// Reads the pair into p, or writes p's whole pair back. Rule ids share pairs two by two, so rules
// 6 and 7 both live in pair 3.
int pair_io(std::uint16_t dev, const EssVlanOpCfg& c, cls::Pair& p, bool write) {
    const std::uint32_t pair = c.rule_id / 2;
    const std::uint16_t sub = ess_sub_id(c.port, c.llid);
    if (general(c))
        return write ? olt_cls_g_rule_set(dev, pair, -1, p.data()) : olt_cls_g_rule_get(dev, pair, p.data());
    return write ? olt_cls_s_rule_set(dev, sub, 0, pair, -1, p.data())
                 : olt_cls_s_rule_get(dev, sub, 0, pair, p.data());
}

// Reserves the rule in the host list first, then changes only its half of the chip's rule pair
// with a read-modify-write. Any failure after the list add removes the list entry again.
int op_add(const char* fn, std::uint16_t dev, EssVlanOpCfg* cfg, bool qinq) {
    if (!cfg) return ess_assert_fail(fn, __LINE__);
    EssVlanOpCfg& c = *cfg;
    if (!ess_llid_ok(c.llid)) return ess_bad_llid(fn, "cfg->llid", c.llid);
    if (c.port >= ESS_PON_PORT_NUM) return ess_bad_range(fn, "cfg->port", c.port, 0, 3);
    std::uint32_t first = 0, last = 0;
    // A general rule leaves first and last at 0. A subscriber rule gets the id range of its port
    // and LLID, sized by the port's LLID count.
    if (!general(c))
        ess_vlan_up_rule_id_range_get(c.port, c.llid, ess_max_llid_num_get(dev, c.port), &first,
                                      &last);
    if (int rc = ess_vlan_op_add_into_list(dev, &c, first, last)) {
        log6("%s(): Add to list failed, ret = %d \n", fn, rc);
        return rc;
    }
    // An even id uses half 0 and an odd id half 1. For example, rule 7 is half 1 of pair 3.
    const unsigned half = c.rule_id & 1;
    // Drops the list entry that was just added, so a failed chip step leaves no list entry behind.
    // Returns rc unchanged.
    auto undo = [&](int rc) {
        ess_vlan_op_del_from_list(dev, c.rule_id);
        return rc;
    };
    cls::Pair p;
    // The pair is read first because the write below replaces both halves. The other half may
    // belong to another rule.
    if (int rc = pair_io(dev, c, p, false)) {
        log6("%s(): get rule info failed, ret = %d \n", fn, rc);
        return undo(rc);
    }
    // The head fields take no half argument, so they are shared by both halves.
    p.set(cls::kHeadValid, 1);
    p.set(cls::kHeadType, 1);
    // Only the partner half (half ^ 1) goes through cls::free_unless_used. Every later set here
    // touches this rule's half alone.
    cls::free_unless_used(p, half ^ 1);
    p.set(cls::kState, cls::STATE_L2, half);
    p.set(cls::kPrecedence, 3, half);
    // For a type in neither table, t is null. The match mask, the low VID and the translation
    // on-flags are then skipped.
    const OpType* t = qinq ? op_type(kQinq, c.type) : op_type(kTrans, c.type);
    if (t) {
        p.set(cls::kMask, t->word, half);
        p.set(cls::kVidLow, t->second ? c.secondVid : c.firstVid, half);
    }
    p.set(cls::kVidSel, 1, half);
    p.set(cls::kVidFlag0, 1, half);
    // The high VID is always firstVid, whatever the type.
    p.set(cls::kVidHigh, c.firstVid, half);
    p.set(cls::kDot1pSel, 1, half);
    // The low byte of matchByte goes into both the high and low 802.1p match fields.
    p.set(cls::kDot1pHigh, c.matchByte & 0xFF, half);
    p.set(cls::kDot1pLow, c.matchByte & 0xFF, half);
    const std::uint8_t id = ess_ether_type_id_get(dev, c.etherType);
    // An ether type with no id returns ESS_FULL and undoes the list entry.
    if (id == ESS_ETHER_TYPE_NONE) {
        log6("%s(): get ether_type_id failed \n", fn);
        return undo(ESS_FULL);
    }
    p.set(cls::kEtherTypeId, id, half);

    p.set(cls::kActValid, 1, half);
    p.set(cls::kActByte1, 1, half);
    p.set(cls::kSetVlan, c.newVid, half);
    // QinQ pushes a top tag (op 1, top on, inner off). Translation sets op 3 on both tags and
    // takes the on-flags from kTrans.
    if (qinq) {
        p.set(cls::kTopVlanOp, 1, half);
        p.set(cls::kTopVlanOn, 1, half);
        p.set(cls::kInnerVlanOn, 0, half);
    } else {
        p.set(cls::kTopVlanOp, 3, half);
        p.set(cls::kInnerVlanOp, 3, half);
        if (t) {
            p.set(cls::kTopVlanOn, std::uint32_t(t->act5), half);
            p.set(cls::kInnerVlanOn, std::uint32_t(t->act7), half);
        }
    }
    const bool remark = c.priority != kKeepPriority;
    p.set(cls::kDot1pRemark, c.priority & 7, half);
    p.set(cls::kCos, c.priority & 7, half);
    p.set(cls::kDot1pRemarkOn, remark, half);
    p.set(cls::kCosOn, remark, half);
    p.set(cls::kForwardOn, 0, half);
    p.set(cls::kFlowOn, 0, half);
    p.set(cls::kPermit, 1, half);
    p.set(cls::kActByte23, 3, half);
    p.set(cls::kActByte24, 1, half);
    // Writes the whole pair back. On failure the list entry is removed, though the chip keeps its
    // old pair.
    if (int rc = pair_io(dev, c, p, true)) {
        log6("%s(): set upstream rule failed, ret = %d \n", fn, rc);
        return undo(rc);
    }
    return 0;
}

// The downstream part of a cross-connect; `add` the form installed, else
// the form that deletes it.
std::array<std::uint8_t, kDnRuleLen> dn_rule(const EssVlanCrossCfg& c, bool add) {
    // Both forms set the key fields: destination port, inner VLAN, top VLAN, byte 12 and byte 17.
    // The delete form leaves every action byte zero.
    std::array<std::uint8_t, kDnRuleLen> r{};
    rec_put16(r.data(), 2, c.dst_port);
    rec_put16(r.data(), 8, c.innerVlan);
    rec_put16(r.data(), 10, c.top_vlan);
    r[12] = 1;
    r[17] = 2;
    if (add) {
        r[16] = 1;
        r[19] = r[20] = r[21] = r[22] = 1;
        r[24] = 1;
        // The install form ends with the source subscriber id.
        rec_put16(r.data(), 26, ess_sub_id(c.src_port, c.src_llid));
    }
    return r;
}

// The subscriber upstream rule of a cross-connect, tied (`tie`) or back to
// plain VLAN matching.
int up_rule(const char* fn, std::uint16_t dev, const EssVlanCrossCfg& c, bool tie) {
    // Read-modify-write of the chip's upstream rule at c.rule_id. A failed read writes nothing.
    // The log reports a failed read or a failed write alike.
    std::array<std::uint8_t, kUpRuleLen> r{};
    int rc = olt_sub_up_rule_get(dev, c.rule_id, r.data());
    if (rc == 0) {
        // The first byte is 12 when an inner VLAN is given, otherwise 8.
        r[0] = c.innerVlan ? 12 : 8;
        rec_put16(r.data(), 2, c.innerVlan);
        // Bytes 4 and 13 to 15 flip between the tied and the plain form.
        r[4] = tie ? 0 : 1;
        rec_put16(r.data(), 6, c.top_vlan);
        r[8] = 1;
        r[12] = 2;
        r[13] = tie ? 1 : 0;
        r[14] = tie ? 0 : 1;
        r[15] = tie ? 1 : 0;
        if (tie) {
            r[16] = r[17] = r[18] = r[19] = 1;
            // The uplink offset goes 0x80 + (dst_port - 4) * 0x200: port 4 gives 0x80, port 7
            // gives 0x680. The plain form leaves bytes 16 to 21 as read.
            rec_put16(r.data(), 20, std::uint16_t(0x80 + (c.dst_port - kUplinkFirst) * 0x200));
        }
        rc = olt_sub_up_rule_set(dev, c.rule_id, r.data());
    }
    if (rc) log6("%s(): get up rule failed , rule id = %d \n", fn, int(c.rule_id));
    return rc;
}

// Walks a rule list from its first rule, deleting the rules `matches` picks;
// a rule whose delete fails is passed over.
template <class Cfg, class Next, class Matches, class Del>
int flush(std::uint16_t dev, Next next, Matches matches, Del del) {
    // next fetches the rule after `at`. After a rule is deleted, `at` stays put, so the following
    // call returns what came after it. A kept rule, or one whose delete failed, moves `at` onto
    // its id so it is not fetched again. The walk ends when next fails and always returns 0.
    std::uint32_t at = ESS_VLAN_RULE_FIRST;
    Cfg c{};
    while (next(dev, at, &c) == 0) {
        if (!matches(c) || del(dev, c.rule_id) != 0) at = c.rule_id;
    }
    return 0;
}

}  // namespace

int ess_vlan_op_qinq_add(std::uint16_t dev, EssVlanOpCfg* cfg) {
    return op_add("ess_vlan_op_qinq_add", dev, cfg, true);
}

int ess_vlan_op_trans_add(std::uint16_t dev, EssVlanOpCfg* cfg) {
    return op_add("ess_vlan_op_trans_add", dev, cfg, false);
}

// Frees this half, passes the partner through free_unless_used, writes the pair, and only then
// drops the list entry. If a chip step fails, the list entry stays.
int ess_vlan_op_del(std::uint16_t dev, std::uint32_t ruleId) {
    static constexpr char fn[] = "ess_vlan_op_del";
    EssVlanOpCfg c{};
    if (ess_vlan_op_get_from_list(dev, ruleId, &c) != 0) {
        log6("%s(): No such entry in the list, entry = %d \n", fn, int(ruleId));
        return ESS_NOT_FOUND;
    }
    cls::Pair p;
    if (int rc = pair_io(dev, c, p, false)) {
        log6("%s(): get rule info failed, ret = %d \n", fn, rc);
        return rc;
    }
    const unsigned half = ruleId & 1;
    p.set(cls::kState, cls::STATE_FREE, half);
    cls::free_unless_used(p, half ^ 1);
    if (int rc = pair_io(dev, c, p, true)) {
        log6("%s(): set upstream rule failed, ret = %d \n", fn, rc);
        return rc;
    }
    return ess_vlan_op_del_from_list(dev, ruleId);
}

// Uses the same getnext call that flush steps with.
int ess_vlan_op_get(std::uint16_t dev, std::uint32_t ruleId, EssVlanOpCfg* out) {
    if (!out) return ess_assert_fail("ess_vlan_op_get", __LINE__);
    return ess_vlan_op_getnext_from_list(dev, ruleId, out);
}

// Each set bit of sel requires t's value: 0x01 port, 0x02 LLID, 0x04 type, 0x08 both VIDs, 0x10
// match byte, 0x20 new VID, 0x40 priority. sel 0x03 deletes the rules on t's port and LLID; sel 0
// deletes every rule.
int ess_vlan_op_flush(std::uint16_t dev, std::uint32_t sel, const EssVlanOpCfg* t) {
    if (!t) return ess_assert_fail("ess_vlan_op_flush", __LINE__);
    return flush<EssVlanOpCfg>(
        dev, ess_vlan_op_getnext_from_list,
        [&](const EssVlanOpCfg& c) {
            return !((sel & 0x01 && c.port != t->port) || (sel & 0x02 && c.llid != t->llid) ||
                     (sel & 0x04 && c.type != t->type) ||
                     (sel & 0x08 && (c.firstVid != t->firstVid || c.secondVid != t->secondVid)) ||
                     (sel & 0x10 && c.matchByte != t->matchByte) ||
                     (sel & 0x20 && c.newVid != t->newVid) ||
                     (sel & 0x40 && c.priority != t->priority));
        },
        ess_vlan_op_del);
}

// Steps run in order: downstream rule into a zone, list entry, then the tied upstream rule. Each
// failure undoes the steps before it.
int ess_vlan_cross_add(std::uint16_t dev, EssVlanCrossCfg* cfg) {
    static constexpr char fn[] = "ess_vlan_cross_add";
    if (!cfg) return ess_assert_fail(fn, __LINE__);
    EssVlanCrossCfg& c = *cfg;
    if (c.src_port >= ESS_PON_PORT_NUM) return ess_bad_range(fn, "cfg->src_port", c.src_port, 0, 3);
    if (!ess_llid_ok(c.src_llid)) return ess_bad_llid(fn, "cfg->src_llid", c.src_llid);
    if (c.dst_port < kUplinkFirst || c.dst_port > kUplinkLast)
        return ess_bad_range(fn, "cfg->dst_port", c.dst_port, kUplinkFirst, kUplinkLast);
    if (c.top_vlan < 1 || c.top_vlan > kVlanMax)
        return ess_bad_range(fn, "cfg->top_vlan", c.top_vlan, 1, kVlanMax);
    std::uint32_t first = 0, last = 0;
    ess_vlan_cross_rule_id_range_get(c.src_port, c.src_llid, ess_max_llid_num_get(dev, c.src_port),
                                     &first, &last);
    const auto dn = dn_rule(c, true);
    // With an inner VLAN the rule tries zone 0, then 1; without one, zone 2, then 3. After the
    // second try, zone holds the zone that took it.
    std::uint16_t zone = c.innerVlan ? 0 : 2;
    if (olt_sub_dn_rule_add(dev, zone, dn.data()) != 0 &&
        olt_sub_dn_rule_add(dev, ++zone, dn.data()) != 0) {
        log6("%s(): No enough rule zone \n", fn);
        return 1;
    }
    // The delete form is built ahead so each undo below can remove the downstream rule.
    const auto del = dn_rule(c, false);
    // The list keeps the zone so that ess_vlan_cross_del can delete from the same one. Any list
    // failure returns ESS_FULL.
    if (ess_vlan_cross_add_into_list(dev, zone, &c, first, last) != 0) {
        log6("%s(): add to cross list failed \n", fn);
        olt_sub_dn_rule_del(dev, zone, del.data());
        return ESS_FULL;
    }
    if (int rc = up_rule(fn, dev, c, true)) {
        ess_vlan_cross_del_from_list(dev, c.rule_id);
        olt_sub_dn_rule_del(dev, zone, del.data());
        return rc;
    }
    return 0;
}

// Deletes the downstream rule, returns the upstream rule to plain VLAN matching, then drops the
// list entry. A failed step keeps the list entry.
int ess_vlan_cross_del(std::uint16_t dev, std::uint32_t ruleId) {
    static constexpr char fn[] = "ess_vlan_cross_del";
    EssVlanCrossCfg c{};
    std::uint16_t zone = 0;
    if (ess_vlan_cross_get_from_list(dev, ruleId, &c, &zone) != 0) {
        log6("%s(): No such entry in the list, entry = %d \n", fn, int(ruleId));
        return ESS_NOT_FOUND;
    }
    const auto del = dn_rule(c, false);
    if (int rc = olt_sub_dn_rule_del(dev, zone, del.data())) {
        log6("%s(): delete downstream rule failed, ret = %d \n", fn, rc);
        return rc;
    }
    if (int rc = up_rule(fn, dev, c, false)) return rc;
    return ess_vlan_cross_del_from_list(dev, ruleId);
}

int ess_vlan_cross_get(std::uint16_t dev, std::uint32_t ruleId, EssVlanCrossCfg* out) {
    if (!out) return ess_assert_fail("ess_vlan_cross_get", __LINE__);
    return ess_vlan_cross_getnext_from_list(dev, ruleId, out);
}

// Match bits of sel: 0x01 source port, 0x02 source LLID, 0x04 destination port, 0x08 top VLAN,
// 0x10 inner VLAN. sel 0 deletes every cross-connect.
int ess_vlan_cross_flush(std::uint16_t dev, std::uint32_t sel, const EssVlanCrossCfg* t) {
    if (!t) return ess_assert_fail("ess_vlan_cross_flush", __LINE__);
    return flush<EssVlanCrossCfg>(
        dev, ess_vlan_cross_getnext_from_list,
        [&](const EssVlanCrossCfg& c) {
            return !((sel & 0x01 && c.src_port != t->src_port) ||
                     (sel & 0x02 && c.src_llid != t->src_llid) ||
                     (sel & 0x04 && c.dst_port != t->dst_port) ||
                     (sel & 0x08 && c.top_vlan != t->top_vlan) ||
                     (sel & 0x10 && c.innerVlan != t->innerVlan));
        },
        ess_vlan_cross_del);
}

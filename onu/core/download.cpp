// The configuration push: a template's or the default configuration, one
// burst of CTC set requests that are not waited for, and the ONU's cache
// written with what was pushed.
#include "onu/core/download.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "chip/olt_ops.h"
#include "onu/core/admit.h"
#include "onu/core/alarm.h"
#include "onu/core/neighbours.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/template.h"
#include "onu/core/vlan_pool.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// Variables pushed.
constexpr std::uint16_t LEAF_UNI_ADMIN = 0x0005;     // 0x09
constexpr std::uint16_t LEAF_UNI_AUTONEG = 0x000C;   // 0x09
constexpr std::uint16_t LEAF_FEC = 0x013A;           // 0x07
constexpr std::uint16_t LEAF_FLOW_CTRL = 0x0012;
constexpr std::uint16_t LEAF_UP_POLICING = 0x0013;
constexpr std::uint16_t LEAF_POTS_ADMIN = 0x0014;
constexpr std::uint16_t LEAF_DN_RATE = 0x0016;
constexpr std::uint16_t LEAF_LOOP_DETECT = 0x0017;
constexpr std::uint16_t LEAF_LOOP_SHUTDOWN = 0x0018;
constexpr std::uint16_t LEAF_VLAN = 0x0021;
constexpr std::uint16_t LEAF_MC_VLAN = 0x0041;
constexpr std::uint16_t LEAF_MC_TAG = 0x0042;
constexpr std::uint16_t LEAF_IGMP_MODE = 0x0043;
constexpr std::uint16_t LEAF_MC_GROUPS = 0x0045;
constexpr std::uint16_t LEAF_FAST_LEAVE = 0x0048;    // 0xC9
constexpr std::uint16_t LEAF_STATISTICS = 0x00B1;
constexpr std::uint8_t MC_VLAN_ADD = 1, MC_VLAN_CLEAR = 2;
constexpr std::uint8_t MC_TAG_SWITCH = 2;
constexpr std::uint8_t VLAN_IMAGE_DATA_MAX = ONU_TEMPLATE_VLAN_SIZE - 1;  // mode + data

// Cache fields written here (the settings word and the UNI's first word).
constexpr TplFlag CACHE_FAST_LEAVE{14, 2};
constexpr TplFlag CACHE_FEC{11, 3};
constexpr TplFlag CACHE_ISOLATION{4, 2};
constexpr std::uint8_t ISOLATION_NOT_SET = 2;
constexpr TplFlag UNI_C_ADMIN{30, 2}, UNI_C_FLOW{28, 2}, UNI_C_AUTONEG{26, 2},
    UNI_C_LOOP{24, 2}, UNI_C_UP_POLICING{23, 1}, UNI_C_DN_RATE{15, 1},
    UNI_C_TAG_MODE{13, 2}, UNI_C_PAIRS{9, 4};
constexpr std::uint32_t UNI_C_PUSHED = 0xFFFFFE00u;  // the bits above are the push's
constexpr int UNI_W_UP_CIR = 3, UNI_W_DN_CIR = 6;
constexpr TplFlag EXT_SHUTDOWN{31, 1}, EXT_STATS{29, 2};
constexpr TplFlag VOICE_POTS1{30, 2}, VOICE_POTS2{28, 2};
constexpr std::uint8_t DEFAULT_TAG_MODE = 3;

// Sets a field of a cache word shared with other writers.
void set_field(std::atomic<std::uint32_t>& w, TplFlag f, std::uint32_t v) {
    std::uint32_t old = w.load();
    while (!w.compare_exchange_weak(old, f.set(old, v))) {
    }
}

// One burst of set requests to an ONU, built in one frame: containers are
// appended, a send puts the request on the wire and starts the next right
// behind the head.
class Burst {
public:
    Burst(const OnuOamOp& op, std::uint8_t slot, std::uint8_t pon, std::uint8_t onu)
        : call_(op, slot, pon, onu), slot_(slot), pon_(pon), onu_(onu) {}

    std::uint8_t begin() { return call_.begin(); }
    void container(std::uint8_t branch, std::uint16_t leaf, std::uint8_t width,
                   const std::uint8_t* value) {
        call_.len = std::uint16_t(call_.len + oam_put_container(call_.frame() + call_.len, branch,
                                                                leaf, width, {value, width}));
    }
    void u32(std::uint8_t branch, std::uint16_t leaf, std::uint32_t v) {
        std::uint8_t b[4];
        put_be32(b, v);
        container(branch, leaf, 4, b);
    }
    void u8(std::uint16_t leaf, std::uint8_t v) { container(OAM_BR_EXT_ATTR, leaf, 1, &v); }
    void uni(std::uint8_t u) {
        call_.len += qelOnuBuildUniIndex(slot_, pon_, onu_, u, call_.frame() + call_.len);
    }
    void pots(std::uint8_t p) {
        call_.len += qelOnuBuildPotsIndex(slot_, pon_, onu_, p, call_.frame() + call_.len);
    }
    void send() {
        const std::int32_t rc =
            olt_app_oam_send(call_.dev(), call_.port(), call_.llid(), call_.frame(), call_.len);
        if (rc != 0) failed_ = rc;
        call_.len = CTC_OAM_HEAD_LEN;
    }
    // 3 when every request went out, else 4 with the log line.
    std::uint8_t result() const {
        if (failed_ == 0) return ONU_RSP_OK;
        call_.log("Send oam error-%d...", int(failed_));
        return ONU_RSP_SEND_ERROR;
    }
    std::uint16_t llid() const { return call_.llid(); }

private:
    OnuOamCall call_;
    std::uint8_t slot_, pon_, onu_;
    std::int32_t failed_ = 0;  // the send result of a failed request
};

struct Onu {
    std::uint8_t slot, pon, onu;
    OnuCfgCache* cache;
    bool tk, ctc30;
    int unis, pots;
};

// The checks both downloads start with; ONU_RSP_OK with the ONU's facts.
std::uint8_t start(Burst& b, std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, Onu& o) {
    const std::uint8_t rc = b.begin();
    if (rc != ONU_RSP_OK) return rc;
    OnuCfgEntry& e = onuCfg[pon][onu];
    if (!e.cache) {
        qelSyslog(6, "onu(%d-%d-%d) llid-%d is not online.", slot + 1, pon + 1, onu + 1,
                  b.llid());
        qelOnuReboot(slot, pon, onu);
        return ONU_RSP_OFFLINE;
    }
    o = {slot,
         pon,
         onu,
         e.cache,
         qelOnuTkSupport(slot, pon, onu) == 0,
         qelOnuCtcVer(slot, pon, onu) == CTC_VER_30,
         std::min<int>(qelOnuUniNum(slot, pon, onu), ONU_UNI_MAX),
         std::min<int>(qelOnuPotsNum(slot, pon, onu), 2)};
    return ONU_RSP_OK;
}

// The ONU-level containers, cached as they are written. Fast leave goes in
// both downloads, so its report says what the ONU holds: enabled for a
// template's 2, disabled (1) for anything else.
void onu_level(Burst& b, const Onu& o, std::uint32_t flags) {
    const std::uint32_t fec = ONU_TPL_FEC.get(flags);
    const std::uint32_t igmp = ONU_TPL_IGMP_MODE.get(flags);
    b.u32(OAM_BR_ATTR, LEAF_FEC, fec);
    set_field(o.cache->settings, CACHE_FEC, fec);
    b.u8(LEAF_IGMP_MODE, std::uint8_t(igmp));
    o.cache->first = ONU_TPL_IGMP_MODE.set(o.cache->first, igmp);
    const std::uint32_t leave = ONU_TPL_FAST_LEAVE.get(flags) == 2 ? 2 : 1;
    b.u32(OAM_BR_EXT_ACTION, LEAF_FAST_LEAVE, leave);
    set_field(o.cache->settings, CACHE_FAST_LEAVE, leave);
}

void put_be24(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 16);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v);
}

// The rate containers of a non-Teknovus ONU: upstream policing and
// downstream rate limiting, each off or on with its committed rate.
void rates(Burst& b, std::uint8_t u, const OnuTemplateUni& item) {
    std::uint8_t v[10] = {};
    const bool up = UNI_TPL_INGRESS_LIMIT.get(item.portFlags);
    v[0] = up;
    if (up) put_be24(v + 1, item.ingressRate);
    b.uni(u);
    b.container(OAM_BR_EXT_ATTR, LEAF_UP_POLICING, up ? 10 : 1, v);
    std::memset(v, 0, sizeof v);
    const bool dn = UNI_TPL_EGRESS_LIMIT.get(item.portFlags);
    v[0] = dn;
    if (dn) put_be24(v + 1, item.egressRate);
    b.uni(u);
    b.container(OAM_BR_EXT_ATTR, LEAF_DN_RATE, dn ? 7 : 1, v);
}

void statistics(Burst& b, const OnuTemplateUni& item) {
    std::uint8_t v[6];
    put_be16(v, std::uint16_t(UNI_TPL_STATISTICS.get(item.portFlags)));
    put_be32(v + 2, item.statPeriod);
    b.uni(ONU_PORT_ALL);
    b.container(OAM_BR_EXT_ATTR, LEAF_STATISTICS, 6, v);
}

// The port containers that both downloads send the same way, in order:
// admin, auto-negotiation, then (the VLAN container is the caller's) flow
// control, loop detection and looped-port shutdown.
void port_head(Burst& b, std::uint8_t u, const OnuTemplateUni& item) {
    b.uni(u);
    b.u32(OAM_BR_ACTION, LEAF_UNI_ADMIN, UNI_TPL_ADMIN.get(item.portFlags));
    b.uni(u);
    b.u32(OAM_BR_ACTION, LEAF_UNI_AUTONEG, UNI_TPL_AUTONEG.get(item.portFlags));
}
void port_tail(Burst& b, const Onu& o, std::uint8_t u, const OnuTemplateUni& item) {
    b.uni(u);
    b.u8(LEAF_FLOW_CTRL, std::uint8_t(UNI_TPL_FLOW_CTRL.get(item.portFlags)));
    b.uni(u);
    b.u32(OAM_BR_EXT_ATTR, LEAF_LOOP_DETECT, UNI_TPL_LOOP_DETECT.get(item.portFlags));
    if (o.ctc30) {
        b.uni(u);
        b.u32(OAM_BR_EXT_ATTR, LEAF_LOOP_SHUTDOWN, UNI_TPL_LOOP_SHUTDOWN.get(item.portFlags));
    }
}

// The item's own VLAN setting: mode byte and width - 1 data bytes, the
// width clamped to the image.
void vlan_own(Burst& b, std::uint8_t u, const OnuTemplateUni& item) {
    const std::uint8_t width = std::min(item.vlan[0], VLAN_IMAGE_DATA_MAX);
    b.uni(u);
    b.container(OAM_BR_EXT_ATTR, LEAF_VLAN, width, item.vlan.data() + 1);
}

// A VLAN from the pool the item names: the UNI keeps the VLAN it holds when
// that is still in the pool's range, else takes the lowest free one; tag
// mode with that VLAN is sent and cached. No free VLAN: no container.
void vlan_from_pool(Burst& b, const Onu& o, std::uint8_t u, const OnuTemplateUni& item) {
    const std::uint8_t pool = item.vlan[1];
    if (pool < 1 || pool > VLAN_POOL_NUM) return;
    std::uint8_t* image = o.cache->uni[u].vlanMode;
    std::uint16_t vlan = 0;
    if (onu_VlanPool_Take(o.pon, std::uint8_t(pool - 1), o.onu, onu_uni_cached_vlan(image),
                          &vlan) != 0)
        return;
    const std::uint8_t value[5] = {1, 0x81, 0x00, std::uint8_t(vlan >> 8), std::uint8_t(vlan)};
    b.uni(u);
    b.container(OAM_BR_EXT_ATTR, LEAF_VLAN, 5, value);
    std::memset(image, 0, ONU_TEMPLATE_VLAN_SIZE);
    image[0] = 5;
    std::memcpy(image + 1, value, 5);
}

int mc_vlan_count(const OnuTemplateUni& item) {
    int k = 0;
    while (k < int(item.igmpVlanList.size()) && item.igmpVlanList[k] != 0) ++k;
    return k;
}

int mc_pair_count(const OnuTemplateUni& item) {
    int m = 0;
    while (m < int(item.switchRule.size()) && item.switchRule[m][0] != 0 &&
           item.switchRule[m][1] != 0)
        ++m;
    return m;
}

// Multicast group limit, VLAN list (clear, then add) and tag handling.
// Returns the number of switching pairs sent.
int multicast(Burst& b, std::uint8_t u, const OnuTemplateUni& item) {
    b.uni(u);
    b.u8(LEAF_MC_GROUPS, item.igmpMaxGroup);
    b.uni(u);
    b.u8(LEAF_MC_VLAN, MC_VLAN_CLEAR);
    const int k = mc_vlan_count(item);
    if (k > 0) {
        std::uint8_t v[1 + 2 * 16] = {MC_VLAN_ADD};
        for (int i = 0; i < k; ++i) put_be16(v + 1 + 2 * i, item.igmpVlanList[i]);
        b.uni(u);
        b.container(OAM_BR_EXT_ATTR, LEAF_MC_VLAN, std::uint8_t(1 + 2 * k), v);
    }
    const int m = item.tagHandleMode == MC_TAG_SWITCH ? mc_pair_count(item) : 0;
    std::uint8_t v[2 + 4 * 4] = {item.tagHandleMode, std::uint8_t(m)};
    for (int i = 0; i < m; ++i) {
        put_be16(v + 2 + 4 * i, item.switchRule[i][0]);
        put_be16(v + 4 + 4 * i, item.switchRule[i][1]);
    }
    b.uni(u);
    b.container(OAM_BR_EXT_ATTR, LEAF_MC_TAG, std::uint8_t(m ? 2 + 4 * m : 1), v);
    return m;
}

// The UNI's cache record from the item (the VLAN image only when the item
// has its own: a pool VLAN is cached where it is taken).
void cache_uni(const Onu& o, int u, const OnuTemplateUni& item, std::uint8_t tag_mode,
               int pairs) {
    OnuUniCache& c = o.cache->uni[u];
    const std::uint16_t f = item.portFlags;
    std::uint32_t w = 0;
    w = UNI_C_ADMIN.set(w, UNI_TPL_ADMIN.get(f));
    w = UNI_C_FLOW.set(w, UNI_TPL_FLOW_CTRL.get(f));
    w = UNI_C_AUTONEG.set(w, UNI_TPL_AUTONEG.get(f));
    w = UNI_C_LOOP.set(w, UNI_TPL_LOOP_DETECT.get(f));
    w = UNI_C_UP_POLICING.set(w, UNI_TPL_INGRESS_LIMIT.get(f));
    w = UNI_C_DN_RATE.set(w, UNI_TPL_EGRESS_LIMIT.get(f));
    w = UNI_C_TAG_MODE.set(w, tag_mode);
    w = UNI_C_PAIRS.set(w, std::uint32_t(pairs));
    std::atomic_ref<std::uint32_t> first(c.word[0]);
    std::uint32_t old = first.load();
    while (!first.compare_exchange_weak(old, (old & ~UNI_C_PUSHED) | w)) {
    }
    c.word[UNI_W_UP_CIR] = item.ingressRate;
    c.word[UNI_W_DN_CIR] = item.egressRate;
    c.mcGroupMax = item.igmpMaxGroup;
    c.agingTime = item.macAgingTime;
    if (item.vlan[0] != 0) std::memcpy(c.vlanMode, item.vlan.data(), ONU_TEMPLATE_VLAN_SIZE);
    for (int i = 0; i < 4; ++i) {
        c.mcSwitch[i][0] = item.switchRule[i][0];
        c.mcSwitch[i][1] = item.switchRule[i][1];
    }
    std::copy(item.igmpVlanList.begin(), item.igmpVlanList.end(), c.mcVlan);
    if (o.ctc30 && o.cache->ext && o.cache->ext->uni) {
        OnuExtUniEntry& x = o.cache->ext->uni[u];
        onu_cache_bits_set(x.word[0], EXT_SHUTDOWN.shift, EXT_SHUTDOWN.width,
                           UNI_TPL_LOOP_SHUTDOWN.get(f));
        onu_cache_bits_set(x.word[0], EXT_STATS.shift, EXT_STATS.width, UNI_TPL_STATISTICS.get(f));
        x.word[1] = item.statPeriod;
    }
}

void cache_pots(const Onu& o, std::uint32_t pots1, std::uint32_t pots2) {
    if (!o.cache->voice || o.pots == 0) return;
    std::uint32_t& w = o.cache->voice->flags;
    onu_cache_bits_set(w, VOICE_POTS1.shift, VOICE_POTS1.width, pots1);
    if (o.pots > 1) onu_cache_bits_set(w, VOICE_POTS2.shift, VOICE_POTS2.width, pots2);
}

const OnuOamOp kTempletOp{"qelOnuTempletCfgDownLoad", OAM_OP_SET_REQ, OAM_OUI_CTC,
                          OAM_BR_EXT_ATTR, 0, ONU_GATE_CTC, false};
const OnuOamOp kDefaultOp{"qelOnuDefaultCfgDownLoad", OAM_OP_SET_REQ, OAM_OUI_CTC,
                          OAM_BR_EXT_ATTR, 0, ONU_GATE_CTC, false};

// The vendor-extension settings of a Teknovus ONU after a template push.
void tk_settings(const Onu& o, const OnuTemplate& t) {
    qelOnuTkRstpAdminSet(o.slot, o.pon, o.onu, std::uint8_t(ONU_TPL_RSTP.get(t.onuFlags)));
    for (int u = 0; u < o.unis; ++u) {
        const OnuTemplateUni& item = t.uni[u];
        const auto uni = std::uint8_t(u);
        if (item.bridgeAgeTime != 0)
            qelOnuTkPortMacAgeSet(o.slot, o.pon, o.onu, uni, item.bridgeAgeTime);
        qelOnuTkPortMacLimitSet(o.slot, o.pon, o.onu, uni, item.macLimit, {});
        if (item.egressShapingRate != 0)
            qelOnuTkPortQosEgressShappingSet(o.slot, o.pon, o.onu, uni, item.egressShapingRate,
                                             item.scheduleAlgorithm);
        if (item.ingressPolicingRate != 0)
            qelOnuTkPortQosIngressPolicingSet(o.slot, o.pon, o.onu, uni, item.ingressPolicingRate,
                                              item.trafficType);
    }
}

}  // namespace

std::uint8_t qelOnuTempletCfgDownLoad(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint16_t templ) {
    Burst b(kTempletOp, slot, pon, onu);
    Onu o{};
    std::uint8_t rc = start(b, slot, pon, onu, o);
    if (rc != ONU_RSP_OK) return rc;
    const OnuTemplate* t = onu_template(templ);
    if (!t) return ONU_RSP_BAD_VALUE;
    int pairs[ONU_UNI_MAX] = {};
    for (int u = 0; u < o.unis; ++u) {
        const auto uni = std::uint8_t(u);
        const OnuTemplateUni& item = t->uni[u];
        if (u == 0) onu_level(b, o, t->onuFlags);
        port_head(b, uni, item);
        if (item.vlan[0] != 0) vlan_own(b, uni, item);
        else vlan_from_pool(b, o, uni, item);
        port_tail(b, o, uni, item);
        if (!o.tk) rates(b, uni, item);
        pairs[u] = multicast(b, uni, item);
        if (o.ctc30) statistics(b, item);
        b.send();
    }
    const std::uint32_t pots1 = ONU_TPL_POTS1.get(t->onuFlags);
    const std::uint32_t pots2 = ONU_TPL_POTS2.get(t->onuFlags);
    for (int p = 0; p < o.pots; ++p) {
        b.pots(std::uint8_t(p));
        b.u32(OAM_BR_EXT_ATTR, LEAF_POTS_ADMIN, p == 0 ? pots1 : pots2);
        b.send();
    }
    cache_pots(o, pots1, pots2);
    set_field(o.cache->settings, CACHE_ISOLATION, ISOLATION_NOT_SET);
    o.cache->first = ONU_TPL_IGMP_MODE.set(o.cache->first, ONU_TPL_IGMP_MODE.get(t->onuFlags));
    for (int u = 0; u < o.unis; ++u) cache_uni(o, u, t->uni[u], t->uni[u].tagHandleMode, pairs[u]);
    if ((rc = b.result()) != ONU_RSP_OK) return rc;
    if (o.tk) tk_settings(o, *t);
    return ONU_RSP_OK;
}

std::uint8_t qelOnuDefaultCfgDownLoad(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    Burst b(kDefaultOp, slot, pon, onu);
    Onu o{};
    std::uint8_t rc = start(b, slot, pon, onu, o);
    if (rc != ONU_RSP_OK) return rc;
    const OnuTemplate* t = onu_template(0);
    if (!t) return ONU_RSP_BAD_VALUE;
    const OnuTemplateUni& item = t->uni[0];
    const std::uint8_t all = ONU_PORT_ALL;
    onu_level(b, o, t->onuFlags);
    port_head(b, all, item);
    // The system template's VLAN setting as it stands; a pool binding there
    // draws nothing.
    if (item.vlan[0] != 0) vlan_own(b, all, item);
    port_tail(b, o, all, item);
    const std::uint32_t loop_alarm = UNI_TPL_LOOP_ALARM.get(item.portFlags);
    std::uint8_t alarm[6];
    put_be16(alarm, ONU_ALARM_UNI_LOOPBACK);
    put_be32(alarm + 2, loop_alarm);
    b.uni(all);
    b.container(OAM_BR_EXT_ATTR, CTC_LEAF_ALARM_ADMIN, 6, alarm);
    if (!o.tk) rates(b, all, item);
    if (o.ctc30) statistics(b, item);
    b.send();
    const std::uint32_t pots = ONU_TPL_POTS1.get(t->onuFlags);
    if (o.pots > 0) {
        b.pots(ONU_PORT_ALL);
        b.u32(OAM_BR_EXT_ATTR, LEAF_POTS_ADMIN, pots);
        b.send();
    }
    cache_pots(o, pots, pots);
    set_field(o.cache->settings, CACHE_ISOLATION, ISOLATION_NOT_SET);
    for (int u = 0; u < o.unis; ++u) {
        cache_uni(o, u, item, DEFAULT_TAG_MODE, 0);
        o.cache->alarm[ONU_ALARM_UNI_AT + u * ONU_ALARM_INDEX_NUM + ONU_ALARM_INDEX_LOOPBACK]
            .admin = std::uint8_t(loop_alarm);
    }
    return b.result();
}

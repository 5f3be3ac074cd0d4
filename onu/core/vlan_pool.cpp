// Per-PON VLAN pools. One lock guards ranges and owners; taking a VLAN finds
// and marks it in one step, so two ONUs never get the same VLAN.
#include "onu/core/vlan_pool.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "onu/core/download.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"
#include "onu/ctc/ctc.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// Each range is searched from start up to, but not including, end; an owner byte is 0 when free,
// else VLAN_POOL_HELD with the ONU id.
struct VlanPoolTable {
    struct Range {
        std::uint16_t start, end;
    } range[ONU_PON_NUM][VLAN_POOL_NUM];
    std::uint8_t owner[ONU_PON_NUM][VLAN_POOL_NUM][VLAN_POOL_VLANS];  // index VLAN - 1
};
VlanPoolTable g_pool;
std::mutex g_pool_lock;

// Precondition: 1 <= vlan <= VLAN_POOL_VLANS; this function does no bounds check.
std::uint8_t& owner(std::uint8_t pon, std::uint8_t pool, std::uint16_t vlan) {
    return g_pool.owner[pon][pool][vlan - 1];
}

// Caller holds g_pool_lock. Overwrites any owner; ONU 5 gives 0x85, and holders reads the id back
// through the low 7 bits.
void set_locked(std::uint8_t pon, std::uint8_t pool, std::uint8_t onu, std::uint16_t vlan) {
    owner(pon, pool, vlan) = std::uint8_t(VLAN_POOL_HELD | onu);
    qelSyslog(7, "%s vlan %d take.\r\n", "onu_VlanPool_BitMap_Set", vlan);
}

// Caller holds g_pool_lock. Returns the first free VLAN from start; a start of 0 is skipped. On 1,
// *vlan is left unchanged.
int unused_locked(std::uint8_t pon, std::uint8_t pool, std::uint16_t* vlan) {
    const auto [start, end] = g_pool.range[pon][pool];
    for (std::uint32_t v = start; v < end; ++v)
        if (v >= 1 && owner(pon, pool, std::uint16_t(v)) == 0) {
            qelSyslog(7, "%s vlan range %d-%d, take %d.\r\n", "onu_VlanPool_BitMap_GetUnused",
                      start, end, int(v));
            *vlan = std::uint16_t(v);
            return 0;
        }
    return 1;
}

// The ONUs holding VLANs lo..hi, one per run of equal owner bits, as the
// range change downloads them.
std::vector<std::uint8_t> holders(std::uint8_t pon, std::uint8_t pool, std::uint16_t lo,
                                  std::uint16_t hi) {
    std::vector<std::uint8_t> onus;
    for (std::uint32_t v = lo; v <= hi; ++v) {
        const std::uint8_t b = owner(pon, pool, std::uint16_t(v));
        if (b == 0) continue;
        const std::uint8_t onu = b & 0x7F;
        while (v + 1 <= hi && (owner(pon, pool, std::uint16_t(v + 1)) & 0x7F) == onu) ++v;
        onus.push_back(onu);
    }
    return onus;
}

// Runs with the lock released, since the downloads take VLANs through the pool and std::mutex is
// not recursive.
void redownload(std::uint8_t pon, const std::vector<std::uint8_t>& onus) {
    for (std::uint8_t onu : onus)
        qelOnuTempletCfgDownLoad(0, pon, onu,
                                 std::uint16_t(onuCfg[pon][onu].flags >> ONU_FLAG_TEMPLATE_SHIFT));
}

// Takes the lock itself; hi is cleared too.
void clear_range(std::uint8_t pon, std::uint8_t pool, std::uint16_t lo, std::uint16_t hi) {
    std::lock_guard lk(g_pool_lock);
    for (std::uint32_t v = lo; v <= hi; ++v) owner(pon, pool, std::uint16_t(v)) = 0;
}

bool vlan_ok(std::uint32_t v) { return v >= 1 && v <= VLAN_POOL_VLANS; }

}  // namespace

// Reads the layout the take below writes: {5, 1, 0x81, 0x00, 0xE0, 0x64} gives 0xE064 & 0x0FFF =
// 100, with the priority bits dropped.
std::uint16_t onu_uni_cached_vlan(const std::uint8_t* image) {
    // Tag mode: width 5, mode 1, tag protocol, tag control word.
    if (image[0] < 5 || image[1] != 1) return 0;
    return get_be16(image + 4) & 0x0FFF;
}

void onu_VlanPool_Init() {
    std::lock_guard lk(g_pool_lock);
    for (auto& pon : g_pool.range)
        for (auto& r : pon) r = {1, VLAN_POOL_VLANS};
    std::memset(g_pool.owner, 0, sizeof g_pool.owner);
}

void onu_VlanPool_Range_Get(std::uint8_t pon, std::uint8_t pool, std::uint16_t* start,
                            std::uint16_t* end) {
    std::lock_guard lk(g_pool_lock);
    *start = g_pool.range[pon][pool].start;
    *end = g_pool.range[pon][pool].end;
}

void onu_VlanPool_Range_Set(std::uint8_t pon, std::uint8_t pool, std::uint16_t start,
                            std::uint16_t end) {
    std::vector<std::uint8_t> low, high;
    std::uint16_t s, e;
    {
        std::lock_guard lk(g_pool_lock);
        s = g_pool.range[pon][pool].start;
        e = g_pool.range[pon][pool].end;
        // Shrinking 100..200 to 120..180 re-downloads the holders of 100..120 and 180..200, then
        // frees 100..119 and 180..199. A widened side needs nothing.
        g_pool.range[pon][pool] = {start, end};
        if (s < start && vlan_ok(s) && vlan_ok(start)) low = holders(pon, pool, s, start);
        if (end < e && vlan_ok(end) && vlan_ok(e)) high = holders(pon, pool, end, e);
    }
    // The departed VLANs stay marked until the holders' downloads have taken
    // VLANs of the new range.
    if (s < start && vlan_ok(s) && vlan_ok(start)) {
        redownload(pon, low);
        clear_range(pon, pool, s, std::uint16_t(start - 1));
    }
    if (end < e && vlan_ok(end) && vlan_ok(e)) {
        redownload(pon, high);
        clear_range(pon, pool, end, std::uint16_t(e - 1));
    }
}

// Does not mark, so another caller may take the same VLAN before Set; onu_VlanPool_Take does both
// under one lock.
int onu_VlanPool_BitMap_GetUnused(std::uint8_t pon, std::uint8_t pool, std::uint16_t* vlan) {
    std::lock_guard lk(g_pool_lock);
    return unused_locked(pon, pool, vlan);
}

void onu_VlanPool_BitMap_Set(std::uint8_t pon, std::uint8_t pool, std::uint8_t onu,
                             std::uint16_t vlan) {
    std::lock_guard lk(g_pool_lock);
    // An out-of-range VLAN is ignored silently.
    if (vlan_ok(vlan)) set_locked(pon, pool, onu, vlan);
}

void onu_VlanPool_BitMap_Clr(std::uint8_t pon, std::uint8_t pool, std::uint16_t vlan) {
    std::lock_guard lk(g_pool_lock);
    if (!vlan_ok(vlan)) return;
    owner(pon, pool, vlan) = 0;
    qelSyslog(7, "%s vlan %d release.\r\n", "onu_VlanPool_BitMap_Clr", vlan);
}

std::uint8_t onu_VlanPool_Owner(std::uint8_t pon, std::uint8_t pool, std::uint16_t vlan) {
    std::lock_guard lk(g_pool_lock);
    return vlan_ok(vlan) ? owner(pon, pool, vlan) : 0;
}

int onu_VlanPool_Take(std::uint8_t pon, std::uint8_t pool, std::uint8_t onu, std::uint16_t keep,
                      std::uint16_t* vlan) {
    std::lock_guard lk(g_pool_lock);
    const auto [start, end] = g_pool.range[pon][pool];
    // keep = 0 fails vlan_ok and falls through to the lowest free VLAN.
    if (vlan_ok(keep) && keep >= start && keep < end) {
        const std::uint8_t b = owner(pon, pool, keep);
        if (b == 0 || b == (VLAN_POOL_HELD | onu)) {
            if (b == 0) set_locked(pon, pool, onu, keep);
            *vlan = keep;
            return 0;
        }
    }
    if (unused_locked(pon, pool, vlan) != 0) return 1;
    set_locked(pon, pool, onu, *vlan);
    return 0;
}

void qelOnuVlanPoolRelease(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // Only slot 0 and in-range PON and ONU ids are handled.
    if (slot != 0 || pon >= ONU_PON_NUM || onu >= ONU_PER_PON) return;
    const OnuCfgEntry& e = onuCfg[pon][onu];
    std::uint32_t id = e.flags >> ONU_FLAG_TEMPLATE_SHIFT;
    // Template id 0 falls back to the apply-to-all template; no template means nothing is freed.
    if (id == 0) id = onu_template_apply2all();
    const OnuTemplate* t = id ? onu_template(id) : nullptr;
    if (!t) return;
    const int unis = std::min<int>(qelOnuUniNum(slot, pon, onu), ONU_UNI_MAX);
    for (int u = 0; u < unis; ++u) {
        const auto& item = t->uni[u].vlan;
        // Only UNIs whose template VLAN item has 0 in its first byte and whose ONU has a cache;
        // the second byte is the 1-based pool number.
        if (item[0] != 0 || !e.cache) continue;
        const std::uint8_t pool = item[1];
        // A UNI without a cached VLAN does not stop the others' release.
        const std::uint16_t v = onu_uni_cached_vlan(e.cache->uni[u].vlanMode);
        if (v == 0 || pool < 1 || pool > VLAN_POOL_NUM) continue;
        onu_VlanPool_BitMap_Clr(pon, std::uint8_t(pool - 1), v);
    }
}

std::uint8_t qelOnuUniVlanPoolVlanTake(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni) {
    if (!qelOnuStateGet(slot, pon, onu)) return 1;
    std::uint8_t pool = 0;
    // The pool lookup must return 3 with a pool of 1 to 4.
    if (qelOnuUniVlanVlanPoolGet(slot, pon, onu, uni, &pool) != 3 || pool < 1 ||
        pool > VLAN_POOL_NUM)
        return 5;
    std::uint16_t v = 0;
    // keep 0 always takes the lowest free VLAN.
    if (onu_VlanPool_Take(pon, std::uint8_t(pool - 1), onu, 0, &v) != 0) return 5;
    // The image layout onu_uni_cached_vlan reads: width 5, mode 1, TPID 0x8100, then the VLAN with
    // priority 0.
    std::uint8_t setting[100] = {5, 1, 0x81, 0x00};
    put_be16(setting + 4, v);
    return qelOnuUniVlanSet(slot, pon, onu, uni, setting);
}

std::uint8_t qelOnuUniVlanPoolVlanFree(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni) {
    std::uint8_t pool = 0;
    if (qelOnuUniVlanVlanPoolGet(slot, pon, onu, uni, &pool) != 3 || pool < 1 ||
        pool > VLAN_POOL_NUM)
        return 5;
    const OnuCfgCache* c = onuCfg[pon][onu].cache;
    // The VLAN comes from the cached image; the ONU's own setting is not changed here.
    const std::uint16_t v = c ? onu_uni_cached_vlan(c->uni[uni].vlanMode) : 0;
    if (v == 0) return 5;
    onu_VlanPool_BitMap_Clr(pon, std::uint8_t(pool - 1), v);
    return 3;
}

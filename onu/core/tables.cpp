// The ONU and LLID tables and their locks.
#include "onu/core/tables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "system/syslog.h"

// llidCfg rows are indexed by port and LLID, onuCfg rows by PON and ONU id.
LlidCfgEntry llidCfg[ONU_PON_NUM][ONU_PER_PON];
OnuCfgEntry onuCfg[ONU_PON_NUM][ONU_PER_PON];
OnuLinkRecord* onuLinkPool;
IllegalOnuEntry illegalOnuCfg[ONU_PON_NUM][ONU_PER_PON];
std::uint8_t ponLedOn[ONU_PON_NUM];
std::uint8_t ponLlidCount[ONU_PON_NUM];
std::uint16_t llidDistance[ONU_PON_NUM][ONU_PER_PON];

// constinit rejects any dynamic initialization, so each lock is usable from the first instruction
// of the process.
constinit std::mutex llid_mutex;
constinit std::mutex llid_pool_mutex;
constinit std::mutex qelLinkCfgRestoreMutex;
constinit std::mutex qelAuthDataMutex;

namespace {

constexpr int kOnuNum = ONU_PON_NUM * ONU_PER_PON;

// A state of 0 is the idle life-cycle state: offline and with no OAM request pending. The oamInfo
// buffer is owned here, so it is freed.
void reset_llid(LlidCfgEntry& e) {
    e.state.store(0);
    std::memset(e.mac, 0, sizeof e.mac);
    delete[] e.oamInfo;
    e.oamInfo = nullptr;
    e.ctcVer = 0;
    std::memset(e.loid, 0, sizeof e.loid);
    std::memset(e.loidPwd, 0, sizeof e.loidPwd);
}

// firstLink is only dropped, not freed. Its records go when qelOnuCfgInit deletes the whole
// onuLinkPool.
void reset_onu(OnuCfgEntry& e) {
    std::memset(e.modelId, 0, sizeof e.modelId);
    std::memset(e.vendorId, 0, sizeof e.vendorId);
    e.flags.store(0);
    e.firstLink = nullptr;
    e.linkStatus.store(0);
    std::memset(e.swVer, 0, sizeof e.swVer);
    std::memset(e.hwVer, 0, sizeof e.hwVer);
    e.llidNum = 0;
    e.cache = nullptr;
}

}  // namespace

namespace {
// The caches of the last init: a later init (each test of a process) frees
// them. Never freed at exit, where threads may still read them.
struct CacheArrays {
    OnuCfgCache* caches = nullptr;
    OnuUniCache* unis = nullptr;
    OnuVoiceCache* voices = nullptr;
    OnuExtCache* exts = nullptr;
    OnuExtUniEntry* ext_unis = nullptr;
};
CacheArrays g_cache_arrays;
}  // namespace

void qelOnuCfgInit() {
    for (auto& pon : onuCfg)
        for (auto& e : pon) reset_onu(e);
    // Entries are reset before the arrays are freed, so no onuCfg cache points into freed memory.
    delete[] g_cache_arrays.caches;
    delete[] g_cache_arrays.unis;
    delete[] g_cache_arrays.voices;
    delete[] g_cache_arrays.exts;
    delete[] g_cache_arrays.ext_unis;
    g_cache_arrays = {};
    delete[] onuLinkPool;

    // nothrow turns a failed allocation into null, and the () zero-fills each array.
    auto* caches = new (std::nothrow) OnuCfgCache[kOnuNum]();
    auto* unis = new (std::nothrow) OnuUniCache[ONU_UNI_MAX * kOnuNum]();
    auto* voices = new (std::nothrow) OnuVoiceCache[kOnuNum]();
    auto* exts = new (std::nothrow) OnuExtCache[kOnuNum]();
    auto* ext_unis = new (std::nothrow) OnuExtUniEntry[ONU_UNI_MAX * kOnuNum]();
    onuLinkPool = new (std::nothrow) OnuLinkRecord[kOnuNum]();
    // Stored before the check, so that on a partial failure the arrays that were made are freed by
    // the next init.
    g_cache_arrays = {caches, unis, voices, exts, ext_unis};
    // On failure every onuCfg cache stays null, llidCfg is not reset and the binding files are not
    // loaded.
    if (!caches || !unis || !voices || !exts || !ext_unis) {
        qelSyslog(2, "(%s)Malloc mem for onu info table failed.", "qelOnuCfgInit");
        return;
    }

    for (int p = 0; p < ONU_PON_NUM; ++p)
        for (int i = 0; i < ONU_PER_PON; ++i) {
            // For example, p=2 and i=5 give n=133, whose UNI records are 3192-3215 (133 x 24
            // onward).
            const int n = p * ONU_PER_PON + i;
            reset_llid(llidCfg[p][i]);
            OnuCfgCache& c = caches[n];
            c.uni = &unis[n * ONU_UNI_MAX];
            c.voice = &voices[n];
            c.ext = &exts[n];
            c.ext->uni = &ext_unis[n * ONU_UNI_MAX];
            onuCfg[p][i].cache = &c;
        }

    // Runs last, after every entry has its cache.
    qelOnuMacHashTableInit();
}

// Null when the slot or PON is out of range, or when onuLinkPool failed to allocate.
OnuLinkRecord* qelOnuLinkAlloc(std::uint8_t slot, std::uint8_t pon) {
    if (slot != 0 || pon >= ONU_PON_NUM || !onuLinkPool) return nullptr;
    OnuLinkRecord* found = nullptr;
    llid_pool_mutex.lock();
    // A first-fit scan of the PON's 64 records only; for example, PON 1 scans 64-127. Null when
    // all are in use.
    for (int i = 0; i < ONU_PER_PON; ++i) {
        OnuLinkRecord& r = onuLinkPool[pon * ONU_PER_PON + i];
        if ((r.mark & LINK_MARK_USED_MASK) == 0) {
            // The used nibble becomes 1, and the low 12 bits of mark are kept.
            r.mark = std::uint16_t((r.mark & ~LINK_MARK_USED_MASK) | LINK_MARK_USED);
            found = &r;
            break;
        }
    }
    llid_pool_mutex.unlock();
    return found;
}

void qelOnuLinkFree(OnuLinkRecord* record) {
    if (!record) return;
    llid_pool_mutex.lock();
    *record = OnuLinkRecord{};
    llid_pool_mutex.unlock();
}

void qelLinkCfgRestoreLock() { qelLinkCfgRestoreMutex.lock(); }
void qelLinkCfgRestoreUnlock() { qelLinkCfgRestoreMutex.unlock(); }
void qelAuthLock() { qelAuthDataMutex.lock(); }
void qelAuthUnlock() { qelAuthDataMutex.unlock(); }

// The slot is ignored.
std::uint8_t qelOltLlidRegNumGet(std::uint8_t, std::uint8_t pon) {
    return pon < ONU_PON_NUM ? ponLlidCount[pon] : 0;
}

std::uint8_t qelOltLlidOnlineNumGet(std::uint8_t slot, std::uint8_t pon) {
    return qelOltLlidRegNumGet(slot, pon);
}

std::uint16_t qelLlidDistGet(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    if (dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON) return 0;
    return llidDistance[port][llid];
}

void qelLlidDistSet(std::uint16_t dev, std::uint16_t port, std::uint16_t llid, std::uint16_t rtt) {
    // Bounded to the table: the caller's LLID comes from a chip event.
    if (dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON) return;
    // RTTs below 100 count as 100: (100 x 16393 - 1570000) / 10000 = 6. An RTT of 1000 gives 1482.
    // The int32 product fits for any 16-bit RTT.
    const std::int32_t q = std::max<std::int32_t>(rtt, 100);
    llidDistance[port][llid] = std::uint16_t((q * 16393 - 1570000) / 10000);
}

std::uint8_t qelLlidEssInitGet(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    if (dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON) return 0;
    return std::uint8_t((llidCfg[port][llid].state.load() & LLID_ESS_MASK) >> LLID_ESS_SHIFT);
}

void qelLlidEssInitSet(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                       std::uint8_t state) {
    if (dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON) return;
    auto& w = llidCfg[port][llid].state;
    std::uint32_t old = w.load();
    // The compare-exchange loop rewrites only the 2-bit ESS field, keeping bits other writers
    // change at the same time. The state is masked to 0-3.
    while (!w.compare_exchange_weak(
        old, (old & ~LLID_ESS_MASK) | (std::uint32_t(state & 3) << LLID_ESS_SHIFT))) {}
}

// Only the OAM request records are reset here.
void qelOnuSemInit() {
    qelOnuOamRecordGroupInit();
}

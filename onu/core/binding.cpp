// The MAC binding of ONU ids: loading the binding files, the lookup, the
// binding of an identified LLID, taking ids back and rewriting the files.
#include "onu/core/binding.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "onu/core/receivers.h"
#include "platform/host/at_end.h"
#include "platform/host/host.h"
#include "system/syslog.h"

sem_t onuMacHashTableSem[ONU_PON_NUM];
std::uint8_t onuIdExhausted[ONU_PON_NUM];

namespace {

constexpr std::uint8_t kZeroMac[6] = {};
constexpr unsigned kBindFileMode = 0644;
constexpr int kNoId = -1;

// A PON whose file was there but not taken whole at start-up (unreadable, of
// another length, or with entries dropped): its next write replaces it
// with the bindings in memory. Changed under the PON's semaphore.
bool g_file_not_loaded[ONU_PON_NUM];

bool pon_ok(std::uint8_t slot, std::uint8_t pon) { return slot == 0 && pon < ONU_PON_NUM; }

std::string file_of(std::uint8_t slot, std::uint8_t pon) {
    char b[40];
    std::snprintf(b, sizeof b, "/mnt/olt-%d-%d.macTable", slot + 1, pon + 1);
    return host_path(b);
}

// The PON's semaphore for one scope.
class SemHold {
public:
    explicit SemHold(std::uint8_t pon) : s_(&onuMacHashTableSem[pon]) {
        while (sem_wait(s_) != 0) {}
    }
    ~SemHold() { sem_post(s_); }
    SemHold(const SemHold&) = delete;
    SemHold& operator=(const SemHold&) = delete;

private:
    sem_t* s_;
};

// A change of a PON's file entry: queued (in order) and later written.
std::uint64_t queue_entry(std::uint8_t pon, std::uint8_t onu, const std::uint8_t* mac);
std::uint8_t flush_entry(std::uint8_t slot, std::uint8_t pon, std::uint64_t change);

// Ids taken back under the PON's semaphore: their emptied file entries are
// queued then, in order with the bindings that follow, and written once the
// semaphore is released.
struct Reclaimed {
    std::uint64_t change = 0;  // the last file change queued
    void flush(std::uint8_t slot, std::uint8_t pon) const {
        if (change) flush_entry(slot, pon, change);
    }
};

std::uint8_t bind_state(const OnuCfgEntry& e) {
    return std::uint8_t((e.flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT);
}

void set_bind_state(OnuCfgEntry& e, std::uint8_t st) {
    std::uint32_t old = e.flags.load();
    while (!e.flags.compare_exchange_weak(
        old, (old & ~ONU_FLAG_BIND_MASK) | (std::uint32_t(st) << ONU_FLAG_BIND_SHIFT))) {}
}

void init_link(OnuLinkRecord* l, const std::uint8_t* mac, std::uint16_t llid) {
    l->llid = llid;
    std::memcpy(l->mac, mac, 6);
    l->learnLimit = ONU_LINK_LEARN_LIMIT;
    std::memset(l->acl, 0, sizeof l->acl);
    l->next = nullptr;
}

void free_links(OnuCfgEntry& e) {
    for (OnuLinkRecord* l = e.firstLink; l;) {
        OnuLinkRecord* next = l->next;
        qelOnuLinkFree(l);
        l = next;
    }
    e.firstLink = nullptr;
}

std::uint32_t low24(const std::uint8_t* mac) {
    return std::uint32_t(mac[3]) << 16 | std::uint32_t(mac[4]) << 8 | mac[5];
}

// Link number of a MAC of the ONU with this base MAC: the difference of the
// low 24 bits, when the first three bytes are the base's; ONU_LINK_MAX when
// the MAC is none of the ONU's.
std::uint8_t link_no(const std::uint8_t* mac, const std::uint8_t* base) {
    if (std::memcmp(mac, base, 3) != 0) return ONU_LINK_MAX;
    const std::uint32_t d = (low24(mac) - low24(base)) & 0xFFFFFF;
    return d < ONU_LINK_MAX ? std::uint8_t(d) : std::uint8_t(ONU_LINK_MAX);
}

// Link n > 0 joins the ONU only while its first link is online (on this
// PON: the entry is this PON's) and within the LLID count set for it.
bool extra_link_allowed(const OnuCfgEntry& e, std::uint8_t n) {
    const bool first_online = (e.linkStatus.load() >> ONU_LS_ONLINE_SHIFT) & 1;
    const std::uint32_t set = e.cache ? e.cache->settings.load() & ONU_CACHE_MULTI_LLID : 0;
    return first_online && n < std::max<std::uint32_t>(set, 1);
}

void mem_error(std::uint8_t slot, std::uint8_t pon, int onu, const std::uint8_t* m) {
    qelSyslog(6,
              "(%s:%d) slot-%d pon-%d onu-%d mac(%02x-%02x-%02x-%02x-%02x-%02x) get memory "
              "error...\r\n",
              "qelOnuMacHashHandle", __LINE__, slot + 1, pon + 1, onu + 1, m[0], m[1], m[2], m[3],
              m[4], m[5]);
}

// A version text without its leading NUL bytes, at most n - 1 characters.
void copy_version(char* out, std::size_t n, const std::uint8_t* in, std::size_t in_len) {
    std::size_t i = 0;
    while (i < in_len && in[i] == 0) ++i;
    std::size_t k = 0;
    for (; i < in_len && k + 1 < n && in[i]; ++i) out[k++] = char(in[i]);
    std::memset(out + k, 0, n - k);
}

// The entry from the identity record; the online links and the count of
// refused link-ups stay.
void fill_entry(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const OnuCapInfo& r) {
    OnuCfgEntry& e = onuCfg[pon][onu];
    const std::uint32_t keep =
        e.linkStatus.load() & ((0xFFu << ONU_LS_ONLINE_SHIFT) | (3u << ONU_LS_REFUSED_SHIFT));
    e.linkStatus = keep | (r.ctcVer & ONU_LS_CTC_MASK) |
                   (std::uint32_t(r.potsNum & 3) << ONU_LS_POTS_SHIFT) |
                   ((r.catvNum & 1) ? ONU_LS_CATV : 0) |
                   (std::uint32_t(r.geNum & 0x1F) << ONU_LS_GE_SHIFT) |
                   (std::uint32_t(std::uint8_t(r.geNum + r.feNum)) << ONU_LS_UNI_SHIFT);
    std::memcpy(e.modelId, r.modelId, 4);
    std::memcpy(e.vendorId, r.vendorId, 4);
    copy_version(e.swVer, sizeof e.swVer, r.swVer, sizeof r.swVer);
    copy_version(e.hwVer, sizeof e.hwVer, r.hwVer, sizeof r.hwVer);
    qelSyslog(7, "[%s:%d]ONU(%d-%d-%d) version : %s %.16s\r\n", "qelOnuMacHashHandle", __LINE__,
              slot + 1, pon + 1, onu + 1, e.swVer, reinterpret_cast<const char*>(r.swVer));
}

void set_online_link(OnuCfgEntry& e, std::uint8_t n) {
    e.linkStatus.fetch_or(1u << (ONU_LS_ONLINE_SHIFT + n));
}

void clear_refused(OnuCfgEntry& e) { e.linkStatus.fetch_and(~(3u << ONU_LS_REFUSED_SHIFT)); }

// Takes back the lowest id that is bound and offline, never `keep`: the
// ONU whose links are being extended keeps its id. The PON's semaphore is
// held.
std::uint8_t reclaim(std::uint8_t slot, std::uint8_t pon, int keep, Reclaimed& back) {
    for (std::uint8_t id = 0; id < ONU_PER_PON; ++id) {
        OnuCfgEntry& e = onuCfg[pon][id];
        if (id == keep || bind_state(e) != ONU_BIND_OFFLINE) continue;
        free_links(e);
        set_bind_state(e, ONU_BIND_FREE);
        qelOnuConfigDel(slot, pon, id);
        back.change = queue_entry(pon, id, kZeroMac);
        return id;
    }
    return ONU_ID_RECLAIM_NONE;
}

// A link record; when the pool is empty, after taking an id back.
OnuLinkRecord* alloc_link(std::uint8_t slot, std::uint8_t pon, int keep, Reclaimed& back) {
    if (OnuLinkRecord* l = qelOnuLinkAlloc(slot, pon)) return l;
    if (reclaim(slot, pon, keep, back) == ONU_ID_RECLAIM_NONE) return nullptr;
    return qelOnuLinkAlloc(slot, pon);
}

int lowest_free_id(std::uint8_t pon) {
    for (int id = 0; id < ONU_PER_PON; ++id)
        if (bind_state(onuCfg[pon][id]) == ONU_BIND_FREE) return id;
    return kNoId;
}

// Step of a known ONU: its link n now carried by the LLID.
std::uint8_t bind_known(std::uint8_t slot, std::uint8_t pon, std::uint8_t id, const OnuCapInfo& r,
                        const std::uint8_t* mac, std::uint8_t n, std::uint8_t* onu,
                        std::uint8_t* link, Reclaimed& back) {
    OnuCfgEntry& e = onuCfg[pon][id];
    if (n == 0) {
        e.firstLink->llid = r.llid;
    } else {
        OnuLinkRecord* tail = e.firstLink;
        OnuLinkRecord* found = nullptr;
        for (OnuLinkRecord* l = e.firstLink->next; l; l = l->next) {
            if (!found && std::memcmp(l->mac, mac, 6) == 0) found = l;
            tail = l;
        }
        if (found) {
            found->llid = r.llid;
        } else {
            OnuLinkRecord* l = alloc_link(slot, pon, id, back);
            if (!l) {
                mem_error(slot, pon, id, mac);
                return ONU_BIND_FULL;
            }
            init_link(l, mac, r.llid);
            tail->next = l;
        }
    }
    *onu = id;
    *link = n;
    if (bind_state(e) != ONU_BIND_ONLINE) {
        set_bind_state(e, ONU_BIND_ONLINE);
        fill_entry(slot, pon, id, r);
        onu_notify(&OnuCoreReceivers::send_onuOnlineStatusChange_trap, 0, int(pon), int(id),
                   ONU_TRAP_ONLINE);
    }
    e.llidNum = r.llidNum;
    set_online_link(e, n);
    return ONU_BIND_KNOWN;
}

// The PON's file as the bindings in memory give it: the base MAC of each
// bound id.
std::string file_of_memory(std::uint8_t pon) {
    std::string data(ONU_MAC_FILE_LEN, '\0');
    for (std::uint8_t id = 0; id < ONU_PER_PON; ++id) {
        const OnuCfgEntry& e = onuCfg[pon][id];
        if (bind_state(e) != ONU_BIND_FREE && e.firstLink) std::memcpy(data.data() + 6 * id, e.firstLink->mac, 6);
    }
    return data;
}

// Entry changes waiting for a PON's file, in the order they were made. The
// writer that gets the PON's semaphore takes all of them into one write
// with its syncs, so that link-ups binding side by side share the disk's
// waits; each caller returns once a write holding its change is done.
struct FileChange {
    std::uint8_t onu;
    std::uint8_t mac[6];
};
struct PendingFile {
    std::vector<FileChange> changes;
    std::uint64_t queued = 0;   // changes handed in so far
    std::uint64_t written = 0;  // changes a write has taken so far
    // Recent writes that failed: the (first, last] changes they held.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> failed;
};
constexpr std::size_t kFailedKept = 64;
std::mutex g_pending_mu;
PendingFile g_pending[ONU_PON_NUM];

bool change_failed(const PendingFile& p, std::uint64_t change) {
    for (const auto& [first, last] : p.failed)
        if (change > first && change <= last) return true;
    return false;
}

// One read-modify-write of the PON's file with the changes in order; the
// PON's semaphore is held.
bool write_changes(std::uint8_t slot, std::uint8_t pon, const std::vector<FileChange>& changes) {
    const std::string path = file_of(slot, pon);
    std::string data;
    if (g_file_not_loaded[pon]) {
        // What the start-up did not take from the file is not merged back.
        data = file_of_memory(pon);
    } else if (!host_read_file(path, data)) {
        // A file that is there but cannot be read is not replaced by one that
        // would lose its other entries.
        if (access(path.c_str(), F_OK) == 0) return false;
        data.clear();
    }
    data.resize(ONU_MAC_FILE_LEN, '\0');
    for (const FileChange& c : changes) std::memcpy(data.data() + 6 * c.onu, c.mac, 6);
    if (!host_write_file_atomic(path, data, kBindFileMode)) return false;
    g_file_not_loaded[pon] = false;
    return true;
}

std::uint64_t queue_entry(std::uint8_t pon, std::uint8_t onu, const std::uint8_t* mac) {
    std::lock_guard lk(g_pending_mu);
    PendingFile& p = g_pending[pon];
    FileChange c{onu, {}};
    std::memcpy(c.mac, mac, 6);
    p.changes.push_back(c);
    return ++p.queued;
}

// Returns once a write holding the change is done: 0, or 1 when it failed.
std::uint8_t flush_entry(std::uint8_t slot, std::uint8_t pon, std::uint64_t mine) {
    SemHold hold(pon);
    std::vector<FileChange> batch;
    std::uint64_t first, last;
    {
        std::lock_guard lk(g_pending_mu);
        PendingFile& p = g_pending[pon];
        if (p.written >= mine) return change_failed(p, mine) ? 1 : 0;
        batch.swap(p.changes);
        first = p.written;
        last = p.queued;
    }
    const bool ok = write_changes(slot, pon, batch);
    std::lock_guard lk(g_pending_mu);
    PendingFile& p = g_pending[pon];
    p.written = last;
    if (!ok) {
        p.failed.push_back({first, last});
        if (p.failed.size() > kFailedKept) p.failed.pop_front();
    }
    return ok ? 0 : 1;
}

std::uint8_t rewrite_entry(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                           const std::uint8_t* mac) {
    if (!pon_ok(slot, pon) || onu >= ONU_PER_PON || !mac) return 1;
    return flush_entry(slot, pon, queue_entry(pon, onu, mac));
}

// Drops the changes queued for the PON, as written: its file is being
// emptied or removed. The PON's semaphore is held, so no write of them is
// under way.
void drop_pending(std::uint8_t pon) {
    std::lock_guard lk(g_pending_mu);
    PendingFile& p = g_pending[pon];
    p.changes.clear();
    p.written = p.queued;
}

// Writes what is queued for the PON; 0, or 1 when the write failed.
std::uint8_t flush_pon(std::uint8_t pon) {
    std::uint64_t upto;
    {
        std::lock_guard lk(g_pending_mu);
        upto = g_pending[pon].queued;
    }
    return flush_entry(0, pon, upto);
}

// The writer of learnt bindings: the PONs with learnt changes queued wait
// for it; it writes them, then lets a second pass before its next write,
// so that a bring-up's bindings share a few writes.
constexpr auto kLearntPeriod = std::chrono::seconds(1);
struct LearntWriter {
    std::mutex mu;
    std::condition_variable wake;
    bool due[ONU_PON_NUM] = {};
    bool started = false;
};
// Never destroyed: the writer may still run while the process ends.
LearntWriter& g_learnt = *new LearntWriter;

void learnt_writer() {
    pthread_setname_np(pthread_self(), "onu_bind_write");
    LearntWriter& w = g_learnt;
    std::unique_lock lk(w.mu);
    for (;;) {
        w.wake.wait(lk, [&] { return std::find(std::begin(w.due), std::end(w.due), true) != std::end(w.due); });
        bool pons[ONU_PON_NUM];
        std::copy(std::begin(w.due), std::end(w.due), pons);
        std::fill(std::begin(w.due), std::end(w.due), false);
        lk.unlock();
        for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon)
            if (pons[pon] && flush_pon(pon) != 0)
                qelSyslog(5, "(qelOnuMacLearn) Record PON(%d/%d)'s ONU MACs error...\r\n", 1, pon + 1);
        std::this_thread::sleep_for(kLearntPeriod);
        lk.lock();
    }
}

void flush_at_end() { qelOnuMacFlush(); }

// The PON's learnt changes are queued: the writer takes them.
void learnt_due(std::uint8_t pon) {
    LearntWriter& w = g_learnt;
    std::lock_guard lk(w.mu);
    w.due[pon] = true;
    if (!w.started) {
        w.started = true;
        host_at_end_add(flush_at_end);
        std::thread(learnt_writer).detach();
    }
    w.wake.notify_one();
}

}  // namespace

std::uint8_t qelOnuMacHashTableInit() {
    static constexpr char fn[] = "qelOnuMacHashTableInit";
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon) {
        if (sem_init(&onuMacHashTableSem[pon], 0, 1) != 0) {
            qelSyslog(2, "(%s) create onuMacHashTableSem error...\r\n", fn);
            return 1;
        }
        onuIdExhausted[pon] = 0;
        g_file_not_loaded[pon] = false;
        const std::string path = file_of(0, pon);
        if (access(path.c_str(), F_OK) != 0) continue;
        std::string data;
        if (!host_read_file(path, data)) {
            qelSyslog(5, "(%s)Init olt-%d-%d onu mac record err...\r\n", fn, 1, pon + 1);
            g_file_not_loaded[pon] = true;
            continue;
        }
        if (data.size() != ONU_MAC_FILE_LEN) {
            if (!data.empty()) {
                qelSyslog(5, "(%s)Read olt-%d-%d onu mac record err...\r\n", fn, 1, pon + 1);
                g_file_not_loaded[pon] = true;
            }
            continue;
        }
        for (std::uint8_t id = 0; id < ONU_PER_PON; ++id) {
            const auto* mac = reinterpret_cast<const std::uint8_t*>(data.data() + 6 * id);
            if (std::memcmp(mac, kZeroMac, 6) == 0) continue;
            // No ONU has a group MAC, and one MAC is bound to one id: the
            // first entry holding it.
            const bool group = mac[0] & 1;
            bool earlier = false;
            for (std::uint8_t k = 0; k < id && !group && !earlier; ++k)
                earlier = std::memcmp(data.data() + 6 * k, mac, 6) == 0;
            if (group || earlier) {
                qelSyslog(5, "(%s)olt-%d-%d onu-%d %s mac %02x-%02x-%02x-%02x-%02x-%02x dropped...\r\n", fn,
                          1, pon + 1, id + 1, group ? "group" : "duplicate", mac[0], mac[1], mac[2], mac[3],
                          mac[4], mac[5]);
                g_file_not_loaded[pon] = true;
                continue;
            }
            OnuLinkRecord* l = qelOnuLinkAlloc(0, pon);
            if (!l) {
                qelSyslog(2, "(%s) onu-%d-%d-%d malloc onu-link memory err...\r\n", fn, 1,
                          pon + 1, id + 1);
                continue;
            }
            init_link(l, mac, LLID_NONE);
            OnuCfgEntry& e = onuCfg[pon][id];
            e.firstLink = l;
            set_bind_state(e, ONU_BIND_OFFLINE);
            e.flags.fetch_and(~ONU_FLAG_LINKUP_DONE);
        }
    }
    return 0;
}

std::uint8_t qelOnuMacHashFound(std::uint8_t slot, std::uint8_t pon, const std::uint8_t* mac,
                                std::uint8_t* onu, std::uint8_t* link) {
    if (!pon_ok(slot, pon) || !mac || !onu || !link) return 1;
    SemHold hold(pon);
    for (std::uint8_t id = 0; id < ONU_PER_PON; ++id) {
        const OnuCfgEntry& e = onuCfg[pon][id];
        if (bind_state(e) == ONU_BIND_FREE || !e.firstLink) continue;
        for (const OnuLinkRecord* l = e.firstLink; l; l = l->next)
            if (std::memcmp(l->mac, mac, 6) == 0) {
                *onu = id;
                *link = link_no(l->mac, e.firstLink->mac);
                return 0;
            }
    }
    return 1;
}

std::uint8_t qelOnuMacHashReclaim(std::uint8_t slot, std::uint8_t pon) {
    if (!pon_ok(slot, pon)) return ONU_ID_RECLAIM_NONE;
    Reclaimed back;
    std::uint8_t id;
    {
        SemHold hold(pon);
        id = reclaim(slot, pon, kNoId, back);
    }
    back.flush(slot, pon);
    return id;
}

std::uint8_t qelOnuBindingFree(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    if (!pon_ok(slot, pon) || onu >= ONU_PER_PON) return 1;
    {
        SemHold hold(pon);
        OnuCfgEntry& e = onuCfg[pon][onu];
        if (bind_state(e) == ONU_BIND_FREE || bind_state(e) == ONU_BIND_ONLINE ||
            (e.linkStatus.load() >> ONU_LS_ONLINE_SHIFT) != 0)
            return 1;
        free_links(e);
        set_bind_state(e, ONU_BIND_FREE);
    }
    qelOnuConfigDel(slot, pon, onu);
    return 0;
}

namespace {

// The online notification goes out only once the binding stands, and a
// binding that fails leaves its id as it was. The PON's semaphore is held.
std::uint8_t bind(std::uint8_t slot, std::uint8_t pon, const OnuCapInfo& r, const std::uint8_t* mac,
                  std::uint8_t* onu, std::uint8_t* link, Reclaimed& back) {
    const std::uint8_t n = link_no(mac, r.baseMac);
    if (n >= ONU_LINK_MAX) return ONU_BIND_BAD_MAC;

    for (std::uint8_t id = 0; id < ONU_PER_PON; ++id) {
        const OnuCfgEntry& e = onuCfg[pon][id];
        if (bind_state(e) != ONU_BIND_FREE && e.firstLink &&
            std::memcmp(e.firstLink->mac, r.baseMac, 6) == 0) {
            if (n > 0 && !extra_link_allowed(e, n)) return ONU_BIND_REFUSED;
            return bind_known(slot, pon, id, r, mac, n, onu, link, back);
        }
    }
    if (n > 0) return ONU_BIND_REFUSED;

    std::uint8_t result = ONU_BIND_NEW;
    int id = lowest_free_id(pon);
    bool taken_back = false;
    OnuLinkRecord* first = nullptr;
    if (id != kNoId) {
        first = qelOnuLinkAlloc(slot, pon);
        if (!first) {
            const std::uint8_t taken = reclaim(slot, pon, kNoId, back);
            if (taken == ONU_ID_RECLAIM_NONE) {
                mem_error(slot, pon, id, mac);
                return ONU_BIND_FULL;
            }
            id = taken;
            taken_back = true;
            first = qelOnuLinkAlloc(slot, pon);
        }
    } else {
        if (!onuIdExhausted[pon]) {
            onu_notify(&OnuCoreReceivers::send_onuIdResourceExhaust_trap, int(slot), int(pon), 1);
            onuIdExhausted[pon] = 1;
        }
        const std::uint8_t taken = reclaim(slot, pon, kNoId, back);
        if (taken == ONU_ID_RECLAIM_NONE) {
            mem_error(slot, pon, ONU_PER_PON - 1, mac);
            return ONU_BIND_FULL;
        }
        id = taken;
        taken_back = true;
        result = ONU_BIND_RECLAIMED;
        first = qelOnuLinkAlloc(slot, pon);
    }
    if (!first) {
        mem_error(slot, pon, id, mac);
        return ONU_BIND_FULL;
    }
    init_link(first, r.baseMac, r.llid);
    OnuCfgEntry& e = onuCfg[pon][id];
    e.firstLink = first;
    set_bind_state(e, ONU_BIND_ONLINE);
    // An id taken back starts without its former ONU's refused link-ups.
    if (taken_back) clear_refused(e);
    *onu = std::uint8_t(id);
    *link = 0;
    set_online_link(e, 0);
    fill_entry(slot, pon, std::uint8_t(id), r);
    e.llidNum = r.llidNum;
    if (result == ONU_BIND_NEW && onuIdExhausted[pon]) {
        onu_notify(&OnuCoreReceivers::send_onuIdResourceExhaust_trap, int(slot), int(pon), 2);
        onuIdExhausted[pon] = 0;
    }
    onu_notify(&OnuCoreReceivers::send_onuOnlineStatusChange_trap, int(slot), int(pon), id,
               ONU_TRAP_ONLINE);
    return result;
}

}  // namespace

// The ONU and link records change under the PON's semaphore, as the
// unbinding changes them.
std::uint8_t qelOnuMacHashHandle(std::uint8_t slot, std::uint8_t pon, OnuCapInfo r,
                                 const std::uint8_t* mac, std::uint8_t* onu, std::uint8_t* link) {
    if (!pon_ok(slot, pon) || !mac || !onu || !link) return ONU_BIND_BAD_ARGS;
    Reclaimed back;
    std::uint8_t result;
    {
        SemHold hold(pon);
        result = bind(slot, pon, r, mac, onu, link, back);
    }
    // An id taken back at registration: its emptied entry goes with the
    // learnt bindings.
    if (back.change) learnt_due(pon);
    return result;
}

std::uint8_t qelOnuMacRecord(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                             const std::uint8_t* mac) {
    return rewrite_entry(slot, pon, onu, mac);
}

std::uint8_t qelOnuMacLearn(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                            const std::uint8_t* mac) {
    if (!pon_ok(slot, pon) || onu >= ONU_PER_PON || !mac) return 1;
    queue_entry(pon, onu, mac);
    learnt_due(pon);
    return 0;
}

std::uint8_t qelOnuMacFlush() {
    std::uint8_t rc = 0;
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon) rc |= flush_pon(pon);
    return rc;
}

std::uint8_t qelOnuMacDel(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    return rewrite_entry(slot, pon, onu, kZeroMac);
}

std::uint8_t qelOnuMacHashDelOlt(std::uint8_t slot, std::uint8_t pon) {
    if (!pon_ok(slot, pon)) return 1;
    SemHold hold(pon);
    drop_pending(pon);
    const int fd = open(file_of(slot, pon).c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return 1;
    close(fd);
    // Cleared on purpose: the next write starts from the empty file, not
    // from the bindings still in memory.
    g_file_not_loaded[pon] = false;
    return 0;
}

std::uint8_t qelOnuMacHashDelAll() {
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon)
        if (qelOnuMacHashDelOlt(0, pon) != 0) return 1;
    return 0;
}

void qelOnuMacHashFilesRemove() {
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon) {
        SemHold hold(pon);
        drop_pending(pon);
        ::unlink(file_of(0, pon).c_str());
        g_file_not_loaded[pon] = false;
    }
}

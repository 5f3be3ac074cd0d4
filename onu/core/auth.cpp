// The authentication mode and lists, the list of refused ONUs, the LOID
// table check of a LOID authentication and the release of a LOID.
#include "onu/core/auth.h"

#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "chip/olt_ops.h"
#include "olt/ess_port.h"
#include "olt/olt_db.h"
#include "onu/core/admit.h"
#include "onu/core/receivers.h"
#include "onu/core/tables.h"
#include "system/syslog.h"

// When nonzero, an LOID already online refuses a second registration with LOID_CHECK_ONLINE. At 0
// the new registration takes the entry over.
std::uint8_t QEL_LOID_CONFLICT_CHECK_ENABLE = 1;
// Refused ONUs, one node per MAC, guarded by the auth lock and capped at AUTH_FAIL_LIST_MAX nodes.
QelList onuAuthFailList;
// Per-PON counters for the sequence numbers of new records, indexed device * 4 + port (device 1,
// port 2 gives 6). They are 8-bit and wrap from 255 to 0.
std::uint8_t onuAuthFailSeq[8];

namespace {

// qelAuthDataMutex for one scope.
struct AuthHold {
    // Takes the auth lock for one scope. It is not copyable, so each lock is released exactly
    // once.
    AuthHold() { qelAuthLock(); }
    ~AuthHold() { qelAuthUnlock(); }
    AuthHold(const AuthHold&) = delete;
    AuthHold& operator=(const AuthHold&) = delete;
};

// Only slot 0 exists. The port bound is what makes pon_cfg's indexing valid.
bool pon_ok(std::uint8_t slot, std::uint8_t port) { return slot == 0 && port < OLT_PON_NUM; }

int bad(const char* fn) {
    qelSyslog(7, "(%s) Bad parameters.\n", fn);
    return 1;
}

// Does no bounds check; every caller validates the port first.
OltPonCfg& pon_cfg(std::uint8_t port) { return oltCfg[0].pon[port]; }

// ---- black and white lists ----

struct MacList {
    // The state value that marks an entry as belonging to this list. `of` yields the list's
    // entries within a PON's configuration.
    std::uint32_t state;  // of a valid entry
    const char* full;     // the "is full" log line
    std::span<MacListEntry> (*of)(OltPonCfg&);
};
constexpr MacList kBlack{MAC_LIST_BLACK, "[%s:%d] Slot %d olt %d blacklist is full.\n",
                         [](OltPonCfg& p) { return std::span<MacListEntry>(p.blackList); }};
constexpr MacList kWhite{MAC_LIST_WHITE, "[%s:%d] Slot %d olt %d whitelist is full.\n",
                         [](OltPonCfg& p) { return std::span<MacListEntry>(p.whiteList); }};

// Refuses multicast MACs (low bit of the first byte set) and the all-zero MAC.
bool mac_storable(const std::uint8_t* mac) {
    static constexpr std::uint8_t kZero[6] = {};
    return (mac[0] & 1) == 0 && std::memcmp(mac, kZero, 6) != 0;
}

// The entry of the list holding the MAC; the lock is held.
MacListEntry* mac_find(const MacList& l, std::uint8_t port, const std::uint8_t* mac) {
    // An entry matches only when its state equals the list's state, so free entries never match.
    for (MacListEntry& e : l.of(pon_cfg(port)))
        if (e.state == l.state && std::memcmp(e.mac, mac, 6) == 0) return &e;
    return nullptr;
}

// Takes the first free entry; false when the list is full. The lock is held.
bool mac_take(const MacList& l, std::uint8_t port, const std::uint8_t* mac) {
    // Takes the first free slot and does not check for duplicates.
    for (MacListEntry& e : l.of(pon_cfg(port)))
        if (e.state == MAC_LIST_FREE) {
            e.state = l.state;
            std::memcpy(e.mac, mac, 6);
            return true;
        }
    return false;
}

// The plain add: no storability or duplicate check, so adding a MAC twice uses two entries. The
// full-list log line is written after the lock is released.
int mac_db_add(const MacList& l, const char* fn, int line, std::uint8_t slot, std::uint8_t port,
               const std::uint8_t* mac) {
    if (!pon_ok(slot, port) || !mac) return bad(fn);
    bool taken;
    {
        AuthHold h;
        taken = mac_take(l, port, mac);
    }
    if (taken) return 0;
    qelSyslog(7, l.full, fn, line, slot + 1, port + 1);
    return 1;
}

// Clears only the first matching entry and returns 1 when there is none.
int mac_db_delete(const MacList& l, const char* fn, std::uint8_t slot, std::uint8_t port,
                  const std::uint8_t* mac) {
    if (!pon_ok(slot, port) || !mac) return bad(fn);
    AuthHold h;
    MacListEntry* e = mac_find(l, port, mac);
    if (!e) return 1;
    *e = MacListEntry{};
    return 0;
}

// Add with the checks: an entry already there is kept; a new black-list
// entry takes its ONU off every PON.
// `db_fn` names the add of the list itself, which logs a full list.
int mac_add(const MacList& l, const char* fn, const char* db_fn, int line, std::uint8_t slot,
            std::uint8_t port, const std::uint8_t* mac) {
    // The checked add. An existing entry returns 0 with no change, and the find and the take
    // happen under one lock.
    if (!pon_ok(slot, port) || !mac) return bad(fn);
    if (!mac_storable(mac)) return 1;
    bool taken;
    {
        AuthHold h;
        if (mac_find(l, port, mac)) return 0;
        taken = mac_take(l, port, mac);
    }
    if (!taken) {
        qelSyslog(7, l.full, db_fn, line, slot + 1, port + 1);
        return 1;
    }
    // Deregistration runs after the lock is released, and only for a new black-list entry.
    if (l.state == MAC_LIST_BLACK) qelAllOltDeregisterOnuMac(mac);
    return 0;
}

// Delete with the checks: an ONU taken off the white list is taken off the
// PON.
int mac_delete(const MacList& l, const char* fn, std::uint8_t slot, std::uint8_t port,
               const std::uint8_t* mac) {
    // mac_db_delete takes the lock itself; the white-list deregistration follows once it is
    // released.
    if (!pon_ok(slot, port) || !mac) return bad(fn);
    if (!mac_storable(mac)) return 1;
    if (mac_db_delete(l, fn, slot, port, mac) != 0) return 1;
    if (l.state == MAC_LIST_WHITE) qelAllOltDeregisterOnuMac(mac);
    return 0;
}

int mac_check(const MacList& l, const char* fn, std::uint8_t slot, std::uint8_t port,
              const std::uint8_t* mac) {
    if (!pon_ok(slot, port) || !mac) return bad(fn);
    AuthHold h;
    return mac_find(l, port, mac) ? 0 : 1;
}

// 0 when any PON's list holds the MAC, 1 otherwise or for a null MAC.
int mac_check_all(const MacList& l, const std::uint8_t* mac) {
    if (!mac) return 1;
    AuthHold h;
    for (std::uint8_t p = 0; p < OLT_PON_NUM; ++p)
        if (mac_find(l, p, mac)) return 0;
    return 1;
}

// Frees the valid entries; the lock is held.
void mac_clear(const MacList& l, std::uint8_t port) {
    // Frees only this list's entries; entries of the other list are left alone.
    for (MacListEntry& e : l.of(pon_cfg(port)))
        if (e.state == l.state) e = MacListEntry{};
}

// The scan starts at *index itself, and *index is set to the hit. The caller must add 1 before the
// next call or it gets the same entry back. Example: valid entries 0 and 3, *index 1 returns entry
// 3.
int mac_get_next(const MacList& l, const char* fn, std::uint8_t slot, std::uint8_t port,
                 std::uint8_t* mac, std::uint8_t* index) {
    if (!pon_ok(slot, port) || !mac || !index) return bad(fn);
    AuthHold h;
    const auto list = l.of(pon_cfg(port));
    for (std::size_t i = *index; i < list.size(); ++i)
        if (list[i].state == l.state) {
            std::memcpy(mac, list[i].mac, 6);
            *index = std::uint8_t(i);
            return 0;
        }
    return 1;
}

// ---- LOID table ----

// Copies at most n characters and terminates them.
void put_text(char* field, std::size_t n, const char* s) {
    // Writes n + 1 bytes: up to n characters, then zeros through field[n], so the field must hold
    // n + 1 bytes. Example: n 4 and "abcdef" store "abcd". A null s stores all zeros.
    std::size_t k = 0;
    for (; s && k < n && s[k]; ++k) field[k] = s[k];
    std::memset(field + k, 0, n + 1 - k);
}

bool loid_same(const LoidEntry& e, const char* loid) {
    // Compares at most LOID_LEN characters.
    return std::strncmp(e.loid, loid, LOID_LEN) == 0;
}

// Used, the LOID and, when a password is given, the password.
bool loid_identical(const LoidEntry& e, const char* loid, const char* password) {
    // A null password matches any stored password.
    return e.used && loid_same(e, loid) &&
           (!password || std::strncmp(e.password, password, LOID_PWD_LEN) == 0);
}

// The caller holds the lock. Returns the first used entry that is identical.
LoidEntry* loid_find(std::uint8_t port, const char* loid, const char* password) {
    for (LoidEntry& e : pon_cfg(port).loid)
        if (loid_identical(e, loid, password)) return &e;
    return nullptr;
}

// Takes the first free entry; false when the table is full. The lock is held.
bool loid_take(std::uint8_t port, const char* loid, const char* password) {
    // A null password leaves the entry's password field as it was.
    for (LoidEntry& e : pon_cfg(port).loid)
        if (!e.used) {
            e.used = 1;
            put_text(e.loid, LOID_LEN, loid);
            if (password) put_text(e.password, LOID_PWD_LEN, password);
            return true;
        }
    return false;
}

void loid_full(const char* fn, int line, std::uint8_t slot, std::uint8_t port) {
    qelSyslog(7, "[%s:%d] Slot %d olt %d LOID is full.\n", fn, line, slot + 1, port + 1);
}

// Drops the online binding only. The entry stays used, with its LOID and password.
void release_loid(LoidEntry& e) {
    e.online = 0;
    e.device = e.port = e.llid = 0;
    std::memset(e.mac, 0, sizeof e.mac);
}

// ---- refused ONUs ----

OnuAuthFailNode* node_of(QelListNode* n) { return reinterpret_cast<OnuAuthFailNode*>(n); }

// The node of the MAC; the lock is held.
OnuAuthFailNode* fail_find(const std::uint8_t* mac) {
    for (QelListNode* n = qel_lst_first(&onuAuthFailList); n; n = qel_lst_next(n))
        if (std::memcmp(node_of(n)->entry.mac, mac, 6) == 0) return node_of(n);
    return nullptr;
}

// Unlinks and returns the MAC's node, if any; the lock is held.
OnuAuthFailNode* fail_take(const std::uint8_t* mac) {
    // Unlinks under the caller's lock, so the node can be freed after the lock is released.
    OnuAuthFailNode* node = fail_find(mac);
    if (node) qel_lst_delete(&onuAuthFailList, &node->links);
    return node;
}

OnuAuthFailNode* fail_new(const char* fn, int line) {
    // Allocation failure logs and returns null; it does not throw.
    auto* node = new (std::nothrow) OnuAuthFailNode{};
    if (!node) qelSyslog(7, "[%s:%d] malloc onu_record failed\r\n", fn, line);
    return node;
}

// Appends, or frees the node when the list is full; the lock is held.
bool fail_append(OnuAuthFailNode* node) {
    // A false return means the node has been deleted, so the caller must not touch it again.
    if (qel_lst_count(&onuAuthFailList) >= AUTH_FAIL_LIST_MAX) {
        delete node;
        return false;
    }
    qel_lst_add(&onuAuthFailList, &node->links);
    return true;
}

// The node must already be unlinked; it is logged and then deleted.
void fail_free(OnuAuthFailNode* node, const char* fn, int line) {
    const OnuAuthFailEntry& e = node->entry;
    qelSyslog(7, "[%s:%d] Node del, llid=%d, %02x-%02x-%02x-%02x-%02x-%02x\r\n", fn, line, e.llid,
              e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5]);
    delete node;
}

void blacklist_del(std::uint8_t device, std::uint8_t port, const std::uint8_t* mac) {
    olt_auth_blacklist_del(device, port, mac);
}

// Any non-empty password is logged as "***".
const char* masked(const char* password) { return password && password[0] ? "***" : ""; }

}  // namespace

// ---- mode ----

int qelOltCtcAuthModeGet(std::uint8_t slot, std::uint8_t port, std::uint8_t* mode) {
    // One mode for the whole OLT; slot and port are only validated.
    if (!pon_ok(slot, port) || !mode) return bad("qelOltCtcAuthModeGet");
    AuthHold h;
    *mode = oltCfg[0].authMode;
    return 0;
}

// An unchanged mode returns 0 without touching any port. Otherwise every PON port is disabled, the
// mode is stored and a list is cleared, then the ports with admin 1 are re-enabled.
int qelOltCtcAuthModeSet(std::uint8_t slot, std::uint8_t port, std::uint8_t mode) {
    if (!pon_ok(slot, port) || mode > AUTH_MODE_MAX) return bad("qelOltCtcAuthModeSet");
    {
        AuthHold h;
        if (oltCfg[0].authMode == mode) return 0;
    }
    // A disable failure returns 1 before the mode is stored.
    for (std::uint8_t p = 0; p < OLT_PON_NUM; ++p)
        if (ess_port_enable_set(olt_pon_device(0, p), olt_pon_port(p), 0) != 0) return 1;
    {
        AuthHold h;
        oltCfg[0].authMode = mode;
        for (std::uint8_t p = 0; p < OLT_PON_NUM; ++p)
            mac_clear(mode == AUTH_MODE_BLACK ? kWhite : kBlack, p);
    }
    // Only ports with admin 1 are re-enabled. A failure here returns 1 after the new mode is
    // already stored.
    for (std::uint8_t p = 0; p < OLT_PON_NUM; ++p)
        if (pon_cfg(p).admin == 1 &&
            ess_port_enable_set(olt_pon_device(0, p), olt_pon_port(p), 1) != 0)
            return 1;
    return 0;
}

// ---- LOID table ----

// Refused anywhere: control characters, blank, DEL, the double quote and
// '#' (the strings are replayed as command lines, where a word beginning
// with '#' is a comment).
bool qelOltAuthLoidTextStorable(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Bytes up to and including space cover every control character and blank.
        if (c <= ' ' || c == 127 || c == '"' || c == '#') return false;
    }
    return true;
}

// Refused at either end: the punctuation below as well.
int qelOltAuthLoidStrCheck(const char* s) {
    // A null string is refused, while the empty string passes. The first and last characters may
    // not be any of @.,?!;:` — ".ab" and "ab:" are refused, "a.b" is taken.
    if (!s) return 1;
    const std::size_t n = std::strlen(s);
    if (!qelOltAuthLoidTextStorable(s, n)) return 1;
    if (n == 0) return 0;
    for (const auto c : {static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[n - 1])})
        if (std::strchr("@.,?!;:`", c)) return 1;
    return 0;
}

// The plain add: no text or duplicate check, unlike qelOltCtcAuthLoidOnuAdd.
int _qelOltAuthLoidDbOnuAdd(std::uint8_t slot, std::uint8_t port, const char* loid,
                            const char* password) {
    static constexpr char fn[] = "_qelOltAuthLoidDbOnuAdd";
    if (!pon_ok(slot, port) || !loid) return bad(fn);
    bool taken;
    {
        AuthHold h;
        taken = loid_take(port, loid, password);
    }
    if (taken) return 0;
    loid_full(fn, __LINE__, slot, port);
    return 1;
}

int qelOltCtcAuthLoidOnuAdd(std::uint8_t slot, std::uint8_t port, const char* loid,
                            const char* password) {
    if (!pon_ok(slot, port) || !loid) return bad("qelOltCtcAuthLoidOnuAdd");
    // A password, when given, must pass the same text rules as the LOID.
    if (qelOltAuthLoidStrCheck(loid) || (password && qelOltAuthLoidStrCheck(password))) return 1;
    bool taken;
    {
        AuthHold h;
        // With a null password, any entry with the same LOID counts as present and returns 0.
        if (loid_find(port, loid, password)) return 0;
        taken = loid_take(port, loid, password);
    }
    if (taken) return 0;
    // The full-table log names the plain add.
    loid_full("_qelOltAuthLoidDbOnuAdd", __LINE__, slot, port);
    return 1;
}

// The entry is copied and then zeroed under the lock. An ONU that was online is deregistered with
// a NACK afterwards, using the copied binding.
int _qelOltAuthLoidDbOnuDelete(std::uint8_t slot, std::uint8_t port, const char* loid,
                               const char* password) {
    if (!pon_ok(slot, port) || !loid) return bad("_qelOltAuthLoidDbOnuDelete");
    LoidEntry gone;
    {
        AuthHold h;
        LoidEntry* e = loid_find(port, loid, password);
        if (!e) return 1;
        gone = *e;
        *e = LoidEntry{};
    }
    if (gone.online) qelOnuDeregisterByDeviceNack(gone.device, gone.port, gone.llid);
    return 0;
}

int qelOltCtcAuthLoidOnuDelete(std::uint8_t slot, std::uint8_t port, const char* loid,
                               const char* password) {
    if (!pon_ok(slot, port) || !loid) return bad("qelOltCtcAuthLoidOnuDelete");
    if (qelOltAuthLoidStrCheck(loid) || (password && qelOltAuthLoidStrCheck(password))) return 1;
    return _qelOltAuthLoidDbOnuDelete(slot, port, loid, password);
}

int qelOltCtcAuthLoidOnuCheck(std::uint8_t slot, std::uint8_t port, const char* loid,
                              const char* password) {
    // With a null password only the LOID is compared.
    if (!pon_ok(slot, port) || !loid) return bad("qelOltCtcAuthLoidOnuCheck");
    AuthHold h;
    return loid_find(port, loid, password) ? 0 : 1;
}

int qelOltCtcAuthLoidOnuClear(std::uint8_t slot, std::uint8_t port) {
    if (!pon_ok(slot, port)) return bad("qelOltCtcAuthLoidOnuClear");
    AuthHold h;
    // Zeroes used, LOID and password only; the other fields of each entry stay as they were.
    for (LoidEntry& e : pon_cfg(port).loid)
        if (e.used) {
            e.used = 0;
            std::memset(e.loid, 0, sizeof e.loid);
            std::memset(e.password, 0, sizeof e.password);
        }
    return 0;
}

// Buffers must hold the full sizes of the entry's LOID and password fields. *index follows the
// same rule as the MAC lists: it marks the hit and must be advanced by the caller.
int qelOltAuthLoidDbOnuGetNext(std::uint8_t slot, std::uint8_t port, char* loid, char* password,
                               std::uint8_t* index) {
    if (!pon_ok(slot, port) || !loid || !password || !index)
        return bad("qelOltAuthLoidDbOnuGetNext");
    AuthHold h;
    const LoidEntry* table = pon_cfg(port).loid;
    for (int i = *index; i < OLT_LOID_TABLE; ++i)
        if (table[i].used) {
            std::memcpy(loid, table[i].loid, sizeof table[i].loid);
            std::memcpy(password, table[i].password, sizeof table[i].password);
            *index = std::uint8_t(i);
            return 0;
        }
    return 1;
}

// ---- black and white lists ----

#define MAC_LIST_OPS(Kind, list)                                                              \
    int qelOlt##Kind##ListOnuAdd(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac) { \
        return mac_add(list, "qelOlt" #Kind "ListOnuAdd", "_qelOlt" #Kind "ListDbOnuAdd",     \
                       __LINE__, slot, port, mac);                                            \
    }                                                                                         \
    int qelOlt##Kind##ListOnuDelete(std::uint8_t slot, std::uint8_t port,                     \
                                    const std::uint8_t* mac) {                                \
        return mac_delete(list, "qelOlt" #Kind "ListOnuDelete", slot, port, mac);             \
    }                                                                                         \
    int _qelOlt##Kind##ListDbOnuAdd(std::uint8_t slot, std::uint8_t port,                     \
                                    const std::uint8_t* mac) {                                \
        return mac_db_add(list, "_qelOlt" #Kind "ListDbOnuAdd", __LINE__, slot, port, mac);    \
    }                                                                                         \
    int _qelOlt##Kind##ListDbOnuDelete(std::uint8_t slot, std::uint8_t port,                  \
                                       const std::uint8_t* mac) {                             \
        return mac_db_delete(list, "_qelOlt" #Kind "ListDbOnuDelete", slot, port, mac);       \
    }                                                                                         \
    int qelOlt##Kind##ListOnuAuthCheck(std::uint8_t slot, std::uint8_t port,                  \
                                       const std::uint8_t* mac) {                             \
        return mac_check(list, "qelOlt" #Kind "ListOnuAuthCheck", slot, port, mac);           \
    }                                                                                         \
    int qelOlt##Kind##ListOnuClear(std::uint8_t slot, std::uint8_t port) {                    \
        if (!pon_ok(slot, port)) return bad("qelOlt" #Kind "ListOnuClear");                   \
        AuthHold h;                                                                           \
        mac_clear(list, port);                                                                \
        return 0;                                                                             \
    }                                                                                         \
    int qelOlt##Kind##ListDbOnuGetNext(std::uint8_t slot, std::uint8_t port, std::uint8_t* mac, \
                                       std::uint8_t* index) {                                 \
        return mac_get_next(list, "qelOlt" #Kind "ListDbOnuGetNext", slot, port, mac, index); \
    }                                                                                         \
    int qelOltAuthCheckAll##Kind##List(const std::uint8_t* mac) { return mac_check_all(list, mac); }
// Expands eight entry points per list. Each __LINE__ expands to this invocation's line, so the
// logs of both lists point here.
MAC_LIST_OPS(Black, kBlack)
MAC_LIST_OPS(White, kWhite)
#undef MAC_LIST_OPS

// ---- refused ONUs ----

int qelOnuLoidAuthFailNodeFind(const std::uint8_t* mac, OnuAuthFailNode** node) {
    // The node pointer is returned after the lock is released, so it stays valid only while no
    // other caller removes that node.
    if (!mac || !node) return 1;
    AuthHold h;
    *node = fail_find(mac);
    return *node ? 0 : 1;
}

// The new node is not linked; qelOnuLoidAuthFailNodeAdd links it.
int qelOnuLoidAuthFailNodeCreate(OnuAuthFailNode** node) {
    if (!node) return 1;
    *node = fail_new("qelOnuLoidAuthFailNodeCreate", __LINE__);
    return *node ? 0 : 1;
}

// On 1 the list is full and the node has already been freed.
int qelOnuLoidAuthFailNodeAdd(OnuAuthFailNode* node) {
    if (!node) return 1;
    AuthHold h;
    return fail_append(node) ? 0 : 1;
}

// The node must be in the list. It is unlinked under the lock and freed after the lock is
// released.
int qelOnuLoidAuthFailNodeDel(OnuAuthFailNode* node) {
    if (!node) return 1;
    {
        AuthHold h;
        qel_lst_delete(&onuAuthFailList, &node->links);
    }
    fail_free(node, "qelOnuLoidAuthFailNodeDel", __LINE__);
    return 0;
}

int qelOnuFoundInAuthFailList(const std::uint8_t* mac) {
    if (!mac) return 1;
    AuthHold h;
    return fail_find(mac) ? 0 : 1;
}

// Always returns 0, whether or not the MAC was listed.
int qelDelOnuFromAuthFailListIfNeed(const std::uint8_t* mac) {
    if (!mac) return 0;
    OnuAuthFailNode* node;
    {
        AuthHold h;
        node = fail_take(mac);
    }
    if (node) fail_free(node, "qelOnuLoidAuthFailNodeDel", __LINE__);
    return 0;
}

// buf must hold AUTH_FAIL_LIST_MAX entries; the entries are copied in list order.
int qelOnuAuthFailListGet(OnuAuthFailEntry* buf, std::uint16_t* count) {
    if (!buf || !count) return 1;
    AuthHold h;
    std::uint16_t n = 0;
    for (QelListNode* l = qel_lst_first(&onuAuthFailList); l && n < AUTH_FAIL_LIST_MAX;
         l = qel_lst_next(l))
        buf[n++] = node_of(l)->entry;
    *count = n;
    return 0;
}

// Deletes every node, then re-initialises the list head.
int qelOnuLoidAuthFailNodeInit() {
    {
        AuthHold h;
        while (QelListNode* l = qel_lst_first(&onuAuthFailList)) {
            qel_lst_delete(&onuAuthFailList, l);
            delete node_of(l);
        }
        qel_lst_init(&onuAuthFailList);
    }
    qelSyslog(7, "[%s:%d] qelOnuLoidAuthFailNode init\r\n", "qelOnuLoidAuthFailNodeInit",
              __LINE__);
    return 0;
}

// Creates or refreshes the MAC's node and resets its countdown. The NACK deregistration happens
// after the lock is released. An existing node keeps its place in the list.
int qelOnuLoidAuthBlockAdd(std::uint8_t device, std::uint8_t port, std::uint16_t llid,
                           const std::uint8_t* mac) {
    static constexpr char fn[] = "qelOnuLoidAuthBlockAdd";
    if (!mac) return 1;
    bool created = false;
    {
        AuthHold h;
        OnuAuthFailNode* node = fail_find(mac);
        if (!node) {
            node = fail_new(fn, __LINE__);
            if (!node) return 1;
            std::memcpy(node->entry.mac, mac, 6);
            created = true;
        }
        OnuAuthFailEntry& e = node->entry;
        e.device = device;
        e.port = port;
        e.llid = llid;
        e.countdown = AUTH_FAIL_COUNTDOWN;
        if (created) fail_append(node);
    }
    qelSyslog(7, created ? "[%s:%d] create block, llid=%d, %02x-%02x-%02x-%02x-%02x-%02x\r\n"
                         : "[%s:%d] dereg&block, llid=%d, %02x-%02x-%02x-%02x-%02x-%02x\r\n",
              fn, __LINE__, llid, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    qelOnuDeregisterByDeviceNack(device, port, llid);
    return 0;
}

// The node is removed if it exists, but the MAC leaves the chip's black list either way. Deleting
// a null node does nothing.
int qelOnuLoidAuthBlockDel(std::uint8_t device, std::uint8_t port, std::uint16_t llid,
                           const std::uint8_t* mac) {
    if (!mac) return 0;
    OnuAuthFailNode* node;
    {
        AuthHold h;
        node = fail_take(mac);
    }
    const bool found = node != nullptr;
    delete node;
    blacklist_del(device, port, mac);
    qelSyslog(7,
              found ? "[%s:%d] find&unblock, llid=%d, %02x-%02x-%02x-%02x-%02x-%02x\r\n"
                   : "[%s:%d] unblock, llid=%d, %02x-%02x-%02x-%02x-%02x-%02x\r\n",
              "qelOnuLoidAuthBlockDel", __LINE__, llid, mac[0], mac[1], mac[2], mac[3], mac[4],
              mac[5]);
    return 0;
}

// Counts the entries down; an entry at 0 leaves the chip's black list at
// every poll. The chip is asked after the lock is released.
void qelOnuLoidAuthBlockPolling() {
    // Acts only in the LOID and hybrid modes. Example with a countdown of 3: two polls bring it to
    // 1, the third to 0 and the MAC leaves the chip's black list. Entries at 0 stay listed and are
    // sent again on every later poll until refreshed or deleted.
    std::uint8_t mode = 0;
    qelOltCtcAuthModeGet(0, 0, &mode);
    if (mode != AUTH_MODE_LOID && mode != AUTH_MODE_HYBRID) return;
    // Due entries are copied so the chip calls run without the lock.
    std::vector<OnuAuthFailEntry> due;
    {
        AuthHold h;
        for (QelListNode* l = qel_lst_first(&onuAuthFailList); l; l = qel_lst_next(l)) {
            OnuAuthFailEntry& e = node_of(l)->entry;
            if (e.countdown > 0) --e.countdown;
            if (e.countdown == 0) due.push_back(e);
        }
    }
    for (const OnuAuthFailEntry& e : due) {
        qelSyslog(7, "[%s:%d] dev %d, port %d, llid %d, timeout %d\r\n",
                  "qelOnuLoidAuthBlockPolling", __LINE__, e.device, e.port, e.llid, e.countdown);
        blacklist_del(e.device, e.port, e.mac);
    }
}

// ---- recording refusals, the LOID check and release ----

int qelOnuInvaildOnuRecord(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                           const std::uint8_t* mac, const char* loid, const char* password) {
    // Device must be 0 or 1. An existing record gets one more try, a new location and a fresh
    // countdown. A null LOID clears its LOID, an empty one keeps the old LOID and password flag,
    // and any other replaces them.
    static constexpr char fn[] = "qelOnuInvaildOnuRecord";
    if (device > 1 || port >= OLT_PON_NUM || !mac) return 1;
    std::uint8_t seq;
    {
        AuthHold h;
        if (OnuAuthFailNode* node = fail_find(mac)) {
            OnuAuthFailEntry& e = node->entry;
            ++e.tries;
            e.device = std::uint8_t(device);
            e.port = std::uint8_t(port);
            e.llid = llid;
            e.countdown = AUTH_FAIL_COUNTDOWN;
            if (!loid) {
                std::memset(e.loid, 0, sizeof e.loid);
                e.pwdGiven = 0;
            } else if (loid[0]) {
                put_text(e.loid, LOID_LEN, loid);
                e.pwdGiven = password && password[0];
            }
            seq = e.seq;
            qelSyslog(7, "[%s:%d] dev %d llid %d MAC-%02x%02x record update.\r\n", fn, __LINE__,
                      device, llid, mac[4], mac[5]);
        } else {
            OnuAuthFailNode* fresh = fail_new(fn, __LINE__);
            if (!fresh) return 1;
            OnuAuthFailEntry& e = fresh->entry;
            // Pre-increment, so each PON's first record is numbered 1.
            seq = ++onuAuthFailSeq[device * 4 + port];
            e.seq = seq;
            e.device = std::uint8_t(device);
            e.port = std::uint8_t(port);
            e.llid = llid;
            e.countdown = AUTH_FAIL_COUNTDOWN;
            std::memcpy(e.mac, mac, 6);
            e.tries = 1;
            if (loid) {
                put_text(e.loid, LOID_LEN, loid);
                e.pwdGiven = password && password[0];
                qelSyslog(7, "[%s:%d] dev %d llid %d MAC-%02x%02x record create loid %s pwd %s.\r\n",
                          fn, __LINE__, device, llid, mac[4], mac[5], e.loid, masked(password));
            } else {
                qelSyslog(7, "[%s:%d] dev %d llid %d MAC-%02x%02x record create.\r\n", fn,
                          __LINE__, device, llid, mac[4], mac[5]);
            }
            // A full list frees the new node, but the trap below is still sent.
            fail_append(fresh);
        }
    }
    // The trap is sent after the lock is released, on PON port + 4 for device 1: device 1, port 2
    // gives PON 6.
    onu_notify(&OnuCoreReceivers::send_illegalRegisterAlarm_trap, device / 2,
               port + (device & 1) * 4, int(seq), mac);
    return 0;
}

// Searches every PON's table for the first used entry with the LOID; the password plays no part in
// the search. Outcomes in order: not found, online (with the conflict check on), wrong password
// (only when one is given), else the entry is bound to this ONU.
std::uint8_t qelOltCtcAuthLoidAuthCheck(std::uint16_t device, std::uint16_t port,
                                        std::uint16_t llid, const std::uint8_t* mac,
                                        const char* loid, const char* password) {
    static constexpr char fn[] = "qelOltCtcAuthLoidAuthCheck";
    if (!loid || !mac) return LOID_CHECK_UNKNOWN;
    std::uint8_t result = LOID_CHECK_UNKNOWN;
    // Stays OLT_LOID_TABLE when nothing matches, and that value is what the log prints.
    int index = OLT_LOID_TABLE;
    {
        AuthHold h;
        LoidEntry* found = nullptr;
        for (std::uint8_t p = 0; p < OLT_PON_NUM && !found; ++p)
            for (int i = 0; i < OLT_LOID_TABLE; ++i) {
                LoidEntry& e = pon_cfg(p).loid[i];
                if (e.used && loid_same(e, loid)) {
                    found = &e;
                    index = i;
                    break;
                }
            }
        if (!found) {
            result = LOID_CHECK_UNKNOWN;
        } else if (found->online && QEL_LOID_CONFLICT_CHECK_ENABLE) {
            result = LOID_CHECK_ONLINE;
        } else if (password && std::strncmp(found->password, password, LOID_PWD_LEN) != 0) {
            result = LOID_CHECK_PWD_WRONG;
        } else {
            found->online = 1;
            found->device = std::uint8_t(device);
            found->port = std::uint8_t(port);
            // The LLID is stored in 8 bits.
            found->llid = std::uint8_t(llid);
            std::memcpy(found->mac, mac, 6);
            result = LOID_CHECK_OK;
        }
    }
    // Indexed by the result code, so the LOID_CHECK_* values must stay within 0-5 and keep these
    // positions.
    static constexpr const char* kLog[] = {
        "", "[%s:%d] loid auth ok=%d\r\n", "", "[%s:%d] loid pwd wrong=%d\r\n",
        "[%s:%d] loid conflict=%d\r\n", "[%s:%d] loid not exist=%d\r\n"};
    qelSyslog(7, kLog[result], fn, __LINE__, index);
    return result;
}

// Releases the entry the MAC holds from the lost LLID's PON: the same MAC
// online on another PON keeps its own.
int qelOnuLoidAuthDeregHandle(std::uint16_t device, std::uint16_t port, std::uint16_t,
                              const std::uint8_t* mac) {
    // The LLID is not compared. The first used entry with the device, port and MAC is released and
    // 0 returned; with no match the miss is logged and 1 returned.
    std::uint8_t mode = 0;
    qelOltCtcAuthModeGet(0, 0, &mode);
    if ((mode != AUTH_MODE_LOID && mode != AUTH_MODE_HYBRID) || !mac) return 1;
    {
        AuthHold h;
        for (std::uint8_t p = 0; p < OLT_PON_NUM; ++p)
            for (LoidEntry& e : pon_cfg(p).loid)
                if (e.used && e.device == device && e.port == port &&
                    std::memcmp(e.mac, mac, 6) == 0) {
                    release_loid(e);
                    return 0;
                }
    }
    qelSyslog(7, "[%s:%d] DEREG for loid\r\n", "qelOnuLoidAuthDeregHandle", __LINE__);
    return 1;
}

// ---- the settings' rules ----

namespace {

// The modes' lines: their show and the state refusal of a table the mode does not use, as the
// commands print them (a blank line after each).
constexpr const char* kModeTexts[] = {
    "Slot 1 current auth-mode is disable.\r\n",
    "Slot 1 current auth-mode is ctc-mode mac.\r\n",
    "Slot 1 current auth-mode is ctc-mode loid.\r\n",
    "Slot 1 current auth-mode is ctc-mode hybrid.\r\n",
    "Slot 1 current auth-mode is blacklist.\r\n",
    "Slot 1 current auth-mode is whitelist.\r\n",
    "Slot 1 current auth-mode is manual.\r\n",
};
// Ties the texts to the mode values 0 through AUTH_MODE_MAX.
static_assert(std::size(kModeTexts) == AUTH_MODE_MAX + 1);

// Taken when the current mode uses the table, else the mode's text.
template <class Uses>
RuleResult mode_state(Uses uses) {
    // Reads the mode through the locked getter. An out-of-range mode yields a state result with no
    // text.
    std::uint8_t mode = 0;
    qelOltCtcAuthModeGet(0, 0, &mode);
    if (mode > AUTH_MODE_MAX) return rule_state(nullptr);
    return uses(mode) ? kRuleTaken : rule_state(kModeTexts[mode]);
}

}  // namespace

const char* qelOltAuthModeText(long mode) {
    return mode >= 0 && mode <= AUTH_MODE_MAX ? kModeTexts[mode] : nullptr;
}

// A list is usable in the MAC and hybrid modes and in its own list mode. Example: the white list
// in the black mode is refused with the blacklist text.
RuleResult qelOltAuthListModeCheck(AuthList list) {
    return mode_state([list](std::uint8_t mode) {
        return mode == AUTH_MODE_MAC || mode == AUTH_MODE_HYBRID ||
               mode == (list == AuthList::Black ? AUTH_MODE_BLACK : AUTH_MODE_WHITE);
    });
}

RuleResult qelOltAuthLoidModeCheck() {
    return mode_state(
        [](std::uint8_t mode) { return mode == AUTH_MODE_LOID || mode == AUTH_MODE_HYBRID; });
}

RuleResult qelOltAuthModeCheck(long mode) { return kAuthModeRule.check(mode, nullptr); }

// The rule check comes first; a set failure becomes a failed result with no text.
RuleResult qelOltAuthModeSet(long mode) {
    if (RuleResult r = qelOltAuthModeCheck(mode); !r.taken()) return r;
    return qelOltCtcAuthModeSet(0, 0, std::uint8_t(mode)) ? rule_failed(nullptr) : kRuleTaken;
}

RuleResult qelOltAuthMacCheck(AuthList list, const std::uint8_t* mac) {
    // The MAC is checked before the mode, so a bad MAC is reported as out of range whatever the
    // mode.
    if (!mac || !mac_storable(mac)) return rule_range("ERROR: Bad mac address!");
    return qelOltAuthListModeCheck(list);
}

RuleResult qelOltAuthListCheck(AuthList list, long pon, const std::uint8_t* mac) {
    if (RuleResult r = qelOltAuthMacCheck(list, mac); !r.taken()) return r;
    // The PON here counts from 1; the add and delete below pass pon - 1, so PON 1 is port 0.
    return kAuthListPonRule.check(pon, nullptr);
}

RuleResult qelOltAuthListAdd(AuthList list, long pon, const std::uint8_t* mac) {
    if (RuleResult r = qelOltAuthListCheck(list, pon, mac); !r.taken()) return r;
    const int rc = list == AuthList::Black ? qelOltBlackListOnuAdd(0, std::uint8_t(pon - 1), mac)
                                           : qelOltWhiteListOnuAdd(0, std::uint8_t(pon - 1), mac);
    return rc ? rule_failed(nullptr) : kRuleTaken;
}

RuleResult qelOltAuthListDelete(AuthList list, long pon, const std::uint8_t* mac) {
    if (RuleResult r = qelOltAuthListCheck(list, pon, mac); !r.taken()) return r;
    const int rc = list == AuthList::Black
                       ? qelOltBlackListOnuDelete(0, std::uint8_t(pon - 1), mac)
                       : qelOltWhiteListOnuDelete(0, std::uint8_t(pon - 1), mac);
    return rc ? rule_failed(nullptr) : kRuleTaken;
}

RuleResult qelOltAuthLoidTextCheck(const SettingRule& rule, std::string_view text) {
    // Length is checked against the rule first. The text is then copied so the character check
    // gets a terminated string.
    if (!rule.takes(long(text.size()))) return rule_range(nullptr);
    const std::string copy(text);
    return qelOltAuthLoidStrCheck(copy.c_str()) ? rule_range(nullptr) : kRuleTaken;
}

RuleResult qelOltAuthLoidCheck(const char* loid, const char* password) {
    // The password is optional; the mode check comes last.
    if (!loid) return rule_range(nullptr);
    if (RuleResult r = qelOltAuthLoidTextCheck(kAuthLoidRule, loid); !r.taken()) return r;
    if (password)
        if (RuleResult r = qelOltAuthLoidTextCheck(kAuthLoidPasswordRule, password); !r.taken())
            return r;
    return qelOltAuthLoidModeCheck();
}

RuleResult qelOltAuthLoidAdd(const char* loid, const char* password) {
    if (RuleResult r = qelOltAuthLoidCheck(loid, password); !r.taken()) return r;
    // Tries the PONs from 0 upward. The LOID stays on the first PON whose table takes it or
    // already holds it, and a full table moves the add on to the next PON.
    for (std::uint8_t pon = 0; pon < OLT_PON_NUM; ++pon)
        if (qelOltCtcAuthLoidOnuAdd(0, pon, loid, password) == 0) return kRuleTaken;
    return rule_failed(nullptr);
}

// The OLT files' sections, the authentication file's text and the link
// files' ACL lines: what each PON, list and link holds, as the commands that
// replay it.
#include "config/olt_save.h"

#include <cstring>
#include <iterator>

#include "config/cfg_text.h"
#include "olt/cls_rule.h"
#include "olt/olt_db.h"
#include "onu/core/auth.h"
#include "onu/core/model_names.h"
#include "onu/core/pool.h"
#include "onu/core/tables.h"
#include "onu/core/vlan_pool.h"

// The word table needs one entry per mode 0..AUTH_MODE_MAX, so a mode that passes the range check
// in qelCliOltAuthSave indexes it in bounds.
static_assert(std::size(OLT_AUTH_MODE_WORDS) == AUTH_MODE_MAX + 1);

namespace {

// A pool spanning exactly 1-4094 is at its default and writes no line.
constexpr std::uint16_t kVlanFirst = 1, kVlanLast = 4094;
constexpr std::uint32_t kAgingDefault = 300;  // s
// Compared with the slot's output TPID, which is printed in decimal: 0x88a8 prints as 34984.
constexpr std::uint16_t kTpidDefault = 0x8100;

#define MAC_FMT "%02x-%02x-%02x-%02x-%02x-%02x"
#define MAC_ARGS(m) (m)[0], (m)[1], (m)[2], (m)[3], (m)[4], (m)[5]

// Slot and PON, 1-based as typed, and their 0-based forms.
struct Pon {
    int slot = 0, pon = 0;
    bool ok() const { return slot == 1 && pon >= 1 && pon <= OLT_PON_NUM; }
    std::uint8_t s() const { return std::uint8_t(slot - 1); }
    std::uint8_t p() const { return std::uint8_t(pon - 1); }
    OltPonCfg& cfg() const { return oltCfg[slot - 1].pon[pon - 1]; }
};

// 2 is periodical, 1 one-shot, and any other value disable.
const char* grant_word(int mode) {
    return mode == 2 ? "periodical" : mode == 1 ? "one-shot" : "disable";
}

}  // namespace

// ---------------------------------------------------------------- PON port
int qelCliOltAdminSave(std::FILE* file, int slot, int pon) {
    if (!file) return 1;
    const Pon p{slot, pon};
    // An invalid slot or PON writes nothing yet returns 0, like success.
    if (!p.ok()) return 0;
    if (qelOltDBAdminGet(p.s(), p.p()) != 1) std::fprintf(file, "admin %s \r\n", "disable");
    std::uint8_t crypt = 0;
    std::uint32_t period = 0;
    // Only a successful read with encryption on writes the line, carrying the key period.
    if (qelOltEncryptGet(p.s(), p.p(), &crypt, &period) == 0 && crypt)
        std::fprintf(file, "encrypt %s %u \r\n", "enable", period);
    std::uint8_t mode = 0;
    std::uint16_t freq = 0, size = 0, gateSize = 0, gateTimer = 0;
    if (qelOltMpcpGet(p.s(), p.p(), &mode, &freq, &size, &gateSize, &gateTimer) == 0) {
        // All three grant values go on one line, so a single one off its default rewrites the
        // whole triple; the gate line works the same way.
        if (!(mode == OLT_GRANT_MODE_DEF && freq == OLT_GRANT_FREQ_DEF && size == OLT_GRANT_SIZE_DEF))
            std::fprintf(file, "mpcp-config grant %s %d %d \r\n", grant_word(mode), freq, size);
        if (!(gateSize == OLT_GATE_SIZE_DEF && gateTimer == OLT_GATE_TIMER_DEF))
            std::fprintf(file, "mpcp-config gate %d %d \r\n", gateSize, gateTimer);
    }
    for (int pool = 1; pool <= VLAN_POOL_NUM; ++pool) {
        std::uint16_t start = 0, end = 0;
        // Pools are numbered from 1 in the command and from 0 in the getter.
        onu_VlanPool_Range_Get(p.p(), std::uint8_t(pool - 1), &start, &end);
        if (start != kVlanFirst || end != kVlanLast)
            std::fprintf(file, "vlan-pool %d start-vlan %d end-vlan %d \r\n", pool, start, end);
    }
    std::uint8_t p2p = 0;
    if (qelOltDBP2pAdminGet(p.s(), p.p(), &p2p) == 0 && p2p)
        std::fprintf(file, "p2p %s \r\n", "enable");
    return 0;
}

int qelCliOltAlarmSave(std::FILE* file, int slot, int pon) {
    if (!file) return 1;
    const Pon p{slot, pon};
    if (!p.ok()) return 0;
    const OltAlarmStats& a = oltCfg[p.s()].pon[p.p()].alarmStats;
    // Each zero field is left unset and writes no line.
    if (a.interval) std::fprintf(file, "alarm statistics interval %u\r\n", a.interval);
    if (a.dnCrcThreshold)
        std::fprintf(file, "alarm statistics type Downstream-CRC-error %u\r\n", a.dnCrcThreshold);
    if (a.upErrThreshold)
        std::fprintf(file, "alarm statistics type Upstream-error %u\r\n", a.upErrThreshold);
    return 0;
}

int qelCliOltBridgeSave(std::FILE* file, int slot, int pon) {
    if (!file) return 1;
    if (!Pon{slot, pon}.ok()) return 0;
    OltBridgeCfg cfg{};
    // A failed read writes nothing and still returns 0.
    if (qelOltDBBridgeGet(std::uint8_t(slot - 1), std::uint8_t(pon - 1), &cfg) != 0) return 0;
    if (cfg.agingTime != kAgingDefault)
        std::fprintf(file, "mac-address-table aging-time %u \r\n", cfg.agingTime);
    if (cfg.macLearning != 1) std::fprintf(file, "mac-address-table learning %s \r\n", "disable");
    if (cfg.macMove != 1) std::fprintf(file, "mac-address-table move %s \r\n", "disable");
    return 0;
}

int qelCliOltPktFilterSave(std::FILE* file, int slot, int pon) {
    if (!file) return 1;
    if (!Pon{slot, pon}.ok()) return 0;
    const OltPonCfg& cfg = oltCfg[slot - 1].pon[pon - 1];
    // The filter's keyword comes from OLT_PKT_FILTER_TABLE at the same index as its setting.
    for (int f = 0; f < OLT_PKT_FILTERS; ++f)
        if (olt_pkt_filter_on(cfg.pktFilter[f]))
            std::fprintf(file, "packet-filter %s %s \r\n", OLT_PKT_FILTER_TABLE[f].keyword, "enable");
    return 0;
}

int qelCliOltQinQSave(std::FILE* file, int slot, int pon) {
    if (!file) return 1;
    if (!Pon{slot, pon}.ok()) return 0;
    // An outer VLAN of 0 marks an empty entry; the two parameters are written as stored text.
    for (const OltQinqRule& q : oltCfg[slot - 1].pon[pon - 1].qinq)
        if (q.outerVlan)
            std::fprintf(file, "qinq enable %d raw-vlan-id-inbound %s %s\r\n", q.outerVlan,
                         q.param1, q.param2);
    return 0;
}

// ---------------------------------------------------------------- ACLs
int qelOltAclLine(char* out, std::size_t size, int id, const EssClsRule& r) {
    char match[ACL_STR_BUF] = "";
    char action[ACL_STR_BUF] = "";
    qelAclMatchStrPrint(&r, match);
    qelAclActStrPrint(&r, action);
    // Direction 0 is upstream and any other value downstream. The return is snprintf's count, the
    // full length even when `size` cut the line.
    return std::snprintf(out, size, "acl %d rule %s %d matching %s action %s \r\n", id,
                         r.direction == 0 ? "upstream" : "downstream", r.precedence, match,
                         action);
}

int qelCliOltAclSave(std::FILE* file, int slot, int pon) {
    if (!file) return 1;
    const Pon p{slot, pon};
    if (!p.ok()) return 0;
    char line[2 * ACL_STR_BUF];
    // Rule ids are 1-based in the command; slot i-1 holds rule i.
    for (int i = 1; i <= OLT_ACL_USER_IDS; ++i) {
        const AclSlot& s = p.cfg().acl[i - 1];
        if (!s.used) continue;
        qelOltAclLine(line, sizeof line, i, s.rule);
        std::fputs(line, file);
    }
    // The output TPID is slot-wide, so each PON's ACL section writes the same line.
    if (oltCfg[slot - 1].outTpid != kTpidDefault)
        std::fprintf(file, "tpid out-tpid %d \r\n", oltCfg[slot - 1].outTpid);
    return 0;
}

int qelCliLinkAclSave(std::FILE* file, const OnuLinkRecord* record, int* onuHeader,
                      int* linkHeader, int olt, int onu, int link) {
    if (!file || !record || !onuHeader || !linkHeader) return 1;
    char line[2 * ACL_STR_BUF];
    for (int i = 1; i <= ONU_LINK_CLS_NUM; ++i) {
        const AclSlot& s = record->acl[i - 1];
        if (!s.used) continue;
        // The caller owns the flags. The olt and onu lines go out once per ONU and the link line
        // once per link, and only when a rule is in use.
        if (*linkHeader == 0) {
            if (*onuHeader == 0) {
                std::fprintf(file, "olt %d\r\n", olt);
                std::fprintf(file, "onu %d\r\n", onu);
                *onuHeader = 1;
            }
            std::fprintf(file, "link %d\r\n", link);
            *linkHeader = 1;
        }
        qelOltAclLine(line, sizeof line, i, s.rule);
        std::fputs(line, file);
    }
    return 0;
}

// ---------------------------------------------------------------- authentication
namespace {

// For each PON the cursor goes up by one after each entry. The walk stops at the getter's first
// non-zero return; slot 0 is passed.
void save_mac_lines(std::FILE* f, const char* name,
                    int (*next)(std::uint8_t, std::uint8_t, std::uint8_t*, std::uint8_t*)) {
    for (int pon = 1; pon <= ONU_PON_NUM; ++pon) {
        std::uint8_t mac[6];
        for (std::uint8_t i = 0; next(0, std::uint8_t(pon - 1), mac, &i) == 0; ++i)
            std::fprintf(f, "auth %s add %d onu " MAC_FMT " \r\n", name, pon, MAC_ARGS(mac));
    }
}

void save_black(std::FILE* f) { save_mac_lines(f, "blacklist", qelOltBlackListDbOnuGetNext); }
void save_white(std::FILE* f) { save_mac_lines(f, "whitelist", qelOltWhiteListDbOnuGetNext); }

void save_loid_lines(std::FILE* f) {
    for (int pon = 1; pon <= ONU_PON_NUM; ++pon) {
        char loid[LOID_LEN + 1], pwd[LOID_PWD_LEN + 1];
        for (std::uint8_t i = 0; qelOltAuthLoidDbOnuGetNext(0, std::uint8_t(pon - 1), loid, pwd, &i) == 0;
             ++i) {
            // An empty password leaves the password clause off the line.
            if (pwd[0])
                std::fprintf(f, "auth ctc-mode add-loid %s password %s \r\n", cfgWord(loid).c_str(),
                             cfgWord(pwd).c_str());
            else
                std::fprintf(f, "auth ctc-mode add-loid %s \r\n", cfgWord(loid).c_str());
        }
    }
}

bool bound(const OnuCfgEntry& e) {
    // Bound means a bind state other than free plus a first link, whose MAC the binding line
    // writes.
    const auto state = (e.flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT;
    return state != ONU_BIND_FREE && e.firstLink;
}

}  // namespace

int qelCliOltAuthSave(std::FILE* file, int slot) {
    if (!file) return 1;
    std::uint8_t mode = 0;
    // A mode above AUTH_MODE_MAX is refused before it indexes the word table.
    if (qelOltCtcAuthModeGet(std::uint8_t(slot - 1), 0, &mode) != 0 || mode > AUTH_MODE_MAX) return 1;
    // MAC mode writes both MAC lists, LOID mode the LOIDs, hybrid all three. Blacklist and
    // whitelist modes write their own list after an "enable" line. Manual writes only the mode,
    // its bindings being in each PON's binding section; disable writes nothing.
    switch (mode) {
    case AUTH_MODE_DISABLE: break;
    case AUTH_MODE_MAC:
        std::fprintf(file, "auth %s \r\n", OLT_AUTH_MODE_WORDS[mode]);
        save_black(file);
        save_white(file);
        break;
    case AUTH_MODE_LOID:
        std::fprintf(file, "auth %s \r\n", OLT_AUTH_MODE_WORDS[mode]);
        save_loid_lines(file);
        break;
    case AUTH_MODE_HYBRID:
        std::fprintf(file, "auth %s \r\n", OLT_AUTH_MODE_WORDS[mode]);
        save_black(file);
        save_white(file);
        save_loid_lines(file);
        break;
    case AUTH_MODE_BLACK:
        std::fprintf(file, "auth %s enable \r\n", OLT_AUTH_MODE_WORDS[mode]);
        save_black(file);
        break;
    case AUTH_MODE_WHITE:
        std::fprintf(file, "auth %s enable \r\n", OLT_AUTH_MODE_WORDS[mode]);
        save_white(file);
        break;
    case AUTH_MODE_MANUAL: std::fprintf(file, "auth %s \r\n", OLT_AUTH_MODE_WORDS[mode]); break;
    }
    return 0;
}

int qelCliOltOnuBindSave(std::FILE* file, int slot, int pon) {
    if (!file) return 1;
    std::uint8_t mode = 0;
    if (qelOltCtcAuthModeGet(std::uint8_t(slot - 1), 0, &mode) != 0) return 1;
    // Outside manual mode, or with a PON out of range, no lines are written and 0 is returned.
    if (mode != AUTH_MODE_MANUAL || pon < 1 || pon > ONU_PON_NUM) return 0;
    const std::uint8_t p = std::uint8_t(pon - 1);
    // A snapshot taken in the PON's job: no binding is half made or undone.
    struct Line {
        std::uint8_t mac[6];
        std::uint32_t model;
    } lines[ONU_PER_PON];
    bool used[ONU_PER_PON] = {};
    // Only copies are taken inside the job; the file is written after it returns, from those
    // copies.
    qelOnuPonJob(p, [&] {
        for (int id = 0; id < ONU_PER_PON; ++id) {
            const OnuCfgEntry& e = onuCfg[p][id];
            if (!bound(e)) continue;
            used[id] = true;
            std::memcpy(lines[id].mac, e.firstLink->mac, 6);
            // The four model bytes form one word, first byte highest: bytes 1, 2, 3, 4 give
            // 0x01020304.
            lines[id].model = std::uint32_t(e.modelId[0]) << 24 | std::uint32_t(e.modelId[1]) << 16 |
                              std::uint32_t(e.modelId[2]) << 8 | e.modelId[3];
        }
    });
    for (int id = 0; id < ONU_PER_PON; ++id) {
        if (!used[id]) continue;
        // A zero model falls back to the default bind type.
        const std::uint32_t model = lines[id].model ? lines[id].model : qelOnuBindTypeDefault();
        // The command's ONU id is 1-based, so array index 0 is written as onu-id 1.
        std::fprintf(file, "bind onu-id %d mac-address " MAC_FMT " type %s\r\n", id + 1,
                     MAC_ARGS(lines[id].mac), type2Str(model));
    }
    return 0;
}

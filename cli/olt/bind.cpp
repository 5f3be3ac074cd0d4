// ONU ids bound by hand in the OLT mode: binding an id to a MAC and a model,
// binding every unbound ONU of the PON, offline ONUs provisioned with a
// template, unbinding, and the list of the PON's bound ids. A binding lives in
// the ONU's record with its link chain and in the PON's binding file; the
// changes to both run as one job of the PON on the life cycle's worker pool,
// so that an identification or a loss of the same PON never sees half of one.
#include <cstdio>
#include <cstring>
#include <functional>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_template.h"
#include "onu/core/admit.h"
#include "onu/core/auth.h"
#include "onu/core/binding.h"
#include "onu/core/llid.h"
#include "onu/core/model_names.h"
#include "onu/core/oam_record.h"
#include "onu/core/pool.h"
#include "onu/core/receivers.h"
#include "onu/core/tables.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

#define MAC_FMT "%02x-%02x-%02x-%02x-%02x-%02x"
#define MAC_ARGS(m) (m)[0], (m)[1], (m)[2], (m)[3], (m)[4], (m)[5]

std::uint8_t bind_state(const OnuCfgEntry& e) {
    return std::uint8_t((e.flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT);
}

void flags_set(OnuCfgEntry& e, std::uint32_t mask, std::uint32_t value) {
    std::uint32_t old = e.flags.load();
    while (!e.flags.compare_exchange_weak(old, (old & ~mask) | (value & mask))) {}
}

void set_bind_state(OnuCfgEntry& e, std::uint8_t st) {
    flags_set(e, ONU_FLAG_BIND_MASK, std::uint32_t(st) << ONU_FLAG_BIND_SHIFT);
}

std::uint16_t template_of(const OnuCfgEntry& e) {
    return std::uint16_t(e.flags.load() >> ONU_FLAG_TEMPLATE_SHIFT);
}

void set_template(OnuCfgEntry& e, std::uint16_t id) {
    flags_set(e, 0xFFFFu << ONU_FLAG_TEMPLATE_SHIFT, std::uint32_t(id) << ONU_FLAG_TEMPLATE_SHIFT);
}

bool bound(const OnuCfgEntry& e) { return bind_state(e) != ONU_BIND_FREE && e.firstLink; }

bool bad_mac(const std::uint8_t* mac) {
    static const std::uint8_t zero[6] = {};
    return !mac || (mac[0] & 1) || std::memcmp(mac, zero, 6) == 0;
}

// The PON of the session's OLT mode, 0-based; false after "Bad value...".
bool mode_pon(CliSession* s, std::uint8_t* pon) {
    const CliPos p = qelCliPosGet(s);
    if (!qelCliPonPosValid(p.slot, p.pon)) {
        qelCliOnuRspPrint(s, ONU_RSP_BAD_VALUE);
        return false;
    }
    *pon = std::uint8_t(p.pon - 1);
    return true;
}

// The bound id whose first link carries the MAC, or -1.
int bound_id_of(std::uint8_t pon, const std::uint8_t* mac) {
    for (int id = 0; id < ONU_PER_PON; ++id) {
        const OnuCfgEntry& e = onuCfg[pon][id];
        if (bind_state(e) != ONU_BIND_FREE && e.firstLink && std::memcmp(e.firstLink->mac, mac, 6) == 0)
            return id;
    }
    return -1;
}

// A link record of the PON for the MAC: no LLID, no rules, no next link.
OnuLinkRecord* link_new(std::uint8_t pon, const std::uint8_t* mac, const char* fn) {
    OnuLinkRecord* l = qelOnuLinkAlloc(0, pon);
    if (!l) {
        qelSyslog(3, "(%s) slot-%d pon-%d mac(" MAC_FMT ") get memory error...\r\n", fn, 1, pon + 1,
                  MAC_ARGS(mac));
        return nullptr;
    }
    std::memset(l->acl, 0, sizeof l->acl);
    std::memcpy(l->mac, mac, 6);
    l->llid = LLID_NONE;
    l->learnLimit = ONU_LINK_LEARN_LIMIT;
    l->next = nullptr;
    return l;
}

void links_free(OnuCfgEntry& e) {
    for (OnuLinkRecord* l = e.firstLink; l;) {
        OnuLinkRecord* next = l->next;
        qelOnuLinkFree(l);
        l = next;
    }
    e.firstLink = nullptr;
}

void mac_record(std::uint8_t pon, std::uint8_t id, const std::uint8_t* mac, const char* fn) {
    if (qelOnuMacRecord(0, pon, id, mac) != 0)
        qelSyslog(5, "(%s) Record ONU(%d/%d/%d)'s MAC error...\r\n", fn, 1, pon + 1, id + 1);
}

bool mac_del(std::uint8_t pon, std::uint8_t id, const char* fn) {
    if (qelOnuMacDel(0, pon, id) == 0) return true;
    qelSyslog(5, "(%s) Delete ONU(%d/%d/%d)'s MAC error...\r\n", fn, 1, pon + 1, id + 1);
    return false;
}

// Unbinds an id (in the PON's job). An online ONU is reset and its links
// released as a loss would release them (its rules leave the chip, its VLANs
// go back to their pool, the offline notification with status 2 goes out);
// then its link records go back, the id is free and its link files go.
void unbind(std::uint8_t pon, std::uint8_t id) {
    OnuCfgEntry& e = onuCfg[pon][id];
    const std::uint16_t port = pon % 4;
    if (bind_state(e) == ONU_BIND_ONLINE) {
        qelOnuReboot(0, pon, id);
        const std::uint32_t online = (e.linkStatus.load() >> ONU_LS_ONLINE_SHIFT) & 0xFF;
        // The release of the last online link sends the notification.
        for (std::uint8_t n = 0; n < ONU_LINK_MAX; ++n)
            if (online >> n & 1) epon_drv_llid_link_release(0, pon, id, n);
        std::memset(e.swVer, 0, sizeof e.swVer);
        flags_set(e, ONU_FLAG_TK | ONU_FLAG_BIND_MASK,
                  std::uint32_t(ONU_BIND_OFFLINE) << ONU_FLAG_BIND_SHIFT);
        e.linkStatus.fetch_and(~(0xFFu << ONU_LS_ONLINE_SHIFT));
        if (online == 0)
            onu_notify(&OnuCoreReceivers::send_onuOnlineStatusChange_trap, 0, int(pon), int(id),
                       ONU_TRAP_OFFLINE);
    }
    // The LLIDs that carried the ONU no longer name it.
    for (const OnuLinkRecord* l = e.firstLink; l; l = l->next) {
        if (l->llid >= ONU_PER_PON) continue;
        std::atomic<std::uint32_t>& st = llidCfg[port][l->llid].state;
        std::uint32_t old = st.load();
        while ((old & LLID_ONU_MASK) == id &&
               !st.compare_exchange_weak(old, (old & ~LLID_ONU_MASK) | ONU_ID_NONE)) {}
    }
    links_free(e);
    set_bind_state(e, ONU_BIND_FREE);
    // A free id holds what every free record holds, not the old ONU's template.
    set_template(e, onuTempApply2All);
    qelOnuConfigDel(0, pon, id);
}

// Unbinds one id and forgets its MAC, in the PON's job; "ONU was not
// exist." when it is not bound (any more).
int unbind_one(CliSession* session, std::uint8_t pon, std::uint8_t id, const char* fn) {
    bool gone = false;
    qelOnuPonJob(pon, [&] {
        if (!bound(onuCfg[pon][id])) {
            gone = true;
            return;
        }
        if (mac_del(pon, id, fn)) unbind(pon, id);
    });
    if (gone) {
        CLI_EXT_WriteStrLine(session, "ONU was not exist.");
        return CLI_ERR_SILENT;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- bind
int qelCliOltOnuBind(CliSession* session, const char* idText, const std::uint8_t* mac,
                     const char* type) {
    static constexpr char fn[] = "qelCliOltOnuBind";
    if (!idText || !mac || !type) {
        CLI_EXT_WriteStrLine(session, "Input bad value, err...");
        return CLI_ERR_SILENT;
    }
    if (std::strcmp(idText, "all") == 0) return 0;
    const std::uint32_t model = qelOnuBindTypeFind(type);
    if (model == 0) {
        CLI_EXT_WriteStrLine(session, "no support this type devices, error...");
        return CLI_ERR_SILENT;
    }
    std::uint8_t onu = 0, pon = 0;
    if (qelCliOnuIdText(session, idText, false, &onu) != 0) return CLI_ERR_SILENT;
    if (!mode_pon(session, &pon)) return CLI_ERR_SILENT;
    if (bad_mac(mac)) {
        CLI_EXT_WriteStrLine(session, "Bad MAC value...");
        return CLI_ERR_SILENT;
    }
    const std::uint8_t id = std::uint8_t(onu - 1);
    const char* refusal = nullptr;
    qelOnuPonJob(pon, [&] {
        if (const int at = bound_id_of(pon, mac); at >= 0) {
            // The binding file gives an id back at start without its model:
            // the saved line of the same binding brings the model back.
            OnuCfgEntry& b = onuCfg[pon][at];
            if (at == id && bind_state(b) == ONU_BIND_OFFLINE && get_be32(b.modelId) == 0) {
                put_be32(b.modelId, model);
                return;
            }
            refusal = "MAC is been bound.";
            return;
        }
        OnuCfgEntry& e = onuCfg[pon][id];
        if (bind_state(e) != ONU_BIND_FREE) {
            refusal = "Onu id has been bound.";
            return;
        }
        OnuLinkRecord* l = link_new(pon, mac, fn);
        if (!l) return;
        e.firstLink = l;
        set_bind_state(e, ONU_BIND_OFFLINE);
        put_be32(e.modelId, model);
        mac_record(pon, id, mac, fn);
        // The unbound ONU with this MAC registers again, to come online bound.
        for (const IllegalOnuEntry& x : illegalOnuCfg[pon])
            if (x.used && std::memcmp(x.mac, mac, 6) == 0)
                qelOnuDeregisterByDevice(std::uint16_t(pon / 4), std::uint16_t(pon % 4), x.llid);
    });
    if (refusal) {
        CLI_EXT_WriteStrLine(session, refusal);
        return CLI_ERR_SILENT;
    }
    return 0;
}

int qelCliOltOnuBindAll(CliSession* session) {
    static constexpr char fn[] = "qelCliOltOnuBindAll";
    std::uint8_t pon = 0;
    if (!mode_pon(session, &pon)) return CLI_ERR_SILENT;
    qelOnuPonJob(pon, [&] {
        for (const IllegalOnuEntry& x : illegalOnuCfg[pon]) {
            // An entry whose MAC was bound since it registered waits for its
            // registration again.
            if (!x.used || bound_id_of(pon, x.mac) >= 0) continue;
            int id = 0;
            while (id < ONU_PER_PON && bind_state(onuCfg[pon][id]) != ONU_BIND_FREE) ++id;
            if (id == ONU_PER_PON) return;
            OnuLinkRecord* l = link_new(pon, x.mac, fn);
            if (!l) return;
            OnuCfgEntry& e = onuCfg[pon][id];
            e.firstLink = l;
            set_bind_state(e, ONU_BIND_OFFLINE);
            mac_record(pon, std::uint8_t(id), x.mac, fn);
            qelOnuDeregisterByDevice(std::uint16_t(pon / 4), std::uint16_t(pon % 4), x.llid);
        }
    });
    return 0;
}

// ---------------------------------------------------------------- offline ONUs
int qelCliOltOfflineOnuAdd(CliSession* session, int onu, const std::uint8_t* mac, int templateId) {
    static constexpr char fn[] = "qelCliOltOfflineOnuAdd";
    std::uint8_t pon = 0;
    if (onu < 1 || onu > ONU_PER_PON) {
        qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
        return CLI_ERR_SILENT;
    }
    if (!mode_pon(session, &pon)) return CLI_ERR_SILENT;
    if (bad_mac(mac)) {
        CLI_EXT_WriteStrLine(session, "Bad MAC value...");
        return CLI_ERR_SILENT;
    }
    if (templateId < 0 || templateId >= ONU_TEMPLATE_COUNT || !onuTempCfg[templateId].capacitySet) {
        CLI_EXT_WriteStrLine(session, "Current onu template configure is not exist.");
        return CLI_ERR_SILENT;
    }
    const std::uint8_t id = std::uint8_t(onu - 1);
    enum { kDone, kSame, kOtherTemplate, kOtherId, kOnline } result = kDone;
    int other = 0;
    qelOnuPonJob(pon, [&] {
        if (const int at = bound_id_of(pon, mac); at >= 0) {
            other = at;
            result = at != id ? kOtherId
                     : template_of(onuCfg[pon][at]) == templateId ? kSame
                                                                  : kOtherTemplate;
            return;
        }
        OnuCfgEntry& e = onuCfg[pon][id];
        if (bind_state(e) == ONU_BIND_ONLINE) {
            result = kOnline;
            return;
        }
        if (bind_state(e) == ONU_BIND_OFFLINE) links_free(e);
        OnuLinkRecord* l = link_new(pon, mac, fn);
        if (!l) {
            set_bind_state(e, ONU_BIND_FREE);
            return;
        }
        e.firstLink = l;
        set_bind_state(e, ONU_BIND_OFFLINE);
        set_template(e, std::uint16_t(templateId));
        mac_record(pon, id, mac, fn);
    });
    switch (result) {
    case kDone:
    case kSame: return 0;
    case kOtherTemplate:
        qelCliPrintLine(session,
                        "ONU(%d/%d/%d) with this MAC was exist, but not using this template.", 1,
                        pon + 1, onu);
        break;
    case kOtherId:
        qelCliPrintLine(session, "ONU(%d/%d/%d) with this MAC was exist.", 1, pon + 1, other + 1);
        break;
    case kOnline: CLI_EXT_WriteStrLine(session, "Current ID was used by an online ONU."); break;
    }
    return CLI_ERR_SILENT;
}

int qelCliOltOfflineOnuDel(CliSession* session, const char* text) {
    static constexpr char fn[] = "qelCliOltOfflineOnuDel";
    std::uint8_t pon = 0;
    if (!mode_pon(session, &pon)) return CLI_ERR_SILENT;
    if (text && std::strcmp(text, "all") == 0) {
        qelOnuPonJob(pon, [&] {
            for (std::uint8_t id = 0; id < ONU_PER_PON; ++id) {
                const OnuCfgEntry& e = onuCfg[pon][id];
                if (!bound(e) || bind_state(e) == ONU_BIND_ONLINE) continue;
                if (!mac_del(pon, id, fn)) return;
                unbind(pon, id);
            }
        });
        return 0;
    }
    std::uint8_t onu = 0;
    if (qelCliOnuIdText(session, text, false, &onu) != 0) return CLI_ERR_SILENT;
    const std::uint8_t id = std::uint8_t(onu - 1);
    const OnuCfgEntry& e = onuCfg[pon][id];
    if (!bound(e)) {
        CLI_EXT_WriteStrLine(session, "ONU was not exist.");
        return CLI_ERR_SILENT;
    }
    if (bind_state(e) == ONU_BIND_ONLINE) {
        CLI_EXT_WriteStrLine(session, "Current ONU is online.");
        if (!qelCliConfirm(session, "Deregister and delete it<y/n>?")) return 0;
    }
    return unbind_one(session, pon, id, fn);
}

int qelCliOltOnuNoBind(CliSession* session, const char* text) {
    static constexpr char fn[] = "qelCliOltOnuNoBind";
    std::uint8_t pon = 0;
    if (!mode_pon(session, &pon)) return CLI_ERR_SILENT;
    if (text && std::strcmp(text, "all") == 0) {
        qelOnuPonJob(pon, [&] {
            qelOnuMacHashDelOlt(0, pon);
            for (std::uint8_t id = 0; id < ONU_PER_PON; ++id)
                if (bound(onuCfg[pon][id])) unbind(pon, id);
        });
        return 0;
    }
    std::uint8_t onu = 0;
    if (qelCliOnuIdText(session, text, false, &onu) != 0) return CLI_ERR_SILENT;
    const std::uint8_t id = std::uint8_t(onu - 1);
    return unbind_one(session, pon, id, fn);
}

// ---------------------------------------------------------------- list
int qelCliOltOfflineOnuShow(CliSession* session, const char* ponText) {
    const int pon = qelCliPonText(ponText);
    if (pon < 1 || pon > ONU_PON_NUM) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    int listed = 0, online = 0;
    for (int id = 0; id < ONU_PER_PON; ++id) {
        const OnuCfgEntry& e = onuCfg[pon - 1][id];
        const OnuLinkRecord* first = e.firstLink;
        const std::uint8_t st = bind_state(e);
        if (st == ONU_BIND_FREE || !first) continue;
        if (listed++ == 0) {
            qelCliTableRule(session, "");
            CLI_EXT_WriteStrLine(session,
                                 "  Port  ONU  MAC                State      Software-Ver  Template");
            qelCliTableRule(session, " ");
        }
        const char* state = st == ONU_BIND_ONLINE                          ? "online"
                            : (e.flags.load() & ONU_FLAG_LINKUP_DONE) != 0 ? "offline"
                                                                           : "powerdown";
        if (st == ONU_BIND_ONLINE) ++online;
        char sw[sizeof e.swVer + 1] = {};
        std::memcpy(sw, e.swVer, sizeof e.swVer);
        const std::uint16_t tpl = template_of(e);
        qelCliPrintLine(session, "  %-4d  %-3d  " MAC_FMT "  %-9s  %-12s  %-d%-s", pon, id + 1,
                        MAC_ARGS(first->mac), state, sw, tpl, tpl == 0 ? "(system)" : "");
        const std::uint32_t base = std::uint32_t(first->mac[3]) << 16 | first->mac[4] << 8 | first->mac[5];
        for (const OnuLinkRecord* x = first->next; x; x = x->next) {
            const std::uint32_t low = std::uint32_t(x->mac[3]) << 16 | x->mac[4] << 8 | x->mac[5];
            qelCliPrintLine(session, "             " MAC_FMT "(link-%d)", MAC_ARGS(x->mac),
                            int(low - base) + 1);
        }
    }
    if (listed) {
        qelCliTableRule(session, "");
        qelCliPrintLine(session, "  Total: %d, online %d.", listed, online);
    } else {
        CLI_EXT_WriteStr(session, "Info: There is no ONT available.\r\n");
    }
    CLI_EXT_WriteStrLine(session, "");
    return 0;
}

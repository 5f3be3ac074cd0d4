// The classifier rules of PON ports and links: add, replace, delete, show,
// the switch side's system ids and the output TPID.
#include <cstdio>
#include <cstring>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/cls_rule.h"
#include "cli/olt/common.h"
#include "config/cfg_script.h"
#include "config/olt_save.h"
#include "olt/olt_db.h"
#include "onu/core/link_cfg.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "switch/fp.h"
#include "switch/port.h"
#include "switch/receivers.h"

namespace {

// Command handlers for classifier rules, kept in the ACL slots of a PON's OLT config or of a link
// record. The OLT commands take their slot and PON from the session's position, and the show
// commands take them as arguments; both are 1-based and are lowered by one for the tables and chip
// calls. Both add commands share acl_slot_add, which asks before replacing a used slot, parses the
// match and action strings into the rule, checks that its saved line fits, adds it to the chip and
// only then marks the slot used. Deletes and shows walk the same slot arrays. Setting the output
// TPID writes the PON-side switch ports before the chip's VLAN record, and puts the ports back if
// the chip refuses.
constexpr std::uint16_t kLlidAll = 0xFFFF;
constexpr int kVlanCfgSize = 48;
// Byte offset of the TPID in the kVlanCfgSize-byte record that olt_vlan_cfg_get fills, and
// kVlanCfgTpidMask is what olt_vlan_cfg_set is given with it.
constexpr std::size_t kVlanCfgTpid = 10;
constexpr std::int32_t kVlanCfgTpidMask = 0x10;
constexpr int kPonSwitchPortFirst = 17;  // PON 1's switch port; 17-20 face PON 1-4

// The PON of the session's OLT mode, or of a show, checked.
struct Pon {
    int slot = 0, pon = 0;  // 1-based
    // Must hold before device(), port() or cfg() are used, since cfg() indexes oltCfg with slot -
    // 1 and pon - 1 unchecked.
    bool ok() const { return qelCliPonPosValid(slot, pon); }
    std::uint16_t device() const { return olt_pon_device(std::uint8_t(slot - 1), std::uint8_t(pon - 1)); }
    std::uint16_t port() const { return olt_pon_port(std::uint8_t(pon - 1)); }
    OltPonCfg& cfg() const { return oltCfg[slot - 1].pon[pon - 1]; }
};
// Not checked here; callers test ok() before using the result.
Pon session_pon(CliSession* session) {
    const CliPos p = qelCliPosGet(session);
    return {p.slot, p.pon};
}

// Returns CLI_ERR_SILENT after printing, so callers add no other error text.
int bad_value(CliSession* session) {
    CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
    return CLI_ERR_SILENT;
}

// What a new rule is bound to before its strings are parsed.
struct Binding {
    std::uint16_t port;
    std::uint16_t llid;
    std::uint8_t direction;
    std::uint8_t precedence;
};

// Puts a rule into the slot: the replace question, the strings, the chip.
int acl_slot_add(CliSession* session, AclSlot& slot, std::uint16_t device, int id,
                 const Binding& b, const char* match, const char* action) {
    // A used slot needs a yes to the question, then its chip entry is removed; a chip return of 0
    // or 3 lets the add go on, any other leaves the old rule in place.
    if (slot.used) {
        CLI_EXT_WriteStrLine(session, "Current acl Id was in using.");
        if (!qelCliConfirm(session, "Delete it and continue<y/n>?")) return CLI_ERR_SILENT;
        const int rc = ess_cls_del(device, slot.rule.entry);
        if (rc != 0 && rc != 3) {
            qelCliPrintLine(session, "add acl %d failed, return: %d.\r\n", id, rc);
            return CLI_ERR_SILENT;
        }
    }
    EssClsRule& r = slot.rule;
    qelInitEssClsT(&r);
    // From here any failure leaves the slot unused, since its old chip entry, if any, has already
    // been removed.
    slot.used = 0;
    r.bind_llid = b.llid;
    r.precedence = b.precedence;
    r.direction = b.direction;
    r.bind_port = b.port;
    // Each string is copied, truncated to ACL_STR_BUF - 1 characters, into a writable buffer for
    // the parser; a null string is parsed as empty.
    char text[ACL_STR_BUF];
    std::snprintf(text, sizeof text, "%s", match ? match : "");
    if (qelMatchStrParse(session, text, &r)) return CLI_ERR_SILENT;
    std::snprintf(text, sizeof text, "%s", action ? action : "");
    if (qelActStrParse(session, text, &r)) return CLI_ERR_SILENT;
    // A rule is kept only when its saved line can be replayed.
    char line[2 * ACL_STR_BUF];
    if (qelOltAclLine(line, sizeof line, id, r) > CFG_SCRIPT_LINE_MAX) {
        CLI_EXT_WriteStrLine(session, "ERROR: the rule is too long to be saved, shorten its strings.");
        return CLI_ERR_SILENT;
    }
    if (const int rc = ess_cls_add(device, &r); rc != 0) {
        qelCliPrintLine(session, "add acl %d failed, return: %d..\r\n", id, rc);
        return CLI_ERR_SILENT;
    }
    // The slot is marked used only after the chip accepts the rule.
    slot.used = 1;
    return 0;
}

// The session's link record, or null.
struct Link {
    CliPos pos{};
    OnuLinkRecord* record = nullptr;
};
// The record stays null when the position's PON is invalid, the ONU is outside 1-64, the link is
// outside 1-8 or the lookup fails, but pos is filled in either case.
Link session_link(CliSession* session) {
    Link l;
    l.pos = qelCliPosGet(session);
    const CliPos& p = l.pos;
    if (!qelCliPonPosValid(p.slot, p.pon) || p.onu < 1 || p.onu > 64 || p.sub < 1 || p.sub > 8)
        return l;
    if (qelGetLinkCfg(p.slot - 1, p.pon - 1, p.onu - 1, p.sub - 1, &l.record) != 0)
        l.record = nullptr;
    return l;
}

// Shows one slot, or every used slot of a table.
template <class Header>
int acl_show(CliSession* session, AclSlot* slots, int count, int id, int given, Header header) {
    if (given) {
        if (id < 1 || id > count) return bad_value(session);
        // A missing rule gives whatever qelCliPrintLine returns, not an error code.
        if (!slots[id - 1].used)
            return qelCliPrintLine(session, "ERROR: ACL %d do not exist.\r\n", id);
        header(id);
        return qelCliAclRulePrint(session, &slots[id - 1].rule);
    }
    for (int i = 1; i <= count; ++i) {
        if (!slots[i - 1].used) continue;
        header(i);
        // Stops at the first rule whose printing returns CLI_ERR_SILENT; the closing blank line is
        // written only after a full listing.
        if (qelCliAclRulePrint(session, &slots[i - 1].rule) == CLI_ERR_SILENT) return CLI_ERR_SILENT;
    }
    return CLI_EXT_WriteStr(session, "\r\n");
}

// Returns the chip's code and prints it when non-zero.
int tpid_read(CliSession* session, const Pon& p, std::uint8_t* rec) {
    const int rc = olt_vlan_cfg_get(p.device(), rec);
    if (rc != 0) qelCliPrintLine(session, "Get special tpid failed, return: %d.\r\n", rc);
    return rc;
}

int tpid_show(CliSession* session, const std::uint8_t* rec) {
    const std::uint16_t tpid = rec_get16(rec, kVlanCfgTpid);
    return qelCliPrintLine(session, "Output tpid : %d(%#04X) \r\n", tpid, tpid);
}

}  // namespace

// Lets the switch code delete a port's rules through qelOltAclDelByPort.
void cli_olt_register() { switch_receivers.swOltAclDelByPort = qelOltAclDelByPort; }

int qelCliOltAclAdd(CliSession* session, int id, int direction, int precedence,
                    const char* match, const char* action) {
    const Pon p = session_pon(session);
    if (!p.ok() || id < 1 || id > OLT_ACL_SLOTS) return bad_value(session);
    // Direction 1 binds the rule to the PON's port plus 4; qelCliAclRulePrint shows a bind_port
    // above 3 as downstream.
    const std::uint16_t port = p.port() + (direction == 1 ? 4 : 0);
    // OLT rules cover every LLID through kLlidAll.
    const Binding b{port, kLlidAll, std::uint8_t(direction), std::uint8_t(precedence)};
    return acl_slot_add(session, p.cfg().acl[id - 1], p.device(), id, b, match, action);
}

int qelCliLinkAclAdd(CliSession* session, int id, int direction, int precedence,
                     const char* match, const char* action) {
    const Link l = session_link(session);
    if (!l.record) return CLI_ERR_SILENT;
    // The id and precedence are checked by the link rules; the direction is passed on unchecked.
    if (!kLinkAclIdRule.takes(id) || !kLinkAclPrecedenceRule.takes(precedence)) return bad_value(session);
    const Pon p{l.pos.slot, l.pos.pon};
    const Binding b{p.port(), l.record->llid, std::uint8_t(direction), std::uint8_t(precedence)};
    return acl_slot_add(session, l.record->acl[id - 1], p.device(), id, b, match, action);
}

// Returns 1 when the slot is empty or the chip delete fails, leaving the slot as it was, and 0
// after clearing it. Its messages end without a line break.
int qelCliAclSlotDel(CliSession* session, AclSlot* slot, std::uint16_t device, int id) {
    if (!slot->used) {
        qelCliPrintLine(session, "ERROR: ACL %d do not exist. ", id);
        return 1;
    }
    const int rc = ess_cls_del(device, slot->rule.entry);
    if (rc != 0) {
        qelCliPrintLine(session, "Delete ACL %d failed. return %d. ", id, rc);
        return 1;
    }
    slot->used = 0;
    qelCliPrintLine(session, "Delete ACL %d successfuly. ", id);
    return 0;
}

namespace {
int acl_del(CliSession* session, AclSlot* slots, int count, int all, std::uint16_t device,
            int id, int given) {
    if (given) {
        if (id < 1 || id > count) return bad_value(session);
        // The delete's own result is not passed on; a given id always ends in 0 once it is in
        // range.
        qelCliAclSlotDel(session, &slots[id - 1], device, id);
        return 0;
    }
    // Without an id, only the first all slots are walked, which for a PON is OLT_ACL_USER_IDS
    // rather than the full OLT_ACL_SLOTS.
    for (int i = 1; i <= all; ++i)
        if (slots[i - 1].used) qelCliAclSlotDel(session, &slots[i - 1], device, i);
    return 0;
}
}  // namespace

int qelCliOltAclDel(CliSession* session, int id, int given) {
    const Pon p = session_pon(session);
    if (!p.ok()) return bad_value(session);
    return acl_del(session, p.cfg().acl, OLT_ACL_SLOTS, OLT_ACL_USER_IDS, p.device(), id, given);
}

int qelCliLinkAclDel(CliSession* session, int id, int given) {
    const Link l = session_link(session);
    // A link that cannot be found ends the command silently with 0.
    if (!l.record) return 0;
    const Pon p{l.pos.slot, l.pos.pon};
    return acl_del(session, l.record->acl, ONU_LINK_CLS_NUM, ONU_LINK_CLS_NUM, p.device(), id,
                   given);
}

int qelCliAclRulePrint(CliSession* session, const EssClsRule* rule) {
    char line[512];
    // Downstream when bind_port is above 3 or the direction is 1, upstream otherwise.
    const char* dir = rule->bind_port > 3 || rule->direction == 1 ? "downstream" : "upstream";
    std::snprintf(line, sizeof line, " Direction       : %s ", dir);
    if (CLI_EXT_WriteStrLine(session, line) == CLI_ERR_SILENT) return CLI_ERR_SILENT;
    std::snprintf(line, sizeof line, " Precedence      : %d ", rule->precedence);
    if (CLI_EXT_WriteStrLine(session, line) == CLI_ERR_SILENT) return CLI_ERR_SILENT;
    std::snprintf(line, sizeof line, " Matching string : ");
    // The print helpers append the rule's text to the label already in line.
    qelAclMatchStrPrint(rule, line);
    if (CLI_EXT_WriteStrLine(session, line) == CLI_ERR_SILENT) return CLI_ERR_SILENT;
    std::snprintf(line, sizeof line, " Action string   : ");
    qelAclActStrPrint(rule, line);
    return CLI_EXT_WriteStrLine(session, line);
}

int qelCliShowOltAcl(CliSession* session, int slot, int pon, int id, int given) {
    const Pon p{slot, pon};
    if (!p.ok()) return bad_value(session);
    // Only ids up to OLT_ACL_USER_IDS can be shown, so a higher id is a bad value here.
    return acl_show(session, p.cfg().acl, OLT_ACL_USER_IDS, id, given, [&](int i) {
        qelCliPrintLine(session,
                        "=================== SLOT %d OLT %d ACL %2d =================== ", slot,
                        pon, i);
    });
}

int qelCliShowLinkAcl(CliSession* session, int slot, int pon, int onu, int link, int id,
                      int given) {
    OnuLinkRecord* record = nullptr;
    // An invalid position or a missing link record ends the show silently with 0.
    if (!qelCliPonPosValid(slot, pon) || onu < 1 || onu > 64 || link < 1 || link > 8 ||
        qelGetLinkCfg(std::uint8_t(slot - 1), std::uint8_t(pon - 1), std::uint8_t(onu - 1),
                      std::uint8_t(link - 1), &record) != 0 ||
        !record)
        return 0;
    return acl_show(session, record->acl, ONU_LINK_CLS_NUM, id, given, [&](int i) {
        qelCliPrintLine(session,
                        "============= SLOT %d OLT %d ONU %2d LINK %d ACL %2d ============ ", slot,
                        pon, onu, link, i);
    });
}

// The session's PON is passed on without the ok() check.
int qelOltAclValidIdGet(CliSession* session, std::uint8_t* id) {
    const Pon p = session_pon(session);
    return qelOltAclSystemIdGet(p.slot, p.pon, id);
}

int qelOltOutputTpidGet(CliSession* session, int slot, int pon) {
    const Pon p{slot, pon};
    if (!p.ok()) return bad_value(session);
    std::uint8_t rec[kVlanCfgSize] = {};
    // The read failure has already been printed, so the command ends with 0.
    if (tpid_read(session, p, rec) != 0) return 0;
    return tpid_show(session, rec);
}

int qelOltOutputTpidSet(CliSession* session, int tpid, int given) {
    const Pon p = session_pon(session);
    if (!p.ok()) return bad_value(session);
    std::uint8_t rec[kVlanCfgSize] = {};
    if (tpid_read(session, p, rec) != 0) return 0;
    // Without a value, the command shows the TPID the chip reports.
    if (!given) return tpid_show(session, rec);
    // The PON-side switch ports first; they go back when the chip refuses.
    std::uint16_t before[OLT_PON_NUM] = {};
    for (int i = 0; i < OLT_PON_NUM; ++i) {
        const auto port = std::uint16_t(kPonSwitchPortFirst + i);
        // When a port's TPID cannot be read, the slot's stored outTpid is taken as the value to
        // restore.
        if (kpx_outer_tpid_get(port, &before[i]) != 0) before[i] = oltCfg[p.slot - 1].outTpid;
        kpx_outer_tpid_set(port, std::uint16_t(tpid));
    }
    rec_put16(rec, kVlanCfgTpid, std::uint16_t(tpid));
    const int rc = olt_vlan_cfg_set(p.device(), kVlanCfgTpidMask, rec);
    if (rc == 0) {
        // The slot's stored TPID changes only when the chip accepts the record.
        oltCfg[p.slot - 1].outTpid = std::uint16_t(tpid);
        return 0;
    }
    // On refusal each switch port gets back the value saved before it was changed.
    for (int i = 0; i < OLT_PON_NUM; ++i)
        kpx_outer_tpid_set(std::uint16_t(kPonSwitchPortFirst + i), before[i]);
    return qelCliPrintLine(session, "Set special tpid to %d(%#04X) failed, return: %d.\r\n", tpid,
                           tpid, rc);
}


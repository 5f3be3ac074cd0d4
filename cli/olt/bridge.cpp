// The chip bridge of the PON's device: MAC move, learning and aging, the
// flush of its forwarding database and its entries per ONU and link.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "chip/rec.h"
#include "olt/olt_apply.h"
#include "olt/olt_db.h"
#include "olt/olt_rules.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"

namespace {


// Picks the setting that bridge_set shows or changes. Move and Learning go through the stored
// bridge record; Aging has its own setter call.
enum class Field { Move, Learning, Aging };

// Reads the stored bridge record of the session's PON first, so that setting move or learning
// keeps the other fields as stored. Without a given value it prints only the chosen field and
// returns that print's result. The session's slot and PON are 1-based and are passed on 0-based.
int bridge_set(CliSession* session, Field field, std::uint32_t value, int given) {
    const CliPos pos = qelCliPosGet(session);
    if (!qelCliPonPosValid(pos.slot, pos.pon)) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    const auto slot = std::uint8_t(pos.slot - 1), pon = std::uint8_t(pos.pon - 1);
    OltBridgeCfg cfg{};
    qelOltDBBridgeGet(slot, pon, &cfg);
    if (!given) {
        switch (field) {
        case Field::Move:
            return qelCliPrintLine(session, " MAC move     : %s.\r\n",
                                   qelCliAdminText(cfg.macMove == 1));
        case Field::Learning:
            return qelCliPrintLine(session, " MAC learning : %s.\r\n",
                                   qelCliAdminText(cfg.macLearning == 1));
        case Field::Aging:
            return qelCliPrintLine(session, " Aging time   : %u(s) \r\n", cfg.agingTime);
        }
    }
    int rc;
    if (field == Field::Aging) {
        // The aging setter counts as success (rc 0) only when its result is taken(); the outcome
        // line below prints from rc.
        rc = qelOltMacAgingSet(slot, pon, long(value)).taken() ? 0 : 1;
    } else {
        (field == Field::Move ? cfg.macMove : cfg.macLearning) = std::uint8_t(value);
        rc = qelOltBridgeApply(slot, pon, &cfg);
    }
    return qelCliPrintLine(session, "Set slot %d olt %d bridge cfg %s! \r\n", pos.slot, pos.pon,
                           qelCliOutcome(rc));
}

}  // namespace

int qelCliOltBridgeMacMoveSet(CliSession* session, int value, int given) {
    return bridge_set(session, Field::Move, std::uint32_t(value), given);
}

int qelCliOltBridgeMacLearningSet(CliSession* session, int value, int given) {
    return bridge_set(session, Field::Learning, std::uint32_t(value), given);
}

int qelCliOltBridgeAgingTimeSet(CliSession* session, std::uint32_t seconds, int given) {
    return bridge_set(session, Field::Aging, seconds, given);
}

int qelCliOltBridgeFdbFlush(CliSession* session) {
    const CliPos pos = qelCliPosGet(session);
    if (!qelCliPonPosValid(pos.slot, pos.pon)) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    // The flush acts on the session's own PON, not on typed values, converted to 0-based for the
    // call.
    const int rc = qelOltMacTableFlush(std::uint8_t(pos.slot - 1), std::uint8_t(pos.pon - 1));
    return qelCliPrintLine(session, "Flush slot %d olt %d mac address table %s!\r\n", pos.slot,
                           pos.pon, qelCliOutcome(rc));
}

// Unlike the setters, this takes the slot and PON as typed (1-based) rather than from the
// session's mode.
int qelCliOltBridgeCfgGet(CliSession* session, int slot, int pon) {
    if (!qelCliPonPosValid(slot, pon)) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    OltBridgeCfg cfg{};
    qelOltDBBridgeGet(std::uint8_t(slot - 1), std::uint8_t(pon - 1), &cfg);
    return qelCliPrintLine(
        session,
        "================= SLOT %d OLT %d BRIDGE CFG ================== \r\n"
        " MAC move     : %s \r\n MAC learning : %s \r\n Aging time   : %u(s) \r\n",
        slot, pon, qelCliAdminText(cfg.macMove == 1), qelCliAdminText(cfg.macLearning == 1),
        cfg.agingTime);
}

namespace {

// The chip's forwarding entry as the channel hands it over (numbers in host
// order): kind at byte 1 (0 a learned address), state at 3 (1 in use), the
// age counter at 8 (255 = the aging time), the VLAN id at 12, the MAC at 14.
constexpr std::size_t kFdbKind = 1, kFdbState = 3, kFdbAge = 8, kFdbVid = 12, kFdbMac = 14;

// State that one listing shares across every ONU and link it visits. Because shown is the running
// row index, numbering continues from one link to the next and gives the final total.
struct MacWalk {
    CliSession* session;
    std::uint8_t pon;             // 0-based
    std::uint32_t aging;          // s
    const std::uint8_t* only;     // the one MAC listed, or none
    int shown = 0;
};

// Lists the entries of one link's LLID, a page of up to 50 at a time, going
// on from where the chip says while a page comes back full.
void walk_link(MacWalk& w, int onu, std::uint32_t link, std::uint16_t llid) {
    // The ONU column shows the ONU alone for link 0, else ONU-link. For example, ONU 3 link 2
    // prints "03-2".
    char who[16];
    if (link == 0)
        std::snprintf(who, sizeof who, "%02d", onu);
    else
        std::snprintf(who, sizeof who, "%02d-%u", onu, link);
    std::uint8_t page[OLT_FDB_PAGE * OLT_FDB_ENTRY];
    std::uint16_t start = 0;
    for (;;) {
        std::uint16_t count = 0, next = 0;
        std::uint8_t more = 0;
        // A failed read ends this link's listing silently; rows already printed stay counted.
        if (qelDevMacTableGetByPort(0, olt_pon_port(w.pon), llid, 1, 1, start, page, &count, &more,
                                    &next) != 0)
            return;
        // The count is clamped to the page size, so a larger count from the chip never reads past
        // the buffer.
        count = std::min(count, OLT_FDB_PAGE);
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::uint8_t* e = page + std::size_t(i) * OLT_FDB_ENTRY;
            if (e[kFdbKind] != 0 || e[kFdbState] != 1) continue;
            if (w.only && std::memcmp(e + kFdbMac, w.only, 6) != 0) continue;
            // The age counter scales against 255 in 64-bit arithmetic with integer division. For
            // example, an aging time of 300 s and a counter of 128 give 300*128/255 = 150 s.
            const auto age = std::uint32_t(std::uint64_t(w.aging) * rec_get16(e, kFdbAge) / 255);
            const std::uint8_t* m = e + kFdbMac;
            qelCliPrintLine(w.session,
                            " %-4d     %02X:%02X:%02X:%02X:%02X:%02X      %-5s    %-4d    %-3u ",
                            ++w.shown, m[0], m[1], m[2], m[3], m[4], m[5], who,
                            int(rec_get16(e, kFdbVid)), age);
        }
        // The last page; or a chip that would send the walk back.
        if (count < OLT_FDB_PAGE || next <= start) return;
        // Because of the check above, the next start is strictly greater than this one, so the
        // walk always advances.
        start = next;
    }
}

// The low three bytes of a MAC as one number; link numbers come from differences of these.
std::uint32_t low24(const std::uint8_t* m) { return std::uint32_t(m[3]) << 16 | m[4] << 8 | m[5]; }

// One ONU's links in chain order; false when the ONU, bound and online, has
// no link record (that ends the walk).
bool walk_onu(MacWalk& w, int onu) {
    // onu is 1-based here.
    const OnuCfgEntry& e = onuCfg[w.pon][onu - 1];
    const auto bind = (e.flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT;
    // An ONU that is not online adds nothing, but the walk goes on.
    if (bind != ONU_BIND_ONLINE) return true;
    if (!e.firstLink) return false;
    for (const OnuLinkRecord* l = e.firstLink; l; l = l->next)
        if (l->llid != LLID_NONE)  // a link no LLID carries has nothing in the table
            walk_link(w, onu, (low24(l->mac) - low24(e.firstLink->mac)) & 0xFFFFFF, l->llid);
    return true;
}

void total(CliSession* session, int shown) {
    qelCliPrintLine(session, "\r\n=========== %4d MAC Address Table Entries Found ===========\r\n",
                    shown);
}

// onu 0 walks every ONU of the PON; a nonzero onu walks only that one. The record's aging time
// read here scales every listed age.
int mac_table(CliSession* session, int slot, int pon, int onu, const std::uint8_t* only) {
    if (!qelCliPonPosValid(slot, pon) || (onu != 0 && (onu < 1 || onu > ONU_PER_PON))) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    OltBridgeCfg cfg{};
    qelOltDBBridgeGet(std::uint8_t(slot - 1), std::uint8_t(pon - 1), &cfg);
    // An absent slot prints its error and returns that print's result, with no table.
    if (qelSlotStateGet(std::uint8_t(slot - 1)) == 0)
        return qelCliPrintLine(session, "Error: slot %d olt %d is not exist. \r\n", slot, pon);
    MacWalk w{session, std::uint8_t(pon - 1), cfg.agingTime, only};
    if (onu != 0) {
        qelCliPrintLine(session,
                        "========== SLOT %d OLT %d ONU %-2d MAC Address Table =========== \r\n"
                        " Index    MAC Address            ONU      VID     Aging(s) ",
                        slot, pon, onu);
        // A single online ONU without a link record returns here, before the total line.
        if (!walk_onu(w, onu)) return 0;
    } else {
        qelCliPrintLine(session,
                        "============== SLOT %d OLT %d MAC Address Table ============== \r\n"
                        " Index    MAC Address            ONU      VID     Aging(s) ",
                        slot, pon);
        // Stops at the first online ONU without a link record; the total still prints afterwards.
        for (int o = 1; o <= ONU_PER_PON && walk_onu(w, o); ++o) {
        }
    }
    total(session, w.shown);
    return 0;
}

}  // namespace

int qelCliOltBridgeMacTblGet(CliSession* session, int slot, int pon, int onu, int given) {
    // Without given, onu is ignored and the whole PON is listed.
    return mac_table(session, slot, pon, given ? onu : 0, nullptr);
}

int qelCliOltBridgeSingleMacGet(CliSession* session, int slot, int pon, const std::uint8_t* mac) {
    // A null MAC returns CLI_ERR_SILENT without printing anything.
    if (!mac) return CLI_ERR_SILENT;
    // ONU 0 walks every ONU, and each entry is filtered to the one MAC.
    return mac_table(session, slot, pon, 0, mac);
}


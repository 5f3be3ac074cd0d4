// Link mode: its entry, the SLA, MAC limit and encryption of one link (an
// LLID of the ONU), their reports, the PON port's attributes, and the link
// block's lines of the per-link configuration file.
#include <cstdint>
#include <cstdio>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "olt/ess_layout.h"
#include "onu/core/binding.h"
#include "onu/core/link_cfg.h"
#include "onu/core/oam_record.h"
#include "onu/core/template.h"
#include "onu/core/tables.h"

namespace {

// The chip's persistent management record: versions at these offsets.
constexpr std::size_t kPersLen = 32, kPersFirmware = 12, kPersConfig = 24, kPersLoader = 28;

// The link of the session's mode, 0-based as the link operations take it;
// `n` keeps the 1-based values for the messages.
struct LinkPos {
    // n holds the session position as given, 1-based; slot, pon, onu and link are each one less.
    // For example, slot 1, PON 2, ONU 5, sub 1 gives 0, 1, 4, 0.
    CliPos n;
    std::uint8_t slot, pon, onu, link;
};
// Reads the position once and subtracts one from each part with no range check; the link comes
// from the position's sub field.
LinkPos link_pos(CliSession* session) {
    const CliPos p = qelCliPosGet(session);
    return {p, std::uint8_t(p.slot - 1), std::uint8_t(p.pon - 1), std::uint8_t(p.onu - 1),
            std::uint8_t(p.sub - 1)};
}

// Prints the one line of a set action with the 1-based position and the outcome text for rc. It
// then maps rc to the CLI result: 0 stays 0 and any other code becomes CLI_ERR_SILENT, since the
// line has already told the user.
int link_msg(CliSession* session, const LinkPos& l, const char* what, int rc) {
    qelCliPrintLine(session, "Set slot %d olt %d onu %d link %d %s %s. \r\n", l.n.slot, l.n.pon,
                    l.n.onu, l.n.sub, what, qelCliLinkOutcome(rc));
    return rc == 0 ? 0 : CLI_ERR_SILENT;
}

// A root report's link (slot 1, PON 1-4, ONU 1-64, link 1-8) 0-based; false
// when out of range.
bool report_pos(int slot, int pon, int onu, int link, LinkPos* out) {
    // qelCliPonPosValid checks slot and PON; ONU_PER_PON and ONU_LINK_MAX bound ONU and link. On
    // false *out is left untouched, which is why every caller starts it zeroed.
    if (!qelCliPonPosValid(slot, pon) || onu < 1 || onu > ONU_PER_PON || link < 1 ||
        link > ONU_LINK_MAX)
        return false;
    *out = {{std::uint8_t(slot), std::uint8_t(pon), std::uint8_t(onu), std::uint8_t(link)},
            std::uint8_t(slot - 1), std::uint8_t(pon - 1), std::uint8_t(onu - 1),
            std::uint8_t(link - 1)};
    return true;
}

}  // namespace

// Stores the link number in byte 4 of the session's custom data, next to bytes 1-3 that the OLT
// and ONU mode entries fill. A link of 0 leaves the stored byte as it was, so entering without a
// number keeps the earlier link.
int qel_cli_enter_link(CliSession* session, int link) {
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    // Without custom data there is nowhere to record the mode, so entry fails silently.
    if (!md) return CLI_ERR_SILENT;
    if (link != 0) md[4] = std::uint8_t(link);
    return 0;
}

int qelCliOltLinkUpSlaSet(CliSession* session, std::uint32_t fir, std::uint32_t cir,
                          std::uint32_t pir, int weight) {
    const LinkPos l = link_pos(session);
    // The weight is narrowed to 16 bits, while FIR, CIR and PIR pass through unchanged.
    const LinkUpSla sla{fir, cir, pir, std::uint16_t(weight)};
    return link_msg(session, l, "sla",
                    qelLinkUpStreamSlaSet(l.slot, l.pon, l.onu, l.link, &sla, nullptr));
}

int qelCliOltLinkDnSlaSet(CliSession* session, std::uint32_t pir, std::uint32_t burst,
                          int weight) {
    const LinkPos l = link_pos(session);
    const LinkDnSla sla{pir, burst, std::uint16_t(weight)};
    return link_msg(session, l, "sla",
                    qelLinkDnStreamSlaSet(l.slot, l.pon, l.onu, l.link, &sla, nullptr));
}

int qelCliOltLinkMacLearningSet(CliSession* session, int count) {
    const LinkPos l = link_pos(session);
    return link_msg(session, l, "MAC limit",
                    qelLlidLearningSet(l.slot, l.pon, l.onu, l.link, std::uint16_t(count), nullptr));
}

// Any nonzero enable is sent as 1.
int qelCliOltLinkEncryptSet(CliSession* session, int enable) {
    const LinkPos l = link_pos(session);
    const int rc = qelLinkEncryptSet(l.slot, l.pon, l.onu, l.link, std::uint8_t(enable != 0));
    qelCliPrintLine(session, "%s slot %d olt %d onu %d link %d encrypt %s. \r\n",
                    qelCliAdminText(enable), l.n.slot, l.n.pon, l.n.onu, l.n.sub,
                    qelCliLinkOutcome(rc));
    // Unlike the other setters this always returns 0, so a failed set shows only in the printed
    // outcome.
    return 0;
}

// The table prints only if all three steps succeed: a valid position, the upstream get and the
// downstream get. Any failure prints one line and still returns 0. The lines echo the caller's raw
// numbers, since l is not filled when the position is invalid.
int qelCliOltLinkSlaGet(CliSession* session, int slot, int pon, int onu, int link) {
    LinkPos l{};
    LinkUpSla up{};
    LinkDnSla dn{};
    if (!report_pos(slot, pon, onu, link, &l) ||
        qelLinkUpStreamSlaGet(l.slot, l.pon, l.onu, l.link, &up, nullptr) != 0 ||
        qelLinkDnStreamSlaGet(l.slot, l.pon, l.onu, l.link, &dn, nullptr) != 0) {
        qelCliPrintLine(session, "Get slot %d olt %d onu %d link %d sla failed. \r\n", slot, pon,
                        onu, link);
        return 0;
    }
    // Burst is shown both raw and times 256 as bytes: a burst of 4 prints as 4(1024Bytes).
    qelCliPrintLine(session,
                    "============== SLOT %d OLT %d ONU %d LINK %d SLA =============== \r\n"
                    " Up stream: \r\n"
                    "     FIR    : %u Kbps \r\n"
                    "     CIR    : %u Kbps \r\n"
                    "     PIR    : %u Kbps \r\n"
                    "     Weight : %d \r\n"
                    " Dn stream: \r\n"
                    "     PIR    : %u Kbps \r\n"
                    "     Burst  : %u(%uBytes) \r\n"
                    "     Weight : %d \r\n",
                    slot, pon, onu, link, up.fir, up.cir, up.pir, up.weight, dn.pir, dn.burst,
                    dn.burst * 256u, dn.weight);
    return 0;
}

int qelCliOltLinkMacLearningGet(CliSession* session, int slot, int pon, int onu, int link) {
    LinkPos l{};
    std::uint16_t limit = 0;
    if (!report_pos(slot, pon, onu, link, &l) ||
        qelLlidLearningGet(l.slot, l.pon, l.onu, l.link, &limit, nullptr) != 0) {
        qelCliPrintLine(session, "Get slot %d olt %d onu %d link %d MAC limit failed. \r\n", slot,
                        pon, onu, link);
        return 0;
    }
    // The limit is the 16-bit value read from qelLlidLearningGet, printed as a decimal.
    qelCliPrintLine(session,
                    "============== SLOT %d OLT %d ONU %d LINK %d MAC limit =============== \r\n"
                    " Automatic learning entry limit : %d\r\n",
                    slot, pon, onu, link, limit);
    return 0;
}

int qelCliOltLinkEncryptGet(CliSession* session, int slot, int pon, int onu, int link) {
    LinkPos l{};
    std::uint8_t admin = 0, running = 0;
    if (!report_pos(slot, pon, onu, link, &l) ||
        qelLinkEncryptGet(l.slot, l.pon, l.onu, l.link, &admin, &running) != 0) {
        qelCliPrintLine(session, "Get slot %d olt %d onu %d link %d encrypt failed. \r\n", slot,
                        pon, onu, link);
        return 0;
    }
    // Admin and running are read separately; any nonzero byte prints as enable.
    qelCliPrintLine(session,
                    "============== SLOT %d OLT %d ONU %d LINK %d Encrypt =============== \r\n"
                    " Admin : %s\r\n"
                    " Running status : %s\r\n",
                    slot, pon, onu, link, admin ? "enable" : "disable",
                    running ? "enable" : "disable");
    return 0;
}

int qelShowOltAttr(CliSession* session, int slot, int pon) {
    if (!qelCliPonPosValid(slot, pon)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    const int s = slot - 1, p = pon - 1;
    // Each slot spans two chip devices of four PON ports each. For slot 1, PON 6: s=0, p=5, dev =
    // 0*2 + 5/4 = 1 and port = 5&3 = 1.
    const std::uint16_t dev = std::uint16_t(s * 2 + p / 4), port = std::uint16_t(p & 3);
    // Zeroed and kPersLen (32) bytes long, which covers the loader bytes at offsets 28-31.
    std::uint8_t rec[kPersLen] = {};
    const std::int32_t rc = olt_mgmt_pers_get(dev, rec);
    if (rc != 0) {
        qelCliPrintLine(session, "Error: Get slot %d olt %d attributes failed. ret: %d \r\n", slot,
                        pon, int(rc));
        return 0;
    }
    // Words in host order; the loader version is four bytes, first the highest.
    const std::uint32_t fw = rec_get32(rec, kPersFirmware), cfg = rec_get32(rec, kPersConfig);
    // For example, bytes 01 02 03 04 give 0x01020304, printed as 01020304.
    const std::uint32_t loader = std::uint32_t(rec[kPersLoader]) << 24 |
                                 std::uint32_t(rec[kPersLoader + 1]) << 16 |
                                 std::uint32_t(rec[kPersLoader + 2]) << 8 | rec[kPersLoader + 3];
    // part(v, i) takes byte i counting from the top. For v = 0x01020304, i = 0 gives 1 and i = 3
    // gives 4, so the version prints as 1.2.3.4.
    auto part = [](std::uint32_t v, int i) { return int((v >> (24 - 8 * i)) & 0xFF); };
    // LLID Support is asked of the chip by dev and port, while LLID Online goes by the 0-based
    // slot and PON.
    qelCliPrintLine(session,
                    "Slot %d olt %d attributes: \r\n"
                    " Fw Version       : %d.%d.%d.%d \r\n"
                    " Cfg Version      : %d.%d.%d.%d \r\n"
                    " Loader Version   : %08x \r\n"
                    " LLID Support     : %d \r\n"
                    " LLID Online      : %d \r\n",
                    slot, pon, part(fw, 0), part(fw, 1), part(fw, 2), part(fw, 3), part(cfg, 0),
                    part(cfg, 1), part(cfg, 2), part(cfg, 3), loader,
                    ess_max_llid_num_get(dev, port),
                    qelOltLlidOnlineNumGet(std::uint8_t(s), std::uint8_t(p)));
    return 0;
}

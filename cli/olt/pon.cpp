// The PON port's own settings: admin state, downstream encryption, PON-to-PON
// forwarding, MPCP grant and gate, and the VLAN pools.
#include <cstdio>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "olt/olt_apply.h"
#include "olt/olt_db.h"
#include "olt/olt_rules.h"
#include "onu/core/oam_record.h"
#include "onu/core/vlan_pool.h"

namespace {

// Used as the interval whenever the encrypt command gives none.
constexpr std::uint32_t kKeyPeriodDefault = 9996;  // ms

// Slot and PON, 1-based as typed, and their 0-based forms.
struct Pon {
    int slot = 0, pon = 0;
    // The 0-based forms are meaningful only after ok() has passed, since a slot or PON of 0 would
    // wrap to 255.
    bool ok() const { return qelCliPonPosValid(slot, pon); }
    std::uint8_t s() const { return std::uint8_t(slot - 1); }
    std::uint8_t p() const { return std::uint8_t(pon - 1); }
};
// The setters below act on the PON the session's mode is at, while the getters take the slot and
// PON as typed.
Pon session_pon(CliSession* session) {
    const CliPos pos = qelCliPosGet(session);
    return {pos.slot, pos.pon};
}

// Prints the bad-value response line and hands back CLI_ERR_SILENT for the caller to return.
int bad_value(CliSession* session) {
    CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
    return CLI_ERR_SILENT;
}

}  // namespace

// A database admin value of 1 is shown as the enabled text; every other value is shown as the
// disabled text.
int qelCliOltAdminGet(CliSession* session, int slot, int pon) {
    const Pon p{slot, pon};
    if (!p.ok()) return bad_value(session);
    return qelCliPrintLine(session, "Slot %d olt %d admin status: %s.\r\n", slot, pon,
                           qelCliAdminText(qelOltDBAdminGet(p.s(), p.p()) == 1));
}

// Without a given state, the command reports the current state instead of setting it; otherwise
// the apply call's return code picks the outcome word.
int qelCliOltAdminSet(CliSession* session, int state, int given) {
    const Pon p = session_pon(session);
    if (!p.ok()) return bad_value(session);
    if (!given) return qelCliOltAdminGet(session, p.slot, p.pon);
    const int rc = qelOltAdminApply(p.s(), p.p(), std::uint8_t(state));
    return qelCliPrintLine(session, "Set slot %d olt %d admin status to %s %s. \r\n", p.slot, p.pon,
                           qelCliAdminText(state == 1), qelCliOutcome(rc));
}

// The rule layer checks the interval. A Range verdict prints only the bad interval, and any other
// verdict is reported as success when taken() holds and as failure otherwise.
int qelCliOltEncryptSet(CliSession* session, int mode, std::uint32_t interval, int given) {
    const Pon p = session_pon(session);
    if (!p.ok()) return bad_value(session);
    if (!given) interval = kKeyPeriodDefault;
    const RuleResult r = qelOltEncryptRuleSet(p.s(), p.p(), mode, interval);
    if (r.verdict == RuleVerdict::Range)
        return qelCliPrintLine(session, "  Bad interval value: %u", interval);
    return qelCliPrintLine(session, "Set slot %d olt %d encrypt status to %s %s. \r\n", p.slot,
                           p.pon, qelCliAdminText(mode), qelCliOutcome(r.taken() ? 0 : 1));
}

// The interval is printed only while encryption is on.
int qelCliOltEncryptGet(CliSession* session, int slot, int pon) {
    const Pon p{slot, pon};
    if (!p.ok()) return bad_value(session);
    std::uint8_t mode = 0;
    std::uint32_t period = 0;
    if (qelOltEncryptGet(p.s(), p.p(), &mode, &period) != 0)
        return CLI_EXT_WriteStrLine(session, "Get encrypt status error.");
    if (mode)
        return qelCliPrintLine(session, "Slot %d olt %d encrypt status: %s, interval:%ums.\r\n",
                               slot, pon, "Enable", period);
    return qelCliPrintLine(session, "Slot %d olt %d encrypt status: %s.\r\n", slot, pon, "Disable");
}

int qelCliOltP2pAdminGet(CliSession* session, int slot, int pon) {
    const Pon p{slot, pon};
    if (!p.ok()) return bad_value(session);
    std::uint8_t state = 0;
    if (qelOltDBP2pAdminGet(p.s(), p.p(), &state) != 0)
        return qelCliPrintLine(session, "Error: Get slot %d olt %d p2p status failed.\r\n", slot,
                               pon);
    return qelCliPrintLine(session, "Slot %d olt %d p2p status: %s \r\n", slot, pon,
                           qelCliAdminText(state == 1));
}

// Any nonzero state is applied as 1; without a given state this works as the show.
int qelCliOltP2pAdminSet(CliSession* session, int state, int given) {
    const Pon p = session_pon(session);
    if (!p.ok()) return bad_value(session);
    if (!given) return qelCliOltP2pAdminGet(session, p.slot, p.pon);
    const int rc = qelOltP2pAdminApply(p.s(), p.p(), state ? 1 : 0);
    return qelCliPrintLine(session, "Set slot %d olt %d p2p status to %s %s.\r\n", p.slot, p.pon,
                           qelCliAdminText(state != 0), qelCliOutcome(rc));
}

int qelCliOltMpcpGrantSet(CliSession* session, int mode, int frequency, int size, int given) {
    const Pon p = session_pon(session);
    if (!p.ok()) return bad_value(session);
    // The size counts only beside a frequency.
    if (!(given & 1)) frequency = OLT_GRANT_FREQ_DEF;
    // With given bit 0 for the frequency and bit 1 for the size: given 3 keeps both typed values,
    // given 1 keeps the frequency and defaults the size, and given 2 defaults both.
    if ((given & 3) != 3) size = OLT_GRANT_SIZE_DEF;
    const int rc = qelOltMpcpGrantSet(p.s(), p.p(), std::uint8_t(mode), std::uint16_t(frequency),
                                      std::uint16_t(size));
    return qelCliPrintLine(session, "Configure slot %d olt %d MPCP Grant %s. \r\n", p.slot, p.pon,
                           qelCliOutcome(rc));
}

int qelCliOltMpcpGateSet(CliSession* session, int size, int timer) {
    const Pon p = session_pon(session);
    if (!p.ok()) return bad_value(session);
    // Both values are cut to 16 bits before they are applied.
    const int rc = qelOltMpcpGateSet(p.s(), p.p(), std::uint16_t(size), std::uint16_t(timer));
    return qelCliPrintLine(session, "Configure slot %d olt %d MPCP Gate %s. \r\n", p.slot, p.pon,
                           qelCliOutcome(rc));
}

// A mode of 2 prints periodical and 1 prints one shot; any other value prints disable. Only the
// last line's print result is returned.
int qelCliOltMpcpGet(CliSession* session, int slot, int pon) {
    const Pon p{slot, pon};
    if (!p.ok()) return bad_value(session);
    std::uint8_t mode = 0;
    std::uint16_t freq = 0, size = 0, gateSize = 0, gateTimer = 0;
    if (qelOltMpcpGet(p.s(), p.p(), &mode, &freq, &size, &gateSize, &gateTimer) != 0)
        return CLI_EXT_WriteStrLine(session, "Get configuration error.");
    qelCliPrintLine(session, "slot %d olt %d MPCP configuration:\r\n", slot, pon);
    qelCliPrintLine(session, "  grant mode: %s",
                    mode == 2   ? "periodical"
                    : mode == 1 ? "one shot"
                                : "disable");
    qelCliPrintLine(session, "  grant freq: %d(unit:0.1ms)", freq);
    qelCliPrintLine(session, "  grant size: %d(unit:TQ)", size);
    qelCliPrintLine(session, "  gate size: %d(unit:TQ)", gateSize);
    return qelCliPrintLine(session, "  gate tmr: %d(unit:0.1ms)\r\n", gateTimer);
}

// The pool number is checked against 1 to VLAN_POOL_NUM. The range is stored under the 0-based PON
// alone, with the slot used only in the message, and the success line is printed without any
// return value from the store.
int qelCliOltVlanPoolSet(CliSession* session, int pool, int start, int end) {
    const Pon p = session_pon(session);
    if (!p.ok() || pool < 1 || pool > VLAN_POOL_NUM) return bad_value(session);
    onu_VlanPool_Range_Set(p.p(), std::uint8_t(pool - 1), std::uint16_t(start),
                           std::uint16_t(end));
    return qelCliPrintLine(session, "Set slot %d olt %d VLAN POOL from %d to %d successfully.\r\n",
                           p.slot, p.pon, start, end);
}

int qelCliOltVlanPoolGet(CliSession* session, int slot, int pon, const char* text) {
    const Pon p{slot, pon};
    if (!p.ok()) return bad_value(session);
    // A null text is treated as empty, which then fails the single-digit check and prints "Bad
    // value: ".
    if (!text) text = "";
    int first = 1, last = VLAN_POOL_NUM;
    // Either "all" or one digit from 1 to 4; the digit limit is written here and does not follow
    // VLAN_POOL_NUM.
    if (std::strcmp(text, "all") != 0) {
        if (std::strlen(text) != 1 || text[0] < '1' || text[0] > '4')
            return qelCliPrintLine(session, "Bad value: %s", text);
        first = last = text[0] - '0';
    }
    int rc = 0;
    for (int pool = first; pool <= last; ++pool) {
        std::uint16_t start = 0, end = 0;
        onu_VlanPool_Range_Get(p.p(), std::uint8_t(pool - 1), &start, &end);
        rc = qelCliPrintLine(session, "Slot %d olt %d VLAN POOL %d Range : %d-%d.\r\n", slot, pon,
                             pool, start, end);
        // Stops printing further pools once a write returns CLI_ERR_SILENT.
        if (rc == CLI_ERR_SILENT) break;
    }
    return rc;
}


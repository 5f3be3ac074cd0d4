// ONU authentication commands: the slot's mode, the LOID table and the MAC
// black and white lists of each PON, their shows and the refused ONUs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "onu/core/auth.h"
#include "onu/core/tables.h"

namespace {

// Command handlers for ONU authentication on the one slot the texts name. Mode commands call
// qelOltAuthModeSet; LOID and MAC-list edits call rule functions whose RuleResult either carries
// its own answer, printed through said, or leads to a generic outcome line. Shows walk each PON
// with a GetNext iterator, passing device 0 and a 0-based PON, and print 1-based PON numbers. The
// refused-ONU show lists the manual mode's illegal-ONU data in manual mode, and otherwise the
// authentication failure list, optionally limited to one PON. Passwords are never printed, only
// kMasked when one is set.
constexpr int kSlot = 1;  // the slot as the texts give it
constexpr char kMasked[] = "********";

// The mode is read for device 0, PON 0; a failed read or a value above AUTH_MODE_MAX gives false,
// and callers then print nothing.
bool mode_get(std::uint8_t* mode) {
    return qelOltCtcAuthModeGet(0, 0, mode) == 0 && *mode <= AUTH_MODE_MAX;
}

#define MAC_FMT "%02x-%02x-%02x-%02x-%02x-%02x"
#define MAC_ARGS(m) (m)[0], (m)[1], (m)[2], (m)[3], (m)[4], (m)[5]

// The format keeps %d and %s for the second call: what = "mac-auth" gives "Set slot %d mac-auth
// mode %s.\r\n", then filled with kSlot and the outcome, 0 when taken and 1 otherwise. Returns 0
// in every case.
int mode_set(CliSession* s, std::uint8_t mode, const char* what) {
    const RuleResult r = qelOltAuthModeSet(mode);
    char format[64];
    std::snprintf(format, sizeof format, "Set slot %%d %s mode %%s.\r\n", what);
    qelCliPrintLine(s, format, kSlot, qelCliOutcome(r.taken() ? 0 : 1));
    return 0;
}

// Whether a refusal is answered by its own text: the mode's (nothing when the mode cannot be
// read) or the value's. A value refused without a text, and the list's answer, take the
// command's outcome line.
bool said(CliSession* s, const RuleResult& r) {
    // A State refusal is always printed here; a Range refusal only when it has a text. Any other
    // verdict goes back to the caller for its outcome line.
    if (r.verdict != RuleVerdict::State && (r.verdict != RuleVerdict::Range || !r.text))
        return false;
    qelCliRuleSay(s, r);
    return true;
}

// ---------------------------------------------------------------- MAC lists
struct MacList {
    AuthList list;
    const char* name;  // "blacklist", "whitelist"
    // Called with device, 0-based PON, a six-byte MAC out and the index; a non-zero return ends
    // the walk.
    int (*next)(std::uint8_t, std::uint8_t, std::uint8_t*, std::uint8_t*);
};
constexpr MacList kBlack{AuthList::Black, "blacklist", qelOltBlackListDbOnuGetNext};
constexpr MacList kWhite{AuthList::White, "whitelist", qelOltWhiteListDbOnuGetNext};

int list_edit(CliSession* s, const MacList& l, bool add, int pon, const std::uint8_t* mac) {
    const RuleResult r =
        add ? qelOltAuthListAdd(l.list, pon, mac) : qelOltAuthListDelete(l.list, pon, mac);
    // When the refusal was printed here, no outcome line follows.
    if (said(s, r)) return 0;
    if (add)
        qelCliPrintLine(s, "Add ONU (" MAC_FMT ") to slot %d PON %d %s %s.\r\n", MAC_ARGS(mac),
                        kSlot, pon, l.name, qelCliOutcome(r.taken() ? 0 : 1));
    else
        qelCliPrintLine(s, "Delete ONU (" MAC_FMT ") from slot %d PON %d %s %s.\r\n", MAC_ARGS(mac),
                        kSlot, pon, l.name, qelCliOutcome(r.taken() ? 0 : 1));
    return 0;
}

// The PONs a list show covers: 1-4 without a text or with "all", else the
// one the one-digit text names (0-8; 0 and 5-8 list nothing). False after
// "Input bad value: " for any other text.
bool show_pons(CliSession* s, const char* text, int given, int* first, int* last) {
    // No text, a null text or "all" covers PONs 1 to ONU_PON_NUM.
    if (!given || !text || std::strcmp(text, "all") == 0) {
        *first = 1;
        *last = ONU_PON_NUM;
        return true;
    }
    const long v = std::strtol(text, nullptr, 10);
    // Only one-character texts up to 8 pass; "9" and "12" are refused, and a non-digit such as "x"
    // parses as 0 and passes, listing nothing.
    if (std::strlen(text) != 1 || v > 8) {
        CLI_EXT_WriteStr(s, "Input bad value: ");
        CLI_EXT_WriteStrLine(s, text);
        return false;
    }
    *first = *last = int(v);
    return true;
}

int list_show(CliSession* s, const MacList& l, const char* text, int given) {
    // The mode check is printed through qelCliRuleSay, and nothing is listed when it gives false.
    if (!qelCliRuleSay(s, qelOltAuthListModeCheck(l.list))) return 0;
    int first = 0, last = 0;
    if (!show_pons(s, text, given, &first, &last)) return 0;
    qelCliPrintLine(s, " %s onu mac: ", l.name);
    int total = 0;
    for (int pon = first; pon <= last; ++pon) {
        // PONs outside 1 to ONU_PON_NUM, as show_pons can give, are skipped without a message.
        if (pon < 1 || pon > ONU_PON_NUM) continue;
        std::uint8_t mac[6];
        // The index is passed by address and raised after each entry; the walk ends at the first
        // non-zero return.
        for (std::uint8_t i = 0; l.next(0, std::uint8_t(pon - 1), mac, &i) == 0; ++i) {
            qelCliPrintLine(s, " pon-%d    " MAC_FMT, pon, MAC_ARGS(mac));
            ++total;
        }
    }
    // The total counts entries of every PON walked.
    qelCliPrintLine(s, " Total is %d.\n", total);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- mode
int qelCliOltAuthModeGet(CliSession* session) {
    std::uint8_t mode = 0;
    if (mode_get(&mode)) qelCliPrintLine(session, "%s", qelOltAuthModeText(mode));
    return 0;
}

int qelCliOltAuthDisableModeSet(CliSession* session) {
    return mode_set(session, AUTH_MODE_DISABLE, "disable-auth");
}
int qelCliOltAuthMacModeSet(CliSession* session) { return mode_set(session, AUTH_MODE_MAC, "mac-auth"); }
int qelCliOltAuthLoidModeSet(CliSession* session) {
    return mode_set(session, AUTH_MODE_LOID, "loid-auth");
}
int qelCliOltAuthHybridModeSet(CliSession* session) {
    return mode_set(session, AUTH_MODE_HYBRID, "hybrid-auth");
}
int qelCliOltAuthBlacklistModeSet(CliSession* session) {
    return mode_set(session, AUTH_MODE_BLACK, "blacklist");
}
int qelCliOltAuthWhitelistModeSet(CliSession* session) {
    return mode_set(session, AUTH_MODE_WHITE, "whitelist");
}
int qelCliOltAuthManualModeSet(CliSession* session) {
    return mode_set(session, AUTH_MODE_MANUAL, "manual");
}

// ---------------------------------------------------------------- LOIDs
int qelCliOltAuthLoidOnuAdd(CliSession* session, const char* loid, const char* password) {
    // Printed either by said or by the outcome line, never both.
    const RuleResult r = qelOltAuthLoidAdd(loid, password);
    if (said(session, r)) return 0;
    qelCliPrintLine(session, "Add ONU Loid(%s) to slot %d %s.\r\n", loid ? loid : "", kSlot,
                    qelCliOutcome(r.taken() ? 0 : 1));
    return 0;
}

int qelCliOltAuthLoidOnuDelete(CliSession* session, const char* loid, const char* password) {
    if (!qelCliRuleSay(session, qelOltAuthLoidModeCheck())) return 0;
    // rc starts at 1 so a null loid, or one no PON accepts, prints the failed outcome. The loop
    // stops at the first PON whose delete returns 0, so a LOID on the third PON takes three calls.
    int rc = 1;
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM && rc != 0; ++pon)
        rc = loid ? qelOltCtcAuthLoidOnuDelete(0, pon, loid, password) : 1;
    qelCliPrintLine(session, "Delete ONU Loid(%s) from slot %d %s.\r\n", loid ? loid : "", kSlot,
                    qelCliOutcome(rc));
    return 0;
}

int qelCliOltAuthLoidOnuShow(CliSession* session, const char* text, int given) {
    if (!qelCliRuleSay(session, qelOltAuthLoidModeCheck())) return 0;
    int first = 0, last = 0;
    if (!show_pons(session, text, given, &first, &last)) return 0;
    // A single-PON show separates the PON and the LOID with a tab when a password is shown masked.
    const bool one = first == last;
    qelCliPrintLine(session, " valid onu loid: ");
    int total = 0;
    for (int pon = first; pon <= last; ++pon) {
        if (pon < 1 || pon > ONU_PON_NUM) continue;
        char loid[LOID_LEN + 1], pwd[LOID_PWD_LEN + 1];
        for (std::uint8_t i = 0;
             qelOltAuthLoidDbOnuGetNext(0, std::uint8_t(pon - 1), loid, pwd, &i) == 0; ++i) {
            // The running total, across PONs, is also the number printed with each LOID.
            ++total;
            // An empty password gets no mask.
            if (!pwd[0])
                qelCliPrintLine(session, " pon-%d     loid[%02d] %s", pon, total, loid);
            else if (one)
                qelCliPrintLine(session, " pon-%d\t  loid[%02d] %s %s", pon, total, loid, kMasked);
            else
                qelCliPrintLine(session, " pon-%d     loid[%02d] %s %s", pon, total, loid, kMasked);
        }
    }
    qelCliPrintLine(session, " Total is %d.\n", total);
    return 0;
}

// ---------------------------------------------------------------- MAC lists
int qelCliOltAuthBlackListOnuAdd(CliSession* session, int pon, const std::uint8_t* mac) {
    return list_edit(session, kBlack, true, pon, mac);
}
int qelCliOltAuthBlackListOnuDelete(CliSession* session, int pon, const std::uint8_t* mac) {
    return list_edit(session, kBlack, false, pon, mac);
}
int qelCliOltAuthWhiteListOnuAdd(CliSession* session, int pon, const std::uint8_t* mac) {
    return list_edit(session, kWhite, true, pon, mac);
}
int qelCliOltAuthWhiteListOnuDelete(CliSession* session, int pon, const std::uint8_t* mac) {
    return list_edit(session, kWhite, false, pon, mac);
}
int qelCliOltAuthBlackListOnuShow(CliSession* session, const char* text, int given) {
    return list_show(session, kBlack, text, given);
}
int qelCliOltAuthWhiteListOnuShow(CliSession* session, const char* text, int given) {
    return list_show(session, kWhite, text, given);
}

// ---------------------------------------------------------------- refused ONUs
int qelCliOltAuthFailListShow(CliSession* session, const char* text, int given) {
    int pon = 0;  // 0: all
    if (given && text && std::strcmp(text, "all") != 0) {
        const long v = std::strtol(text, nullptr, 10);
        const std::uint8_t low = std::uint8_t(v);
        // The value is cut to a byte, then refused when 0 or above 8, or when below 10 but written
        // with more than one character: "03" parses as 3 but is refused for its length.
        if (low == 0 || low > 8 || (v < 10 && std::strlen(text) > 1)) {
            qelCliPrintLine(session, "Input bad value: %s", text);
            return 0;
        }
        pon = low;
    }
    std::uint8_t mode = 0;
    if (!mode_get(&mode)) return 0;
    // Manual mode shows its own illegal-ONU data instead of the failure list.
    if (mode == AUTH_MODE_MANUAL) {
        if (pon) qelCliIllLegalOnuInfoShow(session, pon);
        else qelCliIllLegalOnuInfoShowAll(session);
        return 0;
    }
    std::vector<OnuAuthFailEntry> list(AUTH_FAIL_LIST_MAX);
    std::uint16_t count = 0;
    // A failed read shows an empty list with a total of 0.
    if (qelOnuAuthFailListGet(list.data(), &count) != 0) count = 0;
    qelCliPrintLine(session, " Authentication failed onu mac: ");
    int printed = 0;
    // The count from the call is also capped at the buffer's AUTH_FAIL_LIST_MAX entries.
    for (std::uint16_t i = 0; i < count && i < AUTH_FAIL_LIST_MAX; ++i) {
        const OnuAuthFailEntry& e = list[i];
        // An odd device adds 4 to the port before the 1-based PON: device 1, port 2 gives PON 7.
        const int entryPon = e.port + ((e.device & 1) ? 4 : 0) + 1;
        if (pon && entryPon != pon) continue;
        // The buffer is one byte longer than the field and zero-filled, so a LOID that fills the
        // field still ends in a terminator.
        char loid[sizeof e.loid + 1] = {};
        std::memcpy(loid, e.loid, sizeof e.loid);
        if (loid[0])
            qelCliPrintLine(session, " pon-%d    " MAC_FMT ".(tries:%3d)  loid[%s], password[%s]",
                            entryPon, MAC_ARGS(e.mac), e.tries, loid, e.pwdGiven ? kMasked : "");
        else
            qelCliPrintLine(session, " pon-%d    " MAC_FMT ".(tries:%3d)", entryPon,
                            MAC_ARGS(e.mac), e.tries);
        ++printed;
    }
    // Counts only the entries shown after the PON filter.
    qelCliPrintLine(session, " Total is %d.", printed);
    return 0;
}


// The conventions every OLT and ONU command action follows.
#include "cli/olt/common.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"

namespace {
// Width of every table rule drawn by qelCliTableRule.
constexpr int kTableWidth = 77;
}  // namespace

CliPos qelCliPosGet(CliSession* session) {
    const auto* md = static_cast<const std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    // Byte 0 of the custom data is not part of the position; bytes 1-4 are slot, PON, ONU and
    // sub-port. A session with no custom data yields all zeros, which both mode checks below
    // reject.
    if (!md) return {};
    return {md[1], md[2], md[3], md[4]};
}

bool qelCliPonPosValid(int slot, int pon) { return slot == 1 && pon >= 1 && pon <= 4; }

bool qelCliModeOnu(CliSession* session, CliOnuAt* at) {
    const CliPos p = qelCliPosGet(session);
    // Typed positions are 1-based and the result is 0-based with port 0. For example slot 1, PON
    // 3, ONU 12 gives {2, 11, 0}.
    if (!qelCliPonPosValid(p.slot, p.pon) || p.onu < 1 || p.onu > ONU_PER_PON) return false;
    *at = {std::uint8_t(p.pon - 1), std::uint8_t(p.onu - 1), 0};
    return true;
}

bool qelCliModeUni(CliSession* session, CliOnuAt* at) {
    const CliPos p = qelCliPosGet(session);
    // The UNI is checked before the ONU. qelCliModeOnu re-reads the position and writes port 0,
    // which is then replaced by the 0-based UNI (UNI 5 gives port 4).
    if (p.sub < 1 || p.sub > ONU_UNI_MAX || !qelCliModeOnu(session, at)) return false;
    at->port = std::uint8_t(p.sub - 1);
    return true;
}

bool qelCliReportOnu(CliSession* session, const char* ponText, int onu, CliOnuAt* at) {
    const int pon = qelCliPonText(ponText);
    // The PON comes from text through qelCliPonText, so a non-numeric PON reads as 0 and fails
    // here with the Bad value line.
    if (pon < 1 || pon > ONU_PON_NUM || onu < 1 || onu > ONU_PER_PON) {
        qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
        return false;
    }
    *at = {std::uint8_t(pon - 1), std::uint8_t(onu - 1), 0};
    return true;
}

bool qelCliReportPort(CliSession* session, const char* ponText, int onu, int port, int first,
                      int last, CliOnuAt* at) {
    // The port range is checked before the PON and ONU, so each failure prints exactly one Bad
    // value line.
    if (port < first || port > last) {
        qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
        return false;
    }
    if (!qelCliReportOnu(session, ponText, onu, at)) return false;
    // Port 0 stays 0 for the PON interface; ports 1 and up shift to 0-based.
    at->port = std::uint8_t(port > 0 ? port - 1 : 0);
    return true;
}

bool qelCliReportUni(CliSession* session, const char* ponText, int onu, int uni, CliOnuAt* at) {
    return qelCliReportPort(session, ponText, onu, uni, 1, ONU_UNI_MAX, at);
}

int qelCliOnuRspLine(CliSession* session, int rc) {
    // Only results 0-9 index ONU_RSP_STRING; any other result, or a null entry, prints an empty
    // line.
    const char* text = rc >= 0 && rc < 10 ? ONU_RSP_STRING[rc] : nullptr;
    return CLI_EXT_WriteStrLine(session, text ? text : "");
}

int qelCliOnuRspPrint(CliSession* session, int rc) {
    qelCliOnuRspLine(session, rc);
    return rc == ONU_RSP_OK ? 0 : CLI_ERR_SILENT;
}

int qelCliOnuRuleSay(CliSession* session, const RuleResult& r) {
    // A taken entry prints the OK result line and returns 0. A refusal is printed by qelCliRuleSay
    // instead of an ONU result line.
    if (r.taken()) return qelCliOnuRspPrint(session, ONU_RSP_OK);
    qelCliRuleSay(session, r);
    return CLI_ERR_SILENT;
}

bool qelCliOnuRspFailed(CliSession* session, int rc) {
    if (rc == ONU_RSP_OK) return false;
    qelCliOnuRspPrint(session, rc);
    return true;
}

int qelCliOnuIdText(CliSession* session, const char* text, bool all, std::uint8_t* onu) {
    if (!text) text = "";
    // "all" is accepted only when the caller allows it, and stores 0, which no numbered ONU uses.
    if (all && std::strcmp(text, "all") == 0) {
        *onu = 0;
        return 0;
    }
    const std::size_t len = std::strlen(text);
    // strtol stops at the first non-digit and the value is cut to 8 bits, so the length test does
    // the rest. "7" and "64" pass. "07" fails because a single-digit value must stand alone. "65"
    // and "1a" fail, and "300" (44 after the cut) fails on its length.
    const auto low = static_cast<std::uint8_t>(std::strtol(text, nullptr, 10));
    const bool ok = low >= 1 && low <= 64 && ((low <= 9 && len == 1) || (low >= 10 && len <= 2));
    if (!ok) {
        qelCliPrintLine(session, "Input bad value: %s", text);
        return 1;
    }
    *onu = low;
    return 0;
}

int qelCliPonText(const char* text) {
    // Null reads as 0, which the report range checks reject.
    return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

void qelCliTableRule(CliSession* session, const char* text) {
    CLI_EXT_PrintString(session, text ? text : "", kTableWidth, '-');
    // The empty write ends the line after the padded text.
    CLI_EXT_WriteStrLine(session, "");
}

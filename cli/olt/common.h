// What every OLT and ONU command action shares: the position of the current
// mode and of a report, the result line of an ONU operation, the "y"
// question, ONU numbers and PON ports typed as text, and the table rules
// (and, through cli/engine, the line printer).
#pragma once

#include <cstdint>

#include "cli/engine/cli_print.h"

struct CliSession;

// The position the mode-entry commands stored in the session's ModeData,
// 1-based as typed: slot, PON, ONU, and link, UNI or POTS port. Zeros where
// no mode stored them.
struct CliPos {
    std::uint8_t slot;
    std::uint8_t pon;
    std::uint8_t onu;
    std::uint8_t sub;
};
CliPos qelCliPosGet(CliSession* session);
// Slot 1 and PON 1-4.
bool qelCliPonPosValid(int slot, int pon);

// An ONU, 0-based, with the UNI or POTS port a command names (0 where it
// names none, and for the PON interface).
struct CliOnuAt {
    std::uint8_t pon, onu, port;
};
// The ONU of the session's mode (slot 1, PON 1-4, ONU 1-64); false when the
// mode holds none.
bool qelCliModeOnu(CliSession* session, CliOnuAt* at);
// The same with the UNI of the UNI mode, 1-24.
bool qelCliModeUni(CliSession* session, CliOnuAt* at);
// Declare `at` from the session's mode, or return the "Bad value..." result.
#define QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, at) \
    CliOnuAt at{};                                 \
    if (!qelCliModeOnu(session, &at)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE)
#define QEL_CLI_MODE_UNI_OR_BAD_VALUE(session, at) \
    CliOnuAt at{};                                 \
    if (!qelCliModeUni(session, &at)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE)

// The position a root-mode report names: the PON as typed (1-4) and the ONU
// 1-64. False after the "Bad value..." result line.
bool qelCliReportOnu(CliSession* session, const char* ponText, int onu, CliOnuAt* at);
// The same with a port `first`..`last` (0 only for the PON interface).
bool qelCliReportPort(CliSession* session, const char* ponText, int onu, int port, int first,
                      int last, CliOnuAt* at);
// The same with a UNI 1-24.
bool qelCliReportUni(CliSession* session, const char* ponText, int onu, int uni, CliOnuAt* at);

// Prints the ONU_RSP_STRING text of an ONU operation's result as one line
// (a single blank on success); 0 for result 3, else CLI_ERR_SILENT.
int qelCliOnuRspPrint(CliSession* session, int rc);
// The same line; returns the write's result.
int qelCliOnuRspLine(CliSession* session, int rc);
// A read's result: nothing and false when it succeeded, else its result line
// and true.
bool qelCliOnuRspFailed(CliSession* session, int rc);
// What an ONU setting's entry setter said, as the ONU results print: the blank line when taken,
// else the refusal's text; 0 or CLI_ERR_SILENT.
int qelCliOnuRuleSay(CliSession* session, const RuleResult& r);

// The outcome word of a PON setter's message.
inline const char* qelCliOutcome(int rc) { return rc == 0 ? "successfully" : "failed"; }
// The outcome word of a link setter's message.
inline const char* qelCliLinkOutcome(int rc) { return rc == 0 ? "successfuly" : "failed"; }
// "Enable" or "Disable".
inline const char* qelCliAdminText(int on) { return on ? "Enable" : "Disable"; }


// ONU number typed as text: "all" (only where `all` allows it; *onu = 0) or
// 1-9 in one character, 10-64 in at most two. 0, or 1 after "Input bad
// value: " and the text.
int qelCliOnuIdText(CliSession* session, const char* text, bool all, std::uint8_t* onu);
// The PON port typed as text (base 10; text without digits reads as 0).
int qelCliPonText(const char* text);

// A table rule: the text cut to 77 columns and filled with dashes, then the
// line end (an empty text gives 77 dashes).
void qelCliTableRule(CliSession* session, const char* text);

// The command actions' line printer: printf-style text written to the
// session whole, however long it grows.
#pragma once

#include <cstdarg>

#include "osal/rule.h"

struct CliSession;

// Formats a line and writes it with its line end (CR LF). Returns the
// write's result.
int qelCliPrintLine(CliSession* session, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int qelCliPrintLineV(CliSession* session, const char* format, std::va_list ap)
    __attribute__((format(printf, 2, 0)));
// The same without a line end: text that carries its own, or a piece of a line.
int qelCliPrint(CliSession* session, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What a setting's entry setter said, as the command answers it: nothing when the value was
// taken, else the refusal's text on a line. Returns whether it was taken.
bool qelCliRuleSay(CliSession* session, const RuleResult& r);

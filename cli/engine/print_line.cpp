// The command actions' line printer.
#include "cli/engine/cli_print.h"

#include <cstdio>
#include <string>

#include "cli/engine/cli_engine.h"

namespace {

constexpr int kLineStart = 256;  // most lines fit; a longer one is formatted again

// Formats into a stack buffer, or a string when the text does not fit, and
// writes the text, with a line end when asked.
int print(CliSession* session, bool line_end, const char* format, std::va_list ap) {
    std::va_list again;
    va_copy(again, ap);
    char text[kLineStart];
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    if (n < 0) text[0] = '\0';
    std::string longer;
    if (n >= int(sizeof text)) {
        longer.resize(std::size_t(n) + 1);
        std::vsnprintf(longer.data(), longer.size(), format, again);
    }
    va_end(again);
    const char* out = longer.empty() ? text : longer.c_str();
    return line_end ? CLI_EXT_WriteStrLine(session, out) : CLI_EXT_WriteStr(session, out);
}

}  // namespace

int qelCliPrintLineV(CliSession* session, const char* format, std::va_list ap) {
    return print(session, true, format, ap);
}

int qelCliPrintLine(CliSession* session, const char* format, ...) {
    std::va_list ap;
    va_start(ap, format);
    const int rc = print(session, true, format, ap);
    va_end(ap);
    return rc;
}

int qelCliPrint(CliSession* session, const char* format, ...) {
    std::va_list ap;
    va_start(ap, format);
    const int rc = print(session, false, format, ap);
    va_end(ap);
    return rc;
}

bool qelCliRuleSay(CliSession* session, const RuleResult& r) {
    if (r.taken()) return true;
    if (r.text) qelCliPrintLine(session, "%s", r.text);
    return false;
}

// Line output of command actions.
#include <cstdarg>
#include <cstdio>

#include "cli/engine/cli_engine.h"
#include "cli/switch/cli_print.h"

int qelCliPrintLine(CliSession* session, const char* fmt, ...) {
    // Formatted output is cut to 127 characters. The write's result is returned, so callers can
    // notice CLI_ERR_SILENT.
    char line[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    return CLI_EXT_WriteStrLine(session, line);
}

// Line output of command actions.
#pragma once

struct CliSession;

// Formats at most 127 characters and writes them as one line (CR LF) on the
// session; the writer's result.
int qelCliPrintLine(CliSession* session, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

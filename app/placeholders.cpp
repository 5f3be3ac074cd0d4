// Placeholders for the system core's calls until the real ones land.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/syslog.h"
#include "app/sysinfo.h"

// Placeholder for the real system log: the line goes to standard error.
int qelSyslog(int level, const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::fprintf(stderr, "<%d> %s\n", level, line);
    return 0;
}

// Placeholder for the real system information: the default host name.
void qelSysHostnameGet(char* buffer, int size) {
    if (!buffer || size <= 0) return;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "epon");
}

// Placeholder for the real boot-parameter update.
int bootParamUpdate() { return 0; }

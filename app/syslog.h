// The system log.
#pragma once

// Appends one line to the system log at a level 0-7 (printf format).
int qelSyslog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

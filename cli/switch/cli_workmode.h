// Working mode command actions: how the uplink switch forwards between the
// PON-side ports and the uplinks (normal 0, switch 1, onebyone 2,
// uplink-isolate 3, isolate 4, or user-defined groups 5).
#pragma once

#include <cstdint>

struct CliSession;

void qelCliSysWorkingMode(CliSession* session, std::uint32_t mode);
// Adds group 1-8 with the GE port list `members`, or deletes it when
// `members` is null.
void qelCliSysWorkingModeDiy(CliSession* session, int group, const char* members);
void qelCliShowSysWorkingMode(CliSession* session);

// IGMP snooping settings other switch parts read.
#pragma once

#include <cstdint>

// The IGMP mode: 0 snooping, 1 proxy, 2 CTC, 3 disabled.
std::uint8_t qelIgmpModeGet();

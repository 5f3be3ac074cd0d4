// The uplink switch's VLAN mode.
#pragma once

#include <cstdint>

// Sets the VLAN mode: 0 transparent, 1 802.1Q; 1 for a mode above 1, else 0.
int kpx_8021Q_vlan_set(std::uint8_t mode);
// Writes the VLAN mode byte; 1 for a null output, else 0.
int kpx_8021Q_vlan_get(std::uint8_t* mode);

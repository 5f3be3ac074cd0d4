// What the IPTV lists and the join control share inside the switch layer.
#pragma once

#include <cstdint>

#include "switch/iptv.h"

constexpr int IPTV_USER_INDEXES = 4096;

// The user with that port, ONT and VLAN (the index hint first), or null.
IptvUser* iptv_user_find(std::uint16_t port, std::uint16_t ont, std::uint16_t vlan, const std::uint16_t* hint);
// The user a control entry's program belongs to, or null.
IptvUser* iptv_user_of_program(const IptvControlEntry& c, const IptvControlProgram& p);

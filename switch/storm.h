// Storm control: per switch port the packet rate of broadcast, multicast and
// DLF (flooded unicast) frames the port admits. A kinds selector 0-6 picks
// all three (0), one (1 broadcast, 2 multicast, 3 DLF) or two (4 broadcast
// and multicast, 5 broadcast and DLF, 6 multicast and DLF).
#pragma once

#include <cstdint>

#include "osal/rule.h"

// Switches the selected kinds of port 0-24 on or off, marking the words
// saved or not; nothing is called when every selected kind already is in
// that state. 0, or 1 when an SDK call failed.
int kpx_storm_control_admin(int port, int kinds, int enable, int saved);
// Sets the rate of the selected kinds; an SDK call only where the switch
// does not hold it already. 0, or 1.
int kpx_storm_control_set(int port, int kinds, std::uint32_t rate, int saved);
// The stored rate and enable bit of kind 1-3; 1 for a bad port, kind or
// output.
int kpx_storm_control_get(int port, int kind, std::uint32_t* rate, std::uint32_t* enable);

// Storm control of GE port n (1-8) as `swport storm-ctrl` takes it: per kind 1-3 on or off and
// the rate in packets/s.
inline constexpr SettingRule kSwStormAdminRule{"swport storm-ctrl enable", 0, 1};
inline constexpr SettingRule kSwStormRateRule{"swport storm-ctrl", 0, 33554431};
RuleResult qelSwStormAdminSet(int ge, int kind, long on);
RuleResult qelSwStormRateSet(int ge, int kind, long rate);

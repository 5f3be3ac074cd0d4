// The VLAN texts that the configuration files and the shows share: the CTC
// VLAN mode record (the layout is described in cli/olt/vlan_mode.h) written
// back as the command that sets it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "osal/rule.h"

// ---------------------------------------------------------------- VLAN mode records
constexpr std::size_t VLAN_MODE_REC_SIZE = 256;
using VlanModeRec = std::array<std::uint8_t, VLAN_MODE_REC_SIZE>;
enum : std::uint8_t { VLAN_MODE_TRANSPARENT = 0, VLAN_MODE_TAG = 1, VLAN_MODE_TRANSLATION = 2,
                      VLAN_MODE_AGGREGATION = 3, VLAN_MODE_TRUNK = 4 };
constexpr int VLAN_TRUNK_MAX = 60;
constexpr int VLAN_AGGR_TABLES = 4;
constexpr int VLAN_AGGR_VLANS = 15;
constexpr int VLAN_TRANSLATE_PAIRS = 8;

// A UNI's VLAN mode as its `ctc vlan-mode` line carries it: the default tag's priority and VLAN,
// the tags of the mode written with the default tag's TPID and priority (VLAN ids 1-4094), at most
// 8 translation pairs each changing its VLAN, 60 trunk VLANs, 4 aggregation tables of at most 15
// VLANs, and a line that fits the replay's. The record check is what the UNI's VLAN mode takes
// from every front end: a record the save could not write back is refused when set.
inline constexpr SettingRule kUniVlanModeRule{"ctc vlan-mode", 1, 512};  // a manager's value, in bytes
inline constexpr SettingRule kUniVlanCosRule{"ctc vlan-mode cos", 0, 7};
inline constexpr SettingRule kUniVlanVidRule{"ctc vlan-mode vlan", 1, 4094};
RuleResult qelUniVlanModeCheck(const std::uint8_t* rec, std::size_t size);

// ---------------------------------------------------------------- command text
// The ids of a trunk list in stored order as "vlan-list " and ranges: a run
// of consecutive ids as "a-b" (one id as "a"), the id that breaks a run
// written at once on its own, the next id starting a new run (1, 2, 3, 5, 6,
// 7 give "vlan-list 1-3,5,6-7"). Empty without ids. Returns the length, or
// -1 when the text does not fit `room` (its NUL included).
int qelVlanTrunkListText(const std::uint16_t* vlans, int count, char* out, std::size_t room);

// The command that sets a template's VLAN area again, from "ctc vlan-mode":
// "ctc vlan-mode vlan-pool P" (width 0), "ctc vlan-mode tag 0xTTTT V C",
// "ctc vlan-mode translation 0xTTTT C V translate-list o-n o-n " (every pair),
// "ctc vlan-mode aggregation 0xTTTT C V aggregate-list t:v,v t:v",
// "ctc vlan-mode trunk 0xTTTT C V vlan-list ..." (ranges as above), and for
// transparent "ctc vlan-mode transparent". Returns the length, or -1 when
// the text does not fit `room` or the area is not a setting the commands
// make.
int qelVlanModeText(const std::uint8_t* area, char* out, std::size_t room);

// The "ctc vlan-mode ..." command that sets a cached VLAN mode record again
// (width byte first) in the UNI mode, without its line end. Returns its
// length, or -1 when the record holds no setting the commands make or the
// text does not fit `room` (its NUL included).
int qelUniVlanModeLine(const std::uint8_t* rec, char* out, std::size_t room);


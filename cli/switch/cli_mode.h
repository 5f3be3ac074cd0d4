// The switch configuration modes: the GE port mode (ModeData byte 4: GE port
// 1-8), the trunk mode (byte 4: trunk 1-2) and the VLAN mode (bytes 4-5: the
// VLAN, high byte first). The entry actions store the position; the commands
// inside a mode read it back.
#pragma once

#include <cstdint>

struct CliSession;

// Enters the GE port mode of port n (1-8); 0.
int qel_cli_enter_port(CliSession* session, int n);
// Enters the trunk mode of trunk tid (1-2); 0.
int qel_cli_enter_trunk(CliSession* session, int tid);
// Enters the VLAN mode: 0, or -10024 after printing why not (802.1Q mode off,
// a VLAN the system uses). From the terminal configuration mode it creates a
// missing VLAN instead of checking.
int qel_cli_enter_vlan(CliSession* session, std::uint16_t vid);

// The position of the session's mode (0 without mode data).
int qelCliModeGePort(CliSession* session);     // 1-8
int qelCliModeTrunk(CliSession* session);      // 1-2
std::uint16_t qelCliModeVlan(CliSession* session);

// The checks several switch actions share, each printing its refusal: the
// 802.1Q VLAN mode is on; the VLAN is not one the system uses (4093, 4094).
bool qelCliSwVlanModeOn(CliSession* session);
bool qelCliSwVlanFree(CliSession* session, int vid);

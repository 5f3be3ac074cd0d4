// Management address command actions: the out-band and in-band addresses,
// the default gateway, the management VLAN and their reports (their lines in
// the switch configuration file are config/cli_cfg.h's). Addresses are
// host-order IPv4 words.
#pragma once

#include <cstdint>

struct CliSession;

// The entry setters of switch/knet.h, their refusals printed. Mask 0 keeps the stored mask.
// Without a session the refusals go to the console.
void qelCliSwKnetOutBandSet(CliSession* session, std::uint32_t addr, std::uint32_t mask);
void qelCliSwKnetInBandSet(CliSession* session, std::uint32_t addr, std::uint32_t mask);
void qelCliSwKnetGateWaySet(CliSession* session, std::uint32_t addr);
void qelCliSwMngVlanSet(CliSession* session, std::uint16_t vid);
void qelCliSwKnetShow(CliSession* session);
void qelCliSysMgmtVlanShow(CliSession* session);

// The command tree: its root, the access words its nodes use and the help texts that several
// modes share. Each mode is written in its own file (cli/tree/<mode>.inc, in the row language of
// cli/tree/command.h) and cli/tree/tree.cpp assembles them under the root.
#pragma once

#include <cstdint>

#include "cli/engine/cli_types.h"

// Root of the static command tree.
extern const CmdNode mRootCmdNode;

// Access words of the tree.
constexpr std::uint32_t CLI_ACC_ALL = 0x0;
constexpr std::uint32_t CLI_ACC_ADMIN = 0x1;
constexpr std::uint32_t CLI_ACC_MANUFACTURE = 0x102;
constexpr std::uint32_t CLI_ACC_DEBUG = 0x302;
constexpr std::uint32_t CLI_ACC_DIAGNOSE = 0x202;
constexpr std::uint32_t CLI_ACC_SCRIPT = 0xD;
// Every access word a node of the tree may carry.
inline constexpr std::uint32_t kCliTreeAccessWords[] = {CLI_ACC_ALL,         CLI_ACC_ADMIN,
                                                        CLI_ACC_MANUFACTURE, CLI_ACC_DEBUG,
                                                        CLI_ACC_DIAGNOSE,    CLI_ACC_SCRIPT};

// Help texts that several modes share.
inline constexpr char kCliHelpExit[] = "exit current mode";

// Handlers that code outside the tree names.
namespace cli_mode_olt {
int olt_exit(CliSession* session, CmdLevel* level, void* capture, int reserved);
}
using cli_mode_olt::olt_exit;

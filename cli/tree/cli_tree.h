// The command tree: its root, the access words its nodes use and the help texts that several
// modes share. Each mode is written in its own file (cli/tree/<mode>.inc, in the row language of
// cli/tree/command.h) and cli/tree/tree.cpp assembles them under the root.
#pragma once

#include <cstdint>
#include <span>

#include "cli/engine/cli_types.h"

// Root of the static command tree.
extern const CmdNode mRootCmdNode;

// Record builders for hand-written tables (test trees): arrays become count and pointer.
constexpr CmdNode cli_node(const char* keyword, const char* help, std::uint32_t flags,
                           std::uint32_t access, std::span<const CmdNode> children = {},
                           std::span<const ParamNode> params = {},
                           std::span<const HandlerEntry> handlers = {}) {
    return CmdNode{keyword,
                   help,
                   nullptr,
                   flags,
                   nullptr,
                   access,
                   static_cast<std::int16_t>(children.size()),
                   children.empty() ? nullptr : children.data(),
                   static_cast<std::int16_t>(params.size()),
                   params.empty() ? nullptr : params.data(),
                   static_cast<std::int16_t>(handlers.size()),
                   handlers.empty() ? nullptr : handlers.data()};
}
constexpr HandlerEntry cli_handler(CmdHandler fn, std::span<const HandlerParam> params = {}) {
    return HandlerEntry{0, fn, static_cast<std::uint32_t>(params.size()),
                        params.empty() ? nullptr : params.data()};
}

// A mode's exit: no parameter, no action, CLI_EXIT_MODE.
int cli_mode_exit(CliSession* session, CmdLevel* level, void* capture, int reserved);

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

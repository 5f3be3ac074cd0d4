// The command tree and its handler bindings.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>

#include "cli/engine/cli_types.h"

// Root of the static command tree.
extern const CmdNode mRootCmdNode;

// Record builders for the tree's tables: arrays become count and pointer.
constexpr CmdNode cli_node(const char* keyword, const char* help, std::uint32_t flags, std::uint32_t access,
                           std::span<const CmdNode> children = {}, std::span<const ParamNode> params = {},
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
    return HandlerEntry{0, fn, static_cast<std::uint32_t>(params.size()), params.empty() ? nullptr : params.data()};
}

// ---------------------------------------------------------------- handlers
// Global commands.
int CLI_EXEC_Broadcast(CliSession* session, CmdLevel* level, void* capture, int reserved);
int CLI_EXEC_Clear(CliSession* session, CmdLevel* level, void* capture, int reserved);
int CLI_EXEC_History(CliSession* session, CmdLevel* level, void* capture, int reserved);
int CLI_EXEC_Logout(CliSession* session, CmdLevel* level, void* capture, int reserved);
int cli_exec_ping(CliSession* session, CmdLevel* level, void* capture, int reserved);
int CLI_EXEC_Who(CliSession* session, CmdLevel* level, void* capture, int reserved);
int CLI_EXEC_Tree(CliSession* session, CmdLevel* level, void* capture, int reserved);

// Debug commands.
int debug_bcm_shell(CliSession* session, CmdLevel* level, void* capture, int reserved);

// Mode entry.
int entry_olt(CliSession* session, CmdLevel* level, void* capture, int reserved);
int enter_btv(CliSession* session, CmdLevel* level, void* capture, int reserved);

// Every mode's exit: no parameter, no action, CLI_EXIT_MODE.
int cli_mode_exit(CliSession* session, CmdLevel* level, void* capture, int reserved);
inline constexpr CmdHandler config_acl_exit = cli_mode_exit;
inline constexpr CmdHandler btv_exit = cli_mode_exit;
inline constexpr CmdHandler mvlan_exit = cli_mode_exit;
inline constexpr CmdHandler olt_exit = cli_mode_exit;
inline constexpr CmdHandler olt_onu_exit = cli_mode_exit;
inline constexpr CmdHandler olt_link_exit = cli_mode_exit;
inline constexpr CmdHandler olt_onu_pots_exit = cli_mode_exit;
inline constexpr CmdHandler olt_onu_uni_exit = cli_mode_exit;

// Access words of the tree.
constexpr std::uint32_t CLI_ACC_ALL = 0x0;
constexpr std::uint32_t CLI_ACC_ADMIN = 0x1;
constexpr std::uint32_t CLI_ACC_MANUFACTURE = 0x102;
constexpr std::uint32_t CLI_ACC_DEBUG = 0x302;
constexpr std::uint32_t CLI_ACC_DIAGNOSE = 0x202;
constexpr std::uint32_t CLI_ACC_SCRIPT = 0xD;

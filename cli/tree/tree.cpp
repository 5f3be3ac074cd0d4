// The static command tree: one table per mode, children before their parent.
// Commands join by adding rows (and their parameter and handler records) to
// the table of the mode they are typed in.
#include "cli/engine/cli_engine.h"
#include "cli/tree/cli_tree.h"

namespace {

constexpr HandlerParam kReq1[] = {{1, HPARAM_REQUIRED}};
constexpr HandlerParam kOpt1[] = {{1, 0}};

// ---------------------------------------------------------------- OLT mode
constexpr HandlerEntry hOltExit[] = {cli_handler(olt_exit)};

constexpr CmdNode kOltMode[] = {
    cli_node("exit", "exit current mode", 0, CLI_ACC_ADMIN, {}, {}, hOltExit),
};

// ---------------------------------------------------------------- root mode
constexpr ParamInfo iOltId{"oltID 1-4", nullptr, DT_UCHAR, "L=1 U=4", 0, nullptr, nullptr, nullptr};
constexpr ParamNode pOlt[] = {{"oltID", DT_UCHAR, 1, PARAM_POSITIONAL, &iOltId}};
constexpr HandlerEntry hOlt[] = {cli_handler(entry_olt, kReq1)};

constexpr ParamInfo iMessage{nullptr, nullptr, DT_STRING, nullptr, 0, nullptr, nullptr, nullptr};
constexpr ParamNode pBroadcast[] = {{"message", DT_STRING, 1, PARAM_POSITIONAL, &iMessage}};
constexpr HandlerEntry hBroadcast[] = {cli_handler(CLI_EXEC_Broadcast, kReq1)};

constexpr HandlerEntry hClear[] = {cli_handler(CLI_EXEC_Clear)};
constexpr HandlerEntry hHistory[] = {cli_handler(CLI_EXEC_History)};
constexpr HandlerEntry hLogout[] = {cli_handler(CLI_EXEC_Logout)};

constexpr ParamInfo iPingIp{nullptr, nullptr, DT_IPADDR, nullptr, 0, nullptr, nullptr, nullptr};
constexpr ParamNode pPing[] = {{"ip", DT_IPADDR, 1, PARAM_POSITIONAL, &iPingIp}};
constexpr HandlerEntry hPing[] = {cli_handler(cli_exec_ping, kReq1)};

constexpr ParamInfo iSyntax{"show full command syntax in tree", nullptr, DT_ABSOLUTE, nullptr, 0, nullptr, nullptr,
                            nullptr};
constexpr ParamNode pTree[] = {{"-syntax", DT_ABSOLUTE, 1, 0, &iSyntax}};
constexpr HandlerEntry hTree[] = {cli_handler(CLI_EXEC_Tree, kOpt1)};

constexpr HandlerEntry hWho[] = {cli_handler(CLI_EXEC_Who)};

// ---------------------------------------------------------------- debug
constexpr HandlerEntry hDebugBcmShell[] = {cli_handler(debug_bcm_shell)};

constexpr CmdNode kDebug[] = {
    cli_node("bcm-shell", nullptr, 0, CLI_ACC_ALL, {}, {}, hDebugBcmShell),
};

constexpr CmdNode kRoot[] = {
    cli_node("broadcast", "Write message to all users logged in", CMD_GLOBAL, CLI_ACC_ALL, {}, pBroadcast,
             hBroadcast),
    cli_node("clear", "Clear the screen", CMD_GLOBAL, CLI_ACC_ALL, {}, {}, hClear),
    cli_node("debug", nullptr, CMD_GLOBAL, CLI_ACC_DEBUG, kDebug),
    cli_node("history", "Show command history", CMD_GLOBAL, CLI_ACC_ALL, {}, {}, hHistory),
    cli_node("logout", "Log off this system", CMD_GLOBAL, CLI_ACC_ALL, {}, {}, hLogout),
    cli_node(cliKwOlt, "configure OLT", CMD_MODE, CLI_ACC_ADMIN, kOltMode, pOlt, hOlt),
    cli_node("ping", "Ping a network hosts", CMD_GLOBAL, CLI_ACC_ALL, {}, pPing, hPing),
    cli_node("tree", "Show command tree", CMD_GLOBAL | CMD_PATH, CLI_ACC_ALL, {}, pTree, hTree),
    cli_node("who", "Display users currently logged in", CMD_GLOBAL, CLI_ACC_ADMIN, {}, {}, hWho),
};

}  // namespace

const CmdNode mRootCmdNode = cli_node(nullptr, nullptr, 0, CLI_ACC_ALL, kRoot);

// Handlers of the global commands, the mode entries and the mode exits: each
// fetches its parameters by id, converts them and calls one action.
#include <arpa/inet.h>
#include <cstdint>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_session.h"
#include "cli/olt/cli_olt.h"
#include "cli/switch/cli_debug.h"
#include "cli/tree/cli_tree.h"

// Fetches the "message" parameter and hands its text to the broadcast call; any nonzero code from
// the lookup is returned unchanged, and the broadcast is skipped.
int CLI_EXEC_Broadcast(CliSession* session, CmdLevel* level, void*, int) {
    ParsedParam* message = nullptr;
    int rc = CLI_DB_RetrieveParam(level, "message", 1, &message);
    if (rc) return rc;
    return CLI_TELNETD_Broadcast(session, message->value);
}

int CLI_EXEC_Clear(CliSession* session, CmdLevel*, void*, int) { return CLI_CMD_Clear(session); }

int CLI_EXEC_History(CliSession* session, CmdLevel*, void*, int) { return CLI_HIST_DispHistBuff(session); }

// Does nothing but return CLI_LOGOUT, so the caller that sees that code ends the session.
int CLI_EXEC_Logout(CliSession*, CmdLevel*, void*, int) { return CLI_LOGOUT; }

int cli_exec_ping(CliSession* session, CmdLevel* level, void*, int) {
    ParsedParam* ip = nullptr;
    int rc = CLI_DB_RetrieveParam(level, "ip", 1, &ip);
    if (rc) return rc;
    // The address goes to the program as one argument, and only as an address.
    in_addr addr{};
    // inet_pton returns 1 only for a dotted IPv4 address, so any other text ends the command
    // quietly with 0 and runs nothing.
    if (inet_pton(AF_INET, ip->value, &addr) != 1) return 0;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    cli_system(session, {"ping", text, "-c", "4"});
    return 0;
}

int CLI_EXEC_Who(CliSession* session, CmdLevel*, void*, int) { return CLI_CMD_Who(session); }

int CLI_EXEC_Tree(CliSession* session, CmdLevel* level, void*, int) {
    ParsedParam* syntax = nullptr;
    // given is 1 only when "-syntax" was found; every lookup failure counts as 0.
    int given = CLI_DB_RetrieveParam(level, "-syntax", 1, &syntax) == 0 ? 1 : 0;
    const CmdNode* node = CLI_DB_GetCommandNode(session);
    // A path node is replaced by its parent, and the root is used when no node remains.
    if (node && (node->flags & CMD_PATH)) node = CLI_DB_GetParentNode(session, node);
    if (!node) node = CLI_DB_GetRootNode();
    CLI_DB_ShowTree(session, node, 0, 0, given);
    return 0;
}

int debug_bcm_shell(CliSession* session, CmdLevel*, void*, int) {
    qelDebugBCMShell(session);
    return 0;
}

int entry_olt(CliSession* session, CmdLevel* level, void*, int) {
    ParsedParam* olt = nullptr;
    int rc = CLI_DB_RetrieveParam(level, "oltID", 1, &olt);
    if (rc) return rc;
    std::uint8_t pon = 0;
    // When the parameter carries type info, that type drives the conversion; otherwise the value
    // is read as an unsigned char, and pon stays 0 if nothing is converted.
    if (olt->param && olt->param->info)
        CONVERT_StrTypeTo(olt->value, &pon, olt->param->info);
    else
        CONVERT_StrTo(olt->value, &pon, DT_UCHAR);
    return qel_cli_enter_olt(session, 1, pon);
}

int enter_btv(CliSession*, CmdLevel*, void*, int) { return 0; }

int cli_mode_exit(CliSession*, CmdLevel*, void*, int) { return CLI_EXIT_MODE; }

// RSTP command actions and the RSTP report.
#include "cli/switch/cli_rstp.h"

#include <cstdio>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "switch/rstp.h"

namespace {

// Indexed by a port's admin edge value through edge_name (0 NEdge, 1 Edge, 2 Auto); kLinkNames
// serves the admin link type and kStateNames the port state 0 to 4 in the same way.
constexpr const char* kEdgeNames[] = {"NEdge", "Edge", "Auto"};
constexpr const char* kLinkNames[] = {"Shared", "P2P", "Auto"};
constexpr const char* kStateNames[] = {"LinkDown", "Discarding", "Listening", "Learning", "Forwarding"};

// The modulo keeps any role inside the six names, so a role of 7 prints as kRoles[1], "ALTERNATE",
// instead of reading past the table.
const char* role_name(std::uint32_t role) {
    static constexpr const char* kRoles[] = {"UNKNOWN", "ALTERNATE", "ROOT", "DESIGNATED", "BACKUP", "DISABLED"};
    return kRoles[role % 6];
}
// Casting to unsigned before the modulo keeps a negative input from producing a negative index.
const char* edge_name(int v) { return kEdgeNames[unsigned(v) % 3]; }
const char* link_name(int v) { return kLinkNames[unsigned(v) % 3]; }
const char* state_name(std::uint32_t v) { return kStateNames[v % 5]; }

// Maps the 1-based GE number typed at the prompt to the 0-based index the rstp handlers take, e.g.
// GE 3 becomes 2; zero and negative numbers fall back to index 0.
int index_of(int port) { return port > 0 ? port - 1 : 0; }

// One bridge setting: the result line of `what`.
int bridge(CliSession* session, const char* what, int rc) {
    // Both the printed word and the return follow rc: 0 reports success and returns 0, and any
    // other handler result reports failure and returns -1.
    qelCliPrintLine(session, "Configure RSTP %s %s!", what, rc == 0 ? "successful" : "failed");
    return rc == 0 ? 0 : -1;
}

// One port setting of GE `port`: "GE(n)'s <what> configuration ...".
int port_line(CliSession* session, int port, const char* what, int rc) {
    // Prints the port as typed, while the handler was called with its 0-based index.
    qelCliPrintLine(session, "GE(%d)'s %s configuration %s!", port, what,
                    rc == 0 ? "successful" : "failed");
    return rc == 0 ? 0 : -1;
}

// m must point at six readable bytes; priority 32768 with 00:11:22:33:44:55 prints
// "label:32768-00:11:22:33:44:55".
void bridge_id(CliSession* session, const char* label, int priority, const std::uint8_t* m) {
    qelCliPrintLine(session, "%s:%d-%02x:%02x:%02x:%02x:%02x:%02x", label, priority, m[0], m[1],
                    m[2], m[3], m[4], m[5]);
}

// Each value is read through its own getter while printing, so the report is not one snapshot; the
// fixed-width pieces of a row line up under the header, and only the role ends the line.
void show_all(CliSession* session) {
    CLI_EXT_WriteStrLine(session, "RSTP Bridge Status:");
    qelCliPrintLine(session, " RSTP Setting         :%s",
                    rstpGetEnableHdl() ? "Enable" : "Disable");
    bridge_id(session, " Bridge ID [PRI-MAC]  ", rstpGetBrgPriHdl(), rstpGetBrgMac());
    qelCliPrintLine(session, " Bridge Hello Time    :%d sec", rstpGetBrgHelloTimeHdl());
    qelCliPrintLine(session, " Bridge Max Age       :%d sec", rstpGetBrgMaxAgeHdl());
    qelCliPrintLine(session, " Bridge Forward Delay :%d sec", rstpGetBrgFDelayHdl());
    qelCliPrintLine(session, " Transmit Hold Count  :%d", rstpGetTranHoldCountHdl());
    bridge_id(session, " Root Bridge ID       ", rstpGetRootBrgPriHdl(), rstpGetRootBrgMac());
    qelCliPrintLine(session, " Root Path Cost       :%d", int(rstpGetRootPathCostHdl()));
    CLI_EXT_WriteStrLine(session, "RSTP Port Status:");
    CLI_EXT_WriteStrLine(session, " GE Mode Pri PathCost  EdgeC EdgeO P2pC   P2pO   State      Role");
    for (int i = 0; i < RSTP_PORTS; ++i) {
        qelCliPrint(session, " %-2d", i + 1);
        qelCliPrint(session, " %-4s", rstpGetPortModeHdl(i) ? "RSTP" : "STP");
        qelCliPrint(session, " %-3d", rstpGetPortPriHdl(i));
        qelCliPrint(session, " %-9d", int(rstpGetPortPathCostHdl(i)));
        qelCliPrint(session, " %-5s", edge_name(rstpGetPortAdminEdgeHdl(i)));
        qelCliPrint(session, " %-5s", rstpGetPortOperEdgeHdl(i) ? "Edge" : "NEdge");
        qelCliPrint(session, " %-6s", link_name(rstpGetPortAdminMacHdl(i)));
        qelCliPrint(session, " %-6s", rstpGetPortOperMacHdl(i) ? "P2P" : "Shared");
        qelCliPrint(session, " %-10s", state_name(std::uint32_t(rstpGetPortStateHdl(i))));
        qelCliPrintLine(session, " %s", role_name(std::uint32_t(rstpGetPortRoleHdl(i))));
    }
    qelCliPrintLine(session, "Total %d RSTP ports dumped.", RSTP_PORTS);
}

// The RstpPort copy supplies enable, version, role, operational edge, link and state, while
// priority, path cost and the admin settings come from the per-port getters; a failed copy returns
// 1 with nothing printed.
int show_port(CliSession* session, int port) {
    int i = index_of(port);
    RstpPort p;
    if (rstpGetPortInfo(i, &p) != 0) return 1;
    qelCliPrintLine(session, "-------GE(%d) RSTP int:-------", port);
    qelCliPrintLine(session, "  Port Protocol        : %s", p.portEnabled ? "Enable" : "Disable");
    // A forceVersion below 2, e.g. 0, shows as STP; 2 and above as RSTP.
    qelCliPrintLine(session, "  Port STP Mode        : %s", p.forceVersion < 2 ? "STP" : "RSTP");
    qelCliPrintLine(session, "  Port Role            : %s", role_name(p.role));
    qelCliPrintLine(session, "  Port Priority        : %d", rstpGetPortPriHdl(i));
    qelCliPrintLine(session, "  Port Path Cost       : %d", int(rstpGetPortPathCostHdl(i)));
    qelCliPrintLine(session, "  Port Edge Admin      : %s", edge_name(rstpGetPortAdminEdgeHdl(i)));
    qelCliPrintLine(session, "  Port Edge Status     : %s", p.operEdge ? "Edge" : "NON-Edge");
    qelCliPrintLine(session, "  Port Link Type Admin : %s", link_name(rstpGetPortAdminMacHdl(i)));
    qelCliPrintLine(session, "  Port Link Type Status: %s", p.operP2pMac ? "P2P" : "Share");
    qelCliPrintLine(session, "  Port Status          : %s", state_name(p.state));
    return 0;
}

}  // namespace

// Each bridge setter passes its value straight to the rstp handler, whose result decides the
// message and the 0/-1 return.
int qelCliRstpFdelayCfg(CliSession* session, int seconds) {
    return bridge(session, "forward delay", rstpSetBrgFDelayHdl(seconds));
}
int qelCliRstpHelloTimeCfg(CliSession* session, int seconds) {
    return bridge(session, "hello time", rstpSetBrgHelloTimeHdl(seconds));
}
int qelCliRstpMaxageCfg(CliSession* session, int seconds) {
    return bridge(session, "max age", rstpSetBrgMaxAgeHdl(seconds));
}
int qelCliRstpBridgePrioCfg(CliSession* session, int priority) {
    return bridge(session, "bridge priority", rstpSetBrgPriHdl(priority));
}
int qelCliRstpTranHoldCountCfg(CliSession* session, int count) {
    return bridge(session, "transmit holle packet limit", rstpSetTranHoldCountHdl(count));
}

int qelCliRstpDisable(CliSession* session) {
    int rc = rstpDisableHdl();
    CLI_EXT_WriteStrLine(session, rc == 0 ? "Disable RSTP successful!" : "Disable RSTP failed!");
    return rc == 0 ? 0 : -1;
}
int qelCliRstpEnable(CliSession* session) {
    int rc = rstpEnableHdl();
    CLI_EXT_WriteStrLine(session, rc == 0 ? "Enable RSTP successful!" : "Enable RSTP failed!");
    return rc == 0 ? 0 : -1;
}

int qelCliRstpPortEdgeCfg(CliSession* session, int port, int edge) {
    // edge - 1 turns the 1-based choice into the 0-based value that the report names through
    // kEdgeNames, so typing 2 stores 1; the p2p setter does the same with kLinkNames.
    return port_line(session, port, "edge attribute", rstpSetPortAdminEdgeHdl(index_of(port), edge - 1));
}
int qelCliRstpPortP2pCfg(CliSession* session, int port, int p2p) {
    return port_line(session, port, "link type", rstpSetPortAdminMacHdl(index_of(port), p2p - 1));
}
int qelCliRstpPortPathCostCfg(CliSession* session, int port, std::uint32_t cost) {
    return port_line(session, port, "path cost", rstpSetPortPathCostHdl(index_of(port), cost));
}
int qelCliRstpPortPrioCfg(CliSession* session, int port, int priority) {
    // Only the low byte is passed, so a priority of 300 reaches the handler as 300 & 0xFF = 44.
    return port_line(session, port, "priority", rstpSetPortPriHdl(index_of(port), priority & 0xFF));
}
int qelCliRstpPortMcheckCfg(CliSession* session, int port) {
    int rc = rstpSetPortMCheckHdl(index_of(port), 1);
    qelCliPrintLine(session, "GE(%d) force version %s!", port, rc == 0 ? "successful" : "failed");
    return rc == 0 ? 0 : -1;
}

// Port 0 prints the whole bridge and returns 0; a port above RSTP_PORTS returns 1 with no output;
// any other port goes to show_port.
int qelCliRstpShow(CliSession* session, int port) {
    if (port == 0) {
        show_all(session);
        return 0;
    }
    return port > RSTP_PORTS ? 1 : show_port(session, port);
}

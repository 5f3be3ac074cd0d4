// MAC table and mirror command actions.
#include "cli/switch/cli_mac.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_mode.h"
#include "cli/switch/cli_port.h"
#include "switch/mac.h"
#include "switch/swcfg.h"

namespace {

constexpr char kPortHeader[] = "Index  MacAddr               VLAN        State         Dest-port";
constexpr char kHeader[] = "Index       MacAddr               VLAN        State         Dest-port";

// Tests the group bit, the low bit of the first octet. For example, 01-00-5e-… counts as multicast
// and 00-1a-… does not.
bool multicast(const std::uint8_t* mac) { return mac[0] & 1; }

// Returns true, after printing the refusal, only for a multicast address. Callers then return
// before touching the hardware or the saved static list.
bool refused_multicast(CliSession* session, const std::uint8_t* mac) {
    if (!multicast(mac)) return false;
    CLI_EXT_WriteStrLine(session, "Error: Invalid unicast mac address!");
    return true;
}

// A vid of 4095 is reported as VLAN 1, and any other vid as itself. For example, 4095 gives 1 and
// 100 gives 100. The VLAN filter compares against this shown value, not the raw vid.
int entry_vlan(const bcm_l2_addr_t* e) { return e->vid == 4095 ? 1 : e->vid; }

// Decides whether the walk prints an entry. Entries flagged BCM_L2_MCAST are never listed. The
// port filter compares against the switch port mapped from the CLI port. The VLAN, MAC and static
// filters only take entries on switch port 9 or above, so port 0 (shown as CPU) never appears in
// them. An unknown kind lists nothing.
bool takes(const MacShowFilter& f, const bcm_l2_addr_t* e) {
    if (e->flags & BCM_L2_MCAST) return false;
    switch (f.kind) {
    case MAC_SHOW_PORT: return e->port == qelGePortToSwPort(f.cliPort);
    case MAC_SHOW_VLAN: return e->port >= 9 && entry_vlan(e) == f.vlan;
    case MAC_SHOW_MAC: return e->port >= 9 && std::memcmp(e->mac, f.mac, 6) == 0;
    case MAC_SHOW_STATIC: return e->port >= 9 && (e->flags & BCM_L2_STATIC);
    default: return false;
    }
}

// One walk over the table with the filter (counter kept across walks).
void walk(MacShowFilter& f) {
    // kpx_l2_addr_get hands every table entry to qelCliMacEntryPrint with &f as its data. Once an
    // output write has set stopped, later walks are skipped entirely.
    if (!f.stopped) kpx_l2_addr_get(qelCliMacEntryPrint, &f);
}

// The filter is value-initialised, so rows starts at 0 and stopped is false. The set callback
// fills the kind-specific field (mac or vlan) before the single walk.
void listing(CliSession* session, std::uint8_t kind, auto set) {
    CLI_EXT_WriteStrLine(session, kHeader);
    MacShowFilter f{};
    f.session = session;
    f.kind = kind;
    set(f);
    walk(f);
}

}  // namespace

// Walk callback: -1 ends the walk and 0 goes on. A null filter, a null entry or an already stopped
// filter ends it. An entry the filter rejects is skipped without using a row number.
int qelCliMacEntryPrint(int, bcm_l2_addr_t* entry, void* data) {
    auto* f = static_cast<MacShowFilter*>(data);
    if (!f || !entry || f->stopped) return -1;
    if (!takes(*f, entry)) return 0;
    // rows is pre-incremented, so the first printed row is numbered 1. The state column prefers
    // BlackHole over Static, and Static over Learned.
    char row[160];
    int n = std::snprintf(row, sizeof row, "%-5u\t%02x-%02x-%02x-%02x-%02x-%02x    %-13d%s", ++f->rows,
                          entry->mac[0], entry->mac[1], entry->mac[2], entry->mac[3], entry->mac[4],
                          entry->mac[5], entry_vlan(entry),
                          entry->flags & BCM_L2_DISCARD_DST ? "BlackHole   "
                          : entry->flags & BCM_L2_STATIC    ? "Static      "
                                                            : "Learned     ");
    // In the per-port listing the requested CLI port is printed. Otherwise port 0 is CPU, ports 21
    // and up map to port-20, and other positive ports to port-12. For example, 22 gives ge-2 and
    // 13 gives ge-1. A negative port leaves the column empty.
    const int port = entry->port;
    if (f->kind == MAC_SHOW_PORT)
        std::snprintf(row + n, sizeof row - n, "ge-%d         ", f->cliPort);
    else if (port == 0)
        std::snprintf(row + n, sizeof row - n, "CPU         ");
    else if (port > 0)
        std::snprintf(row + n, sizeof row - n, "ge-%d         ", port >= 21 ? port - 20 : port - 12);
    // CLI_ERR_SILENT from the write marks the filter stopped. The walk then ends here, and in the
    // per-port loop the remaining ports are not walked.
    if (CLI_EXT_WriteStrLine(f->session, row) == CLI_ERR_SILENT) {
        f->stopped = true;
        return -1;
    }
    return 0;
}

void qelCliSwMacAddrAging(CliSession* session, std::uint32_t seconds) {
    // The aging time goes through the rule layer, and qelCliRuleSay reports its verdict.
    qelCliRuleSay(session, qelSwMacAgingSet(long(seconds)));
}

void qelCliShowSwMacAddrAging(CliSession* session) {
    std::uint32_t seconds = 0;
    // When the read fails, only the failure line is printed.
    if (kpx_l2_dynamic_aging_timer_get(&seconds) != 0) {
        CLI_EXT_WriteStrLine(session, "Get MAC address table aging time failed!");
        return;
    }
    qelCliPrintLine(session, "MAC address table aging time: %ds", int(seconds));
}

void qelCliSwPortMacShow(CliSession* session, int port) {
    // An out-of-range port prints nothing, not even the header.
    if (port < 0 || port > 8) return;
    CLI_EXT_WriteStrLine(session, kPortHeader);
    MacShowFilter f{};
    f.session = session;
    f.kind = MAC_SHOW_PORT;
    // Port 0 walks ports 1 to 8 one at a time, and any other port walks only itself. The shared
    // filter keeps one running row number across all of them.
    for (int n = port ? port : 1; n <= (port ? port : 8); ++n) {
        f.cliPort = n;
        walk(f);
    }
}

void qelCliConfShowMacByMac(CliSession* session, const std::uint8_t* mac) {
    if (!mac) return;
    listing(session, MAC_SHOW_MAC, [&](MacShowFilter& f) { std::memcpy(f.mac, mac, 6); });
}

void qelCliConfShowMacByVlan(CliSession* session, int vlan) {
    if (vlan < 1 || vlan > 4094) {
        CLI_EXT_WriteStrLine(session, " %Interface error.");
        return;
    }
    listing(session, MAC_SHOW_VLAN, [&](MacShowFilter& f) { f.vlan = std::uint16_t(vlan); });
}

void qelCliConfShowMacStatic(CliSession* session) {
    listing(session, MAC_SHOW_STATIC, [](MacShowFilter&) {});
}

// Walks the table with the dynamic-delete callback, and returns the walk's result.
int qelCliSwMacClear() { return kpx_l2_addr_get(kpx_unicast_dynamic_del, nullptr); }

int qelCliSwStaticMacClear() {
    int rc = kpx_l2_addr_get(kpx_unicast_static_del, nullptr);
    // The saved static list is cleared whatever the hardware walk returned. Only the hardware
    // result is passed back.
    qelSwStaticMacListClear();
    return rc;
}

void qelCliSwPortStaticMacAdd(CliSession* session, const std::uint8_t* mac, std::uint16_t vlan) {
    if (!mac || refused_multicast(session, mac)) return;
    // The port comes from the session's GE mode position, mapped to a switch port. The hardware
    // add's result is ignored, and the entry is recorded in the saved list either way.
    const int port = qelGePortToSwPort(qelCliModeGePort(session));
    kpx_unicast_static_addr_add(std::uint8_t(port), mac, vlan);
    qelSwStaticMacPut(mac, vlan, std::uint16_t(port));
}

void qelCliSwPortStaticMacDel(CliSession* session, const std::uint8_t* mac, std::uint16_t vlan) {
    if (!mac || refused_multicast(session, mac)) return;
    const int port = qelGePortToSwPort(qelCliModeGePort(session));
    // The hardware delete is by port, but the saved-list delete matches only MAC and VLAN.
    kpx_unicast_static_addr_del_by_port(port, mac, vlan);
    qelSwStaticMacDel(mac, vlan);
}

void qelCliSwMirrorAdmin(CliSession* session, std::uint32_t enable) {
    const int rc = kpx_mirror_set(int(enable));
    // The enable value is stored in swCfg even when the hardware call fails. The message says
    // enable only for exactly 1.
    swCfg.mirror.enable = std::uint8_t(enable);
    qelCliPrintLine(session, "\tSet switch mirror %s%s", enable == 1 ? "enable " : "disable ",
                    rc == 0 ? "successful !" : "failed!");
}

void qelCliSwMirrorDestSet(CliSession* session, int port) {
    // GE n becomes switch port n+20, and 0 stays 0. For example, ge3 is set as 23.
    const int rc = kpx_mirror_dest_port_set(port ? port + 20 : 0);
    qelCliPrintLine(session,
                    rc == 0 ? "\tSet switch mirror destnation ge%d successful!"
                            : "\tSet switch mirror destnation ge%d failed!",
                    port);
}

void qelCliSwMirrorSourceSet(CliSession* session, int port, std::uint32_t direction) {
    const int rc = kpx_mirror_port_set(qelGePortToSwPort(port), direction);
    qelCliPrintLine(session,
                    rc == 0 ? "\tSet switch mirror source ge%d successful!"
                            : "\tSet switch mirror source ge%d failed!",
                    port);
}

void qelCliSwMirrorShow(CliSession* session) {
    std::uint8_t dest = 0;
    kpx_mirror_dest_port_get(&dest);
    char destText[16] = "none";
    // The destination is read back as a switch port: values 21 and up lose 20, and lower nonzero
    // values print as they are.
    if (dest) std::snprintf(destText, sizeof destText, "ge%d", dest >= 21 ? dest - 20 : dest);
    std::string ingress, egress;
    int inCount = 0, egCount = 0;
    auto add = [](std::string& list, int& count, int port) {
        char name[16];
        std::snprintf(name, sizeof name, "ge%d ", qelSwPortToGePort(port));
        list += name;
        if (++count == 8) list += "\r\n" + std::string(23, ' ');
    };
    // Direction 2 marks ingress, 1 marks egress and 3 marks both, for switch ports 17 to 24. After
    // the eighth name in a list, the line wraps with a 23-space indent.
    for (int port = 17; port <= 24; ++port) {
        const std::uint32_t dir = swCfg.mirror.direction[port];
        if (dir == 2 || dir == 3) add(ingress, inCount, port);
        if (dir == 1 || dir == 3) add(egress, egCount, port);
    }
    // The report is cut to fit the 512-byte buffer.
    char text[512];
    std::snprintf(text, sizeof text,
                  "==================== SWITCH MIRROR CONFIG ====================\r\n"
                  "  Admin              : %s\r\n"
                  "  destnationPort     : %s\r\n"
                  "  sourceIngressPorts : %s\r\n"
                  "  sourceEgressPorts  : %s\r\n",
                  swCfg.mirror.enable == 1 ? "enable" : "disable", destText, ingress.c_str(), egress.c_str());
    CLI_EXT_WriteStrLine(session, text);
}

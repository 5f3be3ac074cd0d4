// Management address command actions.
#include "cli/switch/cli_knet.h"

#include <cstdio>

#include "cli/engine/cli_engine.h"
#include "switch/knet.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"

namespace {

// The address as four decimal bytes, most significant first.
struct Dotted {
    char text[16];
    explicit Dotted(std::uint32_t a) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    }
};

// A refusal: to the session, or to the console without one.
void refuse(CliSession* session, const char* text) {
    if (session) {
        CLI_EXT_WriteStrLine(session, text);
        return;
    }
    std::printf("%s\r\n", text);
    std::fflush(stdout);
}

bool reserved_vlan(int vid) { return vid == 4093 || vid == 4094; }

}  // namespace

void qelCliSwKnetOutBandSet(CliSession* session, std::uint32_t addr, std::uint32_t mask) {
    if (mask && !kpx_netmask_valid(mask)) {
        refuse(session, "Bad value...");
        return;
    }
    if (!mask) mask = kpx_netmask_get();
    if ((addr & mask) == (kpx_vlan_ip_get() & kpx_vlan_netmask_get())) {
        refuse(session, "Error: IP address is in conflict with inband IP.");
        return;
    }
    if (addr == kpx_gateway_get()) {
        refuse(session, "Error: IP address can't be same as gateway.");
        return;
    }
    if (addr == kpx_ip_get() && mask == kpx_netmask_get()) return;
    kpx_outband_ip_addr(addr, mask);
}

void qelCliSwKnetInBandSet(CliSession* session, std::uint32_t addr, std::uint32_t mask) {
    if (mask && !kpx_netmask_valid(mask)) {
        refuse(session, "Bad value...");
        return;
    }
    if (!mask) mask = kpx_vlan_netmask_get();
    if ((addr & mask) == (kpx_ip_get() & kpx_netmask_get())) {
        refuse(session, "Error: IP address is in conflict with outband IP.");
        return;
    }
    if (addr == kpx_gateway_get()) {
        refuse(session, "Error: IP address can't be same as gateway.");
        return;
    }
    int vid = kpx_mng_vlan_get();
    if (reserved_vlan(vid)) {
        char text[150];
        std::snprintf(text, sizeof text, "VLAN %d has been used for system, can not used to be inband VLAN.", vid);
        refuse(session, text);
        return;
    }
    if (addr != kpx_vlan_ip_get() || mask != kpx_vlan_netmask_get()) kpx_inband_ip_addr(vid, addr, mask);
}

void qelCliSwKnetGateWaySet(CliSession*, std::uint32_t addr) {
    if (kpx_gateway_save(addr) != 0) return;
    kpx_default_route_set(addr);
}

void qelCliSwMngVlanSet(CliSession* session, std::uint16_t vid) {
    if (reserved_vlan(vid)) {
        char text[96];
        std::snprintf(text, sizeof text, "VLAN %d has been used for system, can not used to be MGMT VLAN.", vid);
        CLI_EXT_WriteStrLine(session, text);
        return;
    }
    if (kpx_inband_ip_addr(vid, kpx_vlan_ip_get(), kpx_vlan_netmask_get()) != 0)
        CLI_EXT_WriteStrLine(session, "Configure Error...");
}

void qelCliSwKnetShow(CliSession* session) {
    char line[128];
    struct Row {
        const char* label;
        std::uint32_t addr;
    } rows[] = {{"Outband IP address    : ", kpx_ip_get()},  {"Outband IP netmask    : ", kpx_netmask_get()},
                {"Inband IP address     : ", kpx_vlan_ip_get()}, {"Inband IP netmask     : ", kpx_vlan_netmask_get()},
                {"Gateway               : ", kpx_gateway_get()}};
    for (const Row& r : rows) {
        std::snprintf(line, sizeof line, "%s%s", r.label, Dotted(r.addr).text);
        CLI_EXT_WriteStrLine(session, line);
    }
    std::snprintf(line, sizeof line, "MGMT VLAN             : %d", swCfg.vlan.mngVlan ? swCfg.vlan.mngVlan : 1);
    CLI_EXT_WriteStrLine(session, line);
}

void qelCliSysMgmtVlanShow(CliSession* session) {
    char line[64];
    std::snprintf(line, sizeof line, "system mgmt-vlan : %d", swCfg.vlan.mngVlan);
    CLI_EXT_WriteStrLine(session, line);
}

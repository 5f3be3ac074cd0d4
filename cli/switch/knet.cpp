// Management address command actions.
#include "cli/switch/cli_knet.h"

#include <cstdio>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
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

// A refusal goes to the session, or to the console without one.
void say(CliSession* session, const RuleResult& r) {
    // With a session, the result goes through qelCliRuleSay; without one, only a result that
    // r.taken() reports as not taken and that carries text is printed to stdout and flushed at
    // once.
    if (session) {
        qelCliRuleSay(session, r);
    } else if (!r.taken() && r.text) {
        std::printf("%s\r\n", r.text);
        std::fflush(stdout);
    }
}

}  // namespace

void qelCliSwKnetOutBandSet(CliSession* session, std::uint32_t addr, std::uint32_t mask) {
    // Address and mask are widened to long for the setters.
    say(session, qelMgmtOutbandSet(long(addr), long(mask)));
}

void qelCliSwKnetInBandSet(CliSession* session, std::uint32_t addr, std::uint32_t mask) {
    say(session, qelMgmtInbandSet(long(addr), long(mask)));
}

void qelCliSwKnetGateWaySet(CliSession* session, std::uint32_t addr) { say(session, qelMgmtGatewaySet(long(addr))); }

void qelCliSwMngVlanSet(CliSession* session, std::uint16_t vid) { say(session, qelMgmtVlanSet(vid)); }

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
    // A stored management VLAN of 0 is shown as 1 here.
    std::snprintf(line, sizeof line, "MGMT VLAN             : %d", swCfg.vlan.mngVlan ? swCfg.vlan.mngVlan : 1);
    CLI_EXT_WriteStrLine(session, line);
}

void qelCliSysMgmtVlanShow(CliSession* session) {
    char line[64];
    // Prints the stored value as it is, 0 included.
    std::snprintf(line, sizeof line, "system mgmt-vlan : %d", swCfg.vlan.mngVlan);
    CLI_EXT_WriteStrLine(session, line);
}

// SNMP command actions: the agent's communities and notification
// destinations, shown with the communities masked.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_snmp.h"
#include "snmp/agent/agent.h"

namespace {

constexpr int kDestinations = 4;

unsigned byte(std::uint32_t a, int shift) { return a >> shift & 0xFF; }

}  // namespace

// A refused community answers why: the parser takes texts the agent cannot.
void qelCliSnmpCommunitySet(CliSession* session, int type, const char* community) {
    qelCliRuleSay(session, qelSnmpCommunityRuleSet(type, community));
}

void qelSnmpTrapIpSet(CliSession* session, int index, std::uint32_t address) {
    qelCliRuleSay(session, qelSnmpTrapIpRuleSet(index - 1, long(address)));
}

// Communities are secrets: the report tells only that one is set.
void qelCliSnmpCfgShow(CliSession* session) {
    char community[128];
    if (__qelSnmpCommunityGet(0, community, sizeof community) == 0)
        CLI_EXT_WriteStrLine(session, " Read-only community  : ********");
    if (__qelSnmpCommunityGet(1, community, sizeof community) == 0)
        CLI_EXT_WriteStrLine(session, " Read-write community : ********");
    for (int n = 0; n < kDestinations; ++n) {
        std::uint32_t ip = 0;
        if (__qelSnmpTrapIpGet(n, &ip) != 0 || ip == 0) continue;
        char line[256];
        std::snprintf(line, sizeof line, " Trap IP %d            : %d.%d.%d.%d", n + 1, byte(ip, 24), byte(ip, 16),
                      byte(ip, 8), byte(ip, 0));
        CLI_EXT_WriteStrLine(session, line);
    }
}

// Working mode command actions and the restore after the OLT start-up.
#include "cli/switch/cli_workmode.h"

#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/switch/cli_port.h"
#include "switch/port.h"
#include "switch/swcfg.h"

namespace {

// DIY groups 1-8 are stored in diyMask[0..7].
constexpr int kGroups = 8;
// workMode 5 is the only mode that lists DIY groups. It follows the five named modes 0-4.
constexpr int kDiy = 5;

// One member line: "    ge-N" for each member among the ports, ascending.
void member_line(CliSession* session, std::uint32_t mask, int from, int to) {
    // Each bit of mask is a switch port; from and to are inclusive. An empty selection writes
    // nothing.
    std::string text;
    for (int port = from; port <= to; ++port)
        if (mask & 1u << port) text += "    ge-" + std::to_string(qelSwPortToGePort(port));
    if (!text.empty()) CLI_EXT_WriteStrLine(session, text.c_str());
}

}  // namespace

void qelCliSysWorkingMode(CliSession* session, std::uint32_t mode) {
    if (kpx_olt_work_mode(static_cast<int>(mode)) != 0) CLI_EXT_WriteStrLine(session, "Configure error...");
}

void qelCliSysWorkingModeDiy(CliSession* session, int group, const char* members) {
    if (group < 1 || group > kGroups) {
        CLI_EXT_WriteStrLine(session, "Bad value...");
        return;
    }
    bool present = swCfg.diyMask[group - 1] != 0;
    // Member text creates a group, which must be empty; no text removes one, which must exist. The
    // last argument is 0 with members and 1 without.
    if (members && present) {
        CLI_EXT_WriteStrLine(session, "Configure error, group was exist.");
        return;
    }
    if (!members && !present) {
        CLI_EXT_WriteStrLine(session, "Configure error, group is not exist.");
        return;
    }
    if (kpx_olt_work_mode_diy(group, members, members ? 0 : 1) != 0) CLI_EXT_WriteStrLine(session, "Configure error...");
}

void qelCliShowSysWorkingMode(CliSession* session) {
    static constexpr const char* kNames[] = {"normal", "switch", "onebyone", "uplink-isolate", "isolate"};
    std::string line = "system working mode: ";
    // Values 0-4 index kNames; any other value prints "diy".
    line += swCfg.workMode < 5 ? kNames[swCfg.workMode] : "diy";
    CLI_EXT_WriteStrLine(session, line.c_str());
    if (swCfg.workMode != kDiy) return;
    for (int g = 0; g < kGroups; ++g) {
        std::uint32_t mask = swCfg.diyMask[g];
        if (!mask) continue;
        CLI_EXT_WriteStrLine(session, "---------------------------------------------------");
        line = "Group: " + std::to_string(g + 1);
        CLI_EXT_WriteStrLine(session, line.c_str());
        // PON-side ports 17-20 and uplinks 21-24 print on separate lines.
        member_line(session, mask, 17, 20);
        member_line(session, mask, 21, 24);
    }
}

// VLAN translation command actions of the olt mode: a translation is an
// entry of the switch's ModVlan table and two OLT classifier rules of the
// PON, one swapping the customer VLAN upstream, one swapping it back.
#include <cstdio>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/switch/cli_acl.h"
#include "olt/olt_db.h"
#include "switch/fp.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"

namespace {

constexpr char kNotHere[] = "Not support for such interface current.";
constexpr char kConfigureError[] = "%Configure error";
constexpr int kPrecedence = 4;

const std::uint8_t* mode_data(CliSession* session) {
    return session ? static_cast<const std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session)) : nullptr;
}

// Adds one direction's rule in the PON's first free system id: 0 with the
// id, or 1 (no free id, or the rule refused).
int rule_add(CliSession* session, int direction, int from, int to, std::uint8_t* id) {
    if (qelOltAclValidIdGet(session, id) != 0) return 1;
    char match[32], action[48];
    std::snprintf(match, sizeof match, "top-vid=%d", from);
    std::snprintf(action, sizeof action, "top-vlan,swap,vid=%d", to);
    return qelCliOltAclAdd(session, *id, direction, kPrecedence, match, action) == 0 ? 0 : 1;
}

}  // namespace

int qelCliSwAclModefyVlan(CliSession* session, int cvlan, int svlan, int priority) {
    const std::uint8_t* md = mode_data(session);
    if (!md) return 1;
    if (md[0] == CLI_MODE_GE) {
        CLI_EXT_WriteStrLine(session, kNotHere);
        return 1;
    }
    const int port = md[2] + 16;
    int index = 0;
    switch (qelSwModVlan(port, std::uint16_t(cvlan), std::uint16_t(svlan), std::uint8_t(priority), &index)) {
    case 0: break;
    case 2: CLI_EXT_WriteStrLine(session, "Configuration already exist."); return 1;
    case 5: CLI_EXT_WriteStrLine(session, "The modified-vlan table was full."); return 1;
    default: CLI_EXT_WriteStrLine(session, kConfigureError); return 1;
    }
    // Both rules or neither: a translation missing one would swap one way only.
    std::uint8_t up = 0, down = 0;
    if (rule_add(session, 0, cvlan, svlan, &up) != 0) {
        qelSwModVlanPortRemove(index, port);
        CLI_EXT_WriteStrLine(session, kConfigureError);
        return 1;
    }
    if (rule_add(session, 1, svlan, cvlan, &down) != 0) {
        qelOltAclDelByPort(port, up);
        qelSwModVlanPortRemove(index, port);
        CLI_EXT_WriteStrLine(session, kConfigureError);
        return 1;
    }
    qelSwModVlanOltAclIdSet(index, port, up, down);
    return 0;
}

int qelCliSwAclNoModefyVlan(CliSession* session, const char* text) {
    int vid = 0;
    if (qelCliNumberText(session, text, 1, 4094, &vid) != 0) return 1;
    const std::uint8_t* md = mode_data(session);
    if (!md) return 1;
    if (md[0] == CLI_MODE_GE) {
        CLI_EXT_WriteStrLine(session, kNotHere);
        return 1;
    }
    // The entry goes whatever the switch's VLAN table holds.
    const int port = md[2] + 16;
    switch (qelSwNoModVlan(port, std::uint16_t(vid))) {
    case 0: return 0;
    case 3: CLI_EXT_WriteStrLine(session, "Get data error."); return 1;
    default: CLI_EXT_WriteStrLine(session, kConfigureError); return 1;
    }
}

int qelCliSwAclModefyVlanShow(CliSession* session, int pon) {
    const int port = pon + 16;
    if (pon < 1 || port > 24) return 1;
    CLI_EXT_WriteStrLine(session, "Vlan Translation:");
    CLI_EXT_WriteStrLine(session, "c-vid\t  s-vid");
    CLI_EXT_WriteStrLine(session, "-------------------");
    char line[48];
    for (const ModVlanEntry& e : ModVlan) {
        if (!e.valid || !(e.portMask >> port & 1)) continue;
        std::snprintf(line, sizeof line, "%7d    %7d", e.vid, e.newVid);
        CLI_EXT_WriteStrLine(session, line);
    }
    return 0;
}

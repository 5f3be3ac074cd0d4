// VLAN command actions.
#include "cli/switch/cli_vlan.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_mode.h"
#include "cli/switch/cli_port.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"

namespace {

constexpr char kInTrunk[] = "Current port is in trunk, can't be configured here.";
// The text carries its own CRLF; every path that rejects a VID list writes it: qelCliSwVlanDel
// directly, the port commands through port_vlan_edit.
constexpr char kBadVidList[] = "Invalid VID list parameter.\r\n";
// One rule of 51 dashes opens each VLAN block that vlan_block prints.
constexpr char kDashes51[] = "---------------------------------------------------";

// The GE port mode's switch port, unless it is a trunk member (then 0, after
// the refusal).
int port_not_in_trunk(CliSession* session) {
    // The result is a switch port number, not the GE number; 0 means the port is a trunk member
    // and the refusal has already been written.
    int port = qelGePortToSwPort(qelCliModeGePort(session));
    if (isTrunkPort(port)) {
        CLI_EXT_WriteStrLine(session, kInTrunk);
        return 0;
    }
    return port;
}

// The switch port of each flagged GE port, in flag order.
template <class F>
bool each_flagged(const std::uint8_t* flags, F f) {
    // Index k of flags is GE port k+1; f gets that GE number and its switch port. A false from f
    // stops the walk at once: earlier flagged ports stay handled and later ones are never visited.
    // Example: flags {0,1,1,0,...} calls f(2, sw(2)) and then f(3, sw(3)).
    for (int k = 0; k < 8; ++k)
        if (flags[k] && !f(k + 1, qelGePortToSwPort(k + 1))) return false;
    return true;
}

// The two member lines of one kind: PON-side ports 17-20, then the uplinks;
// "    none" when the kind has none. The "all" layout indents the uplinks by
// a tab.
void member_lines(CliSession* session, std::uint32_t ports, bool all) {
    std::string pon, ge;
    char entry[16];
    // Only switch ports 17-24 are read; other bits of the mask never print. Ports 21-24 go to the
    // second line.
    for (int port = 17; port <= 24; ++port) {
        if (!(ports & 1u << port)) continue;
        bool uplink = port >= 21;
        // The 16-byte buffer holds either prefix plus a port number of up to seven digits.
        std::snprintf(entry, sizeof entry, uplink && all ? "\t  %s-%d" : "    %s-%d", "ge", qelSwPortToGePort(port));
        (uplink ? ge : pon) += entry;
    }
    if (!pon.empty()) CLI_EXT_WriteStrLine(session, pon.c_str());
    if (!ge.empty()) CLI_EXT_WriteStrLine(session, ge.c_str());
    if (pon.empty() && ge.empty()) CLI_EXT_WriteStrLine(session, "    none");
}

// Example: member with bits 17 and 18 set and untagged with bit 18 set gives port 17 under "Tagged
// ports:" and port 18 under "Untagged ports:".
void vlan_block(CliSession* session, int vid, bool all) {
    // vid is 1-based. Callers pass either 1..SW_VLANS or a vid_text result, and vid_text never
    // returns more than 4094.
    const SwVlanEntry& e = swCfg.vlan.entry[vid - 1];
    CLI_EXT_WriteStrLine(session, kDashes51);
    qelCliPrintLine(session, "VLAN ID: %d", vid);
    CLI_EXT_WriteStrLine(session, "Tagged ports:");
    member_lines(session, e.member & ~e.untagged, all);
    CLI_EXT_WriteStrLine(session, "Untagged ports:");
    member_lines(session, e.member & e.untagged, all);
}

// Exactly the digits of a number 1-4094, or 0.
int vid_text(const char* text) {
    // A first character of 1-9 rejects the empty text and leading zeros. At most four characters
    // keeps v at or below 9999 before the range test. Examples: "0100" and "12a" give 0, "4095"
    // gives 0, "4094" gives 4094.
    if (!text || text[0] < '1' || text[0] > '9' || std::strlen(text) > 4) return 0;
    int v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        v = v * 10 + (*c - '0');
    }
    return v <= 4094 ? v : 0;
}

// Any tag text, even an empty one, gives 1; only a null tag gives 2.
int member_mode(const char* tag) { return tag ? 1 : 2; }

// The mode's GE port for an edit of its VLANs and the VLANs the list names;
// 0 after telling the user why the edit cannot go on.
int port_vlan_edit(CliSession* session, const char* list, VidList& vids) {
    // The checks run in order: VLAN mode on, port not in a trunk, list decodes. vids is valid only
    // when the result is nonzero.
    if (!qelCliSwVlanModeOn(session)) return 0;
    int port = port_not_in_trunk(session);
    if (!port) return 0;
    if (vidStrdecode(list, &vids) != 0) {
        CLI_EXT_WriteStrLine(session, kBadVidList);
        return 0;
    }
    return port;
}

}  // namespace

void qelCliSwVlanModeSet(CliSession* session, std::uint32_t mode) {
    // The mode is narrowed to 8 bits before it reaches the driver.
    if (kpx_8021Q_vlan_set(static_cast<std::uint8_t>(mode)) != 0) CLI_EXT_WriteStrLine(session, "Configure Error...");
}

void qelCliSwVlanState(CliSession* session) {
    std::uint8_t mode = 0;
    // mode starts at 0, so a get that leaves it untouched prints Disable.
    kpx_8021Q_vlan_get(&mode);
    CLI_EXT_WriteStrLine(session, mode == 1 ? "VLAN  int : Enable" : "VLAN  int : Disable");
}

void qelCliSwVlanMemberAdd(CliSession* session, const char* list, const char* tag) {
    if (!qelCliSwVlanModeOn(session)) return;
    std::uint8_t flags[8] = {};
    if (qelPortMask(list, flags) != 0) {
        CLI_EXT_WriteStrLine(session, "Bad value...");
        return;
    }
    std::uint16_t vid = qelCliModeVlan(session);
    // kpx_vlan_exist returns 0 for an existing VLAN, so creation is tried only for a missing one.
    // A failed create stops the command before any port is touched.
    if (kpx_vlan_exist(vid) != 0 && kpx_vlan_create(vid, 1) != 0) {
        CLI_EXT_WriteStrLine(session, "Create VlanId Fail...");
        return;
    }
    // A trunk member ends the walk, so ports flagged after it are not added. A failed add is
    // reported and the walk goes on.
    each_flagged(flags, [&](int n, int port) {
        if (isTrunkPort(port)) {
            qelCliPrintLine(session, "Port ge%d is in trunk, can't be configured here.", n);
            return false;
        }
        if (kpx_vlan_member_add(vid, static_cast<std::uint8_t>(port), member_mode(tag)) != 0)
            qelCliPrintLine(session, "Add port ge%d to vlan %d error...\r\n", n, vid);
        return true;
    });
}

void qelCliSwVlanMemberDel(CliSession* session, const char* list) {
    if (!qelCliSwVlanModeOn(session)) return;
    std::uint8_t flags[8] = {};
    if (qelPortMask(list, flags) != 0) {
        CLI_EXT_WriteStrLine(session, "Bad value...");
        return;
    }
    std::uint16_t vid = qelCliModeVlan(session);
    // Unlike the add command, a delete never creates the VLAN; it must already exist.
    if (kpx_vlan_exist(vid) != 0) {
        CLI_EXT_WriteStrLine(session, "Current vlan is not exist, error...");
        return;
    }
    std::uint32_t ports = 0;
    // All flagged ports go into one switch-port mask, so the rule check below judges the whole
    // removal before any port is deleted.
    each_flagged(flags, [&](int, int port) {
        ports |= 1u << port;
        return true;
    });
    if (RuleResult r = qelSwVlanMemberDelCheck(vid, ports); !r.taken()) {
        // The refusal text is a format that takes the VID.
        qelCliPrintLine(session, r.text, int(vid));
        return;
    }
    each_flagged(flags, [&](int n, int port) {
        if (isTrunkPort(port)) {
            qelCliPrintLine(session, "Port ge%d is in trunk, can't be configured here.", n);
            return false;
        }
        if (kpx_vlan_member_del(vid, static_cast<std::uint8_t>(port)) != 0)
            qelCliPrintLine(session, "Delete port ge%d from vlan %d error...\r\n", n, vid);
        return true;
    });
}

void qelCliSwVlanDel(CliSession* session, const char* list) {
    VidList vids{};
    if (vidStrdecode(list, &vids) != 0) {
        CLI_EXT_WriteStrLine(session, kBadVidList);
        return;
    }
    // Each range is walked inclusively from first to last.
    for (int r = 0; r < vids.count; ++r)
        for (int vid = vids.range[r].first; vid <= vids.range[r].last; ++vid) {
            // A multicast VLAN's VLAN stays, with no trunk text; the refusals' texts take the VLAN.
            if (RuleResult named = qelSwVlanDelCheck(vid); !named.taken()) {
                qelCliPrintLine(session, named.text, vid);
                continue;
            }
            // The trunk notice does not stop the deletion; qelSwVlanDelSet still runs for this
            // VID.
            if (isTrunkVlan(vid))
                qelCliPrintLine(session,
                                "Vlan %d is used in trunk, you should del it from the trunk first.",
                                vid);
            if (RuleResult done = qelSwVlanDelSet(vid); !done.taken()) qelCliPrintLine(session, done.text, vid);
        }
}

void qelCliSwVlanShow(CliSession* session, const char* text) {
    if (!qelCliSwVlanModeOn(session)) return;
    if (text && std::strcmp(text, "all") == 0) {
        // The "all" form prints every existing VLAN from 1 to SW_VLANS, with uplinks in the tab
        // layout.
        for (int vid = 1; vid <= SW_VLANS; ++vid)
            if (kpx_vlan_exist(static_cast<std::uint16_t>(vid)) == 0) vlan_block(session, vid, true);
        return;
    }
    int vid = vid_text(text);
    // A null text also lands here and is echoed as an empty value.
    if (!vid) {
        CLI_EXT_WriteStr(session, "Input bad value: ");
        CLI_EXT_WriteStrLine(session, text ? text : "");
        return;
    }
    if (kpx_vlan_exist(static_cast<std::uint16_t>(vid)) != 0) {
        CLI_EXT_WriteStrLine(session, "Current vlan is not exist, error!");
        return;
    }
    vlan_block(session, vid, false);
}

void qelCliSwPortPvidSet(CliSession* session, std::uint16_t vid) {
    // These port settings pass the mode's GE port number, not the switch port, to the rule
    // functions.
    qelCliRuleSay(session, qelSwPortPvidSet(qelCliModeGePort(session), vid));
}

void qelCliSwPortPriSet(CliSession* session, std::uint8_t priority) {
    qelCliRuleSay(session, qelSwPortPriSet(qelCliModeGePort(session), priority));
}

void qelCliSwPortAdmitFrame(CliSession* session, std::uint32_t type) {
    qelCliRuleSay(session, qelSwPortAdmitSet(qelCliModeGePort(session), long(type)));
}

void qelCliSwPortVlanAdd(CliSession* session, const char* list, const char* tag) {
    VidList vids{};
    int port = port_vlan_edit(session, list, vids);
    if (!port) return;
    // port is the switch port used for the driver calls; n is the GE number used only in messages.
    int n = qelCliModeGePort(session);
    for (int r = 0; r < vids.count; ++r)
        for (int vid = vids.range[r].first; vid <= vids.range[r].last; ++vid) {
            // A VID that qelCliSwVlanFree rejects is skipped without any create or add.
            if (!qelCliSwVlanFree(session, vid)) continue;
            auto v = static_cast<std::uint16_t>(vid);
            // A failed create is reported, but the member add below is still attempted for the
            // same VID.
            if (kpx_vlan_exist(v) != 0 && kpx_vlan_create(v, 1) != 0)
                qelCliPrintLine(session, "Create vlan %d Fail...\r\n", vid);
            if (kpx_vlan_member_add(v, static_cast<std::uint8_t>(port), member_mode(tag)) != 0)
                qelCliPrintLine(session, "Add vlan %d to port ge%d error...\r\n", vid, n);
        }
}

void qelCliSwPortVlanDel(CliSession* session, const char* list) {
    VidList vids{};
    int port = port_vlan_edit(session, list, vids);
    if (!port) return;
    int n = qelCliModeGePort(session);
    for (int r = 0; r < vids.count; ++r)
        for (int vid = vids.range[r].first; vid <= vids.range[r].last; ++vid) {
            auto v = static_cast<std::uint16_t>(vid);
            if (kpx_vlan_exist(v) != 0) {
                qelCliPrintLine(session, "vlan %d was not add to this port, error...\r\n", vid);
                // A VID that does not exist ends the whole command. VIDs already processed stay
                // removed and later ones are left unhandled.
                return;
            }
            // Only this port's bit is checked; a refused VID is skipped while the rest of the list
            // continues.
            if (RuleResult r = qelSwVlanMemberDelCheck(vid, 1u << port); !r.taken()) {
                qelCliPrintLine(session, r.text, vid);
                continue;
            }
            if (kpx_vlan_member_del(v, static_cast<std::uint8_t>(port)) != 0)
                qelCliPrintLine(session, "Delete vlan %d from port ge%d error...\r\n", vid, n);
        }
}

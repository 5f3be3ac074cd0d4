// Trunk mode command actions and the trunk report.
#include "cli/switch/cli_trunk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_mode.h"
#include "cli/switch/cli_port.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"

namespace {

constexpr char kBadVidList[] = "Invalid VID list parameter.\r\n";
// Shared by the VLAN delete and by existing_trunk, for trunk numbers that are valid but not
// present in the switch.
constexpr char kNoTrunk[] = "Current trunk is not exist, error!";

// The mode's trunk when it is 1 or 2, else 0 after the refusal.
int mode_trunk(CliSession* session) {
    // Only trunks 1 and 2 exist. Any other mode value is printed after "Bad tid value: ", and
    // callers stop on the 0 returned.
    int tid = qelCliModeTrunk(session);
    if (tid == 1 || tid == 2) return tid;
    CLI_EXT_WriteStr(session, "Bad tid value: ");
    qelCliPrintLine(session, "%d", tid);
    return 0;
}

// kpx_trunk_exist returns 0 when the trunk is present, so zero maps to true.
bool exists(int tid) { return kpx_trunk_exist(tid) == 0; }

// The mode's trunk, created in the switch when missing; 0 after a refusal.
int trunk_made(CliSession* session) {
    int tid = mode_trunk(session);
    if (!tid) return 0;
    // A setter used on an absent trunk creates the trunk first. A create failure is reported and
    // returns 0, so no setter runs.
    if (!exists(tid) && kpx_trunk_create(tid) != 0) {
        CLI_EXT_WriteStrLine(session, "Create TrunkId Fail...");
        return 0;
    }
    return tid;
}

// Runs one attribute setter of the mode's trunk.
template <class F>
void attribute(CliSession* session, F set) {
    int tid = trunk_made(session);
    // set runs only with a valid trunk that exists; any nonzero result from it prints the one
    // common error.
    if (tid && set(tid) != 0) CLI_EXT_WriteStrLine(session, "Configure Error...");
}

// A GE port list of the uplinks: GE 1-4 flags, or false after the refusal.
bool uplink_list(CliSession* session, const char* list, std::uint8_t* flags) {
    // qelPortMask fills one flag per listed port; a nonzero return means the list did not parse.
    if (qelPortMask(list, flags) != 0) {
        CLI_EXT_WriteStrLine(session, "Bad value...");
        return false;
    }
    // Only indexes 0 to 3 (GE 1-4) may join a trunk. Any flag at 4 to 7 refuses the whole list
    // before anything changes.
    for (int k = 4; k < 8; ++k)
        if (flags[k]) {
            CLI_EXT_WriteStrLine(session, "Current Switch Port can't be configured!");
            return false;
        }
    return true;
}

// Exactly a trunk number 1 or 2 as text, else 0.
int trunk_text(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    // end must reach the terminator, so trailing text is refused. "2" gives 2, "2x" and "3" give
    // 0, and "02" gives 2.
    return *end == '\0' && (n == 1 || n == 2) ? static_cast<int>(n) : 0;
}

// The VLANs of one kind (1 tagged, 2 untagged) as "%d," runs, sixteen ids of
// one block per output line.
void vlan_list(CliSession* session, const SwTrunkCfg& cfg, int kind) {
    bool any = false;
    char text[16];
    // Bounded by both maxVlan and SW_VLANS so that vlan[v - 1] stays inside the table.
    for (int v = 1; v <= cfg.maxVlan && v <= SW_VLANS; ++v) {
        if (cfg.vlan[v - 1] != kind) continue;
        // The tab opens only at the first id of a 16-id block (1, 17, 33…), and a line ends after
        // its last id (16, 32…). Ids 1, 2 and 20 print as a tab and "1,2,20,". Ids 16 and 17 print
        // as "16," ending a line, then a tab and "17,".
        if ((v - 1) % 16 == 0) CLI_EXT_WriteStr(session, "\t");
        std::snprintf(text, sizeof text, "%d,", v);
        CLI_EXT_WriteStr(session, text);
        any = true;
        if (v % 16 == 0) CLI_EXT_WriteStrLine(session, "");
    }
    // Ids are followed by a closing line break; with none of this kind, "\tnone" is written
    // instead.
    if (any)
        CLI_EXT_WriteStrLine(session, "");
    else
        CLI_EXT_WriteStrLine(session, "\tnone");
}

// Reads only the stored swCfg configuration and isTrunkGroup. n must be 1 or 2, since it indexes
// cfg[n - 1].
void show_trunk(CliSession* session, int n) {
    // Index 0 is empty, so loadBalance values 1 to 6 name a hash, while 0 and values above 6 print
    // nothing.
    static constexpr const char* kBalance[] = {"", "src-mac", "dst-mac", "src-dst-mac", "src-ip", "dst-ip", "src-dst-ip"};
    static constexpr const char* kSpeed[] = {"10M", "100M", "1G"};
    static constexpr const char* kAdmit[] = {"all", "taged", "untaged"};
    static constexpr const char* kKind[] = {"broadcast", "multicast", "unknown unicast"};
    const SwTrunkCfg& c = swCfg.trunk.cfg[n - 1];
    CLI_EXT_WriteStrLine(session, "--------------------------------------------------------------");
    qelCliPrintLine(session, "TRUNK-%d Load Balance    : %s\r\n", n,
                    c.loadBalance <= 6 ? kBalance[c.loadBalance] : "");
    qelCliPrintLine(session, "TRUNK-%d Member Ports Attribute:", n);
    qelCliPrintLine(session, "Flow-Control\t\t: %s", c.flowCtrl ? "Enable" : "Disable");
    // With auto-negotiation on, the stored speed and duplex are not shown. Speeds above 2 print as
    // "1G".
    if (c.autoNego)
        CLI_EXT_WriteStrLine(session, "Speed-Duplex\t\t: auto-nego");
    else
        qelCliPrintLine(session, "Speed-Duplex\t\t: %s-%s", kSpeed[c.speed < 3 ? c.speed : 2],
                        c.duplex ? "Full" : "Half");
    qelCliPrintLine(session, "Learning\t\t: %s", c.learning ? "Enable" : "Disable");
    if (c.egRate)
        qelCliPrintLine(session, "Egress-Rate-Limit\t: %d", static_cast<int>(c.egRate));
    else
        CLI_EXT_WriteStrLine(session, "Egress-Rate-Limit\t: Disable");
    if (c.inRate)
        qelCliPrintLine(session, "Ingress-Rate-Limit\t: %d", static_cast<int>(c.inRate));
    else
        CLI_EXT_WriteStrLine(session, "Ingress-Rate-Limit\t: Disable");
    qelCliPrintLine(session, "Priority\t\t: %d", c.defPri);
    qelCliPrintLine(session, "PVID\t\t\t: %d", c.pvid);
    // Admit-frame values of 3 and above print as "all".
    qelCliPrintLine(session, "Admit Frame \t\t: %s", kAdmit[c.admitFrame < 3 ? c.admitFrame : 0]);
    CLI_EXT_WriteStrLine(session, "TAG VLAN :");
    vlan_list(session, c, 1);
    CLI_EXT_WriteStrLine(session, "UNTAG VLAN :");
    vlan_list(session, c, 2);
    qelCliPrintLine(session, "\r\nTRUNK-%d Member Ports Storm Control configuration:", n);
    CLI_EXT_WriteStrLine(session, "\ttype\t\tstatus\trate(pps)");
    // The status comes from the SW_STORM_ENABLE bit of each entry; the rate is what sw_storm_rate
    // derives from that same entry.
    for (int k = 0; k < SW_STORM_KINDS; ++k)
        qelCliPrintLine(session, "\t%s\t%s\t%d", kKind[k],
                        c.storm[k] & SW_STORM_ENABLE ? "enable" : "disable",
                        static_cast<int>(sw_storm_rate(c.storm[k])));
    qelCliPrintLine(session, "\r\nTRUNK-%d Member PORTS:", n);
    bool any = false;
    // isTrunkGroup takes the zero-based trunk and port index; member ports are GE 1 to 4.
    for (int i = 0; i < 4; ++i)
        if (isTrunkGroup(n - 1, i)) {
            qelCliPrintLine(session, "\t  GE-%d", i + 1);
            any = true;
        }
    if (!any) CLI_EXT_WriteStrLine(session, " \t No member PORTs!");
}

// The trunk a "<1-2>" argument names, 0 after telling the user it is bad or absent.
int existing_trunk(CliSession* session, const char* text) {
    int n = trunk_text(text);
    if (!n) {
        CLI_EXT_WriteStr(session, "Input bad value: ");
        CLI_EXT_WriteStrLine(session, text ? text : "");
        return 0;
    }
    if (!exists(n)) {
        CLI_EXT_WriteStrLine(session, kNoTrunk);
        return 0;
    }
    return n;
}

}  // namespace

// Each setter here goes through attribute. An absent trunk is created first, and any setter
// failure prints "Configure Error...".
void qelCliSwTrunkAdmitFrame(CliSession* session, std::uint32_t type) {
    attribute(session, [&](int tid) { return kpx_trunk_admit_frame_set(tid, type); });
}
void qelCliSwTrunkAutoNego(CliSession* session) {
    attribute(session, [&](int tid) { return kpx_trunk_auto_nego_set(tid, 1); });
}
void qelCliSwTrunkDefPri(CliSession* session, std::uint8_t priority) {
    attribute(session, [&](int tid) { return kpx_trunk_def_pri_set(tid, priority); });
}
void qelCliSwTrunkFlowCtrl(CliSession* session, std::uint32_t enable) {
    attribute(session, [&](int tid) { return kpx_trunk_flow_ctrl_set(tid, static_cast<std::uint8_t>(enable)); });
}
void qelCliSwTrunkLearning(CliSession* session, std::uint32_t enable) {
    attribute(session, [&](int tid) { return kpx_trunk_learning_set(tid, static_cast<std::uint8_t>(enable)); });
}
void qelCliSwTrunkLoadBalance(CliSession* session, std::uint32_t type) {
    attribute(session, [&](int tid) { return kpx_trunk_load_balance_set(tid, static_cast<int>(type)); });
}
void qelCliSwTrunkPvid(CliSession* session, std::uint16_t pvid) {
    attribute(session, [&](int tid) { return kpx_trunk_pvid_set(tid, pvid); });
}
void qelCliSwTrunkEgressRate(CliSession* session, std::uint32_t rate) {
    attribute(session, [&](int tid) { return kpx_trunk_eg_rate_set(tid, rate); });
}
void qelCliSwTrunkIngressRate(CliSession* session, std::uint32_t rate) {
    attribute(session, [&](int tid) { return kpx_trunk_in_rate_set(tid, rate); });
}
void qelCliSwTrunkSpeedDuplex(CliSession* session, std::uint32_t speed, std::uint32_t duplex) {
    attribute(session, [&](int tid) { return kpx_trunk_speed_duplex_set(tid, speed, duplex); });
}
void qelCliSwTrunkStromCtrl(CliSession* session, int kind, std::uint32_t enable, std::int32_t rate) {
    attribute(session, [&](int tid) {
        return kpx_trunk_storm_ctrl_set(tid, kind, static_cast<int>(enable), static_cast<std::uint32_t>(rate));
    });
}

void qelCliSwTrunkMemberAdd(CliSession* session, const char* list) {
    int tid = mode_trunk(session);
    if (!tid) return;
    std::uint8_t flags[8] = {};
    if (!uplink_list(session, list, flags)) return;
    // A port may belong to only one trunk. Adding GE-2 to trunk 1 while trunk 2 holds it prints
    // "Port 2 was exist in trunk 2" and adds nothing.
    for (int t = 1; t <= 2; ++t) {
        if (t == tid) continue;
        for (int i = 0; i < 4; ++i)
            if (flags[i] && isTrunkGroup(t - 1, i)) {
                qelCliPrintLine(session, "Port %d was exist in trunk %d, error!\r\n", i + 1, t);
                return;
            }
    }
    // The trunk is created only after the list and the other trunk's membership pass, so a refused
    // request leaves no new trunk behind.
    if (!exists(tid) && kpx_trunk_create(tid) != 0) {
        CLI_EXT_WriteStrLine(session, "Create TrunkId Fail...");
        return;
    }
    if (kpx_trunk_member_add(tid, flags) != 0)
        qelCliPrintLine(session, "Add port to trunk %d error...\r\n", tid);
}

void qelCliSwTrunkMemberDel(CliSession* session, const char* list) {
    int tid = qelCliModeTrunk(session);
    std::uint8_t flags[8] = {};
    // The port list is checked before the trunk, so a bad list is reported even when the trunk is
    // missing.
    if (!uplink_list(session, list, flags)) return;
    if (tid < 1 || tid > 2 || !exists(tid)) {
        CLI_EXT_WriteStrLine(session, "Current trunk is not exist, error...");
        return;
    }
    // A member word of zero means the trunk has no ports to remove.
    if (swCfg.trunk.member[tid - 1] == 0) {
        CLI_EXT_WriteStrLine(session, "No member PORTs in current trunk!");
        return;
    }
    // Every listed port must already be in this trunk; otherwise nothing is removed.
    for (int i = 0; i < 4; ++i)
        if (flags[i] && !isTrunkGroup(tid - 1, i)) {
            qelCliPrintLine(session, "Port %d was not exist in current trunk, error!\r\n", i + 1);
            return;
        }
    // The ports leave the trunk's VLANs with it: not a multicast VLAN's last member port.
    std::uint32_t leaving = 0;
    // GE 1-4 map to bits 21 to 24, the same port numbering isTrunkPort uses in the VLAN delete.
    // For example, GE-1 and GE-3 give 0x00A00000.
    for (int i = 0; i < 4; ++i)
        if (flags[i]) leaving |= 1u << (21 + i);
    // Each VLAN with a nonzero entry for this trunk is checked. The first one
    // qelSwVlanMemberDelCheck refuses prints its text, formatted with the vid, and stops before
    // any port leaves.
    for (int vid = 1; vid <= SW_VLANS; ++vid) {
        if (!swCfg.trunk.cfg[tid - 1].vlan[vid - 1]) continue;
        if (RuleResult r = qelSwVlanMemberDelCheck(vid, leaving); !r.taken()) {
            qelCliPrintLine(session, r.text, vid);
            return;
        }
    }
    if (kpx_trunk_member_del(tid, flags) != 0)
        qelCliPrintLine(session, "Delete port from trunk %d error...\r\n", tid);
}

// Like a GE port's, the trunk's VLANs need the 802.1Q mode: refused before the trunk is made.
void qelCliSwTrunkVlanAdd(CliSession* session, const char* list, const char* tag) {
    // The 802.1Q check comes before trunk_made, so a refusal creates no trunk.
    if (!qelCliSwVlanModeOn(session)) return;
    int tid = trunk_made(session);
    if (!tid) return;
    VidList vids{};
    if (vidStrdecode(list, &vids) != 0) {
        CLI_EXT_WriteStrLine(session, kBadVidList);
        return;
    }
    for (int r = 0; r < vids.count; ++r) {
        kpx_trunk_max_vlan_set(tid, vids.range[r].last);
        for (int vid = vids.range[r].first; vid <= vids.range[r].last; ++vid) {
            auto v = static_cast<std::uint16_t>(vid);
            // kpx_vlan_exist returns nonzero for a missing VLAN, which is then created. A create
            // failure is reported, but the add is still attempted.
            if (kpx_vlan_exist(v) != 0 && kpx_vlan_create(v, 1) != 0)
                qelCliPrintLine(session, "Create vlan %d Fail...\r\n", vid);
            // A non-null tag adds the VLAN tagged (1) and a null tag untagged (2), the same kinds
            // vlan_list prints.
            if (kpx_trunk_vlan_add(tid, vid, tag ? 1 : 2) != 0)
                qelCliPrintLine(session, "Add vlan %d to trunk %d error...\r\n", vid, tid);
        }
    }
}

void qelCliSwTrunkVlanDel(CliSession* session, const char* list) {
    int tid = mode_trunk(session);
    if (!tid) return;
    if (!exists(tid)) {
        CLI_EXT_WriteStrLine(session, kNoTrunk);
        return;
    }
    VidList vids{};
    if (vidStrdecode(list, &vids) != 0) {
        CLI_EXT_WriteStrLine(session, kBadVidList);
        return;
    }
    for (int r = 0; r < vids.count; ++r) {
        for (int vid = vids.range[r].first; vid <= vids.range[r].last; ++vid) {
            // A VLAN missing from the switch ends the whole command. VLANs earlier in the list
            // stay removed.
            if (kpx_vlan_exist(static_cast<std::uint16_t>(vid)) != 0) {
                qelCliPrintLine(session, "vlan %d was not exist, error...\r\n", vid);
                return;
            }
            // Collects ports 21 to 24 that isTrunkPort reports in this trunk, using the same bit
            // layout as the member delete.
            std::uint32_t members = 0;
            for (int port = 21; port <= 24; ++port)
                if (isTrunkPort(port) == tid) members |= 1u << port;
            // The check applies only when this trunk holds the VLAN. A refused VLAN is reported
            // and skipped while the rest of the list goes on.
            if (RuleResult r = qelSwVlanMemberDelCheck(vid, members);
                swCfg.trunk.cfg[tid - 1].vlan[vid - 1] && !r.taken()) {
                qelCliPrintLine(session, r.text, vid);
                continue;
            }
            if (kpx_trunk_vlan_del(tid, vid) != 0)
                qelCliPrintLine(session, "vlan %d was not exist in this trunk, error...\r\n", vid);
        }
        // Called once per range, after its VLANs, with that range's last id.
        kpx_trunk_max_vlan_update(tid, vids.range[r].last);
    }
}

void qelCliSwTrunkDel(CliSession* session, const char* text) {
    // The text must be exactly 1 or 2 and name an existing trunk before the destroy is tried.
    int n = existing_trunk(session, text);
    if (!n) return;
    if (kpx_trunk_destroy(n) != 0) qelCliPrintLine(session, "Delete trunk %d failed!\r\n", n);
}

void qelCliSwTrunkShow(CliSession* session, const char* text) {
    // "all" shows each existing trunk. Any other text, null included, must name one existing trunk
    // through existing_trunk.
    if (text && std::strcmp(text, "all") == 0) {
        bool any = false;
        for (int n = 1; n <= 2; ++n)
            if (exists(n)) {
                show_trunk(session, n);
                any = true;
            }
        if (!any) CLI_EXT_WriteStrLine(session, "No TRUNKs....");
        return;
    }
    int n = existing_trunk(session, text);
    if (!n) return;
    show_trunk(session, n);
}

// The show of one ONU template: the system template (id 0), or a user
// template with its bindings, its users and every UNI of it.
#include <cstdio>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_template.h"
#include "platform/host/bytes.h"

namespace {

// Switches shown "Enable" only for 2 (admin, auto-negotiation, loop
// detection, statistics, fast leave, RSTP), or for any non-zero value.
const char* on2(unsigned v) { return qelCliAdminText(v == 2); }
// Any non-zero value shows Enable, unlike on2.
const char* on(unsigned v) { return qelCliAdminText(v != 0); }

// 127 shows pass-through, 0 shows snooping, and any other value shows controllable.
const char* igmp_mode(unsigned mode) {
    return mode == 127 ? "pass-through" : mode == 0 ? "igmp-mld-snooping" : "controllable-igmp-mld";
}

// 0 and 1 name their modes; every other value shows as switch.
const char* tag_handle(unsigned mode) {
    return mode == 0 ? "not-strip-vlan-tag" : mode == 1 ? "strip-vlan-tag" : "switch";
}

// A tag of the VLAN area at byte `at`.
struct Tag {
    std::uint8_t tpid[2];
    unsigned cos, vid;
};
// Reads bytes at to at + 3 with no bounds check; each caller keeps at + 4 within the value's end.
Tag tag_at(const OnuTemplateUni& u, std::size_t at) {
    const std::uint16_t tci = get_be16(&u.vlan[at + 2]);
    return {{u.vlan[at], u.vlan[at + 1]}, unsigned(tci >> 13), unsigned(tci & 0x0FFF)};
}

// Only in tag-handle mode 2; a rule with either side zero, such as a cleared slot, is skipped.
void switch_rules(CliSession* s, const OnuTemplateUni& u) {
    if (u.tagHandleMode != 2) return;
    for (const auto& r : u.switchRule)
        if (r[0] && r[1]) qelCliPrintLine(s, "         %d<->%d", r[0], r[1]);
}

// The multicast VLAN list after its label, when slot 1 holds one.
void vlan_list(CliSession* s, const OnuTemplateUni& u, const char* label) {
    // Nothing is printed when slot 0 is zero; otherwise each non-zero slot follows with a trailing
    // comma, e.g. 10,20, and the empty WriteStrLine ends the line.
    if (!u.igmpVlanList[0]) return;
    std::string text = label;
    for (std::uint16_t v : u.igmpVlanList)
        if (v) text += std::to_string(v) + ",";
    CLI_EXT_WriteStr(s, text.c_str());
    CLI_EXT_WriteStrLine(s, "");
}

// The VLAN lines; `uni` is "UNI n " or "UNI " (the system template).
void vlan_lines(CliSession* s, const OnuTemplateUni& u, const char* uni) {
    // Byte 0 is the value's length and the value starts at byte 1, so with width 5 the value is
    // bytes 1 to 5 and end is 6; byte 1 is the mode.
    const std::size_t width = u.vlan[0];
    const std::size_t end = 1 + width;  // the value's end in the area
    // Width 0 is the pool setting, whose pool number sits in byte 1.
    if (width == 0) {
        qelCliPrintLine(s, "%sVLAN     MODE: from VLAN POOL %d", uni, u.vlan[1]);
        return;
    }
    // The default tag is bytes 2 to 5 and needs width 5 or more (the mode plus four tag bytes);
    // shorter values show zeros.
    const Tag d = width >= 5 ? tag_at(u, 2) : Tag{};
    auto default_line = [&] {
        qelCliPrintLine(s, "     Default VLAN: TPID-0x%02x%02x, COS-%u, VID-%u", d.tpid[0],
                        d.tpid[1], d.cos, d.vid);
    };
    // An unknown mode prints no VLAN line.
    switch (u.vlan[1]) {
    case TPL_VLAN_TRANSPARENT: qelCliPrintLine(s, "%sVLAN     MODE: transparent", uni); break;
    case TPL_VLAN_TAG:
        qelCliPrintLine(s, "%sVLAN     MODE: tagged", uni);
        qelCliPrintLine(s, "         TPID: 0x%02x%02x", d.tpid[0], d.tpid[1]);
        qelCliPrintLine(s, "          COS: %u", d.cos);
        qelCliPrintLine(s, "          VID: %u", d.vid);
        break;
    case TPL_VLAN_TRANSLATION:
        qelCliPrintLine(s, "%sVLAN     MODE: translate", uni);
        default_line();
        qelCliPrintLine(s, "     Traslate List:");
        // From byte 6, each pair is 8 bytes, the old tag then the new, and only the VIDs are
        // shown; width 21 (end 22) gives pairs at 6 and 14, since 14 + 8 = 22.
        for (std::size_t at = 6; at + 8 <= end; at += 8)
            qelCliPrintLine(s, "             %u<->%u", tag_at(u, at).vid, tag_at(u, at + 4).vid);
        break;
    case TPL_VLAN_AGGREGATION: {
        qelCliPrintLine(s, "%sVLAN     MODE: aggeration", uni);
        default_line();
        // The table count is the big-endian word at bytes 6 and 7, read only when width reaches 7.
        // Each table is a 2-byte entry count, a 4-byte tag whose VID heads the line, then that
        // many 4-byte tags; both loops stop at end whatever the counts say.
        const unsigned tables = width >= 7 ? get_be16(&u.vlan[6]) : 0;
        qelCliPrintLine(s, "     Agg  Num    : %u", tables);
        std::size_t at = 8;
        for (unsigned i = 0; i < tables && at + 6 <= end; ++i) {
            const unsigned k = get_be16(&u.vlan[at]);
            std::string text = std::to_string(tag_at(u, at + 2).vid) + ": ";
            at += 6;
            for (unsigned j = 0; j < k && at + 4 <= end; ++j, at += 4)
                text += std::to_string(tag_at(u, at).vid) + ", ";
            CLI_EXT_WriteStrLine(s, text.c_str());
        }
        break;
    }
    case TPL_VLAN_TRUNK: {
        qelCliPrintLine(s, "%sVLAN     MODE: trunk", uni);
        std::string text = "     VLAN LIST    : ";
        // Trunk tags run every 4 bytes from byte 2 to the value's end.
        for (std::size_t at = 2; at + 4 <= end; at += 4) text += std::to_string(tag_at(u, at).vid) + ", ";
        CLI_EXT_WriteStr(s, text.c_str());
        CLI_EXT_WriteStrLine(s, "");
        break;
    }
    default:
        break;
    }
}

const char* traffic_type(unsigned type) {
    switch (type) {
    case 1: return "broadcast";
    case 2: return "broadcastAndMulticast";
    case 3: return "broadcastMulticastAndFloodedUnicast";
    case 4: return "all";
    default: return "unknown";
    }
}

// Prints one UNI of a user template; portFlags is widened to 32 bits for the flag getters.
void uni_block(CliSession* s, int n, const OnuTemplateUni& u) {
    const std::uint32_t f = u.portFlags;
    qelCliPrintLine(s, "UNI %d Admin                                       : %s", n,
                    on2(UNI_TPL_ADMIN.get(f)));
    qelCliPrintLine(s, "UNI %d automatic learning entry limit(TK ONU only) : %d", n, u.macLimit);
    qelCliPrintLine(s, "UNI %d aging time(TK ONU only)                     : %ds", n,
                    u.bridgeAgeTime);
    qelCliPrintLine(s, "UNI %d max traffic ouput rate(TK ONU only)         : %u(kbps)", n,
                    unsigned(u.egressShapingRate));
    qelCliPrintLine(s, "UNI %d schedule algorithm(TK ONU only)             : %s", n,
                    u.scheduleAlgorithm == 0 ? "weighted-fair" : "strict priority");
    qelCliPrintLine(s, "UNI %d max traffic input rate(TK ONU only)         : %u(kbps)", n,
                    unsigned(u.ingressPolicingRate));
    qelCliPrintLine(s, "UNI %d traffic type(TK ONU only)                   : %s", n,
                    traffic_type(u.trafficType));
    qelCliPrintLine(s, "UNI %d Auto-Nego state                             : %s", n,
                    on2(UNI_TPL_AUTONEG.get(f)));
    // The egress rate shows only while its limit flag is set; with the flag clear, the kept rate
    // is hidden.
    if (UNI_TPL_EGRESS_LIMIT.get(f))
        qelCliPrintLine(s, "UNI %d Egress Rate                                 : %u kbps", n,
                        unsigned(u.egressRate));
    else
        qelCliPrintLine(s, "UNI %d Egress Rate                                 : Disable", n);
    qelCliPrintLine(s, "UNI %d FlowCtrl state                              : %s", n,
                    on(UNI_TPL_FLOW_CTRL.get(f)));
    qelCliPrintLine(s, "UNI %d IGMP Max-Group                              : %d", n,
                    u.igmpMaxGroup);
    qelCliPrintLine(s, "UNI %d IGMP Tag-Handle Mode                        : %s", n,
                    tag_handle(u.tagHandleMode));
    switch_rules(s, u);
    const std::string label = "UNI " + std::to_string(n) + " IGMP Vlan List     :";
    vlan_list(s, u, label.c_str());
    if (UNI_TPL_INGRESS_LIMIT.get(f))
        qelCliPrintLine(s, "UNI %d Ingress Rate                                : %u kbps", n,
                        unsigned(u.ingressRate));
    else
        qelCliPrintLine(s, "UNI %d Ingress Rate                                : Disable", n);
    qelCliPrintLine(s, "UNI %d Loop-Detect state                           : %s", n,
                    on2(UNI_TPL_LOOP_DETECT.get(f)));
    qelCliPrintLine(s, "UNI %d Looped state                                : %s", n,
                    on(UNI_TPL_LOOP_SHUTDOWN.get(f)));
    qelCliPrintLine(s, "UNI %d AgingTime                                   : %u s", n,
                    unsigned(u.macAgingTime));
    // Monitoring shows Enable, with its period, only when the statistics field is 2.
    if (UNI_TPL_STATISTICS.get(f) == 2) {
        qelCliPrintLine(s, "UNI %d Statistics Monitor state                    : Enable", n);
        qelCliPrintLine(s, "UNI %d Statistics Monitor Time                     : %u s", n,
                        unsigned(u.statPeriod));
    } else {
        qelCliPrintLine(s, "UNI %d Statistics Monitor state : Disable", n);
    }
    // The VLAN lines come last, labelled "UNI n ".
    const std::string uni = "UNI " + std::to_string(n) + " ";
    vlan_lines(s, u, uni.c_str());
}

// ONU-wide switches of a user template; FEC shows Enable for any value but 3.
void onu_wide(CliSession* s, const OnuTemplate& t) {
    const std::uint32_t f = t.onuFlags;
    qelCliPrintLine(s, "FEC state               : %s", qelCliAdminText(ONU_TPL_FEC.get(f) != 3));
    qelCliPrintLine(s, "Protect state           : %s", on(ONU_TPL_PROTECTION.get(f)));
    qelCliPrintLine(s, "RSTP state(TK ONU only) : %s", on2(ONU_TPL_RSTP.get(f)));
    qelCliPrintLine(s, "IGMP FastLeave state    : %s", on2(ONU_TPL_FAST_LEAVE.get(f)));
    qelCliPrintLine(s, "IGMP Mode               : %s", igmp_mode(ONU_TPL_IGMP_MODE.get(f)));
}

// Shows a user template: the default notice, the binding, the name and counts, the users, the
// ONU-wide switches, then each UNI, between table rules.
void user_show(CliSession* s, int id) {
    const OnuTemplate& t = onuTempCfg[id];
    if (id == onuTempApply2All)
        qelCliPrintLine(s, "As the default template, this template will be apply to all onu.");
    qelCliTableRule(s, "");
    // A model id binding is shown in preference to a vendor id; with both zero, no binding line is
    // printed.
    if (t.modelId) {
        qelCliPrintLine(s, "Current template appley to ONU model id : 0x%08x.",
                        unsigned(t.modelId));
    } else if (t.venderId) {
        // The characters up to the first zero byte, then all four bytes.
        char text[5] = {};
        std::uint8_t b[4];
        // The bytes are taken most significant first, so the text follows that order, and a zero
        // first byte gives empty text.
        put_be32(b, t.venderId);
        for (int i = 0; i < 4 && b[i]; ++i) text[i] = char(b[i]);
        qelCliPrintLine(s, "Current template appley to ONU vender id : %s(0x%02x%02x%02x%02x).",
                        text, b[0], b[1], b[2], b[3]);
    }
    qelCliPrintLine(s, "Current template name:%s, %d CATV, %d PORT, %d POTS", t.templateName,
                    t.catvNum, t.portNum, t.potsNum);
    // The user count is recomputed on each show by scanning every ONU entry.
    qelCliPrintLine(s, "There are(is) %d ONU using this template.",
                    qelOnuTempUsers(std::uint16_t(id)));
    // CATV shows only when catvNum is exactly 1; POTS 1 shows for any POTS count, and POTS 2 only
    // for a count of 2.
    if (t.catvNum == 1) qelCliPrintLine(s, "CATV state: %s", on(ONU_TPL_CATV.get(t.onuFlags)));
    onu_wide(s, t);
    if (t.potsNum != 0) qelCliPrintLine(s, "POTS 1 Admin: %s", on(ONU_TPL_POTS1.get(t.onuFlags)));
    if (t.potsNum == 2) qelCliPrintLine(s, "POTS 2 Admin: %s", on(ONU_TPL_POTS2.get(t.onuFlags)));
    qelCliTableRule(s, "");
    // UNIs 1 to portNum, capped at ONU_TEMPLATE_UNI_COUNT, each after a blank line.
    for (int n = 1; n <= t.portNum && n <= ONU_TEMPLATE_UNI_COUNT; ++n) {
        CLI_EXT_WriteStrLine(s, "");
        uni_block(s, n, t.uni[n - 1]);
    }
    qelCliTableRule(s, "");
}

// The system template shows no name, binding or users and ignores its counts; it shows uni[0] as
// the settings for every UNI, with unnumbered labels.
void system_show(CliSession* s) {
    const OnuTemplate& t = onuTempCfg[0];
    const std::uint32_t f = t.onuFlags;
    if (onuTempApply2All == 0)
        qelCliPrintLine(s, "As the default template, this template will be apply to all onu.");
    qelCliPrintLine(s, "%s", std::string(64, '-').c_str());
    qelCliPrintLine(s, "CATV state: %s", on(ONU_TPL_CATV.get(f)));
    qelCliPrintLine(s, "FEC  state: %s", qelCliAdminText(ONU_TPL_FEC.get(f) != 3));
    qelCliPrintLine(s, "IGMP FastLeave state: %s", on2(ONU_TPL_FAST_LEAVE.get(f)));
    qelCliPrintLine(s, "IGMP Mode : %s", igmp_mode(ONU_TPL_IGMP_MODE.get(f)));
    // Only POTS1 is shown, since setting POTS admin on the system template writes both flags.
    qelCliPrintLine(s, "POTS Admin: %s", on(ONU_TPL_POTS1.get(f)));
    const OnuTemplateUni& u = t.uni[0];
    const std::uint32_t pf = u.portFlags;
    qelCliPrintLine(s, "UNI Admin: %s", on2(UNI_TPL_ADMIN.get(pf)));
    qelCliPrintLine(s, "UNI Auto-Nego state: %s", on2(UNI_TPL_AUTONEG.get(pf)));
    if (UNI_TPL_EGRESS_LIMIT.get(pf))
        qelCliPrintLine(s, "UNI Egress Rate: %u kbps", unsigned(u.egressRate));
    else
        qelCliPrintLine(s, "UNI Egress Rate: Disable");
    qelCliPrintLine(s, "UNI FlowCtrl state: %s", on(UNI_TPL_FLOW_CTRL.get(pf)));
    qelCliPrintLine(s, "UNI IGMP Max-Group: %d", u.igmpMaxGroup);
    qelCliPrintLine(s, "UNI IGMP Tag-Handle Mode: %s", tag_handle(u.tagHandleMode));
    switch_rules(s, u);
    vlan_list(s, u, "UNI IGMP Vlan List:");
    if (UNI_TPL_INGRESS_LIMIT.get(pf))
        qelCliPrintLine(s, "UNI Ingress Rate: %u kbps", unsigned(u.ingressRate));
    else
        qelCliPrintLine(s, "UNI Ingress Rate: Disable");
    qelCliPrintLine(s, "UNI Loop-Detect state: %s", on2(UNI_TPL_LOOP_DETECT.get(pf)));
    qelCliPrintLine(s, "UNI Looped state     : %s", on(UNI_TPL_LOOP_SHUTDOWN.get(pf)));
    qelCliPrintLine(s, "UNI AgingTime        : %u s", unsigned(u.macAgingTime));
    if (UNI_TPL_STATISTICS.get(pf) == 2) {
        qelCliPrintLine(s, "UNI Statistics Monitor state : Enable");
        qelCliPrintLine(s, "UNI Statistics Monitor Time: %u s", unsigned(u.statPeriod));
    } else {
        qelCliPrintLine(s, "UNI Statistics Monitor state : Disable");
    }
    vlan_lines(s, u, "UNI ");
}

}  // namespace

// Id 0 always shows the system template; a user id must be in range and have its capacity set.
// Every path returns 0, including a missing template.
int qelCliOnuTempShow(CliSession* session, int id) {
    if (id == 0) {
        system_show(session);
        return 0;
    }
    if (id < 0 || id >= ONU_TEMPLATE_COUNT || onuTempCfg[id].capacitySet != 1) {
        qelCliPrintLine(session, "ONU template configure-%d is not exist, err...", id);
        return 0;
    }
    user_show(session, id);
    return 0;
}

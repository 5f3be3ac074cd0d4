// The saved lines of a template's settings: the UNI lines that both the user
// template blocks and the system template's section of the switch file
// write, and that section itself.
#include <cstdio>

#include "config/onu_template_save.h"
#include "config/vlan_text.h"
#include "config/cfg_script.h"
#include "onu/feature/uni_rules.h"

namespace {

// The system template's lines use these prefixes in place of a template block. The ONU-wide lines
// take the first, and qelOnuSysTempSave passes the second to qelOnuTempUniSave, which puts it in
// front of every UNI command it writes.
constexpr char kSysPrefix[] = "system onu-template-config-system ";
constexpr char kSysUniPrefix[] = "system onu-template-config-system uni ";

// Stored types 1 to 3 name their traffic kinds. Type 0, and any value outside 1-3, prints "all".
const char* traffic_type_name(int type) {
    switch (type) {
    case 1: return "broadcast";
    case 2: return "broadcastAndMulticast";
    case 3: return "broadcastMulticastAndFloodedUnicast";
    default: return "all";
    }
}

// Callers skip mode 127 before calling this. Of the rest, 0 prints the snooping mode and every
// other value prints the controllable mode.
const char* igmp_mode_name(unsigned mode) {
    return mode == 0 ? "igmp-mld-snooping" : "controllable-igmp-mld";
}

// The number of leading switch rules with both halves set.
int switch_rules(const OnuTemplateUni& u) {
    // Counting stops at the first rule with a zero half. Rules {5,6},{0,7},{8,9} therefore give 1,
    // and the third rule is never written.
    int k = 0;
    while (k < int(u.switchRule.size()) && u.switchRule[k][0] && u.switchRule[k][1]) ++k;
    return k;
}

}  // namespace

// Nothing is written when the file or the prefix is null. Every line is the prefix followed by the
// command, so the prefix "config uni 2 " gives lines such as "config uni 2 ctc admin disable".
void qelOnuTempUniSave(std::FILE* f, const char* p, const OnuTemplateUni& u, bool tk) {
    if (!f || !p) return;
    if (tk) {
        // A zero age time or a zero MAC limit writes no line.
        if (u.bridgeAgeTime) std::fprintf(f, "%sbridge age-time %u\r\n", p, unsigned(u.bridgeAgeTime));
        if (u.macLimit) std::fprintf(f, "%sbridge mac-limit %u\r\n", p, unsigned(u.macLimit));
        // Rate 0 limits nothing: written once a command has set the traffic type or scheduling.
        if (u.ingressPolicingRate || u.trafficType)
            std::fprintf(f, "%sqos ingress-policing %u %s\r\n", p, unsigned(u.ingressPolicingRate),
                         traffic_type_name(u.trafficType));
        // As with ingress, a zero shaping rate is still written once the algorithm is nonzero.
        // Algorithm 0 prints weighted-fair, and any other value prints strict-priority.
        if (u.egressShapingRate || u.scheduleAlgorithm)
            std::fprintf(f, "%sqos egress-shapping %u %s\r\n", p, unsigned(u.egressShapingRate),
                         u.scheduleAlgorithm == 0 ? "weighted-fair" : "strict-priority");
    }
    const std::uint32_t flags = u.portFlags;
    // Admin and auto-negotiation write a line only for flag value 1, and only as "disable".
    if (UNI_TPL_ADMIN.get(flags) == 1) std::fprintf(f, "%sctc admin disable\r\n", p);
    if (UNI_TPL_AUTONEG.get(flags) == 1) std::fprintf(f, "%sctc auto-nego disable\r\n", p);
    // The egress and ingress rates are written only while their limit flag is set.
    if (UNI_TPL_EGRESS_LIMIT.get(flags)) std::fprintf(f, "%sctc egress-policing %u\r\n", p, unsigned(u.egressRate));
    if (UNI_TPL_FLOW_CTRL.get(flags)) std::fprintf(f, "%sctc flow-ctrl enable\r\n", p);
    if (u.igmpMaxGroup) std::fprintf(f, "%sctc igmp max-group %u\r\n", p, unsigned(u.igmpMaxGroup));
    // Mode 0 writes not-strip-vlan-tag. Mode 2 writes switch with the leading complete rules. Mode
    // 2 with no complete rule writes nothing, and so does any other mode.
    if (u.tagHandleMode == 0) {
        std::fprintf(f, "%sctc igmp tag-handle not-strip-vlan-tag\r\n", p);
    } else if (u.tagHandleMode == 2) {
        // With k = 2 and rules {10,20},{30,40}, the line ends "switch rule1 10 20 rule2 30 40".
        if (const int k = switch_rules(u)) {
            std::fprintf(f, "%sctc igmp tag-handle switch", p);
            for (int i = 0; i < k; ++i)
                std::fprintf(f, " rule%d %u %u", i + 1, unsigned(u.switchRule[i][0]), unsigned(u.switchRule[i][1]));
            std::fputs("\r\n", f);
        }
    }
    // The list is written only when its first entry is nonzero. Later zero entries are skipped, so
    // {100,0,200} gives "vlan-list 100,200".
    if (u.igmpVlanList[0]) {
        std::fprintf(f, "%sctc igmp vlan-list %u", p, unsigned(u.igmpVlanList[0]));
        for (std::size_t i = 1; i < u.igmpVlanList.size(); ++i)
            if (u.igmpVlanList[i]) std::fprintf(f, ",%u", unsigned(u.igmpVlanList[i]));
        std::fputs("\r\n", f);
    }
    if (UNI_TPL_INGRESS_LIMIT.get(flags)) std::fprintf(f, "%sctc ingress-policing %u\r\n", p, unsigned(u.ingressRate));
    if (UNI_TPL_LOOP_DETECT.get(flags) == 1) std::fprintf(f, "%sctc loop-detect disable\r\n", p);
    if (UNI_TPL_LOOP_SHUTDOWN.get(flags)) std::fprintf(f, "%sctc looped enable\r\n", p);
    // The aging time is written only when it differs from 300.
    if (u.macAgingTime != 300) std::fprintf(f, "%sctc mac-aging-time %u\r\n", p, unsigned(u.macAgingTime));
    // Off keeps its period too, pushed with the state; no command takes the default's 0.
    if (const unsigned stats = UNI_TPL_STATISTICS.get(flags);
        (stats == 1 || stats == 2) && kUniStatPeriodRule.takes(long(u.statPeriod)))
        std::fprintf(f, "%sctc statistics %s %u\r\n", p, stats == 2 ? "enable" : "disable",
                     unsigned(u.statPeriod));
    // A first byte of 0 is the vlan-pool form, which is always written. A nonzero first byte is
    // written only when the second byte differs from TPL_VLAN_TRANSPARENT.
    if (u.vlan[0] == 0 || u.vlan[1] != TPL_VLAN_TRANSPARENT) {
        // When the command does not fit this one-line buffer, qelVlanModeText returns -1 and no
        // line is written.
        char text[CFG_SCRIPT_LINE_MAX + 1];
        if (qelVlanModeText(u.vlan.data(), text, sizeof text) > 0) std::fprintf(f, "%s%s\r\n", p, text);
    }
}

// Only the first template record and its first UNI are written. Passing tk as false leaves out the
// bridge and QoS lines.
void qelOnuSysTempSave(std::FILE* f) {
    if (!f) return;
    const OnuTemplate& t = onuTempCfg[0];
    const std::uint32_t flags = t.onuFlags;
    // CATV writes a line only for value 0, as "disable". FEC and fast-leave write only their value
    // 2, as "enable".
    if (ONU_TPL_CATV.get(flags) == 0) std::fprintf(f, "%scatv disable\r\n", kSysPrefix);
    if (ONU_TPL_FEC.get(flags) == 2) std::fprintf(f, "%sctc fec enable\r\n", kSysPrefix);
    if (ONU_TPL_FAST_LEAVE.get(flags) == 2) std::fprintf(f, "%sctc igmp fast-leave enable\r\n", kSysPrefix);
    if (const unsigned mode = ONU_TPL_IGMP_MODE.get(flags); mode != 127)
        std::fprintf(f, "%sctc igmp mode %s\r\n", kSysPrefix, igmp_mode_name(mode));
    // Only the first POTS port's admin flag has a line in this section.
    if (ONU_TPL_POTS1.get(flags)) std::fprintf(f, "%spots ctc admin enable\r\n", kSysPrefix);
    qelOnuTempUniSave(f, kSysUniPrefix, t.uni[0], false);
}

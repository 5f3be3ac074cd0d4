// The template setting actions: the template mode's entry, capacity and
// delete, and every ONU-wide, UNI and POTS setting of a template. They change
// the template record only; ONUs get it at their next download.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/olt/onu_template.h"
#include "cli/olt/vlan_mode.h"
#include "config/cfg_script.h"
#include "onu/core/tables.h"
#include "platform/host/bytes.h"

namespace {

// Refusal written by usable() both for an id past the table and for a template whose capacity was
// never set (capacitySet != 1); every setter below that checks its template first can end here.
constexpr char kNoCapacity[] = "Current template can not be used until configuring the capacity.";
constexpr char kNoPort[] = "Can not configure this port for current template.";
constexpr char kNoPots[] = "Can not configure this POTS for current template.";
constexpr char kNoCatv[] = "Can not configure the catv for current template.";
// Start of the system template's replayed UNI lines; store_vlan uses its length to work out how
// much room the VLAN text has.
constexpr char kSysUniPrefix[] = "system onu-template-config-system uni ";
// store_vlan refuses a record whose length byte exceeds this, and the aggregation builder gets it
// as its limit, so the length byte plus the value fit in the UNI's VLAN area.
constexpr int kAreaValueMax = ONU_TEMPLATE_VLAN_SIZE - 1;  // the length byte's largest value

// Custom data of the session's mode; bytes 4 and 5 hold the template id, big-endian. A null
// session gives null, so qelCliModeOnuTemp reads 0 (the system template) and entering returns
// CLI_ERR_SILENT.
std::uint8_t* mode_data(CliSession* session) {
    return session ? static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session)) : nullptr;
}

// The session's template when it exists, else null after the refusal.
OnuTemplate* usable(CliSession* session) {
    // The id comes from the mode bytes; with no mode data it is 0, so the system template is used,
    // and it too must have its capacity set.
    const std::uint16_t id = qelCliModeOnuTemp(session);
    OnuTemplate* t = id < ONU_TEMPLATE_COUNT ? &onuTempCfg[id] : nullptr;
    if (!t || t->capacitySet != 1) {
        CLI_EXT_WriteStrLine(session, kNoCapacity);
        return nullptr;
    }
    return t;
}

// UNI n of the session's template, when the template has it.
OnuTemplateUni* usable_uni(CliSession* session, int uni) {
    OnuTemplate* t = usable(session);
    if (!t) return nullptr;
    // The system template (id 0) takes any UNI from 1 to ONU_TEMPLATE_UNI_COUNT, whatever its
    // portNum; a user template also needs uni <= portNum, so with portNum 4, UNI 5 is refused with
    // kNoPort.
    const bool system = qelCliModeOnuTemp(session) == 0;
    if (uni < 1 || uni > ONU_TEMPLATE_UNI_COUNT || (!system && uni > t->portNum)) {
        CLI_EXT_WriteStrLine(session, kNoPort);
        return nullptr;
    }
    return &t->uni[uni - 1];
}

int set_onu_flag(CliSession* session, const TplFlag& flag, int value) {
    OnuTemplate* t = usable(session);
    if (!t) return 1;
    t->onuFlags = flag.set(t->onuFlags, std::uint32_t(value));
    return 0;
}

// Same as set_onu_flag for a UNI's portFlags: the UNI must pass usable_uni, and the result is cut
// to 16 bits because portFlags is 16-bit.
int set_port_flag(CliSession* session, int uni, const TplFlag& flag, int value) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->portFlags = std::uint16_t(flag.set(u->portFlags, std::uint32_t(value)));
    return 0;
}

// Stores a built VLAN setting when its saved line fits the replay's line:
// the line is the template's prefix, the command and CR LF.
int store_vlan(CliSession* session, int uni, const VlanModeRec& rec) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    // rec[0] is the value's length and the value follows it, so the area needs rec[0] + 1 bytes.
    if (rec[0] > kAreaValueMax) {
        CLI_EXT_WriteStrLine(session, "Bad value");
        return 1;
    }
    char prefix[48];
    // The saved line is prefix, command and CR LF, so the prefix must match the one the replay
    // writes: the fixed system prefix for id 0, else "config uni N ".
    if (qelCliModeOnuTemp(session) == 0) std::snprintf(prefix, sizeof prefix, "%s", kSysUniPrefix);
    else std::snprintf(prefix, sizeof prefix, "config uni %d ", uni);
    // Room left for the command text, counting its terminator: limit minus CR LF minus prefix,
    // plus one. If CFG_SCRIPT_LINE_MAX were 256, "config uni 3 " (13 chars) would leave 256 - 2 -
    // 13 + 1 = 242.
    const std::size_t room = std::size_t(CFG_SCRIPT_LINE_MAX) - 2 - std::strlen(prefix) + 1;
    char text[CFG_SCRIPT_LINE_MAX + 1];
    // The text is only rendered to check that it fits; a negative result refuses the record and
    // leaves the UNI's VLAN area as it was.
    if (qelVlanModeText(rec.data(), text, room) < 0) {
        CLI_EXT_WriteStrLine(session, "Bad value");
        return 1;
    }
    // Clearing first leaves no bytes of an earlier, longer setting behind. The copy takes rec[0] +
    // 1 bytes but at least 2: transparent (length 1) copies 2, and pool (length 0) also copies 2
    // so that byte 1 survives.
    u->vlan.fill(0);
    // The pool setting (width 0) keeps its pool number in the mode byte.
    std::memcpy(u->vlan.data(), rec.data(), std::max<std::size_t>(rec[0] + 1u, 2));
    return 0;
}

}  // namespace

// Selects the template the session's template commands act on by storing id big-endian in mode
// bytes 4 and 5, e.g. 258 becomes 0x01, 0x02. The id is not range-checked here; usable() checks it
// on each use.
int qel_cli_enter_onu_temp(CliSession* session, std::uint16_t id) {
    std::uint8_t* md = mode_data(session);
    if (!md) return CLI_ERR_SILENT;
    md[4] = std::uint8_t(id >> 8);
    md[5] = std::uint8_t(id);
    return 0;
}

// Reads back what qel_cli_enter_onu_temp stored; with no session or mode data it returns 0, the
// system template.
std::uint16_t qelCliModeOnuTemp(CliSession* session) {
    const std::uint8_t* md = mode_data(session);
    return md ? get_be16(md + 4) : 0;
}

// A name must be non-empty and at most ONU_TEMPLATE_NAME_SIZE - 1 bytes, leaving the field room
// for a terminating zero; control bytes, DEL, space, '#' and '"' are refused, while bytes from
// 0x80 up pass.
bool qelOnuTempNameValid(const char* name) {
    if (!name || !*name) return false;
    const std::size_t n = std::strlen(name);
    if (n > ONU_TEMPLATE_NAME_SIZE - 1) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '#' || c == '"') return false;
    }
    return true;
}

// Counts the ONU entries across every PON whose flag word, shifted right by
// ONU_FLAG_TEMPLATE_SHIFT, equals id, so every bit above the shift counts as part of the id.
// Delete refuses a template with users, and the show prints the count.
int qelOnuTempUsers(std::uint16_t id) {
    int n = 0;
    for (auto& pon : onuCfg)
        for (auto& e : pon)
            if ((e.flags.load() >> ONU_FLAG_TEMPLATE_SHIFT) == id) ++n;
    return n;
}

// ---------------------------------------------------------------- life cycle
int qelCliOnuTempConfCap(CliSession* session, int catvNum, int portNum, int potsNum, const char* name) {
    // Sets the capacity and name of the session's template, which makes it usable. An invalid name
    // gets a message without a line end, and an out-of-range id is refused silently. The counts
    // are cut to 8 bits with no range check here.
    if (!qelOnuTempNameValid(name)) {
        CLI_EXT_WriteStr(session, "invalid template name.");
        return 1;
    }
    const std::uint16_t id = qelCliModeOnuTemp(session);
    if (id >= ONU_TEMPLATE_COUNT) return 1;
    OnuTemplate& t = onuTempCfg[id];
    t.catvNum = std::uint8_t(catvNum);
    t.portNum = std::uint8_t(portNum);
    t.potsNum = std::uint8_t(potsNum);
    // The zeroed field supplies the terminator, since a valid name is shorter than the field;
    // capacitySet is set only after the name and counts are in place.
    std::memset(t.templateName, 0, sizeof t.templateName);
    std::memcpy(t.templateName, name, std::strlen(name));
    t.capacitySet = 1;
    return 0;
}

// Id 0, the system template, is refused by the lower bound with the same message as a missing
// template, so it can never be deleted.
int qelCliOnuTempConfDel(CliSession* session, int id) {
    if (id < 1 || id >= ONU_TEMPLATE_COUNT || onuTempCfg[id].capacitySet != 1) {
        CLI_EXT_WriteStrLine(session, "Current ONU template configure is not exist, err...");
        return 1;
    }
    if (qelOnuTempUsers(std::uint16_t(id)) > 0) {
        CLI_EXT_WriteStrLine(session, "Current ONU template configure is in using now, can't be deleted.");
        return 1;
    }
    OnuTemplate& t = onuTempCfg[id];
    // Clearing capacitySet makes usable() and the show treat the slot as missing; the counts and
    // name are zeroed, and the template is then handed to onuTempSettingsCopy together with
    // template 0.
    t.capacitySet = 0;
    t.catvNum = t.portNum = t.potsNum = 0;
    std::memset(t.templateName, 0, sizeof t.templateName);
    onuTempSettingsCopy(t, onuTempCfg[0]);  // the bindings stay
    return 0;
}

// ---------------------------------------------------------------- ONU-wide
int qelCliOnuTempCatvConfig(CliSession* session, int admin) {
    OnuTemplate* t = usable(session);
    if (!t) return 1;
    // Only a user template needs a CATV in its capacity; the system template may always set the
    // switch.
    if (qelCliModeOnuTemp(session) != 0 && t->catvNum == 0) {
        CLI_EXT_WriteStrLine(session, kNoCatv);
        return 1;
    }
    t->onuFlags = ONU_TPL_CATV.set(t->onuFlags, std::uint32_t(admin));
    return 0;
}

// These one-line setters store the value as given through set_onu_flag, so each refuses a template
// without capacity and returns 1.
int qelCliOnuTempFecConfig(CliSession* session, int admin) { return set_onu_flag(session, ONU_TPL_FEC, admin); }
int qelCliOnuTempIgmpFastleaveConfig(CliSession* session, int state) {
    return set_onu_flag(session, ONU_TPL_FAST_LEAVE, state);
}
int qelCliOnuTempIgmpModeConfig(CliSession* session, int mode) {
    return set_onu_flag(session, ONU_TPL_IGMP_MODE, mode);
}
int qelCliOnuTempProtectConfig(CliSession* session, int admin) {
    return set_onu_flag(session, ONU_TPL_PROTECTION, admin);
}
int qelCliOnuTempRstpConfig(CliSession* session, int admin) { return set_onu_flag(session, ONU_TPL_RSTP, admin); }

int qelCliOnuTempVoipPotsAdminConfig(CliSession* session, int pots, int admin) {
    OnuTemplate* t = usable(session);
    if (!t) return 1;
    // The range check uses potsNum for the system template too, so it needs a potsNum of at least
    // the given port; on a user template, ports 1 and 2 each pick their own flag.
    if (pots < 1 || pots > t->potsNum) {
        CLI_EXT_WriteStrLine(session, kNoPots);
        return 1;
    }
    // The system template has one switch for every POTS port.
    const bool system = qelCliModeOnuTemp(session) == 0;
    if (system || pots == 1) t->onuFlags = ONU_TPL_POTS1.set(t->onuFlags, std::uint32_t(admin));
    if (system || pots == 2) t->onuFlags = ONU_TPL_POTS2.set(t->onuFlags, std::uint32_t(admin));
    return 0;
}

// ---------------------------------------------------------------- UNI switches
int qelCliOnuUniTempAdminConfig(CliSession* session, int uni, int admin) {
    return set_port_flag(session, uni, UNI_TPL_ADMIN, admin);
}
int qelCliOnuUniTempAutoNegoConfig(CliSession* session, int uni, int admin) {
    return set_port_flag(session, uni, UNI_TPL_AUTONEG, admin);
}
int qelCliOnuUniTempFlowctrlConfig(CliSession* session, int uni, int admin) {
    return set_port_flag(session, uni, UNI_TPL_FLOW_CTRL, admin);
}
int qelCliOnuUniTempLoopbackConfig(CliSession* session, int uni, int admin) {
    return set_port_flag(session, uni, UNI_TPL_LOOP_DETECT, admin);
}
int qelCliOnuUniTempLoopedConfig(CliSession* session, int uni, int admin) {
    return set_port_flag(session, uni, UNI_TPL_LOOP_SHUTDOWN, admin);
}

// The status flag and the period are written together; the period is stored even when the status
// turns monitoring off, and the show prints it only when the flag is 2.
int qelCliOnuUniTempStatisticsConfig(CliSession* session, int uni, int status, std::uint32_t period) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->portFlags = std::uint16_t(UNI_TPL_STATISTICS.set(u->portFlags, std::uint32_t(status)));
    u->statPeriod = period;
    return 0;
}

// Rate 0 turns the limit off and keeps the rate.
int qelCliOnuUniTempEgressRateConfig(CliSession* session, int uni, std::uint32_t rate) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    if (rate) u->egressRate = rate;
    u->portFlags = std::uint16_t(UNI_TPL_EGRESS_LIMIT.set(u->portFlags, rate ? 1 : 0));
    return 0;
}

// As for egress: rate 0 clears the limit flag and keeps the old ingressRate, while any other rate
// replaces it and sets the flag.
int qelCliOnuUniTempIngressRateConfig(CliSession* session, int uni, std::uint32_t rate) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    if (rate) u->ingressRate = rate;
    u->portFlags = std::uint16_t(UNI_TPL_INGRESS_LIMIT.set(u->portFlags, rate ? 1 : 0));
    return 0;
}

// ---------------------------------------------------------------- UNI multicast
int qelCliOnuUniTempMulticastMaxGroupConfig(CliSession* session, int uni, int groups) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->igmpMaxGroup = std::uint8_t(groups);
    return 0;
}

// Modes 0 and 1 leave switchRule as it is; the show lists the rules only in mode 2.
int qelCliOnuUniTempMulticastTagNotStrip(CliSession* session, int uni) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->tagHandleMode = 0;
    return 0;
}

int qelCliOnuUniTempMulticastTagStrip(CliSession* session, int uni) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->tagHandleMode = 1;
    return 0;
}

// Mode 2: every rule is cleared, then pairs supplies k rules of two values each, in order. Pairs
// beyond switchRule's size are dropped, and k <= 0 leaves all rules zero. E.g. k 2 with
// {10,100,20,200} gives rules 10<->100 and 20<->200.
int qelCliOnuUniTempMulticastTagSwitch(CliSession* session, int uni, int k, const std::uint16_t* pairs) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->tagHandleMode = 2;
    for (auto& rule : u->switchRule) rule = {0, 0};
    for (int i = 0; i < k && i < int(u->switchRule.size()); ++i) u->switchRule[i] = {pairs[2 * i], pairs[2 * i + 1]};
    return 0;
}

int qelCliOnuUniTempMulticastVlanConfig(CliSession* session, int uni, const char* list) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    // The word "null" empties the list. A decode failure leaves the old list in place; on success
    // the list is cleared and the n decoded VLANs fill slots from 0.
    if (list && std::strcmp(list, "null") == 0) {
        u->igmpVlanList.fill(0);
        return 0;
    }
    std::uint16_t values[VLAN_TAG_LIST_MAX] = {};
    std::uint16_t n = 0;
    if (qelVlanTagStrdecode(list, &n, values) != 0) {
        CLI_EXT_WriteStrLine(session, "Bad parameter....");
        return 1;
    }
    u->igmpVlanList.fill(0);
    for (int i = 0; i < n; ++i) u->igmpVlanList[i] = values[i];
    return 0;
}

int qelCliOnuUniTempAgingTimeConfig(CliSession* session, int uni, std::uint32_t seconds) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->macAgingTime = seconds;
    return 0;
}

// ---------------------------------------------------------------- UNI VLAN modes
int qelCliOnuUniTempVlanTransparentConfig(CliSession* session, int uni) {
    VlanModeRec rec{};
    rec[0] = 1;
    rec[1] = VLAN_MODE_TRANSPARENT;
    return store_vlan(session, uni, rec);
}

int qelCliOnuUniTempVlanTagConfig(CliSession* session, int uni, const char* tpid, int cos, int vlan) {
    // The UNI is checked before building, so a refused port gets kNoPort before any build message;
    // store_vlan checks it again.
    if (!usable_uni(session, uni)) return 1;
    VlanModeRec rec{};
    if (qelVlanTagBuild(session, tpid, cos, vlan, rec)) return 1;
    return store_vlan(session, uni, rec);
}

int qelCliOnuUniTempVlanTrunkConfig(CliSession* session, int uni, const char* tpid, int cos, int vlan,
                                    const char* list) {
    if (!usable_uni(session, uni)) return 1;
    VlanModeRec rec{};
    if (qelVlanTrunkBuild(session, tpid, cos, vlan, list, rec)) return 1;
    return store_vlan(session, uni, rec);
}

int qelCliOnuUniTempVlanAggregationConfig(CliSession* session, int uni, const char* tpid, int cos,
                                          int vlan, const char* const* lists) {
    if (!usable_uni(session, uni)) return 1;
    VlanModeRec rec{};
    // The aggregation builder is given kAreaValueMax as its limit, matching store_vlan's length
    // check.
    if (qelVlanAggregationBuild(session, tpid, cos, vlan, lists, kAreaValueMax, rec)) return 1;
    return store_vlan(session, uni, rec);
}

int qelCliOnuUniTempVlanTranslateConfig(CliSession* session, int uni, const char* tpid, int cos,
                                        int vlan, const char* const* lists) {
    if (!usable_uni(session, uni)) return 1;
    VlanModeRec rec{};
    if (qelVlanTranslationBuild(session, tpid, cos, vlan, lists, rec)) return 1;
    return store_vlan(session, uni, rec);
}

// A pool has length 0, with the pool number, cut to 8 bits, in byte 1.
int qelCliOnuUniTempVlanPoolConfig(CliSession* session, int uni, int pool) {
    VlanModeRec rec{};
    rec[0] = 0;
    rec[1] = std::uint8_t(pool);
    return store_vlan(session, uni, rec);
}

// ---------------------------------------------------------------- vendor-extension ONUs
int qelCliOnuUniTempBridgeMacLimitSet(CliSession* session, int uni, int count) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->macLimit = std::uint16_t(count);
    return 0;
}

int qelCliOnuUniTempBridgeAgeTimeSet(CliSession* session, int uni, int seconds) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->bridgeAgeTime = std::uint16_t(seconds);
    return 0;
}

// Rate and algorithm are stored together; the show names algorithm 0 weighted-fair and any other
// strict priority.
int qelCliOnuUniTempQosEgressShappingSet(CliSession* session, int uni, std::uint32_t rate, int algorithm) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->egressShapingRate = rate;
    u->scheduleAlgorithm = std::uint8_t(algorithm);
    return 0;
}

// The show names traffic types 1 to 4 and prints any other as unknown.
int qelCliOnuUniTempQosIngressPolicingSet(CliSession* session, int uni, std::uint32_t rate, int type) {
    OnuTemplateUni* u = usable_uni(session, uni);
    if (!u) return 1;
    u->ingressPolicingRate = rate;
    u->trafficType = std::uint8_t(type);
    return 0;
}

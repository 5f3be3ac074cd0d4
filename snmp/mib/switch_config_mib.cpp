// The uplink switch's global settings over SNMP: the scalar groups
// switchConfig, vlanMode, mirror, igmpsnooping, rstpConfig and
// swPortMacClear of the private switch branch. Each object reads and writes
// the switch layer at once; the values live in swCfg until sw.cfg is saved.
#include <cstring>

#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/mac.h"
#include "switch/port.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"

namespace {

// Switch port numbers: the uplink GE ports are 21 to 24 and the PON ports 17 to 20.
constexpr int kFirstGe = 21, kLastGe = 24, kFirstPonPort = 17, kLastPonPort = 20;
// The enabled and disabled values of the admin objects.
constexpr long kEnabled = 1, kDisabled = 2;

// ---- switchConfig ----

const oid switchConfig_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 1};

int switchMode_get(MibValue& v) {
    // workMode is stored as 0 to 4 and shown as 1 to 5.
    v = mib_int(swCfg.workMode + 1);
    return 0;
}
// The rule takes the modes the switch takes (1-5 for 0-4).
int switchMode_set(const MibValue& v) { return kpx_olt_work_mode(int(v.num) - 1) ? SNMP_ERR_COMMITFAILED : 0; }
// Objects this agent refuses to write.
int not_writable(const MibValue&) { return SNMP_ERR_NOTWRITABLE; }

int macAddrAgingTime_get(MibValue& v) {
    std::uint32_t seconds = 0;
    // A failed read of the aging timer answers genErr.
    if (kpx_l2_dynamic_aging_timer_get(&seconds) != 0) return SNMP_ERR_GENERR;
    v = mib_int(long(seconds));
    return 0;
}

// destinedSNIPort always reads 0 and refuses writes; macAddrAgingTime writes go through
// qelSwMacAgingSet.
const MibScalar switchConfig_objects[] = {
    {.sub = 1, .name = "switchMode", .type = ASN_INTEGER, .rule = &kSwWorkModeRule, .get = switchMode_get,
     .set = switchMode_set},
    {.sub = 2, .name = "destinedSNIPort", .type = ASN_INTEGER, .get = mib_fixed<0>, .set = not_writable},
    {.sub = 3, .name = "macAddrAgingTime", .type = ASN_INTEGER, .rule = &kSwMacAgingRule,
     .get = macAddrAgingTime_get, .set = mib_rule_set<qelSwMacAgingSet>},
};

// ---- vlanMode ----

const oid vlanMode_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 4, 4};

int vlanMode_get(MibValue& v) {
    std::uint8_t mode = 0;
    if (kpx_8021Q_vlan_get(&mode) != 0) return SNMP_ERR_GENERR;
    // Any mode other than 1 reads as 2, the transparent mode.
    v = mib_int(mode == 1 ? 1 : 2);
    return 0;
}
// 1 is 802.1Q mode, 2 transparent mode.
int vlanMode_set(const MibValue& v) { return kpx_8021Q_vlan_set(v.num == 1 ? 1 : 0) ? SNMP_ERR_COMMITFAILED : 0; }

const MibScalar vlanMode_objects[] = {
    {.sub = 1, .name = "vlanMode", .type = ASN_INTEGER, .rule = &kSwVlanModeRule, .get = vlanMode_get,
     .set = vlanMode_set},
};

// ---- mirror ----

const oid mirror_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 7};
constexpr std::uint32_t DIR_NONE = 0, DIR_EGRESS = 1, DIR_INGRESS = 2, DIR_BOTH = 3, DIR_MAX = 4;

// The port's bit in a source bitmap: bit 7 GE 1 ... bit 4 GE 4, bit 3 PON 1
// ... bit 0 PON 4.
std::uint8_t mirror_bit(int port) {
    // For example, port 22 gives 0x80 >> 1 = 0x40 and port 19 gives 0x08 >> 2 = 0x02.
    return std::uint8_t(port >= kFirstGe ? 0x80 >> (port - kFirstGe) : 0x08 >> (port - kFirstPonPort));
}

int destinationPort_get(MibValue& v) {
    std::uint8_t port = 0;
    if (kpx_mirror_dest_port_get(&port) != 0) return SNMP_ERR_GENERR;
    // Switch ports 21 to 24 are shown as 1 to 4, so 23 reads 3, and 0 means no destination.
    v = mib_int(port == 0 ? 0 : port - 20);
    return 0;
}
int destinationPort_set(const MibValue& v) {
    // The reverse mapping: 3 goes to port 23 and 0 stays 0.
    return kpx_mirror_dest_port_set(v.num == 0 ? 0 : int(v.num) + 20) ? SNMP_ERR_COMMITFAILED : 0;
}

// The bitmap of the ports whose direction includes `dir`, and three zero bytes.
template <std::uint32_t Dir>
int mirror_sources_get(MibValue& v) {
    std::uint8_t bits = 0;
    // Covers ports 17 to 24, the PON ports and then the GE ports.
    for (int port = kFirstPonPort; port <= kLastGe; ++port) {
        std::uint32_t d = swCfg.mirror.direction[port];
        // A port is listed when its direction is this one or both.
        if (d == Dir || d == DIR_BOTH) bits |= mirror_bit(port);
    }
    // Four octets: the bitmap, then three zero bytes.
    v = mib_str(std::string{char(bits), 0, 0, 0});
    return 0;
}

// New direction of a port whose current one is d, for the direction `dir`
// (ingress or egress) set or cleared.
std::uint32_t mirror_direction(std::uint32_t d, std::uint32_t dir, bool set) {
    const std::uint32_t other = dir == DIR_INGRESS ? DIR_EGRESS : DIR_INGRESS;
    // Setting ingress on an egress-only port gives both; a port already holding the direction
    // keeps it.
    if (set) return d == DIR_NONE ? dir : d == other ? DIR_BOTH : d;
    // Clearing ingress from both leaves egress; clearing a direction the port lacks changes
    // nothing.
    return d == dir ? DIR_NONE : d == DIR_BOTH ? other : d;
}

// PON 4 down to PON 1, then GE 4 down to GE 1; a stored direction beyond 4
// stops there.
template <std::uint32_t Dir>
int mirror_sources_set(const MibValue& v) {
    // An empty string counts as bitmap 0, which clears this direction on every port.
    const std::uint8_t bits = v.str.empty() ? 0 : std::uint8_t(v.str[0]);
    for (int port : {20, 19, 18, 17, 24, 23, 22, 21}) {
        std::uint32_t d = swCfg.mirror.direction[port];
        // Ports handled before this one keep the directions already written.
        if (d > DIR_MAX) return SNMP_ERR_COMMITFAILED;
        // A port whose bit is set gains the direction and any other port loses it.
        kpx_mirror_port_set(port, mirror_direction(d, Dir, bits & mirror_bit(port)));
    }
    return 0;
}

int sourceVlan_get(MibValue& v) {
    // sourceVlan always reads as 18 zero octets.
    v = mib_str(std::string(18, '\0'));
    return 0;
}
// Writes to this object are accepted and go nowhere.
int accepted(const MibValue&) { return 0; }

int operation_get(MibValue& v) {
    // The mirror enable state exactly as swCfg stores it.
    v = mib_int(swCfg.mirror.enable);
    return 0;
}
int operation_set(const MibValue& v) { return kpx_mirror_set(int(v.num)) ? SNMP_ERR_COMMITFAILED : 0; }

const MibScalar mirror_objects[] = {
    {.sub = 1, .name = "destinationPort", .type = ASN_INTEGER, .rule = &kSwMirrorDestRule, .get = destinationPort_get,
     .check = mib_rule_check<qelSwMirrorDestCheck>, .set = destinationPort_set},
    {.sub = 2, .name = "sourceIngressPorts", .type = ASN_OCTET_STR, .rule = &kSwMirrorSourceRule,
     .get = mirror_sources_get<DIR_INGRESS>, .set = mirror_sources_set<DIR_INGRESS>},
    {.sub = 3, .name = "sourceEgressPorts", .type = ASN_OCTET_STR, .rule = &kSwMirrorSourceRule,
     .get = mirror_sources_get<DIR_EGRESS>, .set = mirror_sources_set<DIR_EGRESS>},
    {.sub = 4, .name = "sourceVlan", .type = ASN_OCTET_STR, .get = sourceVlan_get, .set = accepted},
    {.sub = 5, .name = "operation", .type = ASN_INTEGER, .rule = &kSwMirrorAdminRule, .get = operation_get,
     .set = operation_set},
};

// ---- igmpsnooping ----

const oid igmpsnooping_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 8};
// IGMP modes: 0 for snooping and 3 for disabled; any mode other than 3 reads as enabled.
constexpr std::uint8_t kIgmpModeSnooping = 0, kIgmpModeDisabled = 3;
// The unknown-multicast drop setting is applied to every VLAN from 1 to 4094.
constexpr std::uint16_t kVlanLast = 4094;

int igmpsnoopingAdmin_get(MibValue& v) {
    v = mib_int(qelIgmpModeGet() == kIgmpModeDisabled ? kDisabled : kEnabled);
    return 0;
}

// Snooping on drops unknown multicast on every VLAN and restarts the group
// tables; off forwards it again. A change to the state it has does nothing.
int igmpsnoopingAdmin_set(const MibValue& v) {
    std::uint8_t on = 0;
    if (kpx_igmpsnooping_get(&on) != 0) return 0;
    if (v.num == kEnabled) {
        if (on) return 0;
        kpx_igmpsnooping_set(1);
        for (std::uint16_t vlan = 1; vlan <= kVlanLast; ++vlan) qelIgmpSnoopingDropUnknownSet(1, vlan);
        // After the drop setting, the proxy parameters go back to their defaults and both group
        // tables are flushed before the mode is switched to snooping.
        qelIgmpProxyParaDefault();
        igmpEntryFlush();
        iptvTableFlush();
        qelIgmpModeSet(kIgmpModeSnooping);
        return 0;
    }
    if (!on) return 0;
    // A failure to turn snooping off answers commitFailed before any VLAN or mode is touched.
    if (kpx_igmpsnooping_set(0) != 0) return SNMP_ERR_COMMITFAILED;
    for (std::uint16_t vlan = 1; vlan <= kVlanLast; ++vlan) qelIgmpSnoopingDropUnknownSet(0, vlan);
    qelIgmpModeSet(kIgmpModeDisabled);
    return 0;
}

// One getter for either aging field, chosen by the member pointer.
template <std::uint32_t IgmpCfg::*Field>
int igmp_aging_get(MibValue& v) {
    IgmpCfg cfg{};
    if (qelIgmpCfgGet(&cfg) != 0) return SNMP_ERR_GENERR;
    // Only the low 16 bits are shown: 0x10078 reads as 120.
    v = mib_int(long(cfg.*Field & 0xFFFF));
    return 0;
}

int igmpsnoopingVlanData_get(MibValue& v) {
    // The VLAN data always reads as one zero octet.
    v = mib_str(std::string(1, '\0'));
    return 0;
}

const MibScalar igmpsnooping_objects[] = {
    {.sub = 1, .name = "igmpsnoopingAdmin", .type = ASN_INTEGER, .rule = &kIgmpSnoopingAdminRule,
     .get = igmpsnoopingAdmin_get, .set = igmpsnoopingAdmin_set},
    // The aging times have no command and no saved line: read only (a SET answers notWritable).
    {.sub = 2, .name = "igmpsnoopingRouterAgingTime", .type = ASN_INTEGER,
     .get = igmp_aging_get<&IgmpCfg::routerAging>, .set = not_writable},
    {.sub = 3, .name = "igmpsnoopingHostAgingTime", .type = ASN_INTEGER,
     .get = igmp_aging_get<&IgmpCfg::hostAging>, .set = not_writable},
    {.sub = 4, .name = "igmpsnoopingVlanData", .type = ASN_OCTET_STR, .get = igmpsnoopingVlanData_get,
     .set = accepted},
};

// ---- rstpConfig ----

const oid rstpConfig_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 6, 1};

int rstpEnable_get(MibValue& v) {
    // Reads enabled when the RSTP enable state is nonzero.
    v = mib_int(rstpGetEnableHdl() ? kEnabled : kDisabled);
    return 0;
}
int rstpEnable_set(const MibValue& v) {
    // Any value other than 1 disables RSTP; the set always answers success.
    if (v.num == kEnabled)
        rstpEnableHdl();
    else
        rstpDisableHdl();
    return 0;
}

// Wraps any RSTP getter callable with no arguments; its result is shown as an integer.
template <auto Get>
int rstp_get(MibValue& v) {
    v = mib_int(long(Get()));
    return 0;
}
template <int (*Set)(int)>
int rstp_set(const MibValue& v) {
    // A nonzero result from the setter answers commitFailed.
    return Set(int(v.num)) ? SNMP_ERR_COMMITFAILED : 0;
}
template <const std::uint8_t* (*Get)()>
int rstp_mac_get(MibValue& v) {
    // Six octets are copied from the returned pointer, so it must point at a full MAC address.
    const std::uint8_t* mac = Get();
    v = mib_str(std::string(reinterpret_cast<const char*>(mac), 6));
    return 0;
}

const MibScalar rstpConfig_objects[] = {
    {.sub = 1, .name = "rstpEnable", .type = ASN_INTEGER, .rule = &kRstpAdminRule, .get = rstpEnable_get,
     .set = rstpEnable_set},
    {.sub = 2, .name = "bridgePri", .type = ASN_INTEGER, .rule = &kRstpBridgePriRule, .get = rstp_get<rstpGetBrgPriHdl>,
     .check = mib_rule_check<qelRstpBridgePriCheck>, .set = rstp_set<rstpSetBrgPriHdl>},
    {.sub = 3, .name = "bridgeMaxAge", .type = ASN_INTEGER, .rule = &kRstpMaxAgeRule, .get = rstp_get<rstpGetBrgMaxAgeHdl>,
     .check = mib_rule_check<qelRstpMaxAgeCheck>, .set = rstp_set<rstpSetBrgMaxAgeHdl>},
    {.sub = 4, .name = "bridgeForwardDelay", .type = ASN_INTEGER, .rule = &kRstpFdelayRule,
     .get = rstp_get<rstpGetBrgFDelayHdl>, .check = mib_rule_check<qelRstpFdelayCheck>,
     .set = rstp_set<rstpSetBrgFDelayHdl>},
    {.sub = 5, .name = "transmitHoldCount", .type = ASN_INTEGER, .rule = &kRstpHoldCountRule,
     .get = rstp_get<rstpGetTranHoldCountHdl>, .check = mib_rule_check<qelRstpHoldCountCheck>,
     .set = rstp_set<rstpSetTranHoldCountHdl>},
    {.sub = 6, .name = "bridgeIdAddr", .type = ASN_OCTET_STR, .get = rstp_mac_get<rstpGetBrgMac>},
    {.sub = 7, .name = "bridgeHelloTime", .type = ASN_INTEGER, .rule = &kRstpHelloRule,
     .get = rstp_get<rstpGetBrgHelloTimeHdl>, .check = mib_rule_check<qelRstpHelloCheck>,
     .set = rstp_set<rstpSetBrgHelloTimeHdl>},
    {.sub = 8, .name = "rootPri", .type = ASN_INTEGER, .get = rstp_get<rstpGetRootBrgPriHdl>},
    {.sub = 9, .name = "rootAddr", .type = ASN_OCTET_STR, .get = rstp_mac_get<rstpGetRootBrgMac>},
    {.sub = 10, .name = "rootPathCost", .type = ASN_INTEGER, .get = rstp_get<rstpGetRootPathCostHdl>},
};

// ---- swPortMacClear ----

const oid swPortMacClear_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 3};

// 2 deletes every learned address of the uplink and PON ports.
int swPortMacClear_set(const MibValue& v) {
    // Only the value 2 does anything; every other value answers commitFailed.
    if (v.num != 2) return SNMP_ERR_COMMITFAILED;
    // Hands kpx_unicast_dynamic_del to the address walk, which deletes the learned entries; the
    // walk's result is not checked.
    kpx_l2_addr_get(kpx_unicast_dynamic_del, nullptr);
    return 0;
}

const MibScalar swPortMacClear_objects[] = {
    {.sub = 5, .name = "swPortMacClear", .type = ASN_INTEGER, .get = mib_fixed<0>, .set = swPortMacClear_set},
};

} // namespace

// Each group pairs a name and a base OID with its objects, whose .sub numbers complete the OID.
const MibScalarGroup switchConfig_module{"switchConfig", switchConfig_oid, switchConfig_objects};
const MibScalarGroup vlanMode_module{"vlanMode", vlanMode_oid, vlanMode_objects};
const MibScalarGroup mirror_module{"mirror", mirror_oid, mirror_objects};
const MibScalarGroup igmpsnooping_module{"igmpsnooping", igmpsnooping_oid, igmpsnooping_objects};
const MibScalarGroup rstpConfig_module{"rstpConfig", rstpConfig_oid, rstpConfig_objects};
const MibScalarGroup swPortMacClear_module{"swPortMacClear", swPortMacClear_oid, swPortMacClear_objects};

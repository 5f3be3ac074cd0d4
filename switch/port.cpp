/*
 * Applies switch port settings through the SDK on one unit and records each accepted value in
 * swCfg.port, from which kpx_port_ctrl_get answers for the configured attributes, while the actual
 * speed, duplex, pause and link state are read from the chip. It also covers frame size, TPID, GE
 * medium and statistics reads, which share one helper. The OLT work modes rewrite the egress masks
 * of ports 17-24, and the user-defined groups of mode 5 keep their masks in swCfg.diyMask. Every
 * mode change compares against swCfg.workMode as the previous mode, so that field is written only
 * after the ports are set.
 */
#include "switch/port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "olt/olt_apply.h"
#include "platform/switchsdk/bcm.h"
#include "switch/mac.h"
#include "switch/port_list.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"

namespace {

constexpr int kUnit = 0;
// The 10 and 100 Mbit/s half and full duplex abilities: added to the advertisement when
// auto-negotiation is enabled, and removed from it by the 1000 Mbit/s speed setting.
constexpr std::uint32_t kAbil10_100 = BCM_PORT_ABIL_10MB_HD | BCM_PORT_ABIL_10MB_FD |
                                      BCM_PORT_ABIL_100MB_HD | BCM_PORT_ABIL_100MB_FD;

// One-bit mask of a switch port number; the shift only holds for ports below 32.
std::uint32_t bit(int port) { return 1u << port; }

// Replaces the set of ports this port may forward to with mask; the SDK result is not checked.
void egress_set(int port, std::uint32_t mask) { bcm_port_egress_set(kUnit, port, -1, bcm_pbmp(mask)); }

// Egress masks of the PON ports (17-20) and GE ports (21-24) per work mode.
std::uint32_t work_mode_mask(int mode, int port) {
    // PON ports 17-20 and GE ports 21-24 both get n = 1-4, which mode 2 uses to pair them: port 18
    // (n 2) egresses to ports 4-8 and 22, and port 22 to ports 4-8 and 18. In mode 0 a PON port
    // reaches ports 4-8 and the GE ports, while a GE port reaches all but itself; the default case
    // (mode 4) lets each side reach only the other side.
    bool pon = port <= 20;
    int n = pon ? port - 16 : port - 20;
    switch (mode) {
    case 0: return pon ? SW_MASK_4_8 | SW_MASK_GE : (SW_MASK_4_8 | SW_MASK_PON | SW_MASK_GE) & ~bit(port);
    case 1: return (SW_MASK_4_8 | SW_MASK_PON | SW_MASK_GE) & ~bit(port);
    case 2: return SW_MASK_4_8 | bit(pon ? 20 + n : 16 + n);
    case 3: return pon ? SW_MASK_4_24 & ~bit(port) : SW_MASK_4_8 | SW_MASK_PON;
    default: return pon ? SW_MASK_4_8 | SW_MASK_GE : SW_MASK_4_8 | SW_MASK_PON;
    }
}

// Union of the defined groups other than `skip` that contain the port,
// without the port itself.
std::uint32_t other_groups_mask(int skip, int port) {
    // Example: port 21 in group 0 {21,22} and group 2 {21,23}, with skip 0, gives {21,23} minus
    // 21, that is {23}.
    std::uint32_t m = 0;
    for (int g = 0; g < 8; ++g)
        if (g != skip && swCfg.diyMask[g] & bit(port)) m |= swCfg.diyMask[g];
    return m & ~bit(port);
}

// Optionally syncs the counters, then reads each id in order into consecutive out slots, so out
// must hold ids.size() values; the first failing read returns 1 and leaves the earlier slots
// filled.
template <typename T, typename Read>
int stat_read(std::uint8_t port, T* out, std::initializer_list<int> ids, bool sync, Read read) {
    if (sync && bcm_stat_sync(kUnit) != 0) return 1;
    for (int id : ids)
        if (read(kUnit, port, bcm_stat_val_t(id), out++) != 0) return 1;
    return 0;
}

// Counter ids 21-41, read in this order into out[0] to out[20].
constexpr std::initializer_list<int> kEtherIds = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                                  32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
constexpr std::initializer_list<int> kIfIds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// These four are read without syncing the counters first.
constexpr std::initializer_list<int> kRfc1573Ids = {74, 75, 76, 77};

}  // namespace

// Any attribute above SW_PORT_INGRESS_RATE is refused, which excludes SW_PORT_LINK. Every case
// except the 1000 Mbit/s speed records the value in swCfg only after the SDK call succeeds; the
// result is 0 or 1.
int kpx_port_ctrl_set(int port, int attr, std::uint32_t value) {
    if (port < 0 || port > 24 || attr < 0 || attr > SW_PORT_INGRESS_RATE) return 1;
    SwPortCfg& p = swCfg.port[port];
    switch (attr) {
    case SW_PORT_ENABLE:
        if (bcm_port_enable_set(kUnit, port, int(value)) != 0) return 1;
        p.enable = std::uint8_t(value);
        return 0;
    case SW_PORT_AUTONEG:
        // Enabling adds the 10/100 abilities back, undoing the 1000-only advertisement that
        // SW_PORT_SPEED 1000 leaves. With those abilities restored, the port negotiates every
        // speed again. Disabling leaves the advertisement as it is.
        if (value != 0) {
            bcm_port_abil_t abil = 0;
            if (bcm_port_advert_get(kUnit, port, &abil) != 0) return 1;
            if (bcm_port_advert_set(kUnit, port, abil | kAbil10_100) != 0) return 1;
        }
        if (bcm_port_autoneg_set(kUnit, port, value != 0) != 0) return 1;
        p.autoneg = std::uint8_t(value);
        return 0;
    case SW_PORT_SPEED:
        if (value == 1000) {
            // A failing SDK call is reported, not hidden behind success.
            int rc = 0;
            bcm_port_abil_t abil = 0;
            rc |= bcm_port_advert_get(kUnit, port, &abil);
            rc |= bcm_port_advert_set(kUnit, port, abil & ~kAbil10_100);
            rc |= bcm_port_autoneg_set(kUnit, port, 1);
            p.speed = 2;
            p.duplex = 1;
            // The port negotiates 1000 Mbit/s alone: a fixed speed, as the writer's
            // `speed 1000m` line says, not the auto-negotiation of every speed.
            p.autoneg = 0;
            return rc != 0;
        }
        // Only 10 and 100 change the recorded speed; any other value keeps it but still reaches
        // bcm_port_speed_set. The recursive call turns auto-negotiation off first and records
        // autoneg 0; the duplex is left unchanged.
        if (value == 10) p.speed = 0;
        else if (value == 100) p.speed = 1;
        if (kpx_port_ctrl_set(port, SW_PORT_AUTONEG, 0) != 0) return 1;
        return bcm_port_speed_set(kUnit, port, int(value)) != 0;
    case SW_PORT_DUPLEX:
        if (bcm_port_duplex_set(kUnit, port, int(value)) != 0) return 1;
        p.duplex = value;
        return 0;
    case SW_PORT_FLOWCTRL:
        // Jam and pause (transmit and receive) are set to the same value; SW_PORT_PAUSE_ACTUAL
        // reads jam back for half duplex and pause for full duplex.
        if (bcm_port_jam_set(kUnit, port, int(value)) != 0) return 1;
        if (bcm_port_pause_set(kUnit, port, int(value), int(value)) != 0) return 1;
        p.flowCtrl = std::uint8_t(value);
        return 0;
    case SW_PORT_LEARNING: {
        // On sets the learn mode to learn-and-forward; off only clears the learn flag through
        // learn_modify, so the other flags stay as they were.
        int rc = value ? bcm_port_learn_set(kUnit, port, BCM_PORT_LEARN_ARL | BCM_PORT_LEARN_FWD)
                       : bcm_port_learn_modify(kUnit, port, 0, BCM_PORT_LEARN_ARL);
        if (rc != 0) return 1;
        p.learning = std::uint8_t(value);
        return 0;
    }
    case SW_PORT_EGRESS_RATE:
        // The burst is the rate capped at 8000: a value of 5000 gives a burst of 5000, and 100000
        // gives 8000.
        if (bcm_port_rate_egress_set(kUnit, port, value, std::min<std::uint32_t>(value, 8000)) != 0) return 1;
        p.egressRate = value;
        return 0;
    case SW_PORT_INGRESS_RATE:
        if (bcm_port_rate_ingress_set(kUnit, port, value, std::min<std::uint32_t>(value, 8000)) != 0) return 1;
        p.ingressRate = value;
        return 0;
    default:
        return 1;   // the actual speed, duplex and pause are read only
    }
}

// The configured attributes come from swCfg, not the chip. An unknown attribute returns 0 without
// writing out.
int kpx_port_ctrl_get(std::uint8_t port, int attr, std::uint32_t* out) {
    if (port > 24 || !out) return 1;
    const SwPortCfg& p = swCfg.port[port];
    switch (attr) {
    case SW_PORT_ENABLE: *out = p.enable; return 0;
    case SW_PORT_AUTONEG: *out = p.autoneg; return 0;
    case SW_PORT_DUPLEX: *out = p.duplex; return 0;
    case SW_PORT_FLOWCTRL: *out = p.flowCtrl; return 0;
    case SW_PORT_LEARNING: *out = p.learning; return 0;
    case SW_PORT_EGRESS_RATE: *out = p.egressRate; return 0;
    case SW_PORT_INGRESS_RATE: *out = p.ingressRate; return 0;
    case SW_PORT_SPEED:
        // A stored speed above 2 returns 0 and leaves *out as the caller set it.
        if (p.speed > 2) return 0;
        *out = p.speed == 0 ? 10 : p.speed == 1 ? 100 : 1000;
        return 0;
    case SW_PORT_SPEED_ACTUAL:
    case SW_PORT_DUPLEX_ACTUAL: {
        int v = 0;
        // On failure out is set to 0 and the result is 1.
        int rc = attr == SW_PORT_SPEED_ACTUAL ? bcm_port_speed_get(kUnit, port, &v)
                                              : bcm_port_duplex_get(kUnit, port, &v);
        *out = rc == 0 ? std::uint32_t(v) : 0;
        return rc != 0;
    }
    // Only a failing duplex read returns 1; a failing pause or jam read returns 0 with out
    // untouched. The pause read passes one variable for both directions.
    case SW_PORT_PAUSE_ACTUAL: {
        int duplex = 0, v = 0;
        if (bcm_port_duplex_get(kUnit, port, &duplex) != 0) return 1;
        if (duplex == BCM_PORT_DUPLEX_FULL) {
            if (bcm_port_pause_get(kUnit, port, &v, &v) == 0) *out = std::uint32_t(v);
        } else if (bcm_port_jam_get(kUnit, port, &v) == 0) {
            *out = std::uint32_t(v);
        }
        return 0;
    }
    case SW_PORT_LINK: {
        int up = 0;
        if (bcm_port_link_status_get(kUnit, port, &up) != 0) return 1;
        *out = std::uint32_t(up);
        return 0;
    }
    default:
        return 0;
    }
}

int kpx_ge_medium_copper_set(int port, int copper) {
    // Only GE switch ports 21-24 are accepted. The chosen medium's PHY configuration is read, its
    // preferred flag is cleared, and the configuration is written back before the choice is
    // recorded.
    if (port < 21 || port > 24 || (copper != 0 && copper != 1)) return 1;
    bcm_port_medium_t medium = copper ? BCM_PORT_MEDIUM_COPPER : BCM_PORT_MEDIUM_FIBER;
    bcm_phy_config_t cfg{};
    if (bcm_port_medium_config_get(kUnit, port, medium, &cfg) != 0) return 1;
    cfg.preferred = 0;
    if (bcm_port_medium_config_set(kUnit, port, medium, &cfg) != 0) return 1;
    swCfg.port[port].medium = std::uint32_t(copper);
    return 0;
}

// Accepts any port 0-24 and answers from swCfg, so ports never set by the setter read 0.
int kpx_ge_medium_copper_get(int port, std::uint32_t* out) {
    if (port < 0 || port > 24 || !out) return 1;
    *out = swCfg.port[port].medium;
    return 0;
}

// Reapplies the stored flow-control value to pause only, not jam, and returns the raw SDK result
// rather than 0 or 1.
int kpx_port_flow_ctrl_proc(int port) {
    int flow = swCfg.port[port].flowCtrl;
    return bcm_port_pause_set(kUnit, port, flow, flow);
}

int qelSwPortMtuSet(int mtu) {
    int rc = 0;
    // Adds 18 bytes to the MTU for the maximum frame: 1500 gives 1518, the start-up default. Every
    // port is tried even after a failure, and the results are ORed.
    for (int port = 5; port <= 24; ++port) rc |= bcm_port_frame_max_set(kUnit, port, (mtu & 0xFFFF) + 18);
    return rc;
}

RuleResult qelSysMtuSet(long mtu) {
    // The range 328-2021 is checked first. On a switch failure sysCfg keeps the old MTU, although
    // ports that accepted the new size keep it.
    if (RuleResult r = kSysMtuRule.check(mtu, "ERROR: bad MTU value"); !r.taken()) return r;
    if (qelSwPortMtuSet(int(mtu)) != 0) return rule_failed("ERROR: set MTU error.");
    sysCfg.mtu = std::uint16_t(mtu);
    return kRuleTaken;
}

int kpx_outer_tpid_set(std::uint16_t port, std::uint16_t tpid) {
    if (port > 24 || bcm_port_tpid_set(kUnit, port, tpid) != 0) return 1;
    swCfg.port[port].outerTpid = tpid;
    return 0;
}

// Reads the TPID from the chip, not from swCfg.
int kpx_outer_tpid_get(std::uint16_t port, std::uint16_t* out) {
    if (port > 24 || !out) return 1;
    return bcm_port_tpid_get(kUnit, port, out) != 0;
}

// Ports 1 and 2 may forward only to port 0, and port 0 stops learning addresses. swCfg.port is
// zeroed before the loop, so each kpx_port_ctrl_set records into a fresh entry. autoneg = 1 is
// only recorded, and the setters' results are ignored.
int kpx_port_init() {
    bcm_linkscan_enable_set(kUnit, 0);
    if (bcm_port_egress_set(kUnit, 1, -1, bcm_pbmp(bit(0))) != 0)
        std::puts("configure sw-port-00 err..............................\r");
    if (bcm_port_egress_set(kUnit, 2, -1, bcm_pbmp(bit(0))) != 0)
        std::puts("configure sw-port-01 err..............................\r");
    bcm_port_learn_modify(kUnit, 0, 0, BCM_PORT_LEARN_ARL);
    std::memset(swCfg.port, 0, sizeof swCfg.port);
    for (int port = 5; port <= 24; ++port) {
        swCfg.port[port].autoneg = 1;
        kpx_port_ctrl_set(port, SW_PORT_ENABLE, 1);
        kpx_port_ctrl_set(port, SW_PORT_FLOWCTRL, 0);
        kpx_port_ctrl_set(port, SW_PORT_EGRESS_RATE, 0);
        kpx_port_ctrl_set(port, SW_PORT_INGRESS_RATE, 0);
        kpx_port_ctrl_set(port, SW_PORT_LEARNING, 1);
        bcm_port_frame_max_set(kUnit, port, 1518);
    }
    // Compares against whatever swCfg.workMode holds, which this function does not reset, so a
    // saved onebyone mode takes the leave-onebyone branch here.
    kpx_olt_work_mode(0);
    std::puts("init switch port .....................................OK\r");
    return 0;
}

int kpx_cos_init() {
    // Initialises the CoS queues with four queues.
    if (bcm_cosq_init(kUnit) != 0 || bcm_cosq_config_set(kUnit, 4) != 0) {
        std::puts("init switch cos .....................................ERR\r");
        return 1;
    }
    std::puts("init switch cos ......................................OK\r");
    return 0;
}

int kpx_port_statistics_clear(std::uint8_t port) { return bcm_stat_clear(kUnit, port) != 0; }

int kpx_port_stat_get32(std::uint8_t port, std::uint32_t* out) {
    return stat_read(port, out, kEtherIds, true, bcm_stat_get32);
}
int kpx_port_stat_get(std::uint8_t port, std::uint64_t* out) {
    return stat_read(port, out, kEtherIds, true, bcm_stat_get);
}
int kpx_port_stat_if_get(std::uint8_t port, std::uint64_t* out) {
    return stat_read(port, out, kIfIds, true, bcm_stat_get);
}
int kpx_port_stat_if_get32(std::uint8_t port, std::uint32_t* out) {
    return stat_read(port, out, kIfIds, true, bcm_stat_get32);
}
int kpx_port_stat_if_rfc1573_get(std::uint8_t port, std::uint64_t* out) {
    return stat_read(port, out, kRfc1573Ids, false, bcm_stat_get);
}
int kpx_port_stat_if_rfc1573_get32(std::uint8_t port, std::uint32_t* out) {
    return stat_read(port, out, kRfc1573Ids, false, bcm_stat_get32);
}

int kpx_olt_work_mode(int mode) {
    // Mode 5 is never accepted here; only kpx_olt_work_mode_diy sets it.
    if (mode < 0 || mode > 4) return 1;
    for (int port = 17; port <= 24; ++port) {
        // Learning changes with the mode only: off entering onebyone, on leaving
        // it; applying onebyone again keeps what was set since.
        if (mode == 2 && swCfg.workMode != 2) kpx_port_ctrl_set(port, SW_PORT_LEARNING, 0);
        else if (mode != 2 && swCfg.workMode == 2) kpx_port_ctrl_set(port, SW_PORT_LEARNING, 1);
        egress_set(port, work_mode_mask(mode, port));
    }
    if (mode == 2) {
        // The walk callback deletes the learned entries, so traffic is flooded along the new masks
        // until addresses are learned again.
        kpx_l2_addr_get(kpx_unicast_dynamic_del, nullptr);   // the learned entries go
        qelOltAllLearning(0);
    }
    // Leaving onebyone gives the OLT chip its learning back; applying it again
    // (the restore after the OLT start-up) keeps it off.
    if (swCfg.workMode == 2 && mode != 2) qelOltAllLearning(0x3FFF);
    // Any fixed mode applied after user-defined groups drops all eight group masks; their texts in
    // diyText stay.
    if (swCfg.workMode == 5) std::memset(swCfg.diyMask, 0, sizeof swCfg.diyMask);
    swCfg.workMode = std::uint8_t(mode);
    return 0;
}

// A saved mode 5 is refused by kpx_olt_work_mode, which returns 1 and leaves the masks as they
// are.
int qelSysWorkingModeRestore() { return kpx_olt_work_mode(swCfg.workMode); }

int kpx_olt_work_mode_diy(int group, const char* text, int op) {
    // Groups 1-8 map to indexes 0-7 of diyMask and diyText.
    if (group < 1 || group > 8) return 1;
    int g = group - 1;
    if (op == 1) {
        // Deleting a group resets each member port among 9-24 to ports 4-8 plus the groups still
        // holding it. When no group is left, mode 0 is applied; because workMode is then 5, that
        // clears diyMask and sets the mode to 0.
        for (int port = 9; port <= 24; ++port)
            // Ports 4-8 stay in every mask, also when no other group holds the port.
            if (swCfg.diyMask[g] & bit(port)) egress_set(port, SW_MASK_4_8 | other_groups_mask(g, port));
        swCfg.diyMask[g] = 0;
        if (std::none_of(std::begin(swCfg.diyMask), std::end(swCfg.diyMask), [](std::uint32_t m) { return m; }))
            kpx_olt_work_mode(0);
        return 0;
    }
    // Any op other than 0 or 1 is refused. The text must fit in diyText with its terminator, so
    // the strncpy below always copies the terminator.
    if (op != 0 || !text || std::strlen(text) >= sizeof swCfg.diyText[0]) return 1;
    std::uint8_t flags[8] = {};
    if (qelPortMask(text, flags) != 0) return 1;
    std::uint32_t mask = SW_MASK_4_8;
    for (int k = 0; k < 8; ++k)
        if (flags[k]) mask |= bit(k < 4 ? k + 21 : k + 13);
    if (swCfg.workMode == 2) qelOltAllLearning(0x3FFF);
    for (int port = 9; port <= 24; ++port) {
        // The first group defined after a fixed mode resets every port 9-24 to ports 4-8 with
        // learning on. Once in mode 5, the ports of the other groups keep their masks.
        if (swCfg.workMode != 5) {
            egress_set(port, SW_MASK_4_8);
            kpx_port_ctrl_set(port, SW_PORT_LEARNING, 1);
        }
        // Each member egresses to this group and to any other group that holds it, never to
        // itself; the old mask of group g is skipped, because the new one replaces it.
        if (mask & bit(port)) egress_set(port, (mask | other_groups_mask(g, port)) & ~bit(port));
    }
    std::strncpy(swCfg.diyText[g], text, sizeof swCfg.diyText[g]);
    swCfg.diyMask[g] = mask;
    swCfg.workMode = 5;
    return 0;
}

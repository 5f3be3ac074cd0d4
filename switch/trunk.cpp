/*
 * Keeps the membership and settings of the two uplink trunks in swCfg.trunk and carries them onto
 * the member ports and the switch's trunk groups. Member flags use bits 0-3 for GE ports 21-24.
 * Adding a port resets it, applies the trunk record and rewrites the group, whose port list holds
 * only members that are enabled and have link up. The link-scan callback rewrites a member's group
 * on each link change, under the same mutex as member changes and destroy. Attribute setters store
 * the value first, so members added later receive it too.
 */
#include "switch/trunk.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/sysinfo.h>

#include "switch/init_steps.h"
#include "switch/port.h"
#include "switch/rstp.h"
#include "switch/storm.h"
#include "switch/receivers.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "system/board.h"
#include "system/sysinfo.h"

namespace {

constexpr int kUnit = 0;
constexpr int kGePort = 21;   // switch port of GE index 0

// Serialises member changes, destruction and the link callback's rewrite.
std::mutex qelTrunkSem;

SwTrunkSection& T() { return swCfg.trunk; }

std::uint32_t storm_word(bool on, std::uint32_t rate) {
    // Bit 31 holds on and bits 30-6 the rate masked to 25 bits; for example, on with 500 gives
    // 0x80000000 | 0x7D00.
    return (on ? SW_STORM_ENABLE : 0) | (rate & SW_STORM_RATE_MAX) << SW_STORM_RATE_SHIFT;
}

void trunk_defaults(SwTrunkCfg& c) {
    std::memset(&c, 0, sizeof c);
    c.loadBalance = BCM_TRUNK_PSC_SRCMAC;
    c.autoNego = 1;
    c.learning = 1;
    c.pvid = 1;
    // These are the same storm settings kpx_trunk_member_reset gives a stand-alone port: broadcast
    // on at 500, multicast and DLF off at 100.
    c.storm[0] = storm_word(true, 500);
    c.storm[1] = storm_word(false, 100);
    c.storm[2] = storm_word(false, 100);
}

template <class Fn>
void for_members(int t, Fn fn) {
    for (int i = 0; i < 4; ++i)
        if (T().member[t] >> i & 1) fn(kGePort + i);
}

// Auto-negotiation on, or the stored speed (and below 1000 the duplex).
int speed_rule(const SwTrunkCfg& c, int port) {
    if (c.autoNego) return kpx_port_ctrl_set(port, SW_PORT_AUTONEG, 1);
    // A stored speed code outside 0-2 is passed as speed 0. Duplex is written only below 1000
    // Mbit/s.
    std::uint32_t s = c.speed == 0 ? 10 : c.speed == 1 ? 100 : c.speed == 2 ? 1000 : 0;
    int rc = kpx_port_ctrl_set(port, SW_PORT_SPEED, s);
    if (rc == 0 && s != 1000) rc = kpx_port_ctrl_set(port, SW_PORT_DUPLEX, c.duplex);
    return rc;
}

// Storm control of one kind (0-2) on a member, never marked saved.
int member_storm(int port, int k, bool on, std::uint32_t rate) {
    // Kinds 0-2 become storm selectors 1-3. Passing saved 0 keeps member words out of what the
    // file writer writes.
    if (kpx_storm_control_admin(port, k + 1, on, 0) != 0) return 1;
    return kpx_storm_control_set(port, k + 1, rate, 0);
}

// Writes trunk t's members whose port is enabled and whose link is up.
int kpx_trunk_program(int t) {
    // With no members, the function returns 0 without writing the group.
    if (!T().member[t]) return 0;
    bcm_trunk_add_info_t info;
    bcm_trunk_add_info_t_init(&info);
    for_members(t, [&](int port) {
        std::uint32_t admin = 0, link = 0;
        kpx_port_ctrl_get(std::uint8_t(port), SW_PORT_ENABLE, &admin);
        kpx_port_ctrl_get(std::uint8_t(port), SW_PORT_LINK, &link);
        // A failed read leaves admin or link at 0, which leaves that port out.
        if (admin && link) {
            info.tp[info.num_ports] = port;
            info.tm[info.num_ports] = 0;
            ++info.num_ports;
        }
    });
    // When no member is enabled with link up, the group is not rewritten and keeps its previous
    // ports.
    if (info.num_ports == 0) return 0;
    info.psc = T().cfg[t].loadBalance;
    info.dlf_index = info.mc_index = info.ipmc_index = -1;
    return bcm_trunk_set(kUnit, t, &info) != 0;
}

// Returns a port to stand-alone defaults; 1 at the first failing call.
int kpx_trunk_member_reset(int t, int port) {
    std::uint8_t p = std::uint8_t(port);
    // The || chain stops at the first nonzero call, so the defaults after a failing call are not
    // applied.
    if (kpx_port_admit_frame_set(p, 0) || kpx_port_ctrl_set(port, SW_PORT_AUTONEG, 1) ||
        kpx_port_untagged_pri_set(p, 0) || kpx_port_ctrl_set(port, SW_PORT_FLOWCTRL, 0) ||
        kpx_port_ctrl_set(port, SW_PORT_LEARNING, 1) || kpx_port_untagged_pvid_set(p, 1) ||
        kpx_port_ctrl_set(port, SW_PORT_EGRESS_RATE, 0) || kpx_port_ctrl_set(port, SW_PORT_INGRESS_RATE, 0))
        return 1;
    const SwTrunkCfg& c = T().cfg[t];
    // Only VLANs up to maxVlan are scanned, so maxVlan must stay at or above every VLAN the trunk
    // carries for those memberships to be removed.
    for (int vid = 1; vid <= c.maxVlan && vid <= SW_VLANS; ++vid)
        if (c.vlan[vid - 1]) kpx_vlan_member_del(std::uint16_t(vid), p);
    return member_storm(port, 0, true, 500) || member_storm(port, 1, false, 100) || member_storm(port, 2, false, 100);
}

// Gives a new member the trunk's settings; stops at the first failing call.
int member_apply(const SwTrunkCfg& c, int port) {
    std::uint8_t p = std::uint8_t(port);
    if (kpx_port_admit_frame_set(p, c.admitFrame) || speed_rule(c, port) || kpx_port_untagged_pri_set(p, c.defPri) ||
        kpx_port_ctrl_set(port, SW_PORT_FLOWCTRL, c.flowCtrl) || kpx_port_ctrl_set(port, SW_PORT_LEARNING, c.learning) ||
        kpx_port_untagged_pvid_set(p, c.pvid) || kpx_port_ctrl_set(port, SW_PORT_EGRESS_RATE, c.egRate) ||
        kpx_port_ctrl_set(port, SW_PORT_INGRESS_RATE, c.inRate))
        return 1;
    for (int vid = 1; vid <= c.maxVlan && vid <= SW_VLANS; ++vid)
        if (c.vlan[vid - 1]) kpx_vlan_member_add(std::uint16_t(vid), p, c.vlan[vid - 1]);
    for (int k = 0; k < SW_STORM_KINDS; ++k)
        if (member_storm(port, k, c.storm[k] & SW_STORM_ENABLE, sw_storm_rate(c.storm[k])) != 0) return 1;
    return 0;
}

bool vid_ok(int vid) { return vid >= 1 && vid <= SW_VLANS; }

}  // namespace

int kpx_trunk_init() {
    if (bcm_trunk_init(kUnit) != 0 || bcm_linkscan_register(kUnit, qel_trunk_patch_linkscan) != 0) {
        std::puts("init switch trunking .................................Fail\r");
        return 1;
    }
    std::memset(&T(), 0, sizeof T());
    trunk_defaults(T().cfg[0]);
    trunk_defaults(T().cfg[1]);
    std::puts("init switch trunking .................................OK\r");
    return 0;
}

int kpx_trunk_exist(int n) {
    if (n < 1 || n > 2) return 1;
    if (T().member[n - 1]) return 0;
    bcm_trunk_add_info_t info;
    bcm_trunk_add_info_t_init(&info);
    return bcm_trunk_get(kUnit, n - 1, &info) != 0;
}

int kpx_trunk_create(int n) {
    bcm_trunk_chip_info_t ci;
    bcm_trunk_chip_info_t_init(&ci);
    if (bcm_trunk_chip_info_get(kUnit, &ci) != 0) return 1;
    if (n - 1 < ci.trunk_id_min || n - 1 > ci.trunk_id_max) return 1;
    return bcm_trunk_create_id(kUnit, n - 1) != 0;
}

int kpx_trunk_destroy(int n) {
    std::lock_guard g(qelTrunkSem);
    if (bcm_trunk_destroy(kUnit, n - 1) != 0) return 1;
    T().member[n - 1] = 0;
    trunk_defaults(T().cfg[n - 1]);
    return 0;
}

int kpx_trunk_member_add(int n, const std::uint8_t* ports) {
    int t = n - 1;
    // before is read outside the lock. It restores the flags when the group write fails and tells
    // RSTP which bits are new.
    std::uint8_t before = T().member[t];
    {
        std::lock_guard g(qelTrunkSem);
        for (int i = 0; i < 4; ++i) {
            if (!ports[i]) continue;
            T().member[t] |= std::uint8_t(1u << i);
            // Results of the reset and the apply are ignored; only the group write decides the
            // return value.
            kpx_trunk_member_reset(t, kGePort + i);
            member_apply(T().cfg[t], kGePort + i);
        }
        if (kpx_trunk_program(t) != 0) {
            T().member[t] = before;
            return 1;
        }
    }
    std::uint8_t added = std::uint8_t(T().member[t] & ~before);
    // RSTP is told after the lock is released; for example, before 0b0011 with GE3 added gives
    // added 0b0100.
    rstpTrunkNotificationCallBack(t, &before, &added);
    return 0;
}

int kpx_trunk_member_del(int n, const std::uint8_t* ports) {
    int t = n - 1;
    std::uint8_t before = T().member[t];
    // Removed ports stay reset even when the group write fails and the flags are restored.
    std::lock_guard g(qelTrunkSem);
    for (int i = 0; i < 4; ++i) {
        if (!ports[i]) continue;
        T().member[t] &= std::uint8_t(~(1u << i));
        kpx_trunk_member_reset(t, kGePort + i);
    }
    if (kpx_trunk_program(t) != 0) {
        T().member[t] = before;
        return 1;
    }
    return 0;
}

int kpx_trunk_load_balance_set(int n, int value) {
    T().cfg[n - 1].loadBalance = std::uint8_t(value);
    return kpx_trunk_program(n - 1);
}

int kpx_trunk_admit_frame_set(int n, std::uint32_t v) {
    T().cfg[n - 1].admitFrame = v;
    for_members(n - 1, [&](int port) { kpx_port_admit_frame_set(std::uint8_t(port), v); });
    return 0;
}

int kpx_trunk_def_pri_set(int n, std::uint8_t v) {
    T().cfg[n - 1].defPri = v;
    for_members(n - 1, [&](int port) { kpx_port_untagged_pri_set(std::uint8_t(port), v); });
    return 0;
}

int kpx_trunk_flow_ctrl_set(int n, std::uint8_t v) {
    T().cfg[n - 1].flowCtrl = v;
    for_members(n - 1, [&](int port) { kpx_port_ctrl_set(port, SW_PORT_FLOWCTRL, v); });
    return 0;
}

int kpx_trunk_learning_set(int n, std::uint8_t v) {
    T().cfg[n - 1].learning = v;
    for_members(n - 1, [&](int port) { kpx_port_ctrl_set(port, SW_PORT_LEARNING, v); });
    return 0;
}

int kpx_trunk_pvid_set(int n, std::uint16_t v) {
    T().cfg[n - 1].pvid = v;
    for_members(n - 1, [&](int port) { kpx_port_untagged_pvid_set(std::uint8_t(port), v); });
    return 0;
}

int kpx_trunk_in_rate_set(int n, std::uint32_t v) {
    T().cfg[n - 1].inRate = v;
    for_members(n - 1, [&](int port) { kpx_port_ctrl_set(port, SW_PORT_INGRESS_RATE, v); });
    return 0;
}

int kpx_trunk_eg_rate_set(int n, std::uint32_t v) {
    T().cfg[n - 1].egRate = v;
    for_members(n - 1, [&](int port) { kpx_port_ctrl_set(port, SW_PORT_EGRESS_RATE, v); });
    return 0;
}

int kpx_trunk_auto_nego_set(int n, std::uint8_t v) {
    SwTrunkCfg& c = T().cfg[n - 1];
    c.autoNego = v;
    for_members(n - 1, [&](int port) { speed_rule(c, port); });
    return 0;
}

int kpx_trunk_speed_duplex_set(int n, std::uint32_t speed, std::uint32_t duplex) {
    T().cfg[n - 1].speed = speed;
    T().cfg[n - 1].duplex = duplex;
    // Turning auto-negotiation off makes speed_rule write the stored speed and duplex to every
    // member.
    return kpx_trunk_auto_nego_set(n, 0);
}

int kpx_trunk_storm_ctrl_set(int n, int kind, int enable, std::uint32_t rate) {
    if (kind < 1 || kind > 3) return 1;
    std::uint32_t& w = T().cfg[n - 1].storm[kind - 1];
    // The low six bits of the word are carried over, while the enable bit and rate are replaced.
    w = storm_word(enable, rate) | (w & 0x3Fu);
    for_members(n - 1, [&](int port) {
        // The rate is set only after the admin call succeeded.
        if (kpx_storm_control_admin(port, kind, enable, 0) == 0) kpx_storm_control_set(port, kind, rate, 0);
    });
    return 0;
}

int kpx_trunk_vlan_add(int n, int vid, int mode) {
    if (!vid_ok(vid)) return 1;
    T().cfg[n - 1].vlan[vid - 1] = std::uint8_t(mode);
    for_members(n - 1, [&](int port) { kpx_vlan_member_add(std::uint16_t(vid), std::uint8_t(port), mode); });
    return 0;
}

int kpx_trunk_vlan_del(int n, int vid) {
    if (!vid_ok(vid) || !T().cfg[n - 1].vlan[vid - 1]) return 1;
    T().cfg[n - 1].vlan[vid - 1] = 0;
    for_members(n - 1, [&](int port) { kpx_vlan_member_del(std::uint16_t(vid), std::uint8_t(port)); });
    return 0;
}

int kpx_trunk_max_vlan_set(int n, int vid) {
    if (!vid_ok(vid)) return 1;
    SwTrunkCfg& c = T().cfg[n - 1];
    if (vid > c.maxVlan) c.maxVlan = std::uint16_t(vid);
    return 0;
}

int kpx_trunk_max_vlan_update(int n, int vid) {
    if (!vid_ok(vid)) return 1;
    SwTrunkCfg& c = T().cfg[n - 1];
    // The array is rescanned from 4094 down only when vid is at or above the current highest VLAN.
    // For example, VLANs 10 and 20 with 20 just deleted give maxVlan 10, and no VLANs left give 0.
    if (vid < c.maxVlan) return 0;
    int top = SW_VLANS;
    while (top > 0 && !c.vlan[top - 1]) --top;
    c.maxVlan = std::uint16_t(top);
    return 0;
}

int trunkGetMasterPort(int t) {
    if (t < 0 || t > 1) return -1;
    for (int i = 0; i < 4; ++i) {
        if (!(T().member[t] >> i & 1)) continue;
        int up = 0, on = 0;
        // The result is the GE index 0-3 of a member with link up that is enabled, not a switch
        // port.
        if (bcm_port_link_status_get(kUnit, kGePort + i, &up) == 0 && up &&
            bcm_port_enable_get(kUnit, kGePort + i, &on) == 0 && on)
            return i;
    }
    return -1;
}

int isTrunkGroup(int t, int i) {
    if (t < 0 || t > 1 || i < 0 || i > 3) return 0;
    return T().member[t] >> i & 1;
}

int trunkGetPortTrunkId(int i) {
    for (int t = 0; t < 2; ++t)
        if (isTrunkGroup(t, i)) return t;
    return -1;
}

int isTrunkVlan(int vid) {
    if (!vid_ok(vid)) return 0;
    return T().cfg[0].vlan[vid - 1] || T().cfg[1].vlan[vid - 1];
}

int isTrunkPort(int port) {
    if (port <= 20 || port > 24) return 0;
    // Ports 21-24 become GE index 0-3, and the trunk id is returned plus one so that 0 can mean no
    // trunk.
    int t = trunkGetPortTrunkId(port - kGePort);
    return t < 0 ? 0 : t + 1;
}

void qel_trunk_patch_linkscan(int, bcm_port_t port, bcm_port_info_t* info) {
    if (port < 0 || port > 24 || !info) return;   // only switch ports 0-24 have a record
    struct sysinfo si {};
    // Records the uptime in seconds of this port's last link change, or 0 when sysinfo fails.
    portChangeInfo[port] = ::sysinfo(&si) == 0 ? std::uint32_t(si.uptime) : 0;
    bool up = info->linkstatus != 0;
    // The trap is sent only for GE ports, only while gIsReboot is not 1, and only once a sender
    // has been handed over.
    if (port >= kGePort && gIsReboot != 1)
        if (auto trap = switch_receivers.sniPortLinkChange) trap(0, port - kGePort, up ? 1 : 2, 1);
    {
        std::lock_guard g(qelTrunkSem);
        // Rewriting the group under the member lock makes its active list follow this link change.
        if (int n = isTrunkPort(port)) kpx_trunk_program(n - 1);
    }
    // Flow control is processed only on link up, after the trunk rewrite.
    if (up) kpx_port_flow_ctrl_proc(port);
}

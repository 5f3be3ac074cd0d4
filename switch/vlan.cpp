/*
 * Keeps the switch's VLAN settings in swCfg.vlan and programs them into unit 0 of the Broadcom
 * SDK. While the mode is 802.1Q (swCfg.vlan.mode 1), each setter calls the chip first and records
 * the value only when that call succeeds. In transparent mode most setters only record, and
 * kpx_8021Q_vlan_set replays the recorded table and PVIDs into the chip when 802.1Q is turned on.
 * Priority and admitted-frame settings reach the chip in either mode. VLANs 4093 and 4094 belong
 * to the system, and internal_vlans makes them again after every wholesale rebuild.
 */
#include "switch/vlan.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/switchsdk/bcm.h"
#include "switch/dhcp_bind.h"
#include "switch/knet.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"

namespace {

constexpr int kUnit = 0;
// Indexed by admitted-frame type: 0 discards nothing, 1 discards untagged frames and 2 discards
// tagged ones. kpx_port_admit_frame_set keeps the type within 0-2 before indexing.
constexpr std::uint32_t kDiscardMode[] = {BCM_PORT_DISCARD_NONE, BCM_PORT_DISCARD_UNTAG, BCM_PORT_DISCARD_TAG};

// The table is zero-based, so VID 1 is entry[0] and VID 4094 the last entry; callers keep vid
// within 1-4094 before calling this.
SwVlanEntry& entry(int vid) { return swCfg.vlan.entry[vid - 1]; }
bool dot1q() { return swCfg.vlan.mode == 1; }
// Port masks are 32-bit with one bit per port, so ports up to 24 fit; the setters refuse ports
// above 24.
std::uint32_t bit(int port) { return 1u << port; }

// VLAN 1's record with only ports 0-3, which the system never gives away.
void vlan1_reset() { entry(1) = SwVlanEntry{0, SW_MASK_0_3, SW_MASK_0_3}; }

// The internal VLANs: 4094 on the out-band port 2, 4093 on the chip's port 1.
void internal_vlans() {
    // Each internal VLAN gets its one port as PVID, in the chip and in swCfg, and that port as its
    // only member, untagged. Called after destroy-all so the system ports keep their VLANs.
    for (auto [port, vid] : {std::pair{2, 4094}, std::pair{1, 4093}}) {
        bcm_port_untagged_vlan_set(kUnit, port, bcm_vlan_t(vid));
        swCfg.vlan.pvid[port] = std::uint16_t(vid);
        bcm_vlan_create(kUnit, bcm_vlan_t(vid));
        bcm_vlan_port_add(kUnit, bcm_vlan_t(vid), bcm_pbmp(bit(port)), bcm_pbmp(bit(port)));
    }
}

}  // namespace

// In transparent mode the PVID is only recorded; kpx_8021Q_vlan_set programs it for ports 5-24
// when 802.1Q is turned on. The VID itself is not range-checked here.
int kpx_port_untagged_pvid_set(std::uint8_t port, std::uint16_t vid) {
    if (port > 24) return 1;
    if (dot1q() && bcm_port_untagged_vlan_set(kUnit, port, vid) != 0) return 1;
    swCfg.vlan.pvid[port] = vid;
    return 0;
}

// In 802.1Q mode the chip is read and its value refreshes swCfg; in transparent mode the recorded
// value is returned.
int kpx_port_untagged_pvid_get(std::uint8_t port, std::uint16_t* out) {
    if (port > 24 || !out) return 1;
    if (dot1q()) {
        bcm_vlan_t vid = 0;
        if (bcm_port_untagged_vlan_get(kUnit, port, &vid) != 0) return 1;
        swCfg.vlan.pvid[port] = vid;
    }
    *out = swCfg.vlan.pvid[port];
    return 0;
}

int kpx_port_untagged_pri_set(std::uint8_t port, std::uint8_t priority) {
    if (port > 24 || priority > 7) return 1;
    if (bcm_port_untagged_priority_set(kUnit, port, priority) != 0) return 1;
    swCfg.vlan.priority[port] = priority;
    return 0;
}

int kpx_port_untagged_pri_get(std::uint8_t port, std::uint8_t* out) {
    if (port > 24 || !out) return 1;
    *out = swCfg.vlan.priority[port];
    return 0;
}

int kpx_port_admit_frame_set(std::uint8_t port, std::uint32_t type) {
    if (port > 24 || type > 2) return 1;
    // For example, type 1 sets BCM_PORT_DISCARD_UNTAG, so the port then takes only tagged frames.
    if (bcm_port_discard_set(kUnit, port, int(kDiscardMode[type])) != 0) return 1;
    swCfg.vlan.admitFrame[port] = type;
    return 0;
}

int kpx_port_admit_frame_get(std::uint8_t port, std::uint32_t* out) {
    if (port > 24 || !out) return 1;
    *out = swCfg.vlan.admitFrame[port];
    return 0;
}

// Asking for the state already held returns at once without touching the chip. In 802.1Q mode a
// VLAN the chip already has (SOC_E_EXISTS) counts as made, so changing state 1 to 2 succeeds.
int kpx_vlan_create(std::uint16_t vid, std::uint32_t state) {
    if ((state != 1 && state != 2) || vid < 1 || vid > 4094) return 1;
    if (entry(vid).state == state) return 0;
    if (dot1q()) {
        int rc = bcm_vlan_create(kUnit, vid);
        if (rc != 0 && rc != SOC_E_EXISTS) return 1;
    }
    entry(vid).state = state;
    return 0;
}

int kpx_vlan_destroy(std::uint16_t vid) {
    if (vid == 0 || (vid >= 4095 && vid != 0xFFFF)) return 1;
    // In 802.1Q mode this clears the chip and the table, then puts back VLAN 1 with ports 0-3 (an
    // error there is only printed) and the internal VLANs; in transparent mode only the table is
    // cleared.
    if (vid == 0xFFFF) {
        if (dot1q()) {
            if (bcm_vlan_destroy_all(kUnit) != 0) return 1;
            std::memset(swCfg.vlan.entry, 0, sizeof swCfg.vlan.entry);
            bcm_vlan_create(kUnit, 1);
            if (bcm_vlan_port_add(kUnit, 1, bcm_pbmp(SW_MASK_0_3), bcm_pbmp(SW_MASK_0_3)) != 0)
                std::puts("add vlan-1 member error...\r");
            vlan1_reset();
            internal_vlans();
            return 0;
        }
        std::memset(swCfg.vlan.entry, 0, sizeof swCfg.vlan.entry);
        vlan1_reset();
        return 0;
    }
    // VLAN 1 is never removed: ports 4-24 leave it and its record returns to ports 0-3.
    if (vid == 1) {
        if (dot1q() && bcm_vlan_port_remove(kUnit, 1, bcm_pbmp(SW_MASK_4_24)) != 0) return 1;
        vlan1_reset();
        return 0;
    }
    // 4093 and 4094 stay in the chip, but their table entries are cleared like any other.
    if (dot1q() && vid != 4093 && vid != 4094 && bcm_vlan_destroy(kUnit, vid) != 0) return 1;
    entry(vid) = SwVlanEntry{};
    return 0;
}

int kpx_vlan_exist(std::uint16_t vid) {
    if (vid < 1 || vid > 4094) return 1;
    // The sense is inverted: 0 when the entry's state is set, 1 when it is not or the VID is out
    // of range.
    return entry(vid).state == 0;
}

int kpx_vlan_member_add(std::uint16_t vid, std::uint8_t port, int mode) {
    // Only the low 12 bits count, so 0x1005 becomes VLAN 5; 0 and 4095 are then refused.
    vid &= 0xFFF;
    if (port > 24 || vid == 0 || vid == 4095) return 1;
    SwVlanEntry& e = entry(vid);
    // In 802.1Q mode the VLAN must exist. Mode 2 on a port already untagged, or mode 1 on a port
    // already a tagged member, returns without a chip call. In transparent mode only the masks
    // change, even for a VLAN never created.
    if (dot1q()) {
        if (e.state == 0) return 1;
        bool member = e.member & bit(port), untagged = e.untagged & bit(port);
        if (mode == 2 && untagged) return 0;
        if (mode == 1 && member && !untagged) return 0;
        bcm_pbmp_t ubmp = bcm_pbmp(mode == 2 ? bit(port) : 0);
        if (bcm_vlan_port_add(kUnit, vid, bcm_pbmp(bit(port)), ubmp) != 0) return 1;
    }
    e.member |= bit(port);
    // A tagged add clears the port's untagged bit, so an untagged member added again with mode 1
    // becomes tagged.
    if (mode == 2) e.untagged |= bit(port);
    else e.untagged &= ~bit(port);
    return 0;
}

int kpx_vlan_member_del(std::uint16_t vid, std::uint8_t port) {
    vid &= 0xFFF;
    if (port > 24 || vid == 0 || vid == 4095) return 1;
    SwVlanEntry& e = entry(vid);
    if (dot1q()) {
        if (e.state == 0) return 1;
        // A port that is not a member returns 0 before the masks change or the DHCP flush runs.
        if (!(e.member & bit(port))) return 0;
        if (bcm_vlan_port_remove(kUnit, vid, bcm_pbmp(bit(port))) != 0) return 1;
    }
    e.member &= ~bit(port);
    e.untagged &= ~bit(port);
    kpx_dhcp_entry_flush_by_port_vid(port, vid);
    return 0;
}

int kpx_8021Q_vlan_set(std::uint8_t mode) {
    if (mode > 1) return 1;
    // The rebuild creates every VLAN anew: the ones that drop unknown
    // multicast (IGMP snooping on, or set per VLAN) get it back afterwards.
    std::vector<bcm_vlan_t> dropping;
    // The flood setting lives only in the chip, so it is read before destroy_all wipes it; only
    // VLANs in the table are checked.
    for (int vid = 1; vid <= 4094; ++vid) {
        bcm_vlan_mcast_flood_t flood = BCM_VLAN_MCAST_FLOOD_UNKNOWN;
        if (entry(vid).state != 0 && bcm_vlan_mcast_flood_get(kUnit, bcm_vlan_t(vid), &flood) == 0 &&
            flood == BCM_VLAN_MCAST_FLOOD_NONE)
            dropping.push_back(bcm_vlan_t(vid));
    }
    bcm_vlan_destroy_all(kUnit);
    bcm_vlan_destroy(kUnit, 1);
    internal_vlans();
    if (mode == 1) {
        // 802.1Q: each VLAN in the table is made with its recorded members and untagged ports, and
        // ports 5-24 get their recorded PVIDs; errors are only printed.
        for (int vid = 1; vid <= 4094; ++vid) {
            const SwVlanEntry& e = entry(vid);
            if (e.state == 0) continue;
            bcm_vlan_create(kUnit, bcm_vlan_t(vid));
            if (bcm_vlan_port_add(kUnit, bcm_vlan_t(vid), bcm_pbmp(e.member), bcm_pbmp(e.untagged)) != 0)
                std::printf("Add vlan-%d member error...\r\n", vid);
        }
        for (int port = 5; port <= 24; ++port)
            if (bcm_port_untagged_vlan_set(kUnit, port, swCfg.vlan.pvid[port]) != 0)
                std::printf("configure port-%d pvid-%d error...\r\n", port, swCfg.vlan.pvid[port]);
    } else {
        // Transparent: VLANs 1-4092 all hold ports 4-24, untagged only in VLAN 1, so tagged frames
        // pass on those VIDs and untagged ones stay in VLAN 1. The table is left for a later
        // switch back to 802.1Q.
        for (int port = 5; port <= 24; ++port)
            if (bcm_port_untagged_vlan_set(kUnit, port, 1) != 0)
                std::printf("configure port-%d pvid error...\r\n", port);
        for (int vid = 1; vid <= 4092; ++vid) {
            bcm_vlan_create(kUnit, bcm_vlan_t(vid));
            bcm_vlan_port_add(kUnit, bcm_vlan_t(vid), bcm_pbmp(SW_MASK_4_24),
                              bcm_pbmp(vid == 1 ? SW_MASK_4_24 : 0));
        }
    }
    for (bcm_vlan_t vid : dropping) bcm_vlan_mcast_flood_set(kUnit, vid, BCM_VLAN_MCAST_FLOOD_NONE);
    // Recorded last; any valid mode returns 0, whatever the SDK calls returned.
    swCfg.vlan.mode = mode;
    return 0;
}

int kpx_8021Q_vlan_get(std::uint8_t* mode) {
    if (!mode) return 1;
    *mode = swCfg.vlan.mode;
    return 0;
}

// An unset (zero) management VLAN reads as VLAN 1.
int kpx_mng_vlan_get() { return swCfg.vlan.mngVlan ? swCfg.vlan.mngVlan : 1; }

// The inband IP's DHCP entries on the old VLAN go first. The new VLAN is then made in state 1, and
// the old one is destroyed when it has no member ports; for VLAN 1 that means a reset to ports
// 0-3. Last, an interface entry with the system MAC is added on the new VID.
int kpx_mng_vlan_save(std::uint16_t vid) {
    if (vid < 1 || vid > 4094 || vid == 4093 || vid == 4094) return 1;
    int old = kpx_mng_vlan_get();
    if (vid == old) return 0;
    kpx_dhcp_entry_flush_by_ip_vid(swCfg.inbandIp, std::uint16_t(old));
    kpx_vlan_create(vid, 1);
    if (entry(old).member == 0) kpx_vlan_destroy(std::uint16_t(old));
    swCfg.vlan.mngVlan = vid;
    std::uint8_t mac[6];
    qelSysMacGet(mac);
    kpx_dhcp_vlan_if_entry_add(mac, swCfg.inbandIp, vid);
    return 0;
}

int kpx_vlan_init() {
    if (bcm_vlan_init(kUnit) != 0) {
        std::puts("init switch vlan .....................................Fail\r");
        return 1;
    }
    // Clears everything recorded, which also sets transparent mode (0) for the rest of init.
    std::memset(&swCfg.vlan, 0, sizeof swCfg.vlan);
    bcm_vlan_port_remove(kUnit, 1, bcm_pbmp(SW_MASK_0_3));
    // Ports 5-24 start with PVID 1, ingress member checking, priority 0 and every frame type
    // admitted.
    for (int port = 5; port <= 24; ++port) {
        swCfg.vlan.pvid[port] = 1;
        bcm_port_untagged_vlan_set(kUnit, port, 1);
        bcm_port_vlan_member_set(kUnit, port, BCM_PORT_VLAN_MEMBER_INGRESS);
        kpx_port_untagged_pri_set(std::uint8_t(port), 0);
        kpx_port_admit_frame_set(std::uint8_t(port), 0);
    }
    internal_vlans();
    // Port 1, the port of internal VLAN 4093, gets priority 7.
    kpx_port_untagged_pri_set(1, 7);
    swCfg.vlan.mngVlan = 1;
    // VLAN 1's record reaches the chip only when 802.1Q is turned on, since the call below applies
    // transparent mode.
    entry(1) = SwVlanEntry{1, SW_MASK_4_8 | SW_MASK_PON | SW_MASK_GE, SW_MASK_4_8 | SW_MASK_PON | SW_MASK_GE};
    kpx_8021Q_vlan_set(0);
    std::puts("init switch vlan .....................................OK\r");
    return 0;
}

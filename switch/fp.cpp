/*
 * Builds and manages the switch chip's field-processor rules through the bcm_field calls, and
 * keeps the VLAN translation table in memory. kpx_fp_init must run first: it resets every stored
 * entry id, creates the three groups in gSwFpGroup and installs the fixed rules that the later
 * calls build on or change. SwFpEntry is a builder: each qualifier or action runs only while every
 * earlier step succeeded, and finish installs the entry or destroys it. The stored ids and flags
 * let each call find its rule again and skip work when nothing changes. The ModVlan calls only
 * edit the table and make no chip calls themselves.
 */
#include "switch/fp.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "switch/acl.h"
#include "switch/cpu_path.h"
#include "switch/fp_internal.h"
#include "switch/init_steps.h"
#include "switch/knet.h"
#include "switch/receivers.h"
#include "system/syslog.h"

// Indexed by SW_FP_GROUP_*; -1 until kpx_fp_init creates the group.
bcm_field_group_t gSwFpGroup[3] = {-1, -1, -1};
// Slots 0-3 hold source-IP rules and 4-7 source-MAC rules (see mgmt_slot_ok); 0 marks an empty
// slot here, unlike the -1 used by the other stored entries.
bcm_field_entry_t gSwFpMgmtEntry[8];
bcm_field_entry_t gSwFpOutbandEntry = -1;
// The address the out-band rule matches; 0 whenever no rule is installed.
std::uint32_t gSwFpOutbandIp = 0;
bcm_field_entry_t gSwFpEthTypeEntry = -1;
// An entry is shared by every port that translates the same vid to the same newVid and priority;
// portMask holds those ports.
ModVlanEntry ModVlan[MOD_VLAN_ENTRIES];

namespace {

constexpr int kUnit = 0;
constexpr std::uint8_t kMacAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// As a mask it matches only the first three bytes of an address.
constexpr std::uint8_t kMacOui[6] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
constexpr std::uint8_t kBpduMac[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};
constexpr std::uint8_t kChipUcast[6] = {0x00, 0x13, 0x25, 0x00, 0x00, 0x00};
constexpr std::uint8_t kChipMcast[6] = {0x01, 0x13, 0x25, 0x00, 0x00, 0x00};
constexpr std::uint16_t kEtherArp = 0x0806;
constexpr std::uint32_t kPortsMgmt = 0x1FFFFF8;   // ports 3-24
constexpr int kGeFirst = 21, kGePorts = 4;           // the uplinks, ports 21-24
constexpr std::uint32_t kPortsGe = 0x1E00000;
constexpr int kOutbandPort = 2;
constexpr int kChipPort = 1;
constexpr int kMgmtIpSlots = 4;
constexpr int kMgmtSlots = 8;

constexpr const char* kInitErr = "init switch field processor .........................ERR\r";

// The ARP rule and whether it also drops.
bcm_field_entry_t g_arp_entry = -1;
bool g_arp_drop = false;

// The BPDU rule of each uplink and whether they copy to the CPU. Each has a
// rate of its own (about 31 frames of 64 bytes a second, a burst of 7),
// together below the CPU queue's: one peer's flood leaves the others' BPDUs
// their share of the queue.
bcm_field_entry_t g_bpdu_entry[kGePorts] = {-1, -1, -1, -1};
bool g_bpdu_cpu = false;
constexpr std::uint32_t kBpduKbits = 16, kBpduBurstKbits = 4;

// The loop-detection frames' rule has one rate for all ports, so that
// forged ones leave the BPDUs their share of the queue too.
constexpr std::uint32_t kEthTypeKbits = 16, kEthTypeBurstKbits = 8;

// Keeps 1u << port inside a 32-bit port mask.
bool port_ok(int port) { return port >= 0 && port <= 24; }

// A policer of kbits per second and a burst of burst kbits; 0 on failure.
bcm_policer_t policer_of(std::uint32_t kbits, std::uint32_t burst) {
    // The committed and peak rates and bursts are set equal, so the two-rate mode limits at a
    // single rate.
    bcm_policer_config_t pol;
    bcm_policer_config_t_init(&pol);
    pol.mode = bcmPolicerModeTrTcm;
    pol.ckbits_sec = pol.pkbits_sec = kbits;
    pol.ckbits_burst = pol.pkbits_burst = burst;
    bcm_policer_t policer = 0;
    return bcm_policer_create(kUnit, &pol, &policer) == 0 ? policer : 0;
}

// A policed entry; its policer goes again when the entry cannot be made.
int policed(SwFpEntry& e, bcm_policer_t policer, bcm_field_entry_t* entry) {
    // A zero policer means policer_of failed, and the call reports it as a resource error.
    if (!policer) return SOC_E_RESOURCE;
    int rc = e.policer(policer).finish(entry);
    // finish has already destroyed the entry on failure; nothing else holds the policer, so it is
    // destroyed here.
    if (rc != 0) bcm_policer_destroy(kUnit, policer);
    return rc;
}

bcm_field_qset_t qset_of(std::initializer_list<bcm_field_qualify_t> quals) {
    bcm_field_qset_t q;
    bcm_field_qset_t_init(&q);
    for (auto f : quals) BCM_FIELD_QSET_ADD(q, f);
    return q;
}

// The six fixed entries, all in the first L2 group; false on any failure.
bool fixed_entries() {
    // Only the ARP and BPDU ids are stored, because later calls change those rules; the first five
    // entries are never touched again.
    bcm_field_group_t g = gSwFpGroup[SW_FP_GROUP_L2];
    bcm_field_entry_t e;
    // Outside ports other than the uplinks get BPDU priority 7 here; the uplinks get their own
    // policed rules below.
    if (SwFpEntry(g).inPorts(SW_FP_PORTS_OUTSIDE & ~kPortsGe).dstMac(kBpduMac, kMacAll)
            .action(bcmFieldActionPrioPktNew, 7).finish(&e) != 0)
        return false;
    if (SwFpEntry(g).inPorts(SW_FP_PORTS_OUTSIDE).srcMac(kChipUcast, kMacOui).action(bcmFieldActionDrop).finish(&e) != 0)
        return false;
    if (SwFpEntry(g).inPorts(SW_FP_PORTS_OUTSIDE).dstMac(kChipUcast, kMacOui).action(bcmFieldActionDrop).finish(&e) != 0)
        return false;
    if (SwFpEntry(g).inPorts(SW_FP_PORTS_OUTSIDE).dstMac(kChipMcast, kMacOui).action(bcmFieldActionDrop).finish(&e) != 0)
        return false;
    // Frames from kChipPort with that source prefix are copied to the CPU and not switched.
    if (SwFpEntry(g).inPorts(1u << kChipPort).srcMac(kChipUcast, kMacOui).action(bcmFieldActionCopyToCpu)
            .action(bcmFieldActionDrop).finish(&e) != 0)
        return false;
    SwFpEntry arp(g);
    arp.etherType(kEtherArp).action(bcmFieldActionGpCopyToCpu);
    // ARP is copied at 64 kbit/s with a 256 kbit burst; the drop action is added or removed later
    // by kpx_fp_arp_drop_set.
    if (policed(arp, policer_of(64, 256), &g_arp_entry) != 0) {
        // Left at -1, so kpx_fp_arp_drop_set returns 1 instead of using a stale id.
        g_arp_entry = -1;
        return false;
    }
    // BPDUs of the uplinks, each with its own rate; to the CPU while RSTP
    // is on (kpx_fp_bpdu_to_cpu).
    for (int i = 0; i < kGePorts; ++i) {
        SwFpEntry bpdu(g);
        // For i = 0 to 3 this gives ports 21 to 24, the same bits as kPortsGe.
        bpdu.inPorts(1u << (kGeFirst + i)).dstMac(kBpduMac, kMacAll).action(bcmFieldActionPrioPktNew, 7);
        if (policed(bpdu, policer_of(kBpduKbits, kBpduBurstKbits), &g_bpdu_entry[i]) != 0) {
            g_bpdu_entry[i] = -1;
            return false;
        }
    }
    return true;
}

// Destroys a stored entry; an empty slot (`none`) has nothing to destroy.
int destroy(bcm_field_entry_t& slot, bcm_field_entry_t none) {
    if (slot == none) return 0;
    // On failure the id stays in the slot, so a later call can try again.
    if (bcm_field_entry_destroy(kUnit, slot) != 0) return 1;
    slot = none;
    return 0;
}

bool mgmt_slot_ok(int slot, bool mac) {
    return mac ? slot >= kMgmtIpSlots && slot < kMgmtSlots : slot >= 0 && slot < kMgmtIpSlots;
}

// The management-access rule of a slot: its source match, then the exact
// in-band address, copied to the CPU and not switched.
// A slot holds one rule: the one it held goes once the new one is in.
int mgmt_add(int slot, SwFpEntry& e) {
    // Matches the in-band address as read when the rule is made.
    e.dstIp(kpx_vlan_ip_get(), 0xFFFFFFFF).action(bcmFieldActionCopyToCpu).action(bcmFieldActionDrop);
    bcm_field_entry_t old = gSwFpMgmtEntry[slot];
    // finish writes the slot only on success, so on failure the old rule stays in place and is
    // still stored.
    if (e.finish(&gSwFpMgmtEntry[slot]) != 0) return 1;
    // A zero id is an empty slot, so there is nothing to destroy.
    if (old) bcm_field_entry_destroy(kUnit, old);
    return 0;
}

}  // namespace

// ---- Entries built step by step ----

SwFpEntry::SwFpEntry(bcm_field_group_t group, bcm_field_group_t fallback) : group_(group) {
    rc_ = bcm_field_entry_create(kUnit, group, &id_);
    // Used when the first group has no room or refuses the entry.
    if (rc_ != 0 && fallback != -1) {
        group_ = fallback;
        rc_ = bcm_field_entry_create(kUnit, fallback, &id_);
    }
    // -1 tells finish there is no chip entry to destroy.
    if (rc_ != 0) id_ = -1;
}

template <class F>
SwFpEntry& SwFpEntry::step(F f) {
    // After the first failure every later step is skipped, and finish returns that first error
    // code.
    if (rc_ == 0) rc_ = f();
    return *this;
}

SwFpEntry& SwFpEntry::inPorts(std::uint32_t ports) {
    // All ports form the mask, so a port outside ports must not match.
    return step([&] { return bcm_field_qualify_InPorts(kUnit, id_, bcm_pbmp(ports), bcm_pbmp(SW_FP_PORTS_ALL)); });
}
SwFpEntry& SwFpEntry::srcMac(const std::uint8_t* mac, const std::uint8_t* mask) {
    return step([&] { return bcm_field_qualify_SrcMac(kUnit, id_, mac, mask); });
}
SwFpEntry& SwFpEntry::dstMac(const std::uint8_t* mac, const std::uint8_t* mask) {
    return step([&] { return bcm_field_qualify_DstMac(kUnit, id_, mac, mask); });
}
SwFpEntry& SwFpEntry::srcIp(std::uint32_t ip, std::uint32_t mask) {
    return step([&] { return bcm_field_qualify_SrcIp(kUnit, id_, ip, mask); });
}
SwFpEntry& SwFpEntry::dstIp(std::uint32_t ip, std::uint32_t mask) {
    return step([&] { return bcm_field_qualify_DstIp(kUnit, id_, ip, mask); });
}
SwFpEntry& SwFpEntry::l4SrcPort(int port) {
    return step([&] { return bcm_field_qualify_L4SrcPort(kUnit, id_, port, 0xFFFF); });
}
SwFpEntry& SwFpEntry::l4DstPort(int port) {
    return step([&] { return bcm_field_qualify_L4DstPort(kUnit, id_, port, 0xFFFF); });
}
SwFpEntry& SwFpEntry::etherType(std::uint16_t type) {
    return step([&] { return bcm_field_qualify_EtherType(kUnit, id_, type, 0xFFFF); });
}
SwFpEntry& SwFpEntry::ipProtocol(std::uint8_t proto) {
    return step([&] { return bcm_field_qualify_IpProtocol(kUnit, id_, proto, 0xFF); });
}
SwFpEntry& SwFpEntry::dscp(std::uint8_t value) {
    return step([&] { return bcm_field_qualify_DSCP(kUnit, id_, value, 0xFF); });
}
SwFpEntry& SwFpEntry::tos(std::uint8_t value) {
    return step([&] { return bcm_field_qualify_Tos(kUnit, id_, value, 0xFF); });
}
SwFpEntry& SwFpEntry::outerVlan(std::uint16_t vid) {
    return step([&] { return bcm_field_qualify_OuterVlanId(kUnit, id_, vid, 0xFFFF); });
}
SwFpEntry& SwFpEntry::action(bcm_field_action_t action, std::uint32_t param) {
    return step([&] { return bcm_field_action_add(kUnit, id_, action, param, 0); });
}
SwFpEntry& SwFpEntry::policer(bcm_policer_t policer) {
    return step([&] { return bcm_field_entry_policer_attach(kUnit, id_, 0, policer); });
}

int SwFpEntry::finish(bcm_field_entry_t* entry) {
    // The entry is installed only if every earlier step and the priority succeeded.
    step([&] { return bcm_field_entry_prio_set(kUnit, id_, SW_FP_ENTRY_PRIO); });
    step([&] { return bcm_field_entry_install(kUnit, id_); });
    if (rc_ != 0) {
        // A failed entry is removed so it does not stay half built in its group.
        if (id_ >= 0) bcm_field_entry_destroy(kUnit, id_);
        id_ = -1;
        return rc_;
    }
    *entry = id_;
    return 0;
}

// ---- Start-up ----

int kpx_fp_init() {
    // The ACL list and the translations are usable whatever the switch says.
    qelSwAclListInit();
    std::memset(ModVlan, 0, sizeof ModVlan);
    // A field processor just initialised holds none of the entries kept here.
    for (auto& g : gSwFpGroup) g = -1;
    // Management slots use 0 as empty, so memset clears them.
    std::memset(gSwFpMgmtEntry, 0, sizeof gSwFpMgmtEntry);
    gSwFpOutbandEntry = gSwFpEthTypeEntry = g_arp_entry = -1;
    gSwFpOutbandIp = 0;
    g_arp_drop = false;
    for (auto& e : g_bpdu_entry) e = -1;
    g_bpdu_cpu = false;
    if (bcm_field_init(kUnit) != 0) {
        std::puts(kInitErr);
        return 1;
    }
    auto l2 = qset_of({bcmFieldQualifySrcMac, bcmFieldQualifyDstMac, bcmFieldQualifyInPorts,
                       bcmFieldQualifyOuterVlanId, bcmFieldQualifyEtherType});
    auto ip = qset_of({bcmFieldQualifySrcMac, bcmFieldQualifyDstMac, bcmFieldQualifySrcIp, bcmFieldQualifyDstIp,
                       bcmFieldQualifyInPorts, bcmFieldQualifyL4SrcPort, bcmFieldQualifyL4DstPort,
                       bcmFieldQualifyIpProtocol, bcmFieldQualifyDSCP});
    // A group failure is only logged and start-up goes on; fixed_entries alone decides the result.
    if (bcm_field_group_create(kUnit, l2, 0, &gSwFpGroup[SW_FP_GROUP_L2]) != 0 ||
        bcm_field_group_create(kUnit, l2, 0, &gSwFpGroup[SW_FP_GROUP_L2_SECOND]) != 0)
        qelSyslog(2, "(%s) create switch fp group 1-2 error...\r\n", "kpx_fp_init");
    if (bcm_field_group_create(kUnit, ip, 0, &gSwFpGroup[SW_FP_GROUP_IP]) != 0)
        qelSyslog(2, "(%s) create switch fp group 3-4 error...\r\n", "kpx_fp_init");
    if (!fixed_entries()) {
        std::puts(kInitErr);
        return 1;
    }
    std::puts("init switch field processor ..........................OK\r");
    return 0;
}

// ---- Management access, out-band, ether type, ARP ----

int kpx_fp_add_ip_to_cpu(int slot, std::uint32_t ip, std::uint32_t mask) {
    if (!mgmt_slot_ok(slot, false)) return 1;
    // The rule matches frames from ports 3-24 with this source network, sent to the in-band
    // address.
    SwFpEntry e(gSwFpGroup[SW_FP_GROUP_IP]);
    e.inPorts(kPortsMgmt).srcIp(ip, mask);
    return mgmt_add(slot, e);
}

int kpx_fp_add_mac_to_cpu(int slot, const std::uint8_t* mac, const std::uint8_t* mask) {
    if (!mgmt_slot_ok(slot, true) || !mac || !mask) return 1;
    SwFpEntry e(gSwFpGroup[SW_FP_GROUP_IP]);
    e.inPorts(kPortsMgmt).srcMac(mac, mask);
    return mgmt_add(slot, e);
}

// Management slots use 0 as empty, so destroy is given 0 as its none value.
int kpx_fp_del_ip_to_cpu(int slot) { return mgmt_slot_ok(slot, false) ? destroy(gSwFpMgmtEntry[slot], 0) : 1; }
int kpx_fp_del_mac_to_cpu(int slot) { return mgmt_slot_ok(slot, true) ? destroy(gSwFpMgmtEntry[slot], 0) : 1; }

int kpx_fp_outband_to_cpu(std::uint32_t ip, int op) {
    // op 0 removes the rule, 1 sets it, and 2 sets it only while a rule exists. ip 0 is refused
    // even for op 0.
    if (ip == 0 || op < 0 || op > 2) return 1;
    if (op == 0) {
        if (destroy(gSwFpOutbandEntry, -1) != 0) return 1;
        gSwFpOutbandIp = 0;
        return 0;
    }
    // Example: op 2 while gSwFpOutbandIp is 0 returns 0 and makes no rule.
    if (op == 2 && gSwFpOutbandIp == 0) return 0;
    if (ip == gSwFpOutbandIp) return 0;
    if (destroy(gSwFpOutbandEntry, -1) != 0) return 1;
    // No rule now: a failure below leaves none, and no address it would match.
    gSwFpOutbandIp = 0;
    SwFpEntry e(gSwFpGroup[SW_FP_GROUP_IP]);
    e.inPorts(1u << kOutbandPort).dstIp(ip, 0xFFFFFFFF).action(bcmFieldActionCopyToCpu).action(bcmFieldActionDrop);
    if (e.finish(&gSwFpOutbandEntry) != 0) return 1;
    // Set only once the rule is installed, so the address and entry always agree.
    gSwFpOutbandIp = ip;
    return 0;
}

int kpx_fp_ethtype_to_cpu(std::uint16_t type, int on) {
    if (!on) {
        // Nothing installed, so turning it off succeeds.
        if (gSwFpEthTypeEntry == -1) return 0;
        int rc = bcm_field_entry_destroy(kUnit, gSwFpEthTypeEntry);
        // On failure the id is kept, so a later call can try again.
        if (rc == 0) gSwFpEthTypeEntry = -1;
        return rc;
    }
    SwFpEntry e(gSwFpGroup[SW_FP_GROUP_L2]);
    e.etherType(type).action(bcmFieldActionGpCopyToCpu).action(bcmFieldActionDrop);
    e.action(bcmFieldActionCosQCpuNew, SW_RX_COS_PROTO);   // with the BPDUs, apart from subscribers' frames
    // The rate is shared by all ports, as the constants above explain.
    return policed(e, policer_of(kEthTypeKbits, kEthTypeBurstKbits), &gSwFpEthTypeEntry);
}

int kpx_fp_bpdu_to_cpu(int on) {
    // No change means no chip calls.
    if ((on != 0) == g_bpdu_cpu) return 0;
    // The copy and its CPU queue on every uplink's rule, or on none.
    auto apply = [](bcm_field_entry_t e, bool add) {
        int rc = 0;
        for (auto [action, param] : {std::pair{bcmFieldActionGpCopyToCpu, 0u},
                                     std::pair{bcmFieldActionCosQCpuNew, std::uint32_t(SW_RX_COS_PROTO)}}) {
            int r = add ? bcm_field_action_add(kUnit, e, action, param, 0)
                        : bcm_field_action_delete(kUnit, e, action, param, 0);
            // Both actions are still tried, but the first error is the one returned.
            if (r != 0 && rc == 0) rc = r;
        }
        if (rc == 0) rc = bcm_field_entry_reinstall(kUnit, e);
        return rc;
    };
    for (int i = 0; i < kGePorts; ++i) {
        // A missing entry (-1) counts as a failure. The rollback reverses entries 0 through i,
        // including the one that just failed, so all four end as they were.
        if (g_bpdu_entry[i] >= 0 && apply(g_bpdu_entry[i], on != 0) == 0) continue;
        for (int k = 0; k <= i; ++k)
            if (g_bpdu_entry[k] >= 0) apply(g_bpdu_entry[k], on == 0);
        return 1;
    }
    // Changed only when all four uplink rules have moved together.
    g_bpdu_cpu = on != 0;
    return 0;
}

int kpx_fp_arp_drop_set(int on) {
    if ((on != 0) == g_arp_drop) return 0;
    // There is no ARP rule because start-up failed to make one.
    if (g_arp_entry < 0) return 1;
    int rc = on ? bcm_field_action_add(kUnit, g_arp_entry, bcmFieldActionDrop, 0, 0)
                : bcm_field_action_delete(kUnit, g_arp_entry, bcmFieldActionDrop, 0, 0);
    if (rc != 0) return 1;
    if (bcm_field_entry_reinstall(kUnit, g_arp_entry) != 0) {
        // Back to what the switch had, so the flag keeps telling the truth.
        if (on) bcm_field_action_delete(kUnit, g_arp_entry, bcmFieldActionDrop, 0, 0);
        else bcm_field_action_add(kUnit, g_arp_entry, bcmFieldActionDrop, 0, 0);
        return 1;
    }
    // The flag follows the chip only after a successful reinstall.
    g_arp_drop = on != 0;
    return 0;
}

// ---- VLAN translations ----

int qelSwModVlan(int port, std::uint16_t vid, std::uint16_t newVid, std::uint8_t priority, int* index) {
    // Returns 2 when the port already translates vid to any target, and 5 when no entry can be
    // shared and none is free. Example: port 3 adds 100 to 200 with priority 0 in entry 0; port 4
    // then adds the same three values and joins entry 0, whose portMask holds bits 3 and 4.
    if (!port_ok(port)) return 1;
    std::uint32_t bit = 1u << port;
    int chosen = -1, free_entry = -1;
    for (int i = 0; i < MOD_VLAN_ENTRIES; ++i) {
        const ModVlanEntry& e = ModVlan[i];
        if (!e.valid) {
            if (free_entry < 0) free_entry = i;
            continue;
        }
        if (e.vid != vid) continue;
        if (e.portMask & bit) return 2;
        if (e.newVid == newVid && e.priority == priority) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) chosen = free_entry;
    if (chosen < 0) return 5;
    ModVlanEntry& e = ModVlan[chosen];
    e.valid = 1;
    // Only the low four bits of the priority are kept.
    e.priority = priority & 0x0F;
    e.portMask |= bit;
    e.vid = vid;
    e.newVid = newVid;
    if (index) *index = chosen;
    return 0;
}

int qelSwModVlanOltAclIdSet(int index, int port, std::uint8_t firstAclId, std::uint8_t secondAclId) {
    if (!port_ok(port) || index < 0 || index >= MOD_VLAN_ENTRIES) return 1;
    // The ACL ids are stored per port, because ports share an entry.
    ModVlan[index].firstAclId[port] = firstAclId;
    ModVlan[index].secondAclId[port] = secondAclId;
    return 0;
}

int qelSwModVlanPortRemove(int index, int port) {
    if (!port_ok(port) || index < 0 || index >= MOD_VLAN_ENTRIES) return 1;
    ModVlanEntry& e = ModVlan[index];
    e.portMask &= ~(1u << port);
    e.firstAclId[port] = 0;
    e.secondAclId[port] = 0;
    // With its last port gone, the entry is cleared (valid 0) and qelSwModVlan can reuse it.
    if (e.portMask == 0) e = ModVlanEntry{};
    return 0;
}

int qelSwNoModVlan(int port, std::uint16_t vid) {
    if (!port_ok(port)) return 1;
    bool found = false;
    for (int i = 0; i < MOD_VLAN_ENTRIES; ++i) {
        const ModVlanEntry& e = ModVlan[i];
        // A vid of 0 removes every translation of the port; any other vid removes only the first
        // matching one.
        if (!e.valid || !(e.portMask >> port & 1) || (vid != 0 && e.vid != vid)) continue;
        // The port's ACLs are removed only when a receiver for them is set.
        if (auto del = switch_receivers.swOltAclDelByPort) {
            del(port, e.firstAclId[port]);
            del(port, e.secondAclId[port]);
        }
        qelSwModVlanPortRemove(i, port);
        found = true;
        if (vid != 0) break;
    }
    // 3 when a given vid had no translation on the port; a vid of 0 always succeeds.
    return vid == 0 || found ? 0 : 3;
}

int qelSwModVlanCfgSave(std::FILE* file, int port) {
    if (!port_ok(port) || !file) return 1;
    int lines = 0;
    for (const ModVlanEntry& e : ModVlan) {
        if (!e.valid || !(e.portMask >> port & 1)) continue;
        // One line per translation the port belongs to; the priority is not written.
        std::fprintf(file, "modified-vlan add %d %d\r\n", e.vid, e.newVid);
        ++lines;
    }
    // 1 when the port has no translation to save.
    return lines ? 0 : 1;
}

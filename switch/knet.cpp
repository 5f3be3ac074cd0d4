/*
 * Brings up the switch's CPU network path and holds its management addresses. kpx_knet_init
 * disables the ports and creates the eth1 kernel interface. Through host commands it then
 * configures the VLAN sub-interfaces and the default route. Next it installs L2 cache entries, the
 * receive filters and the ARP filter, creates the receive queues, starts RX and registers
 * qelSwitchRxHandler, and finally re-enables ports 0 and 1. The kpx_ getters and savers read and
 * write swCfg, and the address setters apply a change to the host before storing it. The qelMgmt
 * checks test a proposed address against a snapshot of the current addresses, and the qelMgmt
 * setters run that check, skip unchanged values and then apply.
 */
#include "switch/knet.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "chip/pon_pkt.h"
#include "osal/ipc.h"
#include "platform/host/host.h"
#include "switch/cpu_path.h"
#include "switch/dhcp_bind.h"
#include "switch/fp.h"
#include "switch/iptv.h"
#include "switch/loop.h"
#include "switch/sw_thread.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "switch/web.h"
#include "system/sysinfo.h"
#include "system/syslog.h"
#include "system/tick.h"

namespace {

// Every bcm_ call in this file addresses this unit.
constexpr int kUnit = 0;
// Both VLANs get sub-interfaces at init and are refused as the inband or management VLAN below.
constexpr int kChipVlan = 4093;
constexpr int kOutbandVlan = 4094;
constexpr std::uint32_t kQueueBytes = 48420;
// Used for cache entry 0 (the system MAC) and entry 2 (kChipMcast).
constexpr std::uint32_t kCacheFlags = BCM_L2_CACHE_CPU | BCM_L2_CACHE_BPDU;
constexpr std::uint8_t kChipMcast[6] = {0x01, 0x13, 0x25, 0x00, 0x00, 0x02};

std::string dotted(std::uint32_t a) {
    char b[16];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    return b;
}

// The network commands run as argument vectors; their results are not used.
void run(std::initializer_list<std::string> argv) { host_run_netcfg(std::vector<std::string>(argv)); }

void ifconfig_vlan(int vid, std::uint32_t addr, std::uint32_t mask) {
    // The interface name is eth1.<vid>, the form kpx_knet_init uses after each vconfig add.
    run({"/sbin/ifconfig", "eth1." + std::to_string(vid), dotted(addr), "netmask", dotted(mask), "up"});
}

void default_route(std::uint32_t gw) { kpx_default_route_set(gw); }

// The ARP filter's id (0 none) and the state of L2 cache entry 0.
int g_arp_filter = 0;
bool g_sysmac_to_cpu = false;
// Filter reads this when it is constructed, so every filter must be built after kpx_knet_init has
// created the interface. kpx_knet_stop_reset clears it.
int g_netif = 0;

// Kernel sends frames to the netif and User to the RX API. KernelAndUser sends them to the netif
// and mirrors them to the RX API.
enum class Dest { Kernel, User, KernelAndUser };

// A receive filter matching raw bytes of the tagged frame.
struct Filter {
    bcm_knet_filter_t f;
    // Only the header is set here; the match bytes are added afterwards by chained bytes() and
    // mac() calls.
    Filter(const char* desc, int priority, Dest dest, bool strip = false) {
        bcm_knet_filter_t_init(&f);
        std::snprintf(f.desc, sizeof f.desc, "%s", desc);
        f.type = BCM_KNET_FILTER_T_RX_PKT;
        f.priority = priority;
        f.match_flags = BCM_KNET_FILTER_M_RAW;
        f.dest_type = dest == Dest::User ? BCM_KNET_DEST_T_BCM_RX_API : BCM_KNET_DEST_T_NETIF;
        f.dest_id = dest == Dest::User ? 0 : g_netif;
        if (dest == Dest::KernelAndUser) f.mirror_type = BCM_KNET_DEST_T_BCM_RX_API;
        if (strip) f.flags |= BCM_KNET_FILTER_F_STRIP_TAG;
    }
    // Sets the match bytes from off onward, with 0xFF mask bytes unless a mask list of the same
    // length is given. For example, bytes(38, {0x00, 0x43}) fills indexes 38 and 39.
    Filter& bytes(int off, std::initializer_list<std::uint8_t> v, std::initializer_list<std::uint8_t> mask = {}) {
        int i = 0;
        for (std::uint8_t b : v) {
            f.m_raw_data[off + i] = b;
            f.m_raw_mask[off + i] = mask.size() ? mask.begin()[i] : 0xFF;
            ++i;
        }
        // raw_size only grows, so a later call at a lower offset keeps the larger size.
        if (off + i > f.raw_size) f.raw_size = off + i;
        return *this;
    }
    Filter& mac(int off, const std::uint8_t* m) { return bytes(off, {m[0], m[1], m[2], m[3], m[4], m[5]}); }
    // On success the SDK fills f.id, which kpx_knet_dhcp_snooping keeps so it can destroy the
    // filter later.
    int create() { return bcm_knet_filter_create(kUnit, &f); }
};

// The receive filters the start-up installs, in order (the ARP filter comes
// with kpx_knet_dhcp_snooping).
std::vector<Filter> start_filters(const std::uint8_t* sysmac) {
    // Produces "vlan4094 filter" from kOutbandVlan.
    char vlan_desc[32];
    std::snprintf(vlan_desc, sizeof vlan_desc, "vlan%d filter", kOutbandVlan);
    // The order matters: kpx_knet_init counts positions and treats the seventh and eighth filters,
    // the two dhcp filters, differently on failure.
    std::vector<Filter> v;
    v.push_back(Filter("8022 mcast mac addr filter", 0, Dest::Kernel).mac(0, kChipMcast));
    v.push_back(Filter("qel rstp filter", 0, Dest::User).bytes(0, {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00}));
    // The masks keep the low 4 bits of byte 14 and all of byte 15, so the match is on the twelve
    // bits 0xFFE, which is 4094.
    v.push_back(Filter(vlan_desc, 1, Dest::Kernel).bytes(14, {0x0F, 0xFE}, {0x0F, 0xFF}));
    v.push_back(Filter("my mac addr filter", 1, Dest::Kernel).mac(0, sysmac));
    v.push_back(Filter("8022 ucast mac addr filter", 0, Dest::Kernel).bytes(6, {0x00, 0x13, 0x25}));
    v.push_back(Filter("qel igmp filter", 1, Dest::User, true).bytes(0, {0x01, 0x00, 0x5E}));
    // The chained calls put two separate byte ranges into the same filter.
    v.push_back(Filter("qel dhcp filter0", 1, Dest::KernelAndUser).bytes(27, {17}).bytes(38, {0x00, 0x43}));
    v.push_back(Filter("qel dhcp filter1", 1, Dest::KernelAndUser).bytes(27, {17}).bytes(38, {0x00, 0x44}));
    v.push_back(Filter("cpu src macaddr", 1, Dest::User).mac(6, sysmac));
    return v;
}

// The entry matches the whole MAC exactly, through a mask of six 0xFF bytes.
int cache_entry(int index, const std::uint8_t* mac) {
    bcm_l2_cache_addr_t c;
    bcm_l2_cache_addr_t_init(&c);
    std::memcpy(c.mac, mac, 6);
    std::memset(c.mac_mask, 0xFF, 6);
    c.flags = kCacheFlags;
    return bcm_l2_cache_set(kUnit, index, &c, nullptr);
}

// The %s receives the name of the function that failed.
constexpr const char* kNetifError = "(%s) create switch network interface error...\r\n";

// A failed step: the console line, the log line at level 2.
void knet_fail(const char* log_format) {
    std::puts("init switch knet error................................\r");
    qelSyslog(2, log_format, "kpx_knet_init");
}

// The queues are created in slot order 0, 2, 3, stopping at the first failure. Queues made before
// a failure stay made; kpx_knet_stop_wake releases all three.
bool create_queues() {
    struct Q { int* id; int slot; const char* error; };
    const Q queues[] = {
        {&qelSwitchRxQueueG, 0, "(%s) Create switch rx msg queue error...\r\n"},
        {&qelDhcpRxQueueG, 2, "(%s) Create dhcp rx msg queue error...\r\n"},
        {&qelArpRxQueueG, 3, "(%s) Create arp rx msg queue error...\r\n"},
    };
    for (const Q& q : queues) {
        if (qelQueueCreate(q.id, q.slot, kQueueBytes) != 0) {
            knet_fail(q.error);
            return false;
        }
    }
    return true;
}

bool start_rx() {
    std::uint32_t running = 0;
    bcm_rx_channels_running(kUnit, &running);
    // If any channel already runs, RX counts as started and the settings below are not applied.
    if (running) return true;
    bcm_rx_cfg_t cfg;
    bcm_rx_cfg_init(&cfg);
    // The all-queue rate is the sum of the queues' own: it never drops what
    // they let through.
    constexpr int pps = SW_RX_USER_PPS + SW_RX_PROTO_PPS;
    cfg.pkt_size = 8192;
    cfg.pkts_per_chain = 4;
    cfg.global_pps = pps;
    cfg.max_burst = SW_RX_USER_BURST + SW_RX_PROTO_BURST;
    // Only channel 1 is configured, at the combined rate.
    cfg.chan_cfg[1] = {4, pps, 0xFF};
    if (bcm_rx_start(kUnit, &cfg) != 0) return false;
    struct Q { int cos, pps, burst; };
    // The per-COS rate and burst are set after the start; the first failing call ends the setup
    // with false.
    for (const Q& q : {Q{SW_RX_COS_USER, SW_RX_USER_PPS, SW_RX_USER_BURST},
                       Q{SW_RX_COS_PROTO, SW_RX_PROTO_PPS, SW_RX_PROTO_BURST}})
        if (bcm_rx_cos_rate_set(kUnit, q.cos, q.pps) != 0 || bcm_rx_cos_burst_set(kUnit, q.cos, q.burst) != 0)
            return false;
    return true;
}

}  // namespace

// Plain reads of swCfg. Addresses and masks are host-order 32-bit values, the form dotted()
// prints.
std::uint32_t kpx_vlan_ip_get() { return swCfg.inbandIp; }
std::uint32_t kpx_vlan_netmask_get() { return swCfg.inbandMask; }
std::uint32_t kpx_ip_get() { return swCfg.outbandIp; }
std::uint32_t kpx_netmask_get() { return swCfg.outbandMask; }
std::uint32_t kpx_gateway_get() { return swCfg.gateway; }

// Each saver refuses zero with 1 and stores nothing. The savers change only swCfg, never the host.
int kpx_ip_save(std::uint32_t addr) {
    if (!addr) return 1;
    swCfg.outbandIp = addr;
    return 0;
}

int kpx_netmask_save(std::uint32_t mask) {
    if (!mask) return 1;
    swCfg.outbandMask = mask;
    return 0;
}

int kpx_default_route_set(std::uint32_t gw) {
    // The old default route is removed first and that result is ignored, so only the add's result
    // is returned.
    run({"/sbin/route", "del", "default"});
    return host_run_netcfg({"/sbin/route", "add", "default", "gw", dotted(gw)});
}

int kpx_gateway_save(std::uint32_t addr) {
    if (!addr) return 1;
    swCfg.gateway = addr;
    return 0;
}

int kpx_vlan_netmask_save(std::uint32_t mask) {
    if (!mask) return 1;
    swCfg.inbandMask = mask;
    return 0;
}

// Besides storing the address, this registers the system MAC with the new address on the
// management VLAN.
int kpx_vlan_ip_save(std::uint32_t addr) {
    if (!addr) return 1;
    swCfg.inbandIp = addr;
    std::uint8_t mac[6];
    qelSysMacGet(mac);
    kpx_dhcp_vlan_if_entry_add(mac, addr, std::uint16_t(kpx_mng_vlan_get()));
    return 0;
}

// The host bits must be one contiguous low run. For 0xFFFFFF00 the host bits are 0xFF, and 0xFF &
// 0x100 is 0, so the mask is valid. For 0xFF00FF00 the host bits are 0x00FF00FF, and adding 1
// leaves 0x00FF0000 after the AND, so it is refused. Both /0 and /32 are refused.
bool kpx_netmask_valid(std::uint32_t mask) {
    const std::uint32_t hosts = ~mask;
    return mask != 0 && hosts != 0 && (hosts & (hosts + 1)) == 0;
}

// The change is applied to the host before it is stored. If the CPU access rule fails, it returns
// 1 with nothing stored, although the interface already carries the new address.
int kpx_outband_ip_addr(std::uint32_t addr, std::uint32_t mask) {
    if (!addr) return 1;
    if (!mask) mask = swCfg.outbandMask;
    ifconfig_vlan(kOutbandVlan, addr, mask);
    // The route is reinstalled only when a gateway is stored.
    if (swCfg.gateway) default_route(swCfg.gateway);
    if (kpx_fp_outband_to_cpu(addr, 2) != 0) return 1;
    kpx_ip_save(addr);
    kpx_netmask_save(mask);
    return 0;
}

int kpx_inband_ip_addr(int vid, std::uint32_t addr, std::uint32_t mask) {
    // vid must lie in 1..4092, because 4093 and above are reserved by kChipVlan and kOutbandVlan.
    if (!addr || vid <= 0 || vid >= kChipVlan) return 1;
    if (!mask) mask = swCfg.inbandMask;
    int old = kpx_mng_vlan_get();
    // The sub-interface moves only when the VLAN changes; the old one is removed first.
    if (vid != old) {
        run({"vconfig", "rem", "eth1." + std::to_string(old)});
        run({"vconfig", "add", "eth1", std::to_string(vid)});
    }
    ifconfig_vlan(vid, addr, mask);
    // Unlike the outband path, this reinstalls the route whatever gateway is stored.
    default_route(swCfg.gateway);
    kpx_vlan_ip_save(addr);
    kpx_vlan_netmask_save(mask);
    kpx_mng_vlan_save(std::uint16_t(vid));
    // Each of the four management entries with a nonzero ip has its CPU rule rebuilt. The first
    // failure returns 1 after the address and VLAN are already stored.
    if (sysCfg.mgmtAclEnable) {
        for (int n = 0; n < 4; ++n) {
            const SysMgmtIp& e = sysCfg.mgmtIp[n];
            if (!e.ip) continue;
            if (kpx_fp_del_ip_to_cpu(n) != 0 || kpx_fp_add_ip_to_cpu(n, e.ip, e.mask) != 0) return 1;
        }
    }
    return 0;
}

// Only swCfg is set here, not the host. The inband address goes through kpx_vlan_ip_save so that
// its DHCP entry is added too, which also means a zero default is not stored.
int kpx_ip_init() {
    swCfg.outbandIp = kMgmtDefaults.outbandIp;
    swCfg.outbandMask = kMgmtDefaults.outbandMask;
    swCfg.gateway = kMgmtDefaults.gateway;
    kpx_vlan_ip_save(kMgmtDefaults.inbandIp);
    swCfg.inbandMask = kMgmtDefaults.inbandMask;
    std::puts("init switch IP .......................................OK\r");
    return 0;
}

int kpx_knet_sysmac_to_cpu(int on) {
    // Asking for the current state returns 0 without touching the cache.
    if ((on != 0) == g_sysmac_to_cpu) return 0;
    if (on) {
        std::uint8_t mac[6];
        qelSysMacGet(mac);
        if (cache_entry(0, mac) != 0) {
            qelSyslog(2, kNetifError, "kpx_knet_sysmac_to_cpu");
            return 1;
        }
    } else if (bcm_l2_cache_delete(kUnit, 0) != 0) {
        return 1;
    }
    // The state is updated only after the cache call succeeds.
    g_sysmac_to_cpu = on != 0;
    return 0;
}

int kpx_knet_dhcp_snooping(int on) {
    // The old filter is destroyed, with its result ignored, before the new one is made. If
    // creation fails, g_arp_filter stays 0.
    if (g_arp_filter) bcm_knet_filter_destroy(kUnit, g_arp_filter);
    g_arp_filter = 0;
    // When on, ARP frames go to the RX API; when off, they go to the kernel interface.
    Filter arp("qel arp filter", 1, on ? Dest::User : Dest::Kernel);
    arp.bytes(16, {0x08, 0x06});
    if (arp.create() != 0) {
        qelSyslog(2, kNetifError, "kpx_knet_dhcp_snooping");
        return 1;
    }
    g_arp_filter = arp.f.id;
    return 0;
}

// Releases the three queues made by create_queues and wakes the loop-detect thread.
void kpx_knet_stop_wake() {
    for (int* q : {&qelSwitchRxQueueG, &qelDhcpRxQueueG, &qelArpRxQueueG}) qelQueueRelease(q);
    swLoopDetectWake();
}

// Forgets the filter id, the cache state and the netif id without removing them from the hardware,
// and zeroes the DHCP and ARP packet counters.
void kpx_knet_stop_reset() {
    g_arp_filter = 0;
    g_sysmac_to_cpu = false;
    g_netif = 0;
    dhcpPktCount = 0;
    dhcp_pkt_onu_reset();
    arpPktCount = 0;
    swLoopDetectReset();
}

void kpx_knet_init() {
    // Ports 0 through 24 stay disabled during setup; only ports 0 and 1 are enabled again at the
    // end.
    for (int port = 0; port <= 24; ++port) bcm_port_enable_set(kUnit, port, 0);

    bcm_knet_netif_t netif;
    bcm_knet_netif_t_init(&netif);
    netif.type = BCM_KNET_NETIF_T_TX_CPU_INGRESS;
    std::snprintf(netif.name, sizeof netif.name, "eth1");
    // The interface must exist before any Filter is built, since each filter copies g_netif.
    if (bcm_knet_netif_create(kUnit, &netif) != 0) return knet_fail(kNetifError);
    g_netif = netif.id;

    std::uint8_t mac[6];
    qelSysMacGet(mac);
    char hw[18];
    // Seventeen characters plus the terminator fill the 18-byte buffer.
    std::snprintf(hw, sizeof hw, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    // The interface is taken down while its hardware address is changed, then brought back up.
    run({"/sbin/ifconfig", "eth1", "down"});
    run({"/sbin/ifconfig", "eth1", "hw", "ether", hw});
    run({"/sbin/ifconfig", "eth1", "up"});
    run({"vconfig", "add", "eth1", std::to_string(kChipVlan)});
    run({"/sbin/ifconfig", "eth1." + std::to_string(kChipVlan), "up"});
    run({"vconfig", "add", "eth1", std::to_string(kOutbandVlan)});
    ifconfig_vlan(kOutbandVlan, swCfg.outbandIp, swCfg.outbandMask);
    run({"vconfig", "add", "eth1", std::to_string(kpx_mng_vlan_get())});
    ifconfig_vlan(kpx_mng_vlan_get(), swCfg.inbandIp, swCfg.inbandMask);
    // The route is added directly, without the delete that kpx_default_route_set does first.
    run({"/sbin/route", "add", "default", "gw", dotted(swCfg.gateway)});

    // With management access control on (replayed before this step) the
    // system MAC reaches the CPU only through the access rules.
    if ((!sysCfg.mgmtAclEnable && kpx_knet_sysmac_to_cpu(1) != 0) || cache_entry(2, kChipMcast) != 0)
        return knet_fail(kNetifError);

    // Filters 7 and 8 print a numbered console line with the SDK code and log the error, instead
    // of printing knet_fail's console line.
    int order = 0;
    for (Filter& f : start_filters(mac)) {
        ++order;
        if (int rc = f.create()) {
            if (order == 7 || order == 8) {
                std::printf("[%d:%d]: init switch knet error................................\r\n",
                            order == 7 ? 1400 : 1427, rc);
                qelSyslog(2, kNetifError, "kpx_knet_init");
                return;
            }
            return knet_fail(kNetifError);
        }
    }
    // The ARP filter starts in kernel mode, with snooping off.
    kpx_knet_dhcp_snooping(0);
    // create_queues reports its own failure.
    if (!create_queues()) return;
    if (!start_rx()) return knet_fail("(%s) Active switch network interface RX error...\r\n");
    switch_rx_stats_start();
    if (bcm_rx_register(kUnit, "RX CMD", qelSwitchRxHandler, 100, nullptr, BCM_RCO_F_ALL_COS) != 0)
        return knet_fail("(%s) Register RX pthread error...\r\n");
    bcm_port_enable_set(kUnit, 0, 1);
    bcm_port_enable_set(kUnit, 1, 1);
    bcm_linkscan_enable_set(kUnit, 250000);
    // A lambda without captures converts to the plain thread function that sw_thread_start takes.
    sw_thread_start([](void*) -> void* {
        swLoopDetectThread();
        return nullptr;
    }, 0);
    std::puts("init switch knet .....................................OK\r");
    kpx_web_server_init();
    qelPon8022HardwareReset();
}

// All 32 bytes of the zeroed buffer are copied, so name is padded with zeros after the hostname.
// ip is optional and receives the outband address.
void getSysHostNameAndIp(char name[32], std::uint32_t* ip) {
    char text[32] = {};
    qelSysHostnameGet(text, sizeof text);
    std::memcpy(name, text, sizeof text);
    if (ip) *ip = kpx_ip_get();
}

// ---------------------------------------------------------------- the settings' rules
namespace {

constexpr char kBadValue[] = "Bad value...";
constexpr char kConfigureError[] = "Configure Error...";
constexpr char kSameAsGateway[] = "Error: IP address can't be same as gateway.";

// The broadcast address of the network of ip and mask; none (0) on a /31, whose two addresses
// are both hosts.
std::uint32_t broadcast_of(std::uint32_t ip, std::uint32_t mask) { return mask == 0xFFFFFFFE ? 0 : ip | ~mask; }

// The address and the mask (0: the stored one) an interface would take.
RuleResult address_check(long addr, long& mask, std::uint32_t stored_mask) {
    // mask is the caller's variable, so the caller sees the resolved mask afterwards.
    if (!mask) mask = stored_mask;
    if (RuleResult r = kMgmtMaskRule.check(mask, kBadValue); !r.taken()) return r;
    if (RuleResult r = kMgmtIpRule.check(addr, kBadValue); !r.taken()) return r;
    return qelMgmtHostAddress(std::uint32_t(addr), std::uint32_t(mask)) ? kRuleTaken : rule_range(kBadValue);
}

}  // namespace

bool qelMgmtHostAddress(std::uint32_t addr, std::uint32_t mask) {
    if (addr == 0 || addr == 0xFFFFFFFF) return false;
    if (addr >> 28 == 0xE || addr >> 24 == 127) return false;  // multicast, loopback
    return addr != broadcast_of(addr, mask);
}

// A snapshot of the stored settings, so the checks can test a proposal against one consistent set.
MgmtAddresses qelMgmtAddressesGet() {
    return {swCfg.inbandIp, swCfg.inbandMask, swCfg.outbandIp, swCfg.outbandMask, swCfg.gateway, kpx_mng_vlan_get()};
}

RuleResult qelMgmtInbandCheck(const MgmtAddresses& at, long addr, long mask) {
    if (RuleResult r = address_check(addr, mask, at.inbandMask); !r.taken()) return r;
    if ((std::uint32_t(addr) & std::uint32_t(mask)) == (at.outbandIp & at.outbandMask))
        return rule_state("Error: IP address is in conflict with outband IP.");
    if (std::uint32_t(addr) == at.gateway) return rule_state(kSameAsGateway);
    // This tests the stored management VLAN, not the new address.
    switch (at.vlan) {
    case kChipVlan: return rule_state("VLAN 4093 has been used for system, can not used to be inband VLAN.");
    case kOutbandVlan: return rule_state("VLAN 4094 has been used for system, can not used to be inband VLAN.");
    default: return kRuleTaken;
    }
}

RuleResult qelMgmtOutbandCheck(const MgmtAddresses& at, long addr, long mask) {
    // Unlike the inband check, there is no VLAN test here.
    if (RuleResult r = address_check(addr, mask, at.outbandMask); !r.taken()) return r;
    if ((std::uint32_t(addr) & std::uint32_t(mask)) == (at.inbandIp & at.inbandMask))
        return rule_state("Error: IP address is in conflict with inband IP.");
    if (std::uint32_t(addr) == at.gateway) return rule_state(kSameAsGateway);
    return kRuleTaken;
}

RuleResult qelMgmtInbandCheck(long addr, long mask) { return qelMgmtInbandCheck(qelMgmtAddressesGet(), addr, mask); }
RuleResult qelMgmtOutbandCheck(long addr, long mask) { return qelMgmtOutbandCheck(qelMgmtAddressesGet(), addr, mask); }

// The command answers nothing to 0.0.0.0, which changes nothing. A gateway is an address a host
// can hold, and neither network's broadcast address.
RuleResult qelMgmtGatewayCheck(const MgmtAddresses& at, long addr) {
    if (RuleResult r = kMgmtGatewayRule.check(addr, nullptr); !r.taken()) return r;
    const auto gw = std::uint32_t(addr);
    const bool host = qelMgmtHostAddress(gw, 0xFFFFFFFE) && gw != broadcast_of(at.inbandIp, at.inbandMask) &&
                      gw != broadcast_of(at.outbandIp, at.outbandMask);
    return host ? kRuleTaken : rule_range(kBadValue);
}

RuleResult qelMgmtGatewayCheck(long addr) { return qelMgmtGatewayCheck(qelMgmtAddressesGet(), addr); }

RuleResult qelMgmtVlanCheck(long vid) {
    if (RuleResult r = kMgmtVlanRule.check(vid, kBadValue); !r.taken()) return r;
    if (vid == kChipVlan) return rule_range("VLAN 4093 has been used for system, can not used to be MGMT VLAN.");
    if (vid == kOutbandVlan) return rule_range("VLAN 4094 has been used for system, can not used to be MGMT VLAN.");
    // Moving off a management VLAN without member ports destroys it: not while a multicast VLAN
    // names it.
    const int old = kpx_mng_vlan_get();
    // VLAN entries are indexed by vid minus 1, so the stored management VLAN must be at least 1.
    if (vid != old && swCfg.vlan.entry[old - 1].member == 0 && qelMulvlanListed(std::uint16_t(old)))
        return rule_state("The MGMT VLAN in use is a multicast VLAN, remove it by no multicast-vlan first.");
    return kRuleTaken;
}

RuleResult qelMgmtInbandSet(long addr, long mask) {
    if (RuleResult r = qelMgmtInbandCheck(addr, mask); !r.taken()) return r;
    if (!mask) mask = swCfg.inbandMask;
    // An unchanged address and resolved mask return taken without running any host command.
    if (std::uint32_t(addr) == swCfg.inbandIp && std::uint32_t(mask) == swCfg.inbandMask) return kRuleTaken;
    // The current management VLAN is passed, so the sub-interface is not renamed.
    return kpx_inband_ip_addr(kpx_mng_vlan_get(), std::uint32_t(addr), std::uint32_t(mask)) ? rule_failed(kConfigureError)
                                                                                            : kRuleTaken;
}

RuleResult qelMgmtOutbandSet(long addr, long mask) {
    if (RuleResult r = qelMgmtOutbandCheck(addr, mask); !r.taken()) return r;
    if (!mask) mask = swCfg.outbandMask;
    if (std::uint32_t(addr) == swCfg.outbandIp && std::uint32_t(mask) == swCfg.outbandMask) return kRuleTaken;
    return kpx_outband_ip_addr(std::uint32_t(addr), std::uint32_t(mask)) ? rule_failed(kConfigureError) : kRuleTaken;
}

// The gateway is stored even when the host refuses its route (Failed): each address change
// installs the route again.
RuleResult qelMgmtGatewaySet(long addr) {
    if (RuleResult r = qelMgmtGatewayCheck(addr); !r.taken()) return r;
    if (kpx_gateway_save(std::uint32_t(addr)) != 0) return rule_failed(kConfigureError);
    // The route's result alone decides between failed and taken.
    return kpx_default_route_set(std::uint32_t(addr)) ? rule_failed(kConfigureError) : kRuleTaken;
}

RuleResult qelMgmtVlanSet(long vid) {
    if (RuleResult r = qelMgmtVlanCheck(vid); !r.taken()) return r;
    // The stored addresses are reused, so only the VLAN changes, and kpx_inband_ip_addr applies
    // its 1..4092 range again.
    return kpx_inband_ip_addr(int(vid), swCfg.inbandIp, swCfg.inbandMask) ? rule_failed(kConfigureError) : kRuleTaken;
}

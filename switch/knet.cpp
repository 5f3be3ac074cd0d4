#include "switch/knet.h"

#include <cstdio>

#include "app/sysinfo.h"
#include "switch/dhcp_bind.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"

namespace {

constexpr std::uint32_t ip4(int a, int b, int c, int d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

// Stores the in-band address and registers the system's own binding.
void kpx_vlan_ip_save(std::uint32_t addr) {
    swCfg.inbandIp = addr;
    std::uint8_t mac[6];
    qelSysMacGet(mac);
    kpx_dhcp_vlan_if_entry_add(mac, addr, std::uint16_t(kpx_mng_vlan_get()));
}

}  // namespace

std::uint32_t kpx_vlan_ip_get() { return swCfg.inbandIp; }
std::uint32_t kpx_vlan_netmask_get() { return swCfg.inbandMask; }
std::uint32_t kpx_ip_get() { return swCfg.outbandIp; }
std::uint32_t kpx_netmask_get() { return swCfg.outbandMask; }
std::uint32_t kpx_gateway_get() { return swCfg.gateway; }

int kpx_ip_init() {
    swCfg.outbandIp = ip4(192, 168, 1, 100);
    swCfg.outbandMask = ip4(255, 255, 255, 0);
    swCfg.gateway = ip4(192, 168, 8, 1);
    kpx_vlan_ip_save(ip4(192, 168, 8, 100));
    swCfg.inbandMask = ip4(255, 255, 255, 0);
    std::puts("init switch IP .......................................OK\r");
    return 0;
}

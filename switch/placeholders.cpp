// Placeholders for the switch layer until it lands; each is replaced by the
// real one.
#include "switch/dhcp_bind.h"
#include "switch/init_steps.h"

// Placeholders: the DHCP binding table is not kept yet.
int kpx_dhcp_entry_flush_by_port_vid(std::uint8_t, std::uint16_t) { return 0; }
int kpx_dhcp_entry_flush_by_ip_vid(std::uint32_t, std::uint16_t) { return 0; }
int kpx_dhcp_vlan_if_entry_add(const std::uint8_t*, std::uint32_t, std::uint16_t) { return 0; }

// Placeholders: start-up steps of features not built yet print nothing.
int kpx_dhcpsnooping_init() { return 0; }
int kpx_igmpsnooping_init() { return 0; }

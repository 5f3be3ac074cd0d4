// Placeholders for the switch layer until it lands; each is replaced by the
// real one.
#include "switch/dhcp_bind.h"
#include "switch/init_steps.h"
#include "switch/knet.h"
#include "switch/rstp.h"

// Placeholder: RSTP is not running, so no timer counts down.
int rstpTimerTickHdl() { return 0; }
// Placeholder: RSTP is not running, so new trunk members change nothing.
int rstpTrunkNotificationCallBack(int, const std::uint8_t*, const std::uint8_t*) { return 0; }

// Placeholders: no management interface is configured yet; the setters
// refuse what the real ones refuse and store nothing.
int kpx_inband_ip_addr(int vid, std::uint32_t addr, std::uint32_t) { return addr == 0 || vid == 0 || vid == 4093 || vid == 4094; }
int kpx_outband_ip_addr(std::uint32_t addr, std::uint32_t) { return addr == 0; }
int kpx_gateway_save(std::uint32_t addr) { return addr == 0; }

// Placeholders: the DHCP binding table is not kept yet.
int kpx_dhcp_entry_flush_by_port_vid(std::uint8_t, std::uint16_t) { return 0; }
int kpx_dhcp_entry_flush_by_ip_vid(std::uint32_t, std::uint16_t) { return 0; }
int kpx_dhcp_vlan_if_entry_add(const std::uint8_t*, std::uint32_t, std::uint16_t) { return 0; }

// Placeholders: start-up steps of features not built yet print nothing.
int kpx_dhcpsnooping_init() { return 0; }
int kpx_fp_init() { return 0; }
int kpx_igmpsnooping_init() { return 0; }
int kpx_rmon_init() { return 0; }
int kpx_rstp_init() { return 0; }

// Placeholders for the switch layer until it lands; each is replaced by the
// real one.
#include "switch/dhcp_bind.h"
#include "switch/fp.h"
#include "switch/init_steps.h"
#include "switch/knet.h"
#include "switch/loop.h"

// Placeholders: the field rules of the management interfaces are not
// installed yet.
int kpx_fp_add_ip_to_cpu(int, std::uint32_t, std::uint32_t) { return 0; }
int kpx_fp_del_ip_to_cpu(int) { return 0; }
int kpx_fp_outband_to_cpu(std::uint32_t ip, int op) { return ip == 0 || op > 2; }

// Placeholders: loop detection sends nothing and ignores returning frames.
void swLoopDetectThread() {}
void swLoopFrameRx(const bcm_pkt_t*) {}

// Placeholders: the DHCP binding table is not kept yet.
int kpx_dhcp_entry_flush_by_port_vid(std::uint8_t, std::uint16_t) { return 0; }
int kpx_dhcp_entry_flush_by_ip_vid(std::uint32_t, std::uint16_t) { return 0; }
int kpx_dhcp_vlan_if_entry_add(const std::uint8_t*, std::uint32_t, std::uint16_t) { return 0; }

// Placeholders: start-up steps of features not built yet print nothing.
int kpx_dhcpsnooping_init() { return 0; }
int kpx_fp_init() { return 0; }

// Placeholders for the switch layer until it lands; each is replaced by the
// real one.
#include "switch/knet.h"
#include "switch/port.h"
#include "switch/rstp.h"
#include "switch/vlan.h"

// Placeholder: RSTP is not running, so no timer counts down.
int rstpTimerTickHdl() { return 0; }

// Placeholders: the VLAN mode is only kept.
static std::uint8_t g8021QMode = 0;
int kpx_8021Q_vlan_set(std::uint8_t mode) { return mode > 1 ? 1 : (g8021QMode = mode, 0); }
int kpx_8021Q_vlan_get(std::uint8_t* mode) { return mode ? (*mode = g8021QMode, 0) : 1; }

// Placeholders: no management interface is configured yet; the setters
// refuse what the real ones refuse and store nothing.
std::uint32_t kpx_vlan_ip_get() { return 0; }
std::uint32_t kpx_vlan_netmask_get() { return 0; }
int kpx_mng_vlan_get() { return 1; }
int kpx_inband_ip_addr(int vid, std::uint32_t addr, std::uint32_t) { return addr == 0 || vid == 0 || vid == 4093 || vid == 4094; }
std::uint32_t kpx_ip_get() { return 0; }
std::uint32_t kpx_netmask_get() { return 0; }
int kpx_outband_ip_addr(std::uint32_t addr, std::uint32_t) { return addr == 0; }
std::uint32_t kpx_gateway_get() { return 0; }
int kpx_gateway_save(std::uint32_t addr) { return addr == 0; }

// Placeholder: no switch port frame size to set yet.
int qelSwPortMtuSet(int) { return 0; }

// Placeholders for the switch layer until it lands; each is replaced by the
// real one.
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

// Placeholder: the ARP rule copies ARP without dropping it.
int kpx_fp_arp_drop_set(int) { return 0; }

// Placeholders: start-up steps of features not built yet print nothing.
int kpx_fp_init() { return 0; }

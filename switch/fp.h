// Field-processor rules the management interfaces install.
#pragma once

#include <cstdint>

// Management access: slot 0-3 lets the source ip/mask reach the in-band
// address; 0, or 1 on an SDK failure.
int kpx_fp_add_ip_to_cpu(int slot, std::uint32_t ip, std::uint32_t mask);
int kpx_fp_del_ip_to_cpu(int slot);
// Frames for the out-band address on port 2 to the CPU: op 0 remove, 1
// install, 2 re-install only when a rule exists.
int kpx_fp_outband_to_cpu(std::uint32_t ip, int op);
// Drop added to (on 1) or taken from (on 0) the fixed rule that copies ARP
// to the CPU, so that only the CPU forwards ARP; 0, or 1 on an SDK failure.
int kpx_fp_arp_drop_set(int on);

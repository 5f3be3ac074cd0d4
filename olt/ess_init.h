// Service-layer initialisation of a chip device and of each new LLID.
#pragma once

#include <cstdint>

void ess_vlan_init();
void ess_qos_init();
// A chip device's service defaults, at its first link-up.
int ess_add_device(std::uint16_t device);
// A new LLID's table shares, VLAN mode, default upstream rule and QoS modes.
int ess_llid_init(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
int ess_port_rate_init(std::uint16_t device);
std::uint16_t ess_max_llid_num_get(std::uint16_t device, std::uint16_t port);
int ess_llid_up_cls_init(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                         std::uint16_t llidNum);

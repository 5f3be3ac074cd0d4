// Service-layer initialisation of a chip device and of each new LLID.
#pragma once

#include <cstdint>

#include "olt/ess_layout.h"

// The VLAN mode list and the two VLAN rule lists; the classification and
// QoS flow lists. Once, at service start.
void ess_vlan_init();
void ess_qos_init();
// A chip device's service defaults, at its first link-up, and the device
// added to the four lists; the result of the last list add.
int ess_add_device(std::uint16_t device);
void ess_device_init(std::uint16_t device);
int ess_vlan_add_device(std::uint16_t device);
int ess_qos_add_device(std::uint16_t device);
int ess_vlan_remove_device(std::uint16_t device);
int ess_qos_remove_device(std::uint16_t device);
// A new LLID's table shares, VLAN mode, default upstream rule and QoS
// modes; returns its device argument.
int ess_llid_init(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
int ess_llid_sla_init(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
int ess_port_rate_init(std::uint16_t device);
int ess_llid_up_cls_init(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                         std::uint16_t llidNum);
int ess_llid_dn_cls_init(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                         std::uint16_t llidNum);


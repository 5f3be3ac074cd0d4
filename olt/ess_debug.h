// Debug prints of the service layer (no caller in the system).
#pragma once

#include <cstdint>

void ess_qos_list_dump();
void ess_vlan_list_dump();
void ess_bdg_mode_show(std::uint16_t device);
void ess_qos_mode_show(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
// Adds, reads and deletes records of a local list, printing each step.
void ess_index_list_self_test();

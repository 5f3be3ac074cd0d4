// What the RSTP files share beyond switch/rstp.h.
#pragma once

#include <cstdint>
#include <vector>

#include "switch/rstp.h"

// The GE indexes a port setting applies to: the trunk's members, or the port.
std::vector<int> rstp_members(int index);
// The record that stands for port i: the trunk master's when i is in a trunk
// that has one, else i's own.
RstpPort& rstp_record(int index);
// Configured admin edge, admin link type and path cost of GE index i.
std::uint32_t rstp_admin_edge(int index);
std::uint32_t rstp_admin_link(int index);
std::uint32_t rstp_path_cost(int index);
// Start-up without the tasks: the swCfg defaults, the running data and the
// timer queue (the switch's cache entries go). 0 or 1 (no queue).
int rstp_table_init();
// Acts on every timer message waiting, without blocking (tests and
// benchmarks step the timers with it in place of the task).
void rstp_timer_queue_run();
// Makes 01:80:C2:00:00:00 on VLAN 1 a multicast group over ports 21-24.
void rstp_flood_group_create();

// The chip's bridge settings (MAC move, learning, aging) and the attributes
// of its eight ports (0-3 PON, 4-7 uplink): enable, MTU, flow control,
// loopback, spanning-tree state. Each set reads the chip's record, changes
// its own fields and writes the record back whole. Results: 0, 2 for an
// argument out of range, else the failing chip request's result.
#pragma once

#include <cstdint>

constexpr std::uint16_t ESS_PORT_NUM = 8;
constexpr std::uint16_t ESS_UPLINK_FIRST = 4;
constexpr std::uint32_t ESS_AGE_MAX = 65535;
constexpr std::uint16_t ESS_MTU_MIN = 1518;
constexpr std::uint16_t ESS_MTU_MAX = 2047;

int ess_bdg_mode_set(std::uint16_t device, std::uint8_t macMove, std::uint8_t macLearning,
                     std::uint32_t age);
int ess_bdg_mode_get(std::uint16_t device, std::uint8_t* sysMode, std::uint8_t* macMove,
                     std::uint8_t* macLearning, std::uint32_t* age);
int ess_port_enable_set(std::uint16_t device, std::uint16_t port, std::uint8_t enable);
int ess_port_enable_get(std::uint16_t device, std::uint16_t port, std::uint8_t* enable);
int ess_port_mtu_set(std::uint16_t device, std::uint16_t port, std::uint16_t mtu);
int ess_port_mtu_get(std::uint16_t device, std::uint16_t port, std::uint16_t* mtu);
int ess_port_fc_set(std::uint16_t device, std::uint16_t port, std::uint8_t first,
                    std::uint8_t second);
int ess_port_fc_get(std::uint16_t device, std::uint16_t port, std::uint8_t* first,
                    std::uint8_t* second);
int ess_port_lb_set(std::uint16_t device, std::uint16_t port, std::uint8_t loopback);
int ess_port_lb_get(std::uint16_t device, std::uint16_t port, std::uint8_t* loopback);
int ess_port_stp_set(std::uint16_t device, std::uint16_t port, std::uint8_t state);
int ess_port_stp_get(std::uint16_t device, std::uint16_t port, std::uint8_t* state);

// QoS of the service layer: the CoS, 802.1p and DSCP modes of a port or
// LLID, the per-port 802.1p map, the device's priority maps; queue weights,
// port rates and an LLID's service level. Ports 0-7 (0-3 PON), LLID 0-127
// or 0xFFFF (the port; a port above 3 always means the port). Results: 0, 2
// for a bad argument, else the failing chip request's result.
#pragma once

#include <cstdint>

int ess_qos_mode_set(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                     std::uint16_t modeCos, std::uint16_t mode8021p, std::uint16_t modeDscp);
// -1 for a CoS code outside the table.
int ess_qos_mode_get(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                     std::uint16_t* modeCos, std::uint16_t* mode8021p, std::uint16_t* modeDscp);

// Entry p (0-7): the 802.1p remark of priority p; entry 8 + p its queue.
constexpr int ESS_PORT_MAP_LEN = 16;
int ess_qos_port_map_set(std::uint16_t device, std::uint16_t port, const std::uint8_t* map);
// 3 when a map pair is not in use.
int ess_qos_port_map_get(std::uint16_t device, std::uint16_t port, std::uint8_t* map);

struct EssQosMapCfg {
    std::uint8_t up_8021p[8], dn_8021p[8];
    std::uint8_t up_dscp[64], dn_dscp[64];
    std::uint8_t up_tc[256], dn_tc[256];
    std::uint8_t up_dscp_remark[64], dn_dscp_remark[64];
    std::uint8_t up_tc_remark[256], dn_tc_remark[256];
};
int ess_qos_map_set(std::uint16_t device, const EssQosMapCfg* cfg);
int ess_qos_map_get(std::uint16_t device, EssQosMapCfg* out);
// Queues by priority, DSCP / 8 and traffic class / 32; remarks unchanged.
int ess_qos_map_default_set(std::uint16_t device);

int ess_port_sched_set(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                       const std::uint8_t* weights);
int ess_port_sched_get(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                       std::uint8_t* weights);
// The chip's weight code (0-15) nearest to a weight.
std::uint8_t ess_qos_weight_ratio_get(std::uint16_t device, std::uint8_t weight);
int ess_port_rate_ingress_set(std::uint16_t device, std::uint16_t port, std::uint32_t rate,
                              std::uint32_t burst);
int ess_port_rate_ingress_get(std::uint16_t device, std::uint16_t port, std::uint32_t* rate,
                              std::uint32_t* burst);
int ess_port_rate_egress_set(std::uint16_t device, std::uint16_t port, std::uint32_t rate,
                             std::uint32_t burst);
int ess_port_rate_egress_get(std::uint16_t device, std::uint16_t port, std::uint32_t* rate,
                             std::uint32_t* burst);

struct EssLlidSlaCfg {
    std::uint32_t up_fir, up_cir, up_pir;  // kbit/s
    std::uint16_t up_weight, dn_weight;    // 1-16
    std::uint32_t dn_pir, dn_pbs;
};
int ess_llid_sla_set(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                     const EssLlidSlaCfg* cfg);
int ess_llid_sla_get(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                     EssLlidSlaCfg* out);

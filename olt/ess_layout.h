// How the service layer cuts the chip's shared tables into per-port and
// per-LLID shares (M is the number of LLIDs per PON port, k = port x M +
// LLID the LLID's ordinal on the chip; a share starts at k x its length), the
// chip's ether-type ids and an LLID's TLS VLAN table entry.
#pragma once

#include <cstdint>

constexpr std::uint16_t ESS_LLID_PER_PORT = 64;
constexpr std::uint8_t ESS_ETHER_TYPE_NONE = 31;  // no ether-type id

std::uint16_t ess_max_llid_num_get(std::uint16_t device, std::uint16_t port);
// 64, 32, 16 for M 32, 64, 128; any other M leaves `length` as it was.
void ess_cls_length_per_llid(std::uint16_t llidNum, std::uint16_t* length);
void ess_llid_domain_range_get(std::uint16_t port, std::uint16_t llid, std::uint16_t llidNum,
                               std::uint16_t* start, std::uint8_t* length);
void ess_llid_up_cls_range_get(std::uint16_t port, std::uint16_t llid, std::uint16_t llidNum,
                               std::uint16_t* start, std::uint8_t* length);
void ess_subid_up_cls_range_get(std::uint8_t partition, std::uint16_t port, std::uint16_t llid,
                                std::uint16_t llidNum, std::uint16_t* start, std::uint8_t* length);
void ess_subid_dn_cls_range_get(std::uint8_t partition, std::uint16_t port, std::uint16_t llid,
                                std::uint16_t llidNum, std::uint16_t* start, std::uint8_t* length);
void ess_vlan_up_rule_id_range_get(std::uint16_t port, std::uint16_t llid, std::uint16_t llidNum,
                                   std::uint32_t* first, std::uint32_t* last);
void ess_vlan_cross_rule_id_range_get(std::uint16_t port, std::uint16_t llid,
                                      std::uint16_t llidNum, std::uint32_t* first,
                                      std::uint32_t* last);
// The id (0-30) of the ether type in the chip's table, taking a free one
// when absent; 31 when there is none or the chip failed.
std::uint8_t ess_ether_type_id_get(std::uint16_t device, std::uint16_t etherType);
int ess_tls_vlan_table_set(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                           std::uint16_t vlan, std::uint16_t llidNum);

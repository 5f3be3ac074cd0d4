// Per-PON VLAN pools: four ranges of VLAN ids per PON port, and for each
// VLAN of each pool the ONU that holds it. A UNI whose template takes its
// VLAN from a pool gets the pool's lowest free VLAN when the ONU's
// configuration is pushed.
#pragma once

#include <cstdint>

constexpr int VLAN_POOL_NUM = 4;      // pools per PON (1-4 to the operator)
constexpr int VLAN_POOL_VLANS = 4094;  // VLAN 1-4094
constexpr std::uint8_t VLAN_POOL_HELD = 0x80;  // owner byte: 0x80 | ONU id

void onu_VlanPool_Init();
void onu_VlanPool_Range_Get(std::uint8_t pon, std::uint8_t pool, std::uint16_t* start,
                            std::uint16_t* end);
// Stores the range, then downloads again the template of every ONU holding a
// VLAN that left it, and frees the departed VLANs.
void onu_VlanPool_Range_Set(std::uint8_t pon, std::uint8_t pool, std::uint16_t start,
                            std::uint16_t end);
// The lowest free VLAN v, start <= v < end: 0 with v; 1 when none is free.
// Not marked.
int onu_VlanPool_BitMap_GetUnused(std::uint8_t pon, std::uint8_t pool, std::uint16_t* vlan);
void onu_VlanPool_BitMap_Set(std::uint8_t pon, std::uint8_t pool, std::uint8_t onu,
                             std::uint16_t vlan);
void onu_VlanPool_BitMap_Clr(std::uint8_t pon, std::uint8_t pool, std::uint16_t vlan);
// The owner byte of a VLAN (0 free).
std::uint8_t onu_VlanPool_Owner(std::uint8_t pon, std::uint8_t pool, std::uint16_t vlan);
// Takes a VLAN for the ONU in one step: `keep` when it lies in the range and
// is free or already the ONU's, else the lowest free one. 0 with *vlan
// marked as the ONU's; 1 when none is free.
int onu_VlanPool_Take(std::uint8_t pon, std::uint8_t pool, std::uint8_t onu, std::uint16_t keep,
                      std::uint16_t* vlan);

// Frees the VLANs the ONU's pool-mode UNIs hold (at link loss).
void qelOnuVlanPoolRelease(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
// Takes a pool VLAN for one UNI and sets it on the ONU (OnuResultCode).
std::uint8_t qelOnuUniVlanPoolVlanTake(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni);
// Frees the pool VLAN of one UNI: 3, or 5 without a pool or VLAN.
std::uint8_t qelOnuUniVlanPoolVlanFree(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni);

// The VLAN of a UNI's cached VLAN image (low 12 bits of its tag control
// word), 0 when none.
std::uint16_t onu_uni_cached_vlan(const std::uint8_t* image);

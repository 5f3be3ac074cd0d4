// The chip's request operations by API id (MPCP, optical monitoring, ports,
// VLAN, authentication lists, classifier, encryption, DBA, event
// configuration, forwarding database, LLID, PON-to-PON, QoS maps, scheduler,
// subscribers, chip system, traffic engineering, application). Every
// operation takes the chip device first and returns 0, 1 (no memory), 2 (a
// null pointer, nothing sent; or no such device), or the request's result.
//
// Callers note:
// - olt_l2_fdb_srch_entry_get takes (start, count, out next position, out
//   number found, out entries); the number found is bounded by count.
// - the learning limits and counters of olt_l2_fdb_*_limit_set and
//   olt_l2_fdb_*_counter_set are 32-bit.
#pragma once

#include <cstdint>

#define OLT_P(...) std::uint16_t dev __VA_OPT__(,) __VA_ARGS__
#define OLT_GET(name, params, keys) std::int32_t name(OLT_P params, void* out);
#define OLT_SET(name, params, keys) std::int32_t name(OLT_P params, const void* in);
#define OLT_SET_VAL(name, params, keys, value) std::int32_t name(OLT_P params);
#define OLT_CMD(name, params, keys) std::int32_t name(OLT_P params);
#define OLT_GET_N(name, params, keys) std::int32_t name(OLT_P params, void* out);
#define OLT_SET_N(name, params, keys) std::int32_t name(OLT_P params, const void* in);
#include "chip/olt_ops.inc"
#undef OLT_GET
#undef OLT_SET
#undef OLT_SET_VAL
#undef OLT_CMD
#undef OLT_GET_N
#undef OLT_SET_N
#undef OLT_P

// Operations with their own shape.
inline constexpr std::uint16_t OLT_OAM_FRAME_MAX = 1536;   // the operation's own bound
inline constexpr std::uint16_t OLT_OAM_FRAME_SENDABLE = 1474;  // what fits one request

std::int32_t olt_app_oam_send(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                              const void* frame, std::uint16_t len);
// The record's last 8 bytes: a double (count / 1,000,000) in the caller's
// record, an unsigned 64-bit count on the wire. The set leaves the count in
// the caller's record.
std::int32_t olt_app_ptp_pon_cfg_get(std::uint16_t dev, std::uint16_t port, void* out);
std::int32_t olt_app_ptp_pon_cfg_set(std::uint16_t dev, std::uint16_t port, std::int32_t mask,
                                     void* in);
std::int32_t olt_mpcp_dereg_mac_set(std::uint16_t dev, std::uint16_t port, const void* mac,
                                    std::uint8_t reason);
std::int32_t olt_om_lao_mode_set(std::uint16_t dev, std::uint16_t port, std::uint32_t enable,
                                 const void* in);
std::int32_t olt_vlan_qinq_dn_range_get(std::uint16_t dev, std::uint16_t first,
                                        std::uint16_t* v1, std::uint16_t* v2,
                                        std::uint16_t* v3, std::uint16_t* v4);
std::int32_t olt_vlan_qinq_dn_range_set(std::uint16_t dev, std::uint16_t first,
                                        std::uint16_t v1, std::uint16_t v2,
                                        std::uint16_t v3, std::uint16_t v4);
std::int32_t olt_vlan_pon_sd_table_get(std::uint16_t dev, std::uint16_t port, void* value_out,
                                       void* body_out);
std::int32_t olt_vlan_pon_sd_table_set(std::uint16_t dev, std::uint16_t port,
                                       std::uint16_t value, std::int32_t mask,
                                       const void* body);
std::int32_t olt_vlan_pon_md_table_get(std::uint16_t dev, std::uint16_t pon, std::uint16_t llid,
                                       std::uint32_t domain, void* head_out, void* body_out);
std::int32_t olt_vlan_pon_md_table_set(std::uint16_t dev, std::uint16_t pon, std::uint16_t llid,
                                       std::uint32_t domain, std::int32_t mask,
                                       const void* head, const void* body);
std::int32_t olt_l2_fdb_table_get(std::uint16_t dev, std::uint16_t index, void* out2,
                                  void* entry_out);
std::int32_t olt_l2_fdb_adv_get(std::uint16_t dev, std::uint16_t index, const void* mac,
                                void* entry_out);
std::int32_t olt_l2_fdb_entry_get(std::uint16_t dev, const void* entry, void* entry_out);
std::int32_t olt_l2_fdb_srch_entry_get(std::uint16_t dev, std::uint16_t start,
                                       std::uint16_t count, std::uint16_t* next,
                                       std::uint16_t* found, void* entries);
std::int32_t olt_sub_dn_rule_get(std::uint16_t dev, std::uint16_t zone, const void* rule,
                                 void* out);
std::int32_t olt_sub_dn_rule_get_next(std::uint16_t dev, std::uint16_t zone, const void* rule,
                                      void* out);
std::int32_t olt_sub_vlan_rule_get(std::uint16_t dev, const void* rule, void* out);
std::int32_t olt_sub_vlan_rule_get_next(std::uint16_t dev, const void* rule, void* out);
std::int32_t olt_sys_log_get(std::uint16_t dev, std::uint32_t selector);
// The first answer word goes to `second`, the second to `first`.
std::int32_t olt_sys_ptp_latch_get(std::uint16_t dev, std::uint32_t* first,
                                   std::uint32_t* second);
std::int32_t olt_sys_ptp_adjust_set(std::uint16_t dev, std::uint32_t first,
                                    std::uint32_t second);

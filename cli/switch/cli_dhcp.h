// DHCP snooping and ARP command actions: snooping on and off, its options,
// VLANs and trusted ports, static bindings, clearing the binding table, the
// binding file, and the two reports. Every action but the on/off one refuses
// with " Please enable dhcp snooping first!" while snooping is off, and every
// action returns 0 (refusals are told by their lines only).
#pragma once

#include <cstdint>

struct CliSession;

// on 1 enable, 0 disable (after a y/n question).
int cli_call_switch_dhcp_set(CliSession* session, std::uint32_t on);
int cli_call_switch_dhcp_chaddr_check_set(CliSession* session, std::uint32_t flag);
int cli_call_switch_arp_detection_set(CliSession* session, std::uint32_t flag);
int cli_call_switch_arp_reply_fast_set(CliSession* session, std::uint32_t flag);
int cli_call_switch_dhcp_option82_admin_set(CliSession* session, std::uint32_t flag);
// 0 drop, 1 keep, 2 replace.
int cli_call_switch_dhcp_option82_policy_set(CliSession* session, std::uint32_t policy);
// 0 the OLT's MAC, 1 the ONU's MAC.
int cli_call_switch_dhcp_option82_remoteId_set(CliSession* session, std::uint32_t mode);
int cli_call_switch_dhcp_vlan_add(CliSession* session, const char* list);
int cli_call_switch_dhcp_vlan_del(CliSession* session, const char* list);
// A GE port list ("ge1,ge3-ge5"); trust 1 trusted, 0 untrusted.
int cli_call_switch_dhcp_trust_port_set(CliSession* session, const char* list, std::uint32_t trust);
// A static binding; ip host order, port the GE number 1-8.
int cli_call_switch_dhcp_binding(CliSession* session, const std::uint8_t* mac, std::uint32_t ip,
                                 std::uint16_t vid, std::uint32_t port);

int cli_call_switch_dhcp_bind_table_clear_all(CliSession* session);
// type 1 dynamic, 0 static.
int cli_call_switch_dhcp_bind_table_clear_by_type(CliSession* session, std::uint8_t type);
int cli_call_switch_dhcp_bind_table_clear_by_ip(CliSession* session, std::uint32_t ip);
int cli_call_switch_dhcp_bind_table_clear_by_vid(CliSession* session, std::uint16_t vid);
int cli_call_switch_dhcp_bind_table_clear_by_type_vid(CliSession* session, std::uint16_t vid, std::uint8_t type);
int cli_call_switch_dhcp_bind_table_clear_by_ip_vid(CliSession* session, std::uint16_t vid, std::uint32_t ip);
int cli_call_switch_dhcp_table_entry_del_time(CliSession* session, std::uint32_t seconds);
int cli_call_switch_dhcp_bind_table_write_delay_set(CliSession* session, std::uint32_t seconds);
int cli_call_switch_dhcp_bind_table_write_to_flash(CliSession* session);
// Writes and uploads the binding file, then reads it back to tell whether
// the server holds it.
int cli_call_switch_dhcp_bind_table_save_to_tftp(CliSession* session, std::uint32_t server);

int cli_call_show_dhcp_configuration(CliSession* session);
int cli_call_show_dhcp_bind_table_all(CliSession* session);
int cli_call_show_dhcp_bind_table_by_type(CliSession* session, std::uint8_t type);
int cli_call_show_dhcp_bind_table_by_ip(CliSession* session, std::uint32_t ip);
int cli_call_show_dhcp_bind_table_by_vid(CliSession* session, std::uint16_t vid);
int cli_call_show_dhcp_bind_table_by_type_vid(CliSession* session, std::uint16_t vid, std::uint8_t type);
int cli_call_show_dhcp_bind_table_by_ip_vid(CliSession* session, std::uint16_t vid, std::uint32_t ip);

// The uplink switch's VLANs: the two modes, the VLAN table, per-port PVID,
// priority and accepted frames, the management VLAN.
#pragma once

#include <cstdint>

int kpx_port_untagged_pvid_set(std::uint8_t port, std::uint16_t vid);
int kpx_port_untagged_pvid_get(std::uint8_t port, std::uint16_t* out);
int kpx_port_untagged_pri_set(std::uint8_t port, std::uint8_t priority);
int kpx_port_untagged_pri_get(std::uint8_t port, std::uint8_t* out);
int kpx_port_admit_frame_set(std::uint8_t port, std::uint32_t type);
int kpx_port_admit_frame_get(std::uint8_t port, std::uint32_t* out);
int kpx_vlan_create(std::uint16_t vid, std::uint32_t state);
// vid 1-4094, or 0xFFFF for all VLANs.
int kpx_vlan_destroy(std::uint16_t vid);
// 0 when the VLAN exists, else 1.
int kpx_vlan_exist(std::uint16_t vid);
// mode 2 untagged, 1 tagged (other values tagged without the shortcut).
int kpx_vlan_member_add(std::uint16_t vid, std::uint8_t port, int mode);
int kpx_vlan_member_del(std::uint16_t vid, std::uint8_t port);
// Sets the VLAN mode: 0 transparent, 1 802.1Q; 1 for a mode above 1, else 0.
int kpx_8021Q_vlan_set(std::uint8_t mode);
// Writes the VLAN mode byte; 1 for a null output, else 0.
int kpx_8021Q_vlan_get(std::uint8_t* mode);
int kpx_mng_vlan_save(std::uint16_t vid);
int kpx_vlan_init();

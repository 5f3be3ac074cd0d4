// OLT chip debug and raw OAM actions: the chip's PON and uplink records
// shown field by field on the session (errors on the console), and a raw
// OAM buffer edited, shown and sent to an ONU, all on the console.
#pragma once

#include <cstdint>

struct CliSession;

// PON 1-4.
void debug_port_stats_show(CliSession* session, std::uint8_t pon);
void debug_pon_mpcp_show(CliSession* session, std::uint8_t pon);
void debug_gmac_cfg_show(CliSession* session, std::uint8_t pon);
void debug_pmac_cfg_show(CliSession* session, std::uint8_t pon);
void debug_gphy_cfg_show(CliSession* session, std::uint8_t pon);
void debug_pphy_cfg_show(CliSession* session, std::uint8_t pon);

// The raw OAM buffer: 1,378 bytes and the length sent.
constexpr std::uint32_t QEL_OAM_DEBUG_MAX = 1378;
extern std::uint8_t qel_oam_debug_data[QEL_OAM_DEBUG_MAX];
extern std::uint32_t qel_oam_debug_data_len;

// Hex pairs into the buffer from `offset` on.
void qel_dbg_oam_set(CliSession* session, std::uint16_t offset, const char* text);
void qel_dbg_oam_len_set(CliSession* session, std::uint32_t length);
void qel_dbg_oam_show();
void qel_dbg_oam_dump(const std::uint8_t* data, std::uint32_t length);
// PON index 0-7, ONU index 0-63.
void qel_dbg_oam_send(CliSession* session, std::uint8_t pon, std::uint8_t onu);

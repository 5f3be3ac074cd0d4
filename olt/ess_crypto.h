// Per-ONU key exchange: the OLT asks an ONU for a new downstream key, the
// ONU answers with one, the OLT installs it in the chip in the LLID's next
// key slot and asks again when its PON's rekey period has passed. Entries
// are kept per registered LLID and start disabled; the exchange runs for
// enabled entries whose PON encryption mode is 7 or 8. Keys are never
// logged.
#pragma once

#include <cstdint>

#include "chip/port_pkt.h"

constexpr std::uint8_t ESS_CRYPTO_KEYED = 255;  // entry state: a key installed

void ess_crypto_init();
void ess_crypto_peroid_timer_init();
// 0; -1 no MAC, already listed or no memory; the chip's failure reading the
// PON's mode.
int ess_crypto_add_onu(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                       const std::uint8_t* mac);
int ess_crypto_del_onu(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
// LLID 0xFFFF: every LLID of the port. Disabling hands the keys back to the
// chip; 0 or the first refusal.
int ess_crypto_set_enable(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                          std::uint8_t enable);
int ess_crypto_get_enable(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                          std::uint8_t* enable);
int ess_crypto_set_mode(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                        std::uint32_t mode);
void ess_crypto_timer_reset_all();
void ess_crypto_set_rekey_count(std::uint32_t count);
void ess_crypto_set_req_state(std::uint8_t state);
// One step a second, from "app_ess_thread".
void ess_crypto_timer_polling();
int ess_cypto_send_request(void* entry);
// A key-exchange frame from an ONU (the caller frees it): 0 handled or
// ignored, -1 not of the exchange's class, 2 no descriptor.
int ess_process_host_msg(PortPacketDesc* desc);
void ess_crypto_process_response(PortPacketDesc* desc);
// Bytes 0-27 of a frame to a listed LLID's ONU.
int ess_build_onu_host_frame_header(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                                    std::uint8_t* out);

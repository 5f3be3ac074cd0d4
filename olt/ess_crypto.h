// Per-ONU encryption key exchange.
#pragma once

#include <cstdint>

#include "chip/port_pkt.h"

void ess_crypto_init();
int ess_crypto_add_onu(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                       const std::uint8_t* mac);
int ess_crypto_del_onu(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
// A key-exchange frame from an ONU (the caller frees it).
int ess_process_host_msg(PortPacketDesc* desc);
// One step a second, from "app_ess_thread".
void ess_crypto_timer_polling();

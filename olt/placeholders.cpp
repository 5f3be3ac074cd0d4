// Placeholders for functions of this subsystem that are not built yet.
#include "olt/ess_crypto.h"

void ess_crypto_init() {}
int ess_crypto_add_onu(std::uint16_t, std::uint16_t, std::uint16_t, const std::uint8_t*) { return 0; }
int ess_crypto_del_onu(std::uint16_t, std::uint16_t, std::uint16_t) { return 0; }
int ess_process_host_msg(PortPacketDesc*) { return 0; }
void ess_crypto_timer_polling() {}

// Placeholders for functions of this subsystem that are not built yet.
#include <cstring>

#include "onu/core/ctc_oam.h"
#include "onu/core/onu_state.h"

// Placeholder for the real one; it does nothing.
int cs_ctc_oam_add_device(std::uint32_t) { return 0; }
// Placeholder for the real one; it does nothing.
int cs_ctc_oam_remove_device(std::uint32_t) { return -1; }

// Placeholders for the real ones: no dump, no processing, nothing bound.
void epon_dump_ctc_oam_packet(const char*, const std::uint8_t*, std::uint32_t) {}
void qelOnuCtcVerNegoRsp(std::uint8_t, PortPacketDesc*) {}
void qel_oam_event_process(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                           std::uint32_t) {}
void cs_ctc_oam_process(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                        std::uint32_t) {}
void cs_qel_oam_process(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                        std::uint32_t) {}
void cs_tk_oam_process(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                       std::uint32_t) {}
std::uint8_t qelGetOnuIdByLlid(std::uint16_t, std::uint16_t, std::uint16_t) { return 255; }
std::uint8_t qelOnuCfgUniCountGet(std::uint16_t, std::uint8_t) { return 0; }
void qelLlidCfgMacGet(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t mac[6]) { std::memset(mac, 0, 6); }

// Placeholder: no ONU life cycle yet, so no link is up.
int qelOnuLinkStateGet(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) { return 0; }

// Placeholders for functions of this subsystem that are not built yet.
#include "onu/core/ctc_oam.h"
#include "onu/core/tables.h"

void qel_oam_event_process(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*, std::uint32_t) {}
void cs_ctc_oam_proc_auth_req_rsp(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*, std::uint32_t) {}
void qelOnuMacHashTableInit() {}

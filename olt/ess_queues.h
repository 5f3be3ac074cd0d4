// The service layer's chip-side queues that the chip channel feeds.
#pragma once

#include <cstdint>

extern std::uint32_t qel_onu_oam_msg_q;  // "OnuOamMsgQ": OAM frames (kind 6)
extern std::uint32_t ess_msg_q;          // "ESSMsgQ": chip frames (kind 12) and events

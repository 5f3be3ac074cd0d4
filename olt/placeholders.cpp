// Placeholders for the service layer's queue handles, until it lands; its
// start-up creates the queues and stores their ids here.
#include "olt/ess_queues.h"

std::uint32_t qel_onu_oam_msg_q = 0xFFFFFFFFu;
std::uint32_t ess_msg_q = 0xFFFFFFFFu;

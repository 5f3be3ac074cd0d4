// CTC OAM services of the ONU core that the chip channel calls.
#pragma once

#include <cstdint>

// Told of every chip that registers or is lost on the management channel.
int cs_ctc_oam_add_device(std::uint32_t device);
int cs_ctc_oam_remove_device(std::uint32_t device);

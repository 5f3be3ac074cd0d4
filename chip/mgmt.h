// Management operations of the OLT chip that send no request: the channel's
// discovery parameters, the chip's run state and the firmware download.
#pragma once

#include <cstdint>

// {hello interval in seconds, hello budget}. 2 for a null pointer, else 0.
std::int32_t olt_mgmt_para_get(std::uint16_t device, std::uint16_t* para);
std::int32_t olt_mgmt_para_set(std::uint16_t device, const std::uint16_t* para);
// 2 while the chip's loader runs, 1 otherwise, 0 for an absent chip.
std::int32_t olt_mgmt_run_state_get(std::uint16_t device, std::uint32_t* state);
// Hands a firmware image in memory (not copied) to the chip's loader:
// 0 the transfer runs, 6 channel busy, -1 refused.
std::int32_t olt_mgmt_download(std::uint16_t device, const std::uint8_t* image,
                               std::uint32_t length);

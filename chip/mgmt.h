// Management operations of the OLT chip: those of their own shape (the rest
// are rows of chip/olt_ops.inc), and those that send no request: the
// channel's discovery parameters, the chip's run state and the firmware
// download.
#pragma once

#include <cstdint>

#include "chip/olt_ops.h"

// GPIO data (4 bytes) into `out`; `second` must not be null and receives nothing.
std::int32_t olt_mgmt_gpio_data_get(std::uint16_t device, void* out, void* second);
// The answer of length + 6 bytes split: 4 to `out4`, 2 to `out2`, `length` to `out_n`.
std::int32_t olt_mgmt_cfg_raw_get(std::uint16_t device, std::uint16_t first, std::uint16_t second,
                                  std::uint16_t length, std::uint32_t fourth, void* out4,
                                  void* out2, void* out_n);
std::int32_t olt_mgmt_sys_disable(std::uint16_t device);
std::int32_t olt_mgmt_sys_enable(std::uint16_t device);
// The chip tests lock the channel until their end event arrives.
std::int32_t olt_mgmt_frame_ddr_test(std::uint16_t device, std::uint32_t first,
                                     std::uint32_t second);
std::int32_t olt_mgmt_flash_test(std::uint16_t device);
// -1 without a request for an enable value other than 0 or 1.
std::int32_t olt_mgmt_syslog_enable(std::uint16_t device, std::uint32_t enable);
std::int32_t olt_mgmt_frame_ddr_loopback_test(std::uint16_t device);

// {hello interval in seconds, hello budget}. 2 for a null pointer, else 0.
std::int32_t olt_mgmt_para_get(std::uint16_t device, std::uint16_t* para);
std::int32_t olt_mgmt_para_set(std::uint16_t device, const std::uint16_t* para);
// 2 while the chip's loader runs, 1 otherwise, 0 for an absent chip.
std::int32_t olt_mgmt_run_state_get(std::uint16_t device, std::uint32_t* state);
// Hands a firmware image in memory (not copied) to the chip's loader:
// 0 the transfer runs, 6 channel busy, -1 refused.
std::int32_t olt_mgmt_download(std::uint16_t device, const std::uint8_t* image,
                               std::uint32_t length);

// L2FTP image transfer (frame class 2) between the host and the chip's loader.
#pragma once

#include <cstdint>

// Processes one received class-2 frame in the core thread (which frees it).
void epon_l2ftp_proc(std::uint8_t* frame);

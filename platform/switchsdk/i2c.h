// The switch SDK's I2C layer: device access by name.
#pragma once

#include <cstdint>

// Device access by name: the device number, or a negative code (-7 when no
// attached device has the name).
int bcm_esw_i2c_open(int unit, const char* devname, std::uint32_t flags, int speed);
int bcm_esw_i2c_ioctl(int unit, int devno, int opcode, void* data, int len);

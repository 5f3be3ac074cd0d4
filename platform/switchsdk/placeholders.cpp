// Placeholders for the switch SDK's I2C layer until it lands; each is
// replaced by the real one.
#include "platform/switchsdk/i2c.h"

// Placeholder: no device is attached.
int bcm_esw_i2c_open(int, const char*, std::uint32_t, int) { return -7; }
// Placeholder: no driver answers.
int bcm_esw_i2c_ioctl(int, int, int, void*, int) { return -4; }

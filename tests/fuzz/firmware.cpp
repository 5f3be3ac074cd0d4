// The chip's firmware container and the start-up configuration as the
// start-up reads them from /broadcom: the input's first two bytes give the
// container's length (little-endian), the rest after it is the configuration.
#include <algorithm>

#include "chip/fwload.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t image = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    fuzz_write(OLT_IMAGE_FILE, data + 2, image);
    fuzz_write(OLT_STARTUP_CFG_FILE, data + 2 + image, size - 2 - image);
    qelOltDevUgInit();
    return 0;
}

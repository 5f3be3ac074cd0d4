// Management frames from the chip, by class: hello (registration, sequence
// bits), L2FTP, ESS messages (responses, events with their record
// conversions, control), port packets (OAM, IGMP, DHCP to their receivers).
// The input is a run of frames, each led by its length (two bytes,
// big-endian), so the fuzzer can register a chip and then talk as it.
#include <algorithm>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_chip_start();
    while (size >= 2) {
        std::size_t n = std::min<std::size_t>(std::size_t(data[0]) << 8 | data[1], size - 2);
        fuzz_chip_frame(data + 2, n);
        data += 2 + n;
        size -= 2 + n;
    }
    return 0;
}

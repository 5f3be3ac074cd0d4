// The vendor-extension answer decoders over any answer bytes, as the answer
// record holds them (at most 1,400): the firmware revision, the MAC table's
// items and the counter containers. Nothing is read past the answer or
// written past the outputs, and what they give stays within its bounds.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "onu/vendor/tk_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> answer(data, std::min<std::size_t>(size, 1400));
    std::uint8_t rev[64];
    if (tk_fw_rev_decode(answer, rev) > 64) std::abort();
    std::uint8_t macs[63 * 6];
    if (tk_mac_items_decode(answer, macs, 63) > std::min<std::size_t>(63, answer.size() / 22))
        std::abort();
    TkPortCounters c;
    for (bool rx : {true, false}) {
        const std::uint8_t rc = tk_counters_decode(answer, rx, &c);
        if (rc != 3 && rc != 5) std::abort();
        if (c.c[8] != 0 || c.c[10] != 0) std::abort();
    }
    return 0;
}

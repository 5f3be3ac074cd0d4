// A UNI's VLAN mode record as the ONU answers it, through the VLAN-mode
// report (the aggregation tables walked table by table) and through the
// saved line of the same record as the cache keeps it: nothing is read past
// the bytes given, every report line ends, and a saved line that is written
// fits the text room it was given.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/olt/onu_igmp_vlan.h"
#include "config/vlan_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that the sanitizer sees any read past it.
    const std::vector<std::uint8_t> rec(data, data + std::min<std::size_t>(size, 256));
    qelUniVlanReport(rec.data(), rec.size(), [](const char* line) {
        if (std::strlen(line) > 15 + 62 * 6) std::abort();  // a trunk of 62 tags is the longest line
    });
    std::array<std::uint8_t, 254> cached{};
    std::copy_n(rec.begin(), std::min(rec.size(), cached.size()), cached.begin());
    cached[0] = std::min<std::uint8_t>(cached[0], 253);
    char text[256];
    const int n = qelUniVlanModeLine(cached.data(), text, sizeof text);
    if (n >= 0 && (std::size_t(n) >= sizeof text || std::strlen(text) != std::size_t(n))) std::abort();
    return 0;
}

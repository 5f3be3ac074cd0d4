// The ONU's multicast control entries as the group getter copies them,
// through the group report: nothing is read past the bytes received, and
// only whole entries are shown, however large the count byte.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cli/olt/onu_igmp_vlan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> buf(data, data + std::min<std::size_t>(size, 254));
    std::size_t lines = 0;
    qelOnuMcGroupReport(buf.data(), buf.size(), [&](const char*) { ++lines; });
    const std::size_t entries = lines ? lines - 5 : 0;  // the head, two rules, the end
    if (lines && (buf.size() < 2 || entries > std::size_t(buf[1]) ||
                  entries > (buf.size() - 2) / 10))
        std::abort();
    return 0;
}
